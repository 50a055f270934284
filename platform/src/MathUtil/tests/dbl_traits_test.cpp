#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "testing/asserts.h"

namespace {

using MathUtil::CDblTraits;
using MathUtil::CDblTraitsBase;
using MathUtil::STEP_DOWN;
using MathUtil::STEP_NEAR;
using MathUtil::STEP_UP;

// Traits of a case row; the default row value is the default traits.
struct Tr {
  double res = CDblTraits::kDefaultRes;
  int sig = CDblTraits::kDefaultSig;
  CDblTraits Make() const { return CDblTraits(res, sig); }
};

std::ostream& operator<<(std::ostream& os, const Tr& t) { return os << "CDblTraits(" << t.res << ", " << t.sig << ")"; }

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

struct RoundCase {
  Tr t;
  double x;
  double value;
  double step;
};

std::ostream& operator<<(std::ostream& os, const RoundCase& c) {
  return os << c.t << ".Round(" << c.x << ") = {" << c.value << ", " << c.step << "}";
}

class RoundTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTest, GivesValueAndStep) {
  const RoundCase& c = GetParam();
  const MathUtil::RoundResult r = c.t.Make().Round(c.x);
  EXPECT_TRUE(Near(r.value, c.value));
  EXPECT_TRUE(Near(r.step, c.step));
  EXPECT_TRUE(Near(c.t.Make().GetStep(c.x), c.step));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTest,
    ::testing::Values(
        RoundCase{{0.1, 3}, 123.45, 123, 1}, RoundCase{{0.1, 3}, 1.2345, 1.2, 0.1},
        RoundCase{{0.1, 3}, -123.45, -123, 1}, RoundCase{{0.1, 3}, 999.4, 999, 1},
        RoundCase{{0.1, 3}, 999.5, 1000, 10}, RoundCase{{0.1, 3}, -99.95, -100, 1},
        RoundCase{{0.1, 3}, -9.995, -10, 0.1}, RoundCase{{0.1, 3}, 0, 0, 0.1},
        RoundCase{{0.1, 3}, -0.01, 0, 0.1}, RoundCase{{0.1, 3}, 13579, 13600, 100},
        RoundCase{{2, 3}, 123.45, 124, 2}, RoundCase{{2, 3}, 0, 0, 2},
        // Halves go away from zero, on both sides.
        RoundCase{{1, 3}, 2.5, 3, 1}, RoundCase{{1, 3}, -2.5, -3, 1}, RoundCase{{1, 3}, 0.5, 1, 1},
        RoundCase{{1, 3}, -0.5, -1, 1}, RoundCase{{0, 3}, 0.0125, 0.0125, 0.0001},
        // Within a relative epsilon below the half counts as the half.
        RoundCase{{0, 3}, 123.49999999999997, 124, 1}, RoundCase{{0, 3}, -123.49999999999997, -124, 1},
        RoundCase{{0, 3}, 123.49999999999994, 123, 1}, RoundCase{{0, 3}, 123.4999999999999, 123, 1},
        RoundCase{{0, 3}, 123.499999999999, 123, 1},
        // Exact powers of ten stay in their decade; the mantissa carry
        // moves the step up.
        RoundCase{{0, 3}, 1000, 1000, 10}, RoundCase{{0, 3}, 0.001, 0.001, 1e-5},
        RoundCase{{0, 3}, 9.9951, 10, 0.1}, RoundCase{{0, 3}, 9.9949, 9.99, 0.01},
        RoundCase{{}, 1.23456789012345, 1.234567890123, 1e-12}, RoundCase{{}, 1e-20, 0, 1e-18},
        RoundCase{{}, 7e-19, 1e-18, 1e-18}, RoundCase{{0, 15}, 1e300, 1e300, 1e286},
        RoundCase{{0, 15}, 1.5e-300, 1.5e-300, 1e-306}));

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

enum class Rel { kEq, kNe, kLt, kLe, kGt, kGe };

bool Compare(Rel rel, const CDblTraits& t, double a, double b) {
  switch (rel) {
    case Rel::kEq: return MathUtil::DblEqualTo(t)(a, b);
    case Rel::kNe: return MathUtil::DblNotEqualTo(t)(a, b);
    case Rel::kLt: return MathUtil::DblLess(t)(a, b);
    case Rel::kLe: return MathUtil::DblLessEqual(t)(a, b);
    case Rel::kGt: return MathUtil::DblGreater(t)(a, b);
    case Rel::kGe: return MathUtil::DblGreaterEqual(t)(a, b);
  }
  return false;
}

