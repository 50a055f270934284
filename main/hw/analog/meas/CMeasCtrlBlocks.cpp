// The blocks every sweep set-up shares: the downconverter path, the
// preparation of a channel's correction tables, the oven check, the IF
// gain rules, the channel vectors combined by selection, the IF
// correction tables of the DSP and the attenuator check.
#include <algorithm>
#include <array>
#include <cmath>

#include "anapci/IanaAccess.h"
#include "base/BrellEvent.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "hw/analog/meas/MeasMath.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {


int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

int CMeasCtrl::Band() {
  int band = 0;
  IgnoreResult(GetDconvBand(&band), Unchecked::kReadBack);
  return band;
}

void CMeasCtrl::RaiseEvent(uint32_t word) {
  IAnlgEvent* source = nullptr;
  IgnoreResult(GetAnlgEvent(&source), Unchecked::kReadBack);
  if (source) IgnoreResult(source->OnEvent(word), Unchecked::kStep);
}

// Downconverter off: the DSP hears so. On: the accessory is checked, both
// channels' ports follow the input (the direct input also gets the full
// attenuation), then the DSP hears the path. A step the hardware does not
// take fails the path (the steps after it still run): the input is not
// known to be where the set-up measures.
AnaHw::Status CMeasCtrl::ApplyDconvPath() {
  if (!dconvInUse_) {
    dconvInputFlag_ = false;
    return dsp_->SetDconvState(false, false);
  }
  IKelvoCtrl* kelvo = Kelvo();
  bool passed = true;
  AnaHw::FirstFailure steps;
  if (!kelvo || !kelvo->IsConnected()) ErrorNoDownconverter();
  if (kelvo) steps << kelvo->GetTestpassfail(passed);
  if (!passed) ErrorDcnvTestFailed();
  dconvInputFlag_ = dconvInput_ == 1;
  if (kelvo) {
    for (int ch = 0; ch < 2; ++ch) steps << kelvo->SetA6ChannelDport(ch, dconvInputFlag_ ? 1 : 2);
    if (dconvInput_ == 0)
      for (int ch = 0; ch < 2; ++ch) steps << kelvo->SetA6ChannelAttenuator(ch, 31);
  }
  steps << dsp_->SetDconvState(true, dconvInputFlag_);
  return steps.Result();
}

// The channel's IF state names its tables: IF by the path, bandwidth,
// gain kind and gain; RF by the path and the input attenuation; the PLL
// table by the sampler bandwidth and the IF gain. A state the DSP does not
// give selects nothing (the tables stay as they were) and fails.
AnaHw::Status CMeasCtrl::PrepareChannelCorr(int channel, bool ifOn, bool rfOn, bool pllOn) {
  const int ch = Ch(channel);
  int32_t band = 0, column = 0, gainType = 0, sub = 0;
  double gain = 0;
  bool spare = false;
  if (const AnaHw::Status hr = dsp_->GetChannelIfState(ch, &band, &column, &gainType, &gain, &spare, &sub); FAILED(hr))
    return hr;
  int32_t bandwidth = 0;
  double ifGain = 0;
  if (pllOn) {
    AnaHw::FirstFailure reads;
    reads << dsp_->GetChannelIfIndex(ch, &bandwidth) << dsp_->GetIfGainValue(&ifGain);
    if (FAILED(reads.Result())) return reads.Result();
  }
  if (ifOn) ifCorr_[ch]->Select(band, column, gainType, gain, sub);
  if (rfOn) rfCorr_[ch]->Select(band, inputAttenuation_, sub);
  if (pllOn) pllCorr_[ch]->Select(ifGain, bandwidth, 0);
  return ANA_S_OK;
}

// A reference selection still pending is sent again; one the board does
// not take, or an oven flag it does not give, fails the check (the
// references or the oven's state unknown).
AnaHw::Status CMeasCtrl::CheckReferences() {
  if (refSelectionPending_)
    if (const AnaHw::Status hr = SendRefSelection(); FAILED(hr)) return hr;
  if (!access_) return ANA_S_OK;
  bool warm2 = true, warm3 = true;
  if (!access_->DspQuery42(2, &warm2) || !access_->DspQuery42(3, &warm3)) return ANA_E_FAIL;
  if (!warm2 || !warm3) ErrorOvenCold();
  return ANA_S_OK;
}

// The downconverter's corrections of a channel follow the stored mixing;
// mixing the accessory's control does not take leaves its corrections
// those of another mixing, and fails.
AnaHw::Status CMeasCtrl::ApplyCorrFrequency(int channel) {
  IKelvoCtrl* kelvo = Kelvo();
  return kelvo ? kelvo->SetCorrFrequency(Ch(channel), loHarmonic_, loAboveRf_ ? 1 : 0) : ANA_S_OK;
}

// Stores the plan's harmonic and side and sends both LOs; harmonicLo:
// harmonic x LO.
AnaHw::Status CMeasCtrl::ApplyLoChoice(double lo, double lo2, double harmonic, bool above, double& harmonicLo) {
  loHarmonic_ = harmonic;
  loAboveRf_ = above;
  harmonicLo = harmonic * lo;
  return SetDconvLoFrequencies(lo, lo2);
}

