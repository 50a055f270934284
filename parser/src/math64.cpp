/*
 * Converts between doubles, integers, text and a decimal form, and does double arithmetic that
 * reports overflow instead of returning infinity. The decimal form is a sign, 16 digits read as
 * one integer, and a power of ten; 1.5 is 1500000000000000 with exponent -15. Its first digit is
 * nonzero unless the value is zero, and the conversions here keep to that. An overflow flag
 * records that nonzero digits beyond the sixteenth were dropped.
 */
#include "kpx/math64.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr double kInfinityFloor = 9.9e37;
// This band lies above kInfinityFloor, so Kpx_Classify has to test it before the infinity floor;
// otherwise its values would be classed as infinite.
constexpr double kNaNLow = 9.9099e37;
constexpr double kNaNHigh = 9.9101e37;
constexpr int kLowestExponent = -322;
// The largest mantissa, just under 1e16, times 1e292 stays just under 1e308 and so below DBL_MAX.
constexpr int kHighestExponent = 292;

// 10^0 .. 10^31 and 10^32, 10^64, ... 10^288.
constexpr double kSmallPowers[32] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                     1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
                                     1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
// Pow10 splits n into n / 32 and n % 32: 10^308 is entry 9 here, 1e288, times 1e20.
constexpr double kLargePowers[10] = {1e0, 1e32, 1e64, 1e96, 1e128, 1e160, 1e192, 1e224, 1e256, 1e288};

// 10^n for 0 <= n <= 308.
double Pow10(int n) { return kSmallPowers[n % 32] * kLargePowers[n / 32]; }

// Turns an infinite result into the largest finite double of the same sign and reports it, so that
// the caller still gets a usable number.
Kpx_Happening Saturate(double result, double* out) {
  if (std::isinf(result)) {
    *out = std::copysign(DBL_MAX, result);
    return hap_dataOutOfRange;
  }
  *out = result;
  return 0;
}

}  // namespace

Kpx_RealClass Kpx_Classify(double value) {
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  if (std::isnan(value)) return kpx_realQuietNaN;
  if (magnitude >= kNaNLow && magnitude <= kNaNHigh) return kpx_realQuietNaN;
  if (magnitude >= kInfinityFloor) return negative ? kpx_realMinusInfinity : kpx_realPlusInfinity;
  if (magnitude == 0) return negative ? kpx_realNegativeZero : kpx_realPositiveZero;
  if (magnitude < DBL_MIN) return negative ? kpx_realNegativeDenormal : kpx_realPositiveDenormal;
  return negative ? kpx_realNegative : kpx_realPositive;
}

// Looking at one digit is enough because leading zeros are not stored.
bool Kpx_DecimalIsZero(const Kpx_Decimal& d) { return d.digits[0] == 0; }

Kpx_Happening Kpx_DecimalToFloat64(const Kpx_Decimal& d, int extraExponent, double* out) {
  if (Kpx_DecimalIsZero(d)) {
    *out = d.negative ? -0.0 : 0.0;
    return 0;
  }
  const int exponent = d.exponent + extraExponent;
  // Checked on the sum of both exponents, before anything is written, so *out is left untouched
  // when the value is refused.
  if (exponent < kLowestExponent || exponent > kHighestExponent) return hap_dataOutOfRange;
  // "dddddddddddddddde-123": from_chars rounds the exact decimal correctly.
  char text[32];
  for (int i = 0; i < 16; ++i) text[i] = static_cast<char>('0' + d.digits[i]);
  text[16] = 'e';
  auto [end, ec] = std::to_chars(text + 17, text + sizeof text, exponent);
  double value = 0;
  auto result = std::from_chars(text, end, value);
  if (result.ec == std::errc::result_out_of_range) value = 0;  // below the denormals
  *out = d.negative ? -value : value;
  return 0;
}

Kpx_Decimal Kpx_Float64ToDecimal(double value) {
  Kpx_Decimal d{};
  d.negative = std::signbit(value) ? 1 : 0;
  // Infinities and NaN come back as a zero decimal that keeps the sign bit.
  if (!std::isfinite(value) || value == 0) return d;
  char text[40];
  std::snprintf(text, sizeof text, "%.15e", std::fabs(value));  // d.ddddddddddddddde+XX
  d.digits[0] = static_cast<uint8_t>(text[0] - '0');
  for (int i = 1; i < 16; ++i) d.digits[i] = static_cast<uint8_t>(text[i + 1] - '0');
  // The text has the digit, the point, 15 digits and the "e" at index 17, so the exponent's sign
  // is at 18. Subtracting 15 moves the point behind the sixteenth digit.
  d.exponent = static_cast<int16_t>(std::atoi(text + 18) - 15);
  return d;
}

