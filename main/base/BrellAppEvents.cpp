/*
 * Changes the application state of the current program context and passes the consequences on to
 * the status area, the views, the status events and the VBA window. Automation events take two
 * steps: a Post function or SweepEnded queues a request at the VBA window, and its handlers later
 * call the Fire functions, which meet in FireEvent. The event host and its parts are looked up
 * anew for each use, and where one is null that step is skipped. The firing flag is shared by both
 * steps and keeps events from nesting.
 */
#include "base/BrellAppEvents.h"

#include <cstdint>
#include <string>

#include "BrellEventPrivate.h"
#include "ScpiMgr/ScpiBridge.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/EventLog.h"
#include "base/IgnoreHresult.h"
#include "base/ProgramContext.h"
#include "base/StatusEvents.h"
#include "stx/string.h"

namespace BrellEvent {
namespace {

constexpr int kRefStateUnlocked = 2;

// The published context's application state.
AppState& CurrentAppState() { return BrellContext::Current().app; }

// Marks an event as being delivered for as long as it lives, also when the
// delivery ends by an exception.
class FiringScope {
 public:
  // The state is looked up once and held by reference, so the destructor clears the flag in the
  // same object that the constructor set it in. That object must outlive the scope.
  FiringScope() : state_(CurrentAppState()) {
    state_.firing = true;
    if (state_.softkeyRefreshOnEvent) InvalidateView("soft_key");
  }
  ~FiringScope() {
    state_.firing = false;
    // The setting is read again here, so a change made during delivery already counts for the
    // closing repaint.
    if (state_.softkeyRefreshOnEvent) InvalidateView("soft_key");
  }
  FiringScope(const FiringScope&) = delete;
  FiringScope& operator=(const FiringScope&) = delete;

