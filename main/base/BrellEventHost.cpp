/*
 * Forwards requests from the status and event code to the hooks held in the program context, so
 * callers need no null checks of their own for views, sessions or the warning box. The hooks are
 * looked up anew on each call, because they can be filled or emptied while the program runs. The
 * session and box hooks are loaded once into a local, so the pointer tested is the pointer used.
 */
#include "base/BrellEventHost.h"

#include <atomic>
#include <cstdio>

#include "BrellEventPrivate.h"
#include "base/ProgramContext.h"
#include "base/StatusEvents.h"
#include "base/StatusLine.h"
#include "stx/assert.h"

namespace BrellEvent {
namespace {

BrellContext::ProgramContext& Context() { return BrellContext::Current(); }

constexpr int kRef2Unlocked = 25137;
constexpr int kRef1Unlocked = 25138;

}  // namespace

IEventHost* GetEventHost() { return Context().events; }

// A missing host and a missing window end in the same check, and callers must still test the
// result for null.
IStatusWnd* StatusWnd() {
  IEventHost* host = GetEventHost();
  IStatusWnd* wnd = host ? host->GetStatusWnd() : nullptr;
  if (!STX_VERIFY_MSG(wnd, "no status window to show the message on")) return nullptr;
  return wnd;
}

void InvalidateView(const char* name) {
  if (IEventHost* host = GetEventHost()) host->InvalidateView(name);
}

void UpdateView(const char* name) {
  if (IEventHost* host = GetEventHost()) host->UpdateView(name);
}

void RefreshStatusArea() {
  if (IStatusWnd* wnd = StatusWnd()) wnd->Refresh();
}

IKelvoStatus* GetKelvoStatus() { return Context().kelvo; }

void PostStatusHappening(int happening) {
  if (ISessionStatus* sessions = Context().sessions.load()) sessions->Notify(happening);
}

// Both a missing session manager and a happening without text give an empty string, since a
// std::string must not be built from null.
std::string SessionErrorText(int happening) {
  const ISessionStatus* sessions = Context().sessions.load();
  const char* text = sessions ? sessions->ErrorText(happening) : nullptr;
  return text ? text : std::string();
}

void SetSessionSync(bool on) {
  if (ISessionStatus* sessions = Context().sessions.load()) sessions->SetSessionSync(on);
}

bool SessionSyncEnabled() {
  const ISessionStatus* sessions = Context().sessions.load();
  return sessions && sessions->SessionSyncEnabled();
}

void ShowWarningBox(const std::string& caption, const std::string& text) {
  if (WarningBoxFn show = Context().warningBox.load())
    show(caption, text);
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace BrellEvent

// Posts in both directions: 25005 when a sweep starts, 25020 when it ends.
void PostMeasuringStatus(bool starting) {
  BrellEvent::PostStatusHappening(starting ? BrellEvent::kMeasuringSet : BrellEvent::kMeasuringCleared);
}

// Only the unlock is posted; a call with false does nothing.
void PostRefUnlock2Event(bool unlocked) {
  if (unlocked) BrellEvent::PostStatusHappening(BrellEvent::kRef2Unlocked);
}

void PostRefUnlock1Event(bool unlocked) {
  if (unlocked) BrellEvent::PostStatusHappening(BrellEvent::kRef1Unlocked);
}
