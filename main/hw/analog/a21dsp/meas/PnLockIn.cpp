// The PN sweep command and its lock-in sequence: stage 1 finds or takes
// the carrier, stage 2 sets both receiver channels up on its IF (the PLL
// form), stage 3 closes the loop. Each stage runs when its bit of the lock
// mode word is set; problems are reported in the answer's status flags and
// as events, never by stopping the command early without an answer.
#include <algorithm>
#include <cmath>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/a21dsp/meas/PnLockIn.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA1DspCtrl.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;

namespace {

double Clamp(double hz) { return std::clamp(hz, 9e6, 8e9); }
double Dbm(double watts) { return watts > 0 ? 10.0 * std::log10(1000.0 * watts) : -200.0; }

}  // namespace

int32_t CMeasPNDspCtrl::SetupSweep(CMeasDspCtrl& meas, const Meas::PnSetupRequestEx& rq, Meas::PnSetupAnswer* rs) {
  tableBuilt_ = sequenceActive_ = errorPosted_ = false;
  mode_ = rq.mode;
  rs->count1 = rs->count2 = rs->count3 = 0;
  int32_t setup = ANA_S_OK;
  auto buildTable = [&] {
    if (boards_.a3)
      setup = boards_.a3->SetupPnMeasurement(rq.tableStart, rq.tableStop, rq.tableArg1, rq.tableArg2, rq.tableArg3,
                                             rq.tableArg4);
    tableBuilt_ = true;
  };
  if (rq.buildTable) {
    buildTable();
    tableBuilt_ = false;
  }
  int32_t sequence = ANA_S_OK;
  if (rq.lockIn) {
    sequenceActive_ = true;
    sequence = PnLockIn(*this, meas, rq).Run(rs);
    if (boards_.a3) boards_.a3->SetOp1458(true);
  }
  if (rq.buildTable && !tableBuilt_) buildTable();
  rs->f0 = f0_;
  rs->p1 = p1_;
  ++measCounter_;
  return sequence < 0 ? sequence : setup;
}

int32_t PnLockIn::Run(Meas::PnSetupAnswer* rs) {
  rs->count1 = rs->count2 = rs->count3 = 0;
  pn_.stageFlags_ = pn_.statusFlags_ = 0;
  rs->lockMode = pn_.lockMode_;
  const int32_t before = rq_.forceSequence ? 3 : pn_.GetPllStatus(true);
  rs->lockStatus = before;
  auto answer = [&](int32_t result) {
    rs->stageFlags = pn_.stageFlags_;
    rs->statusFlags = pn_.statusFlags_;
    return result;
  };
  if (!rq_.forceSequence && (before & ~0xC0) == 0) return answer(ANA_S_OK);
  pn_.acquisition_ = Meas::AcquisitionParam(rq_.acqParam);

  // Stage 1: the carrier.
  int32_t r = ANA_S_OK;
  if (Preamble(0)) {
    if (rq_.carrierGiven) {
      pn_.f0_ = rq_.carrierFreq;
      CheckCarrier(rq_.checkRange);
      const double delta = rq_.checkRange ? rq_.offsetB : rq_.offsetSign ? rq_.offsetB - rq_.offsetA : rq_.offsetA - rq_.offsetB;
      pn_.f2_ = pn_.f0_ + delta;
      pn_.pa_ = pn_.p1_ = rq_.carrierPower + 12.0;
    } else if (rq_.countCarrier) {
      double f = 0.0;
      r = pn_.MeasureCarrier(meas_, &f);
      pn_.f0_ = f;
      CheckCarrier(true);
      pn_.pa_ = pn_.p1_ = rq_.countPower + 12.0;
      pn_.f2_ = pn_.f0_;
    } else {
      r = FindCarrier(rq_.searchWide);
      pn_.f2_ = pn_.f0_;
    }
    pn_.statusFlags_ |= status_;
    pn_.stageFlags_ |= 1;
    if (r < 0) {
      pn_.statusFlags_ |= Meas::kStage1Failed;
      pn_.PostLockEvents(true, before);
      return answer(r);
    }
  }
  // Stage 2: the IF set-up of both channels.
  status_ = 0;
  if (pn_.lockMode_ & 2) {
    r = rq_.mode == 0 || rq_.twoStageIf ? AcquireIfPll(rq_.mode, rq_.carrierGiven) : ANA_S_OK;
    if (r >= 0 && rq_.mode != 0) r = AcquireIfFm(rq_.mode, rq_.carrierGiven, rq_.twoStageIf);
    pn_.statusFlags_ |= status_;
    pn_.stageFlags_ |= 2;
    if (r < 0) {
      pn_.statusFlags_ |= Meas::kStage2Failed;
      pn_.PostLockEvents(true, before);
      return answer(r);
    }
  }
  // Stage 3: the loop.
  int32_t word = before;
  r = ANA_S_OK;
  if (pn_.lockMode_ & 4) {
    r = rq_.mode == 0 ? CalibratePll(rs) : CalibrateFll(rs);
    pn_.stageFlags_ |= 4;
    if (r < 0) {
      pn_.statusFlags_ |= Meas::kStage3Failed;
      pn_.PostLockEvents(true, before);
      return answer(r);
    }
    word = pn_.GetPllStatus(true);
    if (word & ~0xC0) pn_.statusFlags_ |= Meas::kNotLocked;
  }
  pn_.PostLockEvents(true, word);
  return answer(r);
}

