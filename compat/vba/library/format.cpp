#include "vba/library/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "vba/front/lexer.h"
#include "vba/host/errors.h"
#include "vba/library/dates.h"
#include "vba/library/format_parts.h"
#include "vba/library/text.h"

namespace compat_vba {

RoundedDigits RoundDecimal(double v, long long decimals) {
  RoundedDigits out;
  if (v == 0 || !std::isfinite(v)) return out;
  out.negative = std::signbit(v);
  char buffer[64];
  // The shortest text that reads back as v, in exponent form: d.ddde±x is
  // 0.dddd times 10 to the x + 1.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v), std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') out.digits += c;
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  out.pointAt = exponent + 1;
  const long long keep = out.pointAt + decimals;  // digits kept
  if (keep < 0) {
    out.digits.clear();
  } else if (static_cast<size_t>(keep) < out.digits.size()) {
    const bool up = out.digits[static_cast<size_t>(keep)] >= '5';
    out.digits.resize(static_cast<size_t>(keep));
    if (up) {
      long long k = keep - 1;
      while (k >= 0 && out.digits[static_cast<size_t>(k)] == '9') out.digits[static_cast<size_t>(k--)] = '0';
      if (k >= 0) {
        ++out.digits[static_cast<size_t>(k)];
      } else {
        out.digits.insert(out.digits.begin(), '1');
        ++out.pointAt;
      }
    }
  }
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  if (out.digits.empty()) out = RoundedDigits{};
  return out;
}

long long DecimalExponent(double v) { return RoundDecimal(v, std::numeric_limits<int>::max()).pointAt; }

namespace {

constexpr size_t kNowhere = std::string_view::npos;

// ---- the sections of a format -------------------------------------------------------

// The first three sections, split at ";" outside quotes and escapes, and
// how many there are (counted to three).
struct SectionList {
  std::string_view at[3];
  size_t count = 0;
};

SectionList Sections(std::string_view format, WorkMeter& work) {
  SectionList out;
  FormatReader reader(format);
  size_t begin = 0;
  for (FormatChar c; reader.Next(c) && out.count < 3; work.Add(1)) {
    if (c.literal || c.c != ';') continue;
    out.at[out.count++] = format.substr(begin, reader.Offset() - 1 - begin);
    begin = reader.Offset();
  }
  if (out.count < 3) out.at[out.count++] = format.substr(begin);
  return out;
}

bool IsPlaceholder(const FormatChar& c) { return !c.literal && (c.c == '0' || c.c == '#'); }

bool HasDigitPlaceholder(std::string_view format, WorkMeter& work) {
  FormatReader reader(format);
  for (FormatChar c; reader.Next(c); work.Add(1))
    if (IsPlaceholder(c)) return true;
  return false;
}

// Whether an exponent ("E+", "E-", "e+", "e-") starts at c; its sign is
// then read.
bool ReadExponent(FormatReader& reader, const FormatChar& c, char& sign) {
  if (c.literal || (c.c != 'E' && c.c != 'e') || !reader.SignFollows()) return false;
  FormatChar next;
  reader.Next(next);
  sign = next.c;
  return true;
}

// ---- numbers ------------------------------------------------------------------------------

// What a numeric section asks for: placeholders before the point, after
// it (and up to which the zeros stand), in the exponent; the thousands the
// value is divided by.
struct NumberLayout {
  size_t intHolders = 0, intZeros = 0, fracHolders = 0, fracZeros = 0, expZeros = 0;
  size_t scale = 0;
  bool grouping = false, percent = false, exponent = false;
  size_t firstDigit = kNowhere;  // where the first placeholder ends in the section
};

// A comma between integer placeholders groups the thousands; the commas
// after the last one (before the point, or the end) each divide by 1000.
NumberLayout LayoutOf(std::string_view section, WorkMeter& work) {
  NumberLayout l;
  FormatReader reader(section);
  bool point = false;
  size_t commas = 0;  // after the last integer placeholder so far
  char sign = 0;
  for (FormatChar c; reader.Next(c); work.Add(1)) {
    if (ReadExponent(reader, c, sign)) {
      if (!l.exponent && !point) l.scale = commas;
      l.exponent = true;
    } else if (IsPlaceholder(c)) {
      if (l.firstDigit == kNowhere) l.firstDigit = reader.Offset();
      if (l.exponent) {
        if (c.c == '0') ++l.expZeros;
      } else if (point) {
        ++l.fracHolders;
        if (c.c == '0') l.fracZeros = l.fracHolders;
      } else {
        l.grouping = l.grouping || commas > 0;
        commas = 0;
        ++l.intHolders;
        if (c.c == '0' || l.intZeros > 0) ++l.intZeros;
      }
    } else if (c.literal) {
      continue;
    } else if (c.c == '.' && !l.exponent && !point) {
      point = true;
      l.scale = commas;
    } else if (c.c == ',' && !point && !l.exponent && l.intHolders > 0) {
      ++commas;
    } else if (c.c == '%') {
      l.percent = true;
    }
  }
  if (!point && !l.exponent) l.scale = commas;
  return l;
}

// The digits a value shows by the layout: its integer digits padded with
// zeros to wholeLength, the fraction's digits shown (trailing zeros past
// the zeros dropped) and the exponent.
struct NumberDigits {
  RoundedDigits r;
  size_t intDigits = 0, wholeLength = 0, fracShown = 0;
  long long exp10 = 0;

