// The limit test: segments interpolated onto the trace's X values, points
// tested against the rounded limits, and the once-per-sweep result latch.
#include <gtest/gtest.h>

#include <vector>

#include "instr/TraceLimit.h"
#include "support/instr_fixture.h"
#include "testing/asserts.h"

namespace {

// Stands for "no limit" on both sides: +kNone where no upper segment covers an X value, -kNone
// where no lower one does.
constexpr double kNone = CTraceLimit::kNoLimit;

struct InterpolationCase {
  const char* name;
  // Four values per segment: X and limit of one end, then X and limit of the other. {10, -20, 100,
  // -40} runs from -20 at X 10 to -40 at X 100, so X 55, halfway, gives -30.
  std::vector<double> upper;  // flat segments
  std::vector<double> lower;
  std::vector<double> x;
  // Chooses the X scale of the interpolation: linear when false, by the logarithm of X when true.
  bool logX;
  std::vector<double> expectedUpper;
  std::vector<double> expectedLower;
};

class Interpolation : public ::testing::TestWithParam<InterpolationCase> {};

// The stimulus is set before the segments, and both limit vectors are then read back with one
// entry per X value. The size is asserted first because the loop indexes the vectors.
TEST_P(Interpolation, GivesTheLimitsAtEveryXValue) {
  const InterpolationCase& c = GetParam();
  CTraceLimit limit;
  limit.SetStimulus(c.x, c.logX);
  limit.SetUpperSegments(c.upper);
  limit.SetLowerSegments(c.lower);
  ASSERT_EQ(limit.GetUpperLimit().size(), c.x.size());
  for (size_t i = 0; i < c.x.size(); ++i) {
    SCOPED_TRACE(c.x[i]);
    EXPECT_NEAR(limit.GetUpperLimit()[i], c.expectedUpper[i], 1e-9);
    EXPECT_NEAR(limit.GetLowerLimit()[i], c.expectedLower[i], 1e-9);
  }
}

// Where segments overlap, the tighter limit wins: at X 75 the upper limits -10 and -20 give -20,
// the lower limits -60 and -50 give -50. A vertical segment follows the same rule between its own
// ends, so at X 50 the pair -10 and -30 gives -30 as upper and -10 as lower limit. On the log axis
// X 100 is midway between 10 and 1000 and gives -10, where linear interpolation would give about
// -1.8.
INSTANTIATE_TEST_SUITE_P(
    Segments, Interpolation,
    ::testing::Values(
        InterpolationCase{"OneUpperSegmentAndNoLimitBeyondIt",
                          {10, -20, 100, -40}, {}, {10, 55, 100, 1000}, false,
                          {-20, -30, -40, kNone}, {-kNone, -kNone, -kNone, -kNone}},
        InterpolationCase{"OverlappingUpperSegmentsTakeTheLower",
                          {0, -10, 100, -10, 50, -20, 150, -20}, {}, {25, 75, 125}, false,
                          {-10, -20, -20}, {-kNone, -kNone, -kNone}},
        InterpolationCase{"OverlappingLowerSegmentsTakeTheHigher",
                          {}, {0, -60, 100, -60, 50, -50, 150, -50}, {25, 75, 125}, false,
                          {kNone, kNone, kNone}, {-60, -50, -50}},
        InterpolationCase{"AVerticalSegmentGivesItsTighterEnd",
                          {50, -10, 50, -30}, {50, -10, 50, -30}, {40, 50, 60}, false,
                          {kNone, -30, kNone}, {-kNone, -10, -kNone}},
        InterpolationCase{"LogXInterpolatesInDecades",
                          {10, 0, 1000, -20}, {}, {10, 100, 1000}, true, {0, -10, -20}, {-kNone, -kNone, -kNone}},
        InterpolationCase{"ReversedEndsWorkTheSame",
                          {100, -40, 10, -20}, {}, {10, 55, 100}, false, {-20, -30, -40}, {-kNone, -kNone, -kNone}},
        InterpolationCase{"ValuesBeyondTheRangeAreClamped",
                          {0, 1e40, 10, 1e40}, {0, -1e40, 10, -1e40}, {5}, false, {kNone}, {-kNone}}),
    instrtest::NameOfCase{});

struct PointCase {
  const char* name;
  double y;
  // 0 for a pass, 1 for a value above the upper limit, -1 for one below the lower limit.
  double expected;  // point result
};

class TestPoint : public ::testing::TestWithParam<PointCase> {};

// Upper limit -20 and lower limit -60 everywhere; a value equal to either
// passes, only beyond half a rounding step does it fail.
TEST_P(TestPoint, ComparesWithinHalfARoundingStep) {
  const PointCase& c = GetParam();
  CTraceLimit limit;
  limit.SetEnable(true);
  limit.SetStimulus({1, 2}, false);
  limit.SetUpperSegments({0, -20, 10, -20});
  limit.SetLowerSegments({0, -60, 10, -60});
  // Point 0 begins the evaluation and lies well inside the limits, so the overall result depends
  // on point 1 alone.
  limit.TestPoint(0, -40);
  limit.TestPoint(1, c.y);
  EXPECT_EQ(limit.GetPointResults()[1], c.expected);
  EXPECT_EQ(limit.IsPass(), c.expected == 0);
}

// The 4e-13 case is above the limit yet passes because the excess is less than half a rounding
// step; an excess of 0.001 fails on either side.
INSTANTIATE_TEST_SUITE_P(
    Values, TestPoint,
    ::testing::Values(PointCase{"Between", -40, 0}, PointCase{"AtTheUpperLimit", -20, 0},
                      PointCase{"WithinHalfAStepAbove", -20 + 4e-13, 0}, PointCase{"AboveTheUpperLimit", -19.999, 1},
                      PointCase{"AtTheLowerLimit", -60, 0}, PointCase{"JustAboveTheLowerEdge", -60 + 1e-11, 0},
                      PointCase{"BelowTheLowerLimit", -60.001, -1}),
    instrtest::NameOfCase{});

TEST(TraceLimit, PointZeroStartsANewEvaluation) {
  CTraceLimit limit;
  limit.SetEnable(true);
  limit.SetStimulus({1, 2, 3}, false);
  limit.SetUpperSegments({0, 0, 10, 0});
  limit.TestPoint(0, -1);
  limit.TestPoint(1, 5);
  // A later point that passes doesn't undo the failure of point 1.
  limit.TestPoint(2, -1);
  EXPECT_FALSE(limit.IsPass());
  EXPECT_EQ(limit.GetPointResults(), (std::vector<double>{0, 1, 0}));
  // Testing point 0 also clears the stored result of point 1, although point 1 isn't tested again.
  limit.TestPoint(0, -1);
  EXPECT_TRUE(limit.IsPass());
  EXPECT_EQ(limit.GetPointResults(), (std::vector<double>{0, 0, 0}));
}

TEST(TraceLimit, ADisabledRecordNeverChangesAndPasses) {
  CTraceLimit limit;
  limit.SetStimulus({1, 2}, false);
  limit.SetUpperSegments({0, 0, 10, 0});
  limit.TestPoint(0, 100);
  limit.TestPoint(1, 100);
  EXPECT_TRUE(limit.IsPass());
  EXPECT_EQ(limit.GetPointResults(), (std::vector<double>{0, 0}));
  // Switching off a failed test clears its result.
  limit.SetEnable(true);
  limit.TestPoint(0, 100);
  EXPECT_FALSE(limit.IsPass());
  limit.SetEnable(false);
  EXPECT_TRUE(limit.IsPass());
}

// An added segment has both ends at X 0 with limit 0. It acts as a vertical segment there, leaving
// X -1 and 1 without a limit.
TEST(TraceLimit, AddedSegmentsAreZeroAndLimitOnlyAtZero) {
  CTraceLimit limit;
  limit.SetStimulus({-1, 0, 1}, false);
  limit.SetUpperSegmentCount(2);
  EXPECT_EQ(limit.GetUpperSegments(), (std::vector<double>(8, 0.0)));
  EXPECT_EQ(limit.GetUpperLimit(), (std::vector<double>{kNone, 0, kNone}));
  limit.SetUpperSegmentCount(1);
  EXPECT_EQ(limit.GetUpperSegmentCount(), 1);
}

TEST(TraceLimit, SegmentListsRoundTripInTheirFlatOrder) {
  CTraceLimit limit;
  const std::vector<double> flat{1, 2, 3, 4, 5, 6, 7, 8};
  // No stimulus is set here: the segment list is kept as given, whether or not there are X values
  // to interpolate onto.
  limit.SetLowerSegments(flat);
  EXPECT_EQ(limit.GetLowerSegments(), flat);
  EXPECT_EQ(limit.GetLowerSegmentCount(), 2);
}

TEST(TraceLimit, BrokenArgumentsAreReportedAndChangeNothing) {
  CTraceLimit limit;
  limit.SetEnable(true);
  limit.SetStimulus({1}, false);
  limit.SetUpperSegments({0, 0, 10, 0});
  torva::test::ExpectAsserts asserts;
  // Three values don't make a whole segment, so the list is rejected as a whole and the one
  // segment set before stays.
  limit.SetUpperSegments({1, 2, 3});
  EXPECT_TRUE(asserts.Saw("limit segment values not in fours"));
  EXPECT_EQ(limit.GetUpperSegmentCount(), 1);
  limit.SetLowerSegmentCount(-1);
  EXPECT_TRUE(asserts.Saw("negative limit segment count"));
  // With a single stimulus point the only valid index is 0.
  limit.TestPoint(1, 0);
  EXPECT_TRUE(asserts.Saw("point < m_vStim.size()"));
}

TEST(LimitMgr, ReportsOneResultPerSweepUntilTheLatchIsCleared) {
  CLimitMgr mgr(2);
  // Trace 0 stays disabled throughout, so the manager's answers come from trace 1.
  CTraceLimit& trace = mgr.GetTrace(1);
  trace.SetStimulus({1}, false);
  trace.SetUpperSegments({0, 0, 10, 0});
  // Nothing enabled: nothing to report.
  mgr.SetReported(false);
  EXPECT_FALSE(mgr.CheckResultOnce(true, -1));
  trace.SetEnable(true);
  trace.TestPoint(0, 1);
  EXPECT_FALSE(mgr.IsAllPass());
  EXPECT_TRUE(mgr.IsAnyEnabled());
  EXPECT_FALSE(mgr.CheckResultOnce(true, -1));  // a pass question gets no for a fail
  // The unmatched pass question before this did not use up the report, so the fail question still
  // gets its one yes.
  EXPECT_TRUE(mgr.CheckResultOnce(false, -1));
  EXPECT_FALSE(mgr.CheckResultOnce(false, -1));
  // Asking with -1 and asking for trace 1 share one latch: the answer already given to the first
  // silences the second until SetReported(false).
  EXPECT_FALSE(mgr.CheckResultOnce(false, 1));
  mgr.SetReported(false);
  EXPECT_TRUE(mgr.CheckResultOnce(false, 1));
  // The latch is set after construction.
  CLimitMgr fresh(1);
  fresh.GetTrace(0).SetEnable(true);
  EXPECT_FALSE(fresh.CheckResultOnce(true, -1));
}

TEST(LimitMgr, ABadTraceIsReportedAndThrows) {
  CLimitMgr mgr(1);
  torva::test::ExpectAsserts asserts;
  // A bad index is both asserted and thrown, since a reference return leaves no value to signal
  // the error. With one trace, index 1 is the first beyond the end.
  EXPECT_THROW(mgr.GetTrace(1), std::out_of_range);
  EXPECT_TRUE(asserts.Saw("limit trace beyond the traces"));
  EXPECT_THROW(mgr.GetTrace(-1), std::out_of_range);
  EXPECT_TRUE(asserts.Saw("negative limit trace"));
}

}  // namespace
