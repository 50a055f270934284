#pragma once
// The parts of one host execution of the DSP commands, made together and
// owned by it (CDspHostExecution, which the program's composition or a
// test makes): the emulation buffer that a command's words pass through,
// the software analog-event queue with the DSP-side event interface that
// fills it, the board handlers (A1, A2, A3, the A4 of channels 0 and 1, A6)
// and the measurement and FP handlers, which drive those boards. The group
// dispatchers receive the parts with every command.
//
// Thread: made and ended on the thread that owns the program context; each
// part's own contract says who uses it.
#include <memory>

class AnlgEventQueue;
class CA1DspCtrl;
class CA2DspCtrl;
class CA3DspCtrl;
class CA4DspCtrl;
class CA6DspCtrl;
class CDspParamBuf;
class CMeasDspCtrl;
class CMeasFPDspCtrl;
class IInstrDspEvent;

namespace AnaHw {

namespace Meas {
struct MeasBoards;
}

class DspHostParts {
 public:
  DspHostParts();
  ~DspHostParts();
  DspHostParts(const DspHostParts&) = delete;
  DspHostParts& operator=(const DspHostParts&) = delete;

  CDspParamBuf& Buffer();
  AnlgEventQueue& EventQueue();
  // Raises into EventQueue().
  IInstrDspEvent& DspEvents();

  CA1DspCtrl& A1();
  CA2DspCtrl& A2();
  CA3DspCtrl& A3();
  // Channel 0 for 0, channel 1 for any other value.
  CA4DspCtrl& A4(int channel);
  CA6DspCtrl& A6();
  // The boards and the event interface as the measurement handlers take
  // them.
  const Meas::MeasBoards& Boards() const;

  CMeasDspCtrl& Meas();
  CMeasFPDspCtrl& Fp();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace AnaHw
