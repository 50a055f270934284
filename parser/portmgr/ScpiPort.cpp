// A session's parser stack, its driver wiring and its worker thread.
#include "portmgr/ScpiPort.h"

#include <algorithm>
#include <cstring>

#include "ScpiMgr/ScpiBridge.h"
#include "kpx/blocks.h"
#include "kpx/debugtee.h"
#include "kpx/isvector.h"
#include "kpx/language.h"
#include "kpx/listbuilder.h"
#include "kpx/mcat.h"
#include "kpx/memmgr.h"
#include "kpx/opcgate.h"
#include "kpx/parser.h"
#include "kpx/portdriver.h"
#include "kpx/rlock.h"
#include "kpx/scum.h"
#include "kpx/semeval.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "portmgr/ScpiSessionMgr.h"
#include "stx/thread_name.h"

namespace scpiport_impl {
namespace {

// The debug tee every port puts over its driver: 20 formatted lines of 80
// characters, passing everything through.
constexpr uint16_t kTeeLineWidth = 80;
constexpr uint16_t kTeeLineCount = 20;

// An error of the session's own commands goes to the display; one its
// manager hands every session was shown by whoever reported it, and would
// be shown once per session.
void ForwardParserError(Shr_HappeningReporter*, Kpx_Happening happening, void* port) {
  if (!static_cast<ScpiPort*>(port)->Sessions().Broadcasting()) PostParserError(happening);
}
void IgnoreFormatted(const char* const*, int, void*) {}

}  // namespace
}  // namespace scpiport_impl

using namespace scpiport_impl;

// ---- Worker --------------------------------------------------------------------------

PortWorker::PortWorker(const char* name, PortRunner& runner) : runner_(runner) {
  std::strncpy(name_, name ? name : "", sizeof name_ - 1);
  name_[sizeof name_ - 1] = '\0';
  thread_ = std::make_unique<CMclThread>(this);
}

PortWorker::~PortWorker() {
  monitor_.Enter();
  acknowledge_.Predicate();  // clears the flag
  state_ = kExit;
  work_.SetFlag();
  monitor_.Leave();
  thread_.reset();  // waits for the thread to end
}

void PortWorker::Request(uint32_t state, bool wait) {
  monitor_.Enter();
  acknowledge_.Predicate();
  state_ = state;
  work_.SetFlag();
  if (wait) monitor_.Wait(acknowledge_);
  monitor_.Leave();
}

// Takes up each request in the monitor: acknowledges it, sleeps while idle,
// and runs the runner outside the monitor for the run states. A requester
// waiting for the acknowledgement gets the monitor handed over when the
// worker leaves it.
unsigned PortWorker::ThreadHandlerProc() {
  stx::SetThreadName(name_);
  bool ran = false;
  for (;;) {
    monitor_.Enter();
    if (ran && state_ == kRunOnce) state_ = kIdle;
    uint32_t state = state_;
    for (;;) {
      state = state_;
      acknowledge_.SetFlag();
      if (state != kIdle) break;
      monitor_.Wait(work_);
    }
    if (state == kRunOnceFromIdle) state_ = kIdle;
    monitor_.Leave();
    ran = false;
    if (state == kExit) return result_;
    if (state == kRunRepeatedly || state == kRunOnce || state == kRunOnceFromIdle) {
      result_ = runner_.Run(0);
      ran = true;
    }
  }
}

// ---- Port ----------------------------------------------------------------------------

ScpiPort::ScpiPort(ScpiSessionMgr& sessions, size_t scratchSize, const char* name, bool remote)
    : sessions_(sessions), name_(name), remote_(remote) {
  Build(scratchSize);
  if (IsBuilt()) sessions_.AddPort(this);
}

ScpiPort::~ScpiPort() {
  sessions_.RemovePort(this);
  StopWorker();  // the run has ended once the thread is gone
  CloseDriver(pending_);
  CloseDriver(UnwireDriver());
  Unbuild();
}

ScpiPort* ScpiPort::Of(const Scpi_Parser* parser) {
  auto* gate = dynamic_cast<Gate*>(ScpiGateOf(parser));
  return gate ? &gate->Port() : nullptr;
}

