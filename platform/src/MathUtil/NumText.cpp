/*
 * Turns doubles into engineering, fixed-width and digit-grouped text, and reads such text back.
 * The free formatters take a digit string and a decimal exponent from NumToSci and then move the
 * point inside the string, so the scaling adds no floating-point error. A group is a power of 1000
 * and selects the prefix letter: 12345 is 12.345 in group 1. The free functions keep no state,
 * while CEngReadout remembers the last exponent, group and column layout, so its output depends on
 * the order of its calls. Of the two parsers, ParseEngNumber skips what it cannot use and
 * ParseRealText rejects it.
 */
#include "MathUtil/NumText.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "stx/assert.h"

namespace MathUtil {
namespace {

constexpr int kMaxDigits = 15;
constexpr int kMinGroup = -8;
constexpr int kMaxGroup = 8;
// Prefix letters of the groups -8..8; the blank is group 0.
constexpr std::string_view kPlainPrefixes = "yzafpnum kMGTPEZY";

// Compares ranges directly, so bytes that are negative as char, such as the micro sign, are
// harmless here; std::isdigit requires values in the unsigned char range.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool InPrefixRange(int group) { return kMinGroup <= group && group <= kMaxGroup; }

// The group must satisfy InPrefixRange, since it indexes the table unchecked: group 1 gives index
// 9, the letter k.
char PrefixLetter(int group, bool displayTable) {
  if (displayTable && group == -2) return kMicroSign;
  return kPlainPrefixes[static_cast<size_t>(group - kMinGroup)];
}

std::string SignedInt(int value) { return (value < 0 ? "-" : "+") + std::to_string(std::abs(value)); }

// Removes trailing zeros of a fraction and a point left bare.
void StripFractionZeros(std::string& text) {
  // Without a point the zeros belong to the integer part: "100" must not become "1".
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
}

// Signs, blanks and letters are ignored, so " inf" and " nan" count as zero too and ShiftRightOnce
// adds no digit to them.
bool ReadsAsZero(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// Multiplies the written number by ten. A missing digit is filled with a zero, "12" to "120", but
// a zero stays "0" instead of growing.
void ShiftRightOnce(std::string& text) {
  size_t point = text.find('.');
  if (point == std::string::npos || point + 1 == text.size()) {
    if (point != std::string::npos) text.erase(point);
    if (!ReadsAsZero(text)) text += '0';
    return;
  }
  // A lone leading "0" before the point would become a leading zero.
  const bool dropZero = point >= 1 && text[point - 1] == '0' && (point == 1 || !IsDigit(text[point - 2]));
  std::swap(text[point], text[point + 1]);
  ++point;
  // " 0.12" is " 01.2" after the swap; erasing the old zero gives " 1.2". In "10.5" the zero
  // follows another digit and must stay.
  if (dropZero) {
    text.erase(point - 2, 1);
    --point;
  }
  if (point + 1 == text.size()) text.erase(point);
}

// Divides the written number by ten, keeping a digit before the point: "12.3" gives "1.23", "1.23"
// gives "0.123" and "5" gives "0.5".
void ShiftLeftOnce(std::string& text) {
  size_t point = text.find('.');
  if (point == std::string::npos) {
    size_t start = text.size();
    while (start > 0 && IsDigit(text[start - 1])) --start;
    if (start == text.size()) return;  // no digits to move past
    if (text.size() - start == 1) text.insert(start, 1, '0');
    text.insert(text.size() - 1, 1, '.');
    return;
  }
  if (point > 0 && IsDigit(text[point - 1])) {
    std::swap(text[point - 1], text[point]);
    --point;
  } else {
    text.insert(point + 1, 1, '0');  // malformed ".5": shift the digits instead
  }
  if (point == 0 || !IsDigit(text[point - 1])) text.insert(point, 1, '0');
}

// Decimal-point shift and group of an exponent for engineering form.
struct EngSplit {
  // Zero to two places to the right, so that the mantissa has one to three integer digits.
  int shift;
  int group;
};
// Keeps 3 * group + shift equal to e, with the group rounded down. Integer division truncates
// toward zero, hence the e - 2 for e <= 0: -4 gives shift 2 and group -2, which is 100 * 10^-6.
EngSplit SplitExponent(int e) {
  if (e > 0) return {e % 3, e / 3};
  return {(3 - (-e % 3)) % 3, (e - 2) / 3};
}

// Changes only the blank sign column: mode 0 makes it "+", mode 2 removes it, other modes keep it.
// A "-" is left alone in every mode.
void ApplySignMode(std::string& text, int signMode) {
  if (text.empty() || text[0] != ' ') return;
  if (signMode == 0) text[0] = '+';
  if (signMode == 2) text.erase(0, 1);
}

// " " and the prefix letter of a fixed field; nothing after the blank for
// group 0, "-" for a group without letter.
void AppendUnitMark(std::string& text, int group) {
  text += ' ';
  if (!InPrefixRange(group)) {
    text += '-';
  } else if (group != 0) {
    text += PrefixLetter(group, true);
  }
}

// Sets blanks every three digits outward from the point: "1234567.1234" becomes "1 234 567.123 4".
// No blank is put next to the point or at the end.
std::string GroupDigits(const std::string& text) {
  size_t start = 0;
  while (start < text.size() && !IsDigit(text[start])) ++start;
  const size_t point = text.find('.');
  const size_t intEnd = point == std::string::npos ? text.size() : point;
  std::string out = text.substr(0, start);
  for (size_t i = start; i < intEnd; ++i) {
    out += text[i];
    const size_t left = intEnd - i - 1;
    if (left > 0 && left % 3 == 0) out += ' ';
  }
  if (point == std::string::npos) return out;
  out += '.';
  const size_t fracLen = text.size() - point - 1;
  for (size_t j = 0; j < fracLen; ++j) {
    out += text[point + 1 + j];
    if ((j + 1) % 3 == 0 && j + 1 < fracLen) out += ' ';
  }
  return out;
}

// The buffer holds the 309 integer digits of the largest double with room for decimals; a longer
// result gives an empty string. Negative decimals count as 0.
std::string FixedText(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::max(decimals, 0));
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Leading decimal number of text after blanks; 0 when there is none. Hex
// forms are not numbers here, and the decimal point is always ".".
double ReadLeadingNumber(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  bool negative = false;
  // The sign is consumed here because from_chars does not accept a "+".
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  double value = 0;
  const auto r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: which one the exponent's sign tells.
    const char* e = std::find_if(first, r.ptr, [](char c) { return c == 'e' || c == 'E'; });
    value = (e + 1 < r.ptr && e[1] == '-') ? 0.0 : HUGE_VAL;
  } else if (r.ec != std::errc()) {
    return 0;
  }
  return negative ? -value : value;
}

}  // namespace

// Gives digits as a mantissa with a sign column (blank or "-") and a decimal exponent. A positive
// count keeps trailing zeros, a negative one strips them, and 0 means 15 digits, stripped. Counts
// are held within 2 to 15, so 0.5 at one digit yields " 5.0" and exponent -1.
SciText NumToSci(double x, int digits) {
  const bool strip = digits <= 0;
  const int n = std::clamp(digits == 0 ? kMaxDigits : std::abs(digits), 2, kMaxDigits);
  if (std::isnan(x)) return {" nan", 0};
  if (std::isinf(x)) return {x < 0 ? "-inf" : " inf", 0};

  // The digit string is rounded here so that a decimal tie goes away from
  // zero (printf gives 1234.5 at four digits as 1.234e3, half to even).
  // 41 significant digits of the binary value tell a tie from its
  // neighbours: a double near 1 that is not a tie misses it by over 1e-31.
  constexpr int kExactDigits = 41;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, kExactDigits - 1);
  char d[kExactDigits];
  d[0] = buf[0];
  std::memcpy(d + 1, buf + 2, kExactDigits - 1);
  // Index 42 is the "e", after one digit, the point and 40 more digits, so index 43 is the
  // exponent's sign.
  const char* expText = buf + kExactDigits + 2;  // after "d.ddd...de"
  int exponent = 0;
  const bool expNegative = *expText == '-';
  std::from_chars(expText + 1, r.ptr, exponent);
  if (expNegative) exponent = -exponent;