  char Digit(long long k) const {
    return k >= 0 && static_cast<size_t>(k) < r.digits.size() ? r.digits[static_cast<size_t>(k)] : '0';
  }
  char Whole(size_t w) const {
    const size_t pad = wholeLength - intDigits;
    return w < pad ? '0' : Digit(static_cast<long long>(w - pad));
  }
  char Fraction(size_t j) const { return Digit(r.pointAt + static_cast<long long>(j)); }
};

NumberDigits DigitsOf(double value, const NumberLayout& l) {
  if (l.percent) value *= 100;
  if (l.scale > 0) value /= std::pow(1000.0, static_cast<double>(l.scale));
  NumberDigits d;
  const long long decimals = static_cast<long long>(l.fracHolders);
  if (l.exponent && value != 0) {
    // The mantissa keeps as many integer digits as there are placeholders
    // before the point (at least one): the value's digits, the point moved.
    const long long lead = static_cast<long long>(std::max<size_t>(l.intHolders, 1));
    d.exp10 = DecimalExponent(value) - lead;
    d.r = RoundDecimal(value, decimals - d.exp10);
    if (d.r.pointAt - d.exp10 > lead) d.r = RoundDecimal(value, decimals - ++d.exp10);
    if (!d.r.digits.empty()) d.r.pointAt -= d.exp10;
  } else {
    d.r = RoundDecimal(value, decimals);
  }
  d.intDigits = d.r.pointAt > 0 ? static_cast<size_t>(d.r.pointAt) : 0;
  d.wholeLength = std::max(l.intZeros, d.intDigits);
  const long long fraction = static_cast<long long>(d.r.digits.size()) - d.r.pointAt;
  d.fracShown = std::max(l.fracZeros, std::min(l.fracHolders, static_cast<size_t>(std::max<long long>(fraction, 0))));
  return d;
}

// Writes a number by one numeric section (its sign given apart: the
// caller adds a minus where the section has no negative form of its own).
// Integer digits beyond the placeholders go at the first one, the rest one
// to a placeholder from the right; with grouping the whole part stands at
// the first; the fraction's digits fill the placeholders after the point.
class NumberWriter {
 public:
  NumberWriter(const NumberLayout& l, const NumberDigits& d, VString& out, WorkMeter& work)
      : l_(l), d_(d), out_(out), work_(work), intLeft_(l.intHolders) {}

  void Write(std::string_view section) {
    FormatReader reader(section);
    char sign = 0;
    for (FormatChar c; reader.Next(c); work_.Add(1)) {
      if (ReadExponent(reader, c, sign)) {
        if (!inExponent_) Exponent(c.c, sign);
      } else if (inExponent_) {
        if (!expDone_) ExponentDigits();
        if (c.literal || !IsNumberChar(c.c)) out_ += c.c;
      } else if (c.literal) {
        out_ += c.c;
      } else {
        Special(c.c, reader.Offset());
      }
    }
    if (inExponent_ && !expDone_) ExponentDigits();
  }

 private:
  static bool IsNumberChar(char c) { return c == '0' || c == '#' || c == '.' || c == ',' || c == '%'; }

  void Special(char c, size_t offset) {
    switch (c) {
      case '0':
      case '#': Placeholder(offset); break;
      case '.':
        // Digits no placeholder took (a format without any before the point).
        if (!inFraction_ && !l_.grouping) WholeDigits(d_.wholeLength - nextWhole_);
        out_ += '.';
        inFraction_ = true;
        break;
      case ',':
        if (inFraction_) out_ += ',';
        break;
      default: out_ += c; break;
    }
  }

  void Placeholder(size_t offset) {
    if (inFraction_) {
      if (fracAt_ < d_.fracShown) out_ += d_.Fraction(fracAt_);
      ++fracAt_;
    } else if (l_.grouping) {
      if (offset == l_.firstDigit) GroupedWhole();
    } else {
      const size_t available = d_.wholeLength - nextWhole_;
      const size_t others = intLeft_ - 1;
      WholeDigits(intLeft_ == 1 ? available : available > others ? available - others : 0);
      --intLeft_;
    }
  }

  void WholeDigits(size_t count) {
    for (size_t k = 0; k < count; ++k, work_.Add(1)) out_ += d_.Whole(nextWhole_++);
  }

  void GroupedWhole() {
    for (size_t w = 0; w < d_.wholeLength; ++w, work_.Add(1)) {
      if (w > 0 && (d_.wholeLength - w) % 3 == 0) out_ += ',';
      out_ += d_.Whole(w);
    }
  }

  void Exponent(char e, char sign) {
    out_ += e;
    if (sign == '+') out_ += d_.exp10 < 0 ? '-' : '+';
    else if (d_.exp10 < 0) out_ += '-';
    inExponent_ = true;
  }

