#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "queue_internal.h"

namespace compat_win {
namespace {

std::mutex g_queuesMutex;
std::map<DWORD, std::shared_ptr<ThreadQueue>>& Queues() {
  static std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  return queues;
}

// Releases every sender still waiting on a thread that ends, with result 0.
void CloseQueue(ThreadQueue& queue) {
  std::deque<SentItem*> orphans;
  {
    std::scoped_lock lock(queue.mutex);
    queue.alive = false;
    orphans.swap(queue.sent);
  }
  for (SentItem* item : orphans) {
    std::scoped_lock lock(item->sender->mutex);
    item->done = true;
    item->sender->wake.notify_all();
  }
}

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    {
      std::scoped_lock lock(g_queuesMutex);
      Queues().erase(queue->threadId);
    }
    CloseQueue(*queue);
  }
};

thread_local QueueHolder t_queue;

// Runs one message sent from another thread and releases its sender.
void RunSent(SentItem* item) {
  Window w;
  LRESULT result = 0;
  if (FindWindowRecord(item->hwnd, w) && w.proc) result = w.proc(item->hwnd, item->msg, item->wParam, item->lParam);
  std::scoped_lock lock(item->sender->mutex);
  item->result = result;
  item->done = true;
  item->sender->wake.notify_all();
}

// Serves the messages sent to this thread until none are left.
void ServeSent(ThreadQueue& queue) {
  for (;;) {
    SentItem* item = nullptr;
    {
      std::scoped_lock lock(queue.mutex);
      if (queue.sent.empty()) return;
      item = queue.sent.front();
      queue.sent.pop_front();
    }
    RunSent(item);
  }
}

bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return MSG{hwnd, msg, wParam, lParam, GetTickCount(), POINT{0, 0}};
}

// Takes the next message the filter accepts: posted messages first, then
// the quit request, then a window to paint, then due timers. Caller holds
// the queue's lock.
bool TakeMessage(ThreadQueue& queue, MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove) {
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!Matches(*it, hwnd, lo, hi)) continue;
    *out = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  if (queue.quit && !hwnd) {
    *out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
    if (remove) queue.quit = false;
    return true;
  }
  if (HWND paint = FindWindowToPaint(queue.threadId, hwnd)) {
    MSG m = MakeMsg(paint, WM_PAINT, 0, 0);
    if (Matches(m, hwnd, lo, hi)) {
      *out = m;  // stays until the window is validated
      return true;
    }
  }
  auto now = Clock::now();
  for (Timer& t : queue.timers) {
    if (t.due > now) continue;
    MSG m = MakeMsg(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
    if (!Matches(m, hwnd, lo, hi)) continue;
    *out = m;
    if (remove) t.due = now + t.elapse;
    return true;
  }
  return false;
}

// Waits until something arrives or the earliest timer falls due.
void WaitForInput(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
  Clock::time_point until = Clock::time_point::max();
  for (const Timer& t : queue.timers) until = std::min(until, t.due);
  if (until == Clock::time_point::max())
    queue.wake.wait(lock);
  else
    queue.wake.wait_until(lock, until);
}

bool PostTo(ThreadQueue& queue, const MSG& m) {
  std::scoped_lock lock(queue.mutex);
  if (!queue.alive) return false;
  queue.posted.push_back(m);
  queue.wake.notify_all();
  return true;
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    std::scoped_lock lock(g_queuesMutex);
    Queues()[queue->threadId] = queue;
    t_queue.queue = queue;
  }
  return t_queue.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId) {
  std::scoped_lock lock(g_queuesMutex);
  auto it = Queues().find(threadId);
  return it == Queues().end() ? nullptr : it->second;
}

void WakeQueue(DWORD threadId) {
  if (auto queue = FindQueue(threadId)) {
    std::scoped_lock lock(queue->mutex);
    queue->wake.notify_all();
  }
}

void KillWindowTimers(ThreadQueue& queue, HWND hwnd) {
  std::scoped_lock lock(queue.mutex);
  std::erase_if(queue.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace compat_win

using namespace compat_win;

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window w;
  if (!FindWindowRecord(hwnd, w)) return 0;
  auto self = CurrentQueue();
  if (w.threadId == self->threadId) return w.proc ? w.proc(hwnd, msg, wParam, lParam) : 0;

  auto target = FindQueue(w.threadId);
  if (!target) return 0;
  SentItem item{hwnd, msg, wParam, lParam, 0, false, self};
  {
    std::scoped_lock lock(target->mutex);
    if (!target->alive) return 0;
    target->sent.push_back(&item);
    target->wake.notify_all();
  }
  // Keep serving what others send to this thread until ours has run.
  for (;;) {
    ServeSent(*self);
    std::unique_lock lock(self->mutex);
    if (item.done) return item.result;
    if (!self->sent.empty()) continue;
    self->wake.wait(lock);
    if (item.done) return item.result;
  }
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostTo(*CurrentQueue(), MakeMsg(nullptr, msg, wParam, lParam)) ? TRUE : FALSE;
  Window w;
  if (!FindWindowRecord(hwnd, w)) return FALSE;
  auto target = FindQueue(w.threadId);
  return target && PostTo(*target, MakeMsg(hwnd, msg, wParam, lParam)) ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto target = FindQueue(threadId);
  return target && PostTo(*target, MakeMsg(nullptr, msg, wParam, lParam)) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
  auto self = CurrentQueue();
  std::scoped_lock lock(self->mutex);
  self->quit = true;
  self->quitCode = exitCode;
  self->wake.notify_all();
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  auto self = CurrentQueue();
  for (;;) {
    ServeSent(*self);
    std::unique_lock lock(self->mutex);
    if (!self->sent.empty()) continue;
    if (TakeMessage(*self, msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    WaitForInput(*self, lock);
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  auto self = CurrentQueue();
  ServeSent(*self);
  std::scoped_lock lock(self->mutex);
  return TakeMessage(*self, msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  auto self = CurrentQueue();
  std::unique_lock lock(self->mutex);
  MSG probe;
  if (self->sent.empty() && !TakeMessage(*self, &probe, nullptr, 0, 0, false)) WaitForInput(*self, lock);
  return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  Window w;
  if (!msg->hwnd || !FindWindowRecord(msg->hwnd, w) || !w.proc) return 0;
  if (w.threadId != GetCurrentThreadId()) return 0;
  return w.proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  static std::atomic<UINT_PTR> nextThreadTimer{0x7FFF};
  auto self = CurrentQueue();
  if (hwnd) {
    Window w;
    if (!FindWindowRecord(hwnd, w) || w.threadId != self->threadId) return 0;
  } else {
    id = ++nextThreadTimer;
  }
  auto elapse = std::chrono::milliseconds(elapseMs == 0 ? 1 : elapseMs);
  std::scoped_lock lock(self->mutex);
  std::erase_if(self->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  self->timers.push_back(Timer{hwnd, id, elapse, proc, Clock::now() + elapse});
  self->wake.notify_all();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto self = CurrentQueue();
  std::scoped_lock lock(self->mutex);
  auto removed = std::erase_if(self->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  std::erase_if(self->posted, [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; });
  return removed ? TRUE : FALSE;
}

DWORD GetCurrentThreadId() { return CurrentQueue()->threadId; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetTickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

UINT AllocPrivateMessageId() {
  static std::atomic<UINT> counter{WM_USER};
  return ++counter;
}
