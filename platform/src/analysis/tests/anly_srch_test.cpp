/*
 * Tests the peak and crossing searches on short traces whose results can be followed by hand. The
 * peak table covers a single FindPeak call, and a further test checks how FindPeaks chains such
 * calls. The crossing tests call FindNextCrossing repeatedly with the same position and index,
 * since its results depend on what the previous call left in them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analysis/AnlySrchImpl.h"

namespace {

using AnlySrch::Polarity;
using AnlySrch::Transition;

struct PeakCase {
  const char* name;
  std::vector<double> y;
  double excursion;
  Polarity polarity;
  int want;  // index of the element found, -1 for none
};

class PeakSearch : public testing::TestWithParam<PeakCase> {};

TEST_P(PeakSearch, FindsTheFirstPeakOfThePolarity) {
  const PeakCase& c = GetParam();
  const double* first = c.y.data();
  const double* last = first + c.y.size();
  const double* found = AnlySrch::FindPeak(first, last, c.excursion, c.polarity);
  // FindPeak returns the end of the range when it finds nothing, which the table writes as -1.
  EXPECT_EQ(found == last ? -1 : static_cast<int>(found - first), c.want);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A drop of 5 does not exceed an excursion of 5. In {5, 0, 5, 0} the minimum at 1 is confirmed by
// element 2, before the maximum at 2 can be confirmed by element 3. A NaN is neither above nor
// below its neighbour, so it disarms like a flat top, and the 0 after it, compared with the NaN,
// counts as flat too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeakSearch,
    testing::Values(PeakCase{"RiseAndFall", {0, 5, 0}, 3, Polarity::Positive, 1},
                    PeakCase{"ExcursionIsStrict", {0, 5, 0}, 5, Polarity::Positive, -1},
                    PeakCase{"ShallowDipRestarts", {0, 5, 3, 9, 0}, 3, Polarity::Positive, 3},
                    PeakCase{"FlatTopIsNoPeak", {0, 5, 5, 0}, 3, Polarity::Positive, -1},
                    PeakCase{"FlatTopThenNewRise", {0, 5, 5, 1, 9, 0}, 3, Polarity::Positive, 4},
                    PeakCase{"Minimum", {5, 0, 5}, 3, Polarity::Negative, 1},
                    PeakCase{"FlatBottomIsNoMinimum", {5, 0, 0, 5}, 3, Polarity::Negative, -1},
                    PeakCase{"BothTakesWhicheverEndsFirst", {5, 0, 5, 0}, 3, Polarity::Both, 1},
                    PeakCase{"BothFindsTheEarlierMaximum", {0, 4, 0, 4, 0}, 3, Polarity::Both, 1},
                    PeakCase{"NotANumberIsFlat", {0, 5, kNaN, 0}, 3, Polarity::Positive, -1},
                    PeakCase{"OneElement", {7}, 0, Polarity::Both, -1},
                    PeakCase{"Empty", {}, 0, Polarity::Both, -1}),
    [](const testing::TestParamInfo<PeakCase>& p) { return p.param.name; });

// Each search starts on the last hit, so the fall from a maximum at once counts towards the next
// minimum. The final -1 is not reported, as no rise follows to confirm it.
TEST(PeakSearch, CollectingStartsAgainAtEachPeak) {
  const std::vector<double> y{0, 6, 1, 7, 2, 8, 0, -1};
  const double* first = y.data();
  EXPECT_EQ(AnlySrch::FindPeaks(first, first + y.size(), 3, Polarity::Positive), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(AnlySrch::FindPeaks(first, first + y.size(), 3, Polarity::Negative), (std::vector<int>{2, 4}));
  EXPECT_EQ(AnlySrch::FindPeaks(first, first + y.size(), 3, Polarity::Both), (std::vector<int>{1, 2, 3, 4, 5}));
}

struct CrossingCase {
  const char* name;
  std::vector<double> y;
  double level;
  Transition transition;
  std::vector<double> want;  // every result before the first -1
};

class Crossings : public testing::TestWithParam<CrossingCase> {};

TEST_P(Crossings, AreReportedOnceEachThenMinusOne) {
  const CrossingCase& c = GetParam();
  const double* pos = c.y.data();
  const double* end = pos + c.y.size();
  int index = 0;
  std::vector<double> got;
  // Positions count up from 0, so a negative result can only mean that no crossing is left.
  for (double at; (at = AnlySrch::FindNextCrossing(c.transition, pos, end, c.level, index)) >= 0;) got.push_back(at);
  EXPECT_EQ(got, c.want);
  // The failed call moved nothing: a second one fails the same way.
  const double* before = pos;
  EXPECT_EQ(AnlySrch::FindNextCrossing(c.transition, pos, end, c.level, index), -1);
  EXPECT_EQ(pos, before);
}

// In RisingOnly the second hit lies between 0 at index 2 and 4 at index 3: 2 + (1 - 0) / (4 - 0) =
// 2.25. In EndsOnThePoint the segment from 1 to 2 starts on the level and adds no second hit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Crossings,
    testing::Values(CrossingCase{"BothWays", {0, 2, 0, 2}, 1, Transition::Both, {0.5, 1.5, 2.5}},
                    CrossingCase{"EndsOnThePoint", {0, 1, 2}, 1, Transition::Positive, {1}},
                    CrossingCase{"RisingOnly", {0, 2, 0, 4}, 1, Transition::Positive, {0.5, 2.25}},
                    CrossingCase{"FallingOnly", {2, 0, 2, 0}, 1, Transition::Negative, {0.5, 2.5}},
                    CrossingCase{"FallingOnARisingTrace", {0, 1, 2, 3}, 1.5, Transition::Negative, {}},
                    CrossingCase{"StartsOnTheLevel", {1, 1, 3}, 1, Transition::Both, {}},
                    CrossingCase{"SinglePoint", {0}, 0, Transition::Both, {}},
                    CrossingCase{"Empty", {}, 0, Transition::Both, {}}),
    [](const testing::TestParamInfo<CrossingCase>& p) { return p.param.name; });

// The first call skips two flat segments and moves position and index on by 3 together; the next
// result, 3 + 0.5, is right only if both moved alike. The transition may change between calls.
TEST(Crossings, RunningIndexCountsFromTheStartOfTheTrace) {
  const std::vector<double> y{5, 5, 5, 0, 5};
  const double* pos = y.data();
  int index = 0;
  EXPECT_EQ(AnlySrch::FindNextCrossing(Transition::Negative, pos, y.data() + y.size(), 2.5, index), 2.5);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(pos, y.data() + 3);
  EXPECT_EQ(AnlySrch::FindNextCrossing(Transition::Both, pos, y.data() + y.size(), 2.5, index), 3.5);
}

}  // namespace
