// The trace analysis functions: the range of points they see, what each
// computes at the edges (no point, one point, equal X values), the lines
// of the analysis box with and without display security, and the start-up
// self test.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/AnlyFunc.h"
#include "testing/asserts.h"

namespace {

using AnlyMgr::GetAnlyFunc;
using Values = std::vector<double>;
using Lines = std::vector<std::string>;

// The display security of a level: class 1 frequencies ("Hz", "Hz/V"),
// class 2 every other value.
class Security final : public AnlyMgr::IAnlySecurity {
 public:
  explicit Security(int level) : level_(level) {}
  bool IsSecured(int mask) const override { return (level_ & mask) != 0; }
  bool IsUnitSecured(std::string_view unit) const override {
    return IsSecured(unit == "Hz" || unit == "Hz/V" ? 1 : 2);
  }

 private:
  int level_;
};

TEST(AnlySelfTest, PassesWithoutABrokenInvariant) { EXPECT_TRUE(AnlyMgr::TestAnlyMgr()); }

// ---- the range ---------------------------------------------------------------------------------

struct RangeCase {
  // Becomes part of the test's name in googletest, so it must be unique in its suite and hold only
  // letters, digits and underscores.
  std::string name;
  double xLo, xHi, yLo, yHi;
  Values x;
};

class AnlyRange : public testing::TestWithParam<RangeCase> {};

TEST_P(AnlyRange, TakesThePointsInsideBothBounds) {
  const RangeCase& c = GetParam();
  const Values x = {1, 2, 3, 4, 5};
  const Values y = {10, 20, 30, 40, 50};
  // A value in each output beforehand shows that old content is replaced, not added to.
  Values outX{-1}, outY{-1};
  AnlyMgr::ExtractRange(x, y, c.xLo, c.xHi, c.yLo, c.yHi, &outX, &outY);
  EXPECT_EQ(outX, c.x);
  Values expectedY;
  // Y is ten times X in the input, so this also checks that the pairs stay together.
  for (double v : c.x) expectedY.push_back(10 * v);
  EXPECT_EQ(outY, expectedY);
}

// At 4 the last of 13 significant digits counts steps of 1e-12. An offset of 1e-13 is under half a
// step, so the point at 4 stays in; 1e-12 puts the bound at 3.999999999999 and the point drops
// out. The Y cases are off by 1e-6, far more than such a step.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnlyRange,
    testing::Values(RangeCase{"Full", -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, {1, 2, 3, 4, 5}},
                    RangeCase{"XBoundsInclusive", 2, 4, -DBL_MAX, DBL_MAX, {2, 3, 4}},
                    // Half a 13-digit step below the last point still holds it ...
                    RangeCase{"XHighWithinHalfAStep", 2, 4 - 1e-13, -DBL_MAX, DBL_MAX, {2, 3, 4}},
                    RangeCase{"XLowWithinHalfAStep", 2 + 1e-13, 4, -DBL_MAX, DBL_MAX, {2, 3, 4}},
                    // ... a whole step does not.
                    RangeCase{"XHighAStepBelow", 2, 4 - 1e-12, -DBL_MAX, DBL_MAX, {2, 3}},
                    RangeCase{"YBoundsInclusive", -DBL_MAX, DBL_MAX, 20, 40, {2, 3, 4}},
                    RangeCase{"YJustOutside", -DBL_MAX, DBL_MAX, 20.000001, 39.999999, {3}},
                    RangeCase{"NoPointBetween", 1.01, 1.99, -DBL_MAX, DBL_MAX, {}},
                    RangeCase{"OnePoint", 5, 5, -DBL_MAX, DBL_MAX, {5}}),
    [](const auto& row) { return row.param.name; });

TEST(AnlyRangeFaults, XAndYOfDifferentSizesGiveNothing) {
  torva::test::ExpectAsserts asserts;
  Values outX{1}, outY{1};
  AnlyMgr::ExtractRange({1, 2, 3}, {1, 2}, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, &outX, &outY);
  EXPECT_TRUE(outX.empty());
  EXPECT_TRUE(outY.empty());
  // The text repeats the asserted condition, so a name changed there has to change here too.
  EXPECT_TRUE(asserts.Saw("vInX.size() == vInY.size()"));
}

// ---- the functions -------------------------------------------------------------------------

