#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <utility>

#include "queue_internal.h"
#include "stx/spin.h"

namespace compat_win {

bool WakeWord::Signal() {
  seq_.fetch_add(1, std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_seq_cst) == 0) return false;
  ::syscall(SYS_futex, &seq_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  return true;
}

// The kernel sleeps only while the word still holds seen, so a signal that
// came after the caller read the word ends the wait at once.
void WakeWord::Wait(uint32_t seen, const Clock::time_point* deadline) {
  timespec until{};
  if (deadline) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
    if (ns <= 0) return;
    until.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    until.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  }
  sleeping_.fetch_add(1, std::memory_order_seq_cst);
  // The steady clock is CLOCK_MONOTONIC, which an absolute bitset wait uses.
  ::syscall(SYS_futex, &seq_, FUTEX_WAIT_BITSET_PRIVATE, seen, deadline ? &until : nullptr, nullptr,
            FUTEX_BITSET_MATCH_ANY);
  sleeping_.fetch_sub(1, std::memory_order_seq_cst);
}

// The word is looked at after every pause, the clock once a round.
bool WakeWord::Spin(uint32_t seen, Clock::time_point until) const {
  for (;;) {
    for (int i = 0; i < stx::kPausesPerRound; ++i) {
      if (seq_.load(std::memory_order_acquire) != seen) return true;
      stx::CpuRelax();
    }
    if (Clock::now() >= until) return false;
  }
}

namespace {

// How long a thread watches its word before it sleeps, where what it waits
// for usually comes within microseconds: the reply to its cross-thread send
// when the owner was awake to take it (a SCPI query on the UI thread), and,
// after it served a sent message, the next one (a client's next query). A
// sleeping thread's wake goes through the scheduler and, on an idle CPU of
// a virtual machine, costs tens of microseconds; a spinning one sees the
// signal at once. The next sent message follows a whole client round trip
// (the reply written, the client woken, its next line read), which on an
// idle machine takes well over 100 microseconds: a shorter spin runs out
// before it, and the owner sleeps for every message. Short enough that a
// loaded machine loses little when the spin runs out; an idle instrument
// spins not at all.
constexpr auto kReplySpin = std::chrono::microseconds(100);
constexpr auto kNextSentSpin = std::chrono::microseconds(200);

// The message queues of the process's threads by thread id, and the
// counters behind thread timer ids and private message ids. mutex guards
// queues; each queue guards its own contents. A thread's queue joins on
// its first use and leaves when the thread ends, which may be after main
// returns; private message ids are also taken by static initialisers.
// Thread: any thread.
struct MessageQueueState {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::atomic<UINT_PTR> nextThreadTimer{0x7FFF};
  std::atomic<UINT> nextPrivateMessage{WM_USER};
};

MessageQueueState& MessageQueues() {
  static MessageQueueState state;
  return state;
}

// Marks the item run and wakes its sender. The sender may return and end
// its thread as soon as done is set, so its queue is held until the signal
// is given.
void Release(SentItem& item, LRESULT result) {
  const std::shared_ptr<ThreadQueue> sender = item.sender->shared_from_this();
  item.result = result;
  item.done.store(true, std::memory_order_release);
  sender->wake.Signal();
}

// Releases every sender still waiting on a thread that ends, with result 0.
void CloseQueue(ThreadQueue& queue) {
  SentItem* orphans = nullptr;
  {
    std::scoped_lock lock(queue.mutex);
    queue.alive = false;
    orphans = std::exchange(queue.sentFirst, nullptr);
    queue.sentLast = nullptr;
  }
  while (orphans) {
    SentItem* item = std::exchange(orphans, orphans->next);
    Release(*item, 0);
  }
}

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    {
      MessageQueueState& state = MessageQueues();
      std::scoped_lock lock(state.mutex);
      state.queues.erase(queue->threadId);
    }
    CloseQueue(*queue);
  }
};

thread_local QueueHolder t_queue;

// Runs one message sent from another thread (if its window still exists)
// and releases its sender.
void RunSent(SentItem& item) {
  DWORD owner = 0;
  WNDPROC proc = nullptr;
  LRESULT result = 0;
  if (FindWindowOwner(item.hwnd, owner, proc) && proc) result = proc(item.hwnd, item.msg, item.wParam, item.lParam);
  Release(item, result);
}

