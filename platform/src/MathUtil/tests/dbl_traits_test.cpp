#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "SelfTestCases.h"
#include "testing/asserts.h"
#include "testing/row_names.h"

namespace {

namespace Cases = MathUtil::Cases;
using MathUtil::CDblTraits;
using MathUtil::CDblTraitsBase;
using MathUtil::STEP_DOWN;
using MathUtil::STEP_NEAR;
using MathUtil::STEP_UP;

// Results are compared as the instrument compares them: within the default
// 13-digit rounding interval of the expected value.
::testing::AssertionResult Near(double got, double expected) {
  if (MathUtil::DblEqualTo()(got, expected)) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "got %.17g, expected %.17g", got, expected);
  return ::testing::AssertionFailure() << text;
}

// ---- Precision model --------------------------------------------------------

TEST(DblTraits, DefaultsAndConstructors) {
  EXPECT_EQ(CDblTraits().GetRes(), 1e-18);
  EXPECT_EQ(CDblTraits().GetSig(), 13);
  EXPECT_EQ(CDblTraits(0.5).GetSig(), 13);
  EXPECT_EQ(CDblTraits(0.5, 4).GetRes(), 0.5);
  EXPECT_EQ(CDblTraits(0.5, 4).GetSig(), 4);
  EXPECT_EQ(CDblTraits(0.5, 0).GetSig(), 15);
  EXPECT_EQ(CDblTraits(0.5, -3).GetSig(), 15);
  const CDblTraits unlimited = MathUtil::UnlimitedTraits();
  EXPECT_EQ(unlimited.GetRes(), 1e-306);
  EXPECT_EQ(unlimited.GetSig(), 15);
}

TEST(DblTraits, ResolutionIsRaisedToItsFloor) {
  for (double res : {0.0, -1.0, 1e-307, std::numeric_limits<double>::denorm_min(), -1e300}) {
    SCOPED_TRACE(res);
    EXPECT_EQ(CDblTraits(res).GetRes(), 1e-306);
    CDblTraits t(1.0);
    t.SetResolution(res);
    EXPECT_EQ(t.GetRes(), 1e-306);
  }
  EXPECT_EQ(CDblTraits(1e-306).GetRes(), 1e-306);
  EXPECT_EQ(CDblTraits(2e-306).GetRes(), 2e-306);
}

TEST(DblTraits, TooManyDigitsAreAProgrammingError) {
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(CDblTraits(1, 16).GetSig(), 15);
  EXPECT_TRUE(asserts.Saw("nSig <= std::numeric_limits<double>::digits10"));
  CDblTraits t;
  t.SetSignificantDigits(40);
  EXPECT_EQ(t.GetSig(), 15);
  EXPECT_EQ(asserts.Count(), 2u);
  t.SetResolution(std::nan(""));
  EXPECT_TRUE(asserts.Saw("dRes_ > 0"));
  EXPECT_EQ(t.GetRes(), 1e-306);
}

TEST(DblTraits, SettersStoreValidValuesWithoutComplaint) {
  CDblTraits t;
  t.SetSignificantDigits(15);
  t.SetResolution(0.25);
  EXPECT_EQ(t.GetSig(), 15);
  EXPECT_EQ(t.GetRes(), 0.25);
  t.SetSignificantDigits(0);
  EXPECT_EQ(t.GetSig(), 15);
}

// A model whose values come from overridden getters.
class FixedTraits : public CDblTraitsBase {
 public:
  FixedTraits(double res, int sig) : res_(res), sig_(sig) {}
  double GetRes() const override { return res_; }
  int GetSig() const override { return sig_; }

 private:
  double res_;
  int sig_;
};

class HalfTraits : public CDblTraits {
 public:
  double GetRes() const override { return 0.5; }
  int GetSig() const override { return 2; }
};

TEST(DblTraits, CopiesTakeTheGettersValues) {
  const HalfTraits half;
  const CDblTraits copy(half);  // copy constructor of the CDblTraits part
  EXPECT_EQ(copy.GetRes(), 0.5);
  EXPECT_EQ(copy.GetSig(), 2);
  CDblTraits assigned;
  assigned = half;
  EXPECT_EQ(assigned.GetRes(), 0.5);
  EXPECT_EQ(assigned.GetSig(), 2);
  const CDblTraits fromBase{static_cast<const CDblTraitsBase&>(FixedTraits(0.25, 7))};
  EXPECT_EQ(fromBase.GetRes(), 0.25);
  EXPECT_EQ(fromBase.GetSig(), 7);
}

