// One sweep axis: the point values and the start, stop, centre and span
// rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "instr/Stimulus.h"
#include "support/instr_fixture.h"
#include "testing/asserts.h"

namespace {

struct PointsCase {
  const char* name;
  double start;
  double stop;
  int points;
  bool log;
  std::vector<double> expected;
};

class PointValues : public ::testing::TestWithParam<PointsCase> {};

TEST_P(PointValues, RunFromStartToStop) {
  const PointsCase& c = GetParam();
  CStimulus s;
  s.Init(1601, c.log ? 1 : -1e9, 1e9, 0, c.log);
  s.SetStart(c.start);
  s.SetStop(c.stop);
  s.SetPoints(c.points);
  const std::vector<double>& v = s.GetPointValues();
  ASSERT_EQ(v.size(), c.expected.size());
  for (size_t i = 0; i < v.size(); ++i) EXPECT_DOUBLE_EQ(v[i], c.expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Axes, PointValues,
    ::testing::Values(PointsCase{"LinearAcrossZero", -1, 1, 3, false, {-1, 0, 1}},
                      PointsCase{"LinearAcrossZeroKeepsAnExactZero", -0.3, 0.3, 3, false, {-0.3, 0, 0.3}},
                      PointsCase{"Linear", 0, 10, 5, false, {0, 2.5, 5, 7.5, 10}},
                      PointsCase{"Log", 10, 1e4, 4, true, {10, 100, 1000, 1e4}},
                      PointsCase{"TwoPoints", 3, 8, 2, false, {3, 8}},
                      PointsCase{"OnePoint", 3, 8, 1, false, {3}}),
    instrtest::NameOfCase{});

TEST(Stimulus, TheExactZeroOfALinearAxisIsReallyZero) {
  CStimulus s;
  s.Init(11, -1, 1, 0, false);
  s.SetPoints(3);
  const double middle = s.GetPointValues()[1];
  EXPECT_EQ(middle, 0.0);
  EXPECT_FALSE(std::signbit(middle));
}

TEST(Stimulus, StartAndStopPullEachOtherAlong) {
  CStimulus s;
  s.Init(11, 0, 100, 1, false);
  s.SetStop(40);
  s.SetStart(60);
  EXPECT_EQ(s.GetStart(), 60);
  EXPECT_EQ(s.GetStop(), 60);
  s.SetStop(20);
  EXPECT_EQ(s.GetStart(), 20);
  EXPECT_EQ(s.GetStop(), 20);
  // Clamped into the range and rounded to the resolution.
  s.SetStop(1234.6);
  EXPECT_EQ(s.GetStop(), 100);
  s.SetStart(12.4);
  EXPECT_EQ(s.GetStart(), 12);
}

struct CenterSpanCase {
  const char* name;
  double center;
  double span;
  double start;
  double stop;
};

class CenterAndSpan : public ::testing::TestWithParam<CenterSpanCase> {};

// Range 0 .. 100, resolution 1 (centre grid 0.5).
TEST_P(CenterAndSpan, KeepTheCentreAndNarrowTheSpanAtAnEnd) {
  const CenterSpanCase& c = GetParam();
  CStimulus s;
  s.Init(11, 0, 100, 1, false);
  s.SetSpan(c.span);
  s.SetCenter(c.center);
  EXPECT_EQ(s.GetStart(), c.start);
  EXPECT_EQ(s.GetStop(), c.stop);
}

INSTANTIATE_TEST_SUITE_P(Cases, CenterAndSpan,
                         ::testing::Values(CenterSpanCase{"InTheMiddle", 50, 20, 40, 60},
                                           CenterSpanCase{"NearTheMinimum", 10, 40, 0, 20},
                                           CenterSpanCase{"NearTheMaximum", 95, 40, 90, 100},
                                           CenterSpanCase{"SnappedDownToTheGrid", 50.7, 21, 40, 61},
                                           CenterSpanCase{"TheSpanIsLimitedToTheRange", 50, 500, 0, 100}),
                         instrtest::NameOfCase{});

TEST(Stimulus, BrokenSettingsAreReportedAndIgnored) {
  CStimulus s;
  s.Init(11, 0, 100, 1, false);
  torva::test::ExpectAsserts asserts;
  s.SetPoints(0);
  EXPECT_TRUE(asserts.Saw("axis of no points"));
  EXPECT_EQ(s.GetPoints(), 2);
  s.SetLog(true);
  EXPECT_TRUE(asserts.Saw("log axis switched on with a minimum not above 0"));
  EXPECT_FALSE(s.IsLog());
  CStimulus log;
  log.Init(11, 0, 100, 1, true);
  EXPECT_TRUE(asserts.Saw("log axis set up with a minimum not above 0"));
}

}  // namespace
