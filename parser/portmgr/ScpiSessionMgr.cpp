// The port manager: shared modules, the broadcast of status happenings and
// the operation-complete gate.
#include <cstring>
#include "portmgr/ScpiSessionMgr.h"

#include <algorithm>
#include <atomic>

#include "kpx/isvector.h"
#include "kpx/mcat.h"
#include "kpx/memmgr.h"
#include "kpx/opcgate.h"
#include "kpx/rlock.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "kpx/tee.h"
#include "portmgr/ScpiPort.h"

namespace portmgr_impl {
namespace {

constexpr int kGateClose = 30001;
constexpr int kGateOpenDeliver = 30002;
constexpr int kGateOpen = 30003;
constexpr int kOperationComplete = 30004;

// The program's state store declares no variables, and no reaction of the
// reporter's catalogue takes its text from the message catalogue: both
// descriptors are empty.
constexpr Kpx_Happening Refused(const void*) { return hap_badArgument; }
const Isv_StateDescriptor kStateDescriptor{{[](const void*) { return 310; }, Refused}, nullptr, 0};
const Mcat_Descriptor kCatalogueDescriptor{{[](const void*) { return 400; }, Refused}, nullptr, 0, 1};

std::atomic<bool> g_sessionSync{false};

struct LanguageHolder {
  std::mutex mutex;
  ScpiPortLanguage language;
};
LanguageHolder& Language() {
  static auto* holder = new LanguageHolder;  // read by ports made at any time
  return *holder;
}

}  // namespace
}  // namespace portmgr_impl

using namespace portmgr_impl;

void ScpiSetPortLanguage(const ScpiPortLanguage& language) {
  std::scoped_lock guard(Language().mutex);
  Language().language = language;
}

ScpiPortLanguage ScpiGetPortLanguage() {
  std::scoped_lock guard(Language().mutex);
  return Language().language;
}

// ---- Manager ----------------------------------------------------------------------

namespace {
void InstallOpcGate();
}  // namespace

ScpiSessionMgr& ScpiSessionMgr::Get() {
  static ScpiSessionMgr manager;
  return manager;
}

ScpiSessionMgr::ScpiSessionMgr() {
  for (int slot = kTeeSlots - 1; slot >= 0; --slot) freeSlots_.push_back(static_cast<uint16_t>(slot));
  mm_ = Kpx_MemMgr::Create();
  if (mm_) {
    rlock_ = Rlock_Module::Create(*mm_, &rlock_defaultDescriptor);
    mcat_ = Mcat_Catalogue::Create(*mm_, &kCatalogueDescriptor);
    tee_ = Kpx_TeeReporter::Create(*mm_, kTeeSlots);
    istate_ = Isv_StateStore::Create(*mm_, &kStateDescriptor);
    reporter_ = Shr_HappeningReporter::Create(*mm_, &Shr_ProgramDescriptor());
  }
  InstallOpcGate();
}

ScpiSessionMgr::~ScpiSessionMgr() {
  ScpiSetOpcGate(nullptr);
}

void ScpiSessionMgr::Broadcast(int code) {
  if (tee_) tee_->Report(static_cast<Kpx_Happening>(code));
}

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
      deliver = code == kGateOpenDeliver && opcPending_;
      opcPending_ = false;
    }
  }
  if (code == kGateOpenDeliver || code == kGateOpen) {
    gateChanged_.notify_all();
    if (deliver) Broadcast(kOperationComplete);
    return;
  }
  if (code != kGateClose) Broadcast(code);
}

void ScpiSessionMgr::ArmOperationComplete() {
  std::scoped_lock guard(lock_);
  bool open = false;
  {
    std::scoped_lock gate(gateMutex_);
    open = gateOpen_;
    if (!open) opcPending_ = true;
  }
  if (open) Broadcast(kOperationComplete);
}

int ScpiSessionMgr::WaitOperationComplete() {
  std::unique_lock gate(gateMutex_);
  gateChanged_.wait(gate, [this] { return gateOpen_; });
  return 1;
}

Kpx_Happening ScpiSessionMgr::WaitGate(ScpiPort* port, uint64_t seen) {
  std::unique_lock gate(gateMutex_);
  gateChanged_.wait(gate, [&] { return gateOpen_ || (port && port->Interrupts() != seen); });
  if (gateOpen_) return hap_success;
  return port->InterruptReason();
}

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

