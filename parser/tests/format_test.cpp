// Response formats, byte for byte: values set and read back through the
// parser, values handed out by handlers, and the real formatting routine.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kpx/listbuilder.h"
#include "kpx/math64.h"
#include "kpx_session.h"

namespace {

using Strings = std::vector<std::string>;

// Each message sets a value and queries it in the same line, so the header path left by the first
// command serves the second: after TEST:REAL, the short REAL? means TEST:REAL?. Two queries in one
// message give one response joined by a semicolon, with a single newline at the end.
TEST(ResponseFormat, ValuesReadBack) {
  struct Case {
    const char* message;
    const char* response;
  } cases[] = {
      {"TEST:REAL 1000;REAL?", "+1.00000000000E+003\n"},
      {"TEST:REAL -0.00123456789012345;REAL?", "-1.23456789012E-003\n"},
      {"TEST:REAL 0;REAL?", "+0.00000000000E+000\n"},
      {"TEST:REAL -0;REAL?", "+0.00000000000E+000\n"},
      {"TEST:REAL 9.99999999999951;REAL?", "+1.00000000000E+001\n"},
      {"TEST:REAL 1.23456789012345E-300;REAL?", "+1.23456789000E-300\n"},
      {"TEST:REAL 1.23456789012345E-305;REAL?", "+1.23500000000E-305\n"},
      {"TEST:REAL 9.9E37;REAL?", "9.9E37\n"},
      {"TEST:REAL -9.9E37;REAL?", "-9.9E37\n"},
      {"TEST:REAL 9.91E37;REAL?", "9.91E37\n"},
      {"TEST:EXTR NAN;EXTR?;EXTR NINF;EXTR?", "9.91E37;-9.9E37\n"},
      // float32 keeps 7 significant digits.
      {"TEST:FLO 1000;FLO?", "+1.00000000000E+003\n"},
      {"TEST:FLO 0.333333333333;FLO?", "+3.33333300000E-001\n"},
      {"TEST:FLO 1E-39;FLO?", "+0.00000000000E+000\n"},
      {"TEST:INT 4;INT?", "+4\n"},
      {"TEST:INT -65536;INT?", "-65536\n"},
      {"TEST:INT 0;INT?", "+0\n"},
      {"TEST:SHOR -7;SHOR?", "-7\n"},
      {"TEST:UINT 4294967295;UINT?", "+4294967295\n"},
      {"TEST:BOOL ON;BOOL?;BOOL OFF;BOOL?", "1;0\n"},
      {"CALC:PN:TRAC:FORM PHASE;FORM?;FORM MLOGARITHMIC;FORM?", "PHAS;MLOG\n"},
      {"TEST:STR 'a\"b';STR?", "\"a\"\"b\"\n"},
      {"TEST:STR '';STR?", "\"\"\n"},
      {"TEST:TEXT plain;TEXT?", "\"PLAIN\"\n"},
      {"TEST:LIST 1,-2.5,3E3;LIST?", "+1.00000000000E+000,-2.50000000000E+000,+3.00000000000E+003\n"},
      {"TEST:BLOC #14a,b;;BLOC?", "a,b;\n"},
      {"TEST:FREQ 2.5MHZ;FREQ?", "+2.50000000000E+006\n"},
      {"*IDN?", "TORVA,SSA-TEST,0,1.00\n"},
  };
  // A new session for each case keeps a value or an error left by one message from reaching the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    kpx_test::KpxSession s;
    EXPECT_EQ(s.Send(c.message), c.response);
    // A right response is not enough: a message that also queued an error fails here.
    EXPECT_EQ(s.Errors(), Strings{});
  }
}