// A stage runs when its bit is set: it clears its own done flag and the
// later ones; stage 1 always clears the lock first, the later stages when
// the stage before them is disabled or not done.
bool PnLockIn::Preamble(int stage) {
  if (!(pn_.lockMode_ & (1 << stage))) return false;
  for (int s = stage; s < 3; ++s) pn_.stageDone_[s] = false;
  const bool previousDone = stage > 0 && (pn_.lockMode_ & (1 << (stage - 1))) && pn_.stageDone_[stage - 1];
  if (stage == 0 || !previousDone) {
    pn_.ClearLock();
    pn_.sequenceActive_ = true;
  }
  status_ = 0;
  return true;
}

int32_t PnLockIn::FindCarrier(bool searchWide) {
  IA1DspCtrl* a1 = b_.a1;
  if (!a1) return ANA_E_FAIL;
  a1->SetPowerGate(100);
  a1->SetFreqGateTime(0.001);
  if (b_.a6) b_.a6->SetRfDivider(0, pn_.band_ < 0 || pn_.band_ > 2 ? 1 : 0, 64);
  a1->SetFreqPrescale(64);
  double t = 0.0;
  a1->MeasureTemperature(&t);
  a1->SetPowerRange(2);
  a1->SetNominalFrequency(5e7);
  a1->SetCorrTemperature(t);
  a1->SetMeasMode(0);
  AnaHw::BoardWait(static_cast<uint32_t>(pn_.waits_[0]));
  a1->Measure();
  double w = 0.0;
  a1->GetPowerW(&w);
  const double pa = Dbm(w);
  if (b_.a6) b_.a6->SetRfDividerEnable(0, true);
  a1->SetMeasMode(1);
  AnaHw::BoardWait(static_cast<uint32_t>(pn_.waits_[1]));
  a1->Measure();
  double f = 0.0;
  a1->GetMeasuredFrequency(&f);
  if (b_.a6) b_.a6->SetRfDividerEnable(0, false);
  a1->SetNominalFrequency(f);
  a1->GetPowerW(&w);
  const double pb = Dbm(w);
  const int32_t level = a1->GetLevelStatus();
  if (level != 0) {
    Raise(level);
    pn_.errorPosted_ = true;
    if (level == 0x40A0) status_ |= Meas::kA1OverRange;
    if (level == 0x40A1) status_ |= Meas::kA1UnderRange;
  }
  const double r = searchWide ? 5.0 : 0.0;
  const double a = pn_.inputAttDb_;
  if (pa - a - 12 - r > 0) status_ |= Meas::kLevelHigh;
  if (pa - a - 12 - r < -37) status_ |= Meas::kLevelLow;
  if (pb - a - 12 - r > -4) status_ |= Meas::kLevelHigh;
  if (pb - a - 12 - r < -35) status_ |= Meas::kLevelLow;
  pn_.f0_ = f;
  pn_.pa_ = pa;
  pn_.p1_ = pb;
  if (!Meas::CarrierInRange(pn_.mode_, pn_.band_, f)) {
    status_ |= Meas::kFreqOutOfRange;
    Raise(0x40A3);
    pn_.errorPosted_ = true;
  }
  if (searchWide && f > 3.4e9) {
    status_ |= Meas::kFreqOutOfRange;
    Raise(0x40A3);
    pn_.errorPosted_ = true;
  }
  pn_.stageDone_[0] = true;
  return ANA_S_OK;
}

