#pragma once
// IA4Ctrl: the controller of one channel of the A4 board (reference VCXO,
// sampler PLL, ALC outputs, monitor buses). GetA4Ctrl(channel)
// (hw/analog/HwGetters.h) hands out the controller of channel 0 or 1, or in
// simulation the CDummyA4Ctrl of that channel. The operations and their
// order come from a4_ctrl_ops.tsv; each returns a status (0 success) except
// IsInstalled. Callers: the measurement controller, the A4 service commands
// and the self test.
#include "hw/analog/common/ana_status.h"

class IanaAccess;

class IA4Ctrl {
 public:
  virtual ~IA4Ctrl() = default;  // slot 0

#include "hw/analog/a4/IA4Ctrl_ops.inc"
};
