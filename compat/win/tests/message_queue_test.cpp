#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "win/win.h"

namespace {

using namespace std::chrono_literals;

// Posted to a loop thread to make it leave its loop.
const UINT WM_QUIT_REQUEST = AllocPrivateMessageId();

struct Counters {
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  std::atomic<int> calls{0};
  std::atomic<DWORD> ownerThread{0};
  std::atomic<bool> wrongThread{false};
};
Counters g_counters;

const UINT WM_TWICE = AllocPrivateMessageId();

LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_TWICE) return DefWindowProc(hwnd, msg, w, l);
  if (GetCurrentThreadId() != g_counters.ownerThread) g_counters.wrongThread = true;
  int now = ++g_counters.inside;
  int seen = g_counters.maxInside;
  while (now > seen && !g_counters.maxInside.compare_exchange_weak(seen, now)) {
  }
  std::this_thread::sleep_for(200us);
  --g_counters.inside;
  ++g_counters.calls;
  return static_cast<LRESULT>(w * 2 + l);
}

HWND MakeWindow(const char* cls, WNDPROC proc, HWND parent = nullptr) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = cls;
  RegisterClass(&wc);  // a second registration of the same class is refused, harmlessly
  return CreateWindowEx(0, cls, "", parent ? WS_CHILD : 0, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
}

// A loop thread's loop: thread messages have no window, so the quit request
// is handled here.
void RunLoopWithQuit() {
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_QUIT_REQUEST) PostQuitMessage(7);
    DispatchMessage(&msg);
  }
}

TEST(SendMessage, EightThreadsRunOneAtATimeOnTheOwnerThread) {
  g_counters.calls = 0;
  g_counters.maxInside = 0;
  g_counters.wrongThread = false;
  HWND hwnd = nullptr;
  std::promise<DWORD> owner;
  std::thread loop([&] {
    hwnd = MakeWindow("Counting", &CountingProc);
    g_counters.ownerThread = GetCurrentThreadId();
    owner.set_value(GetCurrentThreadId());
    RunLoopWithQuit();
  });
  DWORD ownerId = owner.get_future().get();

  constexpr int kThreads = 8;
  constexpr int kCalls = 50;
  std::atomic<int> wrongResults{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        WPARAM w = static_cast<WPARAM>(t * 1000 + i);
        if (SendMessage(hwnd, WM_TWICE, w, t) != static_cast<LRESULT>(w * 2 + t)) ++wrongResults;
      }
    });
  }
  for (auto& s : senders) s.join();
  PostThreadMessage(ownerId, WM_QUIT_REQUEST, 0, 0);
  loop.join();

  EXPECT_EQ(wrongResults, 0);
  EXPECT_EQ(g_counters.calls, kThreads * kCalls);
  EXPECT_EQ(g_counters.maxInside, 1) << "handlers overlapped";
  EXPECT_FALSE(g_counters.wrongThread) << "a handler ran off the owner thread";
}

thread_local int t_depth = 0;
LRESULT DepthProc(HWND, UINT, WPARAM, LPARAM) { return ++t_depth; }

TEST(SendMessage, OnTheOwnerThreadIsADirectCall) {
  HWND hwnd = MakeWindow("Depth", &DepthProc);
  ASSERT_NE(hwnd, nullptr);
  t_depth = 0;
  // No message loop runs here: a queued delivery would never come back.
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 100, 0, 0), 1);
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 100, 0, 0), 2);
  DestroyWindow(hwnd);
}

// Thread A's handler sends to thread B's window while B is itself blocked
// sending to A: both must still finish.
HWND g_windowA = nullptr;
HWND g_windowB = nullptr;
const UINT WM_PING = AllocPrivateMessageId();
LRESULT PingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PING) return DefWindowProc(hwnd, msg, w, l);
  if (w == 0) return 100;
  // Bounce once to the other window, which is waiting on us.
  return 1 + SendMessage(hwnd == g_windowA ? g_windowB : g_windowA, WM_PING, 0, 0);
}