  // d[n] is the first digit dropped; 5 or more carries into the digits kept. At three digits 9.996
  // has only nines to carry through, so the digits become 1.00 and the exponent rises by one.
  if (d[n] >= '5') {
    int i = n - 1;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i >= 0) {
      ++d[i];
    } else {
      d[0] = '1';
      ++exponent;
    }
  }
  std::string mantissa;
  mantissa.reserve(static_cast<size_t>(n) + 2);
  // The test is false for -0.0, so a negative zero gets the blank sign column.
  mantissa += (x < 0) ? '-' : ' ';
  mantissa += d[0];
  mantissa += '.';
  mantissa.append(d + 1, static_cast<size_t>(n - 1));
  if (strip) StripFractionZeros(mantissa);
  return {std::move(mantissa), exponent};
}

// Scales the written number by 10^n in place and returns the same string; n may be negative.
std::string& ShiftDecimalPoint(std::string& text, int n) {
  for (; n > 0; --n) ShiftRightOnce(text);
  for (; n < 0; ++n) ShiftLeftOnce(text);
  return text;
}

// The exponent is split only after both roundings, because a carry can change the group:
// 999.9999999999999 becomes 1 in group 1, not 1000 in group 0.
EngText NumToEngMantissa(double x, int digits, int signMode, const CDblTraitsBase& t) {
  SciText sci = NumToSci(t.Round(x).value, digits);
  const EngSplit split = SplitExponent(sci.exponent);
  ShiftDecimalPoint(sci.mantissa, split.shift);
  ApplySignMode(sci.mantissa, signMode);
  return {std::move(sci.mantissa), split.group};
}

