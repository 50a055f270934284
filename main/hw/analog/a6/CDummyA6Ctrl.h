#pragma once
// The A6 board controller of the hardware simulation: per-channel storage
// of the IF and RF settings for channels 0 and 1, board id 38. A channel
// outside 0 and 1 is a broken invariant ("ch < N_MAX_CHAN") and changes
// nothing. Operations not listed in a6_ctrl_ops.tsv do nothing and return
// ANA_S_OK.
#include "hw/analog/a6/IA6Ctrl.h"

class CDummyA6Ctrl : public IA6CtrlEx {
 public:
  CDummyA6Ctrl() { SetStoredDefaults(); }

#include "hw/analog/a6/CDummyA6Ctrl_decl.inc"

 private:
  struct IfDac {
    int value = 0;
    bool ref1 = false, ref2 = false, ref3 = false;
  };
  IfDac ifDac_[N_MAX_CHAN];
};