TEST(Compare, UsesTheRoundingIntervalOfTheSecondOperand) {
  struct Case {
    Tr t;
    double a;
    double b;
    // Expected results of ==, !=, <, <=, >, >=.
    bool eq, ne, lt, le, gt, ge;
  } cases[] = {
      {{}, 1.23, 1.24, false, true, true, true, false, false},
      {{0.1}, 1.23, 1.24, true, false, false, true, false, true},
      {{}, 1.24, 1.23, false, true, false, false, true, true},
      {{0.1}, 1.24, 1.23, true, false, false, true, false, true},
      // Interval of 3 with resolution 1 is (2.5, 3.5]: lower edge open, upper closed.
      {{1}, 2.5, 3, false, true, true, true, false, false},
      {{1}, 3.5, 3, true, false, false, true, false, true},
      {{1}, 2.5000001, 3, true, false, false, true, false, true},
      {{1}, 3.5000001, 3, false, true, false, false, true, true},
      // The second operand is rounded first: 3.4 is taken as 3.
      {{1}, 2.6, 3.4, true, false, false, true, false, true},
      // Default traits: equal within half a unit of the 13th digit.
      {{}, 1.0000000000004, 1, true, false, false, true, false, true},
      {{}, 1.0000000000006, 1, false, true, false, false, true, true},
      {{}, 0, 0, true, false, false, true, false, true},
      {{}, 4e-19, 0, true, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t << " a=" << c.a << " b=" << c.b);
    const CDblTraits t = c.t.Make();
    EXPECT_EQ(Compare(Rel::kEq, t, c.a, c.b), c.eq);
    EXPECT_EQ(Compare(Rel::kNe, t, c.a, c.b), c.ne);
    EXPECT_EQ(Compare(Rel::kLt, t, c.a, c.b), c.lt);
    EXPECT_EQ(Compare(Rel::kLe, t, c.a, c.b), c.le);
    EXPECT_EQ(Compare(Rel::kGt, t, c.a, c.b), c.gt);
    EXPECT_EQ(Compare(Rel::kGe, t, c.a, c.b), c.ge);
  }
}

TEST(Compare, DefaultConstructedFunctorsUseDefaultTraits) {
  EXPECT_TRUE(MathUtil::DblEqualTo()(1.0000000000004, 1));
  EXPECT_FALSE(MathUtil::DblEqualTo()(1.0000000000006, 1));
  EXPECT_TRUE(MathUtil::DblLess()(1.23, 1.24));
}

// ---- NormRes, NormSig, CheckRound, clamping ---------------------------------

TEST(Normalise, RoundsToResolutionOrDigits) {
  struct Case {
    const char* fn;
    double x;
    double arg;
    Tr t;
    double expected;
  } cases[] = {
      {"NormRes", 1.2345, 0.1, {}, 1.2},
      {"NormRes", 1.2345, 0.001, {}, 1.235},
      {"NormRes", -1.2345, 0.1, {}, -1.2},
      {"NormRes", -1.2345, 0.001, {}, -1.235},
      {"NormRes", 1.2345, 0.1, {1, 3}, 1},
      {"NormRes", 123.45, 0.1, {1, 3}, 123},
      {"NormRes", 123.45, 0.1, {0, 3}, 123},
      {"NormRes", 123.45, 0.1, {0, 4}, 123.5},
      {"NormRes", 1234.5, 1e-9, {}, 1234.5},
      {"NormRes", 7.3, 2, {}, 8},
      {"NormSig", 1.2345, 2, {}, 1.2},
      {"NormSig", 1.2345, 4, {}, 1.235},
      {"NormSig", -1.2345, 2, {}, -1.2},
      {"NormSig", -1.2345, 4, {}, -1.235},
      {"NormSig", 1.2345, 4, {1, 3}, 1},
      {"NormSig", 123.45, 4, {1, 3}, 123},
      {"NormSig", 123.45, 4, {0, 3}, 123},
      {"NormSig", 123.45, 4, {0, 4}, 123.5},
      {"NormSig", 1.23456789, 0, {0, 4}, 1.235},
      {"NormSig", 1.23456789, 20, {0, 4}, 1.235},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fn << "(" << c.x << ", " << c.arg << ", " << c.t << ")");
    const double got = std::string(c.fn) == "NormRes" ? MathUtil::NormRes(c.x, c.arg, c.t.Make())
                                                      : MathUtil::NormSig(c.x, static_cast<int>(c.arg), c.t.Make());
    EXPECT_TRUE(Near(got, c.expected));
  }
}

