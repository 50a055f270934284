// The port manager: shared modules, the broadcast of status happenings and
// the operation-complete gate.
#include "portmgr/ScpiSessionMgr.h"

#include <vector>

#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiSession.h"
#include "kpx/isvector.h"
#include "kpx/mcat.h"
#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx/rlock.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "kpx/tee.h"
#include "portmgr/ScpiPort.h"

using BrellScpi::kGateClose;
using BrellScpi::kGateOpen;
using BrellScpi::kGateOpenDeliver;

namespace portmgr_impl {
namespace {

// The program's state store declares no variables, and no reaction of the
// reporter's catalogue takes its text from the message catalogue: both
// descriptors are empty.
constexpr Kpx_Happening Refused(const void*) { return hap_badArgument; }
const Isv_StateDescriptor kStateDescriptor{{[](const void*) { return 310; }, Refused}, nullptr, 0};
const Mcat_Descriptor kCatalogueDescriptor{{[](const void*) { return 400; }, Refused}, nullptr, 0, 1};

}  // namespace
}  // namespace portmgr_impl

using namespace portmgr_impl;

ScpiSessionMgr::ScpiSessionMgr(const ScpiPortLanguage& language) : language_(language) {
  // Filled from the highest number down, because slots are taken from the back: slot 0 goes out
  // first, then 1. A released slot goes to the back too and is the next one handed out.
  for (int slot = kTeeSlots - 1; slot >= 0; --slot) freeSlots_.push_back(static_cast<uint16_t>(slot));
  mm_ = Kpx_MemMgr::Create();
  // Without a memory manager the shared modules stay null; Broadcast, AcquireTeeSlot and ErrorText
  // test for that.
  if (!mm_) return;
  rlock_ = Rlock_Module::Create(*mm_, &rlock_defaultDescriptor);
  mcat_ = Mcat_Catalogue::Create(*mm_, &kCatalogueDescriptor);
  tee_ = Kpx_TeeReporter::Create(*mm_, kTeeSlots);
  istate_ = Isv_StateStore::Create(*mm_, &kStateDescriptor);
  reporter_ = Shr_HappeningReporter::Create(*mm_, &Shr_ProgramDescriptor());
}

ScpiSessionMgr::~ScpiSessionMgr() = default;

// Notify and ArmOperationComplete call this with lock_ held, so broadcaster_ names one thread at a
// time and no tee slot changes hands during a report.
void ScpiSessionMgr::Broadcast(int code) {
  if (!tee_) return;
  broadcaster_ = std::this_thread::get_id();
  tee_->Report(static_cast<Kpx_Happening>(code));
  broadcaster_ = std::thread::id();
}

// Takes either a gate code, which moves the gate, or a happening, which goes to the attached
// reporters. lock_ is taken before gateMutex_, here and in ArmOperationComplete; keep that order.
void ScpiSessionMgr::Notify(int code) {
  std::scoped_lock guard(lock_);
  if (!tee_) return;
  bool deliver = false;
  {
    std::scoped_lock gate(gateMutex_);
    if (code == kGateClose) {
      gateOpen_ = false;
    } else if (code == kGateOpenDeliver || code == kGateOpen) {
      if (gateOpen_) return;  // an open gate stays as it is
      gateOpen_ = true;
      ++openings_;
      // An armed completion is reported once, by the opening that delivers. kGateOpen also uses up
      // the arming but reports nothing.
      deliver = code == kGateOpenDeliver && opcPending_;
      opcPending_ = false;
    }
  }
  if (code == kGateOpenDeliver || code == kGateOpen) {
    gateChanged_.notify_all();
    // gateMutex_ is free again here, so a reporter's reaction may ask for the gate's state without
    // blocking on it.
    if (deliver) Broadcast(shr_hapOperationComplete);
    return;
  }
  if (code != kGateClose) Broadcast(code);
}

// Reports completion at once if the gate is open, else leaves it to the next opening. Holding
// lock_ throughout keeps Notify from opening the gate between the check and the report.
void ScpiSessionMgr::ArmOperationComplete() {
  std::scoped_lock guard(lock_);
  bool open = false;
  {
    std::scoped_lock gate(gateMutex_);
    open = gateOpen_;
    if (!open) opcPending_ = true;
  }
  if (open) Broadcast(shr_hapOperationComplete);
}

