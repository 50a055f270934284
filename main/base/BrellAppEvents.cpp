#include "base/BrellAppEvents.h"

#include <cstdint>
#include <string>

#include "BrellEventPrivate.h"
#include "ScpiMgr/ScpiBridge.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/EventLog.h"
#include "base/StatusEvents.h"
#include "stx/string.h"

namespace BrellEvent {
namespace {

constexpr int kRefStateUnlocked = 2;

struct AppState {
  bool eventEnable = false;
  bool firing = false;
  bool softkeyRefreshOnEvent = false;
  int extRef2 = 0;
  int extRef1 = 0;
  bool serviceMode = false;
  bool showPosition = false;
  double position[2] = {0, 0};
  bool programRunning = false;
  bool showSweepTimes = false;
};

AppState g_state;
CLapTimer g_lapTimer;

// Marks an event as being delivered for as long as it lives, also when the
// delivery ends by an exception.
class FiringScope {
 public:
  FiringScope() {
    g_state.firing = true;
    if (g_state.softkeyRefreshOnEvent) InvalidateView("soft_key");
  }
  ~FiringScope() {
    g_state.firing = false;
    if (g_state.softkeyRefreshOnEvent) InvalidateView("soft_key");
  }
  FiringScope(const FiringScope&) = delete;
  FiringScope& operator=(const FiringScope&) = delete;
};

void FireEvent(const std::string& reason, const std::string& option) {
  if (g_state.firing || !g_state.eventEnable) return;
  IEventHost* host = GetEventHost();
  IApplicationEvents* application = host ? host->GetApplication() : nullptr;
  if (!application) return;
  FiringScope firing;
  application->FireOnEvent(reason, option);
}

IVbaEventWnd* VbaWnd() {
  IEventHost* host = GetEventHost();
  return host ? host->GetVbaWnd() : nullptr;
}

// Stores an input's state; entering the unlocked state posts its event.
void SetExtRefState(int& stored, int state, void (*postUnlock)(bool)) {
  const bool entersUnlock = state == kRefStateUnlocked && stored != kRefStateUnlocked;
  stored = state;
  RefreshStatusArea();
  if (entersUnlock) postUnlock(true);
}

// The sweep-end part both end notifications share.
void EndSweep(const std::string& mode, bool aborted) {
  PostMeasuringStatus(false);
  g_lapTimer.Stop(mode, aborted);
}

}  // namespace

void SweepStarted(const std::string& mode) {
  if (!g_lapTimer.Start(mode)) return;
  PostMeasuringStatus(true);
  ClearStatusMessageIfShown();
  RefreshStatusArea();
}

void SweepEnded(const std::string& mode) {
  EndSweep(mode, false);
  if (g_state.eventEnable && !g_state.firing) {
    if (IVbaEventWnd* wnd = VbaWnd()) wnd->PostSweepEnd(mode);
  }
  UpdateView("root");
  RefreshStatusArea();
}

void SweepEndedAborted(const std::string& mode) {
  EndSweep(mode, true);
  RefreshStatusArea();
}

void SweepAborted(const std::string& /*mode*/) {
  InvalidateView("soft_key");
  RefreshStatusArea();
  PostStatusHappening(BrellScpi::kGateOpenDeliver);
}

void TriggerStateChanged(const std::string& /*mode*/, bool idle, bool averagingPending) {
  if (idle) {
    PostStatusHappening(BrellScpi::kGateClose);
  } else if (!averagingPending) {
    PostStatusHappening(BrellScpi::kGateOpenDeliver);
    PostStatusHappening(BrellScpi::kGateClose);
  }
}

void SetExtRef2State(int state) { SetExtRefState(g_state.extRef2, state, &PostRefUnlock2Event); }
void SetExtRef1State(int state) { SetExtRefState(g_state.extRef1, state, &PostRefUnlock1Event); }
int GetExtRef2State() { return g_state.extRef2; }
int GetExtRef1State() { return g_state.extRef1; }

void SetServiceMode(bool on) {
  if (g_state.serviceMode == on) return;
  g_state.serviceMode = on;
  RefreshStatusArea();
}

bool IsServiceMode() { return g_state.serviceMode; }

void SetShowPosition(bool on) {
  if (g_state.showPosition == on) return;
  g_state.showPosition = on;
  RefreshStatusArea();
}

bool IsShowPosition() { return g_state.showPosition; }

void SetPosition(double first, double second) {
  g_state.position[0] = first;
  g_state.position[1] = second;
  if (g_state.showPosition) RefreshStatusArea();
}

void GetPosition(double& first, double& second) {
  first = g_state.position[0];
  second = g_state.position[1];
}

void SetProgramRunning(bool running) {
  if (g_state.programRunning == running) return;
  g_state.programRunning = running;
  RefreshStatusArea();
  InvalidateView("soft_key");
}

bool IsProgramRunning() {
  IEventHost* host = GetEventHost();
  if (IVbaHost* vba = host ? host->GetVba() : nullptr) g_state.programRunning = vba->IsRunning();
  return g_state.programRunning;
}

void RunProgram(bool run, const std::string& module, const std::string& procedure) {
  if (run) {
    if (IVbaEventWnd* wnd = VbaWnd()) wnd->PostRunMacro(module, procedure);
    return;
  }
  IEventHost* host = GetEventHost();
  if (IVbaHost* vba = host ? host->GetVba() : nullptr) vba->Stop();
}

void SetEventEnable(bool on) { g_state.eventEnable = on; }
bool GetEventEnable() { return g_state.eventEnable; }
bool IsFiringEvent() { return g_state.firing; }
void SetSoftkeyRefreshOnEvent(bool on) { g_state.softkeyRefreshOnEvent = on; }

void SetShowSweepTimes(bool on) { g_state.showSweepTimes = on; }
bool IsShowSweepTimes() { return g_state.showSweepTimes; }
void GetLastSweepTimes(double& sweep, double& lap) { g_lapTimer.GetLastTimes(sweep, lap); }
const CEventLog& GetLapTimeLog() { return g_lapTimer.Log(); }
void ClearLapTimeLog() { g_lapTimer.ClearLog(); }

void FireUserLabel(int n) { FireEvent("UserLabel", std::to_string(n)); }
void FireRqs() { FireEvent("RQS", ""); }
void FireSweepEnd(const std::string& mode) { FireEvent("SweepEnd", mode); }

void PostUserLabel(int n) {
  if (IVbaEventWnd* wnd = VbaWnd()) wnd->PostUserLabel(n);
}

void PostRqs() {
  if (g_state.firing || !g_state.eventEnable) return;
  if (IVbaEventWnd* wnd = VbaWnd()) wnd->PostRqs();
}

void ShowInvalidSyscalData(const wchar_t* file, const char* tag) {
  static const char kCaption[] = "Invalid syscal data";
  std::string text = kCaption;
  if (file) text += "\n  file=\"" + stx::WideToUtf8(file) + "\"";
  if (tag) text += "\n  tag=\"" + std::string(tag) + "\"";
  ShowWarningBox(kCaption, text);
}

void ShowInvalidPowerOnTestData(const char* detail) {
  static const char kCaption[] = "Invalid power on test data";
  std::string text = kCaption;
  if (detail) text += "\n" + std::string(detail);
  ShowWarningBox(kCaption, text);
}

void ResetAppState() {
  g_state = AppState{};
  g_lapTimer = CLapTimer();
  ClearErrorLog();
}

}  // namespace BrellEvent
