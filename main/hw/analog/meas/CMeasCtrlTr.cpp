// The measurement controller's side of the transient (TR) measurement: the
// sweep set-up around the transient part's set-up (downconverter path and
// level corrections), the corrections wrapped around the transient part's
// reads, and the correction hooks it calls.
#include <cmath>
#include <vector>

#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/meas/CMeasDspCmd.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

constexpr int kTrBandDconv = 2;
constexpr int kTrBandMixer = 8;
// The downconverter input's fixed loss as a linear factor (-12 dB).
double TrDconvLoss() { return std::pow(10.0, -1.2); }
// The reference level the downconverter's IF gain plan brings the signal to.
constexpr double kTrDconvLevel = 12.0;
constexpr int kTrChannel = 1;

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------

// Behind the downconverter the level values of the record are corrected by
// the downconverter's gain plan or its path loss, and the spectrum may be
// inverted; then the transient part's set-up runs.
AnaHw::Status CMeasCtrl::SetupTrSweep(bool wide, bool inverted, double loFrequency, double harmonic) {
  measCode_ = wide ? 3 : 2;
  bool flip = udcOffsetOn_ && udcOffset_ < 0;
  AnaHw::FirstFailure steps;
  steps << ApplyDconvPath();
  if (FAILED(steps.Result())) return steps.Result();
  if (dconvInUse_ && dconvInput_ == 1) {
    steps << CheckDconvReference(1);
    if (FAILED(steps.Result())) return steps.Result();
    const int band = Band();
    if (band == kTrBandDconv || band == kTrBandMixer) steps << TrDconvLevels(band, inverted, loFrequency, harmonic, flip);
  }
  steps << CheckReferences();
  if (FAILED(steps.Result())) return steps.Result();
  return TrSetup(wide, flip);
}

// flip: whether the spectrum is inverted. Band code 2: the given LO plan
// is set and the maximum input level becomes the plan's reference level;
// band code 8: the level grows by the path loss. Either way the narrow
// threshold takes the downconverter's coefficient at the narrow video
// centre and the level correction e. An LO, gain, lock or coefficient the
// downconverter control does not take or give fails the set-up: no level
// is corrected by a stand-in.
AnaHw::Status CMeasCtrl::TrDconvLevels(int band, bool inverted, double loFrequency, double harmonic, bool& flip) {
  double level = 0.0, e = 0.0;
  IgnoreResult(GetTrValueU(&level), Unchecked::kAlwaysOk);
  AnaHw::FirstFailure steps;
  if (band == kTrBandDconv) {
    loHarmonic_ = harmonic;
    loAboveRf_ = inverted;
    steps << SetDconvLoFrequencies(loFrequency, loFrequency) << SetDconvIfGainForLevel(kTrChannel, level);
    if (FAILED(steps.Result())) return steps.Result();
    IgnoreResult(SetTrValueU(kTrDconvLevel), Unchecked::kAlwaysOk);
    flip = inverted;
    e = kTrDconvLevel - level;
  } else {
    double target = 0.0, v = 0.0;
    IgnoreResult(GetTrValueK(&target), Unchecked::kAlwaysOk);
    IKelvoCtrl* kelvo = Kelvo();
    if (!kelvo) return ANA_E_FAIL;
    steps << CheckDconvLocalLock() << ApplyCorrFrequency(kTrChannel);
    if (FAILED(steps.Result())) return steps.Result();
    if (const AnaHw::Status hr = kelvo->GetCorrValueB(Ch(kTrChannel), target, target, v); FAILED(hr)) return hr;
    v *= TrDconvLoss();
    if (v != 0) {
      e = -10.0 * std::log10(v);
      IgnoreResult(SetTrValueU(level + e), Unchecked::kAlwaysOk);
    }
  }
  if (const AnaHw::Status hr = ApplyCorrFrequency(kTrChannel); FAILED(hr)) return hr;
  double threshold = 0.0, target = 0.0, offset = 0.0;
  IgnoreResult(GetTrValueS(&threshold), Unchecked::kAlwaysOk);
  IgnoreResult(GetTrValueK(&target), Unchecked::kAlwaysOk);
  IgnoreResult(GetTrValueP(&offset), Unchecked::kAlwaysOk);
  const double ifHz = target + offset;
  double rf = ifHz;
  if (const AnaHw::Status hr = ConvertIfToRf(kTrChannel, 1, &rf); FAILED(hr)) return hr;
  std::vector<double> k;
  if (const AnaHw::Status hr = GetDconvCorrCoefficients(kTrChannel, {rf}, {ifHz}, k); FAILED(hr)) return hr;
  if (TrDconvLoss() * k.front() != 0) threshold -= 10.0 * std::log10(TrDconvLoss() * k.front());
  IgnoreResult(SetTrValueS(threshold - e), Unchecked::kAlwaysOk);
  return ANA_S_OK;
}

