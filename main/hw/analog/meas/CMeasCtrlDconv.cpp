// The downconverter settings of the measurement controller: the input path
// and its band code, the manual external-mixer settings, the LO plans and
// the frequency translation from IF to RF.
#include <algorithm>
#include <cmath>

#include "base/BrellEvent.h"
#include "base/BrellGlobals.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/meas/CMeasCtrl.h"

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

HRESULT CMeasCtrl::SetDconvState(bool inUse) { return dconvInUse_ = inUse, ANA_S_OK; }
HRESULT CMeasCtrl::GetDconvState(bool* inUse) { return *inUse = dconvInUse_, ANA_S_OK; }
HRESULT CMeasCtrl::SetDconvInput(int input) { return dconvInput_ = input, ANA_S_OK; }
HRESULT CMeasCtrl::GetDconvInput(int* input) { return *input = dconvInput_, ANA_S_OK; }
HRESULT CMeasCtrl::SetDconvMExternal(int mixer) { return dconvMixer_ = mixer, ANA_S_OK; }
HRESULT CMeasCtrl::GetDconvMExternal(int* mixer) { return *mixer = dconvMixer_, ANA_S_OK; }

// 0 not in use, 1 direct input, 2 + mixer value with the downconverter's
// input; a mixer value outside 0..6 leaves the band untouched.
HRESULT CMeasCtrl::GetDconvBand(int* band) {
  if (!dconvInUse_) {
    *band = 0;
  } else if (dconvInput_ == 0) {
    *band = 1;
  } else if (dconvMixer_ >= 0 && dconvMixer_ <= 6) {
    *band = 2 + dconvMixer_;
  }
  return ANA_S_OK;
}

HRESULT CMeasCtrl::GetInputFreqRange(double* minimum, double* maximum) {
  int band = 0;
  GetDconvBand(&band);
  *minimum = BrellConst::kInputBands[band].minimum;
  *maximum = BrellConst::kInputBands[band].maximum;
  return ANA_S_OK;
}

bool CMeasCtrl::IsExternalMixer() {
  int band = -1;
  GetDconvBand(&band);
  return band == kExternalMixerBand;
}

bool CMeasCtrl::IsDconvLocalUnlocked() {
  IKelvoCtrl* kelvo = Kelvo();
  int s1 = 0, s2 = 0;
  if (!kelvo) return false;
  kelvo->GetA4ChannelStatus(0, s1);
  kelvo->GetA4ChannelStatus(1, s2);
  return ((s1 | s2) & 1) != 0;
}

HRESULT CMeasCtrl::SetDconvManualLoFreq(int channel, double hz) {
  loFreq_[Ch(channel)] = CellCentre(hz);
  if (!IsExternalMixer()) return ANA_S_OK;
  if (IKelvoCtrl* kelvo = Kelvo()) kelvo->SetChannelLofrequency(Ch(channel), loFreq_[Ch(channel)]);
  if (IsDconvLocalUnlocked() && dconvInUse_) ErrorDcnvLocalUnlocked();
  return ANA_S_OK;
}
HRESULT CMeasCtrl::GetDconvManualLoFreq(int channel, double* hz) { return *hz = loFreq_[Ch(channel)], ANA_S_OK; }

HRESULT CMeasCtrl::SetDconvManualLoLevel(int channel, double level) {
  loLevel_[Ch(channel)] = level;
  if (IKelvoCtrl* kelvo = Kelvo(); kelvo && IsExternalMixer()) kelvo->SetChannelLolevel(Ch(channel), level);
  return ANA_S_OK;
}
HRESULT CMeasCtrl::GetDconvManualLoLevel(int channel, double* level) { return *level = loLevel_[Ch(channel)], ANA_S_OK; }

HRESULT CMeasCtrl::SetDconvManualIfGain(int channel, double gain) {
  ifGain_[Ch(channel)] = gain;
  if (IKelvoCtrl* kelvo = Kelvo(); kelvo && IsExternalMixer())
    kelvo->SetChannelIfgain(Ch(channel), static_cast<int>(std::trunc(gain)));
  return ANA_S_OK;
}
HRESULT CMeasCtrl::GetDconvManualIfGain(int channel, double* gain) { return *gain = ifGain_[Ch(channel)], ANA_S_OK; }

