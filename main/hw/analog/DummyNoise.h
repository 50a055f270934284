#pragma once
// The random term of the simulated measurements. With the simulator noise
// mode off (the default) every synthetic value uses the constant 16383, so
// sweeps are reproducible; with it on (DIAGnostic:DUMMy:NOISe:STATe) each
// term is drawn from a 15-bit generator, 0 to 32767. The hardware
// controllers' set owns the program's (CHwControllers::Noise). Any thread.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace AnaHw {

// A small deterministic generator of 15-bit values (xorshift32, top bits).
class CRand15 {
 public:
  static constexpr int kMax = 32767;
  explicit CRand15(std::uint32_t seed = 1) { Seed(seed); }
  void Seed(std::uint32_t seed) { state_ = seed != 0 ? seed : 0x9E3779B9u; }
  // The next value, 0..kMax.
  int Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<int>(state_ >> 17);
  }

 private:
  std::uint32_t state_ = 1;
};

class CDummyNoise {
 public:
  // The term used while the noise mode is off.
  static constexpr int kQuietTerm = 16383;

  void SetState(bool on) { on_.store(on); }
  bool GetState() const { return on_.load(); }
  void Seed(std::uint32_t seed);
  // r: a fresh generator value while the mode is on, else kQuietTerm.
  int Term();
  // u = r / 65536, the random factor of the synthetic shapes (below 0.5).
  double Unit() { return Term() / 65536.0; }

 private:
  std::atomic<bool> on_{false};
  std::mutex mutex_;
  CRand15 generator_;
};

}  // namespace AnaHw
