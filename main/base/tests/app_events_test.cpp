// Application state and automation events as the instruments, the trigger
// system, the SCPI commands and the automation clients meet them.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiBridge.h"
#include "app_test_support.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/EventLog.h"
#include "base/ProgramContext.h"
#include "base/UiDispatch.h"
#include "testing/asserts.h"

namespace {

using apptest::AppEvent;
using BrellScpi::kGateClose;
using BrellScpi::kGateOpenDeliver;

class AppEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::EnsureBeeperTree();
    apptest::InstallSessionHooks();
    BrellEvent::ResetAppState();
    ASSERT_TRUE(dispatcher_.Create());
    BrellContext::Current().dispatcher = &dispatcher_;
    BrellContext::Current().events = &host_;
    apptest::Happenings().clear();
  }
  void TearDown() override {
    BrellContext::Current().warningBox = nullptr;
    BrellContext::Current().events = nullptr;
    BrellContext::Current().dispatcher = nullptr;
    dispatcher_.Destroy();
  }
  const std::vector<AppEvent>& Delivered() const { return host_.application.delivered; }
  static const std::deque<std::string>& LapLines() { return BrellEvent::GetLapTimeLog().Lines(); }

  apptest::Host host_;
  BrellEvent::CUiDispatcher dispatcher_;
};

TEST_F(AppEvents, ASweepDrivesMeasuringTheLapLogTheViewsAndTheStatusArea) {
  BrellEvent::SweepStarted("PN");
  EXPECT_EQ(apptest::Happenings(), std::vector<int>{25005});
  EXPECT_EQ(host_.status.refreshes, 1);

  BrellEvent::SweepEnded("PN");
  EXPECT_EQ(apptest::Happenings(), (std::vector<int>{25005, 25020}));
  EXPECT_EQ(host_.views, std::vector<std::string>{"update root"});
  EXPECT_EQ(host_.status.refreshes, 2);
  ASSERT_EQ(LapLines().size(), 1u);
  double sweep = -1, lap = -1;
  BrellEvent::GetLastSweepTimes(sweep, lap);
  EXPECT_EQ(LapLines()[0], "[PN] : sweep=" + std::to_string(sweep) + ", lap=" + std::to_string(lap));
  EXPECT_GE(sweep, 0.0);
  EXPECT_GE(lap, sweep);
  // Events are off: nothing asked of the VBA window.
  EXPECT_TRUE(host_.vbaWnd.posts.empty());
}

TEST_F(AppEvents, ASweepStartClearsALatchedConditionOnly) {
  ErrorSystemPllUnlocked();
  BrellEvent::SweepStarted("SP");
  EXPECT_EQ(host_.status.GetText(), "");
  BrellEvent::SweepEnded("SP");

  ErrorDcPowerOverload();
  BrellEvent::SweepStarted("SP");
  EXPECT_EQ(host_.status.GetText(), "DC power overload");
}

TEST_F(AppEvents, SweepEndReachesTheClientsThroughTheVbaWindow) {
  BrellEvent::SetEventEnable(true);
  BrellEvent::SweepStarted("USER");
  BrellEvent::SweepEnded("USER");
  EXPECT_EQ(host_.vbaWnd.posts, std::vector<std::string>{"SweepEnd USER"});
  EXPECT_TRUE(Delivered().empty());  // raised when the window's message is handled
  apptest::PumpMessages();
  EXPECT_EQ(Delivered(), (std::vector<AppEvent>{{"SweepEnd", "USER"}}));
}

TEST_F(AppEvents, WithEventsDisabledNothingReachesAClientNorWaitsForLater) {
  BrellEvent::SweepStarted("FP");
  BrellEvent::SweepEnded("FP");
  BrellEvent::PostUserLabel(3);
  BrellEvent::PostRqs();
  apptest::PumpMessages();
  BrellEvent::SetEventEnable(true);
  apptest::PumpMessages();
  EXPECT_TRUE(Delivered().empty());
  // The sweep end and the service request were not even queued.
  EXPECT_EQ(host_.vbaWnd.posts, std::vector<std::string>{"UserLabel 3"});

  BrellEvent::PostUserLabel(4);
  BrellEvent::PostRqs();
  apptest::PumpMessages();
  EXPECT_EQ(Delivered(), (std::vector<AppEvent>{{"UserLabel", "4"}, {"RQS", ""}}));
}

TEST_F(AppEvents, AnAbortedSweepIsMarkedInTheLapLogAndRaisesNoEvent) {
  BrellEvent::SetEventEnable(true);
  BrellEvent::SweepStarted("TR");
  BrellEvent::SweepEndedAborted("TR");
  EXPECT_EQ(apptest::Happenings(), (std::vector<int>{25005, 25020}));
  ASSERT_EQ(LapLines().size(), 1u);
  EXPECT_TRUE(LapLines()[0].ends_with(" (Aborted)")) << LapLines()[0];
  EXPECT_TRUE(host_.vbaWnd.posts.empty());
}

