#pragma once
// What the generated builders of the DSP commands stand on (the engine
// gen/dsp_wire.py writes them from the wire tables): the transport's command
// lock for one whole command, released on every way out, and the word
// encodings the transport does not spell itself.
//
// Thread: any thread that runs DSP commands (the transport serialises).
#include <cstdint>

#include "hw/analog/common/DspCmdIf.h"

namespace AnaHw {

// The transport's command lock from the first push to the last pop.
class DspCommandLock {
 public:
  explicit DspCommandLock(IDspCmdIf& cmd) : cmd_(cmd) { cmd_.Lock(); }
  ~DspCommandLock() { cmd_.Unlock(); }
  DspCommandLock(const DspCommandLock&) = delete;
  DspCommandLock& operator=(const DspCommandLock&) = delete;

 private:
  IDspCmdIf& cmd_;
};

// Floats travel as their bit pattern in one word.
inline bool PushFloat(IDspCmdIf& cmd, float value) { return cmd.Push(4, &value); }
inline bool PopFloat(IDspCmdIf& cmd, float& value) { return cmd.Pop(4, &value); }
// A 16-bit result is the low half of its word; value unchanged when the
// word is not there.
inline bool PopShort(IDspCmdIf& cmd, uint16_t& value) {
  int32_t word = 0;
  if (!cmd.PopInt(word)) return false;
  value = static_cast<uint16_t>(word);
  return true;
}

}  // namespace AnaHw
