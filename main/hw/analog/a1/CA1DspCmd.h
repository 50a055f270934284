#pragma once
// The host's builder of the A1 commands (group 0x1100000): one operation
// per command of a1_dsp_commands.tsv (generated), each through the DSP
// command transport that Open takes. Before Open every command answers
// E_FAIL and sends nothing; results are written whatever the command
// answered (a null pointer skips one).
//
// Thread: the threads that drive the A1 board (the transport serialises).
#include <cstdint>

#include "hw/analog/common/DspCmdBuilder.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A1DspRecords.h"

class CA1PowCorrData;

class CA1DspCmd : public AnaHw::DspCmdBuilder {
 public:
#include "hw/analog/a1/CA1DspCmd_decl.inc"

  // The tables in the command's word layout; a table set too large for
  // the parameter buffer, or whose arrays disagree, is not sent (E_FAIL).
  HRESULT SetPowerCorrection(const CA1PowCorrData& tables);
};
