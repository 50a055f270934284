#include "support/instr_fixture.h"

#include <atomic>
#include <thread>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "anapci/anapci.h"
#include "app_test_support.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "base/UiDispatch.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/HwGetters.h"
#include "instr/InstrBase.h"

namespace instrtest {
namespace {

void Note(const std::string& entry) { Log().push_back(entry); }

bool g_failSign = false;

class FailSign : public ScpiVar_BOOL {
  void Init() override { SetDiscrete(false); }
  void Apply() override { g_failSign = value_; }
  void Update() override { value_ = g_failSign; }
};

class LimitNode : public ScpiNode {
  void Init() override { Add<FailSign>("FSIGn"); }
};

class InstrDisplayNode : public ScpiNode {
  void Init() override { Add<LimitNode>("LIMit"); }
};

class DisplayNode : public ScpiNode {
  void Init() override {
    for (const char* mode : {"PN", "SP", "TR"}) AddIndexed<InstrDisplayNode>(mode, 1, 1);
  }
};

// The handler port of the board server: logs its two signals.
class RecordingIo24 final : public IAnapciIo24 {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    const unsigned long n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT Initialize() override { return S_OK; }
  HRESULT SignalSweepEnd() override { return (Note("io24 SignalSweepEnd"), S_OK); }
  HRESULT SetPassFailStrobed(long pass) override { return (Note(pass ? "io24 pass" : "io24 fail"), S_OK); }

 private:
  std::atomic<unsigned long> refs_{1};
};

class RecordingPanel final : public BrellParts::IPanelHardware {
 public:
  void ConnectKeys() override {}
  void ReleaseKeys() override {}
  void ConnectExtTrig(IAnapciDsp*) override {}
  void ReleaseExtTrig() override {}
  HRESULT ArmExtTrig() override { return (Note("exttrig Arm"), S_OK); }
  HRESULT DisarmExtTrig() override { return (Note("exttrig Disarm"), S_OK); }
  void SetExtTrigSlope(bool positive) override { Note(positive ? "exttrig Slope positive" : "exttrig Slope negative"); }
  void StartPowerButton() override {}
  void StopPowerButton() override {}
  void SetPowerButtonDsp(IAnapciDsp*) override {}
};

apptest::Host& EventHost() {
  static apptest::Host host;
  return host;
}

}  // namespace

void EnsureTestTree() {
  static const bool ready = [] {
    // The simulated hardware controllers behind GetMeasCtrl, in the test
    // program's context for the whole run.
    new AnaHw::HwControllersScope(BrellContext::Current(), true);
    // Lives to the end of the process and is never torn down: the window
    // system's own tables are gone by the time static objects are.
    auto* dispatcher = new BrellEvent::CUiDispatcher;
    dispatcher->Create();
    BrellContext::Current().dispatcher = dispatcher;
    BrellContext::Current().events = &EventHost();
    apptest::InstallSessionHooks();
    RegisterScpiRootFactory("DISPlay", 0, &ScpiMgr::CreateScpiItem<DisplayNode>);
    apptest::EnsureBeeperTree();
    apptest::SetWarningBeep(true);
    // The analog configuration the set-ups before a sweep read, in the test
    // program's context for the whole run.
    new AnaConfig::CStore(BrellContext::Current());
    return true;
  }();
  (void)ready;
}

BrellInstr::DspEnv EnvWith(IMeasCtrl& ctrl) {
  BrellInstr::DspEnv env;
  env.ctrl = &ctrl;
  return env;
}

bool SweepOnBusTrigger(CInstrBase& instr) {
  instr.SetTriggerSource(BrellInstr::kTrigSourceBus);
  instr.GetTrigSys().SetContinuous(false);
  if (!instr.GetTrigSys().Initiate(0) || !instr.Trigger()) return false;
  return PumpUntil([&] { return !instr.IsSweepRunning(); });
}

void SetFailSign(bool on) { (Scpi("DISP:PN1:LIM:FSIG") << on).Command(); }

std::string StatusLine() { return EventHost().status.GetText(); }

void ClearStatusLine() { EventHost().status.ClearMessage(); }

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

std::vector<std::string> LogStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& entry : Log())
    if (entry.starts_with(prefix)) found.push_back(entry);
  return found;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

void RecordingDsp::Start(std::uint32_t startParam, int count) {
  Note("dsp" + std::to_string(id_) + " Start " + std::to_string(count));
  inner_->Start(startParam, count);
}

void RecordingDsp::StartFailed(int count) {
  Note("dsp" + std::to_string(id_) + " StartFailed " + std::to_string(count));
  inner_->StartFailed(count);
}

void RecordingDsp::Stop(bool wait) {
  Note("dsp" + std::to_string(id_) + " Stop");
  inner_->Stop(wait);
}

TestRegistry::TestRegistry(const BrellInstr::DspEnv& env, bool withHandlerPort)
    : panel_(std::make_unique<RecordingPanel>()), io24_(withHandlerPort ? new RecordingIo24 : nullptr) {
  EnsureTestTree();
  for (int id = 0; id < BrellModes::kDspCount; ++id) {
    dsps_.push_back(std::make_unique<RecordingDsp>(id, CreateDsp(id, env)));
    if (id != static_cast<int>(BrellModes::DspId::Base)) dsps_.back()->Create(nullptr, nullptr);
  }
}

TestRegistry::~TestRegistry() {
  for (auto& dsp : dsps_) dsp->Destroy();
  if (io24_) io24_->Release();
}

void TestRegistry::ReplaceDsp(BrellModes::DspId id, std::unique_ptr<IDsp> dsp) {
  dsps_.at(static_cast<size_t>(id))->Destroy();
  dsps_.at(static_cast<size_t>(id)) = std::move(dsp);
}

IDsp* TestRegistry::GetDsp(BrellModes::DspId id) {
  const auto i = static_cast<size_t>(id);
  return i < dsps_.size() ? dsps_[i].get() : nullptr;
}

HRESULT TestRegistry::GetIo24(IAnapciIo24** out) {
  if (!out) return E_POINTER;
  *out = io24_;
  if (io24_) io24_->AddRef();
  return S_OK;
}

}  // namespace instrtest
