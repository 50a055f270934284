// The BB, SP and FP set-ups, the SP frequency list and resolution rule,
// and the downconverter's signal search.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/BrellEvent.h"
#include "base/BrellGlobals.h"
#include "hw/analog/CTRCalcParam.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/MeasCtrlTypes.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "hw/analog/meas/MeasMath.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {


}  // namespace

// ---- BB --------------------------------------------------------------------------

AnaHw::Status CMeasCtrl::SetupBbSweep(double start, double stop, int corrCount, double ifGain, int cutoffType, int detector,
                                int quality) {
  bbPointCount_ = corrCount;
  bbQuality_ = quality;
  if (const AnaHw::Status hr = CheckReferences(); FAILED(hr)) return hr;
  const int32_t code = dsp_->SetupBbSweep(start, stop, corrCount, ifGain, cutoffType, detector, quality);
  if (!grids_[1]->GetDefaultRange(start, stop)) return ANA_E_FAIL;
  measCode_ = 5;
  // The corrections follow the DSP's list, channel selection and channel
  // states: without them the sweep is not measured.
  AnaHw::FirstFailure reads;
  for (int ch = 0; ch < 2; ++ch) reads << PrepareChannelCorr(ch, true, true, false);
  std::vector<double> f;
  int32_t corr = 0;
  reads << NoiseList(1, quality, bbCalDisp_, &CMeasDspCmd::ReadBbData, f) << dsp_->GetPnCorrelation(&corr);
  if (FAILED(reads.Result())) return reads.Result();
  const int s = AnaHw::MeasMath::Selection(corr);
  bbIfCorr_ = IfCorrVector(s, f);
  bbRfCorr_ = RfCorrVector(s, {0.0})[0];
  return code;
}

// ---- SP --------------------------------------------------------------------------

// The stored plan after the DSP has answered; the frequency list of the
// plan and the RF and input factors.
void CMeasCtrl::KeepSpPlan(int selection, int points, double centre, double span) {
  sp_.selection = selection;
  sp_.points = std::clamp(points, 0, 1024);
  sp_.centre = centre;
  sp_.span = span;
  sp_.overload = 100.0 * AnaHw::MeasMath::DbmToWatts(loHarmonic_ == 1.0 ? 11.0 : 6.0);
  sp_.inputFactor = dconvInputFlag_ ? AnaHw::MeasMath::kInputFactor : 1.0;
  measCode_ = 0;
}

// The downconverter and power vectors of an SP list (IF frequencies).
AnaHw::Status CMeasCtrl::SpDconvAndPower(int channel, const std::vector<double>& list) {
  std::vector<double> rf = list;
  if (const AnaHw::Status hr = ConvertIfToRf(channel, static_cast<int>(rf.size()), rf.data()); FAILED(hr)) return hr;
  if (const AnaHw::Status hr = GetDconvCorrCoefficients(channel, rf, list, sp_.dconv); FAILED(hr)) return hr;
  ApplyUdcOffset(static_cast<int>(rf.size()), rf.data());
  sp_.power = PowerCorrVector(rf);
  return ANA_S_OK;
}

