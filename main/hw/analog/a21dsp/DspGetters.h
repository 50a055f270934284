#pragma once
// The host execution's process state, one set per program context, made
// on first use and kept until the context goes: the emulation buffer, the
// software analog-event queue and the DSP-side event interface. Each
// getter stores its pointer and returns ANA_S_OK. The handler objects of
// the boards and measurements get their getters here as their groups are
// built. (The analog event source and the analog lock belong to the host
// side: GetAnlgEvent and AnaHw::AnalogLock, hw/analog/common/IAnlgEvent.h.)
//
// Thread: any; the objects' own contracts say who uses them.
#include "hw/analog/common/ana_status.h"

class CDspParamBuf;
class AnlgEventQueue;
class IInstrDspEvent;
class IA4DspCtrl;
class IA3DspCtrl;
class CA1DspCtrl;
class CA2DspCtrl;
class CA6DspCtrl;
class CMeasDspCtrl;
class CMeasFPDspCtrl;

HRESULT GetDspEmuBuffer(CDspParamBuf** out);
HRESULT GetAnlgEventQueue(AnlgEventQueue** out);
HRESULT GetInstrDspEvent(IInstrDspEvent** out);
// The A4 handler of a channel: channel 0 for 0, the second for any other.
HRESULT GetA4DspCtrl(int channel, IA4DspCtrl** out);
HRESULT GetA3DspCtrl(IA3DspCtrl** out);  // a3/CA3DspCtrl.cpp
// The boards' handlers, one each per program context (their own sources).
HRESULT GetA1DspCtrl(CA1DspCtrl** out);
HRESULT GetA2DspCtrl(CA2DspCtrl** out);
HRESULT GetA6DspCtrl(CA6DspCtrl** out);
// The measurement and FP groups' handlers (meas/MeasDispatch.cpp).
HRESULT GetMeasDspCtrl(CMeasDspCtrl** out);
HRESULT GetMeasFPDspCtrl(CMeasFPDspCtrl** out);
