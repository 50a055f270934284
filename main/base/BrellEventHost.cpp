#include "base/BrellEventHost.h"

#include <atomic>
#include <cstdio>

#include "BrellEventPrivate.h"
#include "base/StatusEvents.h"
#include "base/StatusLine.h"
#include "stx/assert.h"

namespace BrellEvent {
namespace {

// The registry host and the downconverter hook are UI-thread state; the
// session and box hooks are read on any thread.
IEventHost* g_host = nullptr;
IKelvoStatus* g_kelvo = nullptr;
std::atomic<SessionNotifyFn> g_sessionNotify{nullptr};
std::atomic<SessionErrorTextFn> g_sessionErrorText{nullptr};
std::atomic<WarningBoxFn> g_warningBox{nullptr};

constexpr int kMeasuringSet = 25005;
constexpr int kMeasuringCleared = 25020;
constexpr int kRef2Unlocked = 25137;
constexpr int kRef1Unlocked = 25138;

}  // namespace

void SetEventHost(IEventHost* host) { g_host = host; }
IEventHost* GetEventHost() { return g_host; }

IStatusWnd* StatusWnd() {
  IStatusWnd* wnd = g_host ? g_host->GetStatusWnd() : nullptr;
  if (!STX_VERIFY_MSG(wnd, "s_ppStatusWnd && (*s_ppStatusWnd)")) return nullptr;
  return wnd;
}

void InvalidateView(const char* name) {
  if (g_host) g_host->InvalidateView(name);
}

void UpdateView(const char* name) {
  if (g_host) g_host->UpdateView(name);
}

void RefreshStatusArea() {
  if (IStatusWnd* wnd = StatusWnd()) wnd->Refresh();
}

void SetKelvoStatus(IKelvoStatus* status) { g_kelvo = status; }
IKelvoStatus* GetKelvoStatus() { return g_kelvo; }

void SetSessionStatusHooks(SessionNotifyFn notify, SessionErrorTextFn errorText) {
  g_sessionNotify = notify;
  g_sessionErrorText = errorText;
}

void PostStatusHappening(int happening) {
  if (SessionNotifyFn notify = g_sessionNotify.load()) notify(happening);
}

std::string SessionErrorText(int happening) {
  SessionErrorTextFn errorText = g_sessionErrorText.load();
  const char* text = errorText ? errorText(happening) : nullptr;
  return text ? text : std::string();
}

void SetWarningBoxHook(WarningBoxFn show) { g_warningBox = show; }

void ShowWarningBox(const std::string& caption, const std::string& text) {
  if (WarningBoxFn show = g_warningBox.load())
    show(caption, text);
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace BrellEvent

void PostMeasuringStatus(bool starting) {
  BrellEvent::PostStatusHappening(starting ? BrellEvent::kMeasuringSet : BrellEvent::kMeasuringCleared);
}

void PostRefUnlock2Event(bool unlocked) {
  if (unlocked) BrellEvent::PostStatusHappening(BrellEvent::kRef2Unlocked);
}

void PostRefUnlock1Event(bool unlocked) {
  if (unlocked) BrellEvent::PostStatusHappening(BrellEvent::kRef1Unlocked);
}