// Gain towards an IF level of target dBm at 500 MHz, once more when the
// first reading was weak. A level the accessory does not give, or a gain
// it does not take, fails: the gain is not known.
AnaHw::Status CMeasCtrl::AdjustIfGain(double target, double rf) {
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_S_OK;
  const double start = loHarmonic_ == 1.0 ? 10.0 : rf < 1.7e10 ? 20.0 : 25.0;
  if (const AnaHw::Status hr = kelvo->SetIfGainBoth(Trunc(start), Trunc(start)); FAILED(hr)) return hr;
  auto level = [kelvo](double& l) {
    double l0 = 0, l1 = 0;
    AnaHw::FirstFailure reads;
    reads << kelvo->GetChannelIflevel(0, 5e8, l0) << kelvo->GetChannelIflevel(1, 5e8, l1);
    l = std::max(l0, l1);
    return reads.Result();
  };
  double first = 0;
  if (const AnaHw::Status hr = level(first); FAILED(hr)) return hr;
  double gain = std::clamp(start + target - first, 0.0, 40.0);
  if (const AnaHw::Status hr = kelvo->SetIfGainBoth(Trunc(gain), Trunc(gain)); FAILED(hr)) return hr;
  if (first > -20.0) return ANA_S_OK;
  double second = 0;
  if (const AnaHw::Status hr = level(second); FAILED(hr)) return hr;
  gain = std::clamp(gain + target - second, 0.0, 40.0);
  return kelvo->SetIfGainBoth(Trunc(gain), Trunc(gain));
}

// The gain for a reference level from the channel's least correction
// factors; factors the accessory does not give, or a gain it does not
// take, fail.
AnaHw::Status CMeasCtrl::SetDconvIfGainForLevel(int channel, double level) {
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_S_OK;
  double u = 0, v = 0;
  AnaHw::FirstFailure reads;
  reads << ApplyCorrFrequency(channel) << kelvo->GetMinCorrFactors(Ch(channel), u, v);
  if (FAILED(reads.Result())) return reads.Result();
  double x = u * v;
  if (x == 0) x = 1.0;
  const double gain = std::min(10.0 - (level - 10.0 * std::log10(x) + 5.0), 25.0);
  const int stepped = Trunc(5.0 * std::floor(gain / 5.0 + 1e-10));
  return kelvo->SetIfGainBoth(stepped, stepped);
}

