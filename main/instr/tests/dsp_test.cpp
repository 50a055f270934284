// The DSP objects and their monitor threads: blocks and progress reach the
// sweep control on the UI thread (the test's), stale and stopped sweeps
// are dropped, progress is throttled, a time-out (scaled like the boards'
// waits), a failed busy poll and a block without a new point are failed
// sweeps, an FP sweep ends with its DSP's event, and a monitor that cannot
// start its thread says so and fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/HwGetters.h"
#include "instr/Dsp.h"
#include "support/instr_fixture.h"
#include "testing/asserts.h"
#include "win/win.h"

namespace {

using namespace std::chrono_literals;
using BrellModes::DspId;
using instrtest::PumpFor;
using instrtest::PumpUntil;

// What a sweep control would be told, with the threads that told it.
class Recorder final : public IDspCallback {
 public:
  void OnData(int first, int last) override {
    blocks.emplace_back(first, last);
    threads.push_back(std::this_thread::get_id());
  }
  void OnProgress(int done, int total) override {
    progress.emplace_back(done, total);
    threads.push_back(std::this_thread::get_id());
  }
  void OnFailed() override { ++failed; }
  bool OnlyOnThisThread() const {
    for (std::thread::id id : threads)
      if (id != std::this_thread::get_id()) return false;
    return true;
  }
  std::vector<std::pair<int, int>> blocks;
  std::vector<std::pair<int, int>> progress;
  int failed = 0;
  std::vector<std::thread::id> threads;
};

// A measurement that lasts busyMs on a clock that every poll moves on by
// 10 ms, its points done in proportion; the monitors read the same clock.
class ScriptedCtrl final : public CDummyMeasCtrl {
 public:
  BrellInstr::DspEnv Env() {
    BrellInstr::DspEnv env;
    env.ctrl = this;
    env.now = [this] { return clock.load(); };
    return env;
  }
  AnaHw::Status StartMeasurement() override {
    started = clock.load();
    return S_OK;
  }
  AnaHw::Status IsMeasBusyEx(int, int* done) override {
    const std::uint32_t elapsed = (clock += 10) - started;
    if (elapsed >= busyMs) {
      *done = total;
      return S_OK;
    }
    *done = static_cast<int>(static_cast<double>(total) * elapsed / busyMs);
    return 1;
  }
  AnaHw::Status IsMeasBusy(int channel) override {
    int done = 0;
    return IsMeasBusyEx(channel, &done);
  }
  AnaHw::Status GetPnPointCount(int* count) override {
    *count = total;
    return S_OK;
  }
  AnaHw::Status GetBbPointCount(int* count) override { return GetPnPointCount(count); }
  AnaHw::Status GetAmPointCount(int* count) override { return GetPnPointCount(count); }
  // Every point of the sweep, whatever the set-up.
  AnaHw::Status ReadPnTrace(double* values, int) override {
    std::fill_n(values, total.load(), 1e-12);
    return S_OK;
  }
  AnaHw::Status ReadBbTrace(double* values, int plane) override { return ReadPnTrace(values, plane); }
  AnaHw::Status ReadAmTrace(double* values, int plane) override { return ReadPnTrace(values, plane); }

  std::atomic<std::uint32_t> clock{1000};
  std::atomic<std::uint32_t> started{0};
  std::atomic<std::uint32_t> busyMs{0};
  std::atomic<int> total{500};
};

class DspTest : public ::testing::Test {
 protected:
  void SetUp() override { instrtest::EnsureTestTree(); }

  // A monitor object of the kind, created, reporting to recorder_.
  std::unique_ptr<IDsp> Monitor(DspId id, const BrellInstr::DspEnv& env = {}) {
    std::unique_ptr<IDsp> dsp = CreateDsp(static_cast<int>(id), env);
    EXPECT_EQ(dsp->Create(nullptr, nullptr), S_OK);
    dsp->SetCallback(&recorder_);
    return dsp;
  }
  bool Ended() { return !recorder_.blocks.empty() || recorder_.failed > 0; }

