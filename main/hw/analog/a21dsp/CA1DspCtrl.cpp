#include "hw/analog/a21dsp/CA1DspCtrl.h"

#include <algorithm>
#include <cmath>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A1Defs.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

enum A1Reg { kA1ResetReg = 1, kA1ControlReg = 2, kA1StatusReg = 3, kA1DcbusReg = 6, kA1Att1Reg = 7, kA1Att2Reg = 8,
           kA1FreqHigh = 17, kA1FreqLow = 18, kA1PowerHigh = 20, kA1PowerLow = 21, kA1FlagsReg = 24 };

// Power ADC input by index (G05, TEMP, DCBUs, G20, GND, AUTO low, AUTO
// high) -> its code in register 22 bits 10-13.
constexpr uint16_t kA1AdcCodes[] = {4, 6, 5, 7, 0, 12, 15};
constexpr int kA1AdcG05 = 0, kA1AdcTemp = 1, kA1AdcDcbus = 2, kA1AdcG20 = 3, kA1AdcAutoLow = 5, kA1AdcAutoHigh = 6;
// DC bus source 0x1000 + k -> its code in register 6 bits 0-2.
constexpr uint16_t kA1DcbusCodes[] = {3, 4, 5, 6, 7, 0};

constexpr int kA1StartPolls = 2000;
constexpr int kA1FreqStartPolls = 100;
constexpr int kA1TemperatureReadyPolls = 1011;
constexpr double kA1DcbusVoltPerCount = 0.000077056884765625;
constexpr double kA1DcbusZero = 2.55;
// The dividers of the sources 0x1000..0x1003 and 0x1004..0x1005.
constexpr double kA1DcbusDividerRails = 1.0;
constexpr double kA1DcbusDividerOthers = 1.0;
constexpr uint32_t kA1SettingsWaitUs = 100000;

bool IsA1DcbusSource(int32_t source) { return source >= A1Ctrl::kDcbusP12V && source <= A1Ctrl::kDcbusGnd; }

}  // namespace

CA1DspCtrl::CA1DspCtrl(IInstrDspEvent& events) : events_(events) {}

// ---- register operations ----------------------------------------------------------

AnaHw::Status CA1DspCtrl::WriteReset(int v) {
  if (v != 0 && v != 1) return ANA_E_FAIL;
  AnaHw::WriteBoardReg(slot_, kA1ResetReg, static_cast<uint16_t>(v));
  return ANA_S_OK;
}

void CA1DspCtrl::WriteControl(bool a, bool b) {
  AnaHw::WriteBoardReg(slot_, kA1ControlReg, static_cast<uint16_t>((a ? 1 : 0) + (b ? 2 : 0)));
}

void CA1DspCtrl::ClearStatus() { AnaHw::WriteBoardReg(slot_, kA1StatusReg, 0); }

void CA1DspCtrl::ReadStatus(bool* bit0, bool* bit1) {
  const uint16_t value = AnaHw::ReadBoardReg(slot_, kA1StatusReg);
  *bit0 = (value & 1) != 0;
  *bit1 = (value & 2) != 0;
}

