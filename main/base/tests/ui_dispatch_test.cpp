/*
 * Checks that work handed to the UI dispatcher runs on the thread that created it. Work from that
 * thread, or with no dispatcher published, runs at once and RunOnUiThread returns true; work from
 * another thread is queued, returns false and waits until messages are pumped. The tests join
 * their worker threads before pumping, so the queue is complete and the order is fixed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "base/ProgramContext.h"
#include "base/UiDispatch.h"

namespace {

class UiDispatch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dispatcher_.Create()); }
  void TearDown() override {
    // The published pointer is cleared first, so the context never points to a destroyed
    // dispatcher.
    BrellContext::Current().dispatcher = nullptr;
    dispatcher_.Destroy();
  }
  BrellEvent::CUiDispatcher dispatcher_;
};

TEST_F(UiDispatch, WorkFromOtherThreadsRunsOnTheUiThreadInPostingOrder) {
  BrellContext::Current().dispatcher = &dispatcher_;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      EXPECT_FALSE(BrellEvent::RunOnUiThread([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
    }
  });
  worker.join();
  EXPECT_TRUE(order.empty());
  apptest::PumpMessages();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(UiDispatch, OnTheUiThreadOrWithoutADispatcherWorkRunsAtOnce) {
  int runs = 0;
  EXPECT_TRUE(BrellEvent::RunOnUiThread([&] { ++runs; }));  // none installed
  BrellContext::Current().dispatcher = &dispatcher_;
  EXPECT_TRUE(dispatcher_.IsUiThread());
  EXPECT_TRUE(BrellEvent::RunOnUiThread([&] { ++runs; }));
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(dispatcher_.Create());  // one window per dispatcher
}

TEST_F(UiDispatch, DestroyDropsQueuedWorkAndRefusesMore) {
  // The queued work holds a copy of this pointer, so the use count shows whether the work still
  // exists: 2 while queued, 1 once dropped.
  auto token = std::make_shared<int>(0);
  bool ran = false;
  std::thread([&] { EXPECT_TRUE(dispatcher_.Post([&ran, token] { ran = true; })); }).join();
  EXPECT_EQ(token.use_count(), 2);
  dispatcher_.Destroy();
  EXPECT_EQ(token.use_count(), 1);  // freed without running
  apptest::PumpMessages();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(dispatcher_.Post([&ran] { ran = true; }));
  EXPECT_FALSE(dispatcher_.IsUiThread());
}

TEST_F(UiDispatch, WorkThatThrowsDoesNotStopTheQueue) {
  bool later = false;
  std::thread([&] {
    // The exception must stay inside the pump, or the second item would never run.
    dispatcher_.Post([] { throw std::runtime_error("failing work"); });
    dispatcher_.Post([&later] { later = true; });
  }).join();
  apptest::PumpMessages();
  EXPECT_TRUE(later);
}

}  // namespace