TEST(DblTraits, BrokenModelIsReportedAndRoundingGoesOn) {
  struct Case {
    double res;
    int sig;
    const char* condition;
    double expected;  // Round(123.456) with the nearest valid values
  } cases[] = {
      {0.0, 3, "GetRes() > 0", 123},
      {-1.0, 3, "GetRes() > 0", 123},
      {0.01, 0, "GetSig() > 0", 100},
      {1e-18, 20, "GetSig() <= std::numeric_limits<double>::digits10", 123.456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    torva::test::ExpectAsserts asserts;
    const FixedTraits broken(c.res, c.sig);
    EXPECT_TRUE(Near(broken.Round(123.456).value, c.expected));
    EXPECT_TRUE(asserts.Saw(c.condition));
    EXPECT_GT(broken.GetStep(0), 0);
  }
}

// ---- Rounding ---------------------------------------------------------------

// Every rounding row of the worked cases: value, step and GetStep's step.
class RoundTest : public ::testing::TestWithParam<Cases::RoundRow> {};
TEST_P(RoundTest, GivesValueAndStep) { EXPECT_EQ(Cases::Failure(GetParam()), ""); }
INSTANTIATE_TEST_SUITE_P(Cases, RoundTest, ::testing::ValuesIn(Cases::RoundRows()), torva::test::RowName());

TEST(Round, FullPrecisionIntervalIsNarrow) {
  const CDblTraits t(0, 15);
  const MathUtil::RoundResult r = t.Round(123.45);
  EXPECT_LE(std::fabs(r.value - r.step / 2 - 123.45), 1e-12);
  EXPECT_LE(std::fabs(r.value + r.step / 2 - 123.45), 1e-12);
}

TEST(Round, ZeroIsNeverNegative) {
  for (double x : {-0.0, -0.4, -1e-30}) {
    SCOPED_TRACE(x);
    const double v = CDblTraits(1, 3).Round(x).value;
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(std::signbit(v));
  }
}

TEST(Round, HandlesTheEndsOfTheDoubleRange) {
  const double big = std::numeric_limits<double>::max();
  const MathUtil::RoundResult r = CDblTraits().Round(big);
  EXPECT_TRUE(std::isfinite(r.value));
  EXPECT_TRUE(Near(r.value, 1.797693134862e308));
  EXPECT_TRUE(std::isinf(CDblTraits().Round(HUGE_VAL).value));
  EXPECT_TRUE(std::isnan(CDblTraits().Round(std::nan("")).value));
}

// Reference: the value written with n significant digits by printf and read
// back. Random values are never exact decimal ties, so the tie rule does not
// enter; the step is the unit of the last printed digit.
TEST(Round, AgreesWithADecimalReference) {
  std::mt19937_64 gen(20240611);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-15, 15);
  // Up to 10 digits: with more, the epsilon nudge of a half reaches a
  // noticeable share of random values, and rounding differs from printf's.
  std::uniform_int_distribution<int> digits(1, 10);
  for (int i = 0; i < 20000; ++i) {
    const int n = digits(gen);
    const double x = (i % 2 ? -1 : 1) * mantissa(gen) * std::pow(10.0, exponent(gen));
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", n - 1, x);
    const double expected = std::strtod(text, nullptr);
    const int e = std::atoi(std::strchr(text, 'e') + 1);
    const double step = std::pow(10.0, e - n + 1);
    const MathUtil::RoundResult r = CDblTraits(0, n).Round(x);
    ASSERT_LE(std::fabs(r.value - expected), 1e-15 * std::fabs(expected)) << text << " n=" << n;
    ASSERT_LE(std::fabs(r.step - step), 1e-15 * step) << text << " n=" << n;
  }
}

// ---- Comparison -------------------------------------------------------------

// The six comparisons against the rounding interval of the second operand.
class CompareTest : public ::testing::TestWithParam<Cases::CompareRow> {};
TEST_P(CompareTest, UsesTheRoundingIntervalOfTheSecondOperand) { EXPECT_EQ(Cases::Failure(GetParam()), ""); }
INSTANTIATE_TEST_SUITE_P(Cases, CompareTest, ::testing::ValuesIn(Cases::CompareRows()), torva::test::RowName());

TEST(Compare, DefaultConstructedFunctorsUseDefaultTraits) {
  EXPECT_TRUE(MathUtil::DblEqualTo()(1.0000000000004, 1));
  EXPECT_FALSE(MathUtil::DblEqualTo()(1.0000000000006, 1));
  EXPECT_TRUE(MathUtil::DblLess()(1.23, 1.24));
}

