#pragma once
// The A3 board controller of the hardware simulation: fixed detector and
// memory answers, and a read sequencer whose data are the point indices.
// Operations not listed in a3_ctrl_ops.tsv do nothing and return ANA_S_OK.
#include "hw/analog/a3/IA3Ctrl.h"

class CDummyA3Ctrl : public IA3CtrlEx {
 public:
  CDummyA3Ctrl() { SetStoredDefaults(); }

#include "hw/analog/a3/CDummyA3Ctrl_decl.inc"

 private:
  bool presetA_ = false;
  bool presetB_ = false;
  // Point count of the last read-sequencer start (both memories).
  int rsequencerPoints_ = 0;
};
