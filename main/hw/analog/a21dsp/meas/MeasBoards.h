#pragma once
// The boards and the event sink that the measurement handlers drive: the
// board handlers of the A1, A2, A3, A4 (channel 0 and 1) and A6 groups and
// the DSP-side event interface. The host execution's parts
// (DspHostParts::Boards) give the measurement handlers theirs at
// construction.
//
// Thread: plain pointers, used on the thread that runs a handler.
#include <cstdint>

class IA1DspCtrl;
class IA2DspCtrl;
class IA3DspCtrl;
class IA4DspCtrl;
class IA6DspCtrl;
class IInstrDspEvent;

namespace AnaHw::Meas {

struct MeasBoards {
  IA1DspCtrl* a1 = nullptr;
  IA2DspCtrl* a2 = nullptr;
  IA3DspCtrl* a3 = nullptr;
  IA4DspCtrl* a4[2] = {nullptr, nullptr};
  IA6DspCtrl* a6 = nullptr;
  IInstrDspEvent* events = nullptr;
};

// The HRESULT of an aborted measurement step.
inline constexpr int32_t kAbort = static_cast<int32_t>(0x80004004u);

}  // namespace AnaHw::Meas
