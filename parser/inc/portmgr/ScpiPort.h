#pragma once
// One remote-control session: a complete parser stack (evaluator, unit
// manager, parser with 64 KiB of scratch memory, happening reporter with the
// session's error queue and status registers, language module, list builder
// and response block pool) built over the command language and the shared
// modules of its port manager (portmgr/ScpiSessionMgr.h), which outlives it.
//
// Ports that talk to a driver (the LAN sessions, VXI-11, GPIB, USB) start
// the session's worker thread (StartSessions, PortWorker), which runs one
// session over each driver AttachDriver hands over: the one session loop of
// every port, its differences given as SessionRun. Between the driver and
// the parser sits a debug tee in pass-through mode. A device clear from the
// driver runs the device-clear item "IEEE4882:dcas" on the driver's thread
// and ends any *OPC? or *WAI of this session that waits for the
// operation-complete gate. The session's evaluator carries the port as its
// gate (kpx/opcgate.h).
//
// A session's message is being executed from the evaluation of its first
// unit to its end (the last unit done, a device clear, the end of the
// run's input), or until the session has executed every unit received so
// far and its driver tells that it waits for more ("InputWaitNotify"): a
// unit that comes later begins a new stretch of the message. MessageMark
// and NoticeMessageEnd let the UI thread wait for the end of the stretch
// without blocking (a macro run that a command asked for starts only once
// the units received with it have been executed: after the whole message
// when the client sent it whole, never held by a client gone silent).
//
// Thread: construction and destruction on the owner's thread; AttachDriver,
// Close, TerminateInput, Client, MessageMark and NoticeMessageEnd on any
// thread;
// the parser on the worker only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kpx/happening.h"
#include "kpx/mcl.h"
#include "kpx/module.h"
#include "kpx/opcgate.h"
#include "portmgr/ScpiSessionMgr.h"

class Kpx_Driver;
class Kpx_PortDriver;
class Lp_ListBuilder;
class Rlock_Module;
class Scpi_Debugger;
class Scpi_Language;
class Scpi_Parser;
class Scpi_ResponseBlockPool;
class Scum_UnitManager;
class Semeval;
class Shr_HappeningReporter;
struct Scpi_EvalRecord;
struct Se_OpcodeRecord;

// What a port's worker runs; the result is kept as the worker's.
class PortRunner {
 public:
  virtual ~PortRunner() = default;
  virtual uint32_t Run(uint32_t argument) = 0;
};

// A thread that runs its runner on request. States: 1 exit, 2 idle, 4 run
// repeatedly, 8 run once (then idle), 16 back to idle, then run once. A
// requester that waits returns only once the worker has taken the request
// up, that is after the runner's current Run has returned.
class PortWorker : public CMclThreadHandler {
 public:
  enum State : uint32_t { kExit = 1, kIdle = 2, kRunRepeatedly = 4, kRunOnce = 8, kRunOnceFromIdle = 16 };

  // Starts the thread (named `name`), idle. Raises CMclException when the
  // thread cannot be made.
  PortWorker(const char* name, PortRunner& runner);
  // Asks the thread to end and waits for it.
  ~PortWorker() override;
  PortWorker(const PortWorker&) = delete;
  PortWorker& operator=(const PortWorker&) = delete;

  void Request(uint32_t state, bool wait);
  uint32_t LastResult() const { return result_; }

  // The thread's procedure (CMclThreadHandler).
  unsigned ThreadHandlerProc() override;

 private:
  char name_[16];
  PortRunner& runner_;
  uint32_t state_ = kIdle;
  std::atomic<uint32_t> result_{0};
  CMclMonitor monitor_;
  CMclMonitorCondition work_;
  CMclMonitorCondition acknowledge_;
  std::unique_ptr<CMclThread> thread_;
};

// How a port's session runs over each driver: the differences between the
// ports, the loop itself being one (ScpiPort::StartSessions).
struct SessionRun {
  // Each run begins with the status preset (ResetStatus: every register to
  // its preset, the status cleared, power on reported); otherwise power on
  // (30006) is only reported, the registers keep what they had.
  bool presetStatus = true;
  // The reporter holds a tee slot (the broadcast status happenings) from
  // StartSessions to the port's end; otherwise only while a run lasts.
  bool teeSlotForLife = true;
  // Called on the worker with the run's driver once the parser's run over
  // it has returned and the reporter no longer streams to it; may be null.
  void (*endOfRun)(Kpx_PortDriver* driver) = nullptr;
};