bool Kpx_TextToDecimal(std::string_view text, Kpx_Decimal* out) {
  Kpx_Decimal d{};
  size_t i = 0;
  // Reading past the end yields NUL, which matches no accepted character, so the scans below stop
  // without checks of their own.
  auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
  if (at(i) == '+' || at(i) == '-') d.negative = at(i++) == '-';
  int kept = 0;
  int pointPosition = 0;  // significant digits before the point (negative: zeros after it)
  bool point = false;
  bool anyDigit = false;
  for (;; ++i) {
    const char c = at(i);
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    anyDigit = true;
    const bool started = kept > 0 || d.overflow;
    if (c == '0' && !started) {
      // For "0.0012" the two zeros after the point make pointPosition -2, and the final exponent
      // is -18: 1200000000000000 x 10^-18.
      if (point) --pointPosition;
      continue;
    }
    if (kept < 16)
      d.digits[kept++] = static_cast<uint8_t>(c - '0');
    else if (c != '0')
      d.overflow = 1;
    // Dropped digits before the point count too, since they still set the magnitude.
    if (!point) pointPosition = std::min(pointPosition + 1, 100000);
  }
  if (!anyDigit) return false;
  int written = 0;
  if (at(i) == 'E' || at(i) == 'e') {
    ++i;
    while (at(i) == ' ' || at(i) == '\t') ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';
    if (at(i) < '0' || at(i) > '9') return false;
    while (at(i) >= '0' && at(i) <= '9') written = std::min(written * 10 + (at(i++) - '0'), 100000);
    if (negative) written = -written;
  }
  // The whole text must be used up: trailing blanks, a unit or a second point make it fail.
  if (i != text.size()) return false;
  // 0.d1d2... x 10^pointPosition is the 16-digit integer x 10^(pointPosition - 16).
  d.exponent = static_cast<int16_t>(std::clamp(pointPosition + written - 16, -32768, 32767));
  *out = d;
  return true;
}

