#pragma once
// The host execution's process state, one set per program context, made
// on first use and kept until the context goes: the emulation buffer, the
// software analog-event queue, the DSP-side event interface, the analog
// event source and the analog lock. Each getter stores its pointer and
// returns ANA_S_OK. The handler objects of the boards and measurements
// get their getters here as their groups are built.
//
// Thread: any; the objects' own contracts say who uses them.
#include <mutex>

#include "hw/analog/ana_status.h"

class CDspParamBuf;
class AnlgEventQueue;
class IInstrDspEvent;
class IAnlgEvent;

HRESULT GetDspEmuBuffer(CDspParamBuf** out);
HRESULT GetAnlgEventQueue(AnlgEventQueue** out);
HRESULT GetInstrDspEvent(IInstrDspEvent** out);
HRESULT GetAnlgEvent(IAnlgEvent** out);

namespace AnaHw {
// The analog lock: re-entrant; serialises DSP command execution, the
// collection of events and Poll (taken after the command mutex, before the
// access's or the queue's lock).
std::recursive_mutex& AnalogLock();
}  // namespace AnaHw
