#pragma once
// The instrument's date and time: the host computer's local time plus an
// offset that SYSTem:DATE and SYSTem:TIME set. The program never changes
// the host's clock (that needs privileges a remote client must not reach);
// a date or time set over SCPI holds for the instrument until the program
// ends. The offset and the host clock are the program context's
// (InstrumentClock).
//
// Thread: UI thread (the commands); tests give their own host clock.
#include <chrono>

namespace BrellContext {
struct ProgramContext;
}

namespace BrellClock {

// Local calendar time, as the system's local time functions give it.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

LocalTime GetLocalTime();
// Makes t the instrument's local time from now on. False, with nothing
// changed, for a date or time that does not exist (2007-02-30, 25:00) or
// that the local time zone skips.
bool SetLocalTime(const LocalTime& t);

// The instrument's clock of a program context: the host clock it runs on
// (null: the system clock; tests give their own) and the offset the
// commands set.
using HostClock = std::chrono::system_clock::time_point (*)();
struct ClockState {
  HostClock host = nullptr;
  std::chrono::system_clock::duration offset{};
};
ClockState& InstrumentClock(BrellContext::ProgramContext& context);

}  // namespace BrellClock