TEST_F(AppEvents, ASecondStartBeforeTheEndIsRefused) {
  torva::test::ExpectAsserts asserts;
  BrellEvent::SweepStarted("PN");
  BrellEvent::SweepStarted("SP");
  EXPECT_TRUE(asserts.Saw("lap timer started while a sweep is timed"));
  EXPECT_EQ(apptest::Happenings(), std::vector<int>{25005});

  BrellEvent::SweepEnded("SP");  // not the sweep being timed
  EXPECT_TRUE(asserts.Saw("lap timer stopped for another mode than it timed"));
  EXPECT_TRUE(LapLines().empty());

  BrellEvent::SweepEnded("PN");
  ASSERT_EQ(LapLines().size(), 1u);
  EXPECT_TRUE(LapLines()[0].starts_with("[PN] : "));
}

TEST_F(AppEvents, NoEventIsRaisedWhileOneIsBeingDelivered) {
  BrellEvent::SetEventEnable(true);
  BrellEvent::SetSoftkeyRefreshOnEvent(true);
  bool firingSeen = false;
  host_.application.onEvent = [&] {
    firingSeen = BrellEvent::IsFiringEvent();
    BrellEvent::FireUserLabel(9);  // a client calling back from its handler
    BrellEvent::PostRqs();
  };
  BrellEvent::FireRqs();
  EXPECT_TRUE(firingSeen);
  EXPECT_FALSE(BrellEvent::IsFiringEvent());
  EXPECT_EQ(Delivered(), (std::vector<AppEvent>{{"RQS", ""}}));
  EXPECT_TRUE(host_.vbaWnd.posts.empty());
  EXPECT_EQ(host_.views, (std::vector<std::string>{"invalidate soft_key", "invalidate soft_key"}));
}

TEST_F(AppEvents, AClientThatThrowsLeavesNoEventMarkedAsFiring) {
  BrellEvent::SetEventEnable(true);
  host_.application.onEvent = [] { throw std::runtime_error("client failed"); };
  EXPECT_THROW(BrellEvent::FireSweepEnd("AM"), std::runtime_error);
  EXPECT_FALSE(BrellEvent::IsFiringEvent());
  host_.application.onEvent = nullptr;
  BrellEvent::FireSweepEnd("BB");
  EXPECT_EQ(Delivered().back(), (AppEvent{"SweepEnd", "BB"}));
}

TEST_F(AppEvents, WithoutAnApplicationObjectNoEventIsRaised) {
  BrellEvent::SetEventEnable(true);
  host_.hasApplication = false;
  BrellEvent::FireUserLabel(1);
  EXPECT_TRUE(Delivered().empty());
  EXPECT_FALSE(BrellEvent::IsFiringEvent());
}

TEST_F(AppEvents, EnteringTheUnlockedStatePostsTheInputsUnlockEventOnce) {
  BrellEvent::SetExtRef2State(2);
  BrellEvent::SetExtRef2State(2);
  BrellEvent::SetExtRef2State(1);
  BrellEvent::SetExtRef1State(2);
  BrellEvent::SetExtRef1State(0);
  BrellEvent::SetExtRef2State(2);
  EXPECT_EQ(apptest::Happenings(), (std::vector<int>{25137, 25138, 25137}));
  EXPECT_EQ(BrellEvent::GetExtRef2State(), 2);
  EXPECT_EQ(BrellEvent::GetExtRef1State(), 0);
  EXPECT_EQ(host_.status.refreshes, 6);
}

TEST_F(AppEvents, TriggerStatesDriveTheOperationCompleteGate) {
  const struct {
    bool idle;
    bool averagingPending;
    std::vector<int> gate;
  } rows[] = {
      {true, false, {kGateClose}},
      {true, true, {kGateClose}},
      {false, false, {kGateOpenDeliver, kGateClose}},
      {false, true, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.idle << r.averagingPending);
    apptest::Happenings().clear();
    BrellEvent::TriggerStateChanged("PN", r.idle, r.averagingPending);
    EXPECT_EQ(apptest::Happenings(), r.gate);
  }
  apptest::Happenings().clear();
  BrellEvent::SweepAborted("PN");
  EXPECT_EQ(apptest::Happenings(), std::vector<int>{kGateOpenDeliver});
  EXPECT_EQ(host_.views, std::vector<std::string>{"invalidate soft_key"});
  EXPECT_EQ(host_.status.refreshes, 1);
}

// The status line's position field repaints it when switched and, while
// shown, when the values change.
TEST_F(AppEvents, ThePositionFieldRepaintsTheStatusLineOnlyWhileShown) {
  BrellEvent::SetPosition(1, 2);
  EXPECT_EQ(host_.status.refreshes, 0);
  BrellEvent::SetShowPosition(true);
  BrellEvent::SetShowPosition(true);
  EXPECT_TRUE(BrellEvent::IsShowPosition());
  EXPECT_EQ(host_.status.refreshes, 1);
  BrellEvent::SetPosition(3, 4);
  EXPECT_EQ(host_.status.refreshes, 2);
  double first = 0, second = 0;
  BrellEvent::GetPosition(first, second);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 4);
  BrellEvent::SetShowPosition(false);
  EXPECT_FALSE(BrellEvent::IsShowPosition());
  BrellEvent::SetPosition(0, 0);
  EXPECT_EQ(host_.status.refreshes, 3);
}

