#pragma once
// Internal state shared by the window and message-queue code.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/win.h"

namespace compat_win {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

// One SendMessage across threads, owned by the waiting sender.
struct SentItem {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  std::chrono::milliseconds elapse;
  TIMERPROC proc;
  Clock::time_point due;
};

// The message queue of one thread. Every field is guarded by mutex.
struct ThreadQueue {
  DWORD threadId = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<SentItem*> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
};

struct Window {
  HWND handle;
  std::string className;
  WNDPROC proc;
  DWORD threadId;
  HWND parent;
  std::vector<HWND> children;
  DWORD style;
  DWORD exStyle;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  RECT rect{};  // relative to the parent's client area
  std::string text;
  RECT update{};  // pending update rectangle, client coordinates
  bool erase = false;
  RECT normalRect{};  // the place before it was maximised
  bool hasNormalRect = false;
  SCROLLINFO scroll{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId);
// A copy of the window's record; false when the handle is not a window.
bool FindWindowRecord(HWND hwnd, Window& out);
// Runs edit on the window's record under the exclusive windows lock; false
// when hwnd is not a window. edit must not call back into the window code.
bool EditWindowRecord(HWND hwnd, const std::function<void(Window&)>& edit);
// The first visible window of the thread (creation order, so parents come
// before their children) with a pending update rectangle; a non-null filter
// limits the search to that window.
HWND FindWindowToPaint(DWORD threadId, HWND filter);
// Procedure of the built-in "SCROLLBAR" class.
LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Wakes the thread's loop so that it looks for work again.
void WakeQueue(DWORD threadId);
// A destroyed window loses the calling thread's mouse capture.
void ForgetCapture(HWND hwnd);
// Timers of a destroyed window disappear with it.
void KillWindowTimers(ThreadQueue& queue, HWND hwnd);

}  // namespace compat_win
