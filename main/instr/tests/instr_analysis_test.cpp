// Trace analysis on the instrument: the analysis range from the band
// markers, PN's integrated noise without its spurs (the spurs inside the
// range added back as power), the analysis box and the bulk rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/AnlyFunc.h"
#include "base/BrellAppEvents.h"
#include "base/UiSecurity.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "instr/InstrOffset.h"
#include "instr/chain/ProcChain.h"
#include "support/instr_fixture.h"
#include "support/recording_ctrl.h"
#include "testing/asserts.h"

namespace {

class InstrAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instrtest::EnsureTestTree();
    BrellEvent::ResetAppState();
    pn_.SetStart(1e3, -1);
    pn_.SetStop(1e7, -1);
  }
  void TearDown() override { UiUtil::SetSecurityLevel(0); }

  void SetXBand(double start, double stop) {
    pn_.SetAnalysisDomainX(0, 1);
    pn_.GetGraphMgr()->GetRngMkrMgr(true)->SetStart(start, 0, 0);
    pn_.GetGraphMgr()->GetRngMkrMgr(true)->SetStop(stop, 0, 0);
  }
  // A ramp 0, -0.01, -0.02 ... dBc/Hz over the axis.
  std::vector<double> Ramp() {
    std::vector<double> y(static_cast<size_t>(pn_.GetPoints(-1)));
    for (size_t i = 0; i < y.size(); ++i) y[i] = -0.01 * static_cast<double>(i);
    return y;
  }
  instrtest::RecordingCtrl ctrl_;
  instrtest::TestRegistry registry_{instrtest::EnvWith(ctrl_)};
  CInstrPN pn_{registry_, &ctrl_};
};

TEST_F(InstrAnalysisTest, StatisticsUseOnlyThePointsBetweenTheBandMarkers) {
  const std::vector<double> y = Ramp();
  pn_.SetFormattedData(0, y);
  SetXBand(1e3, 1e4);
  const std::vector<double>& x = pn_.GetXValues(-1);
  std::vector<double> inside;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] >= 1e3 && x[i] <= 1e4) inside.push_back(y[i]);
  ASSERT_EQ(inside.size(), 130u) << "one decade of the grid, both ends";
  double mean = 0;
  for (double v : inside) mean += v;
  mean /= static_cast<double>(inside.size());
  double squares = 0;
  for (double v : inside) squares += (v - mean) * (v - mean);
  const std::vector<double> results = pn_.ExecuteAnalysis(0, true, "statistics");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_NEAR(results[0], mean, 1e-12);
  EXPECT_NEAR(results[1], std::sqrt(squares / static_cast<double>(inside.size() - 1)), 1e-12);
  EXPECT_NEAR(results[2], inside.front() - inside.back(), 1e-12);

  // Y on the band markers too: only the values between -0.5 and -0.2.
  pn_.SetAnalysisDomainY(0, 1);
  pn_.GetGraphMgr()->GetRngMkrMgr(false)->SetStart(-0.5, 0, 0);
  pn_.GetGraphMgr()->GetRngMkrMgr(false)->SetStop(-0.2, 0, 0);
  const std::vector<double> narrow = pn_.ExecuteAnalysis(0, true, "statistics");
  ASSERT_EQ(narrow.size(), 3u);
  EXPECT_NEAR(narrow[2], 0.3, 1e-9);
  EXPECT_NEAR(narrow[0], -0.35, 1e-9);
}

TEST_F(InstrAnalysisTest, TheMemoryTraceIsAnalysedOnRequest) {
  pn_.SetFormattedData(0, std::vector<double>(static_cast<size_t>(pn_.GetPoints(-1)), -50.0));
  pn_.SetFormattedMemory(0, Ramp());
  EXPECT_NEAR(pn_.ExecuteAnalysis(0, true, "statistics")[2], 0, 1e-12);
  EXPECT_GT(pn_.ExecuteAnalysis(0, false, "statistics")[2], 5);
}

