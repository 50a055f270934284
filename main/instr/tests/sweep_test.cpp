// The sweep cycle of an instrument on the simulated measurement controller,
// the test thread being the UI thread: the trigger system's wait, start and
// abort, the blocks arriving through the DSP object and the sweep control
// (each shown as it comes, taken back when a later one fails), the end of a
// sweep with its status events, handler port and limit report, a failed
// sweep (which ends continuous sweeping), and the sweep controls' own
// rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiError.h"
#include "app_test_support.h"
#include "base/BrellAppEvents.h"
#include "base/Beeper.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "hw/analog/CDummyMeasCtrl.h"
#include "instr/InstrBase.h"
#include "instr/InstrGlobalParam.h"
#include "instr/Meas.h"
#include "instr/SweepCtrl.h"
#include "instr/TraceLimit.h"
#include "support/instr_fixture.h"
#include "testing/asserts.h"
#include "win/win.h"

namespace {

using namespace std::chrono_literals;
using instrtest::Log;
using instrtest::LogStartingWith;
using instrtest::PumpFor;
using instrtest::PumpUntil;

using BrellScpi::kGateClose;
using BrellScpi::kGateOpenDeliver;
using BrellEvent::kMeasuringCleared;
using BrellEvent::kMeasuringSet;

// The graph window of the instrument: records on which thread it is asked
// to repaint.
class WindowRecorder final : public BrellInstr::IGraphWnd {
 public:
  void Refresh() override { threads.push_back(std::this_thread::get_id()); }
  void UpdateScrollBar() override {}
  std::vector<std::thread::id> threads;
};

class SweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instrtest::EnsureTestTree();
    BrellEvent::ResetAppState();
    ClearStatusMessage();
    Log().clear();
    apptest::Happenings().clear();
  }
  // The instrument waits for a trigger that only the test gives.
  static void OnBusTrigger(CInstrBase& instr) {
    instr.SetTriggerSource(BrellInstr::kTrigSourceBus);
    instr.GetTrigSys().SetContinuous(false);
  }
  static bool Has(const std::vector<int>& happenings, int n) {
    return std::find(happenings.begin(), happenings.end(), n) != happenings.end();
  }
  // The happenings of interest, in their order.
  static std::vector<int> Among(const std::vector<int>& wanted) {
    std::vector<int> seen;
    for (int h : apptest::Happenings())
      if (std::find(wanted.begin(), wanted.end(), h) != wanted.end()) seen.push_back(h);
    return seen;
  }

  instrtest::TestRegistry registry_;
  CInstrGlobalParam params_;  // what the measurement object would share
};

TEST_F(SweepTest, ASweepWaitsStartsReceivesItsBlocksAndEndsOnTheUiThread) {
  const auto pn = BrellInstr::CreateInstrument(registry_, inst_PN, params_);
  WindowRecorder window;
  pn->SetGraphWnd(&window);
  OnBusTrigger(*pn);

  ASSERT_TRUE(pn->GetTrigSys().Initiate(0));
  EXPECT_EQ(pn->GetTrigSys().GetCurrentState(), pn->GetTrigSys().GetWaitState());
  EXPECT_TRUE(LogStartingWith("dsp").empty()) << "waiting starts nothing";
  EXPECT_TRUE(pn->Trigger());
  EXPECT_TRUE(pn->IsSweepRunning());
  EXPECT_EQ(LogStartingWith("dsp"), (std::vector<std::string>{"dsp5 Start " + std::to_string(pn->GetPoints(-1))}));

  ASSERT_TRUE(PumpUntil([&] { return !pn->IsSweepRunning(); }));
  EXPECT_FALSE(window.threads.empty());
  for (std::thread::id id : window.threads) EXPECT_EQ(id, std::this_thread::get_id());
  // Busy from the wait on, measuring for the sweep, idle with its end.
  EXPECT_EQ(Among({kGateClose, kGateOpenDeliver, kMeasuringSet, kMeasuringCleared}),
            (std::vector<int>{kGateClose, kMeasuringSet, kMeasuringCleared, kGateOpenDeliver}));
  EXPECT_EQ(LogStartingWith("io24"), (std::vector<std::string>{"io24 SignalSweepEnd"}));
  EXPECT_FALSE(pn->GetSweepFlag());
  EXPECT_TRUE(pn->GetTrigSys().IsIdle());
  // The trigger source BUS takes no further trigger once idle.
  EXPECT_FALSE(pn->Trigger());
}