std::string NumToEng(double x, int digits, int signMode, bool blank, bool displayTable, const CDblTraitsBase& t) {
  EngText eng = NumToEngMantissa(x, digits, signMode, t);
  const bool hasLetter = InPrefixRange(eng.group);
  if (!hasLetter) {
    // No letter exists for this group, so the number is formatted again with an exponent, from x
    // itself rather than from the value rounded under t.
    const SciText sci = NumToSci(x, digits);
    eng.text = sci.mantissa + "e" + SignedInt(sci.exponent);
  }
  if (blank) eng.text += ' ';
  if (hasLetter && eng.group != 0) eng.text += PrefixLetter(eng.group, displayTable);
  return std::move(eng.text);
}

// Lays x out in units of 1000^group with intDigits places before the point and digits in total.
// Inconsistent counts give an empty string. What does not fit becomes a row of overflow
// characters, or engineering text when overflow is '\0'.
std::string NumToFixed(double x, int digits, int intDigits, int group, bool unit, bool plus, bool pad,
                       char overflow) {
  if (digits < intDigits || digits <= 0 || intDigits <= 0) return {};
  const int fracDigits = digits - intDigits;
  // The resolution is one unit of the field's last place: five digits, two before the point, in
  // group 1 gives 10^(3 - 3) = 1, so 12.345 is rounded to 12 and shown as 0.012.
  const double y = ClampRound(x, -DBL_MAX, DBL_MAX, std::pow(10.0, 3 * group - fracDigits));

  // The limit is tested on the rounded value. NaN fails the comparison and therefore takes the
  // overflow path.
  if (std::fabs(y) < std::pow(10.0, intDigits + 3 * group)) {
    SciText sci = NumToSci(y, digits);
    std::string& text = sci.mantissa;
    // Cut after the last field digit, then put the point back in place.
    ShiftDecimalPoint(text, sci.exponent + digits - 3 * group - intDigits);
    if (const size_t point = text.find('.'); point != std::string::npos) text.erase(point);
    // For 12.345 with five digits, two before the point, the first shift gave " 12345"; moving
    // back three places gives " 12.345". A short value gets its leading zeros here.
    ShiftDecimalPoint(text, intDigits - digits);
    if (plus && !text.empty() && text[0] == ' ') text[0] = '+';
    if (pad) {
      const size_t point = std::min(text.find('.'), text.size());
      // The point's index counts the sign column, hence the + 1: " 1.235" in a field with two
      // integer places has index 2 and gets one blank. Blanks go in front of the sign.
      const int blanks = intDigits - static_cast<int>(point) + 1;
      if (blanks > 0) text.insert(0, static_cast<size_t>(blanks), ' ');
    }
    if (unit) AppendUnitMark(text, group);
    return std::move(text);
  }

  if (overflow != '\0') {
    // The sign column follows plus alone; the sign of the value is not shown.
    std::string text(1, plus ? '+' : ' ');
    text.append(static_cast<size_t>(intDigits), overflow);
    if (intDigits < digits) text += '.';
    text.append(static_cast<size_t>(fracDigits), overflow);
    if (unit) AppendUnitMark(text, group);
    return text;
  }

  // No overflow mark: the value in engineering form, one digit less above
  // 1000 so that it takes about the width of the field.
  const int engDigits = (group == 0 && std::fabs(y) > 1000) ? digits - 1 : digits;
  const int signMode = plus ? 0 : 1;
  if (unit) return NumToEng(y, engDigits, signMode, true, true);
  return NumToEngMantissa(y, engDigits, signMode).text;
}