void PnLockIn::CheckCarrier(bool check) {
  if (check && !Meas::CarrierInRange(pn_.mode_, pn_.band_, pn_.f0_)) {
    status_ |= Meas::kFreqOutOfRange;
    Raise(0x40A3);
    pn_.errorPosted_ = true;
  }
  pn_.stageDone_[0] = true;
}

void PnLockIn::MeasureDcOffsets(int32_t channels, double volts[2]) {
  if (!b_.a3) return;
  b_.a3->SetupMode6(channels, 0.0, 0, 512, 10);
  AnaHw::BoardWait(static_cast<uint32_t>(pn_.waits_[2]));
  b_.a3->StartOp364();
  b_.a3->WaitDone(10000);
  for (int ch = 0; ch < 2; ++ch)
    if (channels == 3 || channels == ch)
      if (b_.a3->GetOp1441(ch, &volts[ch]) == 0x4100) pn_.errorPosted_ = true;
}

int32_t PnLockIn::CancelOffset(int ch, int32_t column, double gain, int32_t type, double volts) {
  if (!b_.a6) return 0;
  int32_t o = 0, s = 0;
  b_.a6->GetOffsetCancelOffset(ch, &o);
  b_.a6->ComputeOffsetCancelSteps(ch, volts, column, gain, type, &s);
  b_.a6->SetOffsetCancelOffset(ch, o + s);
  return o + s;
}

double PnLockIn::HarmonicSum(const double* h, int32_t count) const {
  const double a0 = h[0];
  if (a0 <= 0) return 0.0;
  double d = 10.0 * std::sqrt(a0);
  for (int k = 3; k <= count && k <= 15; k += 2) {
    const double hk = h[k - 1];
    if (hk > 0 && 10.0 * std::log10(hk / a0) > -40.0 - 20.0 * std::log10(k))
      d += k * (((k - 1) / 2) % 2 ? -1.0 : 1.0) * 10.0 * std::sqrt(hk);
  }
  return d * d * 0.01;
}

// One IF acquisition of both channels: IF, power and (with keepHarmonics)
// the harmonic powers into the offset array.
void PnLockIn::Acquire(int32_t harmonics, bool present1, double ifHz[2], double power[2], bool keepHarmonics) {
  if (!b_.a3) return;
  const Meas::IfPathRow& row = pn_.PathRow(0, pn_.band_);
  b_.a3->SetupMode7Default(3, 0, row.select, row.length, row.count, harmonics);
  b_.a3->StartOp364();
  b_.a3->WaitDone(10000);
  for (int ch = 0; ch < (present1 ? 2 : 1); ++ch) {
    double first[4] = {};
    double h[15] = {};
    int32_t count = 0;
    if (b_.a3->FetchOp1440(ch, row.count - 1, 0, first, &count, h) == 0x4100) pn_.errorPosted_ = true;
    ifHz[ch] = first[0];
    pn_.width_[ch] = first[1];
    power[ch] = first[2];
    if (!keepHarmonics) continue;
    h[0] = first[2];
    pn_.harmonicsMeasured_[ch] = count;
    std::copy(h, h + 15, pn_.offsets_ + (ch == 0 ? 4 : 19));
    if (harmonics > 2) power[ch] = HarmonicSum(h, harmonics);
  }
}