TEST_F(SweepTest, WithTheInternalSourceSweepsFollowEachOtherWhileContinuous) {
  const auto pn = BrellInstr::CreateInstrument(registry_, inst_PN, params_);
  pn->SetChannelContinuous(true, 0);
  ASSERT_TRUE(PumpUntil([&] { return LogStartingWith("dsp5 Start").size() >= 3; }));
  EXPECT_TRUE(pn->IsSweepRunning());
  // An abort while measuring continuously starts the next sweep at once.
  pn->GetTrigSys().Abort();
  EXPECT_EQ(LogStartingWith("dsp5 Stop"), (std::vector<std::string>{"dsp5 Stop"}));
  EXPECT_TRUE(pn->IsSweepRunning());
  // Without continuous measuring the running sweep is the last.
  pn->SetChannelContinuous(false, 0);
  ASSERT_TRUE(PumpUntil([&] { return !pn->IsSweepRunning(); }));
  const size_t starts = LogStartingWith("dsp5 Start").size();
  PumpFor(100ms);
  EXPECT_EQ(LogStartingWith("dsp5 Start").size(), starts);
  EXPECT_TRUE(pn->GetTrigSys().IsIdle());
  EXPECT_TRUE(Has(apptest::Happenings(), kMeasuringCleared));
}

TEST_F(SweepTest, AnAbortWhileWaitingOnlyDisarmsTheTriggerAndNotifies) {
  const auto pn = BrellInstr::CreateInstrument(registry_, inst_PN, params_);
  OnBusTrigger(*pn);
  pn->SetTriggerSource(BrellInstr::kTrigSourceExternal);
  ASSERT_TRUE(pn->GetTrigSys().Initiate(0));
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Arm"}));
  apptest::Happenings().clear();
  pn->GetTrigSys().Abort();
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Arm", "exttrig Disarm"}));
  EXPECT_TRUE(LogStartingWith("dsp").empty()) << "no sweep to stop";
  EXPECT_EQ(Among({kGateOpenDeliver, kMeasuringCleared}), (std::vector<int>{kGateOpenDeliver}));
}

TEST_F(SweepTest, HoldingAndAbortingStopsARunningSweepAndReleasingResumesIt) {
  const auto pn = BrellInstr::CreateInstrument(registry_, inst_PN, params_);
  pn->SetChannelContinuous(true, 0);
  ASSERT_TRUE(pn->IsSweepRunning());
  pn->GetTrigSys().Hold();
  pn->GetTrigSys().Abort();
  EXPECT_FALSE(pn->IsSweepRunning());
  PumpFor(100ms);
  EXPECT_EQ(LogStartingWith("dsp5 Start").size(), 1u);
  pn->GetTrigSys().Release();
  EXPECT_TRUE(pn->IsSweepRunning());
  pn->GetTrigSys().Abort();
}

// Two traces failing their limits in one sweep: one fail output and one
// warning beep per sweep, and no pass report at its end. The narrow sweep
// feeds the transient traces 1 to 3.
TEST_F(SweepTest, FailingLimitsAreReportedOncePerSweep) {
  const auto tr = BrellInstr::CreateInstrument(registry_, inst_TR, params_);
  OnBusTrigger(*tr);
  for (int t : {1, 2}) {
    CTraceLimit& limit = tr->GetLimitMgr()->GetTrace(t);
    limit.SetUpperSegments({-1e12, -1, 1e12, -1});
    limit.SetEnable(true);
  }
  const int beepsBefore = apptest::BeepNoWaitCalls();
  for (int sweep = 1; sweep <= 2; ++sweep) {
    SCOPED_TRACE(sweep);
    ASSERT_TRUE(tr->GetTrigSys().Initiate(0));
    ASSERT_TRUE(tr->Trigger());
    ASSERT_TRUE(PumpUntil([&] { return !tr->IsSweepRunning(); }));
    EXPECT_EQ(apptest::BeepNoWaitCalls() - beepsBefore, sweep);
    EXPECT_EQ(LogStartingWith("io24 fail").size(), static_cast<size_t>(sweep));
  }
  EXPECT_TRUE(LogStartingWith("io24 pass").empty());
  const int fail = BrellModes::LimitFailHappening(inst_TR);
  EXPECT_TRUE(Has(apptest::Happenings(), fail + 1));
  EXPECT_TRUE(Has(apptest::Happenings(), fail + 2));
  EXPECT_FALSE(tr->GetLimitMgr()->IsAllPass());
}

