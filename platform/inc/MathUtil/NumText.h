#pragma once
// Text forms of numbers for the screen, SCPI answers and files, and the
// parser for numbers typed by the user. Every formatter rounds its value with
// the traits given (default CDblTraits()) before writing it; decimal ties
// round away from zero (1234.5 at four digits is 1.235e3).
//
// Digits argument: 0 means 15 significant digits with trailing zeros
// removed, -n means n digits with trailing zeros removed, n means n digits
// with zeros kept; the count is then clamped to 2..15.
// Sign mode: 0 puts "+" before a positive value, 1 a blank, 2 nothing;
// a negative value always starts with "-".
// SI prefix groups (powers of 1000) run from -8 (y) to 8 (Y). The display
// table writes micro as the byte 0xEC, the micro sign of code page 1253 in
// which the screen fonts are made; the plain table writes "u".
//
// Everything here is reentrant; a CEngReadout keeps state between calls and
// belongs to the one window that draws it.
#include <string>
#include <string_view>

#include "MathUtil/DblTraits.h"

namespace MathUtil {

inline constexpr char kMicroSign = '\xEC';

// x in scientific notation: mantissa text with a leading "-" or blank
// (" 1.235"), exponent of ten. Not-a-number and infinities give " nan",
// " inf" or "-inf" with exponent 0.
struct SciText {
  std::string mantissa;
  int exponent;
};
SciText NumToSci(double x, int digits);

// Moves the decimal point of a number text n places right (n > 0) or left,
// adding and dropping zeros so that the text stays a plain number:
// "5" left gives "0.5", " 0.5" right gives " 5", "12" right gives "120".
std::string& ShiftDecimalPoint(std::string& text, int n);

// Mantissa text in engineering form (integer part of 1 to 3 digits) and its
// group: 0.0123 gives {" 12.3", -1}. Sign mode as above; no prefix letter.
struct EngText {
  std::string text;
  int group;
};
EngText NumToEngMantissa(double x, int digits, int signMode, const CDblTraitsBase& t = CDblTraits());

// Engineering text with SI prefix: NumToEng(1) is " 1 ", NumToEng(1e3, 0, 2)
// is "1 k". blank puts a blank before the prefix letter (and ends a text
// without letter); displayTable chooses the micro byte over "u". Values
// beyond the prefixes (from 1e27, or below 1e-24 with traits finer than the
// default) are written with an exponent: " 1e+27 ".
std::string NumToEng(double x, int digits = 0, int signMode = 1, bool blank = true, bool displayTable = true,
                     const CDblTraitsBase& t = CDblTraits());

// Fixed field of `digits` digits, intDigits of them before the point, in
// units of 1000^group: NumToFixed(12.345, 5, 2, 1, true, false) is
// "  0.012 k". unit appends a blank and the prefix letter ("-" for a group
// outside -8..8); plus writes "+" before a positive value; pad puts blanks in
// front so that the point stays in its column. A value too large for the
// field gives the field filled with the overflow character ("+--.--- m"), or
// with overflow NUL the engineering text of the value. Inconsistent digit
// counts (digits < intDigits, either <= 0) give empty text.
std::string NumToFixed(double x, int digits, int intDigits, int group, bool unit, bool plus, bool pad = true,
                       char overflow = '\0');

// Plain decimal text, no exponent and no prefix: 1.5e6 gives " 1500000".
std::string NumToPlain(double x, int digits = 0, int signMode = 1);

// x rounded to a multiple of 1000^inGroup, written in units of
// 1000^outGroup with its digits grouped in threes around the point, then a
// blank and the prefix letter ("-" for a group outside -8..8):
// NumToGrouped(1234.5678, -3, 1, 0) is " 1 234.567 8  ".
std::string NumToGrouped(double x, int inGroup, int signMode, int outGroup);
// As NumToGrouped, in the group of x itself; values below 1 are shown in
// milli rather than micro (0.0005 is " 0.500 m").
std::string NumToGroupedAuto(double x, int inGroup, int signMode);

// Number typed in engineering notation: a leading number, then optionally
// an SI prefix letter ("1.5 kHz" is 1500). Upper-case E is the exa prefix,
// never an exponent ("1.5E3" is 1.5e18; "1.5e3" is 1500); the micro byte
// reads as "u". When the text has no blank and no prefix, the number is in
// units of 1000^defaultGroup. A text without a number gives 0.
double ParseEngNumber(std::string_view text, int defaultGroup = 0);

// Text of a real SCPI value: 12 significant digits, trailing zeros removed,
// no sign for positive values, the prefix letter right after the digits.
std::string RealToText(double x, bool displayTable);

// The strict reading of a real value's text, as RealToText writes it and
// as a SCPI decimal number is written: blanks around it, an optional sign,
// digits with an optional point, an optional exponent ("e" or "E" and
// digits) and an optional SI prefix letter right after them (the micro
// byte reads as "u"; a lone "E" at the end is exa, "1E3" is 1000). False
// for anything else (a unit, a blank inside, letters, "nan", an empty
// text) and for a value beyond the range of a double; value is then left
// as it was.
bool ParseRealText(std::string_view text, double& value);

// Readout of a changing value whose digit count and prefix stay steady: a
// value that has just moved into the next decade keeps a trailing blank (or
// a leading one after falling), and a value near the top of a group stays
// in the next group up while it was shown there (999.95 k after 1.0001 M is
// " 0.999950 M"). Hysteresis 0 turns both off.
class CEngReadout {
 public:
  struct Readout {
    std::string text;  // digits without prefix
    int group;
  };

  // iValid significant digits are shown (at least 4; fewer is a programming
  // error, reported, and 4 are used). hysteresisPercent: width of the bands.
  CEngReadout(int iValid, double hysteresisPercent);

  Readout Format(double x);
  // Format's text, a blank and the prefix letter (a second blank for no
  // prefix); a group outside -6..6 is written with an exponent instead.
  std::string FormatWithPrefix(double x);

 private:
  double hysteresis_;   // fraction, not percent
  int nSig_;
  int prevGroup_ = 0;
  int prevExp_ = 0;
  bool low_ = false;    // has just fallen into a lower decade
  bool high_ = false;   // has just risen into a higher decade
  int intDigits_ = 1;
  int fracDigits_ = 1;
};

// Start-up self test of the number utilities: the worked cases of rounding,
// comparison, stepping, formatting and parsing (the rows the unit tests run
// too). Each failing case is reported as a broken invariant whose text is
// the call, what it gave and what it should give, e.g. "Step125(1.23, dir 1,
// 0, CDblTraits(1e-18, 13)) gave 5, expected 2". True when every case holds.
bool TestMathUtil();

}  // namespace MathUtil
