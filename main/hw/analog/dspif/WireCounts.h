#pragma once
// The count rule that both sides of the wire apply to an array counted by
// the elements of an earlier one (a table's "sum(name)" count): the sum of
// the counts, -1 when one of them is negative (a count the dispatcher
// refuses and the builder cannot match).
//
// Thread: any (pure function).
#include <cstdint>
#include <span>

namespace AnaHw {

inline int64_t SumOf(std::span<const int32_t> counts) {
  int64_t sum = 0;
  for (int32_t count : counts) {
    if (count < 0) return -1;
    sum += count;
  }
  return sum;
}

}  // namespace AnaHw
