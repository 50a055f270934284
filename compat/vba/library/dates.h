#pragma once
// The language's dates: a Double of days since 30 December 1899, the time
// of day its fraction (negative days keep a positive time: -1.25 is 29
// December 1899, 06:00). Conversions to and from the calendar, the weeks
// of a year, the host's clock in local time, and the texts of the United
// States locale the runtime is given (1033): the general date text, the
// names of months and days, and dates read from text month first.
//
// Thread: any.
#include <cstdint>
#include <string>
#include <string_view>

namespace compat_vba {

struct CivilTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  int weekday = 7;      // 1 Sunday ... 7 Saturday
  int dayOfYear = 364;  // 1 ... 366
};

// The first and last day the language's dates reach.
inline constexpr double kEarliestDate = -657434.0;  // 1 January 100
inline constexpr double kLatestDate = 2958465.99999;  // 31 December 9999, 23:59:59

// A date as its calendar day (days since 30 December 1899) and the
// seconds since that day's midnight, to the nearest second (a time that
// rounds to midnight is the next day's).
struct DaySeconds {
  int64_t day = 0;
  int64_t seconds = 0;
};
DaySeconds SplitDate(double date);
// The date of a calendar day and a time of day (0 to 86400 seconds).
double JoinDate(int64_t day, double seconds);

// The calendar date and time of the value, to the nearest second.
CivilTime CivilOf(double date);
// The value of a calendar date and time; false when they are out of range
// (month 1 to 12, day of the month, hour, minute and second in their own
// range, year 100 to 9999).
bool DateOf(int year, int month, int day, int hour, int minute, int second, double& date);
// Days since 30 December 1899 of a calendar date (any month and day
// count: 13/1 is January of the next year).
int64_t SerialDay(int64_t year, int64_t month, int64_t day);
// Whether the value is within the first and last day.
bool InDateRange(double date);
// The days of the month (1 to 12) of the year.
int DaysInMonth(int year, int month);

// The weekday counted from firstDay (1 Sunday ... 7 Saturday): 1 to 7.
int WeekdayFrom(int weekday, int firstDay);
// The week of the year of the date, weeks starting on firstDay; the first
// week is the one that holds 1 January (firstWeek 1), the first with four
// days of the year (2) or the first whole one (3). A day before the first
// week is in the last week of the year before.
int WeekOfYear(const CivilTime& t, int firstDay, int firstWeek);

// "January" ... "December" (month 1 to 12), "Sunday" ... "Saturday"
// (weekday 1 to 7).
std::string_view MonthNameOf(int month);
std::string_view DayNameOf(int weekday);

// A date read from text as the locale writes it: month/day/year (or
// with "-" or "."), year/month/day when it starts with the year, a month
// by its name or its first three letters ("January 2, 2020", "2 Jan
// 2020", "2-Jan-20"), a month and day alone in the current year, and a
// time ("h:mm[:ss]" with AM or PM, or "h AM") after the date or alone.
// Two-digit years 0 to 29 are 2000 to 2029, 30 to 99 1930 to 1999. False
// when the text is none of these or names no valid date.
bool ParseDateText(std::string_view text, double& date);

// The host's clock now, local time, as a date value.
double NowDate();
// Seconds since local midnight, with their fraction.
double SecondsSinceMidnight();

// "m/d/yyyy h:mm:ss AM": the date alone when the time is midnight, the
// time alone on day 0.
std::string GeneralDateText(double date);

}  // namespace compat_vba
