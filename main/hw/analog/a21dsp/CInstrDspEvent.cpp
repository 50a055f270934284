/*
 * Passes raised event codes as unsigned words into the borrowed queue.
 */
#include "hw/analog/a21dsp/CInstrDspEvent.h"

#include "hw/analog/a21dsp/AnlgEventQueue.h"
#include "hw/analog/common/ana_status.h"

AnaHw::Status CInstrDspEvent::Raise(int32_t code) {
  queue_.Push(static_cast<uint32_t>(code));
  return 0;
}
