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

// Micro sign of the display prefix table.
const std::string kMu(1, MathUtil::kMicroSign);

// ---- Scientific digits --------------------------------------------------

TEST(NumToSci, DigitCountsTiesAndCarries) {
  struct Case {
    double x;
    int digits;
    const char* mantissa;
    int exponent;
  } cases[] = {
      // Decimal ties go away from zero (printf rounds these to even).
      {1234.5, 4, " 1.235", 3},
      {-1234.5, 4, "-1.235", 3},
      {0.125, 2, " 1.3", -1},
      {1.25, 2, " 1.3", 0},
      {-1.25, 2, "-1.3", 0},
      {2.5e-3, -1, " 2.5", -3},
      // 2.675 is stored a little below the tie.
      {2.675, 3, " 2.67", 0},
      // Carry into a new digit.
      {9.9996, 4, " 1.000", 1},
      {-9.9996, -4, "-1", 1},
      // 0 means 15 digits without trailing zeros; -n strips, n keeps zeros.
      {123.456, 0, " 1.23456", 2},
      {1.2, -5, " 1.2", 0},
      {1.2, 5, " 1.2000", 0},
      {120, -3, " 1.2", 2},
      {1.23456789012345678, 0, " 1.23456789012346", 0},
      // Counts are clamped to 2..15.
      {1, 1, " 1.0", 0},
      {0.1, 20, " 1.00000000000000", -1},
      {0, 3, " 0.00", 0},
      {-0.0, 3, " 0.00", 0},
      {0, 0, " 0", 0},
      {1e-300, -3, " 1", -300},
      {std::numeric_limits<double>::max(), 3, " 1.80", 308},
      {std::numeric_limits<double>::denorm_min(), 2, " 4.9", -324},
      {HUGE_VAL, 3, " inf", 0},
      {-HUGE_VAL, 3, "-inf", 0},
      {std::nan(""), 3, " nan", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "NumToSci(" << c.x << ", " << c.digits << ")");
    const MathUtil::SciText s = MathUtil::NumToSci(c.x, c.digits);
    EXPECT_EQ(s.mantissa, c.mantissa);
    EXPECT_EQ(s.exponent, c.exponent);
  }
}

// Away from ties the digits are printf's: random values are never ties.
TEST(NumToSci, AgreesWithPrintfAwayFromTies) {
  std::mt19937_64 gen(424242);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  std::uniform_int_distribution<int> digits(2, 15);
  for (int i = 0; i < 20000; ++i) {
    const int n = digits(gen);
    const double x = (i % 2 ? -1 : 1) * mantissa(gen) * std::pow(10.0, exponent(gen));
    char text[64];
    std::snprintf(text, sizeof text, "%+.*e", n - 1, x);
    char* e = std::strchr(text, 'e');
    const int expected = std::atoi(e + 1);
    *e = '\0';
    if (text[0] == '+') text[0] = ' ';
    const MathUtil::SciText s = MathUtil::NumToSci(x, n);
    ASSERT_EQ(s.mantissa, text) << "n=" << n;
    ASSERT_EQ(s.exponent, expected) << "n=" << n;
  }
}

// ---- Moving the decimal point -----------------------------------------------

TEST(ShiftDecimalPoint, KeepsAPlainNumber) {
  struct Case {
    const char* text;
    int n;
    const char* expected;
  } cases[] = {
      {"5", -1, "0.5"},       {" 5", -1, " 0.5"},   {"-5", -1, "-0.5"},     {"12", -1, "1.2"},
      {"12", -3, "0.012"},    {" 1.2", -1, " 0.12"}, {" 0.12", -1, " 0.012"}, {"-1.2", -2, "-0.012"},
      {"0", -1, "0.0"},       {"12", 1, "120"},     {"0", 2, "0"},          {" -0", 1, " -0"},
      {" 0.5", 1, " 5"},      {" 0.05", 1, " 0.5"}, {"1.25", 1, "12.5"},    {"1.25", 2, "125"},
      {"1.25", 3, "1250"},    {"10.5", 1, "105"},   {"-0.05", 2, "-5"},     {" 1.2350", 3, " 1235.0"},
      {"1.5", 0, "1.5"},      {" 1.235", -2, " 0.01235"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" by " << c.n);
    std::string text = c.text;
    EXPECT_EQ(MathUtil::ShiftDecimalPoint(text, c.n), c.expected);
  }
}

TEST(ShiftDecimalPoint, ScalesTheValueByPowersOfTen) {
  std::mt19937_64 gen(99);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  std::uniform_int_distribution<int> shift(-8, 8);
  for (int i = 0; i < 2000; ++i) {
    const double x = value(gen);
    const int n = shift(gen);
    char text[32];
    std::snprintf(text, sizeof text, "% .5f", x);
    std::string shifted = text;
    MathUtil::ShiftDecimalPoint(shifted, n);
    const double expected = std::strtod(text, nullptr) * std::pow(10.0, n);
    ASSERT_NEAR(std::strtod(shifted.c_str(), nullptr), expected, std::fabs(expected) * 1e-12) << text << " " << n;
    ASSERT_NE(shifted.back(), '.');
  }
}

