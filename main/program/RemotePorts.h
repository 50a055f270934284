#pragma once
// The remote-control ports as the program's start-up and its shutdown
// drive them, over the port manager of the parser library: the language of
// every port, where the telnet (5024) and raw socket (5025) session pools
// and the VXI-11 server listen, the GPIB and device-side USB ports that
// the SYSTem COMMunicate commands switch, and the STRING port of the
// program's own callers.
//
// Every port's parser stack runs the generated command table; the
// language is set once, before the first port is made.
//
// Thread: the UI thread.
#include <memory>

#include "com/oleauto.h"

class BrellStringParser;

namespace BrellContext {
struct ProgramContext;
}

namespace BrellPorts {

// The generated command table, units and keyword trees for every port made
// from now on; makes the port manager (which installs the operation-complete
// gate of the *OPC handlers), and puts the GPIB and USB ports behind the
// SYSTem COMMunicate commands. Later calls do nothing.
void UseCommandLanguage();

// While one lives, what the application reports for the sessions reaches
// the port manager: the status happenings it posts
// (BrellEvent::PostStatusHappening), the texts of happenings it shows
// (BrellEvent::SessionErrorText) and the parser gate states
// (SetParserGate), and the GPIB and USB ports the commands drive are the
// program's. Without one they go nowhere (the ports are the context's
// stand-ins). The registry holds one, in its context, from enabling the
// ports to the end of its shutdown.
class SessionHooks {
 public:
  explicit SessionHooks(BrellContext::ProgramContext& context);
  ~SessionHooks();
  SessionHooks(const SessionHooks&) = delete;
  SessionHooks& operator=(const SessionHooks&) = delete;

 private:
  BrellContext::ProgramContext& context_;
};

// Where the LAN pools and the VXI-11 core channel listen: a port number, 0
// for one the system chooses, or -1 for the default (5024, 5025; VXI-11:
// one the system chooses). Before UseCommandLanguage (command line).
void SetListenPorts(int telnet, int socket, int vxi11);

// The VXI-11 port, as start-up drives it when the setting "vxi11_stat" is
// on. An enable that serves says on the standard output where it listens
// ("SCPI VXI-11 server listening on port N"); on the error stream what
// keeps it from serving, or keeps clients from finding it.
void SetVxi11Address(long address);
void EnableVxi11(bool on);
bool IsVxi11Enabled();

// Every port off, in the shutdown's order: GPIB, USB, telnet, socket,
// VXI-11.
void DisableAll();

// The STRING port, owned by the registry. While it lives, the commands the
// program runs itself belong to it (its status registers and error queue);
// its service requests raise the automation "RQS" event.
class ProgramStringPort {
 public:
  ProgramStringPort();
  ~ProgramStringPort();
  ProgramStringPort(const ProgramStringPort&) = delete;
  ProgramStringPort& operator=(const ProgramStringPort&) = delete;

  BrellStringParser& Port() const { return *port_; }

 private:
  std::unique_ptr<BrellStringParser> port_;
};
// Runs the text through the port: *response receives the answer as a new
// BSTR, or null when there is none; the port's status (E_FAIL when it
// could not run anything, -200 then queued in its error queue).
HRESULT ParseText(BrellStringParser& port, BSTR command, BSTR* response);

}  // namespace BrellPorts
