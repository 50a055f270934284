#pragma once
// Hands work from any thread to the UI thread. The UI thread creates the
// dispatcher (a hidden window of its own); other threads post closures to
// it, which the UI thread's message loop runs in the order they were
// posted. Posting never waits, so a monitor or port thread can report an
// event while the UI thread is busy.
//
// The program context holds the dispatcher in use (base/ProgramContext.h):
// the instance registry puts its own there once its window exists; the
// status messages and the instrument event sink use it to bring calls made
// on other threads to the UI thread. Until there is one those calls run on
// the caller's thread (start-up runs on one thread).
#include <functional>
#include <mutex>
#include <thread>

#include "win/win.h"

namespace BrellEvent {

class CUiDispatcher {
 public:
  CUiDispatcher() = default;
  // Destroys the window when the owner forgot to.
  ~CUiDispatcher();
  CUiDispatcher(const CUiDispatcher&) = delete;
  CUiDispatcher& operator=(const CUiDispatcher&) = delete;

  // Creates the hidden window on the calling thread, which becomes the UI
  // thread. False when the window could not be made or already exists.
  bool Create();
  // UI thread: removes the window. Work still queued is dropped; later
  // posts are refused.
  void Destroy();

  // True on the thread that created the window.
  bool IsUiThread() const;
  // Any thread: queues work for the UI thread. False (and the work is
  // dropped) when there is no window.
  bool Post(std::function<void()> work);

 private:
  void DropQueuedWork(HWND hwnd);

  mutable std::mutex mutex_;
  HWND hwnd_ = nullptr;
  std::thread::id uiThread_;
};

// The published context's dispatcher (borrowed; null: none).
CUiDispatcher* GetUiDispatcher();

// Runs work now when called on the UI thread or when there is no
// dispatcher; from any other thread queues it for the UI thread. Returns
// true when it ran now.
bool RunOnUiThread(const std::function<void()>& work);

}  // namespace BrellEvent