TEST(AnlyFunctions, EachNameHasItsDisplayNameAndResultCountEvenForAnEmptyRange) {
  struct Row {
    const char* name;
    const char* display;
    size_t results;
  };
  // Names without a function of their own, here average and the empty one, get the function shown
  // as OFF, which yields no results.
  for (const Row& r : {Row{"OFF", "OFF", 0}, Row{"statistics", "Statistics", 3}, Row{"integ_noise", "Noise", 6},
                       Row{"linear_reg", "Linear Regression", 2}, Row{"average", "OFF", 0}, Row{"", "OFF", 0}}) {
    SCOPED_TRACE(r.name);
    const AnlyMgr::CAnlyFunc& f = GetAnlyFunc(r.name);
    EXPECT_EQ(f.GetDisplayName(), r.display);
    // Two stale values: for OFF they must be gone to reach a count of 0.
    Values out{7, 7};
    // The points run from 1 to 3 and the range from 10 to 20, so none is left; the count of
    // results must hold all the same.
    f.Execute({1, 2, 3}, {1, 2, 3}, 10, 20, false, -DBL_MAX, DBL_MAX, {1e9, 0, 0}, &out);
    EXPECT_EQ(out.size(), r.results);
  }
}

struct ComputeCase {
  std::string name;
  std::string function;
  // For integ_noise param holds the carrier frequency, the spur power relative to the carrier and
  // the spurs' part of the squared residual FM. The other functions are given none.
  Values x, y, param;
  // Statistics yields mean, sample deviation and peak to peak: 1, 3, 5, 7 have the mean 4, the
  // deviation sqrt((9 + 1 + 1 + 9) / 3) and the spread 6. The regression yields slope, then
  // intercept. Seven copies of 0.1 are a case of their own because 0.1 has no exact binary form:
  // their computed mean may miss it by a rounding error, and a slope made from such remainders
  // would mean nothing.
  Values expected;
};

class AnlyCompute : public testing::TestWithParam<ComputeCase> {};

TEST_P(AnlyCompute, GivesTheResults) {
  const ComputeCase& c = GetParam();
  Values out;
  GetAnlyFunc(c.function).Compute(c.x, c.y, c.param, &out);
  // The loop indexes both vectors by the size of one, so a wrong count has to end the test here.
  ASSERT_EQ(out.size(), c.expected.size());
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_NEAR(out[i], c.expected[i], 1e-9 * std::max(1.0, std::fabs(c.expected[i]))) << "result " << i;
}

constexpr double kPi = std::numbers::pi;

// The RMS phase phi gives the degrees and, with f0, the jitter.
Values Noise(double dB, double width, double phi, double f0, double fm) {
  // Same order as the integ_noise results. With phi = sqrt(2e-7) = 4.47214e-4 rad this gives
  // 0.0256235 degrees and, at 1 GHz, 7.1176e-14 s. A carrier of 0 stands for none and gives no
  // jitter instead of a division by zero.
  return {dB, width, phi, phi * 180 / kPi, f0 == 0 ? 0 : phi / (2 * kPi * f0), fm};
}

