#pragma once
// IA6Ctrl: the controller of the two-channel A6 IF board (RF input stage,
// IF filters and gains, offset-cancel DAC, DC block, DC test bus). Channels
// are 0 and 1. GetA6Ctrl (hw/analog/HwGetters.h) hands out the hardware
// controller or, in simulation, CDummyA6Ctrl. IA6CtrlEx adds the sixteen
// operations the A6 controller offers beyond the interface (slots 50 to 65);
// both implementations provide them. The operations and their order come
// from a6_ctrl_ops.tsv; each returns a status (0 success). Callers: the
// measurement controller, the A6 service commands and the self test.
#include "hw/analog/common/ana_status.h"

class IanaAccess;

class IA6Ctrl {
 public:
  virtual ~IA6Ctrl() = default;  // slot 0

#include "hw/analog/a6/IA6Ctrl_ops.inc"
};

class IA6CtrlEx : public IA6Ctrl {
 public:
#include "hw/analog/a6/IA6CtrlEx_ops.inc"
};
