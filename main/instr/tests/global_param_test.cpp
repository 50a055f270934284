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
    ResetInstrGlobalParam();
    ClearStatusMessage();
  }
  void TearDown() override {
    SetBand(0);
    ResetInstrGlobalParam();
  }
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
    SetAttenuation(c.asked);
    EXPECT_EQ(InstrGlobalParam().attenuation, c.stored);
    int index = -1;
    Ctrl().GetInputAttenuation(&index);
    EXPECT_EQ(index, c.stored / 5);
    EXPECT_EQ(GetAttenuation(), c.stored);
  }
}

TEST_F(GlobalParams, AnOutputIsDrivenWithinItsLimitsAndWarnsOutsideABulkUpdate) {
  SetSourceVoltageHighLimit(0, 30);
  SetSourceVoltageState(0, true);
  EXPECT_FALSE(Warned("DC control out of limit"));
  SetSourceVoltageLevel(0, 40);
  EXPECT_EQ(GetSourceVoltageLevel(0), 35);  // the output's range
  bool limited = false;
  EXPECT_EQ(GetEffectiveSourceVoltage(0, &limited), 30);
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
  BeginSourceUpdate();
  SetSourceVoltageState(1, true);
  SetSourceVoltageLowLimit(1, 5);
  SetSourceVoltageLevel(1, 2);
  EXPECT_EQ(instrtest::StatusLine(), "");
  bool on = false;
  double volts = 0;
  Ctrl().GetDcPowerOutput(&on, &volts);
  EXPECT_EQ(volts, 5);
  EndSourceUpdate();
  EXPECT_TRUE(Warned("DC power out of limit")) << instrtest::StatusLine();
}

TEST_F(GlobalParams, LimitsPullEachOtherAlongAndLevelsRoundToTheResolution) {
  SetSourceVoltageLowLimit(0, 10);
  SetSourceVoltageHighLimit(0, 5);
  EXPECT_EQ(GetSourceVoltageLowLimit(0), 5);
  SetSourceVoltageLowLimit(0, 8);
  EXPECT_EQ(GetSourceVoltageHighLimit(0), 8);
  SetSourceVoltageLevel(1, 3.14159);
  EXPECT_DOUBLE_EQ(GetSourceVoltageLevel(1), 3.142);
  SetSourceVoltageDelay(1, 2.5);
  EXPECT_EQ(GetSourceVoltageDelay(1), 1.0);
}

TEST_F(GlobalParams, SourceVoltagesOffSwitchesBothOutputsOff) {
  SetSourceVoltageState(0, true);
  SetSourceVoltageState(1, true);
  SourceVoltagesOff();
  EXPECT_FALSE(GetSourceVoltageState(0));
  EXPECT_FALSE(GetSourceVoltageState(1));
  bool on = true;
  double volts = 0;
  Ctrl().GetDcPowerOutput(&on, &volts);
  EXPECT_FALSE(on);
}

}  // namespace
