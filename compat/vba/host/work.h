#pragma once
// Long work inside one statement (a search, a pattern match, a format, a
// conversion of a long text) counts its steps on a meter; every
// kStepsPerCheck steps the meter calls its check. The interpreter's check
// is the one it makes between statements: it serves what other threads
// send the running macro and ends the run (by throwing) when a stop, a
// Macro Break or the end of the program asks, so that each reaches a
// statement that works on long values as soon as it reaches a loop. A
// step is a few nanoseconds of work (a character compared or written, a
// word of a bit mask). A meter without check only counts.
//
// Thread: the thread that runs the macro.
#include <cstddef>

namespace compat_vba {

class WorkMeter {
 public:
  using Check = void (*)(void* context);
  static constexpr size_t kStepsPerCheck = size_t{1} << 15;

  WorkMeter() = default;
  WorkMeter(Check check, void* context) : check_(check), context_(context) {}
  WorkMeter(const WorkMeter&) = delete;
  WorkMeter& operator=(const WorkMeter&) = delete;

  // May throw what the check throws. Steps counted at once (a long text
  // walked, a large array made) check once for every kStepsPerCheck of
  // them, as the same work counted step by step would.
  void Add(size_t steps) {
    count_ += steps;
    while (count_ >= kStepsPerCheck) {
      count_ -= kStepsPerCheck;
      if (check_) check_(context_);
    }
  }
  void CheckNow() {
    count_ = 0;
    if (check_) check_(context_);
  }

 private:
  Check check_ = nullptr;
  void* context_ = nullptr;
  size_t count_ = 0;
};

// A meter that may be absent: the caller's, or one that only counts.
class MeterOr {
 public:
  explicit MeterOr(WorkMeter* given) : meter_(given ? *given : own_) {}
  WorkMeter& operator*() { return meter_; }
  WorkMeter* operator->() { return &meter_; }

 private:
  WorkMeter own_;
  WorkMeter& meter_;
};

}  // namespace compat_vba
