/*
 * Builds the buffer, queue, handlers and board set of one host execution as a single heap object
 * and hands out references into it. The handlers are wired to each other by reference and address
 * at construction, so a command's dispatcher, the events it raises and the measurements that drive
 * the boards all meet the same objects. The references last as long as the DspHostParts.
 */
#include "hw/analog/a21dsp/DspHostParts.h"

#include "hw/analog/a21dsp/AnlgEventQueue.h"
#include "hw/analog/a21dsp/CA1DspCtrl.h"
#include "hw/analog/a21dsp/CA2DspCtrl.h"
#include "hw/analog/a21dsp/CA6DspCtrl.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/a3/CA3DspCtrl.h"
#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasFPDspCtrl.h"
#include "hw/analog/a21dsp/meas/MeasBoards.h"

namespace AnaHw {

// Made in this order and ended in the reverse: the handlers after what they
// raise into, the measurement handlers after the boards they drive; the FP
// handler ends first (it waits for its worker threads, which use the rest).
struct DspHostParts::Held {
  CDspParamBuf buffer;
  AnlgEventQueue queue;
  CInstrDspEvent events{queue};
  CA1DspCtrl a1{events};
  CA2DspCtrl a2;
  CA3DspCtrl a3{&events};
  A4Channels a4{&events};
  CA6DspCtrl a6;
  // Keeps the addresses of the members above, so Held must stay where it was made; the unique_ptr
  // sees to that.
  Meas::MeasBoards boards{&a1, &a2, &a3, {&a4[0], &a4[1]}, &a6, &events};
  CMeasDspCtrl meas{boards};
  CMeasFPDspCtrl fp{meas, boards};
};

DspHostParts::DspHostParts() : held_(std::make_unique<Held>()) {}
// Defined here because deleting Held needs its complete type, which the header only declares.
DspHostParts::~DspHostParts() = default;

CDspParamBuf& DspHostParts::Buffer() { return held_->buffer; }
AnlgEventQueue& DspHostParts::EventQueue() { return held_->queue; }
IInstrDspEvent& DspHostParts::DspEvents() { return held_->events; }
CA1DspCtrl& DspHostParts::A1() { return held_->a1; }
CA2DspCtrl& DspHostParts::A2() { return held_->a2; }
CA3DspCtrl& DspHostParts::A3() { return held_->a3; }
CA4DspCtrl& DspHostParts::A4(int channel) { return held_->a4[channel]; }
CA6DspCtrl& DspHostParts::A6() { return held_->a6; }
const Meas::MeasBoards& DspHostParts::Boards() const { return held_->boards; }
CMeasDspCtrl& DspHostParts::Meas() { return held_->meas; }
CMeasFPDspCtrl& DspHostParts::Fp() { return held_->fp; }

// The specialisations return the same objects as the named accessors, seen through their
// interfaces. They ignore select, except for the A4 one.
template <>
IA1DspCtrl& DspHostParts::Handler<IA1DspCtrl>(int) {
  return held_->a1;
}
template <>
IA2DspCtrl& DspHostParts::Handler<IA2DspCtrl>(int) {
  return held_->a2;
}
template <>
IA3DspCtrl& DspHostParts::Handler<IA3DspCtrl>(int) {
  return held_->a3;
}
// Indexes the channels just as A4() does, so both reach the same handler for the same value.
template <>
IA4DspCtrl& DspHostParts::Handler<IA4DspCtrl>(int select) {
  return held_->a4[select];
}
template <>
IA6DspCtrl& DspHostParts::Handler<IA6DspCtrl>(int) {
  return held_->a6;
}

}  // namespace AnaHw