// ---- Engineering text -------------------------------------------------------

// Prefixed text: digits, signs, the micro sign of the display table or
// "u", carries into the next group, the ends of the prefix letters.
class NumToEngTest : public ::testing::TestWithParam<Cases::EngRow> {};
TEST_P(NumToEngTest, WritesPrefixedText) { EXPECT_EQ(Cases::Failure(GetParam()), ""); }
INSTANTIATE_TEST_SUITE_P(Cases, NumToEngTest, ::testing::ValuesIn(Cases::EngRows()), torva::test::RowName());

TEST(NumToEngMantissa, SplitsIntoMantissaAndGroup) {
  struct Case {
    double x;
    const char* text;
    int group;
  } cases[] = {
      {0.0123, " 12.3", -1}, {0.123, " 123", -1}, {1.23, " 1.23", 0},   {12.3, " 12.3", 0},
      {123e3, " 123", 1},    {1e-9, " 1", -3},    {-4.56e7, "-45.6", 2}, {0, " 0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const MathUtil::EngText e = MathUtil::NumToEngMantissa(c.x, 0, 1);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.group, c.group);
  }
}

// ---- Fixed fields -----------------------------------------------------------

// Fixed fields: padding, groups, overflow characters, inconsistent counts.
class NumToFixedTest : public ::testing::TestWithParam<Cases::FixedRow> {};
TEST_P(NumToFixedTest, FillsTheField) { EXPECT_EQ(Cases::Failure(GetParam()), ""); }
INSTANTIATE_TEST_SUITE_P(Cases, NumToFixedTest, ::testing::ValuesIn(Cases::FixedRows()), torva::test::RowName());

// In range, every padded text of one field layout has the same width and
// the point in the same column.
TEST(NumToFixed, PaddedFieldsLineUp) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> value(-99.0, 99.0);
  for (int i = 0; i < 1000; ++i) {
    const double x = value(gen);
    const std::string text = MathUtil::NumToFixed(x, 6, 3, 0, false, false);
    SCOPED_TRACE(x);
    ASSERT_EQ(text.size(), 8u) << '"' << text << '"';
    ASSERT_EQ(text.find('.'), 4u) << '"' << text << '"';
    ASSERT_NEAR(std::strtod(text.c_str(), nullptr), x, 0.0005 + 1e-12);
  }
}

// ---- Plain and grouped digits -----------------------------------------------

