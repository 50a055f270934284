#include "vba/library/dates.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "vba/front/lexer.h"

namespace compat_vba {
namespace {

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kEpochDays = -25569;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

int64_t SerialDay(int64_t year, int64_t month, int64_t day) {
  // Months beyond the year's twelve carry into the years.
  const int64_t m0 = month - 1;
  const int64_t carry = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  year += carry;
  month = m0 - carry * 12 + 1;
  return DaysFromCivil(year, month, 1) - kEpochDays + (day - 1);
}

DaySeconds SplitDate(double date) {
  const double whole = std::trunc(date);
  DaySeconds out;
  out.day = static_cast<int64_t>(whole);
  out.seconds = static_cast<int64_t>(std::llround(std::fabs(date - whole) * 86400.0));
  // A time that rounds up to midnight is the next calendar day's, whatever
  // the sign of the value.
  if (out.seconds >= 86400) {
    out.seconds -= 86400;
    ++out.day;
  }
  return out;
}

double JoinDate(int64_t day, double seconds) {
  const double time = seconds / 86400.0;
  return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

// Day -657434 (1 January 100) reaches down to -657434.99..., its time
// counting away from zero; the last day ends before 1 January 10000.
bool InDateRange(double date) {
  return std::isfinite(date) && date > kEarliestDate - 1 && date < std::floor(kLatestDate) + 1;
}

CivilTime CivilOf(double date) {
  const DaySeconds split = SplitDate(date);
  CivilTime t;
  const int64_t days = split.day + kEpochDays;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(split.seconds / 3600);
  t.minute = static_cast<int>(split.seconds / 60 % 60);
  t.second = static_cast<int>(split.seconds % 60);
  // 1 January 1970 was a Thursday (5).
  t.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
  t.dayOfYear = static_cast<int>(days - DaysFromCivil(t.year, 1, 1)) + 1;
  return t;
}

int WeekdayFrom(int weekday, int firstDay) { return (weekday - firstDay + 7) % 7 + 1; }

namespace {

// The first day of the first week of the year (days since 30 December
// 1899).
int64_t FirstWeekStart(int year, int firstDay, int firstWeek) {
  const int64_t jan1 = SerialDay(year, 1, 1);
  const int before = WeekdayFrom(CivilOf(static_cast<double>(jan1)).weekday, firstDay) - 1;  // days of its week before it
  const int64_t start = jan1 - before;
  if (firstWeek == 2) return before <= 3 ? start : start + 7;
  if (firstWeek == 3) return before == 0 ? start : start + 7;
  return start;
}

}  // namespace

int WeekOfYear(const CivilTime& t, int firstDay, int firstWeek) {
  const int64_t day = SerialDay(t.year, t.month, t.day);
  int64_t start = FirstWeekStart(t.year, firstDay, firstWeek);
  if (day < start) start = FirstWeekStart(t.year - 1, firstDay, firstWeek);
  return static_cast<int>((day - start) / 7) + 1;
}

namespace {

constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

std::string_view MonthNameOf(int month) { return kMonths[month - 1]; }
std::string_view DayNameOf(int weekday) { return kDays[weekday - 1]; }

bool DateOf(int year, int month, int day, int hour, int minute, int second, double& date) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  const double days = static_cast<double>(SerialDay(year, month, day));
  const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
  date = days >= 0 ? days + time : days - time;
  return true;
}

namespace {

// ---- dates read from text --------------------------------------------------------------

// A longer text is no date (and is not read further).
constexpr size_t kMaxDateText = 128;

enum class TokenKind : uint8_t { Number, Month, Meridiem, Colon, Separator };

struct DateToken {
  TokenKind kind;
  int value = 0;   // the number, the month (1 to 12), 0 AM or 12 PM
  int digits = 0;  // of a number
};

// The month a word names (its whole name or first three letters), else 0.
int MonthOfWord(std::string_view word) {
  for (int m = 1; m <= 12; ++m) {
    const std::string_view name = MonthNameOf(m);
    if (word.size() >= 3 && word.size() <= name.size() && SameName(word, name.substr(0, word.size()))) return m;
  }
  return 0;
}

bool IsDayWord(std::string_view word) {
  for (int d = 1; d <= 7; ++d) {
    const std::string_view name = DayNameOf(d);
    if (word.size() >= 3 && word.size() <= name.size() && SameName(word, name.substr(0, word.size()))) return true;
  }
  return false;
}

// The word as a token; false for a word that is neither a month, a day
// (which is passed over) nor AM or PM.
bool WordToken(std::string_view word, std::vector<DateToken>& out) {
  if (const int month = MonthOfWord(word)) {
    out.push_back({TokenKind::Month, month});
  } else if (SameName(word, "AM") || SameName(word, "A")) {
    out.push_back({TokenKind::Meridiem, 0});
  } else if (SameName(word, "PM") || SameName(word, "P")) {
    out.push_back({TokenKind::Meridiem, 12});
  } else if (!IsDayWord(word)) {
    return false;
  }
  return true;
}

bool Tokens(std::string_view text, std::vector<DateToken>& out) {
  for (size_t k = 0; k < text.size();) {
    const char c = text[k];
    const size_t start = k;
    if (c >= '0' && c <= '9') {
      int n = 0;
      while (k < text.size() && text[k] >= '0' && text[k] <= '9' && k - start < 6) n = n * 10 + (text[k++] - '0');
      out.push_back({TokenKind::Number, n, static_cast<int>(k - start)});
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      while (k < text.size() && std::isalpha(static_cast<unsigned char>(text[k]))) ++k;
      if (!WordToken(text.substr(start, k - start), out)) return false;
      if (k < text.size() && text[k] == '.') ++k;  // "Jan."
    } else if (c == ':') {
      out.push_back({TokenKind::Colon});
      ++k;
    } else if (c == '/' || c == '-' || c == '.' || c == ',') {
      out.push_back({TokenKind::Separator});
      ++k;
    } else if (c == ' ' || c == '\t') {
      ++k;
    } else {
      return false;
    }
  }
  return true;
}

// The time at tokens [from, to): h:mm[:ss] [AM|PM] or h AM|PM.
bool TimeOf(const std::vector<DateToken>& t, size_t from, size_t to, double& seconds) {
  int parts[3] = {0, 0, 0};
  size_t count = 0, k = from;
  while (k < to && t[k].kind == TokenKind::Number && count < 3) {
    parts[count++] = t[k++].value;
    if (k < to && t[k].kind == TokenKind::Colon) ++k;
    else break;
  }
  int hour = parts[0];
  const bool meridiem = k < to && t[k].kind == TokenKind::Meridiem;
  if (meridiem) {
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + t[k++].value;
  }
  if (k != to || count == 0 || (count == 1 && !meridiem)) return false;
  if (hour > 23 || parts[1] > 59 || parts[2] > 59) return false;
  seconds = hour * 3600.0 + parts[1] * 60.0 + parts[2];
  return true;
}

int FullYear(const DateToken& year) {
  if (year.digits > 2) return year.value;
  return year.value < 30 ? 2000 + year.value : 1900 + year.value;
}

int CurrentYear() { return CivilOf(NowDate()).year; }

// Year, month and day from the date's numbers and month names, in order.
bool DateParts(const std::vector<DateToken>& items, int& year, int& month, int& day) {
  size_t named = items.size();
  for (size_t k = 0; k < items.size(); ++k)
    if (items[k].kind == TokenKind::Month) named = named == items.size() ? k : items.size() + 1;
  if (named > items.size() || items.size() < 2 || items.size() > 3) return false;
  const auto yearFirst = [](const DateToken& n) { return n.digits > 2 || n.value > 31; };
  if (named < items.size()) {
    month = items[named].value;
    std::vector<DateToken> numbers;
    for (size_t k = 0; k < items.size(); ++k)
      if (k != named) numbers.push_back(items[k]);
    if (numbers.size() == 1) {
      // A month with a day (this year) or with a year (its first day).
      const bool isYear = yearFirst(numbers[0]);
      year = isYear ? FullYear(numbers[0]) : CurrentYear();
      day = isYear ? 1 : numbers[0].value;
      return true;
    }
    const bool first = yearFirst(numbers[0]);
    year = FullYear(first ? numbers[0] : numbers[1]);
    day = (first ? numbers[1] : numbers[0]).value;
    return true;
  }
  if (items.size() == 3) {
    const bool first = yearFirst(items[0]);
    year = FullYear(first ? items[0] : items[2]);
    month = (first ? items[1] : items[0]).value;
    day = (first ? items[2] : items[1]).value;
  } else if (yearFirst(items[1])) {
    year = FullYear(items[1]), month = items[0].value, day = 1;
  } else {
    year = CurrentYear(), month = items[0].value, day = items[1].value;
  }
  // A day that cannot be a month and a month that can be a day change
  // places ("13/1/2020" is 13 January).
  if (month > 12 && day <= 12) std::swap(month, day);
  return true;
}

}  // namespace

bool ParseDateText(std::string_view text, double& date) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
  std::vector<DateToken> tokens;
  if (text.size() > kMaxDateText || !Tokens(text, tokens)) return false;
  // The time: from the number before the first colon, or a number with AM
  // or PM, to the end.
  size_t timeAt = tokens.size();
  for (size_t k = 1; k < tokens.size() && timeAt == tokens.size(); ++k)
    if ((tokens[k].kind == TokenKind::Colon || tokens[k].kind == TokenKind::Meridiem) &&
        tokens[k - 1].kind == TokenKind::Number)
      timeAt = k - 1;
  double seconds = 0;
  if (timeAt < tokens.size() && !TimeOf(tokens, timeAt, tokens.size(), seconds)) return false;
  std::vector<DateToken> items;
  for (size_t k = 0; k < timeAt; ++k)
    if (tokens[k].kind == TokenKind::Number || tokens[k].kind == TokenKind::Month) items.push_back(tokens[k]);
    else if (tokens[k].kind != TokenKind::Separator) return false;
  if (items.empty()) {
    if (timeAt == tokens.size()) return false;
    date = JoinDate(0, seconds);
    return true;
  }
  int year = 0, month = 0, day = 0;
  if (!DateParts(items, year, month, day) || !DateOf(year, month, day, 0, 0, 0, date)) return false;
  date = JoinDate(static_cast<int64_t>(date), seconds);
  return true;
}

namespace {

// The wall clock now, and its local calendar time.
tm LocalNow(timespec& now) {
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace

double NowDate() {
  timespec now{};
  const tm local = LocalNow(now);
  double date = 0;
  DateOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
         std::min(local.tm_sec, 59), date);
  return date;
}

double SecondsSinceMidnight() {
  timespec now{};
  const tm local = LocalNow(now);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

std::string GeneralDateText(double date) {
  const CivilTime t = CivilOf(date);
  char text[64];
  std::string out;
  // Day 0 is the time alone (midnight too); midnight of another day the
  // date alone.
  const bool timeOnly = std::trunc(date) == 0;
  const bool dateOnly = !timeOnly && t.hour == 0 && t.minute == 0 && t.second == 0;
  if (!timeOnly) {
    std::snprintf(text, sizeof text, "%d/%d/%d", t.month, t.day, t.year);
    out = text;
  }
  if (!dateOnly) {
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour12, t.minute, t.second, t.hour < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

}  // namespace compat_vba
