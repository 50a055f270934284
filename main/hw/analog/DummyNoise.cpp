#include "hw/analog/DummyNoise.h"

namespace AnaHw {

void CDummyNoise::Seed(std::uint32_t seed) {
  std::scoped_lock lock(mutex_);
  generator_.Seed(seed);
}

int CDummyNoise::Term() {
  if (!on_.load()) return kQuietTerm;
  std::scoped_lock lock(mutex_);
  return generator_.Next();
}

}  // namespace AnaHw
