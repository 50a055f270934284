#pragma once
// The port manager: the process-wide owner of what every remote-control
// session shares (memory manager, resource locks, message catalogue, state
// store, the tee that broadcasts status happenings to every session's
// reporter), the operation-complete gate and the session sync flag.
// Sessions are ScpiPort objects (portmgr/ScpiPort.h); the data format
// settings FORMat:DATA and FORMat:BORDer are kept with the parameter hooks
// (kpx/dataformat.h).
//
// The manager is made on first use of any entry point and lives until the
// process ends. It knows nothing of the application: the program passes
// ScpiSessionNotify and ScpiErrorText to whatever posts status happenings
// or asks for their texts (its status events, the parser gate of
// SetParserGate), so that they reach the sessions.
//
// Status codes: 30001 closes the gate, 30002 opens it and delivers a pending
// *OPC as 30004 to every session, 30003 opens it and drops a pending *OPC;
// every other code goes to the reporter of every registered session.
//
// Thread: every entry point may be called from any thread.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "kpx/module.h"

class Isv_StateStore;
class Kpx_HappeningSink;
class Kpx_MemMgr;
class Kpx_TeeReporter;
class Scpi_Parser;
using Scpi_Handle = Scpi_Parser;
class Mcat_Catalogue;
class Rlock_Module;
class Scpi_Parser;
class ScpiPort;
class Shr_HappeningReporter;
struct Scpi_KeywordDescriptor;
struct Scum_UnitDescriptor;
struct Se_LanguageDescriptor;

// The command language every session's parser stack is built over: the
// generated command table, unit tables and the two keyword trees. Set once,
// before the first port is made (the command table registers it; tests set
// their own). A port made without it stays unbuilt.
struct ScpiPortLanguage {
  const Se_LanguageDescriptor* commandTable = nullptr;
  const Scum_UnitDescriptor* units = nullptr;
  const Scpi_KeywordDescriptor* commands = nullptr;
  const Scpi_KeywordDescriptor* common = nullptr;
};
void ScpiSetPortLanguage(const ScpiPortLanguage& language);
ScpiPortLanguage ScpiGetPortLanguage();

class ScpiSessionMgr {
 public:
  // The manager, made on the first call.
  static ScpiSessionMgr& Get();
  ~ScpiSessionMgr();
  ScpiSessionMgr(const ScpiSessionMgr&) = delete;
  ScpiSessionMgr& operator=(const ScpiSessionMgr&) = delete;

  // The shared modules (null only when making them failed).
  Kpx_MemMgr& Memory() { return *mm_; }
  Rlock_Module* Locks() const { return rlock_.get(); }
  Mcat_Catalogue* Catalogue() const { return mcat_.get(); }
  Isv_StateStore* StateStore() const { return istate_.get(); }

  void Notify(int code);
  int WaitOperationComplete();
  void ArmOperationComplete();
  const char* ErrorText(int code) const;

  // Gives the reporter a tee slot (0 first, then the most recently
  // released): false when all 20 are taken or it has one already.
  bool AcquireTeeSlot(Kpx_HappeningSink* reporter);
  void ReleaseTeeSlot(Kpx_HappeningSink* reporter);

  // The sessions by parser, for the handlers that know only their parser.
  void RegisterPort(const Scpi_Parser* parser, ScpiPort* port);
  void UnregisterPort(const Scpi_Parser* parser);
  ScpiPort* FindPort(const Scpi_Parser* parser);

  // Waits for the gate on behalf of `port` (may be null): 0 once open, or
  // the reason a device clear or close of that port gave (ScpiPort) once
  // its interrupt count differs from `seen`.
  Kpx_Happening WaitGate(ScpiPort* port, uint64_t seen);
  // Wakes every gate wait so that it looks at its port's interrupts again.
  void WakeGateWaits();
  bool GateOpen() const;

  static constexpr uint16_t kTeeSlots = 20;

 private:
  ScpiSessionMgr();
  void Broadcast(int code);

  mutable std::recursive_mutex lock_;  // slots, gate changes, broadcasts
  std::map<Kpx_HappeningSink*, uint16_t> slots_;
  std::vector<uint16_t> freeSlots_;
  std::map<const Scpi_Parser*, ScpiPort*> ports_;

  // Shared modules, released in the reverse order of creation.
  Kpx_Ptr<Kpx_MemMgr> mm_;
  Kpx_Ptr<Rlock_Module> rlock_;
  Kpx_Ptr<Mcat_Catalogue> mcat_;
  Kpx_Ptr<Kpx_TeeReporter> tee_;
  Kpx_Ptr<Isv_StateStore> istate_;
  Kpx_Ptr<Shr_HappeningReporter> reporter_;  // texts of happenings only

  // The operation-complete gate.
  mutable std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  bool gateOpen_ = true;
  bool opcPending_ = false;
};

// The manager's entry points as the application and the ports call them.
void ScpiSessionNotify(int code);
// Waits without limit until the gate is open; then 1.
int ScpiWaitOperationComplete();
void ScpiArmOperationComplete();
// The message text of a status code; null when it has none.
const char* ScpiErrorText(int code);
void ScpiSetSessionSync(bool enabled);
bool ScpiSessionSyncEnabled();
bool AcquireTeeSlot(Kpx_HappeningSink* reporter);
void ReleaseTeeSlot(Kpx_HappeningSink* reporter);

// The gate as a handler that holds the command lock uses it (the generated
// common-command handlers go through kpx/opcgate.h, which the manager fills
// when it is created). ScpiOpcWait gives up the session's command lock while
// it waits and takes it back; it returns 0 when the operation is complete,
// hap_deviceClear when a device clear of that session ended the wait and
// hap_endOfFile when the session closed (no error is queued for either).
Kpx_Happening ScpiOpcWait(Scpi_Handle* handle);
// *OPC under session sync: operation complete (30004) goes to every session
// now when the gate is open, else when 30002 opens it.
void ScpiOpcArm(Scpi_Handle* handle);
bool ScpiOpcSyncFlag();
