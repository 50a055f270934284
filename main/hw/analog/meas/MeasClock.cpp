/*
 * Supplies the steady clock and the timer that holds back a measurement until an output delay has
 * passed. Arm stores a start and a length, and Wait turns them into one absolute deadline.
 */
#include "hw/analog/meas/MeasClock.h"

#include <algorithm>
#include <thread>

namespace AnaHw {
namespace {

class SteadyClock final : public IMeasClock {
 public:
  double Now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void SleepUntil(double seconds) override {
    const auto deadline = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
    std::this_thread::sleep_until(deadline);
  }
};

}  // namespace

std::unique_ptr<IMeasClock> MakeSteadyMeasClock() { return std::make_unique<SteadyClock>(); }

void OutputDelayTimer::Arm(double seconds) {
  if (seconds <= 0) {
    armed_ = false;
    return;
  }
  const double now = clock_.Now();
  // With 2 s armed and 0.5 s gone, 1.5 s remain: Arm(1) changes nothing, while Arm(1.8) restarts
  // from now.
  if (armed_ && std::max(0.0, delay_ - (now - start_)) >= seconds) return;
  armed_ = true;
  start_ = now;
  delay_ = seconds;
}

void OutputDelayTimer::Wait() {
  if (!armed_) return;
  if (clock_.Now() - start_ < delay_) clock_.SleepUntil(start_ + delay_);
  armed_ = false;
}

}  // namespace AnaHw