class ScpiPort {
 public:
  // Builds and wires the stack over the manager's modules and language; a
  // part that cannot be made leaves the port unbuilt (IsBuilt false) with
  // nothing of it left. `remote`: the session's *OPC, *OPC? and *WAI
  // follow the gate under session sync (false for the STRING port).
  ScpiPort(ScpiSessionMgr& sessions, size_t scratchSize, const char* name, bool remote = true);
  virtual ~ScpiPort();
  ScpiPort(const ScpiPort&) = delete;
  ScpiPort& operator=(const ScpiPort&) = delete;

  // The port of a session's parser; null for a parser no port owns.
  static ScpiPort* Of(const Scpi_Parser* parser);

  // Every register of the reporter back to its preset enable and filters,
  // the status cleared, then power on (30006) reported.
  void ResetStatus();

  bool IsBuilt() const { return parser_ != nullptr; }
  const char* Name() const { return name_; }
  ScpiSessionMgr& Sessions() const { return sessions_; }
  Scpi_Parser* Parser() const { return parser_.get(); }
  Semeval* Evaluator() const { return evaluator_.get(); }
  Shr_HappeningReporter* Reporter() const { return reporter_.get(); }

  // Driver sessions (LAN, VXI-11, GPIB, USB): starts the worker that runs
  // a session as `run` says over each driver handed over; once only, on a
  // built port. Before the first AttachDriver.
  void StartSessions(const SessionRun& run);
  // Hands the port a new driver (null: none) and asks the worker for one
  // run. The current run's input is ended; once it has returned, the worker
  // closes the driver attached before (and its debug tee), wires the new
  // one and runs the parser over it. Never waits, so that any thread may
  // call it, the UI thread included, whatever the session's worker is
  // waiting for. A driver handed over before and not yet taken is closed.
  void AttachDriver(Kpx_PortDriver* driver);
  // Ends the input, waits for the run to end, unwires and closes the
  // driver. Waits for the worker: not on a thread that the worker's current
  // command may wait for (the UI thread, the worker itself), which is why
  // the ports switch drivers with AttachDriver instead.
  void Close();
  // Ends the driver's input, so that the parser's run returns; ends a gate
  // wait of this session.
  void TerminateInput();
  // The socket session's control port (status item 10 of its driver); 0
  // without a driver.
  int32_t GetControlPort();
  Kpx_PortDriver* Driver() const { return driver_; }

  // Gate waits of this session end with `reason` (hap_deviceClear,
  // hap_endOfFile); the interrupt count tells a wait that it happened.
  void InterruptWaits(Kpx_Happening reason);
  uint64_t Interrupts() const { return interrupts_.load(); }
  Kpx_Happening InterruptReason() const { return reason_.load(); }
  // The input of the current run has been ended (TerminateInput, or a new
  // driver handed over): a gate wait of this run ends at once, also one
  // that begins after the end.
  bool InputEnded() const { return inputEnded_.load(); }

  // The client the session serves: a number that each driver handed over
  // (AttachDriver) makes new, 0 before the first. Runs a client asked for
  // carry it, so that a later client given the same session (a pooled LAN
  // session) is told apart from the one that has gone. A device clear that
  // comes before the worker has switched to the new driver is already the
  // new client's.
  uint64_t Client() const { return clients_.load(); }

  // The stretch of a message the session is executing, as a mark that
  // NoticeMessageEnd takes; 0 between messages and while it waits for
  // input.
  uint64_t MessageMark();
  // While the stretch of `mark` is still being executed: registers
  // notice(user), called once when it has ended, and answers true (a
  // notice registered already for that stretch is not added twice). False,
  // with nothing registered, once that stretch has ended (or for mark 0).
  bool NoticeMessageEnd(uint64_t mark, ScpiMessageNotice notice, void* user);

 protected:
  // Ends the input and the worker, waiting for it: for the destructor of a
  // port whose members a run uses, before they go.
  void StopWorker();
  // Wires a driver as the port's: its reporter handle and device-clear
  // function, and a debug tee over it for the parser, the evaluator and the
  // reporter. False (nothing wired) when the tee cannot be made.
  bool WireDriver(Kpx_PortDriver* driver);
  // Undoes WireDriver and closes the tee; gives back the driver to close.
  Kpx_PortDriver* UnwireDriver();
  // After the parser's run: a message it left unfinished (its input ended)
  // has ended too; and the end of a stretch as the parser waits for input.
  // On the thread that ran the parser.
  void EndMessage();

 private:
  // What the worker runs: the session loop.
  class Runner final : public PortRunner {
   public:
    explicit Runner(ScpiPort& port) : port_(port) {}
    uint32_t Run(uint32_t) override { return port_.RunSession(); }

   private:
    ScpiPort& port_;
  };