HRESULT CMeasCtrl::SetDconvMExtBiasState(int channel, bool on) {
  biasOn_[Ch(channel)] = on;
  if (IKelvoCtrl* kelvo = Kelvo(); kelvo && IsExternalMixer())
    kelvo->SetChannelMixerBias(Ch(channel), on ? biasCurrent_[Ch(channel)] : 0.0);
  return ANA_S_OK;
}
HRESULT CMeasCtrl::GetDconvMExtBiasState(int channel, bool* on) { return *on = biasOn_[Ch(channel)], ANA_S_OK; }

HRESULT CMeasCtrl::SetDconvMExtBiasCurrent(int channel, double current) {
  biasCurrent_[Ch(channel)] = current;
  if (IKelvoCtrl* kelvo = Kelvo(); kelvo && IsExternalMixer() && biasOn_[Ch(channel)])
    kelvo->SetChannelMixerBias(Ch(channel), current);
  return ANA_S_OK;
}
HRESULT CMeasCtrl::GetDconvMExtBiasCurrent(int channel, double* current) {
  return *current = biasCurrent_[Ch(channel)], ANA_S_OK;
}

HRESULT CMeasCtrl::SetDconvManualIfDelta(int first, int second) {
  ifDelta_[0] = first;
  ifDelta_[1] = second;
  return ANA_S_OK;
}
HRESULT CMeasCtrl::GetDconvManualIfDelta(int* first, int* second) {
  *first = ifDelta_[0];
  *second = ifDelta_[1];
  return ANA_S_OK;
}

// After every change of the input path: the external mixer gets the stored
// manual settings (through the setters, so their rules hold), any other
// band has the mixer bias off; then the band's port and level settings.
HRESULT CMeasCtrl::ApplyDconvSettings() {
  IKelvoCtrl* kelvo = Kelvo();
  if (IsExternalMixer()) {
    for (int ch = 0; ch < 2; ++ch) SetDconvManualLoFreq(ch, loFreq_[ch]);
    for (int ch = 0; ch < 2; ++ch) SetDconvManualLoLevel(ch, loLevel_[ch]);
    for (int ch = 0; ch < 2; ++ch) SetDconvManualIfGain(ch, ifGain_[ch]);
    for (int ch = 0; ch < 2; ++ch) SetDconvMExtBiasState(ch, biasOn_[ch]);
    for (int ch = 0; ch < 2; ++ch) SetDconvMExtBiasCurrent(ch, biasCurrent_[ch]);
  } else if (kelvo) {
    for (int ch = 0; ch < 2; ++ch) kelvo->SetChannelMixerBias(ch, 0.0);
  }
  int band = 0;
  GetDconvBand(&band);
  if (!kelvo) return ANA_S_OK;
  if (band == 2) {
    for (int ch = 0; ch < 2; ++ch) kelvo->SetA6ChannelDport(ch, 1);
    for (int ch = 0; ch < 2; ++ch) kelvo->SetChannelLolevel(ch, 15.0);
  } else if (band == 1) {
    for (int ch = 0; ch < 2; ++ch) kelvo->SetA6ChannelDport(ch, 2);
    for (int ch = 0; ch < 2; ++ch) kelvo->SetA6ChannelAttenuator(ch, 31);
    CheckDconvReference(1);
  }
  return ANA_S_OK;
}

// A reference that is set and locked stays; otherwise it is set again and
// its status names the fault (input low, oven cold, or else PLL unlocked).
void CMeasCtrl::CheckDconvReference(int mode) {
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return;
  int current = -1, lock = -1;
  kelvo->GetReferenceModeValue(current);
  kelvo->GetReferenceLockStatus(lock);
  if (current == mode && lock == 0) return;
  int status = 0;
  kelvo->SetReferenceMode(mode, status);
  const bool inputLow = (status & 0x03) != 0;
  const bool ovenCold = (status & 0x30) != 0;
  if (inputLow) ErrorDcnvRefInputLow();
  if (ovenCold) ErrorDcnvOvenCold();
  if ((status & 0x0C) != 0 && !inputLow && !ovenCold) ErrorDcnvRefPllUnlocked(false);
}

