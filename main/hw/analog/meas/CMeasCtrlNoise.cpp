// The PN and AM set-ups: one algorithm over a row per mode. Each finds
// the carrier through the downconverter when one is in use, sends its
// set-up record, keeps the lock-in result and precomputes the correction
// vectors that the mode's read multiplies in.
#include <algorithm>
#include <cmath>

#include "base/BrellEvent.h"
#include "hw/analog/CFllCorr.h"
#include "hw/analog/CTRCalcParam.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "hw/analog/meas/MeasMath.h"
#include "stx/assert.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace AnaHw {

// What differs between the PN and the AM set-up.
struct NoiseModeRow {
  bool pn;                  // PN record and checks; else AM
  int grid;                 // range table: 0 PN, 2 AM
  int subbandNarrow, subbandWide;  // sub-band table by the capture range
  double ifTarget;          // IF level the gain aims at, dBm
  double attLevelOffset;    // added to the level the attenuator check sees
  int measCode;
};

}  // namespace AnaHw

namespace {

constexpr AnaHw::NoiseModeRow kPnRow{true, 0, 0, 1, 0.0, 0.0, 1};
constexpr AnaHw::NoiseModeRow kAmRow{false, 2, 2, 2, -5.0, 5.0, 6};
constexpr int kNfLogRoom = 10000;

bool LockInLogOn() { return GetAnaConfigValue("OUTPUT_LOCKIN_LOG", 0.0) != 0.0; }

}  // namespace

// ---- carrier acquisition (band code 2) --------------------------------------

// Plans the LO for f from the mode's sub-band group (the first entry of
// the group whose RF maximum exceeds f, else its last) and sets the IF
// gain for the mode's target.
AnaHw::Status CMeasCtrl::PlanSubband(const AnaHw::NoiseModeRow& row, const AnaHw::NoiseSetupArgs& a, double f,
                                     Acquired& got) {
  const int table = a.wide ? row.subbandWide : row.subbandNarrow;
  const int first = a.band6 ? 3 : 0;
  int entry = first;
  while (entry < first + 2 && !(Subband(table, entry) && Subband(table, entry)->rfMax > f)) ++entry;
  const AnaHw::DconvSubband* e = Subband(table, entry);
  if (!e) return ANA_S_OK;
  const bool above = e->first != 0;
  const AnaHw::MeasMath::LoRow plan[] = {{0, e->harmonic, e->ifFreq, above}};
  const double lo = AnaHw::MeasMath::PlanLo(plan, f).lo;
  const double lo2 = above ? lo - e->loOffset : e->loOffset + lo;
  got.lo2 = e->harmonic * lo2;
  if (const AnaHw::Status hr = ApplyLoChoice(lo, lo2, e->harmonic, above, got.lo); FAILED(hr)) return hr;
  return AdjustIfGain(row.ifTarget, f);
}

// Measures the IF carrier; inWindow: it lies in the window of the entry
// for f and the stored harmonic. A frequency the DSP does not give fails.
AnaHw::Status CMeasCtrl::MeasureInWindow(const AnaHw::NoiseModeRow& row, const AnaHw::NoiseSetupArgs& a, double f,
                                         double& measured, bool& inWindow) {
  const int table = a.wide ? row.subbandWide : row.subbandNarrow;
  inWindow = false;
  if (const AnaHw::Status hr = dsp_->GetPnRangeValue(1, 64, &measured); FAILED(hr)) return hr;
  int check = loHarmonic_ == 1.0 ? 0 : 3;
  const int last = loHarmonic_ == 1.0 ? 2 : 5;
  while (check < last && !(Subband(table, check) && Subband(table, check)->rfMax > f)) ++check;
  const AnaHw::DconvSubband* w = Subband(table, check);
  inWindow = w && measured >= w->ifFreq - w->ifTolerance && measured <= w->ifFreq + w->ifTolerance;
  return ANA_S_OK;
}