  void ExponentDigits() {
    const std::string digits = std::to_string(d_.exp10 < 0 ? -d_.exp10 : d_.exp10);
    for (size_t k = digits.size(); k < l_.expZeros; ++k, work_.Add(1)) out_ += '0';
    out_ += digits;
    expDone_ = true;
  }

  const NumberLayout& l_;
  const NumberDigits& d_;
  VString& out_;
  WorkMeter& work_;
  size_t intLeft_;
  size_t nextWhole_ = 0, fracAt_ = 0;
  bool inFraction_ = false, inExponent_ = false, expDone_ = false;
};

VString FormatNumber(double value, std::string_view format, WorkMeter& work) {
  const SectionList sections = Sections(format, work);
  const bool negative = value < 0;
  // Which section: the second for negatives, the third for zero.
  size_t at = 0;
  if (negative && sections.count >= 2 && !sections.at[1].empty()) at = 1;
  else if (value == 0 && sections.count >= 3 && !sections.at[2].empty()) at = 2;
  const std::string_view section = sections.at[at];
  const NumberLayout layout = LayoutOf(section, work);
  VString out;
  if (layout.firstDigit == kNowhere) {
    // A section without digits is its text.
    if (negative && at == 0) out += '-';
    FormatReader reader(section);
    for (FormatChar c; reader.Next(c); work.Add(1)) out += c.c;
    return out;
  }
  const NumberDigits digits = DigitsOf(at == 1 ? std::fabs(value) : value, layout);
  if (at == 0 && digits.r.negative) out += '-';
  NumberWriter(layout, digits, out, work).Write(section);
  return out;
}

// ---- the named formats -----------------------------------------------------------------

struct Named {
  const char* name;
  const char* format;  // a user format it stands for; null: handled apart
};

constexpr Named kNamed[] = {
    {"General Number", nullptr},        {"Currency", "$#,##0.00;($#,##0.00)"},
    {"Fixed", "0.00"},                  {"Standard", "#,##0.00"},
    {"Percent", "0.00%"},               {"Scientific", "0.00E+00"},
    {"Yes/No", nullptr},                {"True/False", nullptr},
    {"On/Off", nullptr},                {"General Date", nullptr},
    {"Long Date", "dddd, mmmm d, yyyy"}, {"Medium Date", "dd-mmm-yy"},
    {"Short Date", "m/d/yyyy"},         {"Long Time", "h:mm:ss AM/PM"},
    {"Medium Time", "hh:mm AM/PM"},     {"Short Time", "hh:mm"},
};

// The value as Format reads it: a number, a date (a text that reads as a
// date is one), or a text that is neither.
struct FormatInput {
  double number = 0;
  bool numeric = true, date = false;
};

FormatInput InputOf(const Value& v) {
  FormatInput in;
  in.date = v.type == VType::Date;
  if (v.type != VType::String) {
    in.number = ToDouble(v);
    return in;
  }
  try {
    in.numeric = ParseNumber(v.Text(), in.number);
  } catch (const RuntimeError&) {
    in.numeric = false;
  }
  if (!in.numeric && ParseDateText(v.Text(), in.number)) in.numeric = in.date = true;
  return in;
}

// The named format of that name; null when there is none.
const Named* NamedFormat(std::string_view format) {
  for (const Named& named : kNamed)
    if (SameName(format, named.name)) return &named;
  return nullptr;
}

// The text of a named format that no user format stands for.
VString NamedText(std::string_view name, double number) {
  if (name == "General Number") return VString(NumberText(Value::Dbl(number)));
  if (name == "Yes/No") return number != 0 ? "Yes" : "No";
  if (name == "True/False") return number != 0 ? "True" : "False";
  if (name == "On/Off") return number != 0 ? "On" : "Off";
  if (!InDateRange(number)) Raise(VbaError::kOverflow);
  return VString(GeneralDateText(number));
}

}  // namespace

VString FormatValue(const Value& v, std::string_view format, const FormatOptions& options) {
  if (v.type == VType::Object || v.type == VType::Array || v.type == VType::Record || v.type == VType::Error)
    Raise(VbaError::kTypeMismatch);
  MeterOr work(options.work);
  const FormatInput in = InputOf(v);
  VString scratch;
  if (format.empty()) return VString(TextOf(v, scratch));
  if (const Named* named = NamedFormat(format)) {
    if (!in.numeric) return VString(v.Text());
    if (!named->format) return NamedText(named->name, in.number);
    format = named->format;
  }
  if (IsTextFormat(format, *work)) return FormatText(TextOf(v, scratch), format, *work);
  if (!in.numeric) return VString(v.Text());
  // Date letters make a date format unless it has digit placeholders ("0.0 dB").
  if (!HasDigitPlaceholder(format, *work) && (in.date || IsDateFormat(format, *work))) {
    if (!InDateRange(in.number)) Raise(VbaError::kOverflow);
    return FormatDate(in.number, format, options.firstDay, options.firstWeek, *work);
  }
  return FormatNumber(in.number, format, *work);
}

}  // namespace compat_vba