// ---- reads --------------------------------------------------------------------------------------

// The wide values are IF frequencies of channel 1: converted to RF and
// through the up/down-converter offset.
AnaHw::Status CMeasCtrl::ReadWtrTrace(double* values) {
  int n = 0;
  IgnoreResult(GetWtrPointCount(&n), Unchecked::kAlwaysOk);
  // A record the DSP did not hand over is not a measured trace; nor is one
  // whose frequencies cannot be taken to RF.
  if (const AnaHw::Status hr = CMeasTRCtrl::ReadWtrTrace(values); FAILED(hr)) return hr;
  if (const AnaHw::Status hr = ConvertIfToRf(kTrChannel, n, values); FAILED(hr)) return hr;
  ApplyUdcOffset(n, values);
  for (int i = 0; i < n; ++i) ReplaceNonFinite(values[i]);
  return ANA_S_OK;
}

// Powers take channel 1's IF and RF corrections, the downconverter input's
// loss and coefficient and the user power correction; frequencies go to RF.
AnaHw::Status CMeasCtrl::ReadNtrTrace(double* frequency, double* power, double* phase) {
  int n = 0;
  IgnoreResult(GetNtrPointCount(&n), Unchecked::kAlwaysOk);
  // A record the DSP did not hand over is not a measured trace.
  if (const AnaHw::Status hr = CMeasTRCtrl::ReadNtrTrace(frequency, power, phase); FAILED(hr)) return hr;
  if (!frequency || !power || !phase) return ANA_S_OK;
  if (ifCorrOn_ || rfCorrOn_)
    if (const AnaHw::Status hr = PrepareChannelCorr(kTrChannel, true, true, false); FAILED(hr)) return hr;
  double carrier = 0.0;
  if (ifCorrOn_)
    if (const AnaHw::Status hr = dsp_->GetChannelIfValue(kTrChannel, &carrier); FAILED(hr)) return hr;
  const CIfCorr& ifCorr = *ifCorr_[kTrChannel];
  const CRfCorr& rfCorr = *rfCorr_[kTrChannel];
  for (int i = 0; i < n; ++i) {
    if (ifCorrOn_) power[i] *= ifCorr.Value(std::fabs(frequency[i] - carrier));
    if (rfCorrOn_) power[i] *= rfCorr.Value(frequency[i]);
    if (dconvInputFlag_) power[i] *= TrDconvLoss();
  }
  const std::vector<double> ifList(frequency, frequency + n);
  if (const AnaHw::Status hr = ConvertIfToRf(kTrChannel, n, frequency); FAILED(hr)) return hr;
  std::vector<double> coefficient;
  if (const AnaHw::Status hr =
          GetDconvCorrCoefficients(kTrChannel, std::vector<double>(frequency, frequency + n), ifList, coefficient);
      FAILED(hr))
    return hr;
  for (int i = 0; i < n; ++i) power[i] *= coefficient[static_cast<size_t>(i)];
  ApplyUdcOffset(n, frequency);
  for (int i = 0; i < n; ++i) {
    if (powerCorrOn_) power[i] *= userCorr_.Value(frequency[i]);
    ReplaceNonFinite(frequency[i]);
    ReplaceNonFinite(power[i]);
    ReplaceNonFinite(phase[i]);
  }
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::ConvertTrValue(double time, double* value) {
  if (const AnaHw::Status hr = CMeasTRCtrl::ConvertTrValue(time, value); FAILED(hr)) return hr;
  ReplaceNonFinite(*value);
  return ANA_S_OK;
}

// ---- correction hooks -----------------------------------------------------------------------

void CMeasCtrl::TrSelectRfCorr(int flag, int channel, int attenuation, int mode) {
  SelectRfCorr(channel, flag, attenuation, mode);
}
double CMeasCtrl::TrRfCorrValue(int channel, double hz) { return rfCorr_[Ch(channel)]->Value(hz); }
void CMeasCtrl::TrSelectIfCorr(int flag, int channel, int rangeCode, int flag2, double gainDb, int mode) {
  SelectIfCorr(channel, flag, rangeCode, flag2, gainDb, mode);
}
double CMeasCtrl::TrIfCorrValue(int channel, double hz) { return ifCorr_[Ch(channel)]->Value(hz); }
