#pragma once
// IMeasFPDspCtrl: the operations that the commands of the frequency and
// power group (0x1420000) reach in the host execution, one per row of
// meas_dsp_commands.tsv (generated). RunFpSweep and RunFpOnePoint start
// their run on the handler's worker thread and return 0 at once.
// CMeasFPDspCtrl is the implementation.
//
// Thread: the thread that runs the command (under the transport's command
// mutex and the analog lock).
#include <cstdint>

#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/MeasDspRecords.h"

class IMeasFPDspCtrl {
 public:
  virtual ~IMeasFPDspCtrl() = default;
#include "hw/analog/dspif/IMeasFPDspCtrl_ops.inc"
};
