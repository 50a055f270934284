/*
 * Measures deadlines in whole milliseconds by unsigned tick subtraction, so a wait across the tick
 * counter's wrap still ends on time.
 */
#include "hw/analog/a21dsp/a3/A3Deadline.h"

#include "win/win.h"

namespace AnaHw {

void CDeadlineTimer::Start(uint32_t microseconds) {
  start_ = now_();
  // Rounds up without overflow: 1000 microseconds give 1, 1001 give 2.
  length_ = microseconds == 0 ? 0 : (microseconds - 1) / 1000 + 1;
}

uint32_t CDeadlineTimer::Left() const {
  const uint32_t elapsed = now_() - start_;
  return elapsed >= length_ ? 0 : length_ - elapsed;
}

A3Deadlines::A3Deadlines() : now([] { return static_cast<uint32_t>(GetTickCount()); }) {}

}  // namespace AnaHw