// ---- NormRes, NormSig, CheckRound, clamping ---------------------------------

class NormaliseTest : public ::testing::TestWithParam<Cases::NormRow> {};
TEST_P(NormaliseTest, RoundsToResolutionOrDigits) { EXPECT_EQ(Cases::Failure(GetParam()), ""); }
INSTANTIATE_TEST_SUITE_P(Cases, NormaliseTest, ::testing::ValuesIn(Cases::NormRows()), torva::test::RowName());

class CheckRoundTest : public ::testing::TestWithParam<Cases::CheckRoundRow> {};
TEST_P(CheckRoundTest, TellsWhetherDigitsSuffice) { EXPECT_EQ(Cases::Failure(GetParam()), ""); }
INSTANTIATE_TEST_SUITE_P(Cases, CheckRoundTest, ::testing::ValuesIn(Cases::CheckRoundRows()), torva::test::RowName());

TEST(Clamp, LimitsThenRounds) {
  EXPECT_EQ(MathUtil::ClampDouble(-5, -1, 1), -1);
  EXPECT_EQ(MathUtil::ClampDouble(5, -1, 1), 1);
  EXPECT_EQ(MathUtil::ClampDouble(0.25, -1, 1), 0.25);
  EXPECT_TRUE(Near(MathUtil::ClampRound(0.123456, 0, 1, 1e-4), 0.1235));
  EXPECT_TRUE(Near(MathUtil::ClampRound(3, 0, 1, 1e-4), 1));
  EXPECT_TRUE(Near(MathUtil::ClampRound(-3, -1.23456, 1, 0.01), -1.23));
  EXPECT_TRUE(Near(MathUtil::ClampRound(7, 0, 15, 1), 7));
  EXPECT_TRUE(Near(MathUtil::ClampRound(7.5, 0, 15, 1), 8));
}

// ---- Stepping ---------------------------------------------------------------

// Step125, StepLin, StepSig and StepProp: the next value of every row.
class StepTest : public ::testing::TestWithParam<Cases::StepRow> {};
TEST_P(StepTest, GivesTheNextValue) { EXPECT_EQ(Cases::Failure(GetParam()), ""); }
INSTANTIATE_TEST_SUITE_P(Cases, StepTest, ::testing::ValuesIn(Cases::StepRows()), torva::test::RowName());

// Up from 0 to 1e18, down to exactly 0, and below zero mirrored.
TEST(Step125, WalksTheWholeSequenceUpAndDown) { EXPECT_EQ(Cases::Step125SequenceFailure(), ""); }

// Stepping a negative value is the mirror image of stepping its magnitude in
// the opposite direction.
TEST(Stepping, NegativeValuesMirrorPositiveOnes) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-6, 6);
  for (int i = 0; i < 2000; ++i) {
    const double x = mantissa(gen) * std::pow(10.0, exponent(gen));
    for (int dir : {STEP_UP, STEP_DOWN, STEP_NEAR}) {
      SCOPED_TRACE(::testing::Message() << "x=" << x << " dir=" << dir);
      ASSERT_TRUE(Near(MathUtil::Step125(-x, dir), -MathUtil::Step125(x, -dir)));
      ASSERT_TRUE(Near(MathUtil::StepLin(-x, dir, 0.25), -MathUtil::StepLin(x, -dir, 0.25)));
    }
  }
}

// A linear step always lands on a multiple of the step and moves the value
// by at most one step in the asked direction.
TEST(Stepping, LinearStepLandsOnTheNextMultiple) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  for (int i = 0; i < 5000; ++i) {
    const double x = value(gen);
    const double up = MathUtil::StepLin(x, STEP_UP, 0.5);
    const double down = MathUtil::StepLin(x, STEP_DOWN, 0.5);
    SCOPED_TRACE(::testing::Message() << "x=" << x);
    ASSERT_TRUE(Near(up, std::floor(x / 0.5) * 0.5 + 0.5));
    ASSERT_TRUE(Near(down, std::ceil(x / 0.5) * 0.5 - 0.5));
    ASSERT_TRUE(Near(MathUtil::StepLin(x, STEP_NEAR, 0.5), std::round(x / 0.5) * 0.5));
  }
}

TEST(SelfTest, EveryCasePasses) {
  // A failing case would be reported as a broken invariant and fail this test.
  EXPECT_TRUE(MathUtil::TestMathUtil());
}

}  // namespace
