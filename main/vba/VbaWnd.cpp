#include "vba/VbaWnd.h"

#include <cfenv>
#include <utility>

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
  waiting_ = 0;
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
  BrellEvent::ISessionStatus* sessions = BrellContext::Current().sessions.load();
  const uint64_t message = session && sessions ? sessions->MessageMark(session) : 0;
  queue_.push_back({module, procedure, session, message});
  PostMessage(hwnd_, BrellMessages().vbaRunMacro, 0, 0);
}

void VbaWnd::OnProgramStarted() { BrellEvent::SetProgramRunning(true); }

void VbaWnd::OnProgramStopped() { BrellEvent::SetProgramRunning(false); }

void VbaWnd::DropQueuedRuns() {
  queue_.clear();
  waiting_ = 0;
}

bool VbaWnd::WaitsForItsMessage(const QueuedRun& run) const {
  if (!run.session || run.message == 0) return false;
  BrellEvent::ISessionStatus* sessions = BrellContext::Current().sessions.load();
  return sessions && sessions->NoticeMessageEnd(run.session, run.message, &PostRunRequest, hwnd_);
}

LRESULT VbaWnd::RunQueuedMacro() {
  if (queue_.empty()) return 0;
  if (running_) {
    ++waiting_;
    return 0;
  }
  if (WaitsForItsMessage(queue_.front())) return 0;
  const QueuedRun run = std::move(queue_.front());
  queue_.pop_front();
  Ibrell_instances* registry = BrellContext::Registry();
  BrellParts::IBrellVba* vba = registry ? registry->GetVba() : nullptr;
  if (!vba) return 0;
  running_ = true;
  const HRESULT hr = vba->RunMacro(run.module, run.procedure);
  running_ = false;
  // The requests that waited, in their order.
  for (; waiting_ > 0; --waiting_) PostMessage(hwnd_, BrellMessages().vbaRunMacro, 0, 0);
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