TEST(NumToPlain, WritesWithoutExponentOrPrefix) {
  struct Case {
    double x;
    int digits;
    int signMode;
    const char* expected;
  } cases[] = {
      {1.5e6, 0, 1, " 1500000"},
      {0.000123, 0, 1, " 0.000123"},
      {1e-5, 0, 1, " 0.00001"},
      {123456789.123, 0, 1, " 123456789.123"},
      {-0.5, 0, 1, "-0.5"},
      {0, 0, 1, " 0"},
      {0.12, -2, 1, " 0.12"},
      {0.12, 3, 2, "0.120"},
      {0.1, 5, 1, " 0.10000"},
      {1e-3, 4, 1, " 0.001000"},
      {1234.5, 4, 2, "1235"},
      {1234.5, 4, 0, "+1235"},
      {2.5e9, -3, 1, " 2500000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "NumToPlain(" << c.x << ", " << c.digits << ", " << c.signMode << ")");
    EXPECT_EQ(MathUtil::NumToPlain(c.x, c.digits, c.signMode), c.expected);
  }
}

TEST(NumToPlain, ReadsBackAsTheValue) {
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  for (int i = 0; i < 5000; ++i) {
    const double x = (i % 2 ? -1 : 1) * mantissa(gen) * std::pow(10.0, exponent(gen));
    const std::string text = MathUtil::NumToPlain(x);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    ASSERT_TRUE(MathUtil::DblEqualTo()(std::strtod(text.c_str(), nullptr), x)) << text;
  }
}

TEST(NumToGrouped, GroupsDigitsInThrees) {
  struct Case {
    double x;
    int inGroup;
    int signMode;
    int outGroup;
    std::string expected;
  } cases[] = {
      {1234.5678, -3, 1, 0, " 1 234.567 8  "},
      {1234567.891, 0, 1, 0, " 1 234 568  "},
      {1234567.891, 0, 1, 2, " 1.234 568 M"},
      {-1234567.891, -3, 2, 1, "-1 234.567 891 k"},
      {123, 0, 2, 0, "123  "},
      {1.5e-6, -3, 1, -2, " 1.5 " + kMu},
      {5, 0, 1, 9, " 0.000 000 000 000 000 000 000 000 005 -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "NumToGrouped(" << c.x << ", " << c.inGroup << ", " << c.signMode << ", "
                                      << c.outGroup << ")");
    EXPECT_EQ(MathUtil::NumToGrouped(c.x, c.inGroup, c.signMode, c.outGroup), c.expected);
  }
}

TEST(NumToGrouped, AutoChoosesTheGroupOfTheValue) {
  struct Case {
    double x;
    int inGroup;
    std::string expected;
  } cases[] = {
      {0.0005, -3, " 0.500 m"}, {1234567, 0, " 1.234 567 M"}, {0.5, -3, " 0.500  "},
      {0, -3, " 0  "},          {999, 0, " 999  "},           {0.001, -3, " 1 m"},
      {1.5e-7, -4, " 0.150 " + kMu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "NumToGroupedAuto(" << c.x << ", " << c.inGroup << ")");
    EXPECT_EQ(MathUtil::NumToGroupedAuto(c.x, c.inGroup, 1), c.expected);
  }
}

// ---- SCPI real values and parsing -------------------------------------------

TEST(RealToText, TwelveDigitsWithPrefix) {
  struct Case {
    double x;
    bool display;
    std::string expected;
  } cases[] = {
      {1e6, false, "1M"},
      {1.5e-6, true, "1.5" + kMu},
      {1.5e-6, false, "1.5u"},
      {-0.1, false, "-100m"},
      {123456789012345, false, "123.456789012T"},
      {1.23456789012345, false, "1.23456789012"},
      {0, false, "0"},
      {2.5, false, "2.5"},
      // Beyond the prefixes the mantissa keeps its sign position.
      {1e30, false, " 1e+30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(MathUtil::RealToText(c.x, c.display), c.expected);
  }
}

// Numbers with prefixes, exponents, default groups; what is no number.
class ParseEngNumberTest : public ::testing::TestWithParam<Cases::ParseRow> {};
TEST_P(ParseEngNumberTest, ReadsNumberAndPrefix) { EXPECT_EQ(Cases::Failure(GetParam()), ""); }
INSTANTIATE_TEST_SUITE_P(Cases, ParseEngNumberTest, ::testing::ValuesIn(Cases::ParseRows()), torva::test::RowName());

// A SCPI real answer reads back as the value to within its 12 digits (the
// value is rounded to 13 digits first, hence a little over half a unit) and
// the default resolution of 1e-18.
TEST(ParseEngNumber, ReadsBackRealText) {
  std::mt19937_64 gen(2718);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-15, 20);
  const CDblTraits twelve(0, 12);
  for (int i = 0; i < 20000; ++i) {
    const double x = (i % 2 ? -1 : 1) * mantissa(gen) * std::pow(10.0, exponent(gen));
    const std::string text = MathUtil::RealToText(x, i % 4 < 2);
    const double back = MathUtil::ParseEngNumber(text);
    ASSERT_LE(std::fabs(back - x), 0.56 * twelve.GetStep(x) + 0.5e-18) << text;
  }
}

// ---- Readout with hysteresis ------------------------------------------------

TEST(CEngReadout, KeepsDigitsAndPrefixSteady) {
  MathUtil::CEngReadout readout(6, 10);
  struct Step {
    double x;
    std::string expected;
  } steps[] = {
      {9.99999e6, " 9.99999 M"},
      {1.00001e7, " 10.0001  M"},   // just rose into a new decade: trailing blank
      {1.00002e7, " 10.0002  M"},
      {1.2e7, " 12.0000 M"},         // left the band
      {1.00001e7, " 10.0001 M"},     // came from the same decade
      {9.99999e6, "  9.99999 M"},    // just fell: leading blank
      {9.9e6, "  9.90000 M"},
      {0, "  0.00000 M"},            // zero keeps group and layout
      {1.0001e6, " 1.00010 M"},
      {999950, " 0.999950 M"},       // stays in mega near the top of kilo
      {899000, " 899.000 k"},
      {999, " 0.999000 k"},
      {899, " 899.000  "},
      {1234.5678, " 1.23457 k"},
      {0, " 0.00000 k"},
      {-5, "-5.00000  "},
      {1e21, " 1.00e+21 "},
      {1e-21, " 1.00e-21 "},
      {-2.5e-22, "-2.50e-22 "},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.x);
    EXPECT_EQ(readout.FormatWithPrefix(s.x), s.expected);
  }
}

TEST(CEngReadout, WithoutHysteresisItIsPlainFixedText) {
  MathUtil::CEngReadout readout(4, 0);
  struct Step {
    double x;
    const char* text;
    int group;
  } steps[] = {
      {0, "0.000", 0}, {1, "1.000", 0}, {999.95, "1.000", 1}, {1e-3, "1.000", -1}, {-12.375, "-12.38", 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.x);
    const MathUtil::CEngReadout::Readout r = readout.Format(s.x);
    EXPECT_EQ(r.text, s.text);
    EXPECT_EQ(r.group, s.group);
  }
}

TEST(CEngReadout, FewerThanFourDigitsIsAProgrammingError) {
  torva::test::ExpectAsserts asserts;
  MathUtil::CEngReadout readout(3, 10);
  EXPECT_TRUE(asserts.Saw("iValid >= 4"));
  EXPECT_EQ(readout.Format(1.23456).text, " 1.235");
}

}  // namespace
