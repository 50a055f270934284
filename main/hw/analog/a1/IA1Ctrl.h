#pragma once
// IA1Ctrl: the controller of the A1 board (RF input: two step attenuators,
// power detector with a counting ADC, frequency counter, DC bus monitor).
// GetA1Ctrl (hw/analog/HwGetters.h) hands out the hardware controller or,
// in simulation, CDummyA1Ctrl. The operations and their order come from
// a1_ctrl_ops.tsv; each returns a status (0 success). Callers: the
// measurement controller (start-up, reset, configuration reload), the A1
// service commands and the self test, on the UI thread.
#include "hw/analog/common/ana_status.h"

class IanaAccess;

class IA1Ctrl {
 public:
  virtual ~IA1Ctrl() = default;  // slot 0

#include "hw/analog/a1/IA1Ctrl_ops.inc"
};
