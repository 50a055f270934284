#pragma once
// CA3DspCmd: the builder of the A3 board's DSP commands (group 0x1140000):
// one operation per command of a3_dsp_commands.tsv (generated), each one
// command under the transport's lock. Before Open has taken the transport
// every operation fails (E_FAIL) without a command; results are written
// whatever the command answered (a null pointer skips one; an array is cut
// to its room).
//
// Thread: any thread that runs DSP commands; the transport's command
// mutex serialises whole commands.
#include <cstdint>
#include <span>

#include "hw/analog/common/DspCmdBuilder.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA3DspCtrl.h"

class CA3DspCmd : public AnaHw::DspCmdBuilder {
 public:
  // Status words Initialize2 answers at most.
  static constexpr int kStatusWords = 3;
  // Read-sequencer points at most: 2 * points result words must fit the
  // transport's buffer.
  static constexpr int kMaxRsequencerPoints = IA3DspCtrl::kMaxRsequencerPoints;
  // Words of the identification EEPROM (one byte each).
  static constexpr int kIdEepromBytes = 256;

#include "hw/analog/a3/CA3DspCmd_decl.inc"

  // The configuration values by count and pointer.
  HRESULT SetConfigParams(int count, const double* values);
  // The identification EEPROM's bytes into bytes (kIdEepromBytes of room);
  // count: how many the command delivered (0 without a transport).
  HRESULT ReadIdEeprom(int* bytes, int* count);
};