TEST(SendMessage, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  std::promise<DWORD> aId;
  std::thread a([&] {
    g_windowA = MakeWindow("PingA", &PingProc);
    aId.set_value(GetCurrentThreadId());
    RunLoopWithQuit();
  });
  DWORD idA = aId.get_future().get();
  std::promise<DWORD> bId;
  std::atomic<LRESULT> result{0};
  std::thread b([&] {
    g_windowB = MakeWindow("PingB", &PingProc);
    bId.set_value(GetCurrentThreadId());
    // B sends to A; A's handler sends back to B, which serves it while waiting.
    result = SendMessage(g_windowA, WM_PING, 1, 0);
  });
  b.join();
  PostThreadMessage(idA, WM_QUIT_REQUEST, 0, 0);
  a.join();
  EXPECT_EQ(result, 101);
}

TEST(SendMessage, ToAThreadThatEndsWithoutServingReturnsZero) {
  HWND hwnd = nullptr;
  std::promise<void> created;
  std::promise<void> release;
  std::thread owner([&] {
    hwnd = MakeWindow("Silent", &CountingProc);
    created.set_value();
    release.get_future().wait();  // never runs a loop
  });
  created.get_future().wait();
  auto sent = std::async(std::launch::async, [&] { return SendMessage(hwnd, WM_TWICE, 5, 0); });
  EXPECT_EQ(sent.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  owner.join();
  ASSERT_EQ(sent.wait_for(5s), std::future_status::ready) << "sender still blocked after the owner ended";
  EXPECT_EQ(sent.get(), 0);
}

// A loop thread with one window: a sent WM_USER + 7 answers w + 1, a
// posted WM_USER + 8 fulfils the promise its lParam points to.
LRESULT EchoProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 7) return static_cast<LRESULT>(w + 1);
  if (msg == WM_USER + 8) reinterpret_cast<std::promise<void>*>(l)->set_value();
  return DefWindowProc(hwnd, msg, w, l);
}
void IgnoreTick(HWND, UINT, UINT_PTR, DWORD) {}

class EchoLoop {
 public:
  explicit EchoLoop(UINT timerMs = 0) {
    std::promise<void> made;
    thread_ = std::thread([this, timerMs, &made] {
      hwnd_ = MakeWindow("Echo", &EchoProc);
      id_ = GetCurrentThreadId();
      if (timerMs) SetTimer(nullptr, 0, timerMs, &IgnoreTick);
      made.set_value();
      RunLoopWithQuit();
    });
    made.get_future().wait();
  }
  ~EchoLoop() {
    PostThreadMessage(id_, WM_QUIT_REQUEST, 0, 0);
    thread_.join();
  }
  EchoLoop(const EchoLoop&) = delete;
  EchoLoop& operator=(const EchoLoop&) = delete;
  HWND Window() const { return hwnd_; }

 private:
  std::thread thread_;
  HWND hwnd_ = nullptr;
  DWORD id_ = 0;
};

// An owner asleep until its next timer (an hour away) is woken at once by
// a send and by a post from another thread.
TEST(SendMessage, AnOwnerWaitingForADistantTimerIsWokenByASendAndAPost) {
  EchoLoop loop(3'600'000);
  auto sent = std::async(std::launch::async, [&loop] { return SendMessage(loop.Window(), WM_USER + 7, 41, 0); });
  ASSERT_EQ(sent.wait_for(30s), std::future_status::ready) << "the send waited for the timer";
  EXPECT_EQ(sent.get(), 42);
  std::promise<void> ran;
  ASSERT_TRUE(PostMessage(loop.Window(), WM_USER + 8, 0, reinterpret_cast<LPARAM>(&ran)));
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready) << "the post waited for the timer";
}