TEST(Normalise, CheckRoundTellsWhetherDigitsSuffice) {
  struct Case {
    double x;
    int nSig;
    Tr t;
    bool expected;
  } cases[] = {
      {1.2340, 4, {}, true},       {1.2340, 3, {}, false},     {1.2341, 4, {}, false},
      {1.2341, 4, {0.1}, true},    {-1.25, 3, {}, true},       {-1.25, 2, {}, false},
      {123456789012345, 0, {}, true}, {0.31, 1, {}, false},   {0.31, 2, {}, true},
      // Noise below the 13th digit does not count as a digit.
      {0.1 + 0.2, 1, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "CheckRound(" << c.x << ", " << c.nSig << ", " << c.t << ")");
    EXPECT_EQ(MathUtil::CheckRound(c.x, c.nSig, c.t.Make()), c.expected);
  }
}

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

struct StepCase {
  const char* fn;  // "Lin", "Sig", "Prop" or "125"
  double x;
  int dir;       // direction; unused by Prop
  double arg;    // step (Lin), digits (Sig), percent (Prop)
  Tr t;
  double expected;
};

std::ostream& operator<<(std::ostream& os, const StepCase& c) {
  return os << "Step" << c.fn << "(" << c.x << ", dir " << c.dir << ", " << c.arg << ", " << c.t << ") -> "
            << c.expected;
}

double RunStep(const StepCase& c) {
  const std::string fn = c.fn;
  const CDblTraits t = c.t.Make();
  if (fn == "Lin") return MathUtil::StepLin(c.x, c.dir, c.arg, t);
  if (fn == "Sig") return MathUtil::StepSig(c.x, c.dir, static_cast<int>(c.arg), t);
  if (fn == "Prop") return MathUtil::StepProp(c.x, c.arg, t);
  return MathUtil::Step125(c.x, c.dir, t);
}

class StepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTest, GivesTheNextValue) { EXPECT_TRUE(Near(RunStep(GetParam()), GetParam().expected)); }

constexpr int U = STEP_UP;
constexpr int D = STEP_DOWN;
constexpr int N = STEP_NEAR;

INSTANTIATE_TEST_SUITE_P(
    Step125, StepTest,
    ::testing::Values(
        StepCase{"125", 1.23, U, 0, {}, 2}, StepCase{"125", 1.23, D, 0, {}, 1}, StepCase{"125", 1.23, N, 0, {}, 1},
        StepCase{"125", 1.73, N, 0, {}, 2}, StepCase{"125", 2.23e10, U, 0, {}, 5e10},
        StepCase{"125", 2.23e20, D, 0, {}, 2e20}, StepCase{"125", 2.23e30, N, 0, {}, 2e30},
        StepCase{"125", 4.73e40, N, 0, {}, 5e40}, StepCase{"125", 7.23e-10, U, 0, {}, 1e-9},
        StepCase{"125", 7.23e-10, D, 0, {}, 5e-10}, StepCase{"125", 7.23e-10, N, 0, {}, 5e-10},
        StepCase{"125", 8.73e-10, N, 0, {}, 1e-9}, StepCase{"125", -7.23e-10, U, 0, {}, -5e-10},
        StepCase{"125", -7.23e-10, D, 0, {}, -1e-9}, StepCase{"125", -7.23e-10, N, 0, {}, -5e-10},
        StepCase{"125", -8.73e-10, N, 0, {}, -1e-9}, StepCase{"125", 1.00000000000001, D, 0, {}, 0.5},
        StepCase{"125", 1.0000000000001, D, 0, {}, 0.5}, StepCase{"125", 1.000000000001, D, 0, {}, 1},
        StepCase{"125", 1.00000000001, D, 0, {}, 1}, StepCase{"125", 1.23e-20, U, 0, {}, 1e-18},
        StepCase{"125", 1.23e-20, D, 0, {}, -1e-18}, StepCase{"125", -1.23e-20, U, 0, {}, 1e-18},
        StepCase{"125", 1.23e-20, N, 0, {}, 0}, StepCase{"125", 0.999e-18, U, 0, {}, 1e-18},
        StepCase{"125", 0.999e-18, D, 0, {}, 0},
        // Thresholds of the near direction belong to the lower value.
        StepCase{"125", 1.5, N, 0, {}, 1}, StepCase{"125", 1.5000001, N, 0, {}, 2},
        StepCase{"125", 3.5, N, 0, {}, 2}, StepCase{"125", 3.5000001, N, 0, {}, 5},
        StepCase{"125", 7.5, N, 0, {}, 5}, StepCase{"125", 7.5000001, N, 0, {}, 10},
        // Directions beyond +-1 count as up and down.
        StepCase{"125", 1.23, 7, 0, {}, 2}, StepCase{"125", 1.23, -4, 0, {}, 1},
        StepCase{"125", 0.123, U, 0, {0.2, 15}, 0.2}, StepCase{"125", 0.123, D, 0, {0.2, 15}, 0},
        StepCase{"125", 0.223, U, 0, {0.2, 15}, 0.4}, StepCase{"125", 0.4, U, 0, {0.2, 15}, 1},
        StepCase{"125", 4, U, 0, {0.2, 15}, 5}, StepCase{"125", 1, U, 0, {0.2, 15}, 2},
        StepCase{"125", 0, U, 0, {3}, 3}, StepCase{"125", 1, U, 0, {3}, 3}, StepCase{"125", 2, U, 0, {3}, 3},
        StepCase{"125", 3, U, 0, {3}, 6}, StepCase{"125", 6, U, 0, {3}, 15}, StepCase{"125", 15, U, 0, {3}, 30},
        StepCase{"125", 30, U, 0, {3}, 60}, StepCase{"125", 60, U, 0, {3}, 150},
        StepCase{"125", 6, D, 0, {3}, 3}, StepCase{"125", 3, D, 0, {3}, 0},
        StepCase{"125", 0, D, 0, {3}, -3}, StepCase{"125", 0, N, 0, {3}, 0}));