HRESULT CMeasCtrl::SetDconvLoFrequencies(double lo1, double lo2) {
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_S_OK;
  double now1 = 0, now2 = 0;
  kelvo->GetChannelLofrequency(0, now1);
  kelvo->GetChannelLofrequency(1, now2);
  // Equal and locked LOs are kept as they are.
  if (now1 != lo1 || now2 != lo2 || IsDconvLocalUnlocked()) {
    kelvo->SetLoFrequencies(lo1, lo2);
    if (IsDconvLocalUnlocked() && dconvInUse_) ErrorDcnvLocalUnlocked();
  }
  return ANA_S_OK;
}

HRESULT CMeasCtrl::SelectFpLoPlan(double rfHz, double* loTimesHarmonic, int* bandIndex, int offsetSelector) {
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
  SetDconvLoFrequencies(lo, lo);
  return ANA_S_OK;
}

double CMeasCtrl::GetDconvLoTimesHarmonic(int channel) {
  double lo = 0;
  if (IKelvoCtrl* kelvo = Kelvo()) kelvo->GetChannelLofrequency(Ch(channel), lo);
  return (loAboveRf_ ? -1.0 : 1.0) * loHarmonic_ * lo;
}

void CMeasCtrl::ConvertIfToRf(int channel, int count, double* values) {
  int band = 0;
  GetDconvBand(&band);
  if (band == 0 || band == 1 || band == kExternalMixerBand) return;
  const double x = GetDconvLoTimesHarmonic(channel);
  const double sign = x < 0 ? -1.0 : 1.0;
  for (int i = 0; i < count; ++i) values[i] = std::abs(x) + sign * values[i];
}

void CMeasCtrl::ApplyUdcOffset(int count, double* values) {
  int band = 0;
  GetDconvBand(&band);
  if ((band != 0 && band != 1 && band != kExternalMixerBand) || !udcOffsetOn_ || udcOffset_ == 0) return;
  const double sign = udcOffset_ < 0 ? -1.0 : 1.0;
  for (int i = 0; i < count; ++i) values[i] = (udcOffset_ + values[i]) * sign;
}

HRESULT CMeasCtrl::SetUdcOffsetState(bool on) { return udcOffsetOn_ = on, ANA_S_OK; }
HRESULT CMeasCtrl::SetUdcOffsetFreq(double hz) { return udcOffset_ = hz, ANA_S_OK; }

// Table 0 PLL, 1 FLL, any other 2 (AM); an entry outside 0..5 is refused.
AnaHw::DconvSubband* CMeasCtrl::Subband(int table, int entry) {
  std::vector<AnaHw::DconvSubband>& rows = subbands_[table == 0 ? 0 : table == 1 ? 1 : 2];
  if (entry < 0 || static_cast<size_t>(entry) >= rows.size()) return nullptr;
  return &rows[static_cast<size_t>(entry)];
}

HRESULT CMeasCtrl::SetDconvSubbandIfFreq(int table, int entry, double hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? (row->ifFreq = hz, ANA_S_OK) : ANA_E_INVALIDARG;
}
HRESULT CMeasCtrl::SetDconvSubbandRfMax(int table, int entry, double hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? (row->rfMax = hz, ANA_S_OK) : ANA_E_INVALIDARG;
}
HRESULT CMeasCtrl::SetDconvSubbandLoOffset(int table, int entry, double hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? (row->loOffset = hz, ANA_S_OK) : ANA_E_INVALIDARG;
}
HRESULT CMeasCtrl::GetDconvSubbandIfFreq(int table, int entry, double* hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? (*hz = row->ifFreq, ANA_S_OK) : ANA_E_INVALIDARG;
}
HRESULT CMeasCtrl::GetDconvSubbandRfMax(int table, int entry, double* hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? (*hz = row->rfMax, ANA_S_OK) : ANA_E_INVALIDARG;
}
HRESULT CMeasCtrl::GetDconvSubbandLoOffset(int table, int entry, double* hz) {
  AnaHw::DconvSubband* row = Subband(table, entry);
  return row ? (*hz = row->loOffset, ANA_S_OK) : ANA_E_INVALIDARG;
}

bool CMeasCtrl::SelectRfCorr(int channel, int type, int attenuation, int sub) {
  return rfCorr_[Ch(channel)]->Select(type, attenuation, sub);
}
bool CMeasCtrl::SelectIfCorr(int channel, int type, int bandwidth, int group, double level, int sub) {
  return ifCorr_[Ch(channel)]->Select(type, bandwidth, group, level, sub);
}
