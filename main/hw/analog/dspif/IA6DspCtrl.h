#pragma once
// IA6DspCtrl: the A6 board's DSP-side control (the handler of the A6
// group, 0x11a0000): the RF input (band, frequency, divider), the IF stages
// (filters, gains through the IF gain table, amplifier, AC gain), the
// offset-cancel DAC with its reference switches and table, the DC block and
// the DC test bus. The operations of the A6 commands come from
// a6_dsp_commands.tsv; the measurement handlers also call the others
// directly. Channels are 0 and 1; every operation returns a status (0
// success, E_FAIL for a refused value).
//
// Thread: the thread that runs the command or the measurement worker that
// calls it.
#include <cstdint>

#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A6Fields.h"

class IA6DspCtrl {
 public:
  virtual ~IA6DspCtrl() = default;

#include "hw/analog/dspif/IA6DspCtrl_ops.inc"

  // ---- called by the measurement handlers -------------------------------------------
  virtual AnaHw::Status ApplyG1hForPath(int32_t ch, bool low) = 0;
  virtual AnaHw::Status RestartDcBlock(int32_t waitUs) = 0;
  // A total in DAC steps split over the reference steps and the DAC.
  virtual AnaHw::Status SetIfDacTotal(int32_t ch, double total) = 0;
  virtual bool IsNotType6() = 0;
};
