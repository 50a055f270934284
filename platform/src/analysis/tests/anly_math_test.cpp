/*
 * Tests ComputeMeanVariance in three ways: a table of small inputs with results worked out by
 * hand, ranges and values that have no proper result, and random traces checked against a separate
 * two-pass calculation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analysis/AnlyMath.h"

namespace {

struct MeanVarianceCase {
  const char* name;
  std::vector<double> values;
  double mean;
  double variance;
};

class MeanVariance : public testing::TestWithParam<MeanVarianceCase> {};

TEST_P(MeanVariance, GivesTheMeanAndTheSampleVariance) {
  const MeanVarianceCase& c = GetParam();
  // Neither output starts at 0, so the empty case passes only if both are written.
  double mean = -1, variance = -1;
  AnlyMgr::ComputeMeanVariance(c.values.data(), c.values.data() + c.values.size(), mean, variance);
  EXPECT_DOUBLE_EQ(mean, c.mean);
  EXPECT_DOUBLE_EQ(variance, c.variance);
}

// EightValues has squared deviations from 5 that add up to 32, divided by 7. LargeOffset deviates
// by -6, -3, 3 and 6, so 90 / 3 = 30; squares of the raw values would be near 1e18, beyond the
// integers a double holds exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeanVariance,
    testing::Values(MeanVarianceCase{"Empty", {}, 0, 0}, MeanVarianceCase{"OneValue", {4.5}, 4.5, 0},
                    MeanVarianceCase{"TwoValues", {1, 3}, 2, 2},
                    MeanVarianceCase{"EightValues", {2, 4, 4, 4, 5, 5, 7, 9}, 5, 32.0 / 7},
                    MeanVarianceCase{"AllEqual", {-3, -3, -3}, -3, 0},
                    // Far from zero the one-pass update keeps every digit of the spread.
                    MeanVarianceCase{"LargeOffset", {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}, 1e9 + 10, 30}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MeanVarianceRanges, NullAndReversedRangesCountAsEmpty) {
  const double values[] = {1, 2, 3};
  double mean = -1, variance = -1;
  AnlyMgr::ComputeMeanVariance(values + 3, values, mean, variance);
  EXPECT_EQ(mean, 0);
  EXPECT_EQ(variance, 0);
  // Set back before each call, or the zeros of the previous one would satisfy the checks.
  mean = variance = -1;
  AnlyMgr::ComputeMeanVariance(nullptr, values + 3, mean, variance);
  EXPECT_EQ(mean, 0);
  EXPECT_EQ(variance, 0);
  mean = variance = -1;
  AnlyMgr::ComputeMeanVariance(values, nullptr, mean, variance);
  EXPECT_EQ(mean, 0);
  EXPECT_EQ(variance, 0);
}

// The NaN passes through the total into the mean, while the variance is assigned only when the sum
// of squares compares greater than 0.
TEST(MeanVarianceRanges, NaNGivesANaNMeanAndNoVariance) {
  const double values[] = {1, std::numeric_limits<double>::quiet_NaN(), 3};
  double mean = 0, variance = -1;
  AnlyMgr::ComputeMeanVariance(values, values + 3, mean, variance);
  EXPECT_TRUE(std::isnan(mean));
  EXPECT_EQ(variance, 0);
}

// Against the two-pass textbook formula on random traces (fixed seed).
TEST(MeanVarianceRanges, AgreesWithTheTwoPassFormula) {
  std::mt19937 random(37);
  std::normal_distribution<double> noise(-80.0, 6.0);
  // Sizes start at 2 because the reference divides by size - 1.
  for (int size : {2, 3, 10, 401, 1601}) {
    std::vector<double> y(size);
    for (double& v : y) v = noise(random);
    double sum = 0;
    for (double v : y) sum += v;
    const double refMean = sum / size;
    double squares = 0;
    for (double v : y) squares += (v - refMean) * (v - refMean);
    const double refVariance = squares / (size - 1);

    double mean = 0, variance = 0;
    AnlyMgr::ComputeMeanVariance(y.data(), y.data() + y.size(), mean, variance);
    EXPECT_NEAR(mean, refMean, 1e-12 * std::fabs(refMean)) << size;
    // Both tolerances are relative, so they follow the scale of the noise.
    EXPECT_NEAR(variance, refVariance, 1e-10 * refVariance) << size;
  }
}

}  // namespace