// Finds the carrier through the planned downconverter: a second search at
// the measured RF when the first missed the window, then the level of the
// stronger channel and the level check of both channels' corrections.
AnaHw::Status CMeasCtrl::AcquireCarrier(const AnaHw::NoiseModeRow& row, const AnaHw::NoiseSetupArgs& a,
                                        Acquired& got) {
  double measured = 0;
  bool found = false;
  AnaHw::FirstFailure steps;
  steps << PlanSubband(row, a, a.dconvFreq, got);
  if (FAILED(steps.Result())) return steps.Result();
  steps << dsp_->ClearPnLock() << MeasureInWindow(row, a, a.dconvFreq, measured, found);
  if (FAILED(steps.Result())) return steps.Result();
  double rf = measured;
  steps << ConvertIfToRf(0, 1, &rf);
  if (FAILED(steps.Result())) return steps.Result();
  if (rf < 2.6e9 || rf > 2.7e10) ErrorRfFreqOutOfRange();
  if (!found) {
    const double again = rf;
    steps << PlanSubband(row, a, again, got);
    if (FAILED(steps.Result())) return steps.Result();
    steps << MeasureInWindow(row, a, again, measured, found);
    if (FAILED(steps.Result())) return steps.Result();
    rf = measured;
    steps << ConvertIfToRf(0, 1, &rf);
    if (FAILED(steps.Result())) return steps.Result();
    if (!found) ErrorDcnvIfNotFound();
  }
  got.carrierFreq = measured;
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_S_OK;
  double level[2] = {0, 0};
  for (int ch = 0; ch < 2; ++ch) steps << kelvo->GetChannelIflevel(ch, measured, level[ch]);
  for (int ch = 0; ch < 2; ++ch) steps << ApplyCorrFrequency(ch);
  double x = 0;
  steps << GetDconvLoTimesHarmonic(1, x);
  if (FAILED(steps.Result())) return steps.Result();
  got.carrierLevel = std::max(level[0], level[1]);
  const double if1 = x > 0 ? rf - std::abs(x) : std::abs(x) - rf;
  std::vector<double> k0, k1;
  steps << GetDconvCorrCoefficients(0, {rf}, {measured}, k0) << GetDconvCorrCoefficients(1, {rf}, {if1}, k1);
  got.harmonicLo = loHarmonic_ > 1.0;
  // The level check needs both coefficients; the set-up fails without them.
  if (FAILED(steps.Result())) return steps.Result();
  const double b = (10.0 * std::log10(k0[0] * k1[0]) + level[0] + level[1]) / 2.0;
  const double limit = loHarmonic_ == 1.0 ? -31.0 : -21.0;
  if (b < limit - 1.0) ErrorInsufficientRfLevel();
  return ANA_S_OK;
}

// ---- the shared set-up ------------------------------------------------------

namespace {

AnaHw::MeasBuild::PnSetupRequestEx Record(const AnaHw::NoiseSetupArgs& a, bool pn, int spurShift) {
  AnaHw::MeasBuild::PnSetupRequestEx r;
  r.buildTable = a.apply;
  r.lockIn = a.lockIn;
  r.tableStart = a.start;
  r.tableStop = a.stop;
  r.correlations = a.corr;
  r.detector = a.detector;
  r.quality = a.quality;
  r.spurShift = pn ? spurShift : 0;
  r.mode = pn ? a.wide : 2;
  r.forceSequence = a.lastFlag;
  r.twoStageIf = a.firstSweep;
  return r;
}

AnaHw::MeasBuild::PnSetupRequest PnRecord(const AnaHw::MeasBuild::PnSetupRequestEx& x) {
  return {x.buildTable, x.lockIn,        x.tableStart,    x.tableStop,   x.correlations, x.detector,
          x.quality,    x.spurShift,     x.mode,          x.searchWide,  x.carrierGiven, x.offsetSign,
          x.checkRange, x.dconvLo1,      x.dconvLo2,      x.carrierFreq, x.carrierPower, x.countCarrier,
          x.countPower, x.forceSequence, x.pointsConvert, x.points,      x.acqParam};
}

}  // namespace