TEST(MessageLoop, PostedMessagesArriveInOrderThenTheQuit) {
  std::vector<UINT> seen;
  PostMessage(nullptr, WM_USER + 1, 0, 0);
  PostThreadMessage(GetCurrentThreadId(), WM_USER + 2, 0, 0);
  PostQuitMessage(3);
  PostMessage(nullptr, WM_USER + 4, 0, 0);  // still delivered before the quit
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) seen.push_back(msg.message);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 4}));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageLoop, PeekHonoursTheFilterAndNoRemove) {
  PostMessage(nullptr, WM_USER + 10, 1, 0);
  PostMessage(nullptr, WM_USER + 20, 2, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 20, WM_USER + 20, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 20, WM_USER + 20, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 10);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageLoop, PostThreadMessageToAnUnknownThreadFails) {
  EXPECT_FALSE(PostThreadMessage(0x7FFFFFF0u, WM_USER, 0, 0));
}

std::atomic<int> g_timerTicks{0};
void CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_timerTicks; }

TEST(Timers, ThreadTimerFiresUntilKilled) {
  g_timerTicks = 0;
  UINT_PTR id = SetTimer(nullptr, 0, 5, &CountTick);
  ASSERT_NE(id, 0u);
  MSG msg;
  while (g_timerTicks < 3 && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_TRUE(KillTimer(nullptr, id));
  int after = g_timerTicks;
  std::this_thread::sleep_for(30ms);
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(g_timerTicks, after);
}

std::atomic<int> g_windowTicks{0};
LRESULT TimerWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_TIMER && w == 42) ++g_windowTicks;
  return DefWindowProc(hwnd, msg, w, l);
}

TEST(Timers, WindowTimerGoesToTheWindowAndDiesWithIt) {
  HWND hwnd = MakeWindow("TimerWindow", &TimerWindowProc);
  g_windowTicks = 0;
  EXPECT_EQ(SetTimer(hwnd, 42, 2, nullptr), 42u);
  MSG msg;
  while (g_windowTicks < 2 && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  DestroyWindow(hwnd);
  EXPECT_FALSE(KillTimer(hwnd, 42)) << "the timer outlived its window";
}

std::vector<std::pair<HWND, UINT>> g_lifecycle;
LRESULT LifecycleProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CREATE || msg == WM_DESTROY || msg == WM_NCDESTROY) g_lifecycle.emplace_back(hwnd, msg);
  return DefWindowProc(hwnd, msg, w, l);
}

TEST(Windows, DestroyTakesTheChildrenAndLaterSendsReturnZero) {
  g_lifecycle.clear();
  HWND parent = MakeWindow("Lifecycle", &LifecycleProc);
  HWND child = MakeWindow("Lifecycle", &LifecycleProc, parent);
  ASSERT_TRUE(IsWindow(parent));
  ASSERT_TRUE(IsWindow(child));
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetWindowThreadProcessId(child, nullptr), GetCurrentThreadId());

  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(SendMessage(parent, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(child, WM_USER, 0, 0));
  using P = std::pair<HWND, UINT>;
  EXPECT_EQ(g_lifecycle, (std::vector<P>{{parent, WM_CREATE}, {child, WM_CREATE}, {parent, WM_DESTROY},
                                         {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}}));
}

LRESULT RefuseCreate(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CREATE) return -1;
  return DefWindowProc(hwnd, msg, w, l);
}

TEST(Windows, CreateFailsForUnknownClassOrRefusedCreate) {
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(MakeWindow("Refuse", &RefuseCreate), nullptr);
}

TEST(Windows, UserDataAndProcedureSlots) {
  HWND hwnd = MakeWindow("Depth", &DepthProc);
  EXPECT_EQ(SetWindowLongPtr(hwnd, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 1234);
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RefuseCreate)));
  EXPECT_EQ(old, &DepthProc);
  EXPECT_EQ(SendMessage(hwnd, WM_CREATE, 0, 0), -1);
  DestroyWindow(hwnd);
}

TEST(PrivateMessages, NumbersAreUniqueAboveWmUserAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<std::vector<UINT>> got(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) got[t].push_back(AllocPrivateMessageId());
    });
  for (auto& th : threads) th.join();
  std::set<UINT> all;
  for (auto& v : got)
    for (UINT id : v) {
      EXPECT_GT(id, WM_USER);
      all.insert(id);
    }
  EXPECT_EQ(all.size(), 400u);
}

}  // namespace