// The first sent message, unlinked; null when none waits. Caller holds the
// queue's lock.
SentItem* TakeSentLocked(ThreadQueue& queue) {
  SentItem* item = queue.sentFirst;
  if (!item) return nullptr;
  queue.sentFirst = item->next;
  if (!queue.sentFirst) queue.sentLast = nullptr;
  return item;
}

// The first urgent sent message, unlinked; null when none waits. Caller
// holds the queue's lock.
SentItem* TakeUrgentLocked(ThreadQueue& queue) {
  SentItem* before = nullptr;
  for (SentItem* item = queue.sentFirst; item; before = item, item = item->next) {
    if (!item->urgent) continue;
    (before ? before->next : queue.sentFirst) = item->next;
    if (queue.sentLast == item) queue.sentLast = before;
    return item;
  }
  return nullptr;
}

// Serves the messages sent to this thread that take gives (all of them by
// default) until none are left.
void ServeSent(ThreadQueue& queue, SentItem* (*take)(ThreadQueue&) = &TakeSentLocked) {
  for (;;) {
    SentItem* item = nullptr;
    {
      std::scoped_lock lock(queue.mutex);
      item = take(queue);
    }
    if (!item) return;
    RunSent(*item);
    queue.servedSent = true;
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

// When the earliest timer falls due; the far future without timers.
// Caller holds the queue's lock.
Clock::time_point NextDueLocked(const ThreadQueue& queue) {
  Clock::time_point until = Clock::time_point::max();
  for (const Timer& t : queue.timers) until = std::min(until, t.due);
  return until;
}

// Sleeps until the word moves on from seen or the time comes; right after
// serving a sent message it first spins a while for the next.
void WaitForInput(ThreadQueue& queue, uint32_t seen, Clock::time_point until) {
  if (std::exchange(queue.servedSent, false) && stx::SpinningHelps() &&
      queue.wake.Spin(seen, std::min(until, Clock::now() + kNextSentSpin)))
    return;
  queue.wake.Wait(seen, until == Clock::time_point::max() ? nullptr : &until);
}

bool PostTo(ThreadQueue& queue, const MSG& m) {
  {
    std::scoped_lock lock(queue.mutex);
    if (!queue.alive) return false;
    queue.posted.push_back(m);
  }
  queue.wake.Signal();
  return true;
}

}  // namespace

ThreadQueue& CurrentQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    MessageQueueState& state = MessageQueues();
    std::scoped_lock lock(state.mutex);
    state.queues[queue->threadId] = queue;
    t_queue.queue = queue;
  }
  return *t_queue.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId) {
  MessageQueueState& state = MessageQueues();
  std::scoped_lock lock(state.mutex);
  auto it = state.queues.find(threadId);
  return it == state.queues.end() ? nullptr : it->second;
}

void PostFirst(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ThreadQueue& self = CurrentQueue();
  {
    std::scoped_lock lock(self.mutex);
    self.posted.push_front(MakeMsg(hwnd, msg, wParam, lParam));
  }
  self.wake.Signal();
}

void WakeQueue(DWORD threadId) {
  if (auto queue = FindQueue(threadId)) queue->wake.Signal();
}

