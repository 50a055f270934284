// Format's dates and texts (format_parts.h).
#include <cstdio>
#include <string>

#include "vba/front/lexer.h"
#include "vba/library/dates.h"
#include "vba/library/format_parts.h"
#include "vba/library/text.h"
#include "vba/values/value.h"

namespace compat_vba {
namespace {

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  return text.size() - at >= word.size() && SameName(text.substr(at, word.size()), word);
}

void PutNumber(VString& out, long n, bool twoDigits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, twoDigits ? "%02ld" : "%ld", n);
  out += buffer;
}

// A run of the same letter, from at.
size_t RunOf(std::string_view f, size_t at) {
  size_t n = 1;
  while (at + n < f.size() && (f[at + n] | 0x20) == (f[at] | 0x20)) ++n;
  return n;
}

// Calls visit(k) at each position of the format outside quotes and past
// escaped characters, until it answers true; whether one did.
template <class Visit>
bool AnyOutsideQuotes(std::string_view f, WorkMeter& work, Visit visit) {
  for (size_t k = 0; k < f.size(); ++k, work.Add(1)) {
    if (f[k] == '"') {
      const size_t open = k;
      k = f.find('"', k + 1);
      if (k == std::string_view::npos) return false;
      work.Add(k - open);
      continue;
    }
    if (f[k] == '\\') {
      ++k;
      continue;
    }
    if (visit(k)) return true;
  }
  return false;
}

// Whether the format has 12-hour markers.
bool TwelveHour(std::string_view f, WorkMeter& work) {
  return AnyOutsideQuotes(f, work, [&](size_t k) {
    return StartsWithNoCase(f, k, "AM/PM") || StartsWithNoCase(f, k, "A/P") || StartsWithNoCase(f, k, "AMPM");
  });
}

// Writes a date or time by one format, from what the date is.
class DateWriter {
 public:
  DateWriter(double date, int firstDay, int firstWeek, VString& out, WorkMeter& work)
      : date_(date), t_(CivilOf(date)), firstDay_(firstDay), firstWeek_(firstWeek), out_(out), work_(work) {}

  void Write(std::string_view f) {
    const int outerHour = hour_;
    hour_ = TwelveHour(f, work_) ? (t_.hour % 12 == 0 ? 12 : t_.hour % 12) : t_.hour;
    bool afterHour = false;  // an m right after h (or hh) is the minute
    for (size_t k = 0; k < f.size(); work_.Add(1)) {
      const char c = f[k];
      const char lower = static_cast<char>(c | 0x20);
      size_t used = Literal(f, k);
      if (used == 0) used = Meridiem(f, k);
      if (used > 0) {
        k += used;
        continue;
      }
      const size_t n = (lower >= 'a' && lower <= 'z') ? RunOf(f, k) : 1;
      if (!Letters(lower, n, afterHour)) out_.append(f.substr(k, n));
      work_.Add(n);
      // Separators between h and m keep the m a minute.
      if (lower >= 'a' && lower <= 'z') afterHour = lower == 'h';
      k += n;
    }
    hour_ = outerHour;
  }

 private:
  // A quoted or escaped text at k: the characters it took.
  size_t Literal(std::string_view f, size_t k) {
    if (f[k] == '\\' && k + 1 < f.size()) {
      out_ += f[k + 1];
      return 2;
    }
    if (f[k] != '"') return 0;
    const size_t close = f.find('"', k + 1);
    const size_t stop = close == std::string_view::npos ? f.size() : close;
    out_.append(f.substr(k + 1, stop - k - 1));
    work_.Add(stop - k);
    return stop + 1 - k;
  }

  // AM/PM, AMPM or A/P at k: the characters it took.
  size_t Meridiem(std::string_view f, size_t k) {
    if (k >= f.size()) return 0;
    const bool upper = f[k] == 'A';
    const bool morning = t_.hour < 12;
    if (StartsWithNoCase(f, k, "AM/PM")) {
      out_ += morning ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      return 5;
    }
    if (StartsWithNoCase(f, k, "AMPM")) {
      out_ += morning ? "AM" : "PM";
      return 4;
    }
    if (StartsWithNoCase(f, k, "A/P")) {
      out_ += morning ? (upper ? "A" : "a") : (upper ? "P" : "p");
      return 3;
    }
    return 0;
  }