// The phase is the root of twice the integrated power. For the residual FM, 2 * f * f * 1e-10 is
// 2e-4 at 1 kHz and 8e-4 at 2 kHz; the trapezoid over 1000 Hz gives 0.5, then the root is taken.
// Spurs add to both sums before the roots: 1e-7 + 1e-7 of power, and 0.5 + 0.5 for an FM of 1. A
// single point counts as 1 Hz wide, so 1e-10 plus a spur of 1e-10 makes 2e-10.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnlyCompute,
    testing::Values(
        // -100 dBc/Hz from 1 to 2 kHz: 1e-7 of the carrier's power.
        ComputeCase{"NoiseOverTwoPoints", "integ_noise", {1000, 2000}, {-100, -100}, {1e9, 0, 0},
                    Noise(-70, 1000, std::sqrt(2e-7), 1e9, std::sqrt(0.5))},
        ComputeCase{"NoiseWithSpurs", "integ_noise", {1000, 2000}, {-100, -100}, {1e9, 1e-7, 0.5},
                    Noise(10 * std::log10(2e-7), 1000, std::sqrt(4e-7), 1e9, 1)},
        ComputeCase{"NoiseOfUnorderedPointsCountsEachGapOnce", "integ_noise", {2000, 1000}, {-100, -100}, {1e9, 0, 0},
                    Noise(-70, 1000, std::sqrt(2e-7), 1e9, std::sqrt(0.5))},
        // One point: the spur power is part of the integrated noise, and
        // so of the RMS phase that follows from it.
        ComputeCase{"NoiseOfOnePointIncludesTheSpurs", "integ_noise", {1000}, {-100}, {1e9, 1e-10, 0},
                    Noise(10 * std::log10(2e-10), 1, std::sqrt(4e-10), 1e9, std::sqrt(2e-4))},
        ComputeCase{"NoiseOfNoPointAndNoSpur", "integ_noise", {}, {}, {1e9, 0, 0}, Values(6, 0.0)},
        ComputeCase{"NoiseOfSpursOnly", "integ_noise", {}, {}, {1e9, 1e-8, 4},
                    Noise(-80, 1, std::sqrt(2e-8), 1e9, 2)},
        ComputeCase{"NoiseWithoutCarrierHasNoJitter", "integ_noise", {1000, 2000}, {-100, -100}, {0, 0, 0},
                    Noise(-70, 1000, std::sqrt(2e-7), 0, std::sqrt(0.5))},
        ComputeCase{"Statistics", "statistics", {0, 1, 2, 3}, {1, 3, 5, 7}, {}, {4, std::sqrt(20.0 / 3), 6}},
        ComputeCase{"StatisticsOfOnePoint", "statistics", {0}, {-10}, {}, {-10, 0, 0}},
        ComputeCase{"StatisticsOfNoPoint", "statistics", {}, {}, {}, {0, 0, 0}},
        ComputeCase{"RegressionOfALine", "linear_reg", {1, 2, 3, 4}, {3, 5, 7, 9}, {}, {2, 1}},
        // Equal X values: no slope; the intercept is the mean of Y.
        ComputeCase{"RegressionOfEqualX", "linear_reg", {5, 5, 5}, {1, 2, 6}, {}, {0, 3}},
        ComputeCase{"RegressionOfEqualInexactX", "linear_reg", Values(7, 0.1), {1, 2, 3, 4, 5, 6, 7}, {}, {0, 4}},
        // A line over offsets of a carrier: the sums about the means keep
        // its digits.
        ComputeCase{"RegressionFarFromZero", "linear_reg", {1e9, 1e9 + 250, 1e9 + 500, 1e9 + 1000},
                    {1, 501, 1001, 2001}, {}, {2, 1 - 2e9}},
        ComputeCase{"RegressionOfOnePoint", "linear_reg", {5}, {1}, {}, {0, 0}},
        ComputeCase{"RegressionOfNoPoint", "linear_reg", {}, {}, {}, {0, 0}}),
    [](const auto& row) { return row.param.name; });

TEST(AnlyComputeFaults, IntegratedNoiseWithoutItsThreeParametersGivesZerosAndSaysSo) {
  torva::test::ExpectAsserts asserts;
  Values out;
  GetAnlyFunc("integ_noise").Compute({1000, 2000}, {-100, -100}, {1e9}, &out);
  // The failed call still yields six values, the count FormatResults requires for this function.
  EXPECT_EQ(out, Values(6, 0.0));
  EXPECT_TRUE(asserts.Saw("vParam.size() == 3"));
}

// ---- the box lines -------------------------------------------------------------------------------

struct FormatCase {
  std::string name;
  std::string function;
  Values results;
  // yDeltaUnit is the unit of a difference of Y values: the mean of a dBc/Hz trace is in dBc/Hz,
  // but its deviation and its spread are in dB.
  std::string xUnit, yUnit, yDeltaUnit;
  int security;
  Lines expected;
};

class AnlyFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(AnlyFormat, WritesTheBoxLines) {
  const FormatCase& c = GetParam();
  // The line already present checks that results are added below what the box holds.
  Lines lines{"=== header ==="};
  GetAnlyFunc(c.function).FormatResults(c.results, c.xUnit, c.xUnit, c.yUnit, c.yDeltaUnit, Security(c.security),
                                        &lines);
  Lines expected{"=== header ==="};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(lines, expected);
}

// The expected values of the case NoiseOverTwoPoints, so the texts below show them formatted:
// 7.1176e-14 s as 71.176 fsec.
const Values kNoiseResults = Noise(-70, 1000, std::sqrt(2e-7), 1e9, std::sqrt(0.5));