// Writes the value without prefix or exponent by undoing the group's shift on the engineering
// text.
std::string NumToPlain(double x, int digits, int signMode) {
  EngText eng = NumToEngMantissa(x, digits, signMode);
  std::string& text = eng.text;
  const int shift = 3 * eng.group;
  const int keep = std::abs(digits);
  const int length = static_cast<int>(text.size());
  if (eng.group < 0 && keep < length && text.find('.') == std::string::npos) {
    // Zeros that only filled the engineering mantissa ("120" for 0.12) are
    // not digits of the value: cut them before moving on.
    const int first = keep - length;
    // For 0.12 at two digits, " 120" moves back to " 1.20", is stripped to " 1.2", and the
    // remaining shift of -1 gives " 0.12" instead of " 0.120".
    ShiftDecimalPoint(text, first);
    StripFractionZeros(text);
    ShiftDecimalPoint(text, shift - first);
  } else {
    ShiftDecimalPoint(text, shift);
  }
  return std::move(text);
}

// Rounds x to a whole unit of 1000^inGroup and writes it in units of 1000^outGroup: 1234567 with
// groups 0 and 1 gives " 1 234.567 k" in sign mode 1. Group 0 has a blank as its letter, so the
// text then ends in two blanks.
std::string NumToGrouped(double x, int inGroup, int signMode, int outGroup) {
  const double y = NormRes(x, std::pow(10.0, 3 * inGroup));
  EngText eng = NumToEngMantissa(y, 0, signMode);
  ShiftDecimalPoint(eng.text, 3 * eng.group - 3 * outGroup);
  std::string text = GroupDigits(eng.text);
  text += ' ';
  text += InPrefixRange(outGroup) ? PrefixLetter(outGroup, true) : '-';
  return text;
}

