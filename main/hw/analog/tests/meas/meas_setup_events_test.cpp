// The measurement set-ups and calibrations, the input level check and the
// reference supervision over the simulated boards.
#include <gtest/gtest.h>

#include <cmath>

#include "hw/analog/a21dsp/CA1DspCtrl.h"
#include "hw/analog/a21dsp/CA2DspCtrl.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"
#include "hw/analog/a21dsp/a3/CA3DspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "meas_rig.h"

namespace {

using torva::test::Answer;
using torva::test::MeasRig;
using torva::test::Words;

struct GainCase {
  const char* name;
  bool fixed;
  float offsetParam1;  // SetIfGainOffsets' first parameter: the second offset
  int32_t att, mode;
  float level;
  bool fine;
  double gain;
};

class SelectIfGainTest : public ::testing::TestWithParam<GainCase> {};

TEST_P(SelectIfGainTest, ChoosesTheStepOfTheLevelAboveTheAttenuation) {
  MeasRig rig;
  const GainCase& c = GetParam();
  ASSERT_EQ(rig.Exec(0x140001b, Words().F(c.offsetParam1).F(9.0f).F(9.0f)).hr, ANA_S_OK);
  ASSERT_EQ(rig.Exec(0x1400063, Words().D(12.5)).hr, ANA_S_OK);
  ASSERT_EQ(rig.Exec(0x1400061, Words().B(c.fixed)).hr, ANA_S_OK);
  double gain = -1;
  EXPECT_EQ(rig.Meas().SelectIfGain(c.att, c.mode, c.level, &gain, c.fine), ANA_S_OK);
  EXPECT_EQ(gain, c.gain);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SelectIfGainTest,
    ::testing::Values(GainCase{"FineMinus20", false, 0, 2, 0, -10, true, 25},
                      GainCase{"CoarseMinus20", false, 0, 2, 0, -10, false, 20},
                      GainCase{"SecondOffset", false, 3.0f, 0, 1, -10, false, 10},
                      GainCase{"FineEdgeAtOne", false, 0, 0, 0, 1, true, 0},
                      GainCase{"FineBelowMinus22", false, 0, 7, 0, -10, true, 27.5},
                      GainCase{"CoarseBelowMinus22", false, 0, 7, 0, -10, false, 30},
                      GainCase{"Fixed", true, 0, 2, 0, -10, true, 12.5}),
    [](const auto& row) { return std::string(row.param.name); });

double A4Frequency(MeasRig& rig, int32_t channel) { return rig.Exec(0x1400055, Words().I(channel)).Double(0); }

Words SpSweep(double centre) {
  return Words().I(0).D(centre).D(1e6).I(2).F(-10.0f).I(0).I(0).B(false).I(401);
}

// The A31 board's high IF is 12451171875/1000 Hz; at or below 5 GHz the LO
// lies above the signal.
TEST(MeasSetups, SpSweepPutsTheLoAboveUpToFiveGigahertzAndBelowAfter) {
  MeasRig rig;
  const double ifHz = 1.2451171875e7;
  const Answer at = rig.Exec(0x1400053, SpSweep(5.0e9));
  ASSERT_EQ(at.words.size(), 1u);
  EXPECT_EQ(at.Int(0), 401);
  EXPECT_DOUBLE_EQ(A4Frequency(rig, 0), 5.0e9 + ifHz);
  rig.Exec(0x1400053, SpSweep(5.0e9 + 1));
  EXPECT_DOUBLE_EQ(A4Frequency(rig, 0), 5.0e9 + 1 - ifHz);
}

TEST(MeasSetups, SpSweepWithOptimizeOffKeepsTheLoExactlyAtTheIf) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x140001f, Words().B(false)).hr, ANA_S_OK);
  rig.Exec(0x1400053, SpSweep(1.0e7));
  EXPECT_DOUBLE_EQ(A4Frequency(rig, 0), 1.0e7 + 3.90625e6);
}

