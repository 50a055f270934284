#pragma once
// The A1 handler's power correction: the tables the host sends with
// SetPowerCorrection and the arithmetic that turns a power ADC reading
// into the power at the RF input:
//   detector linearisation: d = reading - OffsetCount0.5 (range 0) or
//     (reading - OffsetCount20) / K (range 1); -50 dBm for d <= 0; else
//     a parabola through three linearisation points (starting at an even
//     index) at y = 20 log10 d, extrapolated beyond the table;
//   temperature: bilinear over the power and temperature axes (the power
//     step taken as 5 dB), extrapolated outside them; subtracted;
//   frequency: the attenuation's table by the map, linear between its
//     points, the end values outside; subtracted; none without a map entry;
//   watts = 10^(dBm / 10) / 1000.
// Before the first accepted tables every conversion answers E_FAIL.
//
// Thread: the A1 handler's (no lock of its own).
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/CA1PowCorrData.h"

class CA1PowCorr final : public CA1PowCorrData {
 public:
  // Replaces every table; tables below the sizes the arithmetic needs, or
  // a map value naming no table, are refused (E_FAIL, the old tables kept).
  AnaHw::Status SetTables(const A1PowCorrWords& words);
  bool HasTables() const { return hasTables_; }

  AnaHw::Status GetPowerW(double reading, int32_t range, double temperature, double frequency, int32_t attenuation,
                    double* watts) const;
  AnaHw::Status AdcToInputPower(double reading, int32_t range, double* dBm) const;
  AnaHw::Status CorrectTemperature(double dBm, double temperature, double* out) const;
  // E_FAIL, out untouched, when the attenuation has no map entry.
  AnaHw::Status CorrectFrequency(double dBm, double frequency, int32_t attenuation, double* out) const;

 private:
  bool hasTables_ = false;
};