int ScpiSessionMgr::WaitOperationComplete() {
  std::unique_lock gate(gateMutex_);
  const uint64_t openings = openings_;
  ++waiters_;
  // The count catches a short opening: if openings_ goes from 4 to 5 and the gate closes before
  // this thread wakes, the wait still ends.
  gateChanged_.wait(gate, [&] { return gateOpen_ || openings_ != openings; });
  --waiters_;
  return 1;
}

// The caller reads seen and openings before its own checks, so an interrupt or opening that falls
// between those checks and this wait ends it at once.
Kpx_Happening ScpiSessionMgr::WaitGate(const ScpiPort* port, uint64_t seen, uint64_t openings) {
  std::unique_lock gate(gateMutex_);
  ++waiters_;
  gateChanged_.wait(gate, [&] { return gateOpen_ || openings_ != openings || (port && port->Interrupts() != seen); });
  --waiters_;
  // An opening wins over an interrupt that came as well. Past this line port is not null, since
  // without a port just an opening ends the wait.
  if (gateOpen_ || openings_ != openings) return hap_success;
  return port->InterruptReason();
}

int ScpiSessionMgr::GateWaiters() const {
  std::scoped_lock gate(gateMutex_);
  return waiters_;
}

uint64_t ScpiSessionMgr::Openings() const {
  std::scoped_lock gate(gateMutex_);
  return openings_;
}

// Raise the port's interrupt count before calling this. Waiters of other sessions wake too, find
// their own count unchanged and sleep on.
void ScpiSessionMgr::WakeGateWaits() {
  { std::scoped_lock gate(gateMutex_); }  // a waiter between its check and its sleep sees the change
  gateChanged_.notify_all();
}

bool ScpiSessionMgr::GateOpen() const {
  std::scoped_lock gate(gateMutex_);
  return gateOpen_;
}

const char* ScpiSessionMgr::ErrorText(int code) const {
  return reporter_ ? reporter_->TextOf(static_cast<Kpx_Happening>(code)) : nullptr;
}

// False also when the reporter already has a slot, which it then keeps.
bool ScpiSessionMgr::AcquireTeeSlot(Kpx_HappeningSink* reporter) {
  std::scoped_lock guard(lock_);
  if (!reporter || !tee_ || freeSlots_.empty() || slots_.contains(reporter)) return false;
  const uint16_t slot = freeSlots_.back();
  freeSlots_.pop_back();
  slots_[reporter] = slot;
  tee_->Attach(slot, reporter);
  return true;
}

// A reporter without a slot is ignored, so a second release does no harm. Waiting for lock_ lets a
// running broadcast finish, so the reporter may be destroyed afterwards.
void ScpiSessionMgr::ReleaseTeeSlot(Kpx_HappeningSink* reporter) {
  std::scoped_lock guard(lock_);
  auto found = slots_.find(reporter);
  if (found == slots_.end()) return;
  freeSlots_.push_back(found->second);
  tee_->Attach(found->second, nullptr);
  slots_.erase(found);
}

// ---- The sessions' messages ------------------------------------------------------------

void ScpiSessionMgr::AddPort(ScpiPort* port) {
  std::scoped_lock guard(portsLock_);
  ports_.push_back(port);
}

// The queries below hold portsLock_ while they use a port, so once this returns none of them is
// still inside it.
void ScpiSessionMgr::RemovePort(ScpiPort* port) {
  std::scoped_lock guard(portsLock_);
  std::erase(ports_, port);
}

// The tag is compared, never followed: its port may be gone.
ScpiPort* ScpiSessionMgr::FindPortLocked(const ScpiSession* session) const {
  if (!session) return nullptr;
  for (ScpiPort* port : ports_)
    if (port->Parser() && static_cast<const ScpiSession*>(port->Parser()) == session) return port;
  return nullptr;
}

// 0 stands for no message under way or an unknown session; NoticeMessageEnd refuses that mark.
uint64_t ScpiSessionMgr::MessageMark(const ScpiSession* session) {
  std::scoped_lock guard(portsLock_);
  ScpiPort* port = FindPortLocked(session);
  return port ? port->MessageMark() : 0;
}

bool ScpiSessionMgr::NoticeMessageEnd(const ScpiSession* session, uint64_t mark, ScpiMessageNotice notice,
                                      void* user) {
  std::scoped_lock guard(portsLock_);
  ScpiPort* port = FindPortLocked(session);
  return port && port->NoticeMessageEnd(mark, notice, user);
}

uint64_t ScpiSessionMgr::ClientOf(const ScpiSession* session) {
  std::scoped_lock guard(portsLock_);
  ScpiPort* port = FindPortLocked(session);
  return port ? port->Client() : 0;
}
