#pragma once
// IA2DspCtrl: the A2 board's DSP-side control (the handler of the A2
// group, 0x1120000, CA2DspCtrl in the host execution). The operations of
// the A2 commands come from a2_dsp_commands.tsv, whose builders (CA2DspCmd)
// send the same arguments and receive the same results. Channel 0 is the DC
// power output, channel 1 the DC control output (-15 V to 35 V). Every
// operation returns a status (0 success).
//
// Commands' meanings: SetOutput's apply mode 1 applies channel 0 only, 2
// channel 1 only, else both; SetCalMode runs calibration steps 0 to 3 of
// the control output's offset and 4 ends them, SetOffsetCorr takes the DC
// bus readings of steps 0 to 3; SetControlBits: register 7 = bits OR
// (register 7 AND NOT mask).
//
// Thread: the thread that runs the command or a measurement worker.
#include <cstdint>

#include "hw/analog/common/ana_status.h"

namespace A2Ctrl {
// The DC bus selections of the A2 board; 0x2000 selects nothing.
enum A2DCBus : int32_t {
  kDcbusIdle = 0x2000,
  kDcbusFirst = 0x2000,
  kDcbusLast = 0x200e,
};
// Words of the configuration record (LoadConfig).
inline constexpr int kConfigWords = 15;
}  // namespace A2Ctrl

class IA2DspCtrl {
 public:
  virtual ~IA2DspCtrl() = default;

#include "hw/analog/dspif/IA2DspCtrl_ops.inc"

  // No command: the DSP-side measurement handlers call it directly.
  virtual AnaHw::Status CalcSupplyCurrent(float a, float b, float* current) = 0;
};
