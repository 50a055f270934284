#include "hw/analog/a1/CA1DspCmd.h"

#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/CA1PowCorrData.h"

HRESULT CA1DspCmd::SetPowerCorrection(const CA1PowCorrData& tables) {
  const A1PowCorrFlat flat(tables);
  return SetPowerCorrection(flat.Words());
}
