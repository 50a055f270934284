#pragma once
// The deadline timers of the A3 board's drivers: a wait of n microseconds
// lasts (n - 1) / 1000 + 1 milliseconds of the clock from its start; the
// time left is 0 once they have passed. Two timers exist per program
// A3 handler, each with its own deadline: one serves the board function
// objects' waits (command completion, result, FIFO and register polls),
// the other the driver's own waits (the DSP's start-up, op 456). Waits on
// one timer never overlap: the drivers run one command at a time.
//
// The clock is the system's millisecond tick count; a test puts its own
// into the A3 handler's timers (CA3DspCtrl::Clocks) before the waits run.
//
// Thread: the thread that runs the A3 commands (under the transport's
// command mutex and the analog lock).
#include <cstdint>
#include <functional>

namespace AnaHw {

class CDeadlineTimer {
 public:
  explicit CDeadlineTimer(const std::function<uint32_t()>& now) : now_(now) {}
  void Start(uint32_t microseconds);
  // Milliseconds left; 0 once the deadline has passed.
  uint32_t Left() const;
  // Polls done() until it answers true (true) or the time is over (false).
  template <class Done>
  bool PollUntil(uint32_t microseconds, Done done) {
    Start(microseconds);
    while (Left() > 0)
      if (done()) return true;
    return false;
  }

 private:
  const std::function<uint32_t()>& now_;
  uint32_t start_ = 0;
  uint32_t length_ = 0;
};

// The limit of every wait for the A3 board and its DSP.
inline constexpr uint32_t kA3WaitMicroseconds = 6'000'000;

struct A3Deadlines {
  A3Deadlines();
  std::function<uint32_t()> now;
  CDeadlineTimer functions{now};
  CDeadlineTimer driver{now};
};

}  // namespace AnaHw