 private:
  AppState& state_;
};

// The one way out to the Application object. The firing test stops a client that triggers another
// event from inside its handler. The application is looked up before the scope is opened, so with
// nobody to deliver to, neither the flag nor the soft keys are touched.
void FireEvent(const std::string& reason, const std::string& option) {
  const AppState& state = CurrentAppState();
  if (state.firing || !state.eventEnable) return;
  IEventHost* host = GetEventHost();
  IApplicationEvents* application = host ? host->GetApplication() : nullptr;
  if (!application) return;
  FiringScope firing;
  IgnoreHresult(application->FireOnEvent(reason, option), Unchecked::kEventDelivery);
}

IVbaEventWnd* VbaWnd() {
  IEventHost* host = GetEventHost();
  return host ? host->GetVbaWnd() : nullptr;
}

void StopRunningMacro() {
  IEventHost* host = GetEventHost();
  if (IVbaHost* vba = host ? host->GetVba() : nullptr) vba->Stop();
}

// Stores an input's state; entering the unlocked state posts its event.
void SetExtRefState(int& stored, int state, void (*postUnlock)(bool)) {
  // Worked out before stored is overwritten, since it needs the old value. Going from 1 to 2 posts
  // the event, a repeated 2 does not, and 2, 1, 2 posts it again.
  const bool entersUnlock = state == kRefStateUnlocked && stored != kRefStateUnlocked;
  stored = state;
  RefreshStatusArea();
  if (entersUnlock) postUnlock(true);
}

// The sweep-end part both end notifications share.
void EndSweep(const std::string& mode, bool aborted) {
  PostMeasuringStatus(false);
  CurrentAppState().lapTimer.Stop(mode, aborted);
}

}  // namespace

void SweepStarted(const std::string& mode) {
  // The timer decides first: when it refuses the start, the status bit, the message and the status
  // area are left alone.
  if (!CurrentAppState().lapTimer.Start(mode)) return;
  PostMeasuringStatus(true);
  ClearStatusMessageIfShown();
  RefreshStatusArea();
}

void SweepEnded(const std::string& mode) {
  EndSweep(mode, false);
  // The event is queued, not fired from here, so client code does not run inside the instrument's
  // notification. FireEvent tests both flags again at delivery, so an event queued just before
  // events are disabled is dropped there.
  if (const AppState& state = CurrentAppState(); state.eventEnable && !state.firing) {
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
    // Three cases: from idle the gate just closes; with averaging sweeps still due nothing is
    // posted, so a pending *OPC keeps waiting; after the last sweep the gate opens and closes. The
    // opening must come first, as it is what delivers the *OPC.
    PostStatusHappening(BrellScpi::kGateClose);
  } else if (!averagingPending) {
    PostStatusHappening(BrellScpi::kGateOpenDeliver);
    PostStatusHappening(BrellScpi::kGateClose);
  }
}

void SetExtRef2State(int state) { SetExtRefState(CurrentAppState().extRef2, state, &PostRefUnlock2Event); }
void SetExtRef1State(int state) { SetExtRefState(CurrentAppState().extRef1, state, &PostRefUnlock1Event); }
int GetExtRef2State() { return CurrentAppState().extRef2; }
int GetExtRef1State() { return CurrentAppState().extRef1; }

void SetServiceMode(bool on) {
  AppState& state = CurrentAppState();
  // An unchanged value returns early and spares the repaint; SetShowPosition and SetProgramRunning
  // do the same.
  if (state.serviceMode == on) return;
  state.serviceMode = on;
  RefreshStatusArea();
}

bool IsServiceMode() { return CurrentAppState().serviceMode; }

void SetShowPosition(bool on) {
  AppState& state = CurrentAppState();
  if (state.showPosition == on) return;
  state.showPosition = on;
  RefreshStatusArea();
}

bool IsShowPosition() { return CurrentAppState().showPosition; }

void SetPosition(double first, double second) {
  AppState& state = CurrentAppState();
  state.position[0] = first;
  state.position[1] = second;
  // The values are stored even while the field is hidden, so switching it on shows the latest pair
  // at once.
  if (state.showPosition) RefreshStatusArea();
}

void GetPosition(double& first, double& second) {
  const AppState& state = CurrentAppState();
  first = state.position[0];
  second = state.position[1];
}

void SetProgramRunning(bool running) {
  AppState& state = CurrentAppState();
  if (state.programRunning == running) return;
  state.programRunning = running;
  RefreshStatusArea();
  InvalidateView("soft_key");
}

// Writes the host's answer straight into the state, not through SetProgramRunning, so merely
// asking causes no repaint.
bool IsProgramRunning() {
  AppState& state = CurrentAppState();
  IEventHost* host = GetEventHost();
  if (IVbaHost* vba = host ? host->GetVba() : nullptr) state.programRunning = vba->IsRunning();
  return state.programRunning;
}

void RunProgram(bool run, const std::string& module, const std::string& procedure, const ScpiSession* session) {
  if (run) {
    if (IVbaEventWnd* wnd = VbaWnd()) wnd->PostRunMacro(module, procedure, session);
    return;
  }
  // The queue is emptied before the macro is stopped, so no waiting run is left to start when the
  // macro ends. ClearSessionRuns keeps the same order.
  if (IVbaEventWnd* wnd = VbaWnd()) wnd->DropQueuedRuns();
  StopRunningMacro();
}

void ClearSessionRuns(const ScpiSession* session) {
  if (IVbaEventWnd* wnd = VbaWnd()) wnd->DropRunsOf(session);
  StopRunningMacro();
}

// Without a VBA window nothing can be queued, so this and IsRunQueueFull answer false.
bool IsRunQueued() {
  const IVbaEventWnd* wnd = VbaWnd();
  return wnd && wnd->HasQueuedRuns();
}

bool IsRunQueueFull(const ScpiSession* session) {
  const IVbaEventWnd* wnd = VbaWnd();
  return wnd && wnd->RunQueueFull(session);
}

// The running test comes first and also refreshes the remembered state; the queue is looked at
// only when no macro runs.
bool IsProgramRunOrQueued() { return IsProgramRunning() || IsRunQueued(); }

void SetEventEnable(bool on) { CurrentAppState().eventEnable = on; }
bool GetEventEnable() { return CurrentAppState().eventEnable; }
bool IsFiringEvent() { return CurrentAppState().firing; }
void SetSoftkeyRefreshOnEvent(bool on) { CurrentAppState().softkeyRefreshOnEvent = on; }

void SetShowSweepTimes(bool on) { CurrentAppState().showSweepTimes = on; }
bool IsShowSweepTimes() { return CurrentAppState().showSweepTimes; }
void GetLastSweepTimes(double& sweep, double& lap) { CurrentAppState().lapTimer.GetLastTimes(sweep, lap); }
const CEventLog& GetLapTimeLog() { return CurrentAppState().lapTimer.Log(); }
void ClearLapTimeLog() { CurrentAppState().lapTimer.ClearLog(); }

// The label number travels as text in the event's option, so label 3 arrives as "3". RQS has no
// option, and SweepEnd carries the mode.
void FireUserLabel(int n) { FireEvent("UserLabel", std::to_string(n)); }
void FireRqs() { FireEvent("RQS", ""); }
void FireSweepEnd(const std::string& mode) { FireEvent("SweepEnd", mode); }

// Not filtered by the event flags here; they are applied when the window's handler calls
// FireUserLabel.
void PostUserLabel(int n) {
  if (IVbaEventWnd* wnd = VbaWnd()) wnd->PostUserLabel(n);
}

void PostRqs() {
  const AppState& state = CurrentAppState();
  // Tested at the request as well as at delivery, so a request made while events are off does not
  // turn up later, once they have been enabled.
  if (state.firing || !state.eventEnable) return;
  if (IVbaEventWnd* wnd = VbaWnd()) wnd->PostRqs();
}

// The caption is also the first line of the text. With no file and the tag "A", the box shows the
// caption and then one indented line, tag="A".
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

// Assigns in place, so references to the state stay valid, and a field added to AppState with an
// initialiser is reset without a change here.
void ResetAppState() { CurrentAppState() = AppState{}; }

}  // namespace BrellEvent