  void Build(size_t scratchSize);
  void Unbuild();
  // One run: the driver handed over last, as the reporter's stream, the
  // status preset or power on, the parser until the input ends.
  uint32_t RunSession();
  // Switches to the driver AttachDriver handed over (closing the one
  // before) and returns the driver to run on, null for none.
  Kpx_PortDriver* TakePendingDriver();
  static void CloseDriver(Kpx_PortDriver* driver);
  // Counts an interrupt of the gate waits without waking them.
  void CountInterrupt(Kpx_Happening reason);
  static void DeviceClearNotify(void* port, int32_t, const char*);
  // The parser's and the evaluator's hooks that follow the messages.
  static void UnitStarts(void* port, Semeval*, const Se_OpcodeRecord*, bool, bool, bool, Kpx_Happening);
  static Kpx_Happening MessageEnds(const Scpi_EvalRecord*, Kpx_Happening, void* port);
  static void MessageCleared(const Scpi_EvalRecord*, void* port);
  static void InputWaits(void* port, int32_t, const char*);

  // The session's operation-complete gate: the manager's, as this port
  // waits at it (its device clears and its close end the wait).
  class Gate final : public Scpi_OpcGate {
   public:
    explicit Gate(ScpiPort& port) : port_(port) {}
    ScpiPort& Port() const { return port_; }
    bool SessionSyncEnabled() const override;
    bool IsRemoteSession() const override { return port_.remote_; }
    void ArmOperationComplete() override;
    Kpx_Happening WaitOperationComplete() override;

   private:
    ScpiPort& port_;
  };

  ScpiSessionMgr& sessions_;
  const char* name_;
  const bool remote_;
  Kpx_Ptr<Semeval> evaluator_;
  Kpx_Ptr<Scum_UnitManager> scum_;
  Kpx_Ptr<Scpi_Parser> parser_;
  Kpx_Ptr<Shr_HappeningReporter> reporter_;
  Kpx_Ptr<Scpi_Language> language_;
  Kpx_Ptr<Lp_ListBuilder> lists_;
  std::unique_ptr<Scpi_ResponseBlockPool> pool_;
  Gate gate_{*this};

  SessionRun run_;
  Runner runner_{*this};
  std::unique_ptr<PortWorker> worker_;
  Kpx_PortDriver* driver_ = nullptr;
  Kpx_Ptr<Scpi_Debugger> tee_;
  Kpx_PortDriver* pending_ = nullptr;  // handed over, not yet taken by a run
  bool hasPending_ = false;
  std::atomic<bool> pendingEnded_{false};  // its input ended before its run (under lock_)
  std::atomic<bool> inputEnded_{false};    // the current run's (written under lock_)
  std::recursive_mutex lock_;  // the port lock: driver, tee, worker requests

  std::atomic<uint64_t> clients_{0};  // drivers handed over (written under lock_)
  std::atomic<uint64_t> interrupts_{0};
  std::atomic<Kpx_Happening> reason_{0};

  // The messages: whether a stretch of one is being executed (set by the
  // worker as a unit starts, cleared with the count under the lock), how
  // many stretches have ended, and who waits for the current one's end.
  struct MessageWaiter {
    ScpiMessageNotice notice;
    void* user;
  };
  std::atomic<bool> inMessage_{false};
  std::mutex messageLock_;  // messagesEnded_, waiters_
  uint64_t messagesEnded_ = 0;
  std::vector<MessageWaiter> waiters_;
};

// Gives up the command lock that the calling thread holds for a session
// of a port (however often it holds it) for its life, and takes it back as
// it was: for a handler whose wait another session's command may have to
// end (a command waiting for the UI thread while a macro holds it, which
// only another session's stop releases). Nothing for a session that is not
// remote (the STRING port runs on the UI thread and holds the lock there).
class ScpiCommandLockPause {
 public:
  explicit ScpiCommandLockPause(const Scpi_Parser* session);
  ~ScpiCommandLockPause();
  ScpiCommandLockPause(const ScpiCommandLockPause&) = delete;
  ScpiCommandLockPause& operator=(const ScpiCommandLockPause&) = delete;

 private:
  Rlock_Module* locks_ = nullptr;
  int held_ = 0;
};

// The gate as a handler that holds the command lock uses it, for a session
// of a port (others: 0 at once). Gives up the command lock while it waits
// and takes it back; returns 0 when the operation is complete,
// hap_deviceClear when a device clear of that session ended the wait and
// hap_endOfFile when the session closed (no error is queued for either).
// The generated common-command handlers reach the same gate through the
// session's evaluator (kpx/opcgate.h).
Kpx_Happening ScpiOpcWait(Scpi_Parser* session);