std::string NumToGroupedAuto(double x, int inGroup, int signMode) {
  const double y = NormRes(x, std::pow(10.0, 3 * inGroup));
  int outGroup = 0;
  // Zero stays in group 0, since its logarithm has no int value.
  if (y != 0) {
    int decade = static_cast<int>(std::trunc(std::log10(std::fabs(y))));
    // Makes the division round down for small values: 0.05 has decade -1, then -3, and lands in
    // group -1. Values between 0.1 and 10 give -2 and stay in group 0.
    if (decade <= 0) decade -= 2;
    outGroup = decade / 3;
  }
  return NumToGrouped(x, inGroup, signMode, outGroup);
}

double ParseEngNumber(std::string_view input, int defaultGroup) {
  std::string text(input);
  // The blank stops the number reader before an upper-case E, which is then found as the prefix
  // exa. A lower-case e still reads as an exponent.
  if (const size_t e = text.find('E'); e != std::string::npos) text.insert(e, 1, ' ');
  if (const size_t mu = text.find(kMicroSign); mu != std::string::npos) text[mu] = 'u';

  const double number = ReadLeadingNumber(text);
  const size_t prefix = std::min(text.find_first_not_of("0123456789 -.+"), text.size());
  // Requires a digit before the first foreign character. This also discards "inf" and "nan", which
  // from_chars would accept.
  if (std::none_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(prefix), IsDigit)) return 0;

  int group = 0;
  if (prefix < text.size()) {
    const size_t letter = kPlainPrefixes.find(text[prefix]);
    if (letter != std::string_view::npos) group = static_cast<int>(letter) + kMinGroup;
  }
  // A blank anywhere in the text keeps the default group out: with default 2, "7" is 7e6 but "7 "
  // is 7.
  if (group == 0 && InPrefixRange(defaultGroup) && text.find(' ') == std::string::npos) group = defaultGroup;
  // Dividing by the exact power of ten keeps "1.5 m" at the double nearest 0.0015.
  if (group > 0) return number * std::pow(10.0, 3 * group);
  if (group < 0) return number / std::pow(10.0, -3 * group);
  return number;
}

// Up to 12 significant digits with trailing zeros stripped, and no blank in the sign column or
// before the prefix: 12345 gives "12.345k".
std::string RealToText(double x, bool displayTable) { return NumToEng(x, -12, 2, false, displayTable); }

namespace {

// Moves past the digits at text[i..]; how many there were.
size_t SkipDigits(std::string_view text, size_t& i) {
  const size_t first = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i - first;
}

// The group of a prefix letter (the micro byte too); false for any other.
bool PrefixGroup(char c, int& group) {
  if (c == kMicroSign) c = 'u';
  // The table holds a blank for group 0, which must not pass as a prefix letter.
  const size_t letter = c == ' ' ? std::string_view::npos : kPlainPrefixes.find(c);
  if (letter == std::string_view::npos) return false;
  group = static_cast<int>(letter) + kMinGroup;
  return true;
}

}  // namespace

// The whole text, apart from outer blanks, must be a decimal number with at most one prefix letter
// directly after it, so "1.5k" is read while "1.5 k" and "1.5kHz" are refused. On false, value is
// left untouched.
bool ParseRealText(std::string_view text, double& value) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  const size_t numberStart = text[0] == '+' ? 1 : 0;  // from_chars takes no "+"
  size_t digits = SkipDigits(text, i);
  if (i < text.size() && text[i] == '.') digits += SkipDigits(text, ++i);
  if (digits == 0) return false;
  if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (text[j] == '+' || text[j] == '-') ++j;
    // The exponent is taken only when digits follow. "1E3" is thus 1000, while the E of "1E"
    // remains for the prefix test and means exa.
    if (SkipDigits(text, j) > 0) i = j;
  }
  const size_t numberEnd = i;
  int group = 0;
  if (i < text.size() && PrefixGroup(text[i], group)) ++i;
  if (i != text.size()) return false;

  double number = 0;
  const char* last = text.data() + numberEnd;
  const auto r = std::from_chars(text.data() + numberStart, last, number, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last) return false;
  // Dividing by the exact power of ten keeps "1.5m" at the double nearest 0.0015.
  if (group > 0) number *= std::pow(10.0, 3 * group);
  if (group < 0) number /= std::pow(10.0, -3 * group);
  // The prefix can push a valid number out of range: "1e300Y" becomes infinite and is refused.
  if (!std::isfinite(number)) return false;
  value = number;
  return true;
}

