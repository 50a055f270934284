#include "hw/analog/a21dsp/CInstrDspEvent.h"

#include "hw/analog/a21dsp/AnlgEventQueue.h"

int32_t CInstrDspEvent::Raise(int32_t code) {
  queue_.Push(static_cast<uint32_t>(code));
  return 0;
}