AnaHw::Status CA1DspCtrl::WriteDcbusSource(int32_t source) {
  if (!IsA1DcbusSource(source)) return ANA_E_FAIL;
  AnaHw::WriteBoardReg(slot_, kA1DcbusReg, static_cast<uint16_t>(kA1DcbusCodes[source - A1Ctrl::kDcbusP12V] | 8));
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::ReadDcbusSource(int32_t* source) {
  const int code = AnaHw::ReadBoardReg(slot_, kA1DcbusReg) & 7;
  if (code == 1 || code == 2) return ANA_E_FAIL;
  *source = code == 0 ? A1Ctrl::kDcbusGnd : A1Ctrl::kDcbusP12V + (code - 3);
  return ANA_S_OK;
}

void CA1DspCtrl::ReadFreqCount(uint32_t* count, bool* overflow) {
  const uint16_t high = AnaHw::ReadBoardReg(slot_, kA1FreqHigh);
  *count = (high & 0xffu) * 65536u + AnaHw::ReadBoardReg(slot_, kA1FreqLow);
  *overflow = (high & 0x8000) != 0;
}

AnaHw::Status CA1DspCtrl::SetFreqInput(int v) {
  if (v != 0 && v != 1) return ANA_E_FAIL;
  freqCtrl_.WriteMasked(0x0400, static_cast<uint16_t>(v << 10));
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetFreqGate(int units) {
  if (units < 0 || units >= 1024) return ANA_E_FAIL;
  freqCtrl_.WriteMasked(0x03ff, static_cast<uint16_t>(units));
  return ANA_S_OK;
}

void CA1DspCtrl::ReadPowerCount(uint32_t* count, bool* over, bool* under) {
  const uint16_t high = AnaHw::ReadBoardReg(slot_, kA1PowerHigh);
  *count = (high & 0xfffu) * 65536u + AnaHw::ReadBoardReg(slot_, kA1PowerLow);
  *over = (high & 0x8000) != 0;
  *under = (high & 0x4000) != 0;
}

AnaHw::Status CA1DspCtrl::SetPowerGateReg(int units) {
  if (units < 0 || units >= 1024) return ANA_E_FAIL;
  powerCtrl_.WriteMasked(0x03ff, static_cast<uint16_t>(units));
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetAdcInput(int index) {
  if (index < 0 || index > kA1AdcAutoHigh) return ANA_E_FAIL;
  powerCtrl_.WriteMasked(0x3c00, static_cast<uint16_t>(kA1AdcCodes[index] << 10));
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::ReadPowerCtrl(int* gate, int* index) {
  const uint16_t value = powerCtrl_.Read();
  const uint16_t code = (value >> 10) & 0xf;
  for (int i = 0; i <= kA1AdcAutoHigh; ++i) {
    if (kA1AdcCodes[i] != code) continue;
    *index = i;
    *gate = value & 0x3ff;
    return ANA_S_OK;
  }
  return ANA_E_FAIL;
}

void CA1DspCtrl::SetPowerStart(bool on) { start_.WriteMasked(0x1, on ? 0x1 : 0); }
void CA1DspCtrl::SetFreqStart(bool on) { start_.WriteMasked(0x2, on ? 0x2 : 0); }

CA1DspCtrl::Flags CA1DspCtrl::ReadFlags() {
  const uint16_t value = AnaHw::ReadBoardReg(slot_, kA1FlagsReg);
  return {(value & 1) != 0, (value & 2) != 0};
}

AnaHw::Status CA1DspCtrl::WriteAttenuators(int index) {
  if (index < 0 || index > 7) return ANA_E_FAIL;
  AnaHw::WriteBoardReg(slot_, kA1Att1Reg, static_cast<uint16_t>(index));
  AnaHw::WriteBoardReg(slot_, kA1Att2Reg, static_cast<uint16_t>(index));
  return ANA_S_OK;
}

// ---- life cycle -----------------------------------------------------------------------

AnaHw::Status CA1DspCtrl::Open(int32_t slot) {
  slot_ = slot;
  for (AnaHw::RegShadow* shadow : {&freqCtrl_, &powerCtrl_, &start_}) shadow->SetSlot(slot);
  IgnoreResult(WriteReset(0), Unchecked::kValidArgument);
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::Preset() {
  IgnoreResult(WriteReset(0), Unchecked::kStep);
  AnaHw::BoardWait(10);
  IgnoreResult(WriteReset(1), Unchecked::kStep);
  WriteControl(false, false);
  ClearStatus();
  for (AnaHw::RegShadow* shadow : {&freqCtrl_, &powerCtrl_, &start_}) shadow->Write(0);
  IgnoreResult(SetAttenuator(1), Unchecked::kStep);
  IgnoreResult(SetFreqGateTime(0.00001), Unchecked::kStep);
  IgnoreResult(SetMeasMode(A1Ctrl::kModeFreqDut), Unchecked::kStep);
  IgnoreResult(SetPowerGate(1), Unchecked::kStep);
  IgnoreResult(SetPowerRange(0), Unchecked::kStep);
  IgnoreResult(SetNominalFrequency(10000000.0), Unchecked::kStep);
  IgnoreResult(SetCorrTemperature(20.0), Unchecked::kStep);
  IgnoreResult(SetMeasMode(A1Ctrl::kModePower), Unchecked::kStep);
  IgnoreResult(SetDcbusAverage(100), Unchecked::kStep);
  IgnoreResult(SetDcbusSelect(A1Ctrl::kDcbusGnd), Unchecked::kStep);
  dcbusVoltage_ = 0.0;
  dcbusWait_ = 1000;
  underLimit_ = false;
  return SetMeasMode(A1Ctrl::kModePowerFreq);
}

AnaHw::Status CA1DspCtrl::Close() { return SetAttenuator(7); }

AnaHw::Status CA1DspCtrl::SetPowerCorrection(const A1PowCorrWords& w) { return correction_.SetTables(w); }

// ---- set-ups ------------------------------------------------------------------------------

AnaHw::Status CA1DspCtrl::SetMeasMode(int32_t mode) {
  mode_ = mode;
  switch (mode) {
    case A1Ctrl::kModePower:
      if (HRESULT hr = WriteDcbusSource(A1Ctrl::kDcbusGnd); hr != ANA_S_OK) return hr;
      return PowerSetup();
    case A1Ctrl::kModeFreqDut:
    case A1Ctrl::kModeFreqFbus:
      if (HRESULT hr = WriteDcbusSource(A1Ctrl::kDcbusGnd); hr != ANA_S_OK) return hr;
      return FrequencySetup(mode == A1Ctrl::kModeFreqDut ? 0 : 1);
    case A1Ctrl::kModePowerFreq: {
      if (HRESULT hr = WriteDcbusSource(A1Ctrl::kDcbusGnd); hr != ANA_S_OK) return hr;
      const AnaHw::Status result = PowerSetup();
      return result == ANA_S_OK ? FrequencySetup(0) : result;
    }
    case A1Ctrl::kModeDcbus:
      return DcbusSetup();
    default:
      return ANA_E_FAIL;
  }
}

AnaHw::Status CA1DspCtrl::FrequencySetup(int input) {
  if (!ReadFlags().frequency) return ANA_E_FAIL;
  if (HRESULT hr = SetFreqInput(input); hr != ANA_S_OK) return hr;
  freqGate_ = static_cast<uint16_t>(std::floor(gateTime_ * 100000.0 + 0.5));
  return SetFreqGate(freqGate_);
}

AnaHw::Status CA1DspCtrl::PowerSetup() {
  if (!ReadFlags().power) return ANA_E_FAIL;
  constexpr int kIndexByRange[] = {kA1AdcG05, kA1AdcG20, kA1AdcAutoLow};
  if (powerRange_ < 0 || powerRange_ > 2) return ANA_E_FAIL;
  if (HRESULT hr = SetAdcInput(kIndexByRange[powerRange_]); hr != ANA_S_OK) return hr;
  return SetPowerGateReg(static_cast<int>(powerGate_));
}

AnaHw::Status CA1DspCtrl::DcbusSetup() {
  if (!ReadFlags().power) return ANA_E_FAIL;
  if (HRESULT hr = SetAdcInput(kA1AdcDcbus); hr != ANA_S_OK) return hr;
  IgnoreResult(WriteDcbusSource(dcbusSource_), Unchecked::kStep);
  if (HRESULT hr = SetPowerGateReg(static_cast<int>(dcbusAverage_)); hr != ANA_S_OK) return hr;
  if (dcbusWait_ > 0) AnaHw::BoardWait(static_cast<uint32_t>(dcbusWait_));
  return ANA_S_OK;
}

// ---- measurements ------------------------------------------------------------------------

AnaHw::Status CA1DspCtrl::Measure() {
  switch (mode_) {
    case A1Ctrl::kModePower: return MeasurePowerFrequency(true, false);
    case A1Ctrl::kModeFreqDut:
    case A1Ctrl::kModeFreqFbus: return MeasurePowerFrequency(false, true);
    case A1Ctrl::kModePowerFreq: return MeasurePowerFrequency(true, true);
    case A1Ctrl::kModeDcbus: return MeasureDcbus();
    default: return ANA_E_FAIL;
  }
}

bool CA1DspCtrl::StartPowerAdc() {
  SetPowerStart(false);
  SetPowerStart(true);
  for (int poll = 0; poll < kA1StartPolls; ++poll) {
    if (!ReadFlags().power) return true;
    AnaHw::BoardWait(10);
  }
  SetPowerStart(false);
  return false;
}

AnaHw::Status CA1DspCtrl::StartPower(Flags& flags) {
  if (!StartPowerAdc()) return ANA_E_FAIL;
  flags.power = false;
  int32_t range = powerRange_;
  HRESULT result = ANA_S_OK;
  if (powerRange_ == 2) {
    int gate = 0;
    int index = 0;
    result = ReadPowerCtrl(&gate, &index);
    if (result == ANA_S_OK && (index == kA1AdcAutoLow || index == kA1AdcAutoHigh))
      range = index == kA1AdcAutoLow ? 0 : 1;
    else
      result = ANA_E_FAIL;
  }
  SetPowerStart(false);
  if (result == ANA_S_OK) rangeUsed_ = range;
  return result;
}

AnaHw::Status CA1DspCtrl::StartFrequency(Flags& flags) {
  SetFreqStart(false);
  SetFreqStart(true);
  bool dropped = false;
  for (int poll = 0; poll < kA1FreqStartPolls && !dropped; ++poll) {
    flags = ReadFlags();
    dropped = !flags.frequency;
    if (!dropped) AnaHw::BoardWait(10);
  }
  SetFreqStart(false);
  return dropped ? ANA_S_OK : ANA_E_FAIL;
}

// Polls every microsecond until each requested part reports ready, for at
// most the larger of their limits ((gate + 1) x 10 polls).
AnaHw::Status CA1DspCtrl::AwaitReady(bool power, bool frequency, Flags flags) {
  const long powerLimit = power ? (long{powerGate_} + 1) * 10 : 0;
  const long freqLimit = frequency ? (long{freqGate_} + 1) * 10 : 0;
  const long limit = std::max(powerLimit, freqLimit);
  for (long n = 0; (power && !flags.power) || (frequency && !flags.frequency); ++n) {
    if (n > limit) return ANA_E_FAIL;
    AnaHw::BoardWait(1);
    flags = ReadFlags();
  }
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::MeasurePowerFrequency(bool power, bool frequency) {
  if (!power && !frequency) return ANA_E_FAIL;
  if ((power && (powerGate_ == 0 || !correction_.HasTables())) || (frequency && freqGate_ == 0)) return ANA_E_FAIL;
  if (power && (attenuator_ < 0 || attenuator_ > 7)) return ANA_E_FAIL;
  HRESULT result = ANA_S_OK;
  ClearStatus();
  Flags flags;
  if (power && StartPower(flags) != ANA_S_OK) return ANA_E_FAIL;
  if (frequency && StartFrequency(flags) != ANA_S_OK) return ANA_E_FAIL;
  if (AwaitReady(power, frequency, flags) != ANA_S_OK) return ANA_E_FAIL;
  bool second = false;
  ReadStatus(&overload_, &second);
  if (frequency) {
    ReadFreqCount(&freqCount_, &freqOverflow_);
    frequency_ = static_cast<double>(freqCount_) * 100000.0 / freqGate_ * prescale_;
    if (freqOverflow_) {
      IgnoreResult(events_.Raise(A1Ctrl::kEventFreqOutOfRange), Unchecked::kAlwaysOk);
      result = A1Ctrl::kEventFreqOutOfRange;
    }
  }
  if (!power) return result;
  ReadPowerCount(&powerCount_, &overRange_, &underRange_);
  reading_ = static_cast<double>(powerCount_) * 100.0 / powerGate_;
  attenuationUsed_ = attenuator_ * 5;
  frequencyMeasured_ = frequency;
  corrFrequency_ = frequency ? frequency_ : nominalFrequency_;
  temperatureUsed_ = corrTemperature_;
  if (correction_.GetPowerW(reading_, rangeUsed_, temperatureUsed_, corrFrequency_, attenuationUsed_, &power_) !=
      ANA_S_OK)
    return ANA_E_FAIL;
  return result;
}

AnaHw::Status CA1DspCtrl::MeasureTemperature(double* celsius) {
  if (!ReadFlags().power) return ANA_E_FAIL;
  int gate = 0;
  int index = 0;
  int32_t source = A1Ctrl::kDcbusGnd;
  IgnoreResult(ReadPowerCtrl(&gate, &index), Unchecked::kReadBack);
  IgnoreResult(ReadDcbusSource(&source), Unchecked::kReadBack);
  if (HRESULT hr = SetPowerGateReg(100); hr != ANA_S_OK) return hr;
  if (HRESULT hr = SetAdcInput(kA1AdcTemp); hr != ANA_S_OK) return hr;
  AnaHw::BoardWait(10);
  if (HRESULT hr = WriteDcbusSource(A1Ctrl::kDcbusGnd); hr != ANA_S_OK) return hr;
  if (!StartPowerAdc()) return ANA_E_FAIL;
  SetPowerStart(false);
  for (int poll = 0; poll < kA1TemperatureReadyPolls; ++poll) {
    AnaHw::BoardWait(1);
    if (!ReadFlags().power) continue;
    uint32_t count = 0;
    bool over = false;
    bool under = false;
    ReadPowerCount(&count, &over, &under);
    IgnoreResult(SetPowerGateReg(gate), Unchecked::kRestore);
    IgnoreResult(SetAdcInput(index), Unchecked::kRestore);
    IgnoreResult(WriteDcbusSource(source), Unchecked::kRestore);
    AnaHw::BoardWait(10);
    *celsius = (count * 0.01 - 6553.6) * 0.0016954210069444445;
    return ANA_S_OK;
  }
  return ANA_E_FAIL;
}

AnaHw::Status CA1DspCtrl::MeasureDcbus() {
  if (dcbusAverage_ == 0) return ANA_E_FAIL;
  if (!StartPowerAdc()) return ANA_E_FAIL;
  SetPowerStart(false);
  const long limit = long{dcbusAverage_} * 10 + 10;
  for (long n = 0; !ReadFlags().power; ++n) {
    if (n > limit) return ANA_E_FAIL;
    AnaHw::BoardWait(1);
  }
  uint32_t count = 0;
  bool over = false;
  bool under = false;
  ReadPowerCount(&count, &over, &under);
  if (!IsA1DcbusSource(dcbusSource_)) return ANA_E_FAIL;
  const double divider = dcbusSource_ <= A1Ctrl::kDcbusP3V ? kA1DcbusDividerRails : kA1DcbusDividerOthers;
  dcbusVoltage_ = (static_cast<double>(count) / dcbusAverage_ * kA1DcbusVoltPerCount - kA1DcbusZero) / divider;
  return ANA_S_OK;
}

// ---- settings -----------------------------------------------------------------------------

AnaHw::Status CA1DspCtrl::SetFreqPrescale(uint32_t factor) {
  prescale_ = factor;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetFreqGateTime(double seconds) {
  if (!(seconds >= 0.0 && seconds <= 0.01023)) return ANA_E_FAIL;
  gateTime_ = seconds;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetFreqGateTime(double* seconds) {
  *seconds = gateTime_;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetMeasuredFrequency(double* hz) {
  *hz = frequency_;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetPowerGate(uint32_t units) {
  if (units >= 1024) return ANA_E_FAIL;
  powerGate_ = units;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetPowerGate(uint32_t* units) {
  *units = powerGate_;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetPowerRange(int32_t range) {
  powerRange_ = range;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetPowerRange(int32_t* range) {
  *range = powerRange_;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetNominalFrequency(double hz) {
  nominalFrequency_ = hz;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetNominalFrequency(double* hz) {
  *hz = nominalFrequency_;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetCorrTemperature(double celsius) {
  corrTemperature_ = celsius;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetCorrTemperature(double* celsius) {
  *celsius = corrTemperature_;
  return ANA_S_OK;
}

// Without a measured frequency a changed nominal frequency corrects the
// stored reading again.
AnaHw::Status CA1DspCtrl::GetPowerW(double* watts) {
  if (!frequencyMeasured_ && nominalFrequency_ != corrFrequency_) {
    double power = 0.0;
    if (correction_.GetPowerW(reading_, rangeUsed_, temperatureUsed_, nominalFrequency_, attenuationUsed_, &power) ==
        ANA_S_OK) {
      corrFrequency_ = nominalFrequency_;
      power_ = power;
    }
  }
  *watts = power_;
  return ANA_S_OK;
}

// The index is kept even when the registers refuse it.
AnaHw::Status CA1DspCtrl::SetAttenuator(int32_t index) {
  const int32_t previous = attenuator_;
  attenuator_ = index;
  IgnoreResult(WriteAttenuators(index), Unchecked::kSettingKept);
  if (index != previous) AnaHw::BoardWait(kA1SettingsWaitUs);
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetAttenuator(int32_t* index) {
  *index = attenuator_;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetDcbusSelect(int32_t source) {
  if (!IsA1DcbusSource(source)) return ANA_E_FAIL;
  dcbusSource_ = source;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetDcbusSelect(int32_t* source) {
  *source = dcbusSource_;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetDcbusAverage(int32_t count) {
  if (count < 0 || count >= 1024) return ANA_E_FAIL;
  dcbusAverage_ = static_cast<uint32_t>(count);
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetDcbusAverage(int32_t* count) {
  *count = static_cast<int32_t>(dcbusAverage_);
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::GetDcbusVoltage(double* volts) {
  *volts = dcbusVoltage_;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetDcbusWait(int32_t microseconds) {
  dcbusWait_ = microseconds;
  return ANA_S_OK;
}

// The level in single precision, as the board's DSP compares it.
AnaHw::Status CA1DspCtrl::GetLevelStatus() {
  const float level =
      power_ > 0.0 ? static_cast<float>(10.0 * (std::log10(static_cast<float>(power_)) + 3.0)) : -200.0f;
  const float limit = underLimit_ ? -16.0f : -21.0f;
  if (level < limit || underRange_) return A1Ctrl::kLevelUnderRange;
  if (level > 21.0f || overload_ || overRange_) return A1Ctrl::kLevelOverRange;
  return ANA_S_OK;
}

AnaHw::Status CA1DspCtrl::SetUnderLimitMode(bool on) {
  underLimit_ = on;
  return ANA_S_OK;
}
