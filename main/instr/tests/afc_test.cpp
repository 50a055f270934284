// The automatic frequency control: the target on the user's side of the
// up/down converter and inside its band, the limits, and AFC runs on a
// controller whose FP point follows the control voltage.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/BrellEvent.h"
#include "instr/Afc.h"
#include "instr/InstrGlobalParam.h"
#include "instr/InstrOffset.h"
#include "support/instr_fixture.h"
#include "support/recording_ctrl.h"

namespace {

class AfcTest : public ::testing::Test {
 protected:
  // The status line outlives a single test, so it is emptied here; tests that expect a message, or
  // none, depend on that.
  void SetUp() override {
    instrtest::EnsureTestTree();
    ClearStatusMessage();
  }

  // Global parameters as at start (the AFC with them).
  void ResetParams() { params_ = std::make_unique<CInstrGlobalParam>(); }
  // ResetParams replaces the whole object, so a reference taken through these accessors must not
  // be kept across it.
  CInstrGlobalParam& Params() { return *params_; }
  CAfc& Afc() { return params_->Afc(); }
  CAfcRecord& Record() { return Afc().Record(); }
  static bool Shown(const char* text) { return instrtest::StatusLine().find(text) != std::string::npos; }
  // The control voltage on at level volts.
  void ControlVoltage(double volts) {
    EXPECT_EQ(Params().SetSourceVoltageState(0, true), S_OK);
    EXPECT_EQ(Params().SetSourceVoltageLevel(0, volts), S_OK);
  }

