// The nodes every trace has, driven through a chain whose values pass
// unconverted (the wide transient chain in its absolute format): the
// sweep averager, smoothing against a naive reference, hold, trace math,
// memory, the replay that follows a setting change, the bulk update and
// the graph output with its limit test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "graphmgr/GraphMgr.h"
#include "instr/TraceLimit.h"
#include "instr/chain/TraceChain.h"
#include "support/chain_host.h"
#include "support/instr_fixture.h"
#include "testing/asserts.h"

namespace {

using chaintest::ChainHost;
using chaintest::Constant;
using chaintest::Sweep;

// One wide transient trace of n points on X = 0 .. n - 1.
struct Wide {
  explicit Wide(int n) : host(1, n), chain(host.Make<CProcChainWTR>(n, 1)), trace(chain.GetTrace(0)) {}
  ChainHost host;
  CProcChainWTR& chain;
  CTraceChain& trace;
};

// ---- the sweep averager ------------------------------------------------------------------

struct AverageCase {
  const char* name;
  bool on;
  unsigned factor;
  std::vector<double> sweeps;
  std::vector<double> averages;
  unsigned count;
};

class SweepAverage : public ::testing::TestWithParam<AverageCase> {};

TEST_P(SweepAverage, WeightsEachSweepUntilTheFactorIsReached) {
  const AverageCase& c = GetParam();
  Wide w(3);
  IAveraging& averager = *w.chain.GetLinearAverager();
  averager.SetOn(c.on);
  averager.SetFactor(c.factor);
  for (size_t s = 0; s < c.sweeps.size(); ++s) {
    SCOPED_TRACE(s);
    Sweep(w.chain, Constant(3, c.sweeps[s]));
    EXPECT_DOUBLE_EQ(w.chain.GetOutData(0)[1], c.averages[s]);
  }
  EXPECT_EQ(averager.GetCount(), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepAverage,
    ::testing::Values(AverageCase{"FactorFour", true, 4, {1, 2, 3, 4, 5}, {1, 1.5, 2, 2.5, 3.125}, 4},
                      AverageCase{"FactorZeroPasses", true, 0, {1, 2, 3}, {1, 2, 3}, 0},
                      AverageCase{"OffPasses", false, 4, {1, 2, 3}, {1, 2, 3}, 0},
                      AverageCase{"FactorOneKeepsTheLastSweep", true, 1, {1, 2}, {1, 2}, 1}),
    instrtest::NameOfCase{});

// A preset replays the input through the averager, which averages the
// replayed sweep in once more; a restart replays nothing.
TEST(ChainTrace, APresetAveragesTheReplayedSweepInAgain) {
  Wide w(3);
  IAveraging& averager = *w.chain.GetLinearAverager();
  averager.SetOn(true);
  averager.SetFactor(4);
  Sweep(w.chain, Constant(3, 1));
  Sweep(w.chain, Constant(3, 4));
  EXPECT_DOUBLE_EQ(w.chain.GetOutData(0)[0], 2.5);
  w.chain.Restart();
  EXPECT_DOUBLE_EQ(w.chain.GetOutData(0)[0], 2.5);
  w.chain.Preset();
  EXPECT_DOUBLE_EQ(w.chain.GetOutData(0)[0], 3);  // (4 + 2.5 x 2) / 3
  EXPECT_EQ(averager.GetCount(), 3u);
}

// ---- smoothing -----------------------------------------------------------------------------------

struct WindowCase {
  const char* name;
  int points;
  double aperture;
  int halfWindow;
};

class SmoothingWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SmoothingWindow, FollowsThePointsAndTheAperture) {
  const WindowCase& c = GetParam();
  Fsmoothing smoothing("S", c.points);
  smoothing.SetAperture(c.aperture);
  EXPECT_EQ(smoothing.GetHalfWindow(), c.halfWindow);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmoothingWindow,
                         ::testing::Values(WindowCase{"Points1601At1p5", 1601, 1.5, 12},
                                           WindowCase{"Points201At1p5", 201, 1.5, 1},
                                           WindowCase{"ApertureZero", 11, 0, 0},
                                           WindowCase{"WholeSpan", 11, 100, 5},
                                           WindowCase{"BeyondTheTrace", 11, 1000, 10},
                                           WindowCase{"OnePoint", 1, 50, 0}),
                         instrtest::NameOfCase{});

// The centred mean over w points each side, clipped to the trace.
std::vector<double> NaiveSmoothing(const std::vector<double>& y, int w) {
  const int n = static_cast<int>(y.size());
  std::vector<double> out(y.size());
  for (int i = 0; i < n; ++i) {
    const int first = std::max(0, i - w);
    const int last = std::min(i + w, n - 1);
    double sum = 0;
    for (int j = first; j <= last; ++j) sum += y[static_cast<size_t>(j)];
    out[static_cast<size_t>(i)] = sum / (last - first + 1);
  }
  return out;
}

struct SmoothCase {
  const char* name;
  int points;
  double aperture;
  // A point with an extreme value (index, value); index -1: none.
  int oddIndex;
  double oddValue;
};

class SmoothedTrace : public ::testing::TestWithParam<SmoothCase> {};

TEST_P(SmoothedTrace, EqualsTheCentredMeanOverTheClippedWindow) {
  const SmoothCase& c = GetParam();
  Wide w(c.points);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-80, -60);
  std::vector<double> block(static_cast<size_t>(c.points));
  for (double& v : block) v = noise(random);
  if (c.oddIndex >= 0) block[static_cast<size_t>(c.oddIndex)] = c.oddValue;
  w.chain.SetSmoothing(0, true);
  w.chain.SetSmoothingAperture(0, c.aperture);
  Sweep(w.chain, block);
  Fsmoothing probe("S", c.points);
  probe.SetAperture(c.aperture);
  const std::vector<double> expected = NaiveSmoothing(block, probe.GetHalfWindow());
  const std::vector<double>& out = w.chain.GetOutData(0);
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    // What the trace can show: NaN and magnitudes beyond 9.9e37 are limited.
    const double shown = std::isnan(expected[i]) ? 9.9e37 : std::clamp(expected[i], -9.9e37, 9.9e37);
    EXPECT_NEAR(out[i], shown, 1e-9 * std::max(1.0, std::fabs(shown)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmoothedTrace,
    ::testing::Values(SmoothCase{"Points201At1p5", 201, 1.5, -1, 0}, SmoothCase{"Points1601At1p5", 1601, 1.5, -1, 0},
                      SmoothCase{"ApertureZeroPasses", 50, 0, -1, 0},
                      SmoothCase{"WholeSpan", 400, 100, -1, 0},
                      SmoothCase{"WindowBeyondTheTrace", 50, 250, -1, 0},
                      SmoothCase{"AHugeValueLeavesTheOthersIntact", 300, 10, 100, 1e300},
                      SmoothCase{"ANaNSpoilsOnlyItsWindows", 300, 10, 100, std::numeric_limits<double>::quiet_NaN()}),
    instrtest::NameOfCase{});

// With the half window at n - 1 nothing comes out before the last point.
TEST(ChainTrace, AWindowOfTheWholeTraceWaitsForTheLastPoint) {
  Wide w(20);
  w.chain.SetSmoothing(0, true);
  w.chain.SetSmoothingAperture(0, 500);
  w.chain.Restart();
  const std::vector<double> block = Constant(20, 3);
  w.chain.SetInputBlock(block.data(), 0, 20);
  w.chain.Update(18);
  EXPECT_EQ(w.trace.TrOutData.GetInputCount(), 0);
  w.chain.Update(19);
  EXPECT_EQ(w.trace.TrOutData.GetInputCount(), 20);
}

// ---- hold ---------------------------------------------------------------------------------------

TEST(ChainTrace, MinimumHoldTakesTheFirstSweepAfterARestartAndKeepsTheLowest) {
  Wide w(3);
  w.chain.SetHoldMode(0, 1);
  Sweep(w.chain, {5, 5, 5});
  EXPECT_EQ(w.chain.GetOutData(0), (std::vector<double>{5, 5, 5}));
  Sweep(w.chain, {3, 7, 5});
  EXPECT_EQ(w.chain.GetOutData(0), (std::vector<double>{3, 5, 5}));
  w.chain.RestartHold(0);
  Sweep(w.chain, {8, 8, 8});
  EXPECT_EQ(w.chain.GetOutData(0), (std::vector<double>{8, 8, 8}));
}

// A hold trace put in is shown against the current raw trace without
// being stored: the held buffer stays as given.
TEST(ChainTrace, AReplayThroughTheHoldShowsItWithoutStoring) {
  Wide w(3);
  w.chain.SetHoldMode(0, 2);
  Sweep(w.chain, {1, 5, 1});
  Sweep(w.chain, {2, 2, 2});
  std::vector<double> held(3);
  w.chain.GetHoldData(0, held);
  EXPECT_EQ(held, (std::vector<double>{2, 5, 2}));
  w.chain.SetHoldData(0, {9, 0, 0});
  EXPECT_EQ(w.chain.GetOutData(0), (std::vector<double>{9, 2, 2}));
  w.chain.GetHoldData(0, held);
  EXPECT_EQ(held, (std::vector<double>{9, 0, 0}));
}

TEST(ChainTrace, ANewHoldModeRestartsTheHoldAndOnlyModeZeroRecomputes) {
  Wide w(3);
  w.chain.SetHoldMode(0, 1);
  Sweep(w.chain, {4, 4, 4});
  const int presets = w.trace.TrOutData.GetPresetCount();
  w.chain.SetHoldMode(0, 2);
  std::vector<double> held(3);
  w.chain.GetHoldData(0, held);
  EXPECT_EQ(held, (std::vector<double>(3, -DBL_MAX)));
  EXPECT_EQ(w.trace.TrOutData.GetPresetCount(), presets) << "no refresh";
  w.chain.SetHoldMode(0, 0);
  EXPECT_GT(w.trace.TrOutData.GetPresetCount(), presets);
  EXPECT_EQ(w.chain.GetOutData(0), (std::vector<double>{4, 4, 4}));
}

// ---- math and memory -------------------------------------------------------------------------------

struct MathCase {
  const char* name;
  int op;
  double data;
  double memo;
  double shown;
};

class TraceMath : public ::testing::TestWithParam<MathCase> {};

TEST_P(TraceMath, CombinesTheDataWithTheFinalMemory) {
  const MathCase& c = GetParam();
  Wide w(2);
  w.chain.SetRawData(Constant(2, c.data));
  w.chain.SetOutMemo(0, Constant(2, c.memo));
  w.chain.SetMathOp(0, c.op);
  EXPECT_EQ(w.chain.GetOutData(0), Constant(2, c.shown));
  EXPECT_EQ(w.host.GraphY(0, true), Constant(2, c.shown));
  EXPECT_EQ(w.host.GraphY(0, false), Constant(2, c.memo));
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceMath,
                         ::testing::Values(MathCase{"None", 0, 6, 2, 6}, MathCase{"Sum", 1, 6, 2, 8},
                                           MathCase{"Difference", 2, 6, 2, 4}, MathCase{"Product", 3, 6, 2, 12},
                                           MathCase{"Quotient", 4, 6, 2, 3},
                                           MathCase{"QuotientOverAZeroMemory", 4, 6, 0, 0}),
                         instrtest::NameOfCase{});

// A setting that does not change recomputes nothing; a new memory
// recomputes the data only while the math uses it.
TEST(ChainTrace, OnlyAChangeRecomputesAndOnlyWhatItAffects) {
  Wide w(2);
  w.chain.SetRawData({1, 2});
  w.chain.SetMathOp(0, 2);
  int presets = w.trace.TrOutData.GetPresetCount();
  w.chain.SetMathOp(0, 2);
  w.chain.SetOffset(0, 0);
  w.chain.SetSmoothing(0, false);
  EXPECT_EQ(w.trace.TrOutData.GetPresetCount(), presets);
  w.chain.SetOutMemo(0, {1, 1});
  EXPECT_GT(w.trace.TrOutData.GetPresetCount(), presets);
  EXPECT_EQ(w.chain.GetOutData(0), (std::vector<double>{0, 1}));
  w.chain.SetMathOp(0, 0);
  presets = w.trace.TrOutData.GetPresetCount();
  w.chain.SetOutMemo(0, {5, 5});
  EXPECT_EQ(w.trace.TrOutData.GetPresetCount(), presets);
  EXPECT_EQ(w.trace.TrOutMemo.GetBuffer(), (std::vector<double>{5, 5}));
}

// The memory takes the data with its smoothing and offset settings; a
// later change of the data leaves it.
TEST(ChainTrace, DataToMemoryCopiesTheTraceAndItsSettings) {
  Wide w(3);
  w.chain.SetOffset(0, 2);
  w.chain.SetSmoothing(0, true);
  w.chain.SetSmoothingAperture(0, 100);
  Sweep(w.chain, {1, 4, 7});
  w.chain.DataToMemory(0);
  EXPECT_EQ(w.chain.GetOutMemo(0), w.chain.GetOutData(0));
  EXPECT_EQ(w.chain.GetMemoOffset(0), 2);
  EXPECT_TRUE(w.chain.GetMemoSmoothing(0));
  EXPECT_EQ(w.chain.GetMemoSmoothingAperture(0), 100);
  EXPECT_EQ(w.host.GraphY(0, false), w.chain.GetOutMemo(0));
  std::vector<double> unformatted(3);
  w.chain.GetUnfMemo(0, unformatted);
  EXPECT_EQ(unformatted, (std::vector<double>{1, 4, 7}));
  const std::vector<double> memory = w.chain.GetOutMemo(0);
  Sweep(w.chain, {0, 0, 0});
  EXPECT_EQ(w.chain.GetOutMemo(0), memory);
  w.chain.SetMemoOffset(0, 0);
  EXPECT_EQ(w.chain.GetOutMemo(0), (std::vector<double>{2.5, 4, 5.5}));
}

// ---- a setting change during a sweep, bulk updates, the graph ---------------------------------

// The whole trace after the changed node is replayed (the buffers hold a
// complete trace), then the points received so far once more, so the
// counters show the sweep's progress; nothing before the node replays.
TEST(ChainTrace, ASettingChangeMidSweepReplaysTheWholeTraceAfterTheNode) {
  Wide w(10);
  std::vector<double> first(10);
  for (int i = 0; i < 10; ++i) first[static_cast<size_t>(i)] = i;
  Sweep(w.chain, first);
  w.chain.Restart();
  const std::vector<double> second = Constant(10, 100);
  w.chain.SetInputBlock(second.data(), 0, 10);
  w.chain.Update(3);
  const int rawPresets = w.trace.TrTraceRaw.GetPresetCount();
  const int outPresets = w.trace.TrOutData.GetPresetCount();
  w.chain.SetOffset(0, 0.5);
  EXPECT_EQ(w.trace.TrTraceRaw.GetPresetCount(), rawPresets);
  EXPECT_EQ(w.trace.TrOutData.GetPresetCount(), outPresets + 2);
  EXPECT_EQ(w.trace.TrOutData.GetOutputCount(), 4);
  EXPECT_EQ(w.chain.GetOutData(0), (std::vector<double>{100.5, 100.5, 100.5, 100.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5}));
  w.chain.Update(9);
  EXPECT_EQ(w.chain.GetOutData(0), Constant(10, 100.5));
}

// Inside a bulk update the points fill the buffers, but the graph and the
// limit state stay; its end redraws and tests them.
TEST(ChainTrace, ABulkUpdateFillsTheBuffersButNotTheGraphOrTheLimitTest) {
  Wide w(4);
  CTraceLimit& limit = w.host.GetLimitMgr()->GetTrace(0);
  limit.SetUpperSegments({0, 10, 3, 10});
  limit.SetEnable(true);
  w.host.BeginBulk();
  Sweep(w.chain, {1, 20, 1, 1});
  EXPECT_EQ(w.chain.GetOutData(0), (std::vector<double>{1, 20, 1, 1}));
  EXPECT_EQ(w.host.GraphY(0, true), Constant(4, 0));
  EXPECT_TRUE(limit.IsPass());
  EXPECT_TRUE(w.host.fails.empty());
  w.host.EndBulk();
  EXPECT_EQ(w.host.GraphY(0, true), (std::vector<double>{1, 20, 1, 1}));
  EXPECT_FALSE(limit.IsPass());
  EXPECT_EQ(w.host.fails.back(), (std::pair<int, int>{0, 1}));
}

// Each data point is drawn at its X value and tested; the last point of
// the data and of the memory rebuilds the trace's analysis box.
TEST(ChainTrace, TheGraphOutputDrawsTestsAndAnnotatesTheLastPoint) {
  ChainHost host(1, 3, 100, 10);
  CProcChainWTR& chain = host.Make<CProcChainWTR>(3, 1);
  Sweep(chain, {7, 8, 9});
  const std::vector<double>& array = *host.GetGraphMgr()->GetTraceData(0, true);
  ASSERT_EQ(array.size(), 6u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(array[i], 100 + 10.0 * static_cast<double>(i), 1e-9);
  EXPECT_EQ(host.GraphY(0, true), (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(host.annotations, (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_EQ(host.fails, (std::vector<std::pair<int, int>>{{0, 0}}));
  chain.DataToMemory(0);
  EXPECT_EQ(host.annotations.back(), (std::pair<int, int>{0, 0}));
}

TEST(ChainTrace, TraceArraysOfAnotherSizeAreRefused) {
  Wide w(3);
  Sweep(w.chain, {1, 2, 3});
  torva::test::ExpectAsserts asserts;
  w.chain.SetOutData(0, {1, 2});
  std::vector<double> wrong(2);
  w.chain.GetUnfData(0, wrong);
  EXPECT_EQ(asserts.Count(), 2u);
  EXPECT_EQ(w.chain.GetOutData(0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(wrong, (std::vector<double>{0, 0}));
}

}  // namespace
