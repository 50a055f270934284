#pragma once
// The A1 power correction's tables: the detector linearisation (input
// power in dBm against the reading in dB), a temperature correction over a
// power and a temperature axis, one frequency response per attenuator
// table and the map from attenuator settings (dB) to those tables. The
// host reads them from "\a1\a1corr.xml" (CA1PowCorrFile) and sends them
// with the A1 command SetPowerCorrection; the handler keeps its copy
// (CA1PowCorr) and applies it.
//
// The arithmetic needs at least 3 linearisation points, 2 points on each
// temperature axis, a coefficient per (temperature, power), at least one
// point per frequency table with as many corrections, and map values that
// name a table: SizeFault names the first rule a set of tables breaks.
//
// Thread: the object's owner.
#include <cstdint>
#include <map>
#include <vector>

#include "hw/analog/dspif/A1DspRecords.h"

class CA1PowCorrData {
 public:
  virtual ~CA1PowCorrData() = default;

  // The key text of the first size rule broken, or null when the tables
  // can be used.
  const char* SizeFault() const;

  double m_K = 0.0;
  int32_t m_nOffset05 = 0;
  int32_t m_nOffset20 = 0;
  std::vector<int32_t> m_vPiref;
  std::vector<double> m_vPoref;
  std::vector<int32_t> m_vTempPwr;
  std::vector<int32_t> m_vTempTemp;
  std::vector<std::vector<double>> m_vTC;  // one row per temperature
  std::vector<std::vector<double>> m_vF;
  std::vector<std::vector<double>> m_vP;
  std::map<int32_t, int32_t> m_mAtt;
};

// The flattened tables of a data set as the command carries them
// (A1PowCorrWords, generated from a1_dsp_commands.tsv): the coefficients
// row after row, the frequency tables and their corrections each
// concatenated with the tables' sizes, the map's keys and values in key
// order; Words() views them.
struct A1PowCorrFlat {
  explicit A1PowCorrFlat(const CA1PowCorrData& data);
  A1PowCorrWords Words() const;

  const CA1PowCorrData& data;
  std::vector<double> tc;
  std::vector<int32_t> sizes;
  std::vector<double> freqs;
  std::vector<double> corrs;
  std::vector<int32_t> keys;
  std::vector<int32_t> values;
};
