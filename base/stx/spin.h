#pragma once
// Busy waiting where another thread hands work over within microseconds:
// a waiter that spins a short while sees the hand-over at once, where a
// sleeping one waits for the scheduler to wake it (on an idle CPU of a
// virtual machine, tens of microseconds). Callers bound every spin to tens
// of microseconds and then sleep as before.
//
// Thread: any.

namespace stx {

// Whether spinning can help at all: the process may run on more than one
// CPU (asked once). On one CPU the spinner would only hold up the thread
// it waits for.
bool SpinningHelps();

// One pause of a busy wait: the core goes to a sibling hardware thread
// meanwhile, and the bus is spared.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The pauses of one round of a busy wait; a waiter that can look cheaply
// looks after each of them.
inline constexpr int kPausesPerRound = 32;

// One round of a busy wait (well under a microsecond): kPausesPerRound
// pauses. A spinner keeps its CPU: offering it to others (sched_yield) on a
// loaded machine hands it to other programs for whole time slices, and the
// thread that was waited for then waits for the spinner.
void SpinPause();

}  // namespace stx