TEST(MeasSetups, DcBusOfAnUnknownGroupResetsEveryBusAndFails) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1400072, Words().I(0x2003).I(4).I(1)).words.size(), 2u);
  const Answer answer = rig.Exec(0x1400072, Words().I(0x5000).I(4).I(1));
  EXPECT_EQ(answer.hr, ANA_E_FAIL);
  CA1DspCtrl* a1 = &rig.Bench().Sim().Parts().A1();
  CA2DspCtrl* a2 = &rig.Bench().Sim().Parts().A2();
  IA3DspCtrl* a3 = &rig.Bench().Sim().Parts().A3();
  int32_t code = 0;
  EXPECT_EQ(a1->GetDcbusSelect(&code), S_OK);
  EXPECT_EQ(code, 0x1005);
  EXPECT_EQ(a2->GetDcbusSelect(&code), S_OK);
  EXPECT_EQ(code, 0x2000);
  int a3Code = 0;
  EXPECT_EQ(a3->GetRegister5Code(&a3Code), S_OK);
  EXPECT_EQ(a3Code, 0x3000);
  for (int ch : {0, 1}) {
    int a4Code = 0;
    EXPECT_EQ(rig.Bench().Sim().Parts().A4(ch).GetDcBus(&a4Code), S_OK);
    EXPECT_EQ(a4Code, 0x4000) << ch;
  }
}

// The A3 answers every DC reading with 0 V: the coarse search stops at its
// first reading and no fine step is measured.
TEST(MeasSetups, OffsetLoopWhoseFirstReadingIsNotAboveZeroAnswersZeroVolts) {
  MeasRig rig;
  const size_t before = rig.Bench().OpsOf(1441).size();
  const Answer answer = rig.Exec(0x1400077, Words().I(0).D(20.0).I(0));
  EXPECT_EQ(answer.hr, ANA_S_OK);
  ASSERT_EQ(answer.words.size(), 2u);
  EXPECT_EQ(answer.Double(0), 0.0);
  EXPECT_EQ(rig.Bench().OpsOf(1441).size() - before, 1u);
}

void References(MeasRig& rig, int channel, bool present, bool locked) {
  AnapciSim::A4Model::Status status;
  status.refPresent = present;
  status.refLocked = locked;
  rig.A4(channel).SetStatus(status);
  rig.A4(channel).SetReferenceEdges(true);
}

TEST(MeasEvents, ResetWithBothReferencesAbsentAndUnlockedRaisesTheirWordsAndArmsTheEdges) {
  MeasRig rig;
  References(rig, 0, false, false);
  References(rig, 1, false, false);
  rig.Board().ClearAccessLog();
  EXPECT_EQ(rig.Exec(0x1400001).hr, ANA_S_OK);
  EXPECT_EQ(rig.Events(), (std::vector<uint32_t>{0x4201, 0x4202, 0x4307, 0x4304}));
  for (int slot : MeasRig::kA4Slots) {
    const std::vector<uint16_t> armed = rig.Board().WritesTo(slot, 0x02);
    ASSERT_FALSE(armed.empty()) << slot;
    EXPECT_EQ(armed.back(), 0x04 | 0x20) << slot;
  }
}

TEST(MeasEvents, ResetWithReferenceTwoPresentAndLockedSelectsItOnTheSecondChannel) {
  MeasRig rig;
  References(rig, 0, false, false);
  References(rig, 1, true, true);
  EXPECT_EQ(rig.Exec(0x1400001).hr, ANA_S_OK);
  const std::vector<uint32_t> events = rig.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], 0x4200u);
  EXPECT_EQ(events[1], 0x4303u);
  int select = 0, intRef = 0;
  EXPECT_EQ(rig.Bench().Sim().Parts().A4(1).GetRefSelect(&select), S_OK);
  EXPECT_EQ(rig.Bench().Sim().Parts().A4(1).GetIntRef(&intRef), S_OK);
  EXPECT_EQ(select, 1);
  EXPECT_EQ(intRef, 1);
}

TEST(MeasEvents, ServiceBeforeResetTouchesNoRegister) {
  MeasRig rig;
  rig.Board().ClearAccessLog();
  EXPECT_EQ(rig.Meas().ServiceReferenceInterrupt(1), ANA_S_OK);
  EXPECT_TRUE(rig.Board().AccessLog().empty());
}

}  // namespace
