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

#include "hw/analog/a21dsp/meas/MeasBoards.h"

class AnlgEventQueue;
class CA1DspCtrl;
class CA2DspCtrl;
class CA3DspCtrl;
class CA4DspCtrl;
class CA6DspCtrl;
class CDspParamBuf;
class CMeasDspCtrl;
class CMeasFPDspCtrl;

namespace AnaHw {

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

  // The handler of a board group's interface, as the generated dispatchers
  // reach it: select is the group's select word (the A4 channel), 0 else.
  template <class Interface>
  Interface& Handler(int select = 0);

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

template <>
IA1DspCtrl& DspHostParts::Handler<IA1DspCtrl>(int select);
template <>
IA2DspCtrl& DspHostParts::Handler<IA2DspCtrl>(int select);
template <>
IA3DspCtrl& DspHostParts::Handler<IA3DspCtrl>(int select);
template <>
IA4DspCtrl& DspHostParts::Handler<IA4DspCtrl>(int select);
template <>
IA6DspCtrl& DspHostParts::Handler<IA6DspCtrl>(int select);

}  // namespace AnaHw