bool Kpx_DecimalToInt64(const Kpx_Decimal& d, int64_t* out) {
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t digits = 0;
  for (uint8_t digit : d.digits) digits = digits * 10 + digit;
  uint64_t magnitude = 0;
  bool fits = true;
  if (digits == 0) {
    magnitude = 0;
  } else if (d.exponent >= 0) {
    magnitude = digits;
    for (int e = 0; e < d.exponent && fits; ++e) {
      // Tested before multiplying, so that a wrapped product cannot pass for a value that fits.
      if (magnitude > kLimit / 10) fits = false;
      magnitude *= 10;
    }
  } else if (d.exponent >= -16) {
    const uint64_t divisor = static_cast<uint64_t>(Pow10(-d.exponent));
    magnitude = digits / divisor;
    // Rounds half away from zero on the first dropped digit. For 2.5 the divisor is 10^15, the
    // quotient 2 and the dropped digit 5, giving 3. Below exponent -16 the value is under 0.1 and
    // stays 0.
    const uint64_t firstDropped = digits / (divisor / 10) % 10;
    if (firstDropped >= 5) ++magnitude;
  }
  // The magnitude 2^63 is allowed for negative values alone, as int64_t reaches one further on
  // that side.
  if (fits && (magnitude > kLimit || (magnitude == kLimit && !d.negative))) fits = false;
  if (!fits) {
    *out = d.negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return false;
  }
  *out = d.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

int32_t Kpx_DecimalToInt32(const Kpx_Decimal& d) {
  int64_t v = 0;
  // The return value can be ignored: on overflow v holds the nearest int64_t limit, which the
  // clamp then reduces to the int32_t limit.
  Kpx_DecimalToInt64(d, &v);
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

Kpx_Decimal Kpx_UInt64ToDecimal(uint64_t magnitude, bool negative) {
  Kpx_Decimal d{};
  d.negative = negative ? 1 : 0;
  if (magnitude == 0) return d;
  uint8_t all[20];
  int n = 0;
  for (uint64_t m = magnitude; m; m /= 10) all[n++] = static_cast<uint8_t>(m % 10);
  // all[] holds the digits least significant first.
  const int kept = std::min(n, 16);
  for (int i = 0; i < kept; ++i) d.digits[i] = all[n - 1 - i];
  for (int i = 0; i < n - kept; ++i)
    if (all[i]) d.overflow = 1;
  // For 42, n is 2, the digits are 4, 2 and zeros, and the exponent is -14. Beyond 16 digits the
  // number is cut, not rounded.
  d.exponent = static_cast<int16_t>(n - 16);
  return d;
}

size_t Kpx_FormatReal(double value, char* out, int digits, int expDigits, int smallestExp, int precision) {
  digits = std::clamp(digits, 2, 32);
  expDigits = std::clamp(expDigits, 1, 4);
  // The correctly rounded mantissa and exponent of |value| without the cost
  // of printf: text holds digit, ".", digits - 1 digits, "e", exponent.
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, digits - 1);
  char mantissa[32];
  mantissa[0] = text[0];
  std::memcpy(mantissa + 1, text + 2, static_cast<size_t>(digits - 1));
  const char* e = text + 1 + digits;  // the "e"
  int exponent = 0;
  for (const char* c = e + 2; c < written.ptr; ++c) exponent = exponent * 10 + (*c - '0');
  if (e[1] == '-') exponent = -exponent;
  char sign = std::signbit(value) ? '-' : '+';

  // The first digit to drop, counted from 1: either the one after `precision` digits or the one
  // just below the 10^smallestExp place. For 1234.56 with precision 3 and smallestExp -2 it is
  // min(4, 7) = 4, which leaves 1.23 and zeros.
  const int position = std::min(precision + 1, exponent - smallestExp + 2);
  // The leading digit lies below the smallest place, so the value becomes zero without rounding
  // up.
  if (position <= 1) {
    std::memset(mantissa, '0', static_cast<size_t>(digits));
    exponent = 0;
  } else if (position <= digits) {
    // Round at digit `position` (1-based) and clear it and what follows.
    const bool up = mantissa[position - 1] >= '5';
    std::memset(mantissa + position - 1, '0', static_cast<size_t>(digits - position + 1));
    int i = position - 2;
    for (; up && i >= 0; --i) {
      if (mantissa[i] != '9') {
        ++mantissa[i];
        break;
      }
      mantissa[i] = '0';
    }
    // The carry ran through every kept digit: 9.996 at three digits becomes 1.00 with the exponent
    // raised by one.
    if (up && i < 0) {
      mantissa[0] = '1';
      ++exponent;
    }
  }
  // Zero is written with a plus sign and exponent 0, even for a negative value that was rounded
  // away.
  if (std::all_of(mantissa, mantissa + digits, [](char c) { return c == '0'; })) {
    sign = '+';
    exponent = 0;
  }
  size_t n = 0;
  out[n++] = sign;
  out[n++] = mantissa[0];
  out[n++] = '.';
  std::memcpy(out + n, mantissa + 1, static_cast<size_t>(digits - 1));
  n += static_cast<size_t>(digits - 1);
  out[n++] = 'E';
  out[n++] = exponent < 0 ? '-' : '+';
  char reversed[8];
  int count = 0;
  for (int rest = std::abs(exponent); rest || count < expDigits; rest /= 10)
    reversed[count++] = static_cast<char>('0' + rest % 10);
  while (count) out[n++] = reversed[--count];
  out[n] = '\0';
  return n;
}

Kpx_Happening Kpx_AddChecked(double a, double b, double* out) { return Saturate(a + b, out); }

Kpx_Happening Kpx_SubtractChecked(double a, double b, double* out) { return Saturate(a - b, out); }

Kpx_Happening Kpx_MultiplyChecked(double a, double b, double* out) {
  if (a == 0 || b == 0) {
    *out = a * b;
    return 0;
  }
  return Saturate(a * b, out);
}

Kpx_Happening Kpx_DivideChecked(double a, double b, double* out) {
  // Tested before the zero dividend, so 0 / 0 is reported as well; the dividend is handed back as
  // the result.
  if (b == 0) {
    *out = a;
    return hap_divideByZero;
  }
  if (a == 0) {
    *out = a / b;
    return 0;
  }
  return Saturate(a / b, out);
}

Kpx_Happening Kpx_ScalePow10(double value, int n, double* out) {
  Kpx_Happening result = 0;
  double v = value;
  while (n != 0 && v != 0 && result == 0) {
    // Pow10 reaches no further than 308, so larger shifts go in steps: -400 is done as -308 and
    // then -92.
    const int step = std::clamp(n, -308, 308);
    n -= step;
    if (step > 0) {
      result = Saturate(v * Pow10(step), &v);
    } else {
      v /= Pow10(-step);
      // Results below the normal range are flushed to zero, which also ends the loop.
      if (std::fabs(v) < DBL_MIN) v = 0;
    }
  }
  *out = v;
  return result;
}