TEST_F(AppEvents, ServiceModeAndProgramStateRepaintOnlyWhenTheyChange) {
  BrellEvent::SetServiceMode(true);
  BrellEvent::SetServiceMode(true);
  EXPECT_TRUE(BrellEvent::IsServiceMode());
  EXPECT_EQ(host_.status.refreshes, 1);

  BrellEvent::SetProgramRunning(true);
  BrellEvent::SetProgramRunning(true);
  EXPECT_EQ(host_.status.refreshes, 2);
  EXPECT_EQ(host_.views, std::vector<std::string>{"invalidate soft_key"});

  // The VBA host's answer wins and is kept.
  host_.vba.running = false;
  EXPECT_FALSE(BrellEvent::IsProgramRunning());
  host_.hasVba = false;
  EXPECT_FALSE(BrellEvent::IsProgramRunning());
  host_.hasVba = true;
  host_.vba.running = true;
  EXPECT_TRUE(BrellEvent::IsProgramRunning());
}

TEST_F(AppEvents, RunProgramStartsTheMacroLaterOrStopsItNow) {
  BrellEvent::RunProgram(true, "Module1", "Main");
  EXPECT_EQ(host_.vbaWnd.posts, std::vector<std::string>{"RunMacro Module1.Main"});
  EXPECT_EQ(host_.vba.stops, 0);
  BrellEvent::RunProgram(false, "", "");
  EXPECT_EQ(host_.vba.stops, 1);
}

struct Box {
  std::string caption;
  std::string text;
};
std::vector<Box> g_boxes;

TEST_F(AppEvents, WarningBoxesForInvalidCalibrationAndTestData) {
  g_boxes.clear();
  BrellContext::Current().warningBox = [](const std::string& caption, const std::string& text) {
    g_boxes.push_back({caption, text});
  };
  BrellEvent::ShowInvalidSyscalData(L"\\syscal\\a2\\a2_cfg.xml", "REFADJ_DAC");
  BrellEvent::ShowInvalidSyscalData(nullptr, "PFD_GAIN_CAL_FREQ");
  BrellEvent::ShowInvalidSyscalData(L"\\syscal\\a4\\a4_cal_ch1.xml", nullptr);
  BrellEvent::ShowInvalidPowerOnTestData("A3 loop gain");
  BrellEvent::ShowInvalidPowerOnTestData(nullptr);
  ASSERT_EQ(g_boxes.size(), 5u);
  EXPECT_EQ(g_boxes[0].caption, "Invalid syscal data");
  EXPECT_EQ(g_boxes[0].text, "Invalid syscal data\n  file=\"\\syscal\\a2\\a2_cfg.xml\"\n  tag=\"REFADJ_DAC\"");
  EXPECT_EQ(g_boxes[1].text, "Invalid syscal data\n  tag=\"PFD_GAIN_CAL_FREQ\"");
  EXPECT_EQ(g_boxes[2].text, "Invalid syscal data\n  file=\"\\syscal\\a4\\a4_cal_ch1.xml\"");
  EXPECT_EQ(g_boxes[3].caption, "Invalid power on test data");
  EXPECT_EQ(g_boxes[3].text, "Invalid power on test data\nA3 loop gain");
  EXPECT_EQ(g_boxes[4].text, "Invalid power on test data");
}

TEST(LapTimer, SweepAndLapAreMeasuredFromStartAndFromThePreviousEnd) {
  int64_t now = 1000;
  BrellEvent::CLapTimer timer([&now] { return now; }, 100);  // 100 counts per second
  now = 1500;
  timer.Start("PN");
  now = 1750;
  EXPECT_TRUE(timer.Stop("PN", false));
  now = 2000;
  timer.Start("SP");
  now = 2100;
  EXPECT_TRUE(timer.Stop("SP", true));
  EXPECT_FALSE(timer.Stop("SP", false));  // nothing timed

  ASSERT_EQ(timer.Log().Size(), 2u);
  EXPECT_EQ(timer.Log().Lines()[0], "[PN] : sweep=2.500000, lap=7.500000");
  EXPECT_EQ(timer.Log().Lines()[1], "[SP] : sweep=1.000000, lap=3.500000 (Aborted)");
  double sweep = 0, lap = 0;
  timer.GetLastTimes(sweep, lap);
  EXPECT_DOUBLE_EQ(sweep, 1.0);
  EXPECT_DOUBLE_EQ(lap, 3.5);
}

TEST(LapTimer, TheLogKeepsTheLast100Lines) {
  int64_t now = 0;
  BrellEvent::CLapTimer timer([&now] { return now; }, 1);
  for (int i = 0; i < 101; ++i) {
    timer.Start("M" + std::to_string(i));
    ++now;
    timer.Stop("M" + std::to_string(i), false);
  }
  ASSERT_EQ(timer.Log().Size(), 100u);
  EXPECT_TRUE(timer.Log().Lines().front().starts_with("[M1] "));
  EXPECT_TRUE(timer.Log().Lines().back().starts_with("[M100] "));
}

}  // namespace