void ScpiPort::Build(size_t scratchSize) {
  Kpx_MemMgr& mm = sessions_.Memory();
  const ScpiPortLanguage& language = sessions_.Language();
  evaluator_ = Semeval::Create(mm, language.commandTable);
  scum_ = Scum_UnitManager::Create(mm, language.units);
  Kpx_Ptr<Scpi_Parser> parser = Scpi_Parser::Create(mm, scratchSize);
  reporter_ = Shr_HappeningReporter::Create(mm, &Shr_ProgramDescriptor());
  language_ = Scpi_Language::Create(mm, language.commands, language.common);
  lists_ = Lp_ListBuilder::Create(mm);
  if (!evaluator_ || !scum_ || !parser || !reporter_ || !language_ || !lists_ || !sessions_.Locks()) {
    Unbuild();
    return;  // parser goes with this scope
  }
  parser_ = std::move(parser);
  evaluator_->Connect("istate", sessions_.StateStore());
  evaluator_->Connect("rlock", sessions_.Locks());
  evaluator_->Connect("hapreporter", reporter_.get());
  evaluator_->Connect("scpiHr", reporter_.get());
  evaluator_->Connect("se", evaluator_.get());
  scum_->Connect("istate", sessions_.StateStore());
  parser_->Connect("semeval", evaluator_.get());
  parser_->Connect("hapreporter", reporter_.get());
  parser_->Connect("scpiHapreporter", reporter_.get());
  parser_->Connect("scum", scum_.get());
  parser_->Connect("languageHandle", language_.get());
  evaluator_->SetName(name_);
  evaluator_->SetOpcGate(&gate_);
  parser_->Connect("listBuilderHandle", lists_.get());
  evaluator_->Connect("scpi", parser_.get());
  reporter_->Connect("mcat", sessions_.Catalogue());
  reporter_->RegisterFunction("errorNotify", &ForwardParserError, this);
  evaluator_->RegisterFunction("startFcode", &ScpiPort::UnitStarts, this);
  parser_->RegisterFunction("PMTNotify", &ScpiPort::MessageEnds, this);
  parser_->RegisterFunction("DCASNotify", &ScpiPort::MessageCleared, this);
  pool_ = std::make_unique<Scpi_ResponseBlockPool>(parser_.get());
}

// Destroys the stack in the order list builder, language, reporter, parser,
// unit manager, evaluator; the response block pool last.
void ScpiPort::Unbuild() {
  if (reporter_) sessions_.ReleaseTeeSlot(reporter_.get());
  lists_.reset();
  language_.reset();
  reporter_.reset();
  parser_.reset();  // not built from here on: parser_ is null while it goes
  scum_.reset();
  evaluator_.reset();
  pool_.reset();
}

void ScpiPort::ResetStatus() {
  if (!reporter_) return;
  const Shr_ReporterDescriptor* d = reporter_->Descriptor();
  for (uint16_t i = 0; i < d->registerCount; ++i) {
    const Shr_RegisterDescriptor* reg = d->registers[i];
    if (!reg) continue;
    reporter_->SetEnable(reg, reg->enable);
    reporter_->SetPositiveFilter(reg, reg->positiveFilter);
    reporter_->SetNegativeFilter(reg, reg->negativeFilter);
  }
  reporter_->ClearStatus();
  reporter_->Report(shr_hapPowerOn);
}

// ---- The session loop -------------------------------------------------------------------

void ScpiPort::StartSessions(const SessionRun& run) {
  if (worker_ || !IsBuilt()) return;
  run_ = run;
  if (run_.teeSlotForLife) sessions_.AcquireTeeSlot(reporter_.get());
  worker_ = std::make_unique<PortWorker>(name_, runner_);
}

// A session whose slot lasts only for the run receives the broadcast
// status happenings only while a client drives it.
uint32_t ScpiPort::RunSession() {
  Kpx_PortDriver* driver = TakePendingDriver();
  if (!driver) return 0;
  reporter_->Connect("stream", driver);
  if (run_.presetStatus)
    ResetStatus();
  else
    reporter_->Report(shr_hapPowerOn);
  if (!run_.teeSlotForLife) sessions_.AcquireTeeSlot(reporter_.get());
  int result = 0;
  parser_->Run(&result);
  EndMessage();
  if (!run_.teeSlotForLife) sessions_.ReleaseTeeSlot(reporter_.get());
  reporter_->Connect("stream", nullptr);
  if (run_.endOfRun) run_.endOfRun(driver);
  return static_cast<uint32_t>(result);
}

void ScpiPort::StopWorker() {
  if (!worker_) return;
  TerminateInput();
  worker_.reset();
}