// With at least four digits and at most three before the point, fracDigits_ stays positive.
CEngReadout::CEngReadout(int iValid, double hysteresisPercent)
    : hysteresis_(hysteresisPercent * 0.01), nSig_(STX_VERIFY(iValid >= 4) ? iValid : 4) {}

// Near a decade or group border the layout depends on the previous value, so a reading that hovers
// there does not jump. A zero reuses the last layout and leaves the stored state unchanged.
CEngReadout::Readout CEngReadout::Format(double x) {
  const bool hysteresis = hysteresis_ > 0;
  if (x == 0) {
    if (!hysteresis) return {FixedText(0.0, nSig_ - 1), 0};
    // Same width and point column as the last value.
    std::string text(static_cast<size_t>(1 + (low_ ? 1 : 0) + std::max(intDigits_ - 1, 0)), ' ');
    text += FixedText(0.0, fracDigits_);
    if (high_) text += ' ';
    return {std::move(text), prevGroup_};
  }

  SciText sci = NumToSci(std::fabs(x), nSig_);
  const int e = sci.exponent;
  const EngSplit split = SplitExponent(e);
  int group = split.group;
  ShiftDecimalPoint(sci.mantissa, split.shift);
  double v = std::strtod(sci.mantissa.c_str(), nullptr);
  const double h = std::pow(10.0, e - 3 * group);  // decade of v: 1, 10 or 100

  if (h <= v && v < h * (1 + hysteresis_)) {
    if (e == prevExp_ + 1) high_ = true;
  } else {
    high_ = false;
  }
  // Just below the next decade, coming down from it, low_ adds a blank in front: after " 100.1"
  // comes "  99.99", with the point in the same column. The last decade before 1000 is left to the
  // group rule below.
  const double u = 10 * h;
  if (u * (1 - hysteresis_) < v && v < u && u < 1000) {
    if (prevExp_ == e + 1) low_ = true;
  } else {
    low_ = false;
  }
  // Holds the larger group while the value is only slightly below it: with 5 percent hysteresis,
  // 999.5 after 1.001 k stays in group 1 as 0.9995.
  if (v > 1000 * (1 - hysteresis_) && prevGroup_ == group + 1) {
    group = prevGroup_;
    v /= 1000;
  }

  const int intDigits = e + 1 - 3 * group;
  fracDigits_ = nSig_ - intDigits;
  intDigits_ = intDigits == 0 ? 1 : intDigits;

  std::string text;
  if (x < 0) {
    text += '-';
  } else if (hysteresis) {
    text += ' ';
  }
  if (low_ && hysteresis) text += ' ';
  text += FixedText(v, fracDigits_);
  if (high_ && hysteresis) text += ' ';
  // Stored last, because the tests above compare with the previous call's values. A held group is
  // stored as held, so it persists until the value leaves the band.
  prevGroup_ = group;
  prevExp_ = e;
  return {std::move(text), group};
}

// Outside groups -6 to 6 the text is replaced by an exponent form with three digits fewer, but at
// least two. Format has updated the stored state in that case as well.
std::string CEngReadout::FormatWithPrefix(double x) {
  Readout r = Format(x);
  if (-6 <= r.group && r.group <= 6) {
    r.text += ' ';
    r.text += PrefixLetter(r.group, true);
    return std::move(r.text);
  }
  const SciText sci = NumToSci(x, std::max(nSig_ - 3, 2));
  return sci.mantissa + "e" + SignedInt(sci.exponent) + " ";
}

}  // namespace MathUtil
