#pragma once
// IA2Ctrl: the controller of the A2 board (the DC power and DC control
// outputs, their overload latches and the DC bus multiplexer). GetA2Ctrl
// (hw/analog/HwGetters.h) hands out the hardware controller or, in
// simulation, CDummyA2Ctrl. The operations and their order come from
// a2_ctrl_ops.tsv; each returns a status (0 success). Callers: the
// measurement controller, the A2 service commands and the self test.
#include "hw/analog/common/ana_status.h"

class IanaAccess;

class IA2Ctrl {
 public:
  virtual ~IA2Ctrl() = default;  // slot 0

#include "hw/analog/a2/IA2Ctrl_ops.inc"
};