// An unlocked LO is set again from what the accessory holds; an LO or a
// lock state it does not give, or LOs it does not take, fail.
AnaHw::Status CMeasCtrl::CheckDconvLocalLock() {
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_S_OK;
  bool unlocked = false;
  if (const AnaHw::Status hr = IsDconvLocalUnlocked(unlocked); FAILED(hr) || !unlocked) return hr;
  double lo1 = 0, lo2 = 0;
  AnaHw::FirstFailure steps;
  steps << kelvo->GetChannelLofrequency(0, lo1) << kelvo->GetChannelLofrequency(1, lo2);
  if (FAILED(steps.Result())) return steps.Result();
  steps << kelvo->SetLoFrequencies(lo1, lo2) << IsDconvLocalUnlocked(unlocked);
  if (FAILED(steps.Result())) return steps.Result();
  if (unlocked && dconvInUse_) ErrorDcnvLocalUnlocked();
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::GetDconvCorrCoefficients(int channel, const std::vector<double>& rf,
                                                  const std::vector<double>& iff, std::vector<double>& out) {
  const size_t n = std::min(rf.size(), iff.size());
  out.assign(n, 1.0);
  const int band = Band();
  if (band != AnaHw::MeasMath::kPlannedBand && band != AnaHw::MeasMath::kExternalMixerBand) return ANA_S_OK;
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_E_FAIL;
  for (size_t i = 0; i < n; ++i) {
    double a = 1.0, c = 1.0;
    AnaHw::FirstFailure reads;
    if (band == AnaHw::MeasMath::kPlannedBand) {
      reads << kelvo->GetCorrValueA(Ch(channel), iff[i], rf[i], a) << kelvo->GetCorrValueC(Ch(channel), iff[i], rf[i], c);
    } else {
      reads << kelvo->GetCorrValueB(Ch(channel), iff[i], rf[i], a);
    }
    if (FAILED(reads.Result())) return reads.Result();
    out[i] = a * c;
  }
  return ANA_S_OK;
}

std::vector<double> CMeasCtrl::IfCorrVector(int selection, const std::vector<double>& f) {
  std::array<std::vector<double>, 2> v{std::vector<double>(f.size(), 1.0), std::vector<double>(f.size(), 1.0)};
  for (int ch = 0; ch < 2; ++ch) ifCorr_[ch]->Apply(static_cast<int>(f.size()), f.data(), v[ch].data());
  return AnaHw::MeasMath::Combine(selection, v[0], v[1]);
}

std::vector<double> CMeasCtrl::RfCorrVector(int selection, const std::vector<double>& f) {
  std::array<std::vector<double>, 2> v{std::vector<double>(f.size(), 1.0), std::vector<double>(f.size(), 1.0)};
  for (int ch = 0; ch < 2; ++ch) rfCorr_[ch]->Apply(static_cast<int>(f.size()), f.data(), v[ch].data());
  return AnaHw::MeasMath::Combine(selection, v[0], v[1]);
}

std::vector<double> CMeasCtrl::PowerCorrVector(const std::vector<double>& f) {
  std::vector<double> out(f.size(), 1.0);
  userCorr_.Apply(static_cast<int>(f.size()), f.data(), out.data());
  return out;
}

// The carrier of a selection (both channels ask channel 0's).
AnaHw::Status CMeasCtrl::ChannelCarrierFreq(int selection, double& hz) {
  return dsp_->GetChannelIfValue(selection == 3 ? 0 : selection, &hz);
}

void CMeasCtrl::OffsetsToAbsolute(std::vector<double>& f, double carrier) {
  for (double& x : f) x = fLocalCorrOn_ ? carrier - x : carrier + x;
}

namespace {

constexpr double kBandsLow[4] = {244140.625, 976562.5, 976562.5, 976562.5};
constexpr double kBandsHigh[4] = {31250000, 31250000, 31250000, 62500000};
constexpr int kGroupSelections[3] = {0, 1, 3};

}  // namespace

// Three tables by group (selections 0, 1, both; groups 3..5 repeat them),
// IF band and gain; with the IF correction off each value is the bare gain.
// Tables the DSP does not take leave it correcting with others: that
// fails.
AnaHw::Status CMeasCtrl::DownloadIfCorrTables() {
  std::vector<float> a(24), b(96), c(288);
  auto value = [this](int selection, int band, int kind, double gain, double f) {
    double v = 1.0 / std::pow(10.0, gain / 10.0);
    if (ifCorrOn_) ifCorr_[Ch(selection)]->GetValue(selection, band, kind, gain, f, v);
    return static_cast<float>(v);
  };
  for (int group = 0; group < 6; ++group) {
    const int sel = kGroupSelections[group % 3];
    for (int band = 0; band < 4; ++band) {
      const int cell = band + 4 * group;
      a[cell] = value(sel, band, 0, pnNoiseGain_, 0.0);
      for (int g = 0; g < 4; ++g) b[g + 4 * cell] = value(sel, band, g < 2 ? 1 : 0, 10.0 * g, kBandsLow[band]);
      for (int g = 0; g < 12; ++g) c[g + 12 * cell] = value(sel, band, 2, 2.5 * g, kBandsHigh[band]);
    }
  }
  return dsp_->SetIfCorrTables(24, a, 96, b, 288, c);
}

// The attenuator the level asks for, raised as a warning event when it
// differs from the current index. A path or setting the DSP does not give
// leaves the recommendation unknown: that fails.
AnaHw::Status CMeasCtrl::CheckAttenuation(double fc, double level, bool band8) {
  int32_t path = 0, setting = 0;
  AnaHw::FirstFailure reads;
  reads << dsp_->GetChannelIfIndex2(0, &path) << dsp_->SendMeasCmd0D(&setting);
  if (FAILED(reads.Result())) return reads.Result();
  const int att = inputAttenuation_;
  for (int ch = 0; ch < 2; ++ch) rfCorr_[ch]->Select(path, att, setting);
  const double k = std::min(rfCorr_[0]->Value(fc), rfCorr_[1]->Value(fc));
  const double d = 10.0 * std::log10(k);
  const double attDb = att >= 1 && att <= 7 ? 5.0 * att : 0.0;
  const int dB = AnaHw::MeasMath::RecommendedAttenuation(level, attDb, d, path == 0, band8);
  if (dB >= 0 && dB / 5 != att) RaiseEvent(16560 + static_cast<uint32_t>(dB / 5));
  return ANA_S_OK;
}

// Band code 8: the local lock, the input frequency, and the level of the
// stronger channel (or the external prescaler's power). A frequency or
// level the hardware does not give is no carrier: that fails.
AnaHw::Status CMeasCtrl::AcquireExternalMixer(Acquired& got, bool prescaler) {
  IKelvoCtrl* kelvo = Kelvo();
  double f = 0;
  AnaHw::FirstFailure steps;
  steps << CheckDconvLocalLock() << dsp_->ClearPnLock() << dsp_->GetPnSetupValue(&f);
  if (FAILED(steps.Result())) return steps.Result();
  got.carrierFreq = f;
  if (prescaler && pnPrescalerDiv_ != 1) {
    got.carrierLevel = pnPrescalerPower_;
  } else if (kelvo) {
    double l0 = 0, l1 = 0;
    steps << kelvo->GetChannelIflevel(0, f, l0) << kelvo->GetChannelIflevel(1, f + ifDelta_[0], l1);
    if (FAILED(steps.Result())) return steps.Result();
    got.carrierLevel = std::max(l0, l1);
  }
  got.extMixer = true;
  got.lo = 0;
  got.lo2 = ifDelta_[0];
  return ANA_S_OK;
}