  // A run of n of the letter; false when it means nothing (written as it is).
  bool Letters(char letter, size_t n, bool afterHour) {
    switch (letter) {
      case 'c': out_ += GeneralDateText(date_); return true;
      case 'd': Days(n); return true;
      case 'w':
        PutNumber(out_, n == 1 ? WeekdayFrom(t_.weekday, firstDay_) : WeekOfYear(t_, firstDay_, firstWeek_), false);
        return true;
      case 'm': Months(n, afterHour); return true;
      case 'q': PutNumber(out_, (t_.month - 1) / 3 + 1, false); return true;
      case 'y':
        if (n == 1) PutNumber(out_, t_.dayOfYear, false);
        else PutNumber(out_, n == 2 ? t_.year % 100 : t_.year, n == 2);
        return true;
      case 'h': PutNumber(out_, hour_, n > 1); return true;
      case 'n': PutNumber(out_, t_.minute, n > 1); return true;
      case 's': PutNumber(out_, t_.second, n > 1); return true;
      case 't':
        if (n != 5) return false;
        Write("h:mm:ss AM/PM");
        return true;
      default: return false;
    }
  }

  void Days(size_t n) {
    const std::string_view name = DayNameOf(t_.weekday);
    if (n <= 2) PutNumber(out_, t_.day, n == 2);
    else if (n == 3) out_ += name.substr(0, 3);
    else if (n == 4) out_ += name;
    else if (n == 5) Write("m/d/yyyy");
    else Write("dddd, mmmm d, yyyy");
  }

  void Months(size_t n, bool afterHour) {
    const std::string_view name = MonthNameOf(t_.month);
    if (afterHour && n <= 2) PutNumber(out_, t_.minute, n == 2);
    else if (n <= 2) PutNumber(out_, t_.month, n == 2);
    else if (n == 3) out_ += name.substr(0, 3);
    else out_ += name;
  }

  double date_;
  CivilTime t_;
  int firstDay_, firstWeek_;
  int hour_ = 0;
  VString& out_;
  WorkMeter& work_;
};

}  // namespace

bool IsDateFormat(std::string_view f, WorkMeter& work) {
  return AnyOutsideQuotes(f, work, [&](size_t k) {
    const char lower = static_cast<char>(f[k] | 0x20);
    return lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 'n' || lower == 's' ||
           lower == 'w' || lower == 'q' || lower == 'c' || StartsWithNoCase(f, k, "AM/PM") ||
           StartsWithNoCase(f, k, "A/P");
  });
}

bool IsTextFormat(std::string_view f, WorkMeter& work) {
  return AnyOutsideQuotes(f, work, [&](size_t k) { return f[k] == '@' || f[k] == '&' || f[k] == '<' || f[k] == '>'; });
}

VString FormatDate(double date, std::string_view format, int firstDay, int firstWeek, WorkMeter& work) {
  VString out;
  DateWriter(date, firstDay, firstWeek, out, work).Write(format);
  return out;
}

// @ a character or a blank, & a character or nothing, filled from the
// right (from the left after "!"); < lower case, > upper case.
VString FormatText(std::string_view text, std::string_view f, WorkMeter& work) {
  const std::string_view section = f.substr(0, f.find(';'));
  bool fromLeft = false, lower = false, upper = false;
  size_t holders = 0;
  for (char c : section) {
    if (c == '!') fromLeft = true;
    else if (c == '<') lower = true;
    else if (c == '>') upper = true;
    else if (c == '@' || c == '&') ++holders;
  }
  work.Add(section.size());
  VString source = lower ? LowerText(text, &work) : upper ? UpperText(text, &work) : VString(text);
  if (holders == 0) return source;
  const VU32 chars = CodePoints(source, &work);
  const size_t extra = chars.size() > holders ? chars.size() - holders : 0;
  size_t next = fromLeft ? 0 : extra;
  VString out;
  if (!fromLeft)
    for (size_t k = 0; k < extra; ++k, work.Add(1)) AppendUtf8(out, chars[k]);
  // Placeholders past the characters: from the right the first ones are empty.
  size_t missing = chars.size() < holders ? holders - chars.size() : 0;
  for (char c : section) {
    work.Add(1);
    if (c == '!' || c == '<' || c == '>') continue;
    if (c != '@' && c != '&') {
      out += c;
      continue;
    }
    const bool empty = fromLeft ? next >= chars.size() : missing > 0;
    if (empty) {
      if (c == '@') out += ' ';
      if (!fromLeft) --missing;
      continue;
    }
    AppendUtf8(out, chars[next++]);
  }
  if (fromLeft)
    for (; next < chars.size(); work.Add(1)) AppendUtf8(out, chars[next++]);
  return out;
}

}  // namespace compat_vba