// Handlers hand out values that no parameter could set.
TEST(ResponseFormat, ClampsOfThisInstrumentsShapes) {
  // Counts beyond 65536 in either direction come out as the limit itself, and 65536 passes
  // unchanged. For the span, magnitudes such as 1e40 become 9.9E37 with their sign, and NaN
  // becomes 9.91E37. The smallest int32 is written as -2147483647 - 1 because 2147483648 alone
  // does not fit an int.
  struct Case {
    int32_t fcod;
    double real;
    int32_t integer;
    const char* query;
    const char* response;
  } cases[] = {
      {kpx_test::kSensAverCount, 0, 70000, "SENS:AVER:COUN?", "+65536\n"},
      {kpx_test::kSensAverCount, 0, -70000, "SENS:AVER:COUN?", "-65536\n"},
      {kpx_test::kSensAverCount, 0, 65536, "SENS:AVER:COUN?", "+65536\n"},
      {kpx_test::kSensSpan, 1e40, 0, "SENS:SPAN?", "9.9E37\n"},
      {kpx_test::kSensSpan, -1e40, 0, "SENS:SPAN?", "-9.9E37\n"},
      {kpx_test::kSensSpan, std::nan(""), 0, "SENS:SPAN?", "9.91E37\n"},
      {kpx_test::kSensSpan, 1.5e9, 0, "SENS:SPAN?", "+1.50000000000E+009\n"},
      // TEST:HEX writes a plain integer.
      {kpx_test::kTestHex, 0, -2147483647 - 1, "TEST:HEX?", "-2147483648\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    kpx_test::KpxSession s;
    // The handler captures the case by reference, which holds because the session lives only for
    // this pass of the loop. Span cases carry their value in real, so the integer is stored only
    // for the other queries.
    s.Handlers().SetHandler(c.fcod, [&c](const Se_SubopcodeInfo&, Kpx_Value* const* results) {
      results[0]->float64 = c.real;
      if (c.fcod != kpx_test::kSensSpan) results[0]->int32 = c.integer;
      return Kpx_Happening{0};
    });
    EXPECT_EQ(s.Send(c.query), c.response);
  }
}

// Both halves use one session, and the second expects exactly one error again, so reading the
// errors must also have emptied the queue.
TEST(ResponseFormat, ValuesAFormatterRefuses) {
  kpx_test::KpxSession s;
  // A strict boolean accepts only 0 and 1; nothing of the refused answer
  // goes out.
  s.Handlers().SetHandler(kpx_test::kTestResponse, [](const Se_SubopcodeInfo&, Kpx_Value* const* r) {
    r[0]->float64 = 1;
    r[1]->int32 = 2;
    // The two values before this one are valid. The refusal comes only at the third, and the first
    // two must still not appear in the response.
    r[2]->boolean = 2;
    return Kpx_Happening{0};
  });
  // Not even the terminating newline is sent when a value is refused.
  EXPECT_EQ(s.Send("TEST:RESP?"), "");
  EXPECT_EQ(s.Errors(), Strings{"-310,\"System error\""});

  // A list response without elements.
  s.Handlers().SetHandler(kpx_test::kTestList, [&s](const Se_SubopcodeInfo&, Kpx_Value* const* r) {
    // Begin alone yields a valid but empty list, and its result becomes the handler's own. The
    // refusal therefore comes when the response is formatted.
    return s.ListBuilder().Begin(kpx_float64, &r[0]->list);
  });
  EXPECT_EQ(s.Send("TEST:LIST?"), "");
  EXPECT_EQ(s.Errors(), Strings{"-310,\"System error\""});
}

// With precision 15, 1.23456789012345e-305 keeps -305 + 309 = 4 digits and gives 1.235. 9.96e-307
// keeps two, and rounding carries into the exponent: 1.0E-306. At 5e-309 no digit is left, so the
// result is a positive zero, as it is for -1e-310. With precision 7, 9.99999951 has a 5 as its
// eighth digit and carries up to 10.
TEST(FormatReal, ExponentsAtTheBottomOfTheRange) {
  struct Case {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {1000, 15, "+1.00000000000E+003"},
      {-123.456, 15, "-1.23456000000E+002"},
      {DBL_MAX, 15, "+1.79769313486E+308"},
      // From -298 down, only exponent + 309 digits are kept (rounded).
      {1.23456789012345e-297, 15, "+1.23456789012E-297"},
      {1.23456789012345e-298, 15, "+1.23456789010E-298"},
      {1.23456789012345e-299, 15, "+1.23456789000E-299"},
      {1.23456789012345e-305, 15, "+1.23500000000E-305"},
      {9.66e-307, 15, "+9.70000000000E-307"},
      {9.96e-307, 15, "+1.00000000000E-306"},
      {2.2250738585072014e-308, 15, "+2.00000000000E-308"},
      {6e-308, 15, "+6.00000000000E-308"},
      {5e-309, 15, "+0.00000000000E+000"},
      {-1e-310, 15, "+0.00000000000E+000"},
      {std::numeric_limits<double>::denorm_min(), 15, "+0.00000000000E+000"},
      // float32 precision: 7 digits, rounded at the eighth, with carries.
      {static_cast<double>(1.0f / 3.0f), 7, "+3.33333300000E-001"},
      {static_cast<double>(2.0f / 3.0f), 7, "+6.66666700000E-001"},
      {9.99999951, 7, "+1.00000000000E+001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64];
    const size_t n = Kpx_FormatReal(c.value, out, 12, 3, -308, c.precision);
    // The text is built from the returned count, so a wrong count fails even if the characters are
    // right.
    EXPECT_EQ(std::string(out, n), c.text);
    // Twelve digits and a three-digit exponent always take 19 characters: sign, digit, point,
    // eleven digits, E, sign and three more digits.
    EXPECT_EQ(n, 19u);
  }
}

// Comparing with EXPECT_STREQ also requires a terminating zero after the text. The longest result,
// 32 digits and four exponent digits, needs 40 characters and the zero, which the buffer holds.
TEST(FormatReal, DigitAndExponentCountsAreClamped) {
  char out[64];
  // Four digits of 123456.5 round up from 1.23456 to 1.235.
  Kpx_FormatReal(123456.5, out, 4, 1, -308, 15);
  EXPECT_STREQ(out, "+1.235E+5");
  Kpx_FormatReal(-2.5, out, 1, 0, -308, 15);  // at least 2 digits, 1 exponent digit
  EXPECT_STREQ(out, "-2.5E+0");
  Kpx_FormatReal(1.0, out, 40, 9, -308, 40);  // at most 32 digits, 4 exponent digits
  EXPECT_STREQ(out, "+1.0000000000000000000000000000000E+0000");
}

// The NaN band starts at a magnitude of 9.91e37 and ignores the sign, while 9.9098e37 just below
// it and 1e38 above it both count as infinity. The two zeros compare equal in C++, so they can be
// told apart only by the sign bit. 1e-310 is below the smallest normal double, about 2.2e-308, and
// so is a denormal.
TEST(Classify, SpecialBands) {
  struct Case {
    double value;
    Kpx_RealClass cls;
  } cases[] = {
      {1.0, kpx_realPositive},
      {-1.0, kpx_realNegative},
      {0.0, kpx_realPositiveZero},
      {-0.0, kpx_realNegativeZero},
      {9.9e37, kpx_realPlusInfinity},
      {-1e38, kpx_realMinusInfinity},
      {HUGE_VAL, kpx_realPlusInfinity},
      {9.91e37, kpx_realQuietNaN},
      {-9.91e37, kpx_realQuietNaN},
      {9.9098e37, kpx_realPlusInfinity},
      {std::nan(""), kpx_realQuietNaN},
      {1e-310, kpx_realPositiveDenormal},
      {-1e-310, kpx_realNegativeDenormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Kpx_Classify(c.value), c.cls);
  }
}

TEST(Math64, DecimalConversions) {
  Kpx_Decimal d{};
  // A blank between the E and its digits is accepted: -12.5 times 10 gives -125.
  ASSERT_TRUE(Kpx_TextToDecimal("-12.5E 1", &d));
  double v = 0;
  EXPECT_EQ(Kpx_DecimalToFloat64(d, 0, &v), 0);
  EXPECT_EQ(v, -125.0);
  int64_t i = 0;
  EXPECT_TRUE(Kpx_DecimalToInt64(d, &i));
  EXPECT_EQ(i, -125);
  ASSERT_TRUE(Kpx_TextToDecimal("2.5", &d));
  EXPECT_TRUE(Kpx_DecimalToInt64(d, &i));
  EXPECT_EQ(i, 3);  // half away from zero
  ASSERT_TRUE(Kpx_TextToDecimal("-2.49999", &d));
  EXPECT_TRUE(Kpx_DecimalToInt64(d, &i));
  EXPECT_EQ(i, -2);
  // Out of range still stores a result, the nearest limit. The int32 conversion returns its
  // clamped value directly and has no flag to report the overflow.
  ASSERT_TRUE(Kpx_TextToDecimal("1E30", &d));
  EXPECT_FALSE(Kpx_DecimalToInt64(d, &i));
  EXPECT_EQ(i, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Kpx_DecimalToInt32(d), std::numeric_limits<int32_t>::max());
  // Refused are a second decimal point, an exponent without a mantissa, and an E without digits.
  EXPECT_FALSE(Kpx_TextToDecimal("1.2.3", &d));
  EXPECT_FALSE(Kpx_TextToDecimal("E5", &d));
  EXPECT_FALSE(Kpx_TextToDecimal("1E", &d));

  // The decimal exponent of the 16-digit integer must lie in -322..292.
  ASSERT_TRUE(Kpx_TextToDecimal("1E307", &d));
  EXPECT_EQ(Kpx_DecimalToFloat64(d, 0, &v), 0);
  EXPECT_EQ(v, 1e307);
  // The second argument shifts the power of ten. 1E307 is 1000000000000000 times 10 to the 292, so
  // a shift of 1 asks for 293 and is refused, although 1e308 itself would fit a double. At the
  // other end 1E-307 sits at -322, and a shift of -1 passes that limit.
  EXPECT_EQ(Kpx_DecimalToFloat64(d, 1, &v), hap_dataOutOfRange);
  ASSERT_TRUE(Kpx_TextToDecimal("1E-307", &d));
  EXPECT_EQ(Kpx_DecimalToFloat64(d, 0, &v), 0);
  EXPECT_EQ(Kpx_DecimalToFloat64(d, -1, &v), hap_dataOutOfRange);

  // The number has 20 digits and 16 are kept, 1844674407370955, so the last one held is 5 and the
  // exponent 4 accounts for the other four.
  const Kpx_Decimal big = Kpx_UInt64ToDecimal(18446744073709551615u, false);
  EXPECT_EQ(big.overflow, 1);
  EXPECT_EQ(big.exponent, 4);
  EXPECT_EQ(big.digits[0], 1);
  EXPECT_EQ(big.digits[15], 5);
  const Kpx_Decimal back = Kpx_Float64ToDecimal(-0.1);
  EXPECT_EQ(back.negative, 1);
  EXPECT_EQ(Kpx_DecimalToFloat64(back, 0, &v), 0);
  // An exact comparison is intended: -0.1 must survive the way through decimal digits unchanged.
  EXPECT_EQ(v, -0.1);
}

// On overflow the result is the largest finite double with the right sign, not an infinity.
// Underflow is no error and gives 0: 1e300 scaled by -700 would be 1e-400.
TEST(Math64, CheckedArithmetic) {
  double out = 0;
  EXPECT_EQ(Kpx_MultiplyChecked(1e300, 1e10, &out), hap_dataOutOfRange);
  EXPECT_EQ(out, DBL_MAX);
  EXPECT_EQ(Kpx_AddChecked(-DBL_MAX, -DBL_MAX, &out), hap_dataOutOfRange);
  EXPECT_EQ(out, -DBL_MAX);
  EXPECT_EQ(Kpx_DivideChecked(7, 0, &out), hap_divideByZero);
  // Division by zero hands back the dividend.
  EXPECT_EQ(out, 7);
  EXPECT_EQ(Kpx_SubtractChecked(5, 7, &out), 0);
  EXPECT_EQ(out, -2);
  EXPECT_EQ(Kpx_ScalePow10(1.5, 700, &out), hap_dataOutOfRange);
  EXPECT_EQ(out, DBL_MAX);
  EXPECT_EQ(Kpx_ScalePow10(1e300, -700, &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Kpx_ScalePow10(2.5, 40, &out), 0);
  EXPECT_DOUBLE_EQ(out, 2.5e40);
  // The power 1e-600 is no double by itself, but the product 1e-300 is, so the scaling must not
  // fail on the factor alone.
  EXPECT_EQ(Kpx_ScalePow10(1e300, -600, &out), 0);
  EXPECT_DOUBLE_EQ(out, 1e-300);
}

}  // namespace