// ---- Drivers ----------------------------------------------------------------------------
bool ScpiPort::WireDriver(Kpx_PortDriver* driver) {
  if (!driver || !parser_) return false;
  Kpx_Ptr<Scpi_Debugger> tee =
      Scpi_Debugger::Create(sessions_.Memory(), driver, 1, kTeeLineWidth, kTeeLineCount);
  if (!tee) return false;
  driver->Connect("hapreporter", reporter_.get());
  driver->RegisterFunction("DCASNotify", &ScpiPort::DeviceClearNotify, this);
  driver->RegisterFunction("InputWaitNotify", &ScpiPort::InputWaits, this);
  tee->SetMode(Scpi_Debugger::dbg_passThrough);
  tee->Connect("hapreporter", reporter_.get());
  evaluator_->Connect("scpiDebug", tee.get());
  parser_->Connect("inStream", tee->Stream());
  parser_->Connect("outStream", tee->Stream());
  parser_->Connect("scpiDebug", tee.get());
  tee->RegisterFunction("FormattedSCPIData", &IgnoreFormatted, this);
  std::scoped_lock guard(lock_);
  driver_ = driver;
  tee_ = std::move(tee);
  return true;
}

Kpx_PortDriver* ScpiPort::UnwireDriver() {
  Kpx_PortDriver* driver = nullptr;
  Kpx_Ptr<Scpi_Debugger> tee;  // destroyed once nothing is connected to it
  {
    std::scoped_lock guard(lock_);
    driver = driver_;
    tee = std::move(tee_);
    driver_ = nullptr;
  }
  if (!driver || !parser_) return driver;
  if (reporter_->Get("stream") == driver) reporter_->Connect("stream", nullptr);
  evaluator_->Connect("scpiDebug", nullptr);
  parser_->Connect("inStream", nullptr);
  parser_->Connect("outStream", nullptr);
  parser_->Connect("scpiDebug", nullptr);
  return driver;
}

void ScpiPort::CloseDriver(Kpx_PortDriver* driver) {
  if (!driver) return;
  driver->Close();
  driver->Destroy();
}

void ScpiPort::AttachDriver(Kpx_PortDriver* driver) {
  // A device clear may come before the worker has switched to the driver:
  // it already reaches this session.
  if (driver && parser_) {
    driver->Connect("hapreporter", reporter_.get());
    driver->RegisterFunction("DCASNotify", &ScpiPort::DeviceClearNotify, this);
    driver->RegisterFunction("InputWaitNotify", &ScpiPort::InputWaits, this);
  }
  Kpx_PortDriver* dropped = nullptr;
  {
    std::scoped_lock guard(lock_);
    if (hasPending_) dropped = pending_;
    pending_ = driver;
    hasPending_ = true;
    ++clients_;
    pendingEnded_ = false;
    if (driver_) driver_->Control(kpx_controlTerminateInput);
    inputEnded_ = true;  // the current run's
    // Counted before the worker can begin the new run: only a wait of the
    // run that ends takes it, never the new client's first *OPC?.
    CountInterrupt(hap_endOfFile);
    if (worker_) worker_->Request(PortWorker::kRunOnceFromIdle, false);
  }
  sessions_.WakeGateWaits();
  if (dropped && dropped != driver) CloseDriver(dropped);
}

Kpx_PortDriver* ScpiPort::TakePendingDriver() {
  Kpx_PortDriver* next = nullptr;
  {
    std::scoped_lock guard(lock_);
    if (!hasPending_) return driver_;
    next = pending_;
    pending_ = nullptr;
    hasPending_ = false;
    inputEnded_ = pendingEnded_.exchange(false);
  }
  CloseDriver(UnwireDriver());
  if (next && !WireDriver(next)) {
    CloseDriver(next);
    return nullptr;
  }
  return next;
}

void ScpiPort::Close() {
  TerminateInput();
  if (worker_) worker_->Request(PortWorker::kIdle, true);
  CloseDriver(UnwireDriver());
}

// The flags are set before the waits are interrupted: a gate wait that
// begins later sees them (InputEnded), one that began before is woken.
void ScpiPort::TerminateInput() {
  {
    std::scoped_lock guard(lock_);
    if (driver_) driver_->Control(kpx_controlTerminateInput);
    inputEnded_ = true;
    if (hasPending_ && pending_) {
      pending_->Control(kpx_controlTerminateInput);
      pendingEnded_ = true;
    }
  }
  InterruptWaits(hap_endOfFile);
}

int32_t ScpiPort::GetControlPort() {
  std::scoped_lock guard(lock_);
  return driver_ ? driver_->Status(kpx_statusControlPort) : 0;
}

void ScpiPort::CountInterrupt(Kpx_Happening reason) {
  reason_ = reason;
  ++interrupts_;
}

void ScpiPort::InterruptWaits(Kpx_Happening reason) {
  CountInterrupt(reason);
  sessions_.WakeGateWaits();
}