INSTANTIATE_TEST_SUITE_P(
    StepLin, StepTest,
    ::testing::Values(
        StepCase{"Lin", 1.23, U, 0.1, {}, 1.3}, StepCase{"Lin", 1.23, U, 1.0, {}, 2.0},
        StepCase{"Lin", 1.23, U, 1.5, {}, 1.5}, StepCase{"Lin", 1.23, U, 1.2, {}, 2.4},
        StepCase{"Lin", 1.23, D, 0.1, {}, 1.2}, StepCase{"Lin", 1.20000000000001, D, 0.1, {}, 1.1},
        StepCase{"Lin", 1.2000000000001, D, 0.1, {}, 1.1}, StepCase{"Lin", 1.200000000001, D, 0.1, {}, 1.2},
        StepCase{"Lin", 1.19999999999999, U, 0.1, {}, 1.3}, StepCase{"Lin", 1.1999999999999, U, 0.1, {}, 1.3},
        StepCase{"Lin", 1.199999999999, U, 0.1, {}, 1.2}, StepCase{"Lin", 1.249999999999, N, 0.1, {}, 1.2},
        StepCase{"Lin", 1.2499999999999, N, 0.1, {}, 1.3}, StepCase{"Lin", 1.25, N, 0.1, {}, 1.3},
        StepCase{"Lin", -1.249999999999, N, 0.1, {}, -1.2}, StepCase{"Lin", -1.2499999999999, N, 0.1, {}, -1.3},
        StepCase{"Lin", -1.25, N, 0.1, {}, -1.3}, StepCase{"Lin", -1.23, U, 0.1, {}, -1.2},
        StepCase{"Lin", -1.23, D, 0.1, {}, -1.3}, StepCase{"Lin", 0.09, U, 0.1, {}, 0.1},
        StepCase{"Lin", 0.09, D, 0.1, {}, 0}, StepCase{"Lin", 0.05, N, 0.1, {}, 0.1},
        StepCase{"Lin", 0.049, N, 0.1, {}, 0}, StepCase{"Lin", 0, U, 0.1, {}, 0.1},
        StepCase{"Lin", 0, D, 0.1, {}, -0.1}, StepCase{"Lin", 0, N, 0.1, {}, 0},
        StepCase{"Lin", 123.25, U, 0.1, {}, 123.3}, StepCase{"Lin", 123.25, U, 0.01, {0.1, 3}, 124},
        StepCase{"Lin", 123.85, U, 0.01, {0.1, 3}, 125}, StepCase{"Lin", 123.25, U, 1024, {0.1, 3}, 1020},
        StepCase{"Lin", 999.25, U, 3, {0.1, 3}, 1000},
        // A step of zero or below the traits' step is raised to that step.
        StepCase{"Lin", 5, U, 0, {1, 13}, 6}, StepCase{"Lin", 5, D, 1e-9, {0.5, 13}, 4.5}));

