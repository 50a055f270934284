/*
 * Moves closures from any thread to the UI thread by posting a private window message whose lParam
 * points to a heap-allocated function. Post hands that function to the queue; the window procedure
 * then runs and frees it, or Destroy frees it unrun. The window handle and the UI thread id change
 * together under one mutex.
 */
#include "base/UiDispatch.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "base/ProgramContext.h"

namespace BrellEvent {
namespace {

using Work = std::function<void()>;

const char kDispatchClass[] = "BrellUiDispatch";

UINT WorkMessage() {
  static const UINT message = AllocPrivateMessageId();
  return message;
}

// Work must not take the message loop down with an exception.
void RunPosted(Work* posted) {
  // Taking ownership here frees the closure even when it throws.
  std::unique_ptr<Work> work(posted);
  try {
    (*work)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[UiDispatch] posted work ended by an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[UiDispatch] posted work ended by an exception\n");
  }
}

LRESULT DispatchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WorkMessage()) {
    RunPosted(reinterpret_cast<Work*>(lParam));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

bool RegisterDispatchClass() {
  // A class name registers once per process, so the result is kept for later dispatchers, a
  // failure included.
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &DispatchProc;
    wc.lpszClassName = kDispatchClass;
    return RegisterClass(&wc) != 0;
  }();
  return registered;
}

}  // namespace

CUiDispatcher::~CUiDispatcher() { Destroy(); }

bool CUiDispatcher::Create() {
  if (!RegisterDispatchClass()) return false;
  std::scoped_lock lock(mutex_);
  if (hwnd_) return false;
  hwnd_ = CreateWindowEx(0, kDispatchClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (hwnd_) uiThread_ = std::this_thread::get_id();
  return hwnd_ != nullptr;
}

void CUiDispatcher::Destroy() {
  HWND hwnd = nullptr;
  {
    // Clearing the handle under the lock shuts out new posts before the queue is emptied. The
    // emptying itself runs unlocked, because a closure's destructor may call back into this
    // object.
    std::scoped_lock lock(mutex_);
    hwnd = std::exchange(hwnd_, nullptr);
    uiThread_ = {};
  }
  if (!hwnd) return;
  // Destroying the window first would discard the queued messages and leak their closures.
  DropQueuedWork(hwnd);
  DestroyWindow(hwnd);
}

// Messages posted before the window was taken away are still queued; their
// closures are freed without running.
void CUiDispatcher::DropQueuedWork(HWND hwnd) {
  MSG msg;
  while (PeekMessage(&msg, hwnd, WorkMessage(), WorkMessage(), PM_REMOVE))
    delete reinterpret_cast<Work*>(msg.lParam);
}

bool CUiDispatcher::IsUiThread() const {
  std::scoped_lock lock(mutex_);
  return hwnd_ && uiThread_ == std::this_thread::get_id();
}

bool CUiDispatcher::Post(std::function<void()> work) {
  auto posted = std::make_unique<Work>(std::move(work));
  std::scoped_lock lock(mutex_);
  // Until PostMessage succeeds the unique_ptr owns the closure, so a refused post frees it.
  if (!hwnd_ || !PostMessage(hwnd_, WorkMessage(), 0, reinterpret_cast<LPARAM>(posted.get()))) return false;
  posted.release();
  return true;
}

CUiDispatcher* GetUiDispatcher() { return BrellContext::Current().dispatcher.load(); }

// Post gets a copy of work, but whatever work captured by reference must outlive this call when it
// returns false.
bool RunOnUiThread(const std::function<void()>& work) {
  CUiDispatcher* dispatcher = GetUiDispatcher();
  if (!dispatcher || dispatcher->IsUiThread()) {
    work();
    return true;
  }
  if (!dispatcher->Post(work))
    std::fprintf(stderr, "[UiDispatch] the UI thread is gone; a call from another thread was dropped\n");
  return false;
}

}  // namespace BrellEvent
