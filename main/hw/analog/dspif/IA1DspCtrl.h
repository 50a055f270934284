#pragma once
// IA1DspCtrl: the A1 board's DSP-side control (the handler of the A1
// group, 0x1100000): the step attenuator, the power ADC and frequency
// counter measurements with the power correction, the board temperature
// and the DC bus monitor. The operations of the A1 commands come from
// a1_dsp_commands.tsv; the measurement handlers also call the others
// directly. Every operation returns a status (0 success; E_FAIL for a value
// out of range or a measurement that did not complete); getters write the
// stored value.
//
// Commands' meanings: SetMeasMode 0 power, 1 frequency (DUT), 2 both, 3 DC
// bus, 4 frequency (FBUS); Measure runs the mode's measurement (0x40A3
// after a counter overflow).
//
// Thread: the thread that runs the command or the measurement worker that
// calls it.
#include <cstdint>

#include "hw/analog/common/ana_status.h"

struct A1PowCorrWords;

class IA1DspCtrl {
 public:
  virtual ~IA1DspCtrl() = default;

#include "hw/analog/dspif/IA1DspCtrl_ops.inc"

  // ---- called by the measurement handlers -------------------------------------------
  virtual AnaHw::Status SetFreqPrescale(uint32_t factor) = 0;
  // 0 to 0.01023 s.
  virtual AnaHw::Status SetFreqGateTime(double seconds) = 0;
  virtual AnaHw::Status GetFreqGateTime(double* seconds) = 0;
  virtual AnaHw::Status GetMeasuredFrequency(double* hz) = 0;
  // Units of 10 us, below 1024.
  virtual AnaHw::Status SetPowerGate(uint32_t units) = 0;
  virtual AnaHw::Status GetPowerGate(uint32_t* units) = 0;
  // 0 G05, 1 G20, 2 AUTO.
  virtual AnaHw::Status SetPowerRange(int32_t range) = 0;
  virtual AnaHw::Status GetPowerRange(int32_t* range) = 0;
  virtual AnaHw::Status SetNominalFrequency(double hz) = 0;
  virtual AnaHw::Status GetNominalFrequency(double* hz) = 0;
  virtual AnaHw::Status SetCorrTemperature(double celsius) = 0;
  virtual AnaHw::Status GetCorrTemperature(double* celsius) = 0;
  // The corrected power in watts (corrected again for a changed nominal
  // frequency when the frequency was not measured).
  virtual AnaHw::Status GetPowerW(double* watts) = 0;
  // Index 0..7, 5 dB per step, both attenuators.
  virtual AnaHw::Status SetAttenuator(int32_t index) = 0;
  virtual AnaHw::Status GetAttenuator(int32_t* index) = 0;
  // 0, 0x40A0 (over range) or 0x40A1 (under range).
  virtual AnaHw::Status GetLevelStatus() = 0;
  virtual AnaHw::Status SetUnderLimitMode(bool on) = 0;
};
