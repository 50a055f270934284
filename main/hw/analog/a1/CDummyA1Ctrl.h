#pragma once
// The A1 board controller of the hardware simulation: stores what the
// service commands set, answers fixed values (board id 1, temperature
// -32.5 degrees), touches no register and sends no DSP command. Operations
// not listed in a1_ctrl_ops.tsv do nothing and return ANA_S_OK.
#include "hw/analog/a1/IA1Ctrl.h"

class CDummyA1Ctrl : public IA1Ctrl {
 public:
  CDummyA1Ctrl() { SetStoredDefaults(); }

#include "hw/analog/a1/CDummyA1Ctrl_decl.inc"
};
