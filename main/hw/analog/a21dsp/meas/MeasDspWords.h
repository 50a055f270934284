#pragma once
// What the generated dispatch rows of the measurement groups read and write
// besides single words: the arrays counted by earlier words of every
// group's rows (DspWords.h), and the words of the extended entry, which
// arrive by pointer.
//
// Thread: whoever runs the command (under the analog lock).
#include <bit>
#include <cstdint>

#include "hw/analog/a21dsp/DspWords.h"
#include "hw/analog/common/ana_status.h"

namespace AnaHw::Meas {

namespace W = ::DspWords;

using DspWords::CountFits;
using DspWords::PopArray;
using DspWords::PopFloats;
using DspWords::PopInPlace;
using DspWords::PushArray;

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
