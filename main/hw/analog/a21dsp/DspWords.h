#pragma once
// The words of a DSP command read and written by value, as every group's
// dispatcher reads its parameters in table order: a word that is not there
// reads as 0 (the buffer has reported it), a short as its 16 bits, a float
// as the bit pattern of one word; results go back as words (a bool 0 or 1,
// a float one word, a double two).
//
// Thread: whoever runs the command (under the analog lock).
#include <bit>
#include <cstdint>

#include "hw/analog/a21dsp/CDspParamBuf.h"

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
inline void Put(CDspParamBuf& b, float v) { b.PushFloats(1, &v); }
inline void Put(CDspParamBuf& b, double v) { b.PushDoubles(1, &v); }

}  // namespace DspWords