// The timing and return-code lines (each only while the log is on), the
// lock state, and the NF logs cut to the host's room.
void CMeasCtrl::KeepLockInResult(const AnaHw::MeasBuild::PnSetupAnswer& answer, int32_t code, int capacity,
                                 double startTime) {
  AnaDbgOut::IAnaDbgOut& out = GetDbgOut("lockin_log.txt");
  if (LockInLogOn()) out.Write(StrFormat("---Time = %8.3f (mSec.)\n", (clock_->Now() - startTime) * 1000.0));
  if (LockInLogOn()) out.Write(StrFormat("Lock-In & Setup PN: Return Code = 0x%08X\n", static_cast<unsigned>(code)));
  if (LockInLogOn()) out.Flush();
  if (code >= 0) pnLockSeqState_ = answer.statusFlags;
  int room = std::min(capacity, static_cast<int>(answer.points.size()));
  std::vector<double>* logs[3] = {&nfLogW_, &nfLogN1_, &nfLogN_};
  const int counts[3] = {answer.count1, answer.count2, answer.count3};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const int n = std::clamp(counts[i], 0, room);
    logs[i]->assign(answer.points.begin() + static_cast<std::ptrdiff_t>(at),
                    answer.points.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(n)));
    at += static_cast<size_t>(n);
    room -= n;
  }
}

// The steps before the set-up record (the downconverter path, the carrier
// through it, the IF correction tables, the oven) are the record's: one
// the hardware did not take or give fails the set-up before the record is
// sent. After a record the DSP took, the lock-in result is kept and the
// correction vectors are built; a correction that could not be read fails
// it.
AnaHw::Status CMeasCtrl::RunNoiseSetup(const AnaHw::NoiseModeRow& row, const AnaHw::NoiseSetupArgs& a) {
  CTRCalcParam& grid = *grids_[static_cast<size_t>(row.grid)];
  if (!row.pn && !grid.GetDefaultRange(a.start, a.stop)) return ANA_E_FAIL;
  if (a.lockIn) {
    pnLockSeqState_ = 0x1101;
    outputDelay_.Wait();
  }
  const int capacity = nfLogMode_ ? kNfLogRoom : 0;
  const double startTime = clock_->Now();
  AnaHw::FirstFailure steps;
  steps << ApplyDconvPath();
  Acquired got;
  if (dconvInUse_ && dconvInputFlag_ && SUCCEEDED(steps.Result())) {
    steps << CheckDconvReference(0);
    const int band = Band();
    if (band == AnaHw::MeasMath::kPlannedBand && SUCCEEDED(steps.Result())) steps << AcquireCarrier(row, a, got);
    if (band == AnaHw::MeasMath::kExternalMixerBand && SUCCEEDED(steps.Result()))
      steps << AcquireExternalMixer(got, row.pn);
  }
  if (FAILED(steps.Result())) return steps.Result();
  steps << DownloadIfCorrTables();
  const int spurShift = pnSpur100MMode_ == 1 || (pnSpur100MMode_ != 2 && got.harmonicLo) ? pnSpur100MShift_ : 0;
  AnaHw::MeasBuild::PnSetupRequestEx record = Record(a, row.pn, spurShift);
  record.searchWide = dconvInUse_;
  record.carrierGiven = dconvInputFlag_;
  record.offsetSign = loAboveRf_;
  record.checkRange = got.extMixer;
  record.dconvLo1 = got.lo;
  record.dconvLo2 = got.lo2;
  record.carrierFreq = got.carrierFreq;
  record.carrierPower = got.carrierLevel;
  record.countPower = pnPrescalerPower_;
  record.pointsConvert = nfLogChannel_;
  record.points = capacity;
  record.acqParam = nfLogResolution_;
  if (!row.pn && !a.fast && a.firstSweep) amSaved_ = a;
  steps << CheckReferences();
  if (FAILED(steps.Result())) return steps.Result();
  AnaHw::MeasBuild::PnSetupAnswer answer;
  const int32_t code = row.pn ? dsp_->SetupPnSweep(PnRecord(record), &answer) : dsp_->SetupAmSweep(record, &answer);
  if (!grid.GetDefaultRange(a.start, a.stop)) return ANA_E_FAIL;
  if (a.lockIn) {
    const int band = Band();
    const double level = (band == 1 ? answer.p1 - 5.0 : answer.p1) + row.attLevelOffset;
    const bool prescaled = row.pn && band == AnaHw::MeasMath::kExternalMixerBand && pnPrescalerDiv_ != 1;
    if (code >= 0 && band != AnaHw::MeasMath::kPlannedBand && !prescaled)
      steps << CheckAttenuation(answer.f0, level, band == AnaHw::MeasMath::kExternalMixerBand);
    KeepLockInResult(answer, code, capacity, startTime);
    PrintLockInLog();
  }
  measCode_ = row.measCode;
  // A correction that could not be read fails a set-up the DSP took.
  steps << (row.pn ? BuildPnVectors() : BuildAmVectors());
  if (code >= 0 && FAILED(steps.Result())) return steps.Result();
  return code;
}

