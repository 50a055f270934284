#pragma once
// The Format function: a value written by a named format ("Fixed",
// "Standard", "Percent", "Scientific", "Currency", "General Number",
// "Yes/No", "True/False", "On/Off", and the date and time names) or by a
// format of the user's: numbers with digit placeholders (0 #), a decimal
// point, thousands separators (a comma between placeholders) and scaling
// commas (each one right before the point or the end of the integer
// placeholders divides by 1000), a percent sign, an exponent (E+ E- e+ e-)
// and up to three sections (positive;negative;zero); dates and times with
// d, w, m, q, y, h, n, s, AM/PM and c; texts with @ & < >. Literal text is
// quoted or follows a backslash. The locale is the United States' (the
// runtime's 1033): a text that reads as a date is formatted as that date.
// The result is built once, front to back, charged to the value budget as
// it grows, and its steps are counted on the meter given, so a format of
// any length costs time and memory in proportion to it and to its result.
//
// Thread: any.
#include <string>
#include <string_view>

#include "vba/host/work.h"
#include "vba/values/value.h"

namespace compat_vba {

struct FormatOptions {
  int firstDay = 1;   // of the week, for w and ww (1 Sunday ... 7 Saturday)
  int firstWeek = 1;  // of the year, for ww (1 the week of 1 January, 2 four days, 3 a whole week)
  WorkMeter* work = nullptr;
};

// Type mismatch for a value that is not a number, date, text, Boolean or
// Empty.
VString FormatValue(const Value& v, std::string_view format, const FormatOptions& options = {});

// A number rounded half away from zero at `decimals` places after the
// point, as its shortest exact decimal reads ("2.675" to two places is
// 2.68): its significant digits (no zero at either end; none for zero),
// the value being 0.digits times 10 to the power pointAt.
struct RoundedDigits {
  std::string digits;
  long long pointAt = 0;
  bool negative = false;
};
RoundedDigits RoundDecimal(double v, long long decimals);
// The power of ten of the value's first digit, plus one (its pointAt
// unrounded); 0 for zero.
long long DecimalExponent(double v);

}  // namespace compat_vba
