#pragma once
// What the generated dispatch rows of the measurement groups read and write
// besides single words (DspWords.h): arrays counted by earlier words, with
// their capacities, and the words of the extended entry, which arrive by
// pointer. A parameter count below 0 or above the capacity fails the
// command before its handler runs; a result count outside 0..capacity is a
// broken handler contract: reported, and only the capacity is written.
//
// Thread: whoever runs the command (under the analog lock).
#include <bit>
#include <cstdint>
#include <vector>

#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspWords.h"
#include "stx/assert.h"

namespace AnaHw::Meas {

namespace W = ::DspWords;

inline bool CountFits(int64_t count, uint64_t cap) { return count >= 0 && static_cast<uint64_t>(count) <= cap; }

// Arrays copied into a record's fixed array.
inline bool PopArray(CDspParamBuf& b, int64_t count, int32_t* dst, uint64_t cap) {
  return CountFits(count, cap) && b.PopInts(static_cast<uint32_t>(count), dst);
}
inline bool PopArray(CDspParamBuf& b, int64_t count, double* dst, uint64_t cap) {
  return CountFits(count, cap) && b.PopDoubles(static_cast<uint32_t>(count), dst);
}
inline bool PopArray(CDspParamBuf& b, int64_t count, float* dst, uint64_t cap) {
  if (!CountFits(count, cap) || !CountFits(count, CDspParamBuf::kWords)) return false;
  for (int64_t i = 0; i < count; ++i) dst[i] = W::Float(b);
  return !b.Overrun();
}

// A float array of a command, copied (the buffer's words are not floats).
inline bool PopFloats(CDspParamBuf& b, int64_t count, uint64_t cap, std::vector<float>& out) {
  if (!CountFits(count, cap) || !CountFits(count, CDspParamBuf::kWords)) return false;
  out.resize(static_cast<size_t>(count));
  return PopArray(b, count, out.data(), cap);
}

// Int and double arrays used in place in the buffer.
inline bool PopInPlace(CDspParamBuf& b, int64_t count, uint64_t cap, int32_t** out) {
  return CountFits(count, cap) && b.PopIntsInPlace(static_cast<uint32_t>(count), out);
}
inline bool PopInPlace(CDspParamBuf& b, int64_t count, uint64_t cap, double** out) {
  return CountFits(count, cap) && b.PopDoublesInPlace(static_cast<uint32_t>(count), out);
}

template <class T>
void PushArray(CDspParamBuf& b, int64_t count, const T* values, uint64_t cap) {
  if (!STX_VERIFY_MSG(CountFits(count, cap), "a measurement handler produced more values than its capacity"))
    count = count < 0 ? 0 : static_cast<int64_t>(cap);
  for (int64_t i = 0; i < count; ++i) W::Put(b, values[i]);
}

// The extended entry's parameter words; a word past the count reads 0.
struct ExWords {
  const int32_t* words;
  uint32_t count;
  uint32_t next = 0;
  int32_t Int() { return words && next < count ? words[next++] : 0; }
  bool Bool() { return Int() != 0; }
  float Float() { return std::bit_cast<float>(Int()); }
};
inline int32_t ExWord(bool v) { return v ? 1 : 0; }
inline int32_t ExWord(int32_t v) { return v; }

}  // namespace AnaHw::Meas
