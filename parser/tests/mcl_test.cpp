// Thread and lock wrappers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kpx/mcl.h"

namespace {

TEST(MclEvent, ResetModesAndNames) {
  CMclEvent automatic(false, true);
  EXPECT_EQ(automatic.GetStatus(), 0u);
  EXPECT_NE(CMclKernel::HandleOf(&automatic), 0u);
  EXPECT_EQ(CMclKernel::HandleOf(nullptr), 0u);
  EXPECT_EQ(automatic.Wait(0), kMclWaitObject0);
  EXPECT_EQ(automatic.Wait(0), kMclWaitTimeout);  // an auto-reset event is consumed

  CMclEvent manual(true, false);
  manual.Set();
  EXPECT_EQ(manual.Wait(0), kMclWaitObject0);
  EXPECT_EQ(manual.Wait(0), kMclWaitObject0);
  manual.Reset();
  EXPECT_EQ(manual.Wait(1), kMclWaitTimeout);

  // A second event of the same name is the same event.
  CMclEvent first(true, false, "kpxTestEvent");
  CMclEvent second(false, true, "kpxTestEvent");
  EXPECT_EQ(first.GetStatus(), 0u);
  EXPECT_EQ(second.GetStatus(), kMclErrorAlreadyExists);
  EXPECT_EQ(first.GetHandle(), second.GetHandle());
  second.Set();
  EXPECT_EQ(first.Wait(0), kMclWaitObject0);
}

TEST(MclSemaphore, CountsUpToItsMaximum) {
  EXPECT_THROW(CMclSemaphore(2, 1), CMclException);
  CMclSemaphore s(0, 2);
  EXPECT_EQ(s.Wait(0), kMclWaitTimeout);
  long previous = -1;
  EXPECT_TRUE(s.Release(2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(s.Release(1));
  EXPECT_EQ(s.Wait(0), kMclWaitObject0);
  EXPECT_EQ(s.Wait(0), kMclWaitObject0);
  EXPECT_EQ(s.Wait(0), kMclWaitTimeout);
}

TEST(MclMutex, RecursiveForItsOwnerOnly) {
  CMclMutex m(true);
  EXPECT_EQ(m.Wait(0), kMclWaitObject0);  // recursive
  std::atomic<uint32_t> other{0};
  std::atomic<bool> released{true};
  std::thread t([&] {
    other = m.Wait(0);
    released = m.Release();
  });
  t.join();
  EXPECT_EQ(other, kMclWaitTimeout);
  EXPECT_FALSE(released);
  EXPECT_TRUE(m.Release());
  EXPECT_TRUE(m.Release());
  EXPECT_FALSE(m.Release());
}

class Worker : public CMclThreadHandler {
 public:
  unsigned ThreadHandlerProc() override {
    ran = true;
    return 42;
  }
  std::atomic<bool> ran{false};
};

TEST(MclThread, RunsItsOwnerAndKeepsTheResult) {
  Worker w;
  unsigned code = 0;
  {
    CMclThread thread(&w);
    EXPECT_EQ(thread.GetStatus(), 0u);
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_EQ(thread.Wait(kMclInfinite), kMclWaitObject0);
    EXPECT_TRUE(thread.GetExitCode(&code));
  }
  EXPECT_TRUE(w.ran);
  EXPECT_EQ(code, 42u);
  EXPECT_THROW(CMclThread(nullptr), CMclException);
}

TEST(MclCritSec, ScopedLockIsRecursive) {
  CMclCritSec section;
  int value = 0;
  {
    CMclAutoLock outer(section);
    CMclAutoLock inner(section);
    value = 1;
  }
  std::thread t([&] {
    CMclAutoLock lock(section);
    value = 2;
  });
  t.join();
  EXPECT_EQ(value, 2);
}

TEST(MclMonitor, WaitWithTheConditionAlreadySetReturnsAtOnce) {
  CMclMonitor monitor;
  CMclMonitorCondition ready;
  CMclMonitor::Holder hold(monitor);
  ready.SetFlag();
  monitor.Wait(ready);         // returns at once and consumes the flag
  EXPECT_FALSE(ready.Predicate());
}

// A waiter that, once it has the monitor, reports it and keeps the monitor
// until the test lets it go.
class Waiter : public CMclThreadHandler {
 public:
  Waiter(CMclMonitor& m, CMclMonitorCondition& c, std::atomic<int>& waiting)
      : monitor_(m), condition_(c), waiting_(waiting) {}
  unsigned ThreadHandlerProc() override {
    monitor_.Enter();
    ++waiting_;
    monitor_.Wait(condition_);
    got.Set();
    release.Wait(kMclInfinite);
    monitor_.Leave();
    return 0;
  }
  CMclEvent got{true, false};
  CMclEvent release{true, false};

 private:
  CMclMonitor& monitor_;
  CMclMonitorCondition& condition_;
  std::atomic<int>& waiting_;
};

TEST(MclMonitor, LeaveHandsTheMonitorToTheFirstWaiter) {
  CMclMonitor monitor;
  CMclMonitorCondition a, b;
  std::atomic<int> waiting{0};
  Waiter first(monitor, a, waiting);
  Waiter second(monitor, b, waiting);
  CMclThread ta(&first);
  while (waiting < 1) std::this_thread::yield();
  CMclThread tb(&second);
  while (waiting < 2) std::this_thread::yield();

  // Both waiters are asleep once the monitor can be entered. With both
  // flags set, one Leave wakes only the condition that waited first.
  monitor.Enter();
  a.SetFlag();
  b.SetFlag();
  monitor.Leave();
  EXPECT_EQ(first.got.Wait(kMclInfinite), kMclWaitObject0);
  EXPECT_EQ(second.got.Wait(20), kMclWaitTimeout);
  // The first waiter's Leave finds b's flag still set and hands on.
  first.release.Set();
  EXPECT_EQ(second.got.Wait(kMclInfinite), kMclWaitObject0);
  second.release.Set();
  EXPECT_EQ(tb.Wait(kMclInfinite), kMclWaitObject0);
}

}  // namespace