TEST_F(InstrAnalysisTest, IntegratedNoiseTakesTheSpursOutAndAddsThoseInsideTheRange) {
  pn_.NoiseChain().SetSpurPowerMode(0, true);
  ctrl_.carrierHz = 1e9;
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(pn_));
  const std::vector<double> x = pn_.GetXValues(-1);
  const std::vector<double> y = pn_.GetFormattedData(0);
  const std::vector<double> flags = pn_.GetDataSpurCopy(0);
  ASSERT_EQ(flags.size(), x.size());
  // The simulation's spurs lie around points 50, 250 and 275: the range
  // holds the first only.
  SetXBand(x[20], x[150]);
  int inside = 0;
  int outside = 0;
  std::vector<double> keptX;
  std::vector<double> keptY;
  double power = 0;
  double fm = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (flags[i] == 0) {
      keptX.push_back(x[i]);
      keptY.push_back(y[i]);
    } else if (i >= 20 && i <= 150) {
      ++inside;
      power += std::pow(10.0, y[i] / 10);
      fm += 2 * x[i] * x[i] * std::pow(10.0, y[i] / 10);
    } else {
      ++outside;
    }
  }
  ASSERT_GT(inside, 0) << "a spur inside the range";
  ASSERT_GT(outside, 0) << "a spur outside it";
  std::vector<double> expected;
  AnlyMgr::GetAnlyFunc("integ_noise").Execute(keptX, keptY, x[20], x[150], true, -DBL_MAX, DBL_MAX,
                                              {1e9, power, fm}, &expected);
  const std::vector<double> results = pn_.ExecuteAnalysis(0, true, "integ_noise");
  ASSERT_EQ(results.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(results[i], expected[i], std::fabs(expected[i]) * 1e-12) << i;

  // Without the spur power display the spurs stay in the data.
  pn_.NoiseChain().SetSpurPowerMode(0, false);
  std::vector<double> plain;
  AnlyMgr::GetAnlyFunc("integ_noise").Execute(x, pn_.GetFormattedData(0), x[20], x[150], true, -DBL_MAX, DBL_MAX,
                                              {1e9, 0, 0}, &plain);
  EXPECT_EQ(pn_.ExecuteAnalysis(0, true, "integ_noise"), plain);
}

TEST_F(InstrAnalysisTest, TheBoxShowsTheFunctionTheRangeAndTheResults) {
  pn_.SetFormattedData(0, Ramp());
  pn_.SetAnalysisFunction(0, "statistics");
  pn_.UpdateAnalysisAnnotation(0, 1);
  std::vector<std::string> lines = pn_.GetGraphMgr()->GetTraceTextLines(0, true);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "=== Statistics ===");
  EXPECT_EQ(lines[1], "Analysis Range X: Full Range");
  EXPECT_EQ(lines[2], "Analysis Range Y: Full Range");
  EXPECT_EQ(lines[3].rfind("Mean: ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("SDev: ", 0), 0u) << lines[4];
  EXPECT_NE(lines[5].find("dB"), std::string::npos) << lines[5];

  // Frequencies secured: the range words are stars.
  UiUtil::SetSecurityLevel(1);
  SetXBand(1e3, 1e4);
  pn_.UpdateAnalysisAnnotation(0, 1);
  lines = pn_.GetGraphMgr()->GetTraceTextLines(0, true);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Analysis Range X: ***********");
  UiUtil::SetSecurityLevel(0);

  // The integrated noise formats in the trace's units.
  pn_.SetAnalysisFunction(0, "integ_noise");
  pn_.UpdateAnalysisAnnotation(0, 1);
  lines = pn_.GetGraphMgr()->GetTraceTextLines(0, true);
  ASSERT_EQ(lines.size(), 3u + 5u);
  EXPECT_EQ(lines[0], "=== Noise ===");
  EXPECT_EQ(lines[3].rfind("Intg Noise: ", 0), 0u) << lines[3];

  // "OFF", and any name not registered, empties the box.
  for (const char* name : {"OFF", "no such function"}) {
    pn_.SetAnalysisFunction(0, name);
    pn_.UpdateAnalysisAnnotation(0, 1);
    EXPECT_TRUE(pn_.GetGraphMgr()->GetTraceTextLines(0, true).empty()) << name;
  }
}

TEST_F(InstrAnalysisTest, NothingIsAnalysedDuringABulkUpdate) {
  pn_.SetFormattedData(0, Ramp());
  pn_.SetAnalysisFunction(0, "statistics");
  pn_.BeginBulk();
  pn_.UpdateAnalysisAnnotation(0, 1);
  EXPECT_TRUE(pn_.GetGraphMgr()->GetTraceTextLines(0, true).empty()) << "the box waits for the end";
  {
    torva::test::ExpectAsserts asserts;
    EXPECT_TRUE(pn_.ExecuteAnalysis(0, true, "").empty());
    EXPECT_TRUE(asserts.Saw("analysis run during a bulk change"));
  }
  pn_.EndBulk();
  EXPECT_EQ(pn_.ExecuteAnalysis(0, true, "").size(), 3u);
}

TEST_F(InstrAnalysisTest, IntegratedNoiseBelongsToThePhaseNoiseInstrument) {
  CInstrAM am(registry_, &ctrl_);
  torva::test::ExpectAsserts asserts;
  EXPECT_TRUE(am.ExecuteAnalysis(0, true, "integ_noise").empty());
  EXPECT_TRUE(asserts.Saw("integrated noise asked of an instrument that is not PN"));
  EXPECT_EQ(am.ExecuteAnalysis(0, true, "linear_reg").size(), 2u) << "the others serve every mode";
}

}  // namespace