// The SP set-up's downconverter plan: the LO and IF gain of band code 2,
// the path's level and local lock of band code 8, the direct input's
// limit. A step the accessory does not take or give fails.
AnaHw::Status CMeasCtrl::PlanSpDconv(int m, double& centre, double& refLevel, bool& reverse, bool& planned) {
  if (const AnaHw::Status hr = CheckDconvReference(1); FAILED(hr)) return hr;
  const int band = Band();
  if (band == AnaHw::MeasMath::kPlannedBand) {
    planned = true;
    const AnaHw::MeasMath::LoChoice plan = AnaHw::MeasMath::PlanLo(AnaHw::MeasMath::SpLoRows(), centre);
    double hLo = 0;
    if (const AnaHw::Status hr = ApplyLoChoice(plan.lo, plan.lo, plan.harmonic, plan.above, hLo); FAILED(hr))
      return hr;
    reverse = plan.above;
    centre = std::abs(centre - hLo);
    const AnaHw::Status gain = SetDconvIfGainForLevel(m, refLevel);
    refLevel = 12.0;
    return gain;
  }
  if (band == AnaHw::MeasMath::kExternalMixerBand) {
    double v = 0;
    IKelvoCtrl* kelvo = Kelvo();
    if (!kelvo) return ANA_E_FAIL;
    AnaHw::FirstFailure steps;
    steps << CheckDconvLocalLock() << ApplyCorrFrequency(m);
    if (FAILED(steps.Result())) return steps.Result();
    if (const AnaHw::Status hr = kelvo->GetCorrValueB(m, centre, centre, v); FAILED(hr)) return hr;
    if (AnaHw::MeasMath::kInputFactor * v != 0) refLevel -= 10.0 * std::log10(AnaHw::MeasMath::kInputFactor * v);
    return ANA_S_OK;
  }
  centre = std::min(centre, BrellConst::kMaxDirectInputFreq);
  return ANA_S_OK;
}