INSTANTIATE_TEST_SUITE_P(
    StepSig, StepTest,
    ::testing::Values(
        StepCase{"Sig", 1.123, U, 3, {}, 1.13}, StepCase{"Sig", 1.129, U, 3, {}, 1.13},
        StepCase{"Sig", 1.123, D, 2, {}, 1.1}, StepCase{"Sig", 1.100000000001, D, 2, {}, 1.1},
        StepCase{"Sig", 1.1000000000001, D, 2, {}, 1.0}, StepCase{"Sig", 1.1, D, 2, {}, 1.0},
        StepCase{"Sig", 1.0, D, 2, {}, 0.99}, StepCase{"Sig", 1.0, D, 3, {}, 0.999},
        StepCase{"Sig", -1.0, U, 2, {}, -0.99}, StepCase{"Sig", 0.99, U, 2, {}, 1.0},
        StepCase{"Sig", 0.99, U, 3, {}, 0.991}, StepCase{"Sig", -0.99, D, 2, {}, -1.0},
        StepCase{"Sig", 1e-18, U, 3, {}, 2e-18}, StepCase{"Sig", 1e-18, D, 3, {}, 0},
        StepCase{"Sig", -1.123, D, 3, {1, 2}, -2}, StepCase{"Sig", -1.123, D, 3, {0.1, 2}, -1.2},
        StepCase{"Sig", -1.123, D, 3, {0.01, 2}, -1.2}, StepCase{"Sig", -1.123, D, 3, {0.01, 3}, -1.13},
        StepCase{"Sig", 0.99, N, 2, {}, 0.99}, StepCase{"Sig", 0.9949999999999, N, 2, {}, 0.99},
        StepCase{"Sig", 0.99499999999999, N, 2, {}, 1.0}, StepCase{"Sig", 0.995, N, 2, {}, 1.0},
        StepCase{"Sig", 0.995, U, 3, {0, 2}, 1.1}, StepCase{"Sig", 0.995, D, 4, {0, 2}, 0.99},
        StepCase{"Sig", 1000, D, 2, {}, 990}, StepCase{"Sig", 123.456, U, 0, {0, 4}, 123.6},
        // A down step that the lower-decade rule would carry above x leaves x.
        StepCase{"Sig", 9.86, D, 1, {2, 5}, 9.86}, StepCase{"Sig", 11.29, D, 2, {3, 1}, 11.29}));

INSTANTIATE_TEST_SUITE_P(
    StepProp, StepTest,
    ::testing::Values(
        StepCase{"Prop", 1.0, 0, 10, {}, 1.1}, StepCase{"Prop", 1.0, 0, -10, {}, 0.9},
        StepCase{"Prop", 0.9, 0, 10, {}, 0.99}, StepCase{"Prop", 0.9, 0, -10, {}, 0.81},
        StepCase{"Prop", -0.81, 0, 10, {}, -0.729}, StepCase{"Prop", -0.81, 0, 10, {0, 2}, -0.73},
        StepCase{"Prop", 1e-18, 0, 10, {}, 2e-18}, StepCase{"Prop", 1e-18, 0, -10, {}, 0},
        StepCase{"Prop", 1e-18, 0, -150, {}, -1e-18}, StepCase{"Prop", 1e-18, 0, -149, {}, 0},
        StepCase{"Prop", 1e-18, 0, -100, {}, 0}, StepCase{"Prop", 0, 0, -10, {}, -1e-18},
        StepCase{"Prop", 0, 0, 10, {}, 1e-18}, StepCase{"Prop", 149.5, 0, 1, {0.1, 2}, 160},
        StepCase{"Prop", 999.5, 0, -0.01, {1, 3}, 999}, StepCase{"Prop", 5, 0, 0, {}, 5}));

TEST(Step125, WalksTheWholeSequenceUpAndDown) {
  std::vector<double> sequence;
  for (int decade = -18; decade <= 18; ++decade)
    for (double m : {1.0, 2.0, 5.0})
      if (decade < 18 || m == 1.0) sequence.push_back(m * std::pow(10.0, decade));

  double x = 0;
  for (double expected : sequence) {
    x = MathUtil::Step125(x, STEP_UP);
    ASSERT_TRUE(Near(x, expected));
  }
  for (auto it = sequence.rbegin() + 1; it != sequence.rend(); ++it) {
    x = MathUtil::Step125(x, STEP_DOWN);
    ASSERT_TRUE(Near(x, *it));
  }
  EXPECT_EQ(MathUtil::Step125(x, STEP_DOWN), 0);
  // Below zero the sequence is mirrored.
  x = 0;
  for (double expected : sequence) {
    x = MathUtil::Step125(x, STEP_DOWN);
    ASSERT_TRUE(Near(x, -expected));
  }
}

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