  Recorder recorder_;
};

// The simulated controller's noise set-up of a kind (its table gives the
// points its reads deliver) and that table's size; 40 for the other kinds.
int SetUpPoints(DspId id) {
  IMeasCtrl* ctrl = nullptr;
  EXPECT_EQ(GetMeasCtrl(&ctrl), S_OK);
  int points = 40;
  if (id == DspId::PN) {
    EXPECT_EQ(ctrl->SetupPnSweep(true, false, 1, 1e6, 4, 0, 0, 0, 0, 0, true), S_OK);
    EXPECT_EQ(ctrl->GetPnCorrTableSize(&points), S_OK);
  } else if (id == DspId::BB) {
    EXPECT_EQ(ctrl->SetupBbSweep(1, 1e6, 4, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(ctrl->GetBbCorrTableSize(&points), S_OK);
  } else if (id == DspId::AM) {
    EXPECT_EQ(ctrl->SetupAmSweep(true, false, 1, 1e6, 4, 0, 0, 0, 0, false, true, true), S_OK);
    EXPECT_EQ(ctrl->GetAmCorrTableSize(&points), S_OK);
  }
  return points;
}

TEST_F(DspTest, OnTheSimulatedControllerTheWholeSweepArrivesOnTheUiThread) {
  for (DspId id : {DspId::PN, DspId::BB, DspId::AM, DspId::NTR, DspId::WTR, DspId::ZZ}) {
    SCOPED_TRACE(static_cast<int>(id));
    recorder_ = Recorder();
    const int points = SetUpPoints(id);
    ASSERT_GT(points, 1);
    std::unique_ptr<IDsp> dsp = Monitor(id);
    dsp->Start(100000, points);
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    PumpFor(50ms);
    EXPECT_EQ(recorder_.blocks, (std::vector<std::pair<int, int>>{{0, points - 1}}));
    EXPECT_TRUE(recorder_.OnlyOnThisThread());
  }
}

TEST_F(DspTest, AMessageOfAnEarlierSweepIsDropped) {
  ASSERT_GE(SetUpPoints(DspId::PN), 20);
  std::unique_ptr<IDsp> dsp = Monitor(DspId::PN);
  dsp->Start(100000, 10);
  // The second start waits until the first step has posted; its message
  // then carries an old sweep id.
  dsp->Start(100000, 20);
  ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
  PumpFor(150ms);
  EXPECT_EQ(recorder_.blocks, (std::vector<std::pair<int, int>>{{0, 19}}));
}

TEST_F(DspTest, AStoppedSweepReportsNothing) {
  ASSERT_GE(SetUpPoints(DspId::PN), 10);
  std::unique_ptr<IDsp> dsp = Monitor(DspId::PN);
  dsp->Start(100000, 10);
  dsp->Stop(true);
  PumpFor(150ms);
  EXPECT_TRUE(recorder_.blocks.empty());
  // Stopping an idle object returns at once, and the next sweep reports.
  dsp->Stop(true);
  dsp->Start(100000, 10);
  EXPECT_TRUE(PumpUntil([&] { return Ended(); }));
}

// A sweep whose points come in blocks: each block is reported from point
// 0 to the last point done and asks for the next, the last one is the
// whole sweep.
TEST_F(DspTest, AnSpSweepDeliversGrowingBlocksUntilTheLastPoint) {
  IMeasCtrl* ctrl = nullptr;
  EXPECT_EQ(GetMeasCtrl(&ctrl), S_OK);
  int points = 101;
  EXPECT_EQ(ctrl->SetupSpSweep(0, 5e8, 1e6, 11, 0, 0, 0, &points), S_OK);  // about 230 ms
  std::unique_ptr<IDsp> dsp = Monitor(DspId::SP);
  dsp->Start(2000000, points);
  ASSERT_TRUE(PumpUntil([&] { return !recorder_.blocks.empty() && recorder_.blocks.back().second == points - 1; }));
  PumpFor(100ms);
  ASSERT_GE(recorder_.blocks.size(), 2u);
  int last = -1;
  for (const auto& [first, end] : recorder_.blocks) {
    EXPECT_EQ(first, 0);
    EXPECT_GE(end, last);
    last = end;
  }
  EXPECT_EQ(recorder_.blocks.back().second, points - 1);
  EXPECT_EQ(std::count_if(recorder_.blocks.begin(), recorder_.blocks.end(),
                          [&](const auto& b) { return b.second == points - 1; }),
            1);
  EXPECT_EQ(ctrl->SetupSpSweep2(0, 5e8, 1e6, 0, 0, 0, &points), S_OK);  // back to an instant sweep
}

struct ProgressCase {
  const char* name;
  DspId dsp;
  std::uint32_t startParam;
  std::uint32_t busyMs;
  bool expectProgress;
  bool expectValues;  // values above 0, else signs of life of 0
};

class Progress : public DspTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(Progress, IsPostedAtMostEveryHundredMilliseconds) {
  const ProgressCase& c = GetParam();
  ScriptedCtrl ctrl;
  ctrl.busyMs = c.busyMs;
  // The SP data are read at the sweep's end: a set-up gives them points.
  int points = 500;
  if (c.dsp == DspId::SP) {
    ASSERT_EQ(ctrl.SetupSpSweep2(0, 5e8, 1e6, 0, 0, 0, &points), S_OK);
  }
  std::unique_ptr<IDsp> dsp = Monitor(c.dsp, ctrl.Env());
  dsp->Start(c.startParam, 500);
  ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
  PumpFor(20ms);
  EXPECT_EQ(recorder_.failed, 0);
  const auto& p = recorder_.progress;
  EXPECT_LE(p.size(), c.busyMs / 100 + 1);
  if (!c.expectProgress) {
    EXPECT_TRUE(p.empty());
    return;
  }
  ASSERT_GE(p.size(), c.busyMs / 200);
  int previous = 0;
  for (const auto& [value, total] : p) {
    EXPECT_GT(total, 0);
    EXPECT_LE(value, total);
    EXPECT_GE(value, previous);
    if (!c.expectValues) {
      EXPECT_EQ(value, 0);
    }
    previous = value;
  }
  if (c.expectValues) {
    EXPECT_GT(p.back().first, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Progress,
    ::testing::Values(ProgressCase{"PnShortSweepOnlySignsOfLife", DspId::PN, 100000, 1500, true, false},
                      ProgressCase{"PnLongSweepEstimatesThePoints", DspId::PN, 100000, 5000, true, true},
                      ProgressCase{"BbLongSweep", DspId::BB, 100000, 5000, true, true},
                      ProgressCase{"PnSweepUnderASecondShowsNothing", DspId::PN, 100000, 900, false, false},
                      ProgressCase{"NtrUntimed", DspId::NTR, 0xFFFFFFFF, 1000, true, false},
                      ProgressCase{"NtrWithoutProgress", DspId::NTR, 3000, 1000, false, false},
                      ProgressCase{"WtrTimed", DspId::WTR, 6000, 1000, true, true},
                      ProgressCase{"SpWithoutProgress", DspId::SP, 100000, 1000, false, false}),
    instrtest::NameOfCase{});

TEST_F(DspTest, UntimedTransientProgressHasItsFixedTotal) {
  ScriptedCtrl ctrl;
  ctrl.busyMs = 500;
  std::unique_ptr<IDsp> dsp = Monitor(DspId::NTR, ctrl.Env());
  dsp->Start(0xFFFFFFFF, 10);
  ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
  ASSERT_FALSE(recorder_.progress.empty());
  for (const auto& [value, total] : recorder_.progress) {
    EXPECT_EQ(value, 0);
    EXPECT_EQ(total, 0x7FFFFFF);
  }
}

// A measurement still busy at its time-out is a failed sweep, not data.
TEST_F(DspTest, ATimeOutIsAFailedSweep) {
  for (DspId id : {DspId::PN, DspId::BB, DspId::AM, DspId::SP}) {
    SCOPED_TRACE(static_cast<int>(id));
    recorder_ = Recorder();
    ScriptedCtrl ctrl;
    ctrl.busyMs = 1000;
    std::unique_ptr<IDsp> dsp = Monitor(id, ctrl.Env());
    dsp->Start(200, 10);
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    PumpFor(20ms);
    EXPECT_EQ(recorder_.failed, 1);
    EXPECT_TRUE(recorder_.blocks.empty());
  }
}

// A board whose busy poll fails: the poll tells nothing of the
// measurement, so the step ends as failed at once rather than polling for
// ever (as busy) or reading what was not measured (as done).
class FailingPoll final : public CDummyMeasCtrl {
 public:
  AnaHw::Status IsMeasBusy(int) override { return (++polls, ANA_E_FAIL); }
  AnaHw::Status IsMeasBusyEx(int, int*) override { return (++polls, ANA_E_FAIL); }
  AnaHw::Status GetPnPointCount(int* count) override { return (*count = 10, S_OK); }
  AnaHw::Status GetBbPointCount(int* count) override { return GetPnPointCount(count); }
  AnaHw::Status GetAmPointCount(int* count) override { return GetPnPointCount(count); }
  AnaHw::Status GetAmSweepState(int* first, int* second) override { return (*first = *second = 1, S_OK); }
  std::atomic<int> polls{0};
};

TEST_F(DspTest, AFailedBusyPollIsAFailedSweep) {
  for (DspId id : {DspId::SP, DspId::NTR, DspId::WTR, DspId::PN, DspId::BB, DspId::AM}) {
    for (const std::uint32_t startParam : {100000u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(id)) + " " + std::to_string(startParam));
      recorder_ = Recorder();
      FailingPoll ctrl;
      BrellInstr::DspEnv env;
      env.ctrl = &ctrl;
      std::unique_ptr<IDsp> dsp = Monitor(id, env);
      dsp->Start(startParam, 10);
      ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
      PumpFor(20ms);
      EXPECT_EQ(recorder_.failed, 1);
      EXPECT_TRUE(recorder_.blocks.empty());
      EXPECT_EQ(ctrl.polls, 1) << "the first failed poll ends the step";
    }
  }
}

// Boards that signal done again and again without a point beyond the last
// block's (an SP DSP that stays at its last point, an FP DSP whose status
// stays at its first 11 points of 401), on a clock that moves a second at
// every look: the sweep ends as failed at its time-out (SP: its start
// parameter; FP: the dwell and ten seconds) instead of asking for the
// next block for ever.
class StalledBlocks final : public CDummyMeasCtrl {
 public:
  AnaHw::Status IsMeasBusy(int) override { return S_OK; }
  AnaHw::Status GetSpPointsDone(int* index) override { return (++asked, *index = 10, S_OK); }
  AnaHw::Status ContinueSpSweep() override { return S_OK; }
  AnaHw::Status ReadSpTrace(double* values) override { return (std::fill_n(values, 11, 1e-3), S_OK); }
  AnaHw::Status PrepareFp() override { return S_OK; }
  AnaHw::Status StartFpSweep() override { return S_OK; }
  AnaHw::Status GetFpDone(int* status, int, int32_t*) override { return (*status = 0, S_OK); }
  AnaHw::Status GetDspEventFlags(bool* dataReady, bool* done) override {
    *dataReady = false;
    *done = true;
    return S_OK;
  }
  AnaHw::Status GetDspStatus(int* first, int* last) override { return (++asked, *first = 0, *last = 10, S_OK); }
  AnaHw::Status ReadFpData(int first, int last, double* records) override {
    std::fill(records + 3 * first, records + 3 * (last + 1), 1.0);
    return S_OK;
  }
  std::atomic<int> asked{0};
};

TEST_F(DspTest, BlocksWithoutANewPointEndTheSweepAtItsTimeOut) {
  for (DspId id : {DspId::SP, DspId::FP}) {
    SCOPED_TRACE(static_cast<int>(id));
    recorder_ = Recorder();
    StalledBlocks ctrl;
    std::atomic<std::uint32_t> clock{0};
    BrellInstr::DspEnv env;
    env.ctrl = &ctrl;
    env.now = [&clock] { return clock.fetch_add(1000); };
    env.timeScale = [] { return 1.0; };
    std::unique_ptr<IDsp> dsp = Monitor(id, env);
    // SP times out after 30 s, FP (a dwell of 5 ms) after 10 s.
    dsp->Start(id == DspId::SP ? 30000 : 5000, 401);
    ASSERT_TRUE(PumpUntil([&] { return recorder_.failed > 0; }));
    PumpFor(20ms);
    EXPECT_EQ(recorder_.failed, 1);
    // Every block but the last reached the sweep control, each the same
    // points 0 .. 10.
    ASSERT_GE(recorder_.blocks.size(), 2u);
    for (const auto& block : recorder_.blocks) EXPECT_EQ(block, (std::pair<int, int>{0, 10}));
    EXPECT_EQ(ctrl.asked, static_cast<int>(recorder_.blocks.size()) + 1);
  }
}

// An FP DSP that measures its last points after the monitor looked at its
// status, and sets its event only later (its run still restores the DC
// outputs): the sweep does not end on those points, for a next sweep would
// start while the run goes on and take its event as its own; it ends with
// the event.
class LateFpEvent final : public CDummyMeasCtrl {
 public:
  AnaHw::Status PrepareFp() override { return S_OK; }
  AnaHw::Status StartFpSweep() override { return S_OK; }
  AnaHw::Status GetFpDone(int* status, int, int32_t*) override { return (*status = 0, S_OK); }
  AnaHw::Status GetDspEventFlags(bool* dataReady, bool* done) override {
    *dataReady = true;
    *done = event.load();
    return S_OK;
  }
  // The monitor's first look finds 6 points done; every later read all 11.
  AnaHw::Status GetDspStatus(int* first, int* last) override {
    *first = 0;
    *last = looks++ == 0 ? 5 : 10;
    return S_OK;
  }
  AnaHw::Status ReadFpData(int first, int last, double* records) override {
    std::fill(records + 3 * first, records + 3 * (last + 1), 1.0);
    return S_OK;
  }
  std::atomic<bool> event{false};
  std::atomic<int> looks{0};
};

TEST_F(DspTest, AnFpSweepEndsWithTheDspsEventNotWithItsLastPoint) {
  LateFpEvent ctrl;
  BrellInstr::DspEnv env;
  env.ctrl = &ctrl;
  env.timeScale = [] { return 1.0; };
  std::unique_ptr<IDsp> dsp = Monitor(DspId::FP, env);
  dsp->Start(5000, 11);
  // The block the monitor saw, then its next look at a whole sweep without
  // the event.
  ASSERT_TRUE(PumpUntil([&] { return !recorder_.blocks.empty(); }));
  ASSERT_EQ(recorder_.blocks.front(), (std::pair<int, int>{0, 5}));
  ASSERT_TRUE(PumpUntil([&] { return ctrl.looks >= 3; }));
  PumpFor(20ms);
  for (const auto& block : recorder_.blocks) EXPECT_EQ(block, (std::pair<int, int>{0, 5}));
  ctrl.event = true;
  ASSERT_TRUE(PumpUntil([&] { return recorder_.blocks.back() == std::pair<int, int>{0, 10}; }));
  PumpFor(20ms);
  EXPECT_EQ(recorder_.failed, 0);
  EXPECT_EQ(recorder_.blocks.back(), (std::pair<int, int>{0, 10}));
}

// On boards whose waits take a share of real time (the board simulation)
// the time-outs take the same share, but never less than the host's own
// work may take: a step busy for ever ends at the scaled time-out, on a
// clock that moves 10 ms per poll.
struct LimitCase {
  const char* name;
  DspId dsp;
  std::uint32_t startParam;
  double timeScale;
  std::uint32_t limitMs;
};

class ScaledTimeOut : public DspTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ScaledTimeOut, EndsTheStepAsFailedAtItsLimit) {
  const LimitCase& c = GetParam();
  ScriptedCtrl ctrl;
  ctrl.busyMs = 0xFFFFFFFF;
  BrellInstr::DspEnv env = ctrl.Env();
  env.timeScale = [&c] { return c.timeScale; };
  std::unique_ptr<IDsp> dsp = Monitor(c.dsp, env);
  const std::uint32_t start = ctrl.clock.load();
  dsp->Start(c.startParam, 10);
  ASSERT_TRUE(PumpUntil([&] { return Ended(); }, 30s));
  PumpFor(20ms);
  EXPECT_EQ(recorder_.failed, 1);
  EXPECT_TRUE(recorder_.blocks.empty());
  const std::uint32_t ran = ctrl.clock.load() - start;
  EXPECT_GT(ran, c.limitMs);
  EXPECT_LE(ran, c.limitMs + 30);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ScaledTimeOut,
    ::testing::Values(LimitCase{"SpOnTheSimulationsShare", DspId::SP, 2000000, 0.01, 20000},
                      LimitCase{"PnNeverBelowTheHostsOwnWork", DspId::PN, 200, 0.01, 10000},
                      LimitCase{"SpOnBoards", DspId::SP, 20000, 1.0, 20000},
                      LimitCase{"TimedWtrAtTwiceItsTimeAndTenSeconds", DspId::WTR, 6000, 1.0, 22000},
                      LimitCase{"TimedNtrScaled", DspId::NTR, 1000000, 0.01, 20100}),
    instrtest::NameOfCase{});

// A controller that reports more transient points than any buffer holds;
// a write past a buffer fails this under the address sanitizer.
class OversizedTransient final : public CDummyMeasCtrl {
 public:
  AnaHw::Status GetNtrPointCount(int* count) override { return (*count = kPoints, S_OK); }
  AnaHw::Status GetWtrPointCount(int* count) override { return (*count = kPoints, S_OK); }
  AnaHw::Status ReadNtrTrace(double* frequency, double* power, double* phase) override {
    for (int i = 0; i < kPoints; ++i) frequency[i] = power[i] = phase[i] = i;
    return S_OK;
  }
  AnaHw::Status ReadWtrTrace(double* values) override {
    for (int i = 0; i < kPoints; ++i) values[i] = i;
    return S_OK;
  }
  static constexpr int kPoints = 5000;
};

TEST_F(DspTest, TheControllersPointCountsAreClampedToTheBuffers) {
  OversizedTransient ctrl;
  BrellInstr::DspEnv env;
  env.ctrl = &ctrl;
  struct Case {
    DspId id;
    int values;  // doubles the buffer holds
  };
  for (const Case& c : {Case{DspId::NTR, 1564 * 3}, Case{DspId::WTR, 1251}}) {
    SCOPED_TRACE(static_cast<int>(c.id));
    std::unique_ptr<IDsp> dsp = CreateDsp(static_cast<int>(c.id), env);
    double* buffer = nullptr;
    dsp->GetData(&buffer);
    ASSERT_NE(buffer, nullptr);
    // The last value kept is the last point that fits.
    const double last = c.id == DspId::NTR ? 1563 : 1250;
    EXPECT_EQ(buffer[c.values - 1], last);
  }
}

std::string g_boxText;

// A monitor whose thread cannot be made says so; a sweep it is asked for
// then ends as failed, later, on the UI thread (nothing else would end
// it), whether its hardware started or not; a stop before that drops it.
TEST_F(DspTest, AMonitorWithoutItsThreadSaysSoAndEndsItsSweepsAsFailed) {
  const auto previous = compat_win::SetMessageBoxHook([](HWND, const char* text, const char*, UINT) {
    g_boxText = text;
    return 1;
  });
  ScriptedCtrl ctrl;
  BrellInstr::DspEnv env = ctrl.Env();
  env.startThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  std::unique_ptr<IDsp> dsp = CreateDsp(static_cast<int>(DspId::PN), env);
  EXPECT_EQ(dsp->Create(nullptr, nullptr), E_FAIL);
  compat_win::SetMessageBoxHook(previous);
  EXPECT_TRUE(g_boxText.starts_with("Fail to create thread( errno = ")) << g_boxText;
  dsp->SetCallback(&recorder_);
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started);
    recorder_ = Recorder();
    if (started)
      dsp->Start(100, 10);
    else
      dsp->StartFailed(10);
    EXPECT_EQ(recorder_.failed, 0) << "never from the start itself";
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    PumpFor(20ms);
    EXPECT_EQ(recorder_.failed, 1);
    EXPECT_TRUE(recorder_.blocks.empty());
  }
  recorder_ = Recorder();
  dsp->Start(100, 10);
  dsp->Stop(true);
  PumpFor(50ms);
  EXPECT_FALSE(Ended());
}

// The base object has neither thread nor window: a failed start reaches
// its callback later on the UI thread all the same.
TEST_F(DspTest, TheBaseObjectReportsAFailedStartLater) {
  std::unique_ptr<IDsp> dsp = CreateDsp(static_cast<int>(DspId::Base));
  dsp->SetCallback(&recorder_);
  dsp->StartFailed(10);
  EXPECT_EQ(recorder_.failed, 0);
  ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
  EXPECT_EQ(recorder_.failed, 1);
  // A call still queued when the object goes is dropped.
  dsp->StartFailed(10);
  dsp.reset();
  PumpFor(20ms);
  EXPECT_EQ(recorder_.failed, 1);
}

// A controller whose reads deliver fewer values than the sweep's count:
// half of it, the rest left as it was. Its counts are true to what it
// delivers, except the wide one, which it answers with E_NOTIMPL and the
// sweep's whole count, as no count at all.
class ShortReads final : public CDummyMeasCtrl {
 public:
  explicit ShortReads(int points) : points_(points) {}
  AnaHw::Status GetNtrPointCount(int* count) override { return (*count = points_ / 2, S_OK); }
  AnaHw::Status GetWtrPointCount(int* count) override { return (*count = points_, ANA_E_NOTIMPL); }
  AnaHw::Status ReadNtrTrace(double* frequency, double* power, double* phase) override {
    for (int i = 0; i < points_ / 2; ++i) frequency[i] = power[i] = phase[i] = 1;
    return S_OK;
  }
  AnaHw::Status ReadWtrTrace(double* values) override { return Half(values); }
  AnaHw::Status ReadSpTrace(double* values) override { return Half(values); }
  AnaHw::Status ReadPnTrace(double* values, int) override { return Half(values); }
  AnaHw::Status ReadBbTrace(double* values, int) override { return Half(values); }
  AnaHw::Status ReadAmTrace(double* values, int) override { return Half(values); }
  AnaHw::Status GetSpPointsDone(int* index) override { return (*index = points_ - 1, S_OK); }
  AnaHw::Status IsMeasBusy(int) override { return S_OK; }
  AnaHw::Status IsMeasBusyEx(int, int* done) override { return (*done = points_, S_OK); }
  AnaHw::Status GetAmSweepState(int* first, int* second) override { return (*first = *second = 1, S_OK); }

