#pragma once
// The measurement controller's clock: the time the output-delay timer and
// the reference switch wait on. The program's is the steady clock; tests
// give a scripted one whose sleeps only move its time on.
//
// OutputDelayTimer: the delay a DC output asks before the next measurement
// may start. Arm keeps the longer of a pending and a new delay; Wait
// sleeps until the deadline (no polling) and disarms.
//
// Thread: the UI thread (the controller's settings and measurement start).
#include <chrono>
#include <memory>

namespace AnaHw {

class IMeasClock {
 public:
  virtual ~IMeasClock() = default;
  // Seconds since an arbitrary start.
  virtual double Now() = 0;
  virtual void SleepUntil(double seconds) = 0;
};

std::unique_ptr<IMeasClock> MakeSteadyMeasClock();

class OutputDelayTimer {
 public:
  explicit OutputDelayTimer(IMeasClock& clock) : clock_(clock) {}
  // A delay of 0 or less disarms; a pending delay that remains at least as
  // long as the new one stays.
  void Arm(double seconds);
  void Wait();
  bool Armed() const { return armed_; }

 private:
  IMeasClock& clock_;
  bool armed_ = false;
  double start_ = 0;
  double delay_ = 0;
};

}  // namespace AnaHw