int32_t PnLockIn::AcquireIfPll(int32_t mode, bool carrierGiven) {
  if (!Preamble(1)) return ANA_S_OK;
  IA6DspCtrl* a6 = b_.a6;
  const bool present1 = pn_.Channel1Present();
  const double f1 = Clamp(pn_.f0_), f2 = Clamp(pn_.f2_);
  const Meas::IfPathRow row = pn_.PathRow(0, pn_.band_);
  const double s1 = f1 <= 5e9 ? 1.0 : -1.0, s2 = f2 <= 5e9 ? 1.0 : -1.0;
  const double lo1 = s1 * row.carrierIf + f1, lo2 = s2 * row.carrierIf + f2;
  if (b_.a3) b_.a3->SetDetectorMode(0, 0);
  if (a6) {
    for (int ch = 0; ch < 2; ++ch)
      if (pn_.lockMode_ & 1) a6->SetRfBandSelect(ch, 0);
    a6->SetRfDividerEnable(0, false);
    a6->SetFrequency(0, f1);
    a6->SetFrequency(1, f2);
    for (int ch = 0; ch < 2; ++ch) {
      a6->SetPathMode(ch, 0);
      a6->SetIfLpf(ch, row.column, true);
      a6->SetIfHpf(ch, 2);
      a6->SetIfGain(ch, 0, 1, true);
      a6->SetOffsetCancelOffset(ch, 0);
      a6->SetOffsetCancelMode(ch, 0);
    }
  }
  for (int ch = 0; ch < (present1 ? 2 : 1); ++ch)
    if (IA4DspCtrl* a4 = b_.a4[ch]) {
      a4->SetFrcnBw(1, false);
      a4->SetSamplerBw(0, false);
      a4->SetPllBw(pn_.loop_.vcxoThreshold > pn_.noiseGain_ ? 1 : 0);
    }
  if (b_.a4[0]) b_.a4[0]->SetFrequencyPair(lo1, lo2);
  double volts[2] = {0, 0};
  MeasureDcOffsets(present1 ? 3 : 0, volts);
  int32_t att = 0, band = 0;
  meas_.GetInputAttenuation(&att);
  if (a6 && !carrierGiven) a6->GetRfBand(0, &band);
  double g = 0.0;
  const int32_t hr = meas_.SelectIfGain(att, band, static_cast<float>(pn_.p1_), &g, false);
  if (hr < 0 && hr != 0x4080 && hr != 0x4081 && hr != ANA_E_NOTIMPL) return hr;
  const int32_t typeG = g < 20 ? 1 : 0;
  for (int ch = 0; ch < 2; ++ch)
    if (a6) a6->SetIfGain(ch, g, typeG, true);
  for (int ch = 0; ch < 2; ++ch) CancelOffset(ch, row.column, 0.0, 1, volts[ch]);
  AnaHw::BoardWait(static_cast<uint32_t>(pn_.waits_[3]));
  double ifHz[2] = {0, 0}, power[2] = {0, 0};
  Acquire(pn_.harmonics_, present1, ifHz, power, true);
  double ifOnly[2] = {0, 0}, ignored[2] = {0, 0};
  Acquire(1, present1, ifOnly, ignored, false);
  if (!present1) ifHz[1] = ifHz[0], power[1] = power[0];
  Meas::PnCarrierRecord rec{};
  rec.band = band;
  rec.column = row.column;
  rec.gainFlag = typeG;
  rec.gain = g;
  rec.attenuation = att;
  pn_.records_[0] = pn_.records_[1] = rec;
  const double lo[2] = {lo1, lo2}, sign[2] = {s1, s2};
  for (int ch = 0; ch < 2; ++ch) {
    pn_.v_[ch] = 10.0 * std::sqrt(std::max(power[ch], 0.0));
    pn_.cf_[ch] = lo[ch] - sign[ch] * ifHz[ch];
    pn_.records_[ch].power = power[ch];
    pn_.records_[ch].frequency = pn_.cf_[ch];
    pn_.records_[ch].ifFrequency = ifHz[ch];
    pn_.dc_[ch] = CancelOffset(ch, row.column, g, typeG, volts[ch]);
  }
  const bool fll = pn_.fllLock_ && (mode == 1 || (mode == 2 && pn_.band_ == 3));
  const double tol = fll ? 2e7 : 1e6;
  bool bad = false;
  for (int ch = 0; ch < 2; ++ch) {
    const double dbm = 20.0 * std::log10(std::max(pn_.v_[ch], 1e-12)) + 10.0;
    if (dbm < -30.0 || std::fabs(ifHz[ch] - row.carrierIf) > tol) bad = true;
  }
  if (bad) {
    status_ |= Meas::kIfNotFound;
    Raise(0x4401);
    pn_.errorPosted_ = true;
  }
  pn_.rowIf_ = row.carrierIf;
  pn_.lo1_ = lo1;
  pn_.stageDone_[1] = true;
  if (b_.a4[0]) b_.a4[0]->CheckLocalLock();
  if (present1 && b_.a4[1]) b_.a4[1]->CheckLocalLock();
  return ANA_S_OK;
}

int32_t CMeasPNDspCtrl::MeasureCarrier(CMeasDspCtrl& meas, double* value) {
  return meas.MeasureDividedRfEx(band_ < 0 || band_ > 2 ? 1 : 0, 64, 100, false, value);
}
