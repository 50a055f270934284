#pragma once
// IMeasDspCtrl: the operations that the commands of the measurement group
// (0x1400000) reach in the host execution, one per row of
// meas_dsp_commands.tsv in table order (generated). Parameters come by
// value, arrays by pointer into the emulation buffer, records by
// reference; results go to out-pointers (arrays of the row's capacity).
// Every operation returns 0 or an HRESULT-style error; its results are
// written back whatever it returns. CMeasDspCtrl is the implementation.
//
// Thread: the thread that runs the command (under the transport's command
// mutex and the analog lock), except the extended output commands.
#include <cstdint>

#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/MeasDspRecords.h"

class IMeasDspCtrl {
 public:
  virtual ~IMeasDspCtrl() = default;
#include "hw/analog/dspif/IMeasDspCtrl_ops.inc"
};
