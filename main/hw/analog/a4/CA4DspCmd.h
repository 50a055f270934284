#pragma once
// CA4DspCmd: the host builder of the A4 DSP commands of one channel: one
// operation per command of a4_dsp_commands.tsv (generated), each one
// command under the transport's lock whose first word is the builder's
// channel. Until Initialize has taken the transport every operation
// answers E_FAIL and sends nothing; results are written whatever the
// command answered (a null pointer skips one).
//
// Thread: the caller of the controller (UI thread, measurement controller);
// the transport's lock serialises the commands.
#include <cstdint>
#include <span>

#include "hw/analog/common/DspCmdBuilder.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A4Commands.h"

class CA4DspCmd : public AnaHw::DspCmdBuilder {
 public:
  explicit CA4DspCmd(int channel) : channel_(channel) {}

#include "hw/analog/a4/CA4DspCmd_decl.inc"

  // The host's forms of four commands. Rows of frequency (Hz, sent as
  // floats), value A, value B, at most 64 and as many of each (else E_FAIL
  // without a command); the ten ALC levels as ints; a register's 16-bit
  // value as an int (0 when none came back).
  HRESULT SetPfdTable(std::span<const double> hz, std::span<const int> a, std::span<const int> b);
  HRESULT SetAlcCalData(std::span<const int, AnaHw::A4::kAlcLevels> levels);
  HRESULT GetAlcCalData(std::span<int, AnaHw::A4::kAlcLevels> levels);
  HRESULT ReadRegByIndex(int index, int* value);

 private:
  const int channel_;
};
