#pragma once
// Decimal and 64-bit arithmetic behind number parsing and response
// formatting ("Math64 Rev 3.20"). Plain reentrant functions.
//
// A Kpx_Decimal (kpx/value.h) is 16 digits read as one integer times ten to
// its exponent; conversions that drop digits cut them unless they say they
// round.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kpx/happening.h"
#include "kpx/value.h"

// Classes of a real value. Finite values of magnitude 9.9E37 or more count
// as infinite, and those from 9.9099E37 to 9.9101E37 as the SCPI
// not-a-number 9.91E37.
enum Kpx_RealClass : int {
  kpx_realPositive = 0,
  kpx_realNegative = 1,
  kpx_realPositiveZero = 2,
  kpx_realNegativeZero = 3,
  kpx_realPlusInfinity = 4,
  kpx_realMinusInfinity = 5,
  kpx_realPositiveDenormal = 6,
  kpx_realNegativeDenormal = 7,
  kpx_realNaN = 8,
  kpx_realQuietNaN = 9,
};
Kpx_RealClass Kpx_Classify(double value);

// True when the decimal number is zero.
bool Kpx_DecimalIsZero(const Kpx_Decimal& d);

// Digits x 10^(exponent + extraExponent) as a double (correctly rounded).
// -11 when that decimal exponent is below -322 or above 292 (*out is left).
Kpx_Happening Kpx_DecimalToFloat64(const Kpx_Decimal& d, int extraExponent, double* out);

// The 16 leading significant digits of a finite value, rounded to nearest.
Kpx_Decimal Kpx_Float64ToDecimal(double value);

// Reads a number text: sign, digits with one ".", "E" with optional blanks
// and a signed exponent. Gives false for anything else.
bool Kpx_TextToDecimal(std::string_view text, Kpx_Decimal* out);

// Rounds half away from zero at the first dropped digit to an integer.
// False when the magnitude does not fit 63 bits (*out then holds the limit of
// that sign).
bool Kpx_DecimalToInt64(const Kpx_Decimal& d, int64_t* out);
// As above, clamped to the int32 range (the largest int32 of that sign when
// it does not fit).
int32_t Kpx_DecimalToInt32(const Kpx_Decimal& d);

// Exact decimal form of an integer magnitude: up to 16 digits kept exactly,
// longer values cut to 16 digits with the overflow flag set.
Kpx_Decimal Kpx_UInt64ToDecimal(uint64_t magnitude, bool negative);

// Real text with `digits` significant digits (clamped to 2..32) and at
// least `expDigits` exponent digits (1..4), as "%+1.(digits-1)E" writes it;
// the mantissa is rounded again at digit min(precision + 1,
// exponent - smallestExp + 2) when that lies within the digits (a position
// of 1 or less gives zero with exponent 0). Zero is written with "+".
// Writes a NUL-terminated text into out (size >= 48) and returns its length.
size_t Kpx_FormatReal(double value, char* out, int digits, int expDigits, int smallestExp, int precision);

// Arithmetic with overflow check: a result beyond the largest double in
// magnitude gives the largest finite value of that sign and -11; division by
// zero gives the dividend and -82.
Kpx_Happening Kpx_AddChecked(double a, double b, double* out);
Kpx_Happening Kpx_SubtractChecked(double a, double b, double* out);
Kpx_Happening Kpx_MultiplyChecked(double a, double b, double* out);
Kpx_Happening Kpx_DivideChecked(double a, double b, double* out);

// value x 10^n. Beyond the double range: the largest finite value of that
// sign and -11; below the smallest normal magnitude: 0.
Kpx_Happening Kpx_ScalePow10(double value, int n, double* out);