  instrtest::RecordingCtrl ctrl_;
  std::unique_ptr<CInstrGlobalParam> params_ = std::make_unique<CInstrGlobalParam>();
};

// ---- target, bands and limits --------------------------------------------------------------

TEST_F(AfcTest, TheTargetIsEnteredAndReadOnTheConvertedSide) {
  struct Case {
    const char* name;
    bool active;
    bool subtracting;
    double entered;
    double stored;
  };
  // With the offset at 3 GHz, the lower sideband stores 3e9 - 2.5e9 = 5e8 and the upper one 3.5e9
  // - 3e9 = 5e8. With the converter off the value is stored as entered, except that 9e9 is cut to
  // 7e9, the top of the input range.
  const Case cases[] = {
      {"lower sideband, offset 3 GHz", true, true, 2.5e9, 5e8},
      {"upper sideband, offset 3 GHz", true, false, 3.5e9, 5e8},
      {"converter off", false, false, 2.5e9, 2.5e9},
      {"inside the band's range", false, false, 9e9, 7e9},
  };
  for (const Case& c : cases) {
    ResetParams();
    Afc().SetConversion(3e9, c.active, c.subtracting);
    Afc().SetTargetFrequency(c.entered);
    EXPECT_EQ(Record().target, c.stored) << c.name;
    // With the converter on, the stored value must convert back to exactly what was entered. With
    // it off, the reader gets the stored value, which for the last case is the limited 7e9.
    EXPECT_EQ(Afc().GetTargetFrequency(), c.active ? c.entered : c.stored) << c.name;
  }
}

// The stored target is the frequency at the analyzer's input: a new
// conversion changes only what the user reads.
TEST_F(AfcTest, TheInputSideTargetStaysWhenTheConverterChanges) {
  Afc().SetTargetFrequency(5e8);
  Afc().SetConversion(3e9, true, true);
  EXPECT_EQ(Record().target, 5e8);
  // Read through the lower sideband, the stored 5e8 becomes 3e9 - 5e8 = 2.5e9.
  EXPECT_EQ(Afc().GetTargetFrequency(), 2.5e9);
  Afc().SetConversion(3e9, false, true);
  EXPECT_EQ(Afc().GetTargetFrequency(), 5e8);
  // A new input path keeps it inside its range.
  Afc().SetInputPath(2, 3e9, 26.5e9);
  // 5e8 lies below the new path's range of 3e9 to 26.5e9 and is raised to its lower end.
  EXPECT_EQ(Record().target, 3e9);
  // The path number is again 2, so the different range passed with it is not taken over and the
  // target stays at 3e9.
  Afc().SetInputPath(2, 1e7, 7e9);
  EXPECT_EQ(Record().target, 3e9) << "the same path changes nothing";
}

TEST_F(AfcTest, TheTargetChoosesItsBandAndABandChosenByHandNarrowsIt) {
  Afc().SetTargetFrequency(2e9);
  EXPECT_EQ(Afc().GetBandPathGroup1(), 1);
  Afc().SetBandPathGroup1(0);
  EXPECT_EQ(Afc().GetTargetFrequency(), 1.5e9);
  Afc().SetTargetFrequency(1e8);
  EXPECT_EQ(Afc().GetBandPathGroup1(), 0);
  // 1e9 fits both bands, so it neither changes the band here nor moves when band 1 is chosen next.
  Afc().SetTargetFrequency(1e9);
  EXPECT_EQ(Afc().GetBandPathGroup1(), 0) << "in between the band stays";
  Afc().SetBandPathGroup1(1);
  EXPECT_EQ(Afc().GetTargetFrequency(), 1e9);
  Afc().SetTargetFrequency(1e8);
  // Band 1 cannot hold 1e8, so the target rises to the band's lower end, 3e8.
  Afc().SetBandPathGroup1(1);
  EXPECT_EQ(Afc().GetTargetFrequency(), 3e8);

  Afc().SetInputPath(2, 3e9, 26.5e9);
  Afc().SetTargetFrequency(2e10);
  EXPECT_EQ(Afc().GetBandPathGroup2(), 1);
  Afc().SetBandPathGroup2(0);
  EXPECT_EQ(Afc().GetTargetFrequency(), 1e10);
  Afc().SetTargetFrequency(5e9);
  Afc().SetBandPathGroup2(1);
  EXPECT_EQ(Afc().GetTargetFrequency(), 9e9);
}

// Limits are kept to four decimals and within -15 to 35. Setting one past the other drags the
// other along, so the low limit never ends up above the high one: a high limit of -20 becomes -15
// and pulls the low limit down from 1.2346.
TEST_F(AfcTest, TheLimitsAreRoundedClampedAndPushEachOther) {
  Afc().SetLowLimit(1.23456);
  EXPECT_DOUBLE_EQ(Afc().GetLowLimit(), 1.2346);
  Afc().SetHighLimit(-20);
  EXPECT_EQ(Afc().GetHighLimit(), -15);
  EXPECT_EQ(Afc().GetLowLimit(), -15) << "the low limit follows";
  Afc().SetLowLimit(40);
  EXPECT_EQ(Afc().GetLowLimit(), 35);
  EXPECT_EQ(Afc().GetHighLimit(), 35);
}

// ---- runs ---------------------------------------------------------------------------------------

TEST_F(AfcTest, ADeviceAlreadyInToleranceTakesOnePointAndNoStep) {
  ControlVoltage(1.5);
  Afc().SetLogState(true);
  // 9 kHz above the 1 GHz target is still within the tolerance, so the run ends after its first
  // point. The voltage stays at 1.5 and the log holds just that point, with the set sensitivity of
  // 1e8 Hz per volt.
  ctrl_.pointFrequency = [] { return 1e9 + 9000; };
  EXPECT_TRUE(Afc().Execute(ctrl_, false, 1));
  EXPECT_EQ(ctrl_.Calls("SetupFpSweep"), (std::vector<std::string>{"SetupFpSweep 1 1e+09 0"}));
  EXPECT_EQ(Params().GetSourceVoltageLevel(0), 1.5);
  EXPECT_EQ(Afc().GetLogCount(), 1);
  EXPECT_EQ(Afc().GetFrequencyLog(), (std::vector<double>{1e9 + 9000}));
  EXPECT_EQ(Afc().GetVoltageLog(), (std::vector<double>{1.5}));
  EXPECT_EQ(Afc().GetSensitivityLog(), (std::vector<double>{1e8}));
  EXPECT_EQ(ctrl_.Calls("SetUdcOffset"),
            (std::vector<std::string>{"SetUdcOffsetState 0", "SetUdcOffsetFreq 3e+09"}));
}

TEST_F(AfcTest, TheStepsLearnTheDevicesSensitivityAndReachTheTarget) {
  // The device tunes 30 MHz per volt from 900 MHz; the set sensitivity is
  // 100 MHz per volt.
  ControlVoltage(0);
  Afc().SetLogState(true);
  Afc().SetIterations(5);
  ctrl_.pointFrequency = [this] { return 9e8 + 3e7 * Params().GetEffectiveSourceVoltage(0, nullptr); };
  EXPECT_TRUE(Afc().Execute(ctrl_, false, 1));
  EXPECT_EQ(Afc().GetLogCount(), 3);
  // At 0 V the device gives 9e8, and 1e8 Hz missing at 1e8 Hz per volt makes a step of 1 V. There
  // it gives 9.3e8, so the learned slope is 3e7 Hz per volt. The missing 7e7 Hz then add 7/3 V,
  // which reaches 10/3 V and the target at the third point.
  EXPECT_EQ(Afc().GetSensitivityLog(), (std::vector<double>{1e8, 1e8, 3e7}));
  EXPECT_NEAR(Params().GetSourceVoltageLevel(0), 10.0 / 3, 1e-4);
  // The learned slope serves the run only and must not overwrite the user's setting.
  EXPECT_EQ(Afc().GetSensitivity(), 1e8) << "the setting stays";
  EXPECT_EQ(Afc().GetLoggedTarget(), 1e9);
}

TEST_F(AfcTest, RunsThatCannotSucceedEndWithError330) {
  struct Case {
    const char* name;
    double level;
    double outputHigh;
    int iterations;
    std::vector<unsigned> events;
    double frequency;
    int points;
  };
  // In the first case the 1e8 Hz error asks for 3 V, but the output limit holds it at 2 V, so a
  // second point would bring nothing new. In the second the frequency is on target and only the
  // event 0x4100 makes the run fail. In the third the frequency never moves, so all three
  // iterations are used up.
  const Case cases[] = {
      {"a step clamped back to the same voltage", 2, 2, 5, {}, 9e8, 1},
      {"a failing analog event", 1, 35, 5, {0x1234, 0x4100}, 1e9, 1},
      {"no iteration left", 1, 35, 3, {}, 9e8, 3},
  };
  for (const Case& c : cases) {
    ResetParams();
    ClearStatusMessage();
    // The controller is shared by all cases, so its calls are cleared to make the number of points
    // count for one case alone.
    ctrl_.calls.clear();
    EXPECT_EQ(Params().SetSourceVoltageHighLimit(0, c.outputHigh), S_OK);
    ControlVoltage(c.level);
    Afc().SetIterations(c.iterations);
    ctrl_.pointEvents = c.events;
    const double frequency = c.frequency;
    ctrl_.pointFrequency = [frequency] { return frequency; };
    EXPECT_FALSE(Afc().Execute(ctrl_, false, 1)) << c.name;
    EXPECT_TRUE(Shown("AFC out of loop")) << c.name << ": " << instrtest::StatusLine();
    EXPECT_EQ(ctrl_.Calls("SetupFpSweep").size(), static_cast<size_t>(c.points)) << c.name;
  }
  // An event outside the failing ones is ignored.
  ResetParams();
  ControlVoltage(1);
  ctrl_.pointEvents = {0x1234};
  // The device is on target, so only the event could make this run fail.
  ctrl_.pointFrequency = [] { return 1e9; };
  EXPECT_TRUE(Afc().Execute(ctrl_, false, 1));
}

TEST_F(AfcTest, WithTheControlVoltageOffItOnlyWarnsAndClearsTheLog) {
  ControlVoltage(1);
  Afc().SetLogState(true);
  // This run fails on purpose, but it leaves points in the log; without them the check for an
  // empty log further down would prove nothing.
  ctrl_.pointFrequency = [] { return 9e8; };
  EXPECT_FALSE(Afc().Execute(ctrl_, false, 1));
  ASSERT_GT(Afc().GetLogCount(), 0);
  ClearStatusMessage();
  EXPECT_EQ(Params().SetSourceVoltageState(0, false), S_OK);
  // Drops the calls of the first run, so that the list stays empty only if the second run never
  // reaches the controller.
  ctrl_.calls.clear();
  EXPECT_FALSE(Afc().Execute(ctrl_, false, 1));
  EXPECT_TRUE(Shown("DC control output ON required in AFC")) << instrtest::StatusLine();
  EXPECT_EQ(Afc().GetLogCount(), 0);
  EXPECT_TRUE(Afc().GetFrequencyLog().empty());
  EXPECT_TRUE(Afc().GetVoltageLog().empty());
  EXPECT_TRUE(ctrl_.calls.empty()) << "nothing measured";
}

TEST_F(AfcTest, TheExternalMixerPathAndAFailedCarrierSearchReturnSilently) {
  ControlVoltage(1);
  Afc().SetInputPath(8, 1e7, 7e9);
  // The run returns false before the carrier search it was asked for, as the controller sees no
  // call at all.
  EXPECT_FALSE(Afc().Execute(ctrl_, true, 1));
  EXPECT_TRUE(ctrl_.calls.empty());
  Afc().SetInputPath(2, 3e9, 26.5e9);
  Afc().SetTargetFrequency(5e9);
  // A search status other than 0 ends the run before any point is set up and, unlike a run out of
  // loop, leaves no message.
  ctrl_.searchStatus = 4;
  EXPECT_FALSE(Afc().Execute(ctrl_, true, 1));
  EXPECT_EQ(instrtest::StatusLine(), "");
  EXPECT_TRUE(ctrl_.Calls("SetupFpSweep").empty());
  // A carrier found: the first point is measured there.
  ctrl_.searchStatus = 0;
  ctrl_.searchFound = 5.001e9;
  ctrl_.pointFrequency = [] { return 5e9; };
  EXPECT_TRUE(Afc().Execute(ctrl_, true, 1));
  // The sweep is set up at the found 5.001e9 and not at the target of 5e9. The reading is on
  // target, so one point is enough.
  EXPECT_EQ(ctrl_.Calls("SetupFpSweep"), (std::vector<std::string>{"SetupFpSweep 1 5.001e+09 0"}));
}

// ---- before a sweep ----------------------------------------------------------------------------

TEST_F(AfcTest, TheInstrumentsWithAfcRunItBeforeTheirSweep) {
  instrtest::TestRegistry registry(instrtest::EnvWith(ctrl_));
  CInstrPN pn(registry, &ctrl_, &Params());
  CInstrBB bb(registry, &ctrl_, &Params());
  Afc().SetState(true);
  EXPECT_EQ(pn.GetAfcActivity(), 1) << "on, without the control voltage";
  EXPECT_EQ(bb.GetAfcActivity(), 0) << "BB has no AFC";
  // A missing control voltage must not stop the sweep, so the call still succeeds and only the
  // status line tells the user.
  EXPECT_EQ(pn.PrepareAfc(), S_OK) << "a warning";
  EXPECT_TRUE(Shown("DC control output ON required in AFC")) << instrtest::StatusLine();
  ClearStatusMessage();
  EXPECT_EQ(bb.PrepareAfc(), S_OK);
  EXPECT_EQ(instrtest::StatusLine(), "");

  // With the control voltage on, PN's set-up is preceded by one AFC run.
  ControlVoltage(1);
  ASSERT_EQ(pn.GetAfcActivity(), 2);
  // The index checked below counts from the start of this sweep, so earlier calls have to go
  // first.
  ctrl_.calls.clear();
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(pn));
  // An assertion and not an expectation, because calls[2] below would read past the end of a
  // shorter list.
  ASSERT_GE(ctrl_.calls.size(), 4u);
  EXPECT_EQ(ctrl_.calls[2], "SetupFpSweep 1 1e+09 0") << "the AFC's point first";
  EXPECT_EQ(ctrl_.Calls("SetupPnSweep").size(), 1u);

  // On the external-mixer path PN has no AFC.
  ctrl_.path = 8;
  // The path is changed at the controller alone, so the activity has to follow the controller's
  // current path and not the one that held for the sweep above.
  EXPECT_EQ(pn.GetAfcActivity(), 0);
}

}  // namespace
