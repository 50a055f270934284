// The downconverter settings of the measurement controller: the input path
// and its band code, the manual external-mixer settings, the LO plans and
// the frequency translation from IF to RF.
#include <algorithm>
#include <cmath>

#include "base/BrellEvent.h"
#include "base/BrellGlobals.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/meas/StoredValue.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

constexpr double kLoCell = 50e6;
constexpr int kExternalMixerBand = 8;

// The fixed LO plan of the FP measurement, in ascending RF limits.
struct FpLoRow {
  double rfLimit;
  double ifBySelector[3];  // selector < 0, 0, > 0
  double harmonic;
  bool above;
};
constexpr FpLoRow kFpLoPlan[] = {
    {3.6e9, {500e6, 525e6, 550e6}, 1, true},   {4.9e9, {550e6, 525e6, 500e6}, 1, false},
    {9e9, {800e6, 775e6, 750e6}, 1, false},    {10e9, {800e6, 775e6, 750e6}, 1, false},
    {15.5e9, {550e6, 550e6, 550e6}, 3, false}, {26.5e9, {875e6, 875e6, 875e6}, 3, false},
};

// The centre of the 50 MHz cell that holds f (an odd multiple of 25 MHz).
double CellCentre(double f, double harmonic = 1.0) { return (std::floor(f / (harmonic * kLoCell)) + 0.5) * kLoCell; }

}  // namespace

AnaHw::Status CMeasCtrl::SetDconvState(bool inUse) { return AnaHw::StoreValue(dconvInUse_, inUse); }
AnaHw::Status CMeasCtrl::GetDconvState(bool* inUse) { return AnaHw::LoadValue(inUse, dconvInUse_); }
AnaHw::Status CMeasCtrl::SetDconvInput(int input) { return AnaHw::StoreValue(dconvInput_, input); }
AnaHw::Status CMeasCtrl::GetDconvInput(int* input) { return AnaHw::LoadValue(input, dconvInput_); }
AnaHw::Status CMeasCtrl::SetDconvMExternal(int mixer) { return AnaHw::StoreValue(dconvMixer_, mixer); }
AnaHw::Status CMeasCtrl::GetDconvMExternal(int* mixer) { return AnaHw::LoadValue(mixer, dconvMixer_); }