// Every step before the DSP's set-up is the set-up's: one the hardware
// does not take fails it before the DSP is told; a DSP that does not take
// the set-up (it keeps measuring the last one) fails it too.
AnaHw::Status CMeasCtrl::SetupSpSweep(int selection, double centre, double span, int rbwCode, double refLevel, int flag,
                                int detector, int* points) {
  const int m = selection == 1 ? 1 : 0;
  double c = centre, r = refLevel;
  bool planned = false;
  bool reverse = udcOffsetOn_ && udcOffset_ < 0;
  AnaHw::FirstFailure steps;
  steps << ApplyDconvPath();
  if (FAILED(steps.Result())) return steps.Result();
  if (dconvInUse_ && dconvInputFlag_) steps << PlanSpDconv(m, c, r, reverse, planned);
  steps << CheckReferences();
  if (FAILED(steps.Result())) return steps.Result();
  steps << dsp_->ClearPnLock();
  int32_t out = points ? *points : 0;
  steps << dsp_->SetupSpSweep(selection, c, span, rbwCode, static_cast<float>(r), flag, detector, reverse, out, &out);
  if (FAILED(steps.Result())) return steps.Result();
  if (points) *points = out;
  KeepSpPlan(selection, out, c, span);
  sp_.reverse = reverse;
  sp_.planned = planned;
  // Corrections that could not be read leave the sweep unmeasured.
  steps << PrepareChannelCorr(selection, true, true, false) << ApplyCorrFrequency(m);
  if (FAILED(steps.Result())) return steps.Result();
  std::vector<double> list(static_cast<size_t>(sp_.points));
  IgnoreResult(GetSpFreqList(list.data()), Unchecked::kAlwaysOk);
  sp_.rfCorr = RfCorrVector(selection, list);
  double carrier = 0;
  steps << SpDconvAndPower(m, list) << ChannelCarrierFreq(selection, carrier);
  if (FAILED(steps.Result())) return steps.Result();
  for (double& x : list) x = std::abs(x - carrier);
  sp_.ifCorr = IfCorrVector(selection, list);
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::SetupSpSweep2(int selection, double centre, double span, int rbwCode, int flag, int detector,
                                 int* points) {
  const int m = selection == 1 ? 1 : 0;
  AnaHw::FirstFailure steps;
  steps << CheckReferences();
  if (FAILED(steps.Result())) return steps.Result();
  int32_t out = points ? *points : 0;
  steps << dsp_->SetupSpSweep2(selection, centre, span, rbwCode, flag, detector, out, &out);
  if (FAILED(steps.Result())) return steps.Result();
  if (points) *points = out;
  KeepSpPlan(selection, out, centre, span);
  sp_.reverse = false;
  sp_.planned = false;
  steps << PrepareChannelCorr(selection, true, true, false) << ApplyCorrFrequency(m);
  if (FAILED(steps.Result())) return steps.Result();
  std::vector<double> list(static_cast<size_t>(sp_.points));
  IgnoreResult(GetSpFreqList(list.data()), Unchecked::kAlwaysOk);
  sp_.ifCorr = IfCorrVector(selection, list);
  double carrier = 0;
  if (const AnaHw::Status hr = ChannelCarrierFreq(selection, carrier); FAILED(hr)) return hr;
  OffsetsToAbsolute(list, carrier);
  sp_.rfCorr = RfCorrVector(selection, list);
  return SpDconvAndPower(m, list);
}

AnaHw::Status CMeasCtrl::GetSpFreqList(double* values) {
  AnaHw::MeasMath::SpFreqList(sp_.centre, sp_.span, sp_.points, sp_.reverse, values);
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::SetSpRbw(double span, unsigned rbwCode, unsigned* points) {
  double clock = 0;
  IgnoreResult(GetCommonValue(&clock), Unchecked::kReadBack);
  *points = AnaHw::MeasMath::SpRbwPoints(span, rbwCode, clock, *points);
  return ANA_S_OK;
}

// ---- FP --------------------------------------------------------------------------

namespace {

AnaHw::MeasBuild::FpSetup FpRecord(const AnaHw::FpSweepSetup& s) {
  AnaHw::MeasBuild::FpSetup r;
  r.sweptOutput = s.sweepsControlVoltage;
  r.n = std::clamp(s.points, 0, AnaHw::kFpMaxPoints);
  r.settle = s.dwellMicroseconds;
  r.extraSettle = s.delayMicroseconds;
  r.reverse = s.reserved;
  r.attIndex = s.attenuator;
  r.dividerRange = s.bandCode;
  r.powerRange = s.auxModeCode;
  r.ifMode = s.resolutionCode;
  r.ifChannel = s.channel;
  for (int i = 0; i < r.n; ++i) r.levels.push_back(std::bit_cast<int32_t>(s.pointVolts[i]));
  r.dcAverage = s.currentAveraging;
  r.highFreqCheck = s.dconvInUse;
  r.dconvPath = s.dconvInput;
  r.fixedLo = s.externalMixer;
  r.loOffset = s.signedLoHz;
  r.expectedLevel = s.refLevelReplacement;
  r.band = s.loTableRow;
  return r;
}

}  // namespace

// The record's downconverter fields follow the plan; a step the hardware
// does not take or give fails the set-up before the DSP is told, and a
// DSP that does not take it (it keeps the last one) fails it too.
AnaHw::Status CMeasCtrl::SetupFpSweep(AnaHw::FpSweepSetup* record, double dconvFreq, double refLevel) {
  if (!record) return ANA_E_INVALIDARG;
  fpSelection_ = record->channel;
  record->dconvInUse = record->dconvInput = record->externalMixer = 0;
  record->signedLoHz = record->refLevelReplacement = 0;
  record->loTableRow = 0;
  AnaHw::FirstFailure steps;
  steps << ApplyDconvPath();
  if (FAILED(steps.Result())) return steps.Result();
  if (dconvInUse_ && dconvInputFlag_) {
    steps << CheckDconvReference(1);
    const int band = Band();
    if (band == AnaHw::MeasMath::kPlannedBand) {
      double hLo = 0;
      int row = 0;
      steps << SelectFpLoPlan(dconvFreq, &hLo, &row, 0) << SetDconvIfGainForLevel(fpSelection_ == 1 ? 1 : 0, refLevel);
      record->bandCode = 0;
      record->loTableRow = fpLoRow_ = row;
      record->signedLoHz = loAboveRf_ ? -hLo : hLo;
      record->refLevelReplacement = 12.0;
    } else if (band == AnaHw::MeasMath::kExternalMixerBand) {
      steps << CheckDconvLocalLock();
      record->externalMixer = 1;
      record->refLevelReplacement = 12.0;
    }
  }
  record->dconvInUse = dconvInUse_ ? 1 : 0;
  record->dconvInput = dconvInputFlag_ ? 1 : 0;
  steps << CheckReferences();
  if (FAILED(steps.Result())) return steps.Result();
  if (const AnaHw::Status hr = fp_->SetupFpSweep(FpRecord(*record)); FAILED(hr)) return hr;
  measCode_ = 4;
  if (dconvInputFlag_) {
    int32_t mode = 0, column = 0, one = 0;
    double gain = 0;
    // The correction tables follow the DSP's IF settings: without them the
    // sweep is not measured.
    if (const AnaHw::Status hr = fp_->GetFpSweepInfo(&mode, &column, &one, &gain); FAILED(hr)) return hr;
    const int ch = fpSelection_ == 1 ? 1 : 0;
    ifCorr_[ch]->Select(mode, column, one, gain, 3);
    rfCorr_[ch]->Select(mode, record->attenuator, 3);
  }
  return ANA_S_OK;
}

// ---- signal search ----------------------------------------------------------------

namespace {

struct SearchBand {
  double start, end;
  int gain;  // the IF gain both channels search with (dB)
  double low, high;
};
constexpr SearchBand kSearch6{9.5e9, 26.5e9, 25, 9e9 - 5e7, 2.65e10 + 5e7};
constexpr SearchBand kSearch5{3.5e9, 1e10, 15, 3e9 - 5e7, 1e10 + 5e7};
// The coarse search's step; above kHighSteps both IF gains are raised to
// kHighStepGain.
constexpr double kSearchStep = 7.5e8;
constexpr double kHighSteps = 1.7e10;
constexpr int kHighStepGain = 30;
// The fine step moves the LO this far either side of the strongest step.
constexpr double kLoNudge = 5e7;

const SearchBand& SearchBandOf(bool band6) { return band6 ? kSearch6 : kSearch5; }

}  // namespace

// Plans and sets the search's LO for f; lo: the plan's LO.
AnaHw::Status CMeasCtrl::SearchStep(bool band6, double f, double& lo) {
  const AnaHw::MeasMath::LoChoice plan = AnaHw::MeasMath::PlanLo(AnaHw::MeasMath::SearchLoRows(band6), f);
  double hLo = 0;
  lo = plan.lo;
  return ApplyLoChoice(plan.lo, plan.lo, plan.harmonic, plan.above, hLo);
}

// Both IF gains; gains holds what the accessory was last told.
AnaHw::Status CMeasCtrl::SetSearchGains(IKelvoCtrl& kelvo, int gain, std::array<int, 2>& gains) {
  gains = {gain, gain};
  return kelvo.SetIfGainBoth(gain, gain);
}

// The coarse search: the step of the band whose IF level on channel 1 is
// highest. A gain the accessory does not take ends it at once (nothing is
// measured at gains nobody set); a level or LO it does not give or take
// fails it, run to its end.
AnaHw::Status CMeasCtrl::SearchStrongestStep(IKelvoCtrl& kelvo, bool band6, std::array<int, 2>& gains,
                                             double& best) {
  const SearchBand& b = SearchBandOf(band6);
  if (const AnaHw::Status hr = SetSearchGains(kelvo, b.gain, gains); FAILED(hr)) return hr;
  AnaHw::FirstFailure reads;
  double bestLevel = 0;
  best = b.start;
  for (double f = b.start; f < b.end; f += kSearchStep) {
    if (f > kHighSteps && gains[0] != kHighStepGain)
      if (const AnaHw::Status hr = SetSearchGains(kelvo, kHighStepGain, gains); FAILED(hr)) return hr;
    double lo = 0, level = 0;
    reads << SearchStep(band6, f, lo) << kelvo.GetChannelIflevel(0, 5e8, level);
    if (f == b.start || level > bestLevel) {
      best = f;
      bestLevel = level;
    }
  }
  return reads.Result();
}

// The fine step at the strongest step: how far the IF moves with the LO
// moved kLoNudge either way names the harmonic and the side (status 3
// when it names neither, 4 when the carrier lies outside the band). A
// frequency, level or LO the boards do not give or take fails it, run to
// its end, and leaves found as it was.
AnaHw::Status CMeasCtrl::SearchFineStep(IKelvoCtrl& kelvo, bool band6, double best, int& status, double& found) {
  AnaHw::FirstFailure reads;
  double lo = 0, f0 = 0, f1 = 0, f2 = 0, p1 = 0, p2 = 0;
  reads << SearchStep(band6, best, lo) << dsp_->GetPnRangeValue(0, 32, &f0);
  reads << SetDconvLoFrequencies(lo + kLoNudge, lo + kLoNudge) << dsp_->GetPnRangeValue(0, 32, &f1)
        << kelvo.GetChannelIflevel(0, 5e8, p1);
  reads << SetDconvLoFrequencies(lo - kLoNudge, lo - kLoNudge) << dsp_->GetPnRangeValue(0, 32, &f2)
        << kelvo.GetChannelIflevel(0, 5e8, p2);
  const double d = p1 > p2 ? f1 : f2;
  const double sign = p1 > p2 ? (f0 < f1 ? -1.0 : 1.0) : (f2 < f0 ? -1.0 : 1.0);
  const double gap = std::abs(d - f0);
  double harmonic = loHarmonic_;
  if (gap > 4.5e7 && gap < 5.5e7)
    harmonic = 1;
  else if (gap > 1.45e8 && gap < 1.55e8)
    harmonic = 3;
  else
    status = 3;
  if (FAILED(reads.Result())) return reads.Result();
  const SearchBand& b = SearchBandOf(band6);
  found = sign * f0 + harmonic * lo;
  if (found < b.low || found > b.high) status = 4;
  return ANA_S_OK;
}

// Band code 2 only (else status 1), with the accessory plugged (else
// status 2). A test state, lock clear or gain the boards do not give or
// take fails the search before it changes anything. Once the gains have
// changed, a search that fails gives the gains back as they were and
// leaves found as it was; one that succeeds keeps the lower of each gain
// before and during the search. A gain the accessory does not take back
// fails it too.
AnaHw::Status CMeasCtrl::DconvSignalSearch(int rangeSelector, double, double* found, int* status) {
  int dummyStatus = 0;
  int& st = status ? *status : dummyStatus;
  st = 0;
  if (Band() != AnaHw::MeasMath::kPlannedBand) {
    st = 1;
    return ANA_S_OK;
  }
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo || !kelvo->IsConnected()) {
    ErrorNoDownconverter();
    st = 2;
    return ANA_S_OK;
  }
  bool passed = true;
  if (const AnaHw::Status hr = kelvo->GetTestpassfail(passed); FAILED(hr)) return hr;
  if (!passed) ErrorDcnvTestFailed();
  std::array<int, 2> kept{};
  AnaHw::FirstFailure before;
  before << dsp_->ClearPnLock();
  for (int ch = 0; ch < 2 && SUCCEEDED(before.Result()); ++ch) before << kelvo->GetChannelIfgain(ch, kept[ch]);
  if (FAILED(before.Result())) return before.Result();
  const bool band6 = rangeSelector != 0;
  std::array<int, 2> gains = kept;
  double best = 0, hz = 0;
  AnaHw::FirstFailure search;
  search << SearchStrongestStep(*kelvo, band6, gains, best);
  if (SUCCEEDED(search.Result())) search << SearchFineStep(*kelvo, band6, best, st, hz);
  const std::array<int, 2> after =
      FAILED(search.Result()) ? kept : std::array<int, 2>{std::min(kept[0], gains[0]), std::min(kept[1], gains[1])};
  if (after != gains) search << kelvo->SetIfGainBoth(after[0], after[1]);
  if (SUCCEEDED(search.Result()) && found) *found = hz;
  return search.Result();
}
