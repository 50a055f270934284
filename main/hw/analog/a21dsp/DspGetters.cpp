#include "hw/analog/a21dsp/DspGetters.h"

#include "base/ProgramContext.h"
#include "hw/analog/a21dsp/AnlgEventQueue.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/common/CAnlgEvent.h"

namespace {

// Declared in the order they may use each other: the event source uses the
// lock and the queue.
struct HostExecution {
  std::recursive_mutex analogLock;
  AnlgEventQueue queue;
  CDspParamBuf buffer;
  CInstrDspEvent instrEvent;
  CAnlgEvent anlgEvent{analogLock, queue};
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

HRESULT GetAnlgEvent(IAnlgEvent** out) {
  *out = &HostState().anlgEvent;
  return ANA_S_OK;
}

std::recursive_mutex& AnaHw::AnalogLock() { return HostState().analogLock; }