TEST_F(SweepTest, PassingLimitsAreReportedAtTheEndWithoutABeep) {
  const auto pn = BrellInstr::CreateInstrument(registry_, inst_PN, params_);
  OnBusTrigger(*pn);
  CTraceLimit& limit = pn->GetLimitMgr()->GetTrace(0);
  limit.SetUpperSegments({0, 1e30, 1e9, 1e30});
  limit.SetEnable(true);
  const int beepsBefore = apptest::BeepNoWaitCalls();
  ASSERT_TRUE(pn->GetTrigSys().Initiate(0));
  ASSERT_TRUE(pn->Trigger());
  ASSERT_TRUE(PumpUntil([&] { return !pn->IsSweepRunning(); }));
  EXPECT_EQ(LogStartingWith("io24"), (std::vector<std::string>{"io24 SignalSweepEnd", "io24 pass"}));
  EXPECT_EQ(apptest::BeepNoWaitCalls(), beepsBefore);
  EXPECT_TRUE(Has(apptest::Happenings(), BrellModes::LimitFailHappening(inst_PN) + 15));
}

// Tracking repeats a marker's search at the end of every sweep; when a
// tracked search finds nothing the status line warns, else it stays quiet.
TEST_F(SweepTest, AFailedTrackingSearchWarnsAtTheEndOfTheSweep) {
  struct Case {
    const char* name;
    int searchType;  // 0 maximum, 3 target
    double target;
    bool warned;
  };
  const Case cases[] = {{"maximum", 0, 0, false}, {"unreachable target", 3, 1e9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearStatusMessage();
    const auto pn = BrellInstr::CreateInstrument(registry_, inst_PN, params_);
    OnBusTrigger(*pn);
    GraphUtil::CMkrMgr& markers = *pn->GetGraphMgr()->GetMkrMgr();
    markers.SetMkrState(true, 2, 0);
    markers.SetSearchType(c.searchType, 2, 0);
    markers.SetTargetValue(c.target, 2, 0);
    markers.SetTracking(true, 2, 0);
    ASSERT_TRUE(pn->GetTrigSys().Initiate(0));
    ASSERT_TRUE(pn->Trigger());
    ASSERT_TRUE(PumpUntil([&] { return !pn->IsSweepRunning(); }));
    PumpFor(50ms);
    EXPECT_EQ(instrtest::StatusLine().find("Marker tracking failed") != std::string::npos, c.warned)
        << instrtest::StatusLine();
  }
}

TEST_F(SweepTest, WithoutAHandlerPortTheSweepStillEnds) {
  instrtest::TestRegistry bare({}, false);
  const auto pn = BrellInstr::CreateInstrument(bare, inst_PN, params_);
  OnBusTrigger(*pn);
  ASSERT_TRUE(pn->GetTrigSys().Initiate(0));
  ASSERT_TRUE(pn->Trigger());
  EXPECT_TRUE(PumpUntil([&] { return !pn->IsSweepRunning(); }));
  EXPECT_TRUE(pn->GetTrigSys().IsIdle());
}

TEST_F(SweepTest, ProgressIsShownOnlyWithTheProgressDisplayAndRestartsWithANewTotal) {
  const auto pn = BrellInstr::CreateInstrument(registry_, inst_PN, params_);
  pn->OnSweepProgress(10, 100);
  pn->OnSweepProgress(20, 100);
  EXPECT_EQ(pn->GetProgressSteps(), 2);
  EXPECT_EQ(pn->GetProgressDone(), 20);
  pn->OnSweepProgress(5, 200);  // another total
  EXPECT_EQ(pn->GetProgressTotal(), 0);
  EXPECT_EQ(pn->GetProgressSteps(), 0);
  pn->SetProgressDisplay(false);
  pn->OnSweepProgress(5, 200);
  EXPECT_EQ(pn->GetProgressSteps(), 0);
}

// A DSP object of the test's, to drive a sweep control directly.
class ManualDsp final : public IDsp {
 public:
  void Start(std::uint32_t startParam, int count) override { starts.emplace_back(startParam, count); }
  void StartFailed(int count) override { failedStarts.push_back(count); }
  void Stop(bool) override { ++stops; }
  void GetData(double** buffer) override { *buffer = data; }
  void SetCallback(IDspCallback* cb) override { callback = cb; }
  bool IsAvailable() override { return true; }
  void SetParam(int) override {}
  HRESULT Create(IAnapciBoard*, IAnapciDsp*) override { return S_OK; }
  void Destroy() override {}
  IDspCallback* callback = nullptr;
  std::vector<std::pair<std::uint32_t, int>> starts;
  std::vector<int> failedStarts;
  int stops = 0;
  double data[4] = {};
};

class BlockRecorder final : public ISweepCtrlCallback {
 public:
  void OnSweepData(int first, int last) override { blocks.emplace_back(first, last); }
  void OnSweepProgress(int, int) override {}
  void OnSweepFailed() override {}
  std::vector<std::pair<int, int>> blocks;
};

// The registry's DSP object of that id becomes a manual one.
ManualDsp& UseManualDsp(instrtest::TestRegistry& registry, BrellModes::DspId id) {
  auto owned = std::make_unique<ManualDsp>();
  ManualDsp& dsp = *owned;
  registry.ReplaceDsp(id, std::move(owned));
  return dsp;
}

// A DSP object whose blocks and failures the test hands to the sweep
// control, with a buffer as large as the SP object's.
class HandDsp final : public IDsp {
 public:
  void Start(std::uint32_t, int count) override { starts.push_back(count); }
  void StartFailed(int) override {}
  void Stop(bool) override { ++stops; }
  void GetData(double** buffer) override { *buffer = data.data(); }
  void SetCallback(IDspCallback* cb) override { callback = cb; }
  bool IsAvailable() override { return true; }
  void SetParam(int) override {}
  HRESULT Create(IAnapciBoard*, IAnapciDsp*) override { return S_OK; }
  void Destroy() override {}
  IDspCallback* callback = nullptr;
  std::vector<int> starts;
  int stops = 0;
  std::vector<double> data = std::vector<double>(2 * BrellModes::Dsp(BrellModes::DspId::SP).points, 1e-3);
};

// What an SP instrument shows of its sweeps: trace 0 formatted and held,
// the raw data and the averaging count.
struct Shown {
  std::vector<double> formatted;
  std::vector<double> held;
  std::vector<double> raw;
  int averaged = 0;
  bool operator==(const Shown&) const = default;
};

Shown ShownBy(CInstrBase& instr) {
  Shown shown{instr.GetFormattedData(0), std::vector<double>(instr.GetFormattedData(0).size()), instr.GetRawData(-1),
              instr.GetAveragingCurrent()};
  instr.GetHoldData(0, shown.held);
  return shown;
}

// A sweep that comes in blocks shows each block as it comes and the
// progress the points done; a later block that fails puts back the traces,
// the raw data, the averages and the held trace as the sweep before left
// them, so that the next whole sweep averages and holds as if the failed
// one had never run.
TEST_F(SweepTest, ASweepInBlocksShowsEachBlockAndAFailedBlockTakesTheSweepBack) {
  auto owned = std::make_unique<HandDsp>();
  HandDsp& dsp = *owned;
  registry_.ReplaceDsp(BrellModes::DspId::SP, std::move(owned));
  const auto sp = BrellInstr::CreateInstrument(registry_, inst_SP, params_);
  OnBusTrigger(*sp);
  sp->SetAveragingCount(4);
  sp->SetAveraging(true);
  sp->SetDataHold(0, 2);
  const int n = sp->GetPoints(-1);
  ASSERT_GT(n, 10);
  auto start = [&](double watts) {
    std::fill(dsp.data.begin(), dsp.data.end(), watts);
    ASSERT_TRUE(sp->GetTrigSys().Initiate(0));
    ASSERT_TRUE(sp->Trigger());
  };
  start(1e-3);
  dsp.callback->OnData(0, n - 1);
  const Shown before = ShownBy(*sp);
  ASSERT_EQ(before.averaged, 1);
  // The level of 1 mW as the trace shows it.
  const double oneMilliwatt = before.formatted.front();

  start(4e-3);
  dsp.callback->OnData(0, n / 2);
  const Shown part = ShownBy(*sp);
  EXPECT_NE(part.formatted.front(), before.formatted.front()) << "the first block is shown as it comes";
  EXPECT_EQ(part.formatted.back(), before.formatted.back()) << "the points not measured yet";
  EXPECT_EQ(sp->GetProgressDone(), n / 2 + 1);
  EXPECT_TRUE(sp->IsSweepRunning());
  dsp.callback->OnFailed();
  EXPECT_EQ(ShownBy(*sp), before) << "nothing of the failed sweep";
  EXPECT_FALSE(sp->IsSweepRunning());
  EXPECT_EQ(sp->GetProgressTotal(), 0);

  // The next whole sweep averages with the first one only: 2.5 mW, held.
  start(4e-3);
  dsp.callback->OnData(0, n / 2);
  dsp.callback->OnData(0, n - 1);
  const Shown after = ShownBy(*sp);
  EXPECT_EQ(after.averaged, 2);
  for (double level : {after.formatted.front(), after.formatted.back(), after.held.front(), after.held.back()})
    EXPECT_NEAR(level, oneMilliwatt + 10 * std::log10(2.5), 1e-9);
  EXPECT_FALSE(sp->IsSweepRunning());
}

// A failed sweep of a continuous run ends the run: continuous sweeping is
// off, the trigger system idle, one System error, and no sweep follows.
TEST_F(SweepTest, AFailedSweepEndsContinuousSweeping) {
  auto owned = std::make_unique<HandDsp>();
  HandDsp& dsp = *owned;
  registry_.ReplaceDsp(BrellModes::DspId::SP, std::move(owned));
  const auto sp = BrellInstr::CreateInstrument(registry_, inst_SP, params_);
  sp->SetChannelContinuous(true, 0);
  ASSERT_EQ(dsp.starts.size(), 1u);
  apptest::Happenings().clear();
  dsp.callback->OnFailed();
  PumpFor(50ms);
  EXPECT_FALSE(sp->GetTrigSys().GetChannel(0).m_bContinuous);
  EXPECT_TRUE(sp->GetTrigSys().IsIdle());
  EXPECT_EQ(dsp.starts.size(), 1u) << "no sweep after the failed one";
  EXPECT_EQ(std::count(apptest::Happenings().begin(), apptest::Happenings().end(),
                       ScpiErrorCode(scpi_errors::kSystemError)),
            1);
  EXPECT_TRUE(Has(apptest::Happenings(), kGateOpenDeliver)) << "a client waiting for the sweep's end is answered";
}

TEST_F(SweepTest, TheSpControlDropsBlocksAfterAStopUntilTheNextStart) {
  ManualDsp& dsp = UseManualDsp(registry_, BrellModes::DspId::SP);
  std::unique_ptr<CSweepCtrl> ctrl = CreateSweepCtrl(registry_, 2);
  BlockRecorder recorder;
  ctrl->SetCallback(&recorder);
  ctrl->Start(1234, 101);
  EXPECT_EQ(dsp.starts, (std::vector<std::pair<std::uint32_t, int>>{{2000000u, 101}}));
  dsp.callback->OnData(0, 40);
  ctrl->Stop(false);
  dsp.callback->OnData(0, 60);
  ctrl->Start(1234, 101);
  dsp.callback->OnData(0, 100);
  EXPECT_EQ(recorder.blocks, (std::vector<std::pair<int, int>>{{0, 40}, {0, 100}}));
  EXPECT_EQ(dsp.stops, 1);
}

TEST_F(SweepTest, TheUserControlReportsBlocksByTheirLengthAndHasItsOwnBuffer) {
  ManualDsp& dsp = UseManualDsp(registry_, BrellModes::DspId::ZZ);
  std::unique_ptr<CSweepCtrl> ctrl = CreateSweepCtrl(registry_, 7);
  BlockRecorder recorder;
  ctrl->SetCallback(&recorder);
  ctrl->Start(5000, 11);
  EXPECT_EQ(dsp.starts, (std::vector<std::pair<std::uint32_t, int>>{{0u, 11}}));
  dsp.callback->OnData(0, 10);
  dsp.callback->OnData(5, 10);
  EXPECT_EQ(recorder.blocks, (std::vector<std::pair<int, int>>{{0, 10}, {5, 5}}));
  double* buffer = nullptr;
  ctrl->GetData(&buffer);
  EXPECT_NE(buffer, nullptr);
  EXPECT_NE(buffer, dsp.data);
}

TEST_F(SweepTest, OtherControlsPassTheInstrumentsStartParameterOn) {
  ManualDsp& dsp = UseManualDsp(registry_, BrellModes::DspId::PN);
  std::unique_ptr<CSweepCtrl> ctrl = CreateSweepCtrl(registry_, 1);
  ctrl->Start(4321, 517);
  EXPECT_EQ(dsp.starts, (std::vector<std::pair<std::uint32_t, int>>{{4321u, 517}}));
  EXPECT_EQ(ctrl->GetCount(), 517);
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(CreateSweepCtrl(registry_, 8), nullptr);
  EXPECT_TRUE(asserts.Saw("unexpected sweep control type"));
}

// Runs one bus-triggered sweep of the instrument to its end, which must be
// a failure: its error on the status line, the shown data stale, the
// trigger system idle and no end of sweep at the handler port.
void ExpectAFailedSweep(instrtest::TestRegistry& registry, inst_type type, CInstrGlobalParam& params) {
  const auto instr = BrellInstr::CreateInstrument(registry, type, params);
  instr->SetTriggerSource(BrellInstr::kTrigSourceBus);
  instr->GetTrigSys().SetContinuous(false);
  ASSERT_TRUE(instr->GetTrigSys().Initiate(0));
  ASSERT_TRUE(instr->Trigger());
  ASSERT_TRUE(PumpUntil([&] { return !instr->IsSweepRunning(); }));
  EXPECT_NE(instrtest::StatusLine().find("System error"), std::string::npos) << instrtest::StatusLine();
  EXPECT_TRUE(instr->GetSweepFlag()) << "the shown data stay stale";
  EXPECT_TRUE(instr->GetTrigSys().IsIdle());
  EXPECT_TRUE(LogStartingWith("io24").empty()) << "no end of sweep at the handler port";
}

// The measurement controller whose PN measurement never finishes.
class NeverDone final : public CDummyMeasCtrl {
 public:
  AnaHw::Status IsMeasBusyEx(int, int* done) override {
    *done = 0;
    return 1;
  }
};

TEST_F(SweepTest, ASweepThatTimesOutFailsWithAnErrorAndTheTriggerSystemGoesOn) {
  NeverDone ctrl;
  // The DSP objects' clock moves on a thousand seconds at every look: the
  // sweep outlasts its time-out (twice its sweep time) at the first.
  std::atomic<std::uint32_t> clock{0};
  BrellInstr::DspEnv env;
  env.ctrl = &ctrl;
  env.now = [&clock] { return clock.fetch_add(1000000); };
  instrtest::TestRegistry registry(env);
  ExpectAFailedSweep(registry, inst_PN, params_);
  EXPECT_EQ(Among({kMeasuringSet, kMeasuringCleared, kGateOpenDeliver}),
            (std::vector<int>{kMeasuringSet, kMeasuringCleared, kGateOpenDeliver}));
}

// The measurement controller whose noise traces cannot be read from the
// DSP.
class UnreadableTraces final : public CDummyMeasCtrl {
 public:
  AnaHw::Status ReadPnTrace(double*, int) override { return E_FAIL; }
  AnaHw::Status ReadAmTrace(double*, int) override { return E_FAIL; }
  AnaHw::Status ReadBbTrace(double*, int) override { return E_FAIL; }
};

// A sweep whose data the controller could not read ends as a failed sweep,
// never as a measured trace.
TEST_F(SweepTest, ASweepWhoseTraceCannotBeReadFailsWithAnError) {
  for (const inst_type type : {inst_PN, inst_AM, inst_BB}) {
    SCOPED_TRACE(static_cast<int>(type));
    SetUp();  // each instrument starts from an empty log and status line
    UnreadableTraces ctrl;
    BrellInstr::DspEnv env;
    env.ctrl = &ctrl;
    instrtest::TestRegistry registry(env);
    ExpectAFailedSweep(registry, type, params_);
  }
}

}  // namespace

