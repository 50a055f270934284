#include "hw/analog/a21dsp/CInstrDspEvent.h"

#include "hw/analog/a21dsp/AnlgEventQueue.h"
#include "hw/analog/a21dsp/DspGetters.h"

int32_t CInstrDspEvent::Raise(int32_t code) {
  AnlgEventQueue* queue = nullptr;
  GetAnlgEventQueue(&queue);
  queue->Push(static_cast<uint32_t>(code));
  return 0;
}
