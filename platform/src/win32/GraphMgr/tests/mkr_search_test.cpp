/*
 * Runs marker searches on short hand-made traces and compares the marker's resulting position with
 * a worked answer. A table of cases drives one parameterised test, which sets up marker 0,
 * searches once and reads the position back; small builder functions keep the table rows short.
 * The remaining tests cover searching all markers at once, tracking searches, a target relative to
 * a reference marker, and settings the search rejects. Positions are counted in points and may be
 * fractional, while the swept stimulus is ten times the point index, so a mix-up of the two units
 * shows up in the result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graphmgr/MkrMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "test_instrument.h"
#include "testing/asserts.h"

namespace {

using namespace GraphUtil;
using graphmgr_test::TestInstrument;

using Band = std::optional<std::pair<double, double>>;

// One search of marker 0 on a trace whose stimulus is 10 x the point index.
struct SearchCase {
  const char* name;
  std::vector<double> y;
  int type;
  int direction;
  double start;  // the marker's position before the search
  double want;   // -1: nothing found, the marker stays at start
  int polarity = POLARITY_POSITIVE;
  double excursion = 0;
  double target = 0;
  int transition = TRANSITION_RISING;
  bool continuous = true;
  // Given in stimulus units, not points: 30 to 70 covers points 3 to 7.
  Band xBand = {};  // stimulus range of the search
  Band yBand = {};  // response window of the search
};

// Peaks (excursion 2) at points 2 (9), 5 (7) and 8 (10); valleys at 3 (1) and 7 (0).
const std::vector<double> kPeaks{0, 4, 9, 1, 5, 7, 3, 0, 10, 6, 2};

class MarkerSearch : public testing::TestWithParam<SearchCase> {};

// Both outcomes are checked: a hit must land on want, and a miss must return false and leave the
// marker where it stood.
TEST_P(MarkerSearch, MovesTheMarkerOrLeavesIt) {
  const SearchCase& c = GetParam();
  TestInstrument inst(1);
  std::vector<double> x;
  for (size_t k = 0; k < c.y.size(); ++k) x.push_back(10.0 * static_cast<double>(k));
  inst.Sweep(0, x, c.y);
  CMkrMgr& m = *inst.graph.GetMkrMgr();
  m.SetActiveMkr(0, 0);
  m.PlaceMkr(c.start, 0, 0);
  m.SetContinuous(c.continuous, 0);
  m.SetSearchType(c.type, 0, 0);
  m.SetPeakPolarity(c.polarity, 0, 0);
  m.SetPeakExcursion(c.excursion, 0, 0);
  m.SetTargetValue(c.target, 0, 0);
  m.SetTargetTransition(c.transition, 0, 0);
  // An unset band leaves the search domain flag alone, so the search covers the whole trace. Start
  // goes first: if it passes the current stop it drags stop along, and the SetStop that follows
  // then puts stop in its final place.
  auto band = [&](const Band& b, bool bX) {
    if (!b) return;
    CRngMkrMgr& mgr = *inst.graph.GetRngMkrMgr(bX);
    mgr.SetStart(b->first, 0, 0);
    mgr.SetStop(b->second, 0, 0);
    m.SetSearchDomainFlag(true, bX, 0, 0);
  };
  band(c.xBand, true);
  band(c.yBand, false);
  // Read back from the manager rather than taken from c.start, so that a miss is compared with the
  // position the marker really had.
  const double before = m.GetMkrIndex(0, 0);
  const bool found = m.Search(0, 0, c.direction);
  // Zero counts as found, because point 0 is a valid result; only a negative want means a miss.
  EXPECT_EQ(found, c.want >= 0);
  EXPECT_DOUBLE_EQ(m.GetMkrIndex(0, 0), found ? c.want : before);
}

// Fills the six leading fields; the rest keep their defaults, which are positive polarity, no
// excursion, a rising target of 0, a continuous marker and no bands.
SearchCase Case(const char* name, std::vector<double> y, int type, int direction, double start, double want) {
  return SearchCase{name, std::move(y), type, direction, start, want};
}
// Excursion 2 is what makes the peaks and valleys listed above kPeaks the expected answers.
SearchCase Peak(const char* name, int direction, double start, double want, int polarity = POLARITY_POSITIVE) {
  SearchCase c = Case(name, kPeaks, SEARCH_PEAK, direction, start, want);
  c.polarity = polarity;
  c.excursion = 2;
  return c;
}
// The transition has to be given for each target case, since the rising default would hide falling
// crossings.
SearchCase Target(const char* name, std::vector<double> y, double target, int transition, int direction,
                  double start, double want) {
  SearchCase c = Case(name, std::move(y), SEARCH_TARGET, direction, start, want);
  c.target = target;
  c.transition = transition;
  return c;
}
// Edits a copy and returns it, so a table row can change a field that the builders take no
// argument for and still be a single expression.
template <typename F>
SearchCase With(SearchCase c, F f) {
  f(c);
  return c;
}

// The value 5 stands at points 1 and 3. The search starts at 4, nearer to point 3, so the result 1
// shows that the first maximum wins and not the nearest.
const std::vector<double> kTwinMaxima{1, 5, 2, 5, 0};
// Falls throughout: level 5 is crossed only downwards, so a rising search fails, and level 4 is
// met exactly at point 2.
const std::vector<double> kFalls{8, 6, 4, 2, 0};
// Level 6 is crossed at 1.5 (rising), 2.5 (falling) and 5.5 (rising). From 4.2 the nearest
// crossing is 5.5, at a distance of 1.3 against 1.7 for 2.5.
const std::vector<double> kUpDown{0, 4, 8, 4, 0, 4, 8};

// The window 0 to 9.5 shuts out the 10 at point 8, which leaves the 9 at point 2 as the highest.
// From 6.4 the peak at 5 is 1.4 away and the one at 8 is 1.6 away, so 5 is nearest. From 5 the
// valleys at 3 and 7 are equally far, and the lower index is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerSearch,
    testing::Values(
        Case("MaximumTakesTheFirstOfEqualMaxima", kTwinMaxima, SEARCH_MAX, SEARCH_BEST, 4, 1),
        Case("MinimumIgnoresTheDirection", kPeaks, SEARCH_MIN, SEARCH_RIGHT, 3, 0),
        With(Case("MaximumInsideTheResponseWindow", kPeaks, SEARCH_MAX, SEARCH_BEST, 0, 2),
             [](SearchCase& c) { c.yBand = std::make_pair(0.0, 9.5); }),
        With(Case("MaximumInsideTheStimulusBand", kPeaks, SEARCH_MAX, SEARCH_BEST, 0, 5),
             [](SearchCase& c) { c.xBand = std::make_pair(30.0, 70.0); }),
        With(Case("NothingInsideTheWindow", kPeaks, SEARCH_MAX, SEARCH_BEST, 3, -1),
             [](SearchCase& c) { c.yBand = std::make_pair(20.0, 30.0); }),
        Peak("HighestPeak", SEARCH_BEST, 0, 8),
        Peak("LowestValleyForNegativePolarity", SEARCH_BEST, 0, 7, POLARITY_NEGATIVE),
        Peak("HighestOfPeaksAndValleys", SEARCH_BEST, 0, 8, POLARITY_BOTH),
        Peak("RightPeakFromAPeakFindsTheNextOne", SEARCH_RIGHT, 2, 5),
        Peak("LeftPeak", SEARCH_LEFT, 7.5, 5),
        Peak("NoPeakToTheLeft", SEARCH_LEFT, 1.5, -1),
        Peak("NoPeakToTheRight", SEARCH_RIGHT, 8, -1),
        Peak("NearestPeak", SEARCH_NEAREST, 6.4, 5),
        Peak("NearestValleyBothSides", SEARCH_NEAREST, 5, 3, POLARITY_NEGATIVE),
        With(Peak("PeaksOutsideTheWindowDoNotCount", SEARCH_BEST, 0, 2),
             [](SearchCase& c) { c.yBand = std::make_pair(0.0, 9.5); }),
        With(Peak("NoPeakWithTooLargeAnExcursion", SEARCH_BEST, 3, -1), [](SearchCase& c) { c.excursion = 20; }),
        Target("TargetNearestCrossing", kUpDown, 6, TRANSITION_EITHER, SEARCH_BEST, 4.2, 5.5),
        Target("TargetLeftCrossing", kUpDown, 6, TRANSITION_EITHER, SEARCH_LEFT, 4.2, 2.5),
        Target("TargetRightRisingOnly", kUpDown, 6, TRANSITION_RISING, SEARCH_RIGHT, 2, 5.5),
        Target("TargetFallingOnly", kUpDown, 6, TRANSITION_FALLING, SEARCH_BEST, 6, 2.5),
        // A discrete marker cannot stop between points: a crossing within half a
        // point of it would leave it where it is, so the next one is taken.
        With(Target("DiscreteRightTargetSkipsTheCrossingAtItsPoint", kUpDown, 7, TRANSITION_EITHER, SEARCH_RIGHT, 2, 6),
             [](SearchCase& c) { c.continuous = false; }),
        Target("RisingTargetOnAFallingTrace", kFalls, 5, TRANSITION_RISING, SEARCH_BEST, 0, -1),
        Target("CrossingExactlyOnAPoint", kFalls, 4, TRANSITION_FALLING, SEARCH_BEST, 0, 2),
        With(Target("TargetOutsideTheWindow", kUpDown, 6, TRANSITION_EITHER, SEARCH_BEST, 0, -1),
             [](SearchCase& c) { c.yBand = std::make_pair(0.0, 5.0); }),
        With(Target("TargetInsideTheStimulusBand", kUpDown, 6, TRANSITION_EITHER, SEARCH_LEFT, 6, 5.5),
             [](SearchCase& c) { c.xBand = std::make_pair(35.0, 60.0); })),
    [](const testing::TestParamInfo<SearchCase>& p) { return p.param.name; });

// Six points, peaks (excursion 1) at 1 (5), 3 (9) and 5 (7).
class SearchAllPeaks : public testing::Test {
 protected:
  // The peak settings go to marker 6 alone. The tests make it the active marker, and SearchAll
  // places the other markers by its settings too.
  void SetUp() override {
    inst_.Sweep(0, {0, 10, 20, 30, 40, 50, 60}, {0, 5, 0, 9, 0, 7, 0});
    m_.SetSearchType(SEARCH_PEAK, 6, 0);
    m_.SetPeakExcursion(1, 6, 0);
  }
  // Must stay ahead of m_, which is bound to the manager inside it; members are initialised in the
  // order they are declared.
  TestInstrument inst_{1};
  CMkrMgr& m_ = *inst_.graph.GetMkrMgr();
};

// Five markers are on and there are three peaks. Marker 6 is active and takes the 9 at point 3;
// then marker 0 takes the 7 at point 5 and marker 4 the 5 at point 1. Marker 2 is skipped as the
// reference, and marker 8 finds no peak left.
TEST_F(SearchAllPeaks, ActiveMarkerTakesTheHighestAndTheOthersFollowInIndexOrder) {
  for (int i : {0, 2, 4, 6, 8}) m_.SetMkrState(true, i, 0);
  m_.PlaceMkr(0.5, 8, 0);
  m_.SetActiveMkr(6, 0);
  m_.SetRefMkr(2, 0);
  m_.SetRefMkrState(true, 0);
  m_.PlaceMkr(1.5, 2, 0);
  EXPECT_TRUE(m_.SearchAll(0));
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(6, 0), 3) << "highest peak";
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(0, 0), 5);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(4, 0), 1);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(8, 0), 0.5) << "more markers than peaks";
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(2, 0), 1.5) << "the reference marker keeps its place";
}

// A new sweep replaces the fixture's trace with valleys at 1 (4), 3 (0) and 5 (2). The active
// marker takes the deepest at 3 and marker 1 the next deepest at 5.
TEST_F(SearchAllPeaks, NegativePolarityTakesTheLowestFirst) {
  inst_.Sweep(0, {0, 10, 20, 30, 40, 50, 60}, {9, 4, 9, 0, 9, 2, 9});
  m_.SetPeakPolarity(POLARITY_NEGATIVE, 6, 0);
  m_.SetMkrState(true, 1, 0);
  m_.SetActiveMkr(6, 0);
  EXPECT_TRUE(m_.SearchAll(0));
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(6, 0), 3);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(1, 0), 5);
}

TEST_F(SearchAllPeaks, NeedsAnActiveMarkerAndAPeak) {
  // No marker has been made active yet, so the search has no settings to go by.
  EXPECT_FALSE(m_.SearchAll(0));
  m_.SetActiveMkr(6, 0);
  // The trace is only 9 high, so no peak can rise by 20; the marker must then stay at 2.
  m_.SetPeakExcursion(20, 6, 0);
  m_.PlaceMkr(2, 6, 0);
  EXPECT_FALSE(m_.SearchAll(0));
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(6, 0), 2);
}

TEST(TrackingSearch, EveryTrackingMarkerIsSearchedAndAFailureIsReported) {
  TestInstrument inst(2);
  inst.Sweep(0, {0, 10, 20, 30, 40}, {0, 3, 8, 3, 0});
  inst.Sweep(1, {0, 10, 20, 30, 40}, {5, 1, 5, 1, 5});
  CMkrMgr& m = *inst.graph.GetMkrMgr();
  // Trace 0: marker 0 tracks the maximum, marker 1 a target that is never
  // reached, marker 2 the minimum; marker 3 does not track. Markers are
  // searched whether they are on or not.
  m.SetTracking(true, 0, 0);
  m.SetTracking(true, 1, 0);
  m.SetSearchType(SEARCH_TARGET, 1, 0);
  m.SetTargetValue(50, 1, 0);
  m.PlaceMkr(1.5, 1, 0);
  m.SetTracking(true, 2, 0);
  m.SetSearchType(SEARCH_MIN, 2, 0);
  m.PlaceMkr(1, 2, 0);
  m.SetSearchType(SEARCH_MAX, 3, 0);
  m.PlaceMkr(3, 3, 0);
  // Trace 1 tracks its maximum.
  m.SetTracking(true, 0, 1);
  m.PlaceMkr(3, 0, 1);
  // The miss of marker 1 makes the result false, yet marker 2 after it is still moved. Its minimum
  // 0 occurs at points 0 and 4, and the first is taken.
  EXPECT_FALSE(m.TrackSearch(0));
  EXPECT_DOUBLE_EQ(m.GetMkrIndex(0, 0), 2);
  EXPECT_DOUBLE_EQ(m.GetMkrIndex(1, 0), 1.5);
  EXPECT_DOUBLE_EQ(m.GetMkrIndex(2, 0), 0);
  EXPECT_DOUBLE_EQ(m.GetMkrIndex(3, 0), 3);
  EXPECT_TRUE(m.TrackSearch(1));
  // All traces are processed even after a failure.
  m.PlaceMkr(3, 0, 1);
  EXPECT_FALSE(m.TrackSearchAll());
  EXPECT_DOUBLE_EQ(m.GetMkrIndex(0, 1), 0);
  // Marker 1 was the only one that could not find its goal; once it stops tracking, the whole pass
  // succeeds.
  m.SetTracking(false, 1, 0);
  EXPECT_TRUE(m.TrackSearchAll());
}

TEST(TargetSearch, TargetIsRelativeToTheReferenceMarker) {
  TestInstrument inst(1);
  inst.Sweep(0, {0, 10, 20, 30, 40}, {0, 2, 4, 6, 8});
  CMkrMgr& m = *inst.graph.GetMkrMgr();
  m.PlaceMkr(1, 3, 0);  // reference response 2
  m.SetRefMkr(3, 0);
  m.SetRefMkrState(true, 0);
  m.SetSearchType(SEARCH_TARGET, 0, 0);
  m.SetTargetValue(3, 0, 0);  // 3 above the reference: 5
  m.SetTargetTransition(TRANSITION_EITHER, 0, 0);
  EXPECT_TRUE(m.Search(0, 0, SEARCH_BEST));
  // Level 5 lies halfway between the 4 at point 2 and the 6 at point 3. Taken as an absolute
  // level, 3 would have given 1.5.
  EXPECT_DOUBLE_EQ(m.GetMkrIndex(0, 0), 2.5);
}

// Each wrong setting is put right before the next is made, so every failing search has a single
// cause and the reports come in a known order.
TEST(SearchSettings, UnknownKindsAreReportedAndFindNothing) {
  TestInstrument inst(1);
  inst.Sweep(0, {0, 10, 20}, {0, 5, 0});
  CMkrMgr& m = *inst.graph.GetMkrMgr();
  torva::test::ExpectAsserts asserts;
  m.SetSearchType(7, 0, 0);
  EXPECT_FALSE(m.Search(0, 0, SEARCH_BEST));
  m.SetSearchType(SEARCH_PEAK, 0, 0);
  m.SetPeakPolarity(3, 0, 0);
  EXPECT_FALSE(m.Search(0, 0, SEARCH_BEST));
  m.SetPeakPolarity(POLARITY_POSITIVE, 0, 0);
  EXPECT_FALSE(m.Search(0, 0, 9));
  EXPECT_EQ(asserts.Conditions(), (std::vector<std::string>{"unknown search type", "search polarity outside positive..both",
                                                           "unknown search direction"}));
  // The trace has a peak at point 1, so a marker still at 0 shows that none of the three searches
  // moved it.
  EXPECT_DOUBLE_EQ(m.GetMkrIndex(0, 0), 0);
}

// Nothing is swept, so the trace has no points and the search range is empty.
TEST(SearchSettings, EmptyTraceFindsNothing) {
  TestInstrument inst(1);
  CMkrMgr& m = *inst.graph.GetMkrMgr();
  EXPECT_FALSE(m.Search(0, 0, SEARCH_BEST));
  EXPECT_TRUE(m.GetSearchRange(0, 0).empty());
}

}  // namespace