 private:
  AnaHw::Status Half(double* values) const {
    std::fill_n(values, points_ / 2, 1.0);
    return S_OK;
  }
  int points_;
};

// Values a read did not deliver are never handed out as measured: the
// kinds that read with the block end the sweep as failed; those read when
// the data are asked for (TR's records) hand out none.
TEST_F(DspTest, AReadShorterThanTheSweepIsAFailedRead) {
  constexpr int kPoints = 40;
  ShortReads ctrl(kPoints);
  BrellInstr::DspEnv env;
  env.ctrl = &ctrl;
  for (DspId id : {DspId::SP, DspId::PN, DspId::BB, DspId::AM, DspId::NTR, DspId::WTR}) {
    SCOPED_TRACE(static_cast<int>(id));
    recorder_ = Recorder();
    std::unique_ptr<IDsp> dsp = Monitor(id, env);
    dsp->Start(100000, kPoints);
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    PumpFor(20ms);
    double* buffer = nullptr;
    const bool readsWithTheBlock = id != DspId::NTR && id != DspId::WTR;
    if (readsWithTheBlock) {
      EXPECT_EQ(recorder_.failed, 1);
      EXPECT_TRUE(recorder_.blocks.empty());
    } else {
      EXPECT_EQ(recorder_.blocks.size(), 1u);
      dsp->GetData(&buffer);
      EXPECT_EQ(buffer, nullptr);
      // A record without a sweep of its own: the count it was given.
      dsp->SetParam(kPoints / 2);
      dsp->GetData(&buffer);
      EXPECT_NE(buffer, nullptr);
    }
  }
}

TEST_F(DspTest, TheFactoryKnowsNineKinds) {
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(CreateDsp(9), nullptr);
  EXPECT_TRUE(asserts.Saw("unexpected dsp type"));
  for (int type = 0; type < 9; ++type) EXPECT_NE(CreateDsp(type), nullptr) << type;
  // Which kinds say they are available on the simulated controller.
  EXPECT_TRUE(CreateDsp(static_cast<int>(DspId::SP))->IsAvailable());
  EXPECT_TRUE(CreateDsp(static_cast<int>(DspId::ZZ))->IsAvailable());
  EXPECT_FALSE(CreateDsp(static_cast<int>(DspId::FP))->IsAvailable());
  EXPECT_FALSE(CreateDsp(static_cast<int>(DspId::PN))->IsAvailable());
  EXPECT_FALSE(CreateDsp(static_cast<int>(DspId::Base))->IsAvailable());
}

}  // namespace