void KillWindowTimers(ThreadQueue& queue, HWND hwnd) {
  std::scoped_lock lock(queue.mutex);
  std::erase_if(queue.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace compat_win

using namespace compat_win;

namespace compat_win {
namespace {

// The item goes to the owner's queue and the owner is woken; the sender
// then sleeps on its own word, which the owner's reply (or a message sent
// to the sender meanwhile) signals.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool urgent) {
  DWORD owner = 0;
  WNDPROC proc = nullptr;
  if (!FindWindowOwner(hwnd, owner, proc)) return 0;
  ThreadQueue& self = CurrentQueue();
  if (owner == self.threadId) return proc ? proc(hwnd, msg, wParam, lParam) : 0;

  const std::shared_ptr<ThreadQueue> target = FindQueue(owner);
  if (!target) return 0;
  SentItem item{hwnd, msg, wParam, lParam, &self, urgent};
  {
    std::scoped_lock lock(target->mutex);
    if (!target->alive) return 0;
    (target->sentLast ? target->sentLast->next : target->sentFirst) = &item;
    target->sentLast = &item;
  }
  // An owner that was awake is likely to run the message at once: the
  // sender spins a while before it sleeps.
  const bool spin = !target->wake.Signal() && stx::SpinningHelps();
  const Clock::time_point spinUntil = spin ? Clock::now() + kReplySpin : Clock::time_point{};
  // Keep serving what others send to this thread until ours has run.
  for (;;) {
    const uint32_t seen = self.wake.Current();
    ServeSent(self);
    if (item.done.load(std::memory_order_acquire)) return item.result;
    if (!spin || !self.wake.Spin(seen, spinUntil)) self.wake.Wait(seen, nullptr);
  }
}

}  // namespace

LRESULT SendUrgentMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Send(hwnd, msg, wParam, lParam, true);
}

void ServeUrgentSentMessages() { ServeSent(CurrentQueue(), &TakeUrgentLocked); }

}  // namespace compat_win

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return compat_win::Send(hwnd, msg, wParam, lParam, false);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostTo(CurrentQueue(), MakeMsg(nullptr, msg, wParam, lParam)) ? TRUE : FALSE;
  DWORD owner = 0;
  WNDPROC proc = nullptr;
  if (!FindWindowOwner(hwnd, owner, proc)) return FALSE;
  auto target = FindQueue(owner);
  return target && PostTo(*target, MakeMsg(hwnd, msg, wParam, lParam)) ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto target = FindQueue(threadId);
  return target && PostTo(*target, MakeMsg(nullptr, msg, wParam, lParam)) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
  ThreadQueue& self = CurrentQueue();
  {
    std::scoped_lock lock(self.mutex);
    self.quit = true;
    self.quitCode = exitCode;
  }
  self.wake.Signal();
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  ThreadQueue& self = CurrentQueue();
  for (;;) {
    const uint32_t seen = self.wake.Current();
    ServeSent(self);
    Clock::time_point until;
    {
      std::scoped_lock lock(self.mutex);
      if (self.sentFirst) continue;
      if (TakeMessage(self, msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
      until = NextDueLocked(self);
    }
    WaitForInput(self, seen, until);
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  ThreadQueue& self = CurrentQueue();
  ServeSent(self);
  std::scoped_lock lock(self.mutex);
  return TakeMessage(self, msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  ThreadQueue& self = CurrentQueue();
  const uint32_t seen = self.wake.Current();
  Clock::time_point until;
  {
    std::scoped_lock lock(self.mutex);
    MSG probe;
    if (self.sentFirst || TakeMessage(self, &probe, nullptr, 0, 0, false)) return TRUE;
    until = NextDueLocked(self);
  }
  WaitForInput(self, seen, until);
  return TRUE;
}


LRESULT DispatchMessage(const MSG* msg) {
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  DWORD owner = 0;
  WNDPROC proc = nullptr;
  if (!msg->hwnd || !FindWindowOwner(msg->hwnd, owner, proc) || !proc) return 0;
  if (owner != GetCurrentThreadId()) return 0;
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  ThreadQueue& self = CurrentQueue();
  if (hwnd) {
    DWORD owner = 0;
    WNDPROC windowProc = nullptr;
    if (!FindWindowOwner(hwnd, owner, windowProc) || owner != self.threadId) return 0;
  } else {
    id = ++MessageQueues().nextThreadTimer;
  }
  auto elapse = std::chrono::milliseconds(elapseMs == 0 ? 1 : elapseMs);
  std::scoped_lock lock(self.mutex);
  std::erase_if(self.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  self.timers.push_back(Timer{hwnd, id, elapse, proc, Clock::now() + elapse});
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  ThreadQueue& self = CurrentQueue();
  std::scoped_lock lock(self.mutex);
  auto removed = std::erase_if(self.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  std::erase_if(self.posted, [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; });
  return removed ? TRUE : FALSE;
}

DWORD GetCurrentThreadId() { return CurrentQueue().threadId; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetTickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

UINT AllocPrivateMessageId() { return ++MessageQueues().nextPrivateMessage; }
