/*
 * Hands out pointers into one HostExecution, which HostState fetches from the current program
 * context on each call. Callers get borrowed pointers to the same queue, buffer and event
 * interface for as long as that context lives.
 */
#include "hw/analog/a21dsp/DspGetters.h"

#include "base/ProgramContext.h"
#include "hw/analog/a21dsp/AnlgEventQueue.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/CInstrDspEvent.h"

namespace {

struct HostExecution {
  AnlgEventQueue queue;
  CDspParamBuf buffer;
  CInstrDspEvent instrEvent;
};

HostExecution& HostState() { return BrellContext::Current().Part<HostExecution>(); }

}  // namespace

HRESULT GetDspEmuBuffer(CDspParamBuf** out) {
  *out = &HostState().buffer;
  return ANA_S_OK;
}

HRESULT GetAnlgEventQueue(AnlgEventQueue** out) {
  *out = &HostState().queue;
  return ANA_S_OK;
}

HRESULT GetInstrDspEvent(IInstrDspEvent** out) {
  *out = &HostState().instrEvent;
  return ANA_S_OK;
}