// Stars take the place of the number, the space and the SI prefix, while the base unit stays:
// 1.2345678 GHz turns into eleven stars and Hz. Decibel values have four decimals and a place for
// the sign. Volts stay readable at level 1, which hides frequencies only. Regression lines end in
// a space, or a space and a prefix, with no unit after it. In the phase texts the hex escape ends
// before rad because r is no hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnlyFormat,
    testing::Values(
        FormatCase{"Noise", "integ_noise", kNoiseResults, "Hz", "dBc/Hz", "dB", 0,
                   {"Intg Noise: -70.0000 dBc / 1 kHz", " RMS Noise: 447.214 \xECrad", "            25.6235 mdeg",
                    "RMS Jitter: 71.176 fsec", "Residual FM: 707.107 mHz"}},
        // Frequencies hidden: the width and the residual FM.
        FormatCase{"NoiseFrequenciesHidden", "integ_noise", kNoiseResults, "Hz", "dBc/Hz", "dB", 1,
                   {"Intg Noise: -70.0000 dBc / ****Hz", " RMS Noise: 447.214 \xECrad", "            25.6235 mdeg",
                    "RMS Jitter: 71.176 fsec", "Residual FM: *********Hz"}},
        FormatCase{"NoiseValuesHidden", "integ_noise", kNoiseResults, "Hz", "dBc/Hz", "dB", 2,
                   {"Intg Noise: *********dBc / 1 kHz", " RMS Noise: *********rad", "            *********deg",
                    "RMS Jitter: ********sec", "Residual FM: 707.107 mHz"}},
        // A trace in a level unit (no density) keeps its unit.
        FormatCase{"NoiseOfALevelTrace", "integ_noise", kNoiseResults, "Hz", "dBm", "dB", 0,
                   {"Intg Noise: -70.0000 dBm / 1 kHz", " RMS Noise: 447.214 \xECrad", "            25.6235 mdeg",
                    "RMS Jitter: 71.176 fsec", "Residual FM: 707.107 mHz"}},
        FormatCase{"StatisticsInDecibels", "statistics", {-12.5, 0.25, 3}, "Hz", "dBc/Hz", "dB", 0,
                   {"Mean: -12.5000 dBc/Hz", "SDev:  0.2500 dB", "PtoP:  3.0000 dB"}},
        FormatCase{"StatisticsInDecibelsHidden", "statistics", {-12.5, 0.25, 3}, "Hz", "dBc/Hz", "dB", 2,
                   {"Mean: *********dBc/Hz", "SDev: ********dB", "PtoP: ********dB"}},
        // Frequencies to the millihertz.
        FormatCase{"StatisticsInHertz", "statistics", {1.2345678e9, 12.3456, 300}, "s", "Hz", "Hz", 0,
                   {"Mean: 1.2345678 GHz", "SDev: 12.346 Hz", "PtoP: 300 Hz"}},
        FormatCase{"StatisticsInHertzHidden", "statistics", {1.2345678e9, 12.3456, 300}, "s", "Hz", "Hz", 1,
                   {"Mean: ***********Hz", "SDev: *******Hz", "PtoP: ****Hz"}},
        FormatCase{"StatisticsInVolts", "statistics", {1.2345678e-3, 12.3456, 300}, "s", "V", "V", 1,
                   {"Mean: 1.23457 mV", "SDev: 12.3456 V", "PtoP: 300 V"}},
        FormatCase{"RegressionInDecibels", "linear_reg", {-0.5, 3}, "Hz", "dBm", "dB", 0,
                   {"A: -0.5000 ", "B:  3.0000 "}},
        FormatCase{"RegressionInVolts", "linear_reg", {-0.5, 3}, "Hz", "V", "V", 0, {"A: -500 m", "B: 3 "}},
        FormatCase{"Off", "OFF", {}, "Hz", "V", "V", 0, {}}),
    [](const auto& row) { return row.param.name; });

// Each function insists on its own count, 3 for statistics and 6 for integ_noise. Both calls write
// to the same list, so the one check for emptiness covers them both.
TEST(AnlyFormatFaults, AWrongResultCountWritesNothing) {
  torva::test::ExpectAsserts asserts;
  Lines lines;
  GetAnlyFunc("statistics").FormatResults({1, 2}, "Hz", "Hz", "V", "V", Security(0), &lines);
  GetAnlyFunc("integ_noise").FormatResults({1, 2, 3}, "Hz", "Hz", "dBc/Hz", "dB", Security(0), &lines);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(asserts.Saw("result.size() == 3"));
  EXPECT_TRUE(asserts.Saw("result.size() == 6"));
}

}  // namespace
