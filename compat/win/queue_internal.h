#pragma once
// Internal state shared by the window and message-queue code.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "win/dialog.h"
#include "win/win.h"

namespace compat_win {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

// The word a thread sleeps on when it has nothing to do. Whoever gives it
// work (a post, a send, a reply to its own send, a timer, a repaint) changes
// its queue under the queue's lock and then signals the word; the sleeper
// reads the word before it looks for work, so no signal is lost. The futex
// is woken only while the owner sleeps, so a busy (or spinning) owner costs
// a signal no system call.
// Thread: Wait and Spin on the owning thread only; Signal from any thread.
class WakeWord {
 public:
  uint32_t Current() const { return seq_.load(std::memory_order_seq_cst); }
  // True when the owner was asleep and had to be woken.
  bool Signal();
  // Returns when the word differs from seen, the deadline (steady clock)
  // passes, or spuriously; callers look for work again either way.
  void Wait(uint32_t seen, const Clock::time_point* deadline);
  // Watches the word without sleeping until it differs from seen (true) or
  // until passes (false).
  bool Spin(uint32_t seen, Clock::time_point until) const;

 private:
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint32_t> sleeping_{0};
};

// One SendMessage across threads. It lives on the waiting sender's stack
// and is linked into the owner's queue, so a send allocates nothing; the
// owner fills in the result and sets done, after which it never touches
// the item again.
struct SentItem {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  ThreadQueue* sender;  // alive while the sender waits
  bool urgent = false;   // compat_win::SendUrgentMessage
  LRESULT result = 0;
  std::atomic<bool> done{false};
  SentItem* next = nullptr;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  std::chrono::milliseconds elapse;
  TIMERPROC proc;
  Clock::time_point due;
};

// The message queue of one thread. Every field but threadId, wake and
// servedSent is guarded by mutex. The word and the lock each have a cache
// line of their own: a sender writes them while the owner spins on the
// word, and neither should take the other's line (nor the shared count of
// the queue's owners) with it.
struct ThreadQueue : std::enable_shared_from_this<ThreadQueue> {
  DWORD threadId = 0;
  alignas(64) WakeWord wake;
  // The owner's own: it ran a message sent from another thread since it
  // last waited (the next one is likely to follow at once).
  bool servedSent = false;
  alignas(64) std::mutex mutex;
  std::deque<MSG> posted;
  SentItem* sentFirst = nullptr;  // sent messages in arrival order
  SentItem* sentLast = nullptr;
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
  bool disabled = false;
};

// The calling thread's queue, made on first use; it lives as long as the
// thread.
ThreadQueue& CurrentQueue();
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId);
// A copy of the window's record; false when the handle is not a window.
bool FindWindowRecord(HWND hwnd, Window& out);
// The windows table held for reading while the object lives: records are
// read in place, without a copy. No window function may be called meanwhile.
class WindowsReadLock {
 public:
  WindowsReadLock();
  // The window's record, null when hwnd is not a window.
  const Window* Find(HWND hwnd) const;

 private:
  std::shared_lock<std::shared_mutex> lock_;
};
// The window's owner thread and procedure, without copying its record;
// false when the handle is not a window.
bool FindWindowOwner(HWND hwnd, DWORD& threadId, WNDPROC& proc);
// Runs edit on the window's record under the exclusive windows lock; false
// when hwnd is not a window. edit must not call back into the window code.
bool EditWindowRecord(HWND hwnd, const std::function<void(Window&)>& edit);
// The first visible window of the thread (creation order, so parents come
// before their children) with a pending update rectangle; a non-null filter
// limits the search to that window. Looks only through the windows that
// are invalid: nothing when none is.
HWND FindWindowToPaint(DWORD threadId, HWND filter);
// The window is visible and has a pending update rectangle.
bool NeedsPaint(HWND hwnd);
// root (or, with descendants, one of its descendants) has a pending update
// rectangle, visible or not.
bool PaintPendingUnder(HWND root, bool descendants);
// A copy of the window's children; false when hwnd is not a window.
bool ChildrenOf(HWND hwnd, std::vector<HWND>& out);
// Procedure of the built-in "SCROLLBAR" class.
LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The one-line "EDIT" control (edit.cpp).
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The progress bar control (progress.cpp).
LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The controls "BUTTON", "STATIC" and "LISTBOX" (controls.cpp).
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A dialog's WM_PAINT: its frame and caption bar by the dialog painter.
LRESULT PaintDialogFrame(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The dialogs of RunOwnDialog (dialog.h: message box, file dialog, a
// program's own):
// windows of the class kDialogClass, whose procedure hands commands and
// the focus to the ModalDialog in the window's user data. It lives on the
// stack of whoever runs the dialog's modal loop.
inline constexpr const char* kDialogClass = "#32770";
bool IsDialogClass(const std::string& className);
LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The message box drawn on the screen (msgbox.cpp).
int ModalMessageBox(HWND owner, const char* text, const char* caption, UINT type);

// Wakes the thread's loop so that it looks for work again.
void WakeQueue(DWORD threadId);
// Posts to the calling thread's own queue ahead of what waits there, so
// that it is the next message taken: the character TranslateMessage makes
// of a key comes before the keys that followed it.
void PostFirst(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A destroyed window loses the calling thread's mouse capture.
void ForgetCapture(HWND hwnd);
// The visible top-level windows, oldest first.
std::vector<HWND> VisibleTopLevelWindows();
// Alt+F4 and Alt+Tab among the program's windows (DefWindowProc's
// WM_SYSKEYDOWN).
void SystemKey(HWND hwnd, WPARAM vk, LPARAM lParam);
// Timers of a destroyed window disappear with it.
void KillWindowTimers(ThreadQueue& queue, HWND hwnd);

}  // namespace compat_win
