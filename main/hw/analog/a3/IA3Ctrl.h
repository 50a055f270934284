#pragma once
// IA3Ctrl: the controller of the A3 board (ADC, digital down-converter and
// decimation chain, detector, ZBT and DDR memories, its own DSP). GetA3Ctrl
// (hw/analog/HwGetters.h) hands out the hardware controller or, in
// simulation, CDummyA3Ctrl. IA3CtrlEx adds the operation the A3 controller
// offers beyond the interface; both implementations provide it. The
// operations and their order come from a3_ctrl_ops.tsv; each returns a
// status (0 success). Callers: the measurement controller, the A3 service
// commands and the self test.
#include "hw/analog/common/ana_status.h"

class IanaAccess;

class IA3Ctrl {
 public:
  virtual ~IA3Ctrl() = default;  // slot 0

#include "hw/analog/a3/IA3Ctrl_ops.inc"
};

class IA3CtrlEx : public IA3Ctrl {
 public:
#include "hw/analog/a3/IA3CtrlEx_ops.inc"
};
