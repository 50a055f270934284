#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "hw/analog/CTRCalc.h"
#include "testing/asserts.h"

namespace {

constexpr double kRate = 125e6;  // 250 MHz / 2^1
constexpr double kDs = 1 / kRate;

// a = 10 points after b = 2 and before c = 3 samples, k = 1, N = 32.
CTRCalc::CalcParams Params() {
  CTRCalc::CalcParams p;
  p.points = 10;
  p.preTrigger = 2;
  p.postTrigger = 3;
  p.start = 0;
  p.decimation = 1;
  p.division = 32;
  p.powerFactor = 2;
  p.decimationTable = {1e9, 2e9};
  return p;
}

TEST(TrCalc, ConvertsTheWordsOnceTheRecordIsComplete) {
  auto calc = std::make_unique<CTRCalc>();
  calc->SetCalcParams(Params());
  EXPECT_DOUBLE_EQ(calc->GetTimeStep(), kDs);
  EXPECT_DOUBLE_EQ(calc->GetEndTime(), 9 * kDs);
  const std::vector<float> f(15, 17.0f), p(15, 5.0f);
  calc->AddRaw(f.data(), p.data(), nullptr, 10, 0);
  EXPECT_FALSE(calc->HasData());
  calc->AddRaw(f.data(), p.data(), nullptr, 5, 10);
  ASSERT_TRUE(calc->HasData());
  calc->SetJitterCorrection(false);
  std::vector<double> values(10), power(10), phase(10, 7.0);
  calc->Compute(values.data(), power.data(), phase.data());
  for (int j = 0; j < 10; ++j) {
    EXPECT_DOUBLE_EQ(values[j], 2e9 + kRate * (17 - 16) / 32) << j;
    EXPECT_DOUBLE_EQ(power[j], 5 / (2 * 32 / kRate) * 0.01) << j;
    EXPECT_EQ(phase[j], 0) << "no phase words given";
  }
}

// The revision-A boards sample at 100 MHz: spacing and conversion follow.
TEST(TrCalc, TheSetClockGivesTheSampleSpacingAndTheFrequencyScale) {
  auto calc = std::make_unique<CTRCalc>();
  calc->SetClock(100e6);
  calc->SetCalcParams(Params());
  constexpr double kSlowRate = 50e6;  // 100 MHz / 2^1
  EXPECT_DOUBLE_EQ(calc->GetTimeStep(), 1 / kSlowRate);
  const std::vector<float> f(15, 17.0f);
  calc->AddRaw(f.data(), nullptr, nullptr, 15, 0);
  std::vector<double> values(10);
  calc->Compute(values.data(), nullptr, nullptr);
  EXPECT_DOUBLE_EQ(values[3], 2e9 + kSlowRate * (17 - 16) / 32);
}

TEST(TrCalc, WithoutParametersNothingIsTaken) {
  CTRCalc calc;
  torva::test::ExpectAsserts asserts;
  const float word = 1;
  calc.AddRaw(&word, nullptr, nullptr, 1, 0);
  EXPECT_TRUE(asserts.Saw("m_bSetCalcParams"));
  EXPECT_FALSE(calc.HasData());
  calc.SetStimulus({1.0});
  EXPECT_TRUE(asserts.Saw("TR stimulus of fewer than two points"));
}

TEST(TrCalc, AGridOutsideTheRecordGivesTheEmptyValues) {
  auto calc = std::make_unique<CTRCalc>();
  calc->SetCalcParams(Params());
  const std::vector<float> f(15, 16.0f);
  calc->AddRaw(f.data(), nullptr, nullptr, 15, 0);
  calc->SetStimulus({-10 * kDs, 0, 10 * kDs});  // before the record's first sample
  ASSERT_EQ(calc->GetPointCount(), 3);
  std::vector<double> values(3, 1), power(3), phase(3, 1);
  calc->Compute(values.data(), power.data(), phase.data());
  EXPECT_EQ(values, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(power, (std::vector<double>{0.1, 0.1, 0.1}));
  EXPECT_EQ(phase, (std::vector<double>{0, 0, 0}));
  // Half samples are interpolated.
  const std::vector<float> ramp = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  calc->SetCalcParams(Params());
  calc->SetJitterCorrection(false);
  calc->AddRaw(ramp.data(), nullptr, nullptr, 15, 0);
  calc->SetStimulus({0.5 * kDs, 1.5 * kDs});
  calc->Compute(values.data(), nullptr, nullptr);
  const double perWord = kRate / 32;
  EXPECT_NEAR(values[0], 2e9 + perWord * (2.5 - 16), 1e-6);
  EXPECT_NEAR(values[1], 2e9 + perWord * (3.5 - 16), 1e-6);
}

// Video mode 2: the trigger is where the frequency rises through the
// centre; of the two samples the one nearer to it.
TEST(TrCalc, TheTriggerSearchFindsTheRisingCrossing) {
  struct Case {
    bool first;
    int want;
  };
  for (Case c : {Case{false, 6}, Case{true, 3}}) {
    auto calc = std::make_unique<CTRCalc>();
    CTRCalc::CalcParams p = Params();
    p.videoMode = 2;
    p.windowCenter = 2e9;
    calc->SetCalcParams(p);
    calc->SetFirstThresholdTrigger(c.first);
    // Words around 16 (the centre): rising between samples 3 and 4 (3 is
    // nearer), falling, rising between 5 and 6 (6 is nearer).
    const std::vector<float> f = {10, 10, 10, 15, 20, 10, 17.5f, 20, 20, 20, 20, 20, 20, 20, 20};
    calc->AddRaw(f.data(), nullptr, nullptr, 15, 0);
    EXPECT_TRUE(calc->IsTriggerFound());
    EXPECT_EQ(calc->GetZeroSample(), c.want) << c.first;
    EXPECT_EQ(calc->GetTriggerOffset(), c.want - 2);
  }
}

// Constant frequency at the table's entry: the calibrated phase is the
// drift of the reference, integrated back from 0 at the last sample.
TEST(TrCalc, CalibratedPhaseIntegratesBackwards) {
  CTRCalc::CalcParams p = Params();
  p.reference = 2e9 + 1e5;
  const double drift = 2 * std::numbers::pi * 1e5 * kDs;
  const std::vector<float> f(15, 16.0f), ph(15, 0.0f);
  struct Case {
    bool zeroAtStart;
    bool slope;
    double first, last;
  };
  for (Case c : {Case{false, false, 14 * drift, 0}, Case{true, false, 0, -14 * drift}, Case{false, true, 0, 0}}) {
    auto calc = std::make_unique<CTRCalc>();
    calc->SetPhaseZeroAtStart(c.zeroAtStart);
    calc->SetPhaseSlopeCorrection(c.slope, 0.5);
    calc->SetJitterCorrection(false);
    calc->SetCalcParams(p);
    calc->AddRaw(f.data(), nullptr, ph.data(), 15, 0);
    calc->SetStimulus({-2 * kDs, 12 * kDs});  // the first and the last sample
    std::vector<double> phase(2);
    calc->Compute(nullptr, nullptr, phase.data());
    EXPECT_NEAR(phase[0], c.first, 1e-9) << c.zeroAtStart << c.slope;
    EXPECT_NEAR(phase[1], c.last, 1e-9) << c.zeroAtStart << c.slope;
    EXPECT_NEAR(calc->ValueAt(5 * kDs), c.slope ? 0 : (c.zeroAtStart ? -7 * drift : 7 * drift), 1e-9);
  }
  // Without calibration the words are the phase.
  auto raw = std::make_unique<CTRCalc>();
  raw->SetPhaseCalibration(false);
  raw->SetJitterCorrection(false);
  raw->SetCalcParams(p);
  const std::vector<float> words = {0, 0, 0.5f, 0.75f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  raw->AddRaw(f.data(), nullptr, words.data(), 15, 0);
  EXPECT_DOUBLE_EQ(raw->ValueAt(0.5 * kDs), 0.625);
}

}  // namespace