AnaHw::Status CMeasCtrl::SetupPnSweep(bool apply, bool lockIn, double start, double stop, unsigned minCorr, int detector,
                                int quality, int wideCapture, int band6, double dconvFreq, bool lastFlag) {
  AnaHw::NoiseSetupArgs a;
  a.apply = apply;
  a.lockIn = lockIn;
  a.start = start;
  a.stop = stop;
  a.corr = static_cast<int>(std::min(minCorr, 0x7fffffffu));
  a.detector = detector;
  a.quality = quality;
  a.wide = wideCapture;
  a.band6 = band6;
  a.dconvFreq = dconvFreq;
  a.lastFlag = lastFlag;
  if (apply) {
    // A range outside the sweep's limits is refused before anything is sent.
    if (!STX_VERIFY_MSG(!(start < 0.01 || start > 1000), "PN sweep start offset outside 0.01 Hz..1 kHz") ||
        !STX_VERIFY_MSG(!(stop < 1e5 || stop > 1.25e8), "PN sweep stop offset outside 100 kHz..125 MHz") ||
        !STX_VERIFY_MSG(!(minCorr < 1 || minCorr > 10000), "PN correlation count outside 1..10000"))
      return ANA_E_FAIL;
    pnArgs_ = a;
    pnPointCount_ = a.corr;
  }
  a.wide = pnArgs_.wide;
  return RunNoiseSetup(kPnRow, a);
}

AnaHw::Status CMeasCtrl::SetupAmSweep(bool apply, bool lockIn, double start, double stop, int corrCount, int detector,
                                int quality, int band6, double dconvFreq, bool fastMeas, bool firstSweep,
                                bool lastFlag) {
  AnaHw::NoiseSetupArgs a;
  a.apply = apply;
  a.lockIn = lockIn;
  a.start = start;
  a.stop = stop;
  a.corr = corrCount;
  a.detector = detector;
  a.quality = quality;
  a.band6 = band6;
  a.dconvFreq = dconvFreq;
  a.fast = fastMeas;
  a.firstSweep = firstSweep;
  a.lastFlag = lastFlag;
  amArgs_ = a;
  amPointCount_ = corrCount;
  amFastMeas_ = fastMeas;
  amFirstSweep_ = firstSweep;
  return RunNoiseSetup(kAmRow, a);
}

// Repeats the first sweep's set-up of a normal measurement as a later sweep.
AnaHw::Status CMeasCtrl::AmNextSweep() {
  if (!STX_VERIFY(!amFastMeas_ && amFirstSweep_)) return ANA_E_FAIL;
  const AnaHw::NoiseSetupArgs& s = amSaved_;
  return SetupAmSweep(s.apply, s.lockIn, s.start, s.stop, s.corr, s.detector, s.quality, s.band6, s.dconvFreq, s.fast,
                      false, s.lastFlag);
}

// ---- correction vectors -----------------------------------------------------

// The offsets of the sweep: the DSP's own list for a quality-1 sweep shown
// calibrated, else the mode's table. A list the DSP does not hand over is
// no list: corrections computed at the table's offsets would not be the
// sweep's.
AnaHw::Status CMeasCtrl::NoiseList(int grid, int quality, int calDisp,
                                   AnaHw::Status (CMeasDspCmd::*list)(int32_t*, std::span<float>),
                                   std::vector<double>& f) {
  if (quality == 1 && calDisp != 0) {
    std::vector<float> words(1601);
    int32_t n = 0;
    if (const AnaHw::Status hr = (dsp_.get()->*list)(&n, words); FAILED(hr)) return hr;
    f.assign(words.begin(), words.begin() + std::clamp(n, 0, 1601));
    return ANA_S_OK;
  }
  f = grids_[static_cast<size_t>(grid)]->GetDefault();
  return ANA_S_OK;
}

