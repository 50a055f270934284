// The analyzer's global settings on the simulated measurement controller:
// the attenuator per input band and the DC source outputs with their
// limits and out-of-limit warnings.
#include <gtest/gtest.h>

#include "base/BrellEvent.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "instr/InstrGlobalParam.h"
#include "support/instr_fixture.h"

namespace {

IMeasCtrl& Ctrl() {
  IMeasCtrl* ctrl = nullptr;
  GetMeasCtrl(&ctrl);
  return *ctrl;
}

class GlobalParams : public ::testing::Test {
 protected:
  void SetUp() override {
    instrtest::EnsureTestTree();
    ClearStatusMessage();
  }
  void TearDown() override { SetBand(0); }
  // The downconverter settings that give the input band (0, 3 or 8).
  static void SetBand(int band) {
    Ctrl().SetDconvState(band != 0);
    Ctrl().SetDconvInput(1);
    Ctrl().SetDconvMExternal(band - 2);
    int actual = -1;
    Ctrl().GetDconvBand(&actual);
    ASSERT_EQ(actual, band);
  }
  // Warning 571 is "DC control out of limit", 570 "DC power out of limit".
  static bool Warned(const char* text) { return instrtest::StatusLine().find(text) != std::string::npos; }

  // On the simulated controller of the test program (GetMeasCtrl's).
  CInstrGlobalParam params_;
};

struct AttenuationCase {
  int band;
  double asked;
  int stored;
};

TEST_F(GlobalParams, TheInputBandDecidesTheAttenuation) {
  const AttenuationCase cases[] = {
      {0, 7, 5},  {0, 2.4, 0}, {0, 2.5, 5}, {0, 33, 35}, {0, 80, 35},
      {3, 7, 10}, {3, 35, 10}, {8, 20, 20}, {8, 5, 10},
  };
  for (const AttenuationCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "band " << c.band << ", " << c.asked << " dB");
    SetBand(c.band);
    params_.SetAttenuation(c.asked);
    EXPECT_EQ(params_.attenuation, c.stored);
    int index = -1;
    Ctrl().GetInputAttenuation(&index);
    EXPECT_EQ(index, c.stored / 5);
    EXPECT_EQ(params_.GetAttenuation(), c.stored);
  }
}

TEST_F(GlobalParams, AnOutputIsDrivenWithinItsLimitsAndWarnsOutsideABulkUpdate) {
  params_.SetSourceVoltageHighLimit(0, 30);
  params_.SetSourceVoltageState(0, true);
  EXPECT_FALSE(Warned("DC control out of limit"));
  params_.SetSourceVoltageLevel(0, 40);
  EXPECT_EQ(params_.GetSourceVoltageLevel(0), 35);  // the output's range
  bool limited = false;
  EXPECT_EQ(params_.GetEffectiveSourceVoltage(0, &limited), 30);
  EXPECT_TRUE(limited);
  bool on = false;
  double volts = 0;
  Ctrl().GetDcControlOutput(&on, &volts);
  EXPECT_TRUE(on);
  EXPECT_EQ(volts, 30);
  EXPECT_TRUE(Warned("DC control out of limit")) << instrtest::StatusLine();
  EXPECT_FALSE(Warned("DC power out of limit"));
}

TEST_F(GlobalParams, ABulkUpdateChecksTheLimitsOnceAtItsEnd) {
  params_.BeginSourceUpdate();
  params_.SetSourceVoltageState(1, true);
  params_.SetSourceVoltageLowLimit(1, 5);
  params_.SetSourceVoltageLevel(1, 2);
  EXPECT_EQ(instrtest::StatusLine(), "");
  bool on = false;
  double volts = 0;
  Ctrl().GetDcPowerOutput(&on, &volts);
  EXPECT_EQ(volts, 5);
  params_.EndSourceUpdate();
  EXPECT_TRUE(Warned("DC power out of limit")) << instrtest::StatusLine();
}

TEST_F(GlobalParams, LimitsPullEachOtherAlongAndLevelsRoundToTheResolution) {
  params_.SetSourceVoltageLowLimit(0, 10);
  params_.SetSourceVoltageHighLimit(0, 5);
  EXPECT_EQ(params_.GetSourceVoltageLowLimit(0), 5);
  params_.SetSourceVoltageLowLimit(0, 8);
  EXPECT_EQ(params_.GetSourceVoltageHighLimit(0), 8);
  params_.SetSourceVoltageLevel(1, 3.14159);
  EXPECT_DOUBLE_EQ(params_.GetSourceVoltageLevel(1), 3.142);
  params_.SetSourceVoltageDelay(1, 2.5);
  EXPECT_EQ(params_.GetSourceVoltageDelay(1), 1.0);
}

TEST_F(GlobalParams, SourceVoltagesOffSwitchesBothOutputsOff) {
  params_.SetSourceVoltageState(0, true);
  params_.SetSourceVoltageState(1, true);
  params_.SourceVoltagesOff();
  EXPECT_FALSE(params_.GetSourceVoltageState(0));
  EXPECT_FALSE(params_.GetSourceVoltageState(1));
  bool on = true;
  double volts = 0;
  Ctrl().GetDcPowerOutput(&on, &volts);
  EXPECT_FALSE(on);
}

}  // namespace
