#pragma once
// The port manager: what every remote-control session of one instrument
// shares (the command language, memory manager, resource locks, message
// catalogue, state store, the tee that broadcasts status happenings to
// every session's reporter), the operation-complete gate and the session
// sync flag. Sessions are ScpiPort objects (portmgr/ScpiPort.h), made over
// a manager that outlives them; the data format settings FORMat:DATA and
// FORMat:BORDer are kept with the parameter hooks (kpx/dataformat.h).
//
// The manager knows nothing of the application: its owner (the program's
// ports, a test's fixture) hands Notify and ErrorText on to whatever posts
// status happenings or asks for their texts, so that they reach the
// sessions.
//
// Status codes: kGateClose (30001) closes the gate, kGateOpenDeliver
// (30002) opens it and delivers a pending *OPC as 30004 to every session,
// kGateOpen (30003) opens it and drops a pending *OPC (ScpiMgr/ScpiBridge.h
// names them); every other code goes to the reporter of every session that
// holds a tee slot.
//
// The manager knows its sessions (each port adds itself for its life), so
// that the UI thread can ask, by a command's session tag, after the
// message that session is executing (ScpiPort::MessageMark) and the client
// it serves (ScpiPort::Client).
//
// Thread: made and destroyed on the owner's thread; every other entry point
// may be called from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "kpx/happening.h"
#include "kpx/module.h"

class Isv_StateStore;
class Kpx_HappeningSink;
class Kpx_MemMgr;
class Kpx_TeeReporter;
class Mcat_Catalogue;
class Rlock_Module;
class Scpi_Parser;
class ScpiPort;
class ScpiSession;
class Shr_HappeningReporter;
struct Scpi_KeywordDescriptor;
struct Scum_UnitDescriptor;
struct Se_LanguageDescriptor;

// The command language every session's parser stack is built over: the
// generated command table, unit tables and the two keyword trees (the
// program's; tests give their own). A port made over a manager without a
// complete language stays unbuilt.
struct ScpiPortLanguage {
  const Se_LanguageDescriptor* commandTable = nullptr;
  const Scum_UnitDescriptor* units = nullptr;
  const Scpi_KeywordDescriptor* commands = nullptr;
  const Scpi_KeywordDescriptor* common = nullptr;
};

// Called once on a session's thread when the message it waits for has
// ended; it may only post (the session goes on with its next message).
using ScpiMessageNotice = void (*)(void* user);

class ScpiSessionMgr {
 public:
  // Makes the shared modules; a module that cannot be made stays null and
  // the ports made over the manager stay unbuilt.
  explicit ScpiSessionMgr(const ScpiPortLanguage& language);
  ~ScpiSessionMgr();
  ScpiSessionMgr(const ScpiSessionMgr&) = delete;
  ScpiSessionMgr& operator=(const ScpiSessionMgr&) = delete;

  const ScpiPortLanguage& Language() const { return language_; }
  // The shared modules (null only when making them failed).
  Kpx_MemMgr& Memory() { return *mm_; }
  Rlock_Module* Locks() const { return rlock_.get(); }
  Mcat_Catalogue* Catalogue() const { return mcat_.get(); }
  Isv_StateStore* StateStore() const { return istate_.get(); }

  // A status code to the gate or to every session (see above).
  void Notify(int code);
  // Whether this thread is handing every session a status happening of the
  // owner's: an error among them is the owner's to show (it has), not an
  // error of the session's own commands to pass on for display.
  bool Broadcasting() const { return broadcaster_.load() == std::this_thread::get_id(); }
  // Waits without limit until the gate is open or has opened since the
  // call; then 1.
  int WaitOperationComplete();
  // *OPC under session sync: operation complete (30004) goes to every
  // session now when the gate is open, else when kGateOpenDeliver opens it.
  void ArmOperationComplete();
  // The message text of a status code; null when it has none.
  const char* ErrorText(int code) const;
  // The session-sync flag (TRIGger:SOPC): *OPC, *OPC? and *WAI of remote
  // sessions follow the gate while it is on.
  void SetSessionSync(bool enabled) { sessionSync_ = enabled; }
  bool SessionSyncEnabled() const { return sessionSync_.load(); }

  // Gives the reporter a tee slot (0 first, then the most recently
  // released): false when all 20 are taken or it has one already.
  bool AcquireTeeSlot(Kpx_HappeningSink* reporter);
  void ReleaseTeeSlot(Kpx_HappeningSink* reporter);

  // Waits for the gate on behalf of `port` (may be null): 0 once open or
  // once it has opened after `openings` (Openings(), read before the
  // caller looked at the gate), or the reason a device clear or close of
  // that port gave (ScpiPort) once its interrupt count differs from `seen`.
  // An opening counts even when the gate closes again at once (the next
  // sweep of a continuous measurement starts): the waiter may be scheduled
  // only after that.
  Kpx_Happening WaitGate(const ScpiPort* port, uint64_t seen, uint64_t openings);
  // Wakes every gate wait so that it looks at its port's interrupts again.
  void WakeGateWaits();
  bool GateOpen() const;
  // How many times the gate has opened.
  uint64_t Openings() const;
  // How many wait at the gate now (in WaitGate or WaitOperationComplete).
  int GateWaiters() const;

  static constexpr uint16_t kTeeSlots = 20;

  // The sessions made over the manager: a port adds itself once built and
  // removes itself first thing as it goes.
  void AddPort(ScpiPort* port);
  void RemovePort(ScpiPort* port);
  // ScpiPort::MessageMark and NoticeMessageEnd of the port whose parser is
  // the session (a command's ScpiArgs context); 0 and false for a session
  // that is no port's of this manager (a list made inside the program).
  uint64_t MessageMark(const ScpiSession* session);
  bool NoticeMessageEnd(const ScpiSession* session, uint64_t mark, ScpiMessageNotice notice, void* user);
  // ScpiPort::Client of the session's port; 0 for a session no port of
  // this manager owns.
  uint64_t ClientOf(const ScpiSession* session);

 private:
  void Broadcast(int code);
  ScpiPort* FindPortLocked(const ScpiSession* session) const;

  const ScpiPortLanguage language_;
  mutable std::recursive_mutex lock_;  // slots, gate changes, broadcasts
  std::map<Kpx_HappeningSink*, uint16_t> slots_;
  std::vector<uint16_t> freeSlots_;
  std::atomic<bool> sessionSync_{false};
  std::atomic<std::thread::id> broadcaster_{};  // the thread in Broadcast, under lock_

  // Shared modules, released in the reverse order of creation.
  Kpx_Ptr<Kpx_MemMgr> mm_;
  Kpx_Ptr<Rlock_Module> rlock_;
  Kpx_Ptr<Mcat_Catalogue> mcat_;
  Kpx_Ptr<Kpx_TeeReporter> tee_;
  Kpx_Ptr<Isv_StateStore> istate_;
  Kpx_Ptr<Shr_HappeningReporter> reporter_;  // texts of happenings only

  // The sessions; a port found under the lock stays while it is held.
  std::mutex portsLock_;
  std::vector<ScpiPort*> ports_;

  // The operation-complete gate.
  mutable std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  bool gateOpen_ = true;
  bool opcPending_ = false;
  uint64_t openings_ = 0;
  int waiters_ = 0;
};
