#pragma once
// What the port tests and the LAN benchmark run the ports against, as the
// program does: the test command language (parser/tests/support) as the
// ports' language, command handlers that hand every command to the SCPI
// executor window with SendScpiCmd / SendScpiQry as the generated handlers
// do, and a UI thread that owns a small SCPI tree and the executor window.
//
//   port_test::UiThread ui;                               // tree, executor window, message loop
//   ScpiSessionMgr sessions(port_test::PortLanguage());   // the ports' manager
//   SocketPorts pool(sessions);
//   ... sessions run SENS:FREQ 1E6;FREQ? through the tree on `ui` ...
//
// The tree: SENSe:FREQuency:CENTer and TEST:REAL (reals), TEST:INTeger,
// TEST:STRing, TEST:BLOCk and TEST:LBLock (blocks), TEST:RLISt (a real list
// of any length), TEST:FAIL (raises an error number its class never
// declared: reported as a broken invariant, -200 for the client),
// FORMat:DATA and FORMat:BORDer (which set the data format of the hooks),
// IEEE4882:IDN and IEEE4882:dcas (counts device clears).
// Status commands (*CLS, *ESE, *ESR?, *SRE, *STB?, STATus, SYSTem:ERRor?)
// work on the session's reporter, TEST:POST <n> broadcasts status
// happening n to every session of the session's port manager, *OPC, *OPC?
// and *WAI follow the operation-complete gate (the session's, kpx/opcgate.h;
// ScpiOpcWait in portmgr/ScpiPort.h), SYSTem:COMMunicate:LAN:CONTrol?
// answers what SetControlPortQuery gives. Other commands are unknown to the
// tree: -113.
//
// Thread: UiThread on the test's thread; handlers run on the sessions'
// workers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "kpx/evaluator.h"
#include "portmgr/ScpiSessionMgr.h"
#include "win/win.h"

class Scpi_Parser;

namespace port_test {

// The test command language, as the language of a port manager, with its
// units routed to the bridge handlers.
ScpiPortLanguage PortLanguage();

// A UI thread: grows the tree under a fresh root, makes the executor window
// and publishes it, and serves messages until destroyed (then withdraws the
// executor). Only one at a time.
class UiThread {
 public:
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs `work` on the UI thread and waits for it.
  void Run(const std::function<void()>& work);
  DWORD ThreadId() const { return threadId_; }

 private:
  void Loop();
  std::thread thread_;
  HWND executor_ = nullptr;
  HWND helper_ = nullptr;
  DWORD threadId_ = 0;
};

// A handler that replaces the bridge for one command number (of
// kpx_test::Fcod); null restores the bridge. The call record and results as
// the evaluator gives them; `parser` is the session's.
using Handler = std::function<Kpx_Happening(Scpi_Parser* parser, const Se_CallRecord& call,
                                            Kpx_Value* const* results)>;
void SetHandler(int32_t fcod, Handler handler);
void ClearHandlers();

// What SYSTem:COMMunicate:LAN:CONTrol? answers for a session.
void SetControlPortQuery(std::function<int32_t(Scpi_Parser* parser)> query);

// Device clears the tree has run (IEEE4882:dcas).
int DeviceClears();
// Commands and queries the tree has run.
int TreeCalls();

}  // namespace port_test
