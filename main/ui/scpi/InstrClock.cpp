#include "ui/scpi/InstrClock.h"

#include <ctime>

#include "base/ProgramContext.h"

namespace BrellClock {
namespace {

using Clock = std::chrono::system_clock;

ClockState& PublishedClock() { return InstrumentClock(BrellContext::Current()); }

Clock::time_point HostNow() {
  HostClock host = PublishedClock().host;
  return host ? host() : Clock::now();
}

bool ToLocal(std::time_t seconds, std::tm& tm) { return localtime_r(&seconds, &tm) != nullptr; }

}  // namespace

ClockState& InstrumentClock(BrellContext::ProgramContext& context) { return context.Part<ClockState>(); }

LocalTime GetLocalTime() {
  const Clock::time_point now = HostNow() + PublishedClock().offset;
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  std::tm tm{};
  LocalTime t;
  if (!ToLocal(static_cast<std::time_t>(seconds.count()), tm)) return t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>((sinceEpoch - seconds).count());
  return t;
}

bool SetLocalTime(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  // mktime moves a field out of its range into the next (30 February is
  // 2 March): the local time must read back as given.
  std::tm check{};
  if (seconds == static_cast<std::time_t>(-1) || !ToLocal(seconds, check)) return false;
  if (check.tm_year != t.year - 1900 || check.tm_mon != t.month - 1 || check.tm_mday != t.day ||
      check.tm_hour != t.hour || check.tm_min != t.minute || check.tm_sec != t.second)
    return false;
  const Clock::time_point target =
      Clock::from_time_t(seconds) + std::chrono::milliseconds(t.millisecond);
  PublishedClock().offset = target - HostNow();
  return true;
}

}  // namespace BrellClock
