#pragma once
// A fuzzer's input read as a sequence of choices: a number in a range
// takes as many bytes from the end of the input as the range needs (high
// byte first, then reduced modulo the range's size), a run of bytes comes
// from the front. Once the input has run out every choice is the range's
// low end and every run is empty.
//
// Thread: any; one reader per thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace vbafuzz {

class Choices {
 public:
  explicit Choices(std::span<const uint8_t> input) : input_(input) {}

  template <class T>
  T Between(T low, T high) {
    static_assert(std::is_integral_v<T>);
    using Wide = std::make_unsigned_t<T>;
    const Wide range = static_cast<Wide>(static_cast<Wide>(high) - static_cast<Wide>(low));
    Wide value = 0;
    for (size_t bits = 0; bits < 8 * sizeof(T) && (range >> bits) != 0 && !input_.empty(); bits += 8) {
      value = static_cast<Wide>((value << 8) | input_.back());
      input_ = input_.first(input_.size() - 1);
    }
    if (range != static_cast<Wide>(-1)) value = static_cast<Wide>(value % (range + 1));
    return static_cast<T>(static_cast<Wide>(low) + value);
  }

  // The bytes not yet read.
  size_t Left() const { return input_.size(); }

  // At most count bytes from the front.
  std::span<const uint8_t> Bytes(size_t count) {
    const std::span<const uint8_t> taken = input_.first(count < input_.size() ? count : input_.size());
    input_ = input_.subspan(taken.size());
    return taken;
  }

 private:
  std::span<const uint8_t> input_;
};

}  // namespace vbafuzz
