#pragma once
// The A1 handler of the host execution: carries the A1 commands out on the
// A1 board's registers (register map in the A1 controller's header) and is
// the measurement handlers' A1: attenuator, power and frequency
// measurement with the power correction, level status, board temperature
// and DC bus. Its host execution (DspHostParts) owns the one handler.
//
// Registers 19, 22 and 23 are written through copies (field writes keep
// the other bits). Every poll of a ready flag has a fixed bound; a bound
// exceeded answers E_FAIL. A power gate, frequency gate or DC bus average
// of 0 would divide by zero: such a measurement answers E_FAIL before it
// starts and changes no value. Before the first power correction tables a
// power measurement answers E_FAIL.
//
// Thread: the thread that runs the command or a measurement worker; no
// lock of its own (commands run under the analog lock).
#include <cstdint>

#include "hw/analog/a21dsp/CA1PowCorr.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA1DspCtrl.h"

class IInstrDspEvent;

class CA1DspCtrl final : public IA1DspCtrl {
 public:
  // events: the host execution's DSP event interface (borrowed).
  explicit CA1DspCtrl(IInstrDspEvent& events);

#include "hw/analog/a21dsp/IA1DspCtrl_overrides.inc"

  AnaHw::Status SetFreqPrescale(uint32_t factor) override;
  AnaHw::Status SetFreqGateTime(double seconds) override;
  AnaHw::Status GetFreqGateTime(double* seconds) override;
  AnaHw::Status GetMeasuredFrequency(double* hz) override;
  AnaHw::Status SetPowerGate(uint32_t units) override;
  AnaHw::Status GetPowerGate(uint32_t* units) override;
  AnaHw::Status SetPowerRange(int32_t range) override;
  AnaHw::Status GetPowerRange(int32_t* range) override;
  AnaHw::Status SetNominalFrequency(double hz) override;
  AnaHw::Status GetNominalFrequency(double* hz) override;
  AnaHw::Status SetCorrTemperature(double celsius) override;
  AnaHw::Status GetCorrTemperature(double* celsius) override;
  AnaHw::Status GetPowerW(double* watts) override;
  AnaHw::Status SetAttenuator(int32_t index) override;
  AnaHw::Status GetAttenuator(int32_t* index) override;
  AnaHw::Status GetLevelStatus() override;
  AnaHw::Status SetUnderLimitMode(bool on) override;

  const CA1PowCorr& Correction() const { return correction_; }
  // The detector range of the last power measurement (0 or 1).
  int32_t RangeUsed() const { return rangeUsed_; }

 private:
  struct Flags {
    bool power = false;
    bool frequency = false;
  };

  // The register operations.
  AnaHw::Status WriteReset(int v);
  void WriteControl(bool a, bool b);
  void ClearStatus();
  void ReadStatus(bool* bit0, bool* bit1);
  AnaHw::Status WriteDcbusSource(int32_t source);
  AnaHw::Status ReadDcbusSource(int32_t* source);
  void ReadFreqCount(uint32_t* count, bool* overflow);
  AnaHw::Status SetFreqInput(int v);
  AnaHw::Status SetFreqGate(int units);
  void ReadPowerCount(uint32_t* count, bool* over, bool* under);
  AnaHw::Status SetPowerGateReg(int units);
  AnaHw::Status SetAdcInput(int index);
  AnaHw::Status ReadPowerCtrl(int* gate, int* index);
  void SetPowerStart(bool on);
  void SetFreqStart(bool on);
  Flags ReadFlags();
  AnaHw::Status WriteAttenuators(int index);

  // The set-ups and measurements.
  AnaHw::Status FrequencySetup(int input);
  AnaHw::Status PowerSetup();
  AnaHw::Status DcbusSetup();
  AnaHw::Status MeasurePowerFrequency(bool power, bool frequency);
  AnaHw::Status StartPower(Flags& flags);
  AnaHw::Status StartFrequency(Flags& flags);
  AnaHw::Status AwaitReady(bool power, bool frequency, Flags flags);
  AnaHw::Status MeasureDcbus();
  // Starts the power ADC and waits until its ready flag drops (2000 polls).
  bool StartPowerAdc();

  int32_t mode_ = 0;
  bool underLimit_ = false;
  uint32_t prescale_ = 0;
  double gateTime_ = 0.0;
  uint16_t freqGate_ = 0;
  uint32_t freqCount_ = 0;
  double frequency_ = 0.0;
  bool freqOverflow_ = false;
  uint32_t powerGate_ = 0;
  int32_t powerRange_ = 0;
  double nominalFrequency_ = 0.0;
  double corrTemperature_ = 0.0;
  uint32_t powerCount_ = 0;
  double power_ = 0.0;
  bool overload_ = false;
  bool overRange_ = false;
  bool underRange_ = false;
  double reading_ = 0.0;
  int32_t rangeUsed_ = 0;
  bool frequencyMeasured_ = false;
  double corrFrequency_ = 0.0;
  double temperatureUsed_ = 0.0;
  int32_t attenuationUsed_ = 0;
  int32_t attenuator_ = 7;
  int32_t dcbusSource_ = 0;
  uint32_t dcbusAverage_ = 0;
  double dcbusVoltage_ = 0.0;
  int32_t dcbusWait_ = 0;
  int32_t slot_ = 0;
  AnaHw::RegShadow freqCtrl_{19};
  AnaHw::RegShadow powerCtrl_{22};
  AnaHw::RegShadow start_{23};
  CA1PowCorr correction_;
  IInstrDspEvent& events_;
};
