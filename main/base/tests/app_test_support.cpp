#include "app_test_support.h"

#include <map>
#include <memory>
#include <string>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "base/BrellAppEvents.h"
#include "base/ProgramContext.h"
#include "base/UiDispatch.h"
#include "stx/thread_name.h"

namespace apptest {
namespace {

CBeeper* g_treeBeeper = nullptr;
int g_beepNoWaitCalls = 0;

class WarnState : public ScpiVar_BOOL {
  void Init() override { SetDiscrete(false); }
};

class WarnBeepNoWait : public ScpiMethod {
  void Apply() override {
    ++g_beepNoWaitCalls;
    if (g_treeBeeper) g_treeBeeper->Beep(BrellBeep::kWarning, false);
  }
};

class WarnNode : public ScpiNode {
  void Init() override {
    Add<WarnState>("STATe");
    Add<WarnBeepNoWait>("beepnowait");
  }
};

class BeepNode : public ScpiNode {
  void Init() override { Add<WarnNode>("WARNing"); }
};

class SystemNode : public ScpiNode {
  void Init() override { Add<BeepNode>("BEEPer"); }
};

class RootNode : public ScpiNode {
  void Init() override {}
};

}  // namespace

HRESULT Application::FireOnEvent(const std::string& reason, const std::string& option) {
  delivered.push_back({reason, option});
  if (onEvent) onEvent();
  return S_OK;
}

// Each post is delivered through the UI thread's queue, as the window's
// private messages are.
void VbaWnd::PostUserLabel(int n) {
  posts.push_back("UserLabel " + std::to_string(n));
  BrellEvent::GetUiDispatcher()->Post([n] { BrellEvent::FireUserLabel(n); });
}

void VbaWnd::PostRqs() {
  posts.push_back("RQS");
  BrellEvent::GetUiDispatcher()->Post([] { BrellEvent::FireRqs(); });
}

void VbaWnd::PostSweepEnd(const std::string& mode) {
  posts.push_back("SweepEnd " + mode);
  BrellEvent::GetUiDispatcher()->Post([mode] { BrellEvent::FireSweepEnd(mode); });
}

void VbaWnd::PostRunMacro(const std::string& module, const std::string& procedure, const ScpiSession*) {
  posts.push_back("RunMacro " + module + "." + procedure);
}

void BeepLog::OnBeep(int kind, unsigned frequencyHz, unsigned durationMs) {
  std::unique_lock lock(mutex_);
  beeps_.push_back({kind, frequencyHz, durationMs, stx::GetThreadName(), std::this_thread::get_id()});
  changed_.notify_all();
  changed_.wait(lock, [this] { return !held_; });
}

void BeepLog::Hold() {
  std::scoped_lock lock(mutex_);
  held_ = true;
}

void BeepLog::Release() {
  std::scoped_lock lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

std::vector<BeepLog::Beep> BeepLog::WaitFor(size_t n) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return beeps_.size() >= n; });
  return beeps_;
}

std::vector<BeepLog::Beep> BeepLog::Snapshot() {
  std::scoped_lock lock(mutex_);
  return beeps_;
}

std::vector<int>& Happenings() {
  static std::vector<int> happenings;
  return happenings;
}

namespace {

// Records every happening; every happening's text is "parser error N".
class RecordingSessions final : public BrellEvent::ISessionStatus {
 public:
  void Notify(int happening) override { Happenings().push_back(happening); }
  const char* ErrorText(int happening) const override {
    // The texts live as the catalogue's do.
    return texts_.try_emplace(happening, "parser error " + std::to_string(happening)).first->second.c_str();
  }
  void SetSessionSync(bool on) override { sync_ = on; }
  bool SessionSyncEnabled() const override { return sync_; }

 private:
  mutable std::map<int, std::string> texts_;
  bool sync_ = false;
};

}  // namespace

void InstallSessionHooks() {
  static RecordingSessions sessions;
  BrellContext::Current().sessions = &sessions;
}

void EnsureBeeperTree() {
  static const bool grown = [] {
    RegisterScpiRootFactory("SYSTem", 0, &ScpiMgr::CreateScpiItem<SystemNode>);
    static RootNode root;
    ScpiMgr::SetRoot(&root);
    return InitScpiTree() != nullptr;
  }();
  (void)grown;
}

void SetWarningBeep(bool on) { (Scpi("SYST:BEEP:WARN:STAT") << on).Command(); }
int BeepNoWaitCalls() { return g_beepNoWaitCalls; }
void SetTreeBeeper(CBeeper* beeper) { g_treeBeeper = beeper; }

void PumpMessages() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

}  // namespace apptest
