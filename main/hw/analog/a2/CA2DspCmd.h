#pragma once
// The host's builder of the A2 commands (group 0x1120000): one operation
// per command of a2_dsp_commands.tsv (generated), with the arguments and
// results of the handler's operation of the same name (IA2DspCtrl), each
// through the DSP command transport that Initialize takes. Before
// Initialize every command answers E_FAIL and sends nothing; results are
// written whatever the command answered (a null pointer skips one).
//
// Thread: the threads that drive the A2 board (the transport serialises).
// (The A2 words both sides share, A2Ctrl::kConfigWords and the DC bus
// codes, come with IA2DspCtrl.h.)
#include <cstdint>
#include <span>

#include "hw/analog/common/DspCmdBuilder.h"
#include "hw/analog/dspif/IA2DspCtrl.h"

class CA2DspCmd final : public AnaHw::DspCmdBuilder {
 public:
#include "hw/analog/a2/CA2DspCmd_decl.inc"
};
