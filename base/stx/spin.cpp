#include "stx/spin.h"

#include <sched.h>

namespace stx {

bool SpinningHelps() {
  static const bool helps = [] {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
  }();
  return helps;
}

void SpinPause() {
  for (int i = 0; i < kPausesPerRound; ++i) CpuRelax();
}

}  // namespace stx
