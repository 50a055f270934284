#pragma once
// IA1DspCtrl: the A1 board's DSP-side control (the handler of the A1
// group, 0x1100000): the step attenuator, the power ADC and frequency
// counter measurements with the power correction, the board temperature
// and the DC bus monitor. The A1 commands reach slots 1 to 6, 20 and 23 to
// 28; the measurement handlers call every slot directly. Every operation
// returns a status (0 success; E_FAIL for a value out of range or a
// measurement that did not complete); getters write the stored value.
//
// Thread: the thread that runs the command or the measurement worker that
// calls it.
#include <cstdint>

#include "hw/analog/common/ana_status.h"

struct A1PowCorrWords;

class IA1DspCtrl {
 public:
  virtual ~IA1DspCtrl() = default;                                  // slot 0
  virtual HRESULT Open(int32_t slot) = 0;                           // slot 1
  virtual HRESULT Preset() = 0;                                     // slot 2
  virtual HRESULT Close() = 0;                                      // slot 3
  virtual HRESULT SetPowerCorrection(const A1PowCorrWords& w) = 0;  // slot 4
  // 0 power, 1 frequency (DUT), 2 both, 3 DC bus, 4 frequency (FBUS).
  virtual HRESULT SetMeasMode(int32_t mode) = 0;                    // slot 5
  // The measurement of the mode; 0x40A3 after a counter overflow.
  virtual HRESULT Measure() = 0;                                    // slot 6
  virtual HRESULT SetFreqPrescale(uint32_t factor) = 0;             // slot 7
  // 0 to 0.01023 s.
  virtual HRESULT SetFreqGateTime(double seconds) = 0;              // slot 8
  virtual HRESULT GetFreqGateTime(double* seconds) = 0;             // slot 9
  virtual HRESULT GetMeasuredFrequency(double* hz) = 0;             // slot 10
  // Units of 10 us, below 1024.
  virtual HRESULT SetPowerGate(uint32_t units) = 0;                 // slot 11
  virtual HRESULT GetPowerGate(uint32_t* units) = 0;                // slot 12
  // 0 G05, 1 G20, 2 AUTO.
  virtual HRESULT SetPowerRange(int32_t range) = 0;                 // slot 13
  virtual HRESULT GetPowerRange(int32_t* range) = 0;                // slot 14
  virtual HRESULT SetNominalFrequency(double hz) = 0;               // slot 15
  virtual HRESULT GetNominalFrequency(double* hz) = 0;              // slot 16
  virtual HRESULT SetCorrTemperature(double celsius) = 0;           // slot 17
  virtual HRESULT GetCorrTemperature(double* celsius) = 0;          // slot 18
  // The corrected power in watts (corrected again for a changed nominal
  // frequency when the frequency was not measured).
  virtual HRESULT GetPowerW(double* watts) = 0;                     // slot 19
  virtual HRESULT MeasureTemperature(double* celsius) = 0;          // slot 20
  // Index 0..7, 5 dB per step, both attenuators.
  virtual HRESULT SetAttenuator(int32_t index) = 0;                 // slot 21
  virtual HRESULT GetAttenuator(int32_t* index) = 0;                // slot 22
  virtual HRESULT SetDcbusSelect(int32_t source) = 0;               // slot 23
  virtual HRESULT GetDcbusSelect(int32_t* source) = 0;              // slot 24
  virtual HRESULT SetDcbusAverage(uint32_t count) = 0;              // slot 25
  virtual HRESULT GetDcbusAverage(uint32_t* count) = 0;             // slot 26
  virtual HRESULT GetDcbusVoltage(double* volts) = 0;               // slot 27
  virtual HRESULT SetDcbusWait(int32_t microseconds) = 0;           // slot 28
  // 0, 0x40A0 (over range) or 0x40A1 (under range).
  virtual HRESULT GetLevelStatus() = 0;                             // slot 29
  virtual HRESULT SetUnderLimitMode(bool on) = 0;                   // slot 30
};
