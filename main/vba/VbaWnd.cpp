#include "vba/VbaWnd.h"

#include <algorithm>
#include <cfenv>
#include <utility>
#include <vector>

#include "base/BrellAppEvents.h"
#include "base/BrellEventHost.h"
#include "base/BrellMessages.h"
#include "base/BrellModes.h"
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "stx/assert.h"

namespace brell_vba {
namespace {

constexpr char kClassName[] = "BrellVbaWindow";

// Floating-point exceptions raised by a handler (a macro's arithmetic)
// do not leak into the program's own code, nor come in from it.
struct ClearFloatingStatus {
  ClearFloatingStatus() { std::feclearexcept(FE_ALL_EXCEPT); }
  ~ClearFloatingStatus() { std::feclearexcept(FE_ALL_EXCEPT); }
  ClearFloatingStatus(const ClearFloatingStatus&) = delete;
  ClearFloatingStatus& operator=(const ClearFloatingStatus&) = delete;
};

// The session's notice, on its thread: the request the wait took comes
// back. The window may be gone by then: the post then fails.
void PostRunRequest(void* window) {
  PostMessage(static_cast<HWND>(window), BrellMessages().vbaRunMacro, 0, 0);
}

}  // namespace

VbaWnd::~VbaWnd() { VbaWnd::Destroy(); }

HWND VbaWnd::Create(HWND parent) {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = kClassName;
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  hwnd_ = CreateWindowEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0,
                         parent, nullptr, nullptr, nullptr);
  if (hwnd_) SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return hwnd_;
}

void VbaWnd::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  queue_.clear();
  waiting_.clear();
  requestPosted_ = false;
}

void VbaWnd::PostUserLabel(int n) { PostMessage(hwnd_, BrellMessages().vbaUserLabel, static_cast<WPARAM>(n), 0); }

void VbaWnd::PostRqs() { PostMessage(hwnd_, BrellMessages().vbaRqs, 0, 0); }

// The message carries the address of the mode row's own name, which lives
// as long as the program, however late it is dispatched.
void VbaWnd::PostSweepEnd(const std::string& mode) {
  const BrellModes::ModeTraits* row = BrellModes::FindMode(mode);
  if (!STX_VERIFY_MSG(row != nullptr, "instr_")) return;
  PostMessage(hwnd_, BrellMessages().vbaSweepEnd, reinterpret_cast<WPARAM>(row->name), 0);
}

void VbaWnd::PostRunMacro(const std::string& module, const std::string& procedure, const ScpiSession* session) {
  if (!STX_VERIFY_MSG(!RunQueueFull(session), "a run asked for past the bound of waiting runs")) return;
  BrellEvent::ISessionStatus* sessions = BrellContext::Current().sessions.load();
  const bool remote = session && sessions;
  const uint64_t client = remote ? sessions->ClientOf(session) : 0;
  const uint64_t message = remote ? sessions->MessageMark(session) : 0;
  queue_.push_back({module, procedure, session, client, message});
  ++waiting_[session];
  PostRequest();
}

bool VbaWnd::RunQueueFull(const ScpiSession* session) const {
  const auto held = waiting_.find(session);
  return queue_.size() >= kMaxWaitingRuns || (held != waiting_.end() && held->second >= kRunsPerSession);
}

void VbaWnd::Forget(const ScpiSession* session, size_t count) {
  const auto held = waiting_.find(session);
  const bool counted = held != waiting_.end() && held->second >= count;
  if (count == 0 || !STX_VERIFY_MSG(counted, "runs left the queue that it did not count")) return;
  held->second -= count;
  if (held->second == 0) waiting_.erase(held);
}

// A request whose post failed (the window is gone) is no request.
void VbaWnd::PostRequest() {
  if (requestPosted_) return;
  requestPosted_ = PostMessage(hwnd_, BrellMessages().vbaRunMacro, 0, 0) != 0;
}

void VbaWnd::OnProgramStarted() { BrellEvent::SetProgramRunning(true); }

void VbaWnd::OnProgramStopped() { BrellEvent::SetProgramRunning(false); }

// The queue's memory goes with its runs.
void VbaWnd::DropQueuedRuns() {
  std::deque<QueuedRun>().swap(queue_);
  waiting_.clear();
}

// The tag is compared, never followed. The client is the one the session
// serves as the clear comes: runs of a client that has gone stay.
void VbaWnd::DropRunsOf(const ScpiSession* session) {
  if (!session) return;
  BrellEvent::ISessionStatus* sessions = BrellContext::Current().sessions.load();
  const uint64_t client = sessions ? sessions->ClientOf(session) : 0;
  const size_t dropped = std::erase_if(
      queue_, [session, client](const QueuedRun& run) { return run.session == session && run.client == client; });
  Forget(session, dropped);
}

bool VbaWnd::WaitsForItsMessage(const QueuedRun& run) const {
  if (!run.session || run.message == 0) return false;
  BrellEvent::ISessionStatus* sessions = BrellContext::Current().sessions.load();
  return sessions && sessions->NoticeMessageEnd(run.session, run.message, &PostRunRequest, hwnd_);
}

// A session's runs come in the order of its stretches: once one of them
// waits, the later ones do too, and are not asked after.
std::deque<VbaWnd::QueuedRun>::iterator VbaWnd::NextReadyRun() {
  std::vector<const ScpiSession*> held;
  for (auto run = queue_.begin(); run != queue_.end(); ++run) {
    if (run->session && std::find(held.begin(), held.end(), run->session) != held.end()) continue;
    if (!WaitsForItsMessage(*run)) return run;
    held.push_back(run->session);
  }
  return queue_.end();
}

LRESULT VbaWnd::RunQueuedMacro() {
  requestPosted_ = false;
  if (queue_.empty() || running_) return 0;  // a run that returns asks again
  const auto next = NextReadyRun();
  if (next == queue_.end()) return 0;
  const QueuedRun run = std::move(*next);
  queue_.erase(next);
  Forget(run.session, 1);
  Ibrell_instances* registry = BrellContext::Registry();
  BrellParts::IBrellVba* vba = registry ? registry->GetVba() : nullptr;
  HRESULT hr = 0;
  if (vba) {
    running_ = true;
    hr = vba->RunMacro(run.module, run.procedure);
    running_ = false;
  }
  if (!queue_.empty()) PostRequest();
  return static_cast<LRESULT>(hr);
}

bool VbaWnd::Handle(UINT msg, WPARAM wParam, LRESULT& result) {
  const BrellPrivateMessages& m = BrellMessages();
  result = 0;
  if (msg == m.vbaRunMacro)
    result = RunQueuedMacro();
  else if (msg == m.vbaUserLabel)
    BrellEvent::FireUserLabel(static_cast<int>(wParam));
  else if (msg == m.vbaRqs)
    BrellEvent::FireRqs();
  else if (msg == m.vbaSweepEnd)
    BrellEvent::FireSweepEnd(reinterpret_cast<const char*>(wParam));
  else
    return false;
  return true;
}

LRESULT VbaWnd::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ClearFloatingStatus clear;
  auto* self = reinterpret_cast<VbaWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  if (self && self->Handle(msg, wParam, result)) return result;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace brell_vba