bool ScpiSessionMgr::AcquireTeeSlot(Kpx_HappeningSink* reporter) {
  std::scoped_lock guard(lock_);
  if (!reporter || !tee_ || freeSlots_.empty() || slots_.contains(reporter)) return false;
  const uint16_t slot = freeSlots_.back();
  freeSlots_.pop_back();
  slots_[reporter] = slot;
  tee_->Attach(slot, reporter);
  return true;
}

void ScpiSessionMgr::ReleaseTeeSlot(Kpx_HappeningSink* reporter) {
  std::scoped_lock guard(lock_);
  auto found = slots_.find(reporter);
  if (found == slots_.end()) return;
  freeSlots_.push_back(found->second);
  tee_->Attach(found->second, nullptr);
  slots_.erase(found);
}

void ScpiSessionMgr::RegisterPort(const Scpi_Parser* parser, ScpiPort* port) {
  std::scoped_lock guard(lock_);
  if (parser) ports_[parser] = port;
}

void ScpiSessionMgr::UnregisterPort(const Scpi_Parser* parser) {
  std::scoped_lock guard(lock_);
  ports_.erase(parser);
}

ScpiPort* ScpiSessionMgr::FindPort(const Scpi_Parser* parser) {
  std::scoped_lock guard(lock_);
  auto found = ports_.find(parser);
  return found == ports_.end() ? nullptr : found->second;
}

// ---- Entry points ------------------------------------------------------------------

void ScpiSessionNotify(int code) { ScpiSessionMgr::Get().Notify(code); }
int ScpiWaitOperationComplete() { return ScpiSessionMgr::Get().WaitOperationComplete(); }
void ScpiArmOperationComplete() { ScpiSessionMgr::Get().ArmOperationComplete(); }
const char* ScpiErrorText(int code) { return ScpiSessionMgr::Get().ErrorText(code); }
void ScpiSetSessionSync(bool enabled) { g_sessionSync = enabled; }
bool ScpiSessionSyncEnabled() { return g_sessionSync.load(); }
bool AcquireTeeSlot(Kpx_HappeningSink* reporter) { return ScpiSessionMgr::Get().AcquireTeeSlot(reporter); }
void ReleaseTeeSlot(Kpx_HappeningSink* reporter) { ScpiSessionMgr::Get().ReleaseTeeSlot(reporter); }

// ---- The operation-complete gate of the *OPC handlers ----------------------------------

namespace {

bool GateSyncEnabled() { return ScpiSessionSyncEnabled(); }

// Every port but the internal STRING port is a remote session: automation
// and macros run on the UI thread, which must never wait for an event only
// it can signal.
bool GateIsRemote(const Scpi_Parser* session) {
  ScpiPort* port = ScpiSessionMgr::Get().FindPort(session);
  return port && std::strcmp(port->Name(), "STRING") != 0;
}

void GateArm() { ScpiArmOperationComplete(); }

// Called without the command lock; ends on operation complete, a device
// clear of the session or its close.
Kpx_Happening GateWait(const Scpi_Parser* session) {
  ScpiSessionMgr& mgr = ScpiSessionMgr::Get();
  ScpiPort* port = mgr.FindPort(session);
  const uint64_t seen = port ? port->Interrupts() : 0;
  if (mgr.GateOpen()) return hap_success;
  return mgr.WaitGate(port, seen);
}

const Scpi_OpcGate kOpcGate{&GateSyncEnabled, &GateIsRemote, &GateArm, &GateWait};

void InstallOpcGate() { ScpiSetOpcGate(&kOpcGate); }

}  // namespace

Kpx_Happening ScpiOpcWait(Scpi_Handle* handle) {
  ScpiSessionMgr& mgr = ScpiSessionMgr::Get();
  if (mgr.GateOpen()) return hap_success;
  // Give up the command lock, however often this thread holds it, so that
  // the other sessions run while this one waits; take it back as it was.
  Rlock_Module* locks = mgr.Locks();
  int held = 0;
  while (locks && locks->Unlock(&rlock_defaultResource) == 0) ++held;
  const Kpx_Happening result = GateWait(handle);
  for (int i = 0; i < held; ++i) locks->Lock(&rlock_defaultResource);
  return result;
}

void ScpiOpcArm(Scpi_Handle*) { ScpiArmOperationComplete(); }

bool ScpiOpcSyncFlag() { return ScpiSessionSyncEnabled(); }
