#pragma once
// The words of a DSP command read and written by value, as every group's
// dispatcher reads its parameters in table order: a word that is not there
// reads as 0 (the buffer has reported it), a short as its 16 bits, a float
// as the bit pattern of one word; results go back as words (a bool 0 or 1,
// a 16-bit value zero-extended, a float one word, a double two).
//
// Arrays counted by earlier words, for the generated dispatch rows: a
// parameter count below 0 or above the capacity fails the command before
// its handler runs; a result count outside 0..capacity is a broken handler
// contract: reported, and only the capacity is written.
//
// Thread: whoever runs the command (under the analog lock).
#include <bit>
#include <cstdint>
#include <vector>

#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "stx/assert.h"

namespace DspWords {

inline int32_t Int(CDspParamBuf& b) {
  int32_t v = 0;
  b.PopInt(v);
  return v;
}
inline bool Bool(CDspParamBuf& b) {
  bool v = false;
  b.PopBool(v);
  return v;
}
inline uint16_t Short(CDspParamBuf& b) {
  int16_t v = 0;
  b.PopShort(v);
  return static_cast<uint16_t>(v);
}
inline float Float(CDspParamBuf& b) { return std::bit_cast<float>(Int(b)); }
inline double Double(CDspParamBuf& b) {
  double v = 0.0;
  b.PopDouble(v);
  return v;
}
inline void Put(CDspParamBuf& b, int32_t v) { b.PushInt(v); }
inline void Put(CDspParamBuf& b, bool v) { b.PushInt(v ? 1 : 0); }
inline void Put(CDspParamBuf& b, uint16_t v) { b.PushInt(v); }
inline void Put(CDspParamBuf& b, float v) { b.PushFloats(1, &v); }
inline void Put(CDspParamBuf& b, double v) { b.PushDoubles(1, &v); }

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
  for (int64_t i = 0; i < count; ++i) dst[i] = Float(b);
  return !b.Overrun();
}

// Float and 16-bit arrays of a command, copied (the buffer's words are
// neither).
inline bool PopFloats(CDspParamBuf& b, int64_t count, uint64_t cap, std::vector<float>& out) {
  if (!CountFits(count, cap) || !CountFits(count, CDspParamBuf::kWords)) return false;
  out.resize(static_cast<size_t>(count));
  return PopArray(b, count, out.data(), cap);
}
inline bool PopShorts(CDspParamBuf& b, int64_t count, uint64_t cap, std::vector<uint16_t>& out) {
  if (!CountFits(count, cap) || !CountFits(count, CDspParamBuf::kWords)) return false;
  out.resize(static_cast<size_t>(count));
  for (uint16_t& v : out) v = Short(b);
  return !b.Overrun();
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
  if (!STX_VERIFY_MSG(CountFits(count, cap), "a DSP handler produced more values than its capacity"))
    count = count < 0 ? 0 : static_cast<int64_t>(cap);
  for (int64_t i = 0; i < count; ++i) Put(b, values[i]);
}

}  // namespace DspWords