// The IF flatness of the selected channels around their IF frequencies.
std::vector<double> CMeasCtrl::IfFlatness(int selection, bool flat, double if0, double if1,
                                          const std::vector<double>& f) {
  const double ifs[2] = {if0, if1};
  std::vector<double> per[2];
  for (int ch = 0; ch < 2; ++ch) {
    const size_t n = f.size();
    std::vector<double> lo(n), hi(n), ulo(n, 1.0), uhi(n, 1.0);
    for (size_t i = 0; i < n; ++i) {
      lo[i] = flat ? ifs[ch] - f[i] : ifs[ch];
      hi[i] = flat ? ifs[ch] + f[i] : ifs[ch];
    }
    ifCorr_[ch]->Apply(static_cast<int>(n), lo.data(), ulo.data());
    ifCorr_[ch]->Apply(static_cast<int>(n), hi.data(), uhi.data());
    const double u0 = ifCorr_[ch]->Value(ifs[ch]);
    per[ch].assign(n, 1.0);
    for (size_t i = 0; i < n && u0 != 0; ++i) {
      if (ulo[i] == 0 || uhi[i] == 0) continue;
      const double s = 1.0 / std::sqrt(ulo[i]) + 1.0 / std::sqrt(uhi[i]);
      per[ch][i] = 4.0 / (s * s * u0);
    }
  }
  return AnaHw::MeasMath::Combine(selection, per[0], per[1]);
}

namespace {

// Per channel loop response from the DSP's three factors: the FLL's
// (a/b + 1)^2 + (a/f)^2, or the PLL's with (c, a, b).
double FllLoop(double a, double b, double, double f) { return (a / b + 1) * (a / b + 1) + (a / f) * (a / f); }
double PllLoop(double c, double a, double b, double f) {
  const double x = 1.0 / (f * f);
  const double p = c * (1 - a * b * x) / f, q = 1 - c * (a + b) * x;
  return p * p + q * q;
}

}  // namespace

// Every value the vectors are computed from is read first: one the DSP
// does not give fails the set-up, the vectors as they were.
AnaHw::Status CMeasCtrl::BuildPnVectors() {
  const bool sp = pnModeFlag_;
  const bool wide = pnArgs_.wide != 0;
  AnaHw::FirstFailure reads;
  for (int ch = 0; ch < 2; ++ch) reads << PrepareChannelCorr(ch, true, sp || dconvInputFlag_, !sp && !wide);
  for (int ch = 0; ch < 2; ++ch) reads << ApplyCorrFrequency(ch);
  if (FAILED(reads.Result())) return reads.Result();
  std::vector<double> f;
  int32_t corr = 0;
  bool loop = false;
  reads << NoiseList(0, pnArgs_.quality, pnCalDisp_, &CMeasDspCmd::ReadPnData, f) << dsp_->GetPnCorrelation(&corr)
        << dsp_->GetPnSetupFlag(&loop);
  if (FAILED(reads.Result())) return reads.Result();
  const int s = AnaHw::MeasMath::Selection(corr);
  const std::vector<double> ones(f.size(), 1.0);
  AnaHw::NoiseCorr v{ones, ones, ones, ones, ones, ones, ones, ones, ones, ones, 1.0, 1.0};
  auto perChannel = [&](double (*formula)(double, double, double, double)) {
    std::vector<double> r[2] = {ones, ones};
    for (int ch = 0; ch < 2; ++ch) {
      double a = 0, b = 0, c = 0;
      reads << dsp_->GetPnCalFactors(ch, &a, &b, &c);
      for (size_t i = 0; i < f.size(); ++i) r[ch][i] = formula(a, b, c, f[i]);
    }
    return AnaHw::MeasMath::Combine(s, r[0], r[1]);
  };
  auto tables = [&](auto& objects) {
    std::vector<double> r[2] = {ones, ones};
    for (int ch = 0; ch < 2; ++ch) objects[ch]->Apply(static_cast<int>(f.size()), f.data(), r[ch].data());
    return AnaHw::MeasMath::Combine(s, r[0], r[1]);
  };
  double cn = 0;
  if (wide) {
    double if0 = 0, if1 = 0;
    int32_t bp = 0, lp = 0;
    reads << dsp_->GetPnChannelValueB(0, &if0) << dsp_->GetPnChannelValueB(1, &if1) << dsp_->GetPnSetupIndexA(&bp)
          << dsp_->GetPnSetupIndexB(&lp) << dsp_->GetPnDecimationScale(&v.detector)
          << dsp_->GetPnChannelValueA(corr, &cn);
    v.discriminator = AnaHw::MeasMath::DiscriminatorResponse(tau_, f);
    v.bandPass = AnaHw::MeasMath::BandPassResponse(bp, if0, if1, s, f);
    v.lowPass = AnaHw::MeasMath::LowPassResponse(lp, f);
    v.cnScale = cn * 0.25;
    if (!sp && loop) {
      v.fllLoop = perChannel(FllLoop);
      std::vector<double> r[2] = {ones, ones};
      for (int ch = 0; ch < 2; ++ch) fllCorr_[ch]->FactorsFor(static_cast<int>(f.size()), f.data(), r[ch].data());
      v.fllTable = AnaHw::MeasMath::Combine(s, r[0], r[1]);
    }
    v.ifCorr = IfFlatness(s, pnCal_[9], if0, if1, f);
  } else {
    v.cnScale = 0.25;
    if (!sp && loop) {
      reads << dsp_->GetPnChannelValueA(corr, &cn);
      double norm[2] = {1.0, 1.0};
      for (int ch = 0; ch < 2; ++ch) {
        AnaHw::MeasBuild::PnCarrierRecord info;
        reads << dsp_->GetPnCarrierInfo(ch, &info);
        ifCorr_[ch]->GetValue(info.band, info.column, info.gainFlag, info.gain, info.ifFrequency, norm[ch]);
      }
      double n = AnaHw::MeasMath::Combine(s, norm[0], norm[1]);
      if (n == 0) n = 1.0;
      v.cnScale = cn / n * 0.25;
      v.pllLoop = perChannel(PllLoop);
      v.pllTable = tables(pllCorr_);
    }
    v.ifCorr = IfCorrVector(s, f);
  }
  if (sp) reads << PnSpectrumVectors(s, f, v);
  if (FAILED(reads.Result())) return reads.Result();
  pnCorr_ = std::move(v);
  return ANA_S_OK;
}