namespace {

// The trigger output's line of a DSP object: counts its active levels.
class TrigLine final : public IAnapciDsp {
 public:
  unsigned long AddRef() override { return ++refs; }
  unsigned long Release() override { return --refs; }
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT SetDataFolder(const wchar_t*) override { return S_OK; }
  HRESULT ReadIdBlock(uint8_t (&)[kAnapciIdBlockSize]) override { return E_FAIL; }
  HRESULT ArmPowerButton() override { return S_OK; }
  HRESULT SetTrigOutLevel(long level) override {
    if (level != idle) ++pulses;
    return S_OK;
  }
  HRESULT SetTrigOutPolarity(bool positive) override {
    idle = positive ? 0 : 1;
    return S_OK;
  }
  unsigned long refs = 1;
  long idle = 0;
  int pulses = 0;
};

// The TR controller whose narrow or wide record cannot be read.
class UnreadableRecord final : public CDummyMeasCtrl {
 public:
  explicit UnreadableRecord(bool narrow) : narrow_(narrow) {}
  AnaHw::Status ReadNtrTrace(double* frequency, double* power, double* phase) override {
    return narrow_ ? ANA_E_FAIL : CDummyMeasCtrl::ReadNtrTrace(frequency, power, phase);
  }
  AnaHw::Status ReadWtrTrace(double* values) override {
    return narrow_ ? CDummyMeasCtrl::ReadWtrTrace(values) : ANA_E_FAIL;
  }