// On the driver's thread: the instrument's device clear runs here (it waits
// for the UI thread), after any wait of this session for the gate has been
// ended. The clear carries the session, whose own work it drops.
void ScpiPort::DeviceClearNotify(void* context, int32_t, const char*) {
  auto* port = static_cast<ScpiPort*>(context);
  port->InterruptWaits(hap_deviceClear);
  ExecDeviceClear(port->Parser());
}

// ---- The messages -------------------------------------------------------------------------

void ScpiPort::UnitStarts(void* port, Semeval*, const Se_OpcodeRecord*, bool, bool, bool, Kpx_Happening) {
  static_cast<ScpiPort*>(port)->inMessage_.store(true);
}

// Called at the end of every message, whatever ended it; nothing to add.
Kpx_Happening ScpiPort::MessageEnds(const Scpi_EvalRecord*, Kpx_Happening, void* port) {
  static_cast<ScpiPort*>(port)->EndMessage();
  return hap_success;
}

// A device clear drops the rest of the message.
void ScpiPort::MessageCleared(const Scpi_EvalRecord*, void* port) { static_cast<ScpiPort*>(port)->EndMessage(); }

// Every unit received has been executed: what waits for them goes on,
// whether or not the client ever sends the rest of the message.
void ScpiPort::InputWaits(void* port, int32_t, const char*) { static_cast<ScpiPort*>(port)->EndMessage(); }

// The waiters are called outside the lock, so that a notice may ask again.
void ScpiPort::EndMessage() {
  if (!inMessage_.load()) return;
  std::vector<MessageWaiter> due;
  {
    std::scoped_lock guard(messageLock_);
    inMessage_.store(false);
    ++messagesEnded_;
    due.swap(waiters_);
  }
  for (const MessageWaiter& w : due) w.notice(w.user);
}

uint64_t ScpiPort::MessageMark() {
  std::scoped_lock guard(messageLock_);
  return inMessage_.load() ? messagesEnded_ + 1 : 0;
}

// A caller that asks again while it waits adds nothing: the waiters stay
// as few as the callers.
bool ScpiPort::NoticeMessageEnd(uint64_t mark, ScpiMessageNotice notice, void* user) {
  std::scoped_lock guard(messageLock_);
  if (mark == 0 || !notice || messagesEnded_ + 1 != mark || !inMessage_.load()) return false;
  const bool known = std::any_of(waiters_.begin(), waiters_.end(),
                                 [&](const MessageWaiter& w) { return w.notice == notice && w.user == user; });
  if (!known) waiters_.push_back({notice, user});
  return true;
}

// ---- The operation-complete gate ----------------------------------------------------------

bool ScpiPort::Gate::SessionSyncEnabled() const { return port_.sessions_.SessionSyncEnabled(); }

void ScpiPort::Gate::ArmOperationComplete() { port_.sessions_.ArmOperationComplete(); }

// Called without the command lock; ends on operation complete, a device
// clear of the session or its close.
Kpx_Happening ScpiPort::Gate::WaitOperationComplete() {
  const uint64_t seen = port_.Interrupts();
  const uint64_t openings = port_.sessions_.Openings();
  if (port_.sessions_.GateOpen()) return hap_success;
  if (port_.InputEnded()) return hap_endOfFile;  // closed before the wait began
  return port_.sessions_.WaitGate(&port_, seen, openings);
}

ScpiCommandLockPause::ScpiCommandLockPause(const Scpi_Parser* session) {
  const Scpi_OpcGate* gate = session ? ScpiGateOf(session) : nullptr;
  const ScpiPort* port = gate && gate->IsRemoteSession() ? ScpiPort::Of(session) : nullptr;
  locks_ = port ? port->Sessions().Locks() : nullptr;
  while (locks_ && locks_->Unlock(&rlock_defaultResource) == 0) ++held_;
}

ScpiCommandLockPause::~ScpiCommandLockPause() {
  for (int i = 0; i < held_; ++i) locks_->Lock(&rlock_defaultResource);
}

// The other sessions run while this one waits.
// An opening while the command lock is let go counts, though the gate may
// have closed again.
Kpx_Happening ScpiOpcWait(Scpi_Parser* session) {
  ScpiPort* port = ScpiPort::Of(session);
  if (!port) return hap_success;
  const uint64_t openings = port->Sessions().Openings();
  if (port->Sessions().GateOpen()) return hap_success;
  const ScpiCommandLockPause paused(session);
  if (port->Sessions().Openings() != openings) return hap_success;
  return ScpiGateWait(session);
}