// SP mode's RF and power vectors at the absolute frequencies of the
// offsets f around the selection's carrier.
AnaHw::Status CMeasCtrl::PnSpectrumVectors(int selection, const std::vector<double>& f, AnaHw::NoiseCorr& v) {
  double carrier = 0;
  if (const AnaHw::Status hr = ChannelCarrierFreq(selection, carrier); FAILED(hr)) return hr;
  std::vector<double> absolute = f;
  OffsetsToAbsolute(absolute, carrier);
  v.rfCorr = RfCorrVector(selection, absolute);
  const int channel = selection == 1 ? 1 : 0;
  if (const AnaHw::Status hr = ConvertIfToRf(channel, static_cast<int>(absolute.size()), absolute.data()); FAILED(hr))
    return hr;
  ApplyUdcOffset(static_cast<int>(absolute.size()), absolute.data());
  v.power = PowerCorrVector(absolute);
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::BuildAmVectors() {
  AnaHw::FirstFailure reads;
  for (int ch = 0; ch < 2; ++ch) reads << PrepareChannelCorr(ch, true, dconvInputFlag_, false);
  for (int ch = 0; ch < 2; ++ch) reads << ApplyCorrFrequency(ch);
  if (FAILED(reads.Result())) return reads.Result();
  std::vector<double> f;
  int32_t corr = 0;
  bool loop = false;
  double if0 = 0, if1 = 0, cn = 0;
  int32_t bp = 0, lp = 0;
  AnaHw::NoiseCorr v;
  reads << NoiseList(2, amArgs_.quality, amCalDisp_, &CMeasDspCmd::ReadAmData, f) << dsp_->GetPnCorrelation(&corr)
        << dsp_->GetPnSetupFlag(&loop) << dsp_->GetPnChannelValueB(0, &if0) << dsp_->GetPnChannelValueB(1, &if1)
        << dsp_->GetPnSetupIndexA(&bp) << dsp_->GetPnSetupIndexB(&lp) << dsp_->GetPnDecimationScale(&v.detector)
        << dsp_->GetPnChannelValueA(corr, &cn);
  if (FAILED(reads.Result())) return reads.Result();
  const int s = AnaHw::MeasMath::Selection(corr);
  v.bandPass = AnaHw::MeasMath::BandPassResponse(bp, if0, if1, s, f);
  v.lowPass = AnaHw::MeasMath::LowPassResponse(lp, f);
  v.cnScale = cn * 0.25;
  v.ifCorr = IfFlatness(s, amCal_[4], if0, if1, f);
  amCorr_ = std::move(v);
  return ANA_S_OK;
}