// 0 not in use, 1 direct input, 2 + mixer value with the downconverter's
// input; a mixer value outside 0..6 leaves the band untouched.
AnaHw::Status CMeasCtrl::GetDconvBand(int* band) {
  if (!dconvInUse_) {
    *band = 0;
  } else if (dconvInput_ == 0) {
    *band = 1;
  } else if (dconvMixer_ >= 0 && dconvMixer_ <= 6) {
    *band = 2 + dconvMixer_;
  }
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::GetInputFreqRange(double* minimum, double* maximum) {
  int band = 0;
  IgnoreResult(GetDconvBand(&band), Unchecked::kReadBack);
  *minimum = BrellConst::kInputBands[band].minimum;
  *maximum = BrellConst::kInputBands[band].maximum;
  return ANA_S_OK;
}

bool CMeasCtrl::IsExternalMixer() {
  int band = -1;
  IgnoreResult(GetDconvBand(&band), Unchecked::kReadBack);
  return band == kExternalMixerBand;
}

// Bit 0 of either channel's A4 status: its LO is not locked. A status the
// accessory does not give fails (unlocked stays false).
AnaHw::Status CMeasCtrl::IsDconvLocalUnlocked(bool& unlocked) {
  unlocked = false;
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_S_OK;
  int s1 = 0, s2 = 0;
  AnaHw::FirstFailure reads;
  reads << kelvo->GetA4ChannelStatus(0, s1) << kelvo->GetA4ChannelStatus(1, s2);
  if (FAILED(reads.Result())) return reads.Result();
  unlocked = ((s1 | s2) & 1) != 0;
  return ANA_S_OK;
}

// The manual settings are stored as given and sent to the accessory while
// the external mixer is the input path and the accessory is connected
// (ApplyDconvSettings sends them when either becomes so); a write the
// accessory does not take, or a lock state it does not give, fails the
// setting, which still reads back as given and is sent again with the next
// change of the input path.
AnaHw::Status CMeasCtrl::SetDconvManualLoFreq(int channel, double hz) {
  loFreq_[Ch(channel)] = CellCentre(hz);
  IKelvoCtrl* kelvo = ConnectedKelvo();
  if (!kelvo || !IsExternalMixer()) return ANA_S_OK;
  AnaHw::FirstFailure steps;
  steps << kelvo->SetChannelLofrequency(Ch(channel), loFreq_[Ch(channel)]);
  bool unlocked = false;
  steps << IsDconvLocalUnlocked(unlocked);
  if (unlocked && dconvInUse_) ErrorDcnvLocalUnlocked();
  return steps.Result();
}
AnaHw::Status CMeasCtrl::GetDconvManualLoFreq(int channel, double* hz) { return AnaHw::LoadValue(hz, loFreq_[Ch(channel)]); }

AnaHw::Status CMeasCtrl::SetDconvManualLoLevel(int channel, double level) {
  loLevel_[Ch(channel)] = level;
  if (IKelvoCtrl* kelvo = ConnectedKelvo(); kelvo && IsExternalMixer())
    return kelvo->SetChannelLolevel(Ch(channel), level);
  return ANA_S_OK;
}
AnaHw::Status CMeasCtrl::GetDconvManualLoLevel(int channel, double* level) {
  return AnaHw::LoadValue(level, loLevel_[Ch(channel)]);
}

AnaHw::Status CMeasCtrl::SetDconvManualIfGain(int channel, double gain) {
  ifGain_[Ch(channel)] = gain;
  if (IKelvoCtrl* kelvo = ConnectedKelvo(); kelvo && IsExternalMixer())
    return kelvo->SetChannelIfgain(Ch(channel), static_cast<int>(std::trunc(gain)));
  return ANA_S_OK;
}
AnaHw::Status CMeasCtrl::GetDconvManualIfGain(int channel, double* gain) {
  return AnaHw::LoadValue(gain, ifGain_[Ch(channel)]);
}

AnaHw::Status CMeasCtrl::SetDconvMExtBiasState(int channel, bool on) {
  biasOn_[Ch(channel)] = on;
  if (IKelvoCtrl* kelvo = ConnectedKelvo(); kelvo && IsExternalMixer())
    return kelvo->SetChannelMixerBias(Ch(channel), on ? biasCurrent_[Ch(channel)] : 0.0);
  return ANA_S_OK;
}
AnaHw::Status CMeasCtrl::GetDconvMExtBiasState(int channel, bool* on) { return AnaHw::LoadValue(on, biasOn_[Ch(channel)]); }

AnaHw::Status CMeasCtrl::SetDconvMExtBiasCurrent(int channel, double current) {
  biasCurrent_[Ch(channel)] = current;
  if (IKelvoCtrl* kelvo = ConnectedKelvo(); kelvo && IsExternalMixer() && biasOn_[Ch(channel)])
    return kelvo->SetChannelMixerBias(Ch(channel), current);
  return ANA_S_OK;
}
AnaHw::Status CMeasCtrl::GetDconvMExtBiasCurrent(int channel, double* current) {
  return AnaHw::LoadValue(current, biasCurrent_[Ch(channel)]);
}

AnaHw::Status CMeasCtrl::SetDconvManualIfDelta(int first, int second) {
  ifDelta_[0] = first;
  ifDelta_[1] = second;
  return ANA_S_OK;
}
AnaHw::Status CMeasCtrl::GetDconvManualIfDelta(int* first, int* second) {
  *first = ifDelta_[0];
  *second = ifDelta_[1];
  return ANA_S_OK;
}

// After every change of the input path: the external mixer gets the stored
// manual settings (through the setters, so their rules hold), any other
// band has the mixer bias off; then the band's port and level settings.
// Every step runs; the first the accessory did not take is the answer. An
// accessory that is not connected gets nothing: its device change applies
// them when it comes.
AnaHw::Status CMeasCtrl::ApplyDconvSettings() {
  IKelvoCtrl* kelvo = ConnectedKelvo();
  AnaHw::FirstFailure steps;
  if (IsExternalMixer()) {
    for (int ch = 0; ch < 2; ++ch) steps << SetDconvManualLoFreq(ch, loFreq_[ch]);
    for (int ch = 0; ch < 2; ++ch) steps << SetDconvManualLoLevel(ch, loLevel_[ch]);
    for (int ch = 0; ch < 2; ++ch) steps << SetDconvManualIfGain(ch, ifGain_[ch]);
    for (int ch = 0; ch < 2; ++ch) steps << SetDconvMExtBiasState(ch, biasOn_[ch]);
    for (int ch = 0; ch < 2; ++ch) steps << SetDconvMExtBiasCurrent(ch, biasCurrent_[ch]);
  } else if (kelvo) {
    for (int ch = 0; ch < 2; ++ch) steps << kelvo->SetChannelMixerBias(ch, 0.0);
  }
  int band = 0;
  IgnoreResult(GetDconvBand(&band), Unchecked::kReadBack);
  if (!kelvo) return steps.Result();
  if (band == 2) {
    for (int ch = 0; ch < 2; ++ch) steps << kelvo->SetA6ChannelDport(ch, 1);
    for (int ch = 0; ch < 2; ++ch) steps << kelvo->SetChannelLolevel(ch, 15.0);
  } else if (band == 1) {
    for (int ch = 0; ch < 2; ++ch) steps << kelvo->SetA6ChannelDport(ch, 2);
    for (int ch = 0; ch < 2; ++ch) steps << kelvo->SetA6ChannelAttenuator(ch, 31);
    // Each set-up checks the reference again before it measures.
    steps << CheckDconvReference(1);
  }
  return steps.Result();
}

// A reference that is set and locked stays; otherwise it is set again and
// its status names the fault (input low, oven cold, or else PLL unlocked).
// A mode, lock state or status the accessory does not give fails: the
// reference is not known to be set.
AnaHw::Status CMeasCtrl::CheckDconvReference(int mode) {
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_S_OK;
  int current = -1, lock = -1;
  AnaHw::FirstFailure reads;
  reads << kelvo->GetReferenceModeValue(current) << kelvo->GetReferenceLockStatus(lock);
  if (FAILED(reads.Result())) return reads.Result();
  if (current == mode && lock == 0) return ANA_S_OK;
  int status = 0;
  if (const AnaHw::Status hr = kelvo->SetReferenceMode(mode, status); FAILED(hr)) return hr;
  const bool inputLow = (status & 0x03) != 0;
  const bool ovenCold = (status & 0x30) != 0;
  if (inputLow) ErrorDcnvRefInputLow();
  if (ovenCold) ErrorDcnvOvenCold();
  if ((status & 0x0C) != 0 && !inputLow && !ovenCold) ErrorDcnvRefPllUnlocked(false);
  return ANA_S_OK;
}

// Equal and locked LOs are kept as they are. An LO or a lock state the
// accessory does not give, or LOs it does not take, fail: the LOs are not
// known to be set.
AnaHw::Status CMeasCtrl::SetDconvLoFrequencies(double lo1, double lo2) {
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_S_OK;
  double now1 = 0, now2 = 0;
  bool unlocked = false;
  AnaHw::FirstFailure reads;
  reads << kelvo->GetChannelLofrequency(0, now1) << kelvo->GetChannelLofrequency(1, now2)
        << IsDconvLocalUnlocked(unlocked);
  if (FAILED(reads.Result())) return reads.Result();
  if (now1 == lo1 && now2 == lo2 && !unlocked) return ANA_S_OK;
  if (const AnaHw::Status hr = kelvo->SetLoFrequencies(lo1, lo2); FAILED(hr)) return hr;
  if (const AnaHw::Status hr = IsDconvLocalUnlocked(unlocked); FAILED(hr)) return hr;
  if (unlocked && dconvInUse_) ErrorDcnvLocalUnlocked();
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::SelectFpLoPlan(double rfHz, double* loTimesHarmonic, int* bandIndex, int offsetSelector) {
  const double rf = std::clamp(rfHz, 2.2e9, 28e9);
  int row = 0;
  while (row < 5 && !(kFpLoPlan[row].rfLimit > rf)) ++row;
  const FpLoRow& plan = kFpLoPlan[row];
  const double ifFreq = plan.ifBySelector[offsetSelector < 0 ? 0 : offsetSelector == 0 ? 1 : 2];
  const double lo = CellCentre(plan.above ? rf + ifFreq : rf - ifFreq, plan.harmonic);
  if (loTimesHarmonic) *loTimesHarmonic = plan.harmonic * lo;
  if (bandIndex) *bandIndex = row;
  loHarmonic_ = plan.harmonic;
  loAboveRf_ = plan.above;
  // An LO the accessory did not take plans nothing.
  return SetDconvLoFrequencies(lo, lo);
}

// The LO the accessory holds for the channel times the harmonic, negative
// when the LO lies above the RF; an LO it does not give fails.
AnaHw::Status CMeasCtrl::GetDconvLoTimesHarmonic(int channel, double& loTimesHarmonic) {
  double lo = 0;
  if (IKelvoCtrl* kelvo = Kelvo())
    if (const AnaHw::Status hr = kelvo->GetChannelLofrequency(Ch(channel), lo); FAILED(hr)) return hr;
  loTimesHarmonic = (loAboveRf_ ? -1.0 : 1.0) * loHarmonic_ * lo;
  return ANA_S_OK;
}

// Without the LO there is no RF: the values stay as they were.
AnaHw::Status CMeasCtrl::ConvertIfToRf(int channel, int count, double* values) {
  int band = 0;
  IgnoreResult(GetDconvBand(&band), Unchecked::kAlwaysOk);
  if (band == 0 || band == 1 || band == kExternalMixerBand) return ANA_S_OK;
  double x = 0;
  if (const AnaHw::Status hr = GetDconvLoTimesHarmonic(channel, x); FAILED(hr)) return hr;
  const double sign = x < 0 ? -1.0 : 1.0;
  for (int i = 0; i < count; ++i) values[i] = std::abs(x) + sign * values[i];
  return ANA_S_OK;
}

void CMeasCtrl::ApplyUdcOffset(int count, double* values) {
  int band = 0;
  IgnoreResult(GetDconvBand(&band), Unchecked::kReadBack);
  if ((band != 0 && band != 1 && band != kExternalMixerBand) || !udcOffsetOn_ || udcOffset_ == 0) return;
  const double sign = udcOffset_ < 0 ? -1.0 : 1.0;
  for (int i = 0; i < count; ++i) values[i] = (udcOffset_ + values[i]) * sign;
}

AnaHw::Status CMeasCtrl::SetUdcOffsetState(bool on) { return AnaHw::StoreValue(udcOffsetOn_, on); }
AnaHw::Status CMeasCtrl::SetUdcOffsetFreq(double hz) { return AnaHw::StoreValue(udcOffset_, hz); }

// Table 0 PLL, 1 FLL, any other 2 (AM); an entry outside 0..5 is refused.
AnaHw::DconvSubband* CMeasCtrl::Subband(int table, int entry) {
  std::vector<AnaHw::DconvSubband>& rows = subbands_[table == 0 ? 0 : table == 1 ? 1 : 2];
  if (entry < 0 || static_cast<size_t>(entry) >= rows.size()) return nullptr;
  return &rows[static_cast<size_t>(entry)];
}

AnaHw::Status CMeasCtrl::SetDconvSubbandIfFreq(int table, int entry, double hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? AnaHw::StoreValue(row->ifFreq, hz) : ANA_E_INVALIDARG;
}
AnaHw::Status CMeasCtrl::SetDconvSubbandRfMax(int table, int entry, double hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? AnaHw::StoreValue(row->rfMax, hz) : ANA_E_INVALIDARG;
}
AnaHw::Status CMeasCtrl::SetDconvSubbandLoOffset(int table, int entry, double hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? AnaHw::StoreValue(row->loOffset, hz) : ANA_E_INVALIDARG;
}
AnaHw::Status CMeasCtrl::GetDconvSubbandIfFreq(int table, int entry, double* hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? AnaHw::LoadValue(hz, row->ifFreq) : ANA_E_INVALIDARG;
}
AnaHw::Status CMeasCtrl::GetDconvSubbandRfMax(int table, int entry, double* hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? AnaHw::LoadValue(hz, row->rfMax) : ANA_E_INVALIDARG;
}
AnaHw::Status CMeasCtrl::GetDconvSubbandLoOffset(int table, int entry, double* hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? AnaHw::LoadValue(hz, row->loOffset) : ANA_E_INVALIDARG;
}

bool CMeasCtrl::SelectRfCorr(int channel, int type, int attenuation, int sub) {
  return rfCorr_[Ch(channel)]->Select(type, attenuation, sub);
}
bool CMeasCtrl::SelectIfCorr(int channel, int type, int bandwidth, int group, double level, int sub) {
  return ifCorr_[Ch(channel)]->Select(type, bandwidth, group, level, sub);
}
