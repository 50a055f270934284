#pragma once
// The FP sweep's LO exchange through the DSP's mailbox, three words each
// way: the request is the carrier (a double, low word first) and the
// direction from the previous carrier (-1, 0, 1); the answer the LO times
// harmonic (negated for the inverting band) and the band row. The FP
// handler of the host execution asks, the measurement controller answers.
//
// Thread: any (data and pure functions).
#include <bit>
#include <cstdint>

namespace AnaHw {

inline constexpr int kFpLoWords = 3;
inline void PutMailboxDouble(std::int32_t* words, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  words[0] = static_cast<std::int32_t>(bits & 0xffffffffu);
  words[1] = static_cast<std::int32_t>(bits >> 32);
}
inline double MailboxDouble(const std::int32_t* words) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(words[0])) |
                               static_cast<std::uint64_t>(static_cast<std::uint32_t>(words[1])) << 32);
}

}  // namespace AnaHw