 private:
  bool narrow_;
};

// The registry's trigger output, on at the measurement end, drives line.
CTrigOutput& OnMeasurementEnd(instrtest::TestRegistry& registry, TrigLine& line) {
  CTrigOutput& output = *registry.GetTrigOutput();
  EXPECT_EQ(output.SetHardware(&line), S_OK);
  EXPECT_EQ(output.SetState(true), S_OK);
  output.SetSelect(1);
  return output;
}

// A TR sweep on the bus trigger (the wide sweep primary, the narrow record
// read at its end): a record that cannot be read, the primary one or the
// other, fails the sweep before anything of it is signalled. The trigger
// output's measurement end is pulsed only by a sweep that measured.
TEST_F(SweepTest, ATransientSweepEitherOfWhoseRecordsCannotBeReadFailsUnsignalled) {
  struct Case {
    const char* name;
    bool narrowUnreadable;
  };
  for (const Case& c : {Case{"OtherRecord", true}, Case{"PrimaryRecord", false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    UnreadableRecord ctrl(c.narrowUnreadable);
    instrtest::TestRegistry registry(instrtest::EnvWith(ctrl));
    TrigLine line;
    CTrigOutput& output = OnMeasurementEnd(registry, line);
    ExpectAFailedSweep(registry, inst_TR, params_);
    EXPECT_EQ(line.pulses, 0) << "no measurement end";
    output.Release();
  }
  // The same sweep on a controller that reads both pulses once.
  SetUp();
  CDummyMeasCtrl ctrl;
  instrtest::TestRegistry registry(instrtest::EnvWith(ctrl));
  TrigLine line;
  CTrigOutput& output = OnMeasurementEnd(registry, line);
  const auto tr = BrellInstr::CreateInstrument(registry, inst_TR, params_);
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(*tr));
  EXPECT_FALSE(tr->GetSweepFlag());
  EXPECT_EQ(line.pulses, 1);
  output.Release();
}

// Monitor objects whose threads could not be made: a sweep of any kind
// still ends, as failed, and the trigger system goes on.
TEST_F(SweepTest, ASweepWithoutAMonitorThreadFailsWithAnError) {
  const auto previous = compat_win::SetMessageBoxHook([](HWND, const char*, const char*, UINT) { return 1; });
  BrellInstr::DspEnv env;
  env.startThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  for (const inst_type type : {inst_PN, inst_SP, inst_TR}) {
    SCOPED_TRACE(static_cast<int>(type));
    SetUp();
    instrtest::TestRegistry registry(env);
    ExpectAFailedSweep(registry, type, params_);
  }
  compat_win::SetMessageBoxHook(previous);
}

}  // namespace
