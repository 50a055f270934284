#pragma once
// The host's builder of the A6 commands (group 0x11a0000): one operation
// per command of a6_dsp_commands.tsv (generated), each through the DSP
// command transport that Open takes. Before Open every command answers
// E_FAIL and sends nothing; results are written whatever the command
// answered (a null pointer skips one).
//
// Thread: the threads that drive the A6 board (the transport serialises).
#include <cstdint>
#include <span>

#include "hw/analog/common/DspCmdBuilder.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A6Fields.h"

class CA6DspCmd : public AnaHw::DspCmdBuilder {
 public:
#include "hw/analog/a6/CA6DspCmd_decl.inc"
};
