// The date and time functions over the dates of dates.h. A date argument
// is a Date, a number of days or a text that reads as either (ToDate);
// an argument out of its range is Invalid procedure call (5), a text that
// is no date Type mismatch (13), a date or number beyond what its type
// holds Overflow (6).
#include <cmath>
#include <cstdint>
#include <string_view>

#include "vba/front/lexer.h"
#include "vba/library/builtins.h"
#include "vba/library/dates.h"

namespace compat_vba {
namespace {

enum class Interval : uint8_t { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };

struct IntervalName {
  const char* name;
  Interval interval;
};

constexpr IntervalName kIntervals[] = {
    {"yyyy", Interval::Year}, {"q", Interval::Quarter}, {"m", Interval::Month},  {"y", Interval::DayOfYear},
    {"d", Interval::Day},     {"w", Interval::Weekday}, {"ww", Interval::Week}, {"h", Interval::Hour},
    {"n", Interval::Minute},  {"s", Interval::Second},
};

Interval IntervalArg(const Args& a, size_t k) {
  VString scratch;
  const std::string_view text = TextOf(a[k], scratch);
  for (const IntervalName& i : kIntervals)
    if (SameName(text, i.name)) return i.interval;
  Raise(VbaError::kInvalidCall);
}

// An Integer argument (Overflow beyond its 16 bits).
int32_t IntegerArg(const Args& a, size_t k) { return Value::Int(ToLong(a[k])).i; }

// The date of the day and time; Invalid procedure call beyond the dates.
Value DateIn(int64_t day, double seconds) {
  const double date = JoinDate(day, seconds);
  if (!InDateRange(date)) Raise(VbaError::kInvalidCall);
  return Value::Date(date);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Seconds since 30 December 1899, midnight.
int64_t SecondsOf(const DaySeconds& d) { return d.day * 86400 + d.seconds; }

// The count of the interval that a date and time are from the start.
int64_t Ordinal(Interval interval, double date, int firstDay) {
  const CivilTime t = CivilOf(date);
  const DaySeconds d = SplitDate(date);
  switch (interval) {
    case Interval::Year: return t.year;
    case Interval::Quarter: return int64_t{t.year} * 4 + (t.month - 1) / 3;
    case Interval::Month: return int64_t{t.year} * 12 + t.month - 1;
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday: return d.day;
    // Weeks that start on firstDay (day 0 was a Saturday, 7).
    case Interval::Week: return FloorDiv(d.day - (firstDay - 7), 7);
    case Interval::Hour: return FloorDiv(SecondsOf(d), 3600);
    case Interval::Minute: return FloorDiv(SecondsOf(d), 60);
    case Interval::Second: return SecondsOf(d);
  }
  return 0;
}

// Adds months to the date, its day kept but for the month's last.
Value AddMonths(double date, int64_t months) {
  const CivilTime t = CivilOf(date);
  const int64_t total = int64_t{t.year} * 12 + (t.month - 1) + months;
  const int64_t year = FloorDiv(total, 12);
  const int month = static_cast<int>(total - year * 12) + 1;
  if (year < 100 || year > 9999) Raise(VbaError::kInvalidCall);
  const int day = std::min(t.day, DaysInMonth(static_cast<int>(year), month));
  return DateIn(SerialDay(year, month, day), static_cast<double>(SplitDate(date).seconds));
}

Value NameOf(std::string_view name, bool abbreviate) {
  return Value::Str(abbreviate ? name.substr(0, 3) : name);
}

}  // namespace

Value Year(Interp&, Args& a) { return Value::Int(CivilOf(ToDate(a[0])).year); }
Value Month(Interp&, Args& a) { return Value::Int(CivilOf(ToDate(a[0])).month); }
Value Day(Interp&, Args& a) { return Value::Int(CivilOf(ToDate(a[0])).day); }
Value Hour(Interp&, Args& a) { return Value::Int(CivilOf(ToDate(a[0])).hour); }
Value Minute(Interp&, Args& a) { return Value::Int(CivilOf(ToDate(a[0])).minute); }
Value Second(Interp&, Args& a) { return Value::Int(CivilOf(ToDate(a[0])).second); }

// Weekday(date[, firstdayofweek]): 1 for firstdayofweek's day.
Value Weekday(Interp&, Args& a) {
  const double date = ToDate(a[0]);
  return Value::Int(WeekdayFrom(CivilOf(date).weekday, FirstDayArg(a, 1)));
}

// WeekdayName(weekday[, abbreviate[, firstdayofweek]]).
Value WeekdayName(Interp&, Args& a) {
  const int32_t weekday = ToLong(a[0]);
  const bool abbreviate = a.Has(1) && ToBool(a[1]);
  const int firstDay = FirstDayArg(a, 2);
  if (weekday < 1 || weekday > 7) Raise(VbaError::kInvalidCall);
  return NameOf(DayNameOf((firstDay - 1 + weekday - 1) % 7 + 1), abbreviate);
}

// MonthName(month[, abbreviate]).
Value MonthName(Interp&, Args& a) {
  const int32_t month = ToLong(a[0]);
  const bool abbreviate = a.Has(1) && ToBool(a[1]);
  if (month < 1 || month > 12) Raise(VbaError::kInvalidCall);
  return NameOf(MonthNameOf(month), abbreviate);
}

// IsDate(expression): a Date, or a text that reads as a date.
Value IsDate(Interp&, Args& a) {
  double date = 0;
  if (a[0].type == VType::Date) return Value::Bool(true);
  return Value::Bool(a[0].type == VType::String && ParseDateText(a[0].Text(), date));
}

// DateSerial(year, month, day): a month or day beyond its range counts on
// into the next (or back); years 0 to 29 are 2000 to 2029, 30 to 99 1930
// to 1999.
Value DateSerial(Interp&, Args& a) {
  int64_t year = IntegerArg(a, 0);
  const int32_t month = IntegerArg(a, 1), day = IntegerArg(a, 2);
  if (year >= 0 && year <= 99) year += year < 30 ? 2000 : 1900;
  return DateIn(SerialDay(year, month, 1) + (day - 1), 0);
}

// TimeSerial(hour, minute, second): beyond their ranges they count on into
// the hours and days.
Value TimeSerial(Interp&, Args& a) {
  const int64_t total = int64_t{IntegerArg(a, 0)} * 3600 + int64_t{IntegerArg(a, 1)} * 60 + IntegerArg(a, 2);
  const int64_t day = FloorDiv(total, 86400);
  return DateIn(day, static_cast<double>(total - day * 86400));
}

Value DateValue(Interp&, Args& a) { return DateIn(SplitDate(ToDate(a[0])).day, 0); }
Value TimeValue(Interp&, Args& a) { return DateIn(0, static_cast<double>(SplitDate(ToDate(a[0])).seconds)); }

// DateAdd(interval, number, date): number rounded to a whole one; adding
// months keeps the day but for the month's last ("m", 1, 31 January is
// the last of February).
Value DateAdd(Interp&, Args& a) {
  const Interval interval = IntervalArg(a, 0);
  const double count = std::nearbyint(ToDouble(a[1]));
  const double date = ToDate(a[2]);
  // More of any interval than the dates span is beyond them.
  if (std::fabs(count) > 4e11) Raise(VbaError::kInvalidCall);
  const int64_t n = static_cast<int64_t>(count);
  const DaySeconds d = SplitDate(date);
  switch (interval) {
    case Interval::Year: return AddMonths(date, n * 12);
    case Interval::Quarter: return AddMonths(date, n * 3);
    case Interval::Month: return AddMonths(date, n);
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday: return DateIn(d.day + n, static_cast<double>(d.seconds));
    case Interval::Week: return DateIn(d.day + 7 * n, static_cast<double>(d.seconds));
    default: break;
  }
  const int64_t unit = interval == Interval::Hour ? 3600 : interval == Interval::Minute ? 60 : 1;
  const int64_t total = SecondsOf(d) + n * unit;
  const int64_t day = FloorDiv(total, 86400);
  return DateIn(day, static_cast<double>(total - day * 86400));
}

// DateDiff(interval, date1, date2[, firstdayofweek[, firstweekofyear]]):
// the boundaries of the interval passed from date1 to date2 (negative
// when date2 is earlier); "w" counts whole weeks, "ww" the firstdayofweek
// days passed.
Value DateDiff(Interp&, Args& a) {
  const Interval interval = IntervalArg(a, 0);
  const double from = ToDate(a[1]), to = ToDate(a[2]);
  const int firstDay = FirstDayArg(a, 3);
  FirstWeekArg(a, 4);
  const int64_t difference = Ordinal(interval, to, firstDay) - Ordinal(interval, from, firstDay);
  return Value::Long(interval == Interval::Weekday ? difference / 7 : difference);
}

// DatePart(interval, date[, firstdayofweek[, firstweekofyear]]).
Value DatePart(Interp&, Args& a) {
  const Interval interval = IntervalArg(a, 0);
  const double date = ToDate(a[1]);
  const int firstDay = FirstDayArg(a, 2), firstWeek = FirstWeekArg(a, 3);
  const CivilTime t = CivilOf(date);
  switch (interval) {
    case Interval::Year: return Value::Int(t.year);
    case Interval::Quarter: return Value::Int((t.month - 1) / 3 + 1);
    case Interval::Month: return Value::Int(t.month);
    case Interval::DayOfYear: return Value::Int(t.dayOfYear);
    case Interval::Day: return Value::Int(t.day);
    case Interval::Weekday: return Value::Int(WeekdayFrom(t.weekday, firstDay));
    case Interval::Week: return Value::Int(WeekOfYear(t, firstDay, firstWeek));
    case Interval::Hour: return Value::Int(t.hour);
    case Interval::Minute: return Value::Int(t.minute);
    case Interval::Second: return Value::Int(t.second);
  }
  return Value();
}

}  // namespace compat_vba
