// The PN sweep command and its lock-in sequence: stage 1 finds or takes
// the carrier, stage 2 sets both receiver channels up on its IF (the PLL
// form here, the FM form in PnStage3.cpp), stage 3 closes the loop. Each
// stage runs when its bit of the lock mode word is set; problems are
// reported in the answer's status flags and as events, never by stopping
// the command early without an answer. Board results are not checked
// inside the stages (a failing operation leaves its value).
#include "hw/analog/a21dsp/meas/PnLockIn.h"

#include <algorithm>
#include <cmath>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/a21dsp/meas/MeasConstants.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA1DspCtrl.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;
using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

AnaHw::Status CMeasPNDspCtrl::SetupSweep(CMeasDspCtrl& meas, const Meas::PnSetupRequestEx& rq, Meas::PnSetupAnswer* rs) {
  state_.tableBuilt = state_.sequenceActive = state_.errorPosted = false;
  state_.mode = rq.mode;
  rs->count1 = rs->count2 = rs->count3 = 0;
  int32_t setup = ANA_S_OK;
  auto buildTable = [&] {
    if (boards_.a3)
      setup = boards_.a3->SetupPnMeasurement(rq.tableStart, rq.tableStop, rq.correlations, rq.detector, rq.quality,
                                             rq.spurShift);
    state_.tableBuilt = true;
  };
  if (rq.buildTable) {
    buildTable();
    state_.tableBuilt = false;
  }
  int32_t sequence = ANA_S_OK;
  if (rq.lockIn) {
    state_.sequenceActive = true;
    sequence = PnLockIn(*this, state_, meas, rq).Run(rs);
    if (boards_.a3) IgnoreResult(boards_.a3->SetOp1458(true), Unchecked::kStep);
  }
  if (rq.buildTable && !state_.tableBuilt) buildTable();
  rs->f0 = state_.f0;
  rs->p1 = state_.p1;
  ++state_.measCounter;
  return sequence < 0 ? sequence : setup;
}

AnaHw::Status CMeasPNDspCtrl::MeasureCarrier(CMeasDspCtrl& meas, double* value) {
  return meas.MeasureDividedRfEx(Meas::DividerRangeOf(state_.band), Meas::kA6CarrierDivider, Meas::kDividedRfWaitUs,
                                 false, value);
}

// ---- the sequence ---------------------------------------------------------------------

AnaHw::Status PnLockIn::Run(Meas::PnSetupAnswer* rs) {
  rs->count1 = rs->count2 = rs->count3 = 0;
  s_.stageFlags = s_.statusFlags = 0;
  rs->lockMode = s_.lockMode;
  const int32_t before = rq_.forceSequence ? Meas::kLoopOpenBoth : pn_.GetPllStatus(true);
  rs->lockStatus = before;
  auto answer = [&](int32_t result) {
    rs->stageFlags = s_.stageFlags;
    rs->statusFlags = s_.statusFlags;
    return result;
  };
  // A stage's failure ends the sequence with its flag and the lock events.
  auto failed = [&](int32_t flag, int32_t result) {
    s_.statusFlags |= flag;
    pn_.PostLockEvents(true, before);
    return answer(result);
  };
  if (!rq_.forceSequence && (before & ~Meas::kNoFaultBoth) == 0) return answer(ANA_S_OK);
  s_.acquisition = Meas::AcquisitionParam(rq_.acqParam);
  int32_t r = CarrierStage();
  if (r < 0) return failed(Meas::kStage1Failed, r);
  r = IfStage();
  if (r < 0) return failed(Meas::kStage2Failed, r);
  int32_t word = before;
  r = LoopStage(rs, &word);
  if (r < 0) return failed(Meas::kStage3Failed, r);
  pn_.PostLockEvents(true, word);
  return answer(r);
}

// Stage 1: the carrier given by the request, counted by the A1 or searched.
AnaHw::Status PnLockIn::CarrierStage() {
  if (!Preamble(0)) return ANA_S_OK;
  int32_t r = ANA_S_OK;
  if (rq_.carrierGiven) {
    s_.f0 = rq_.carrierFreq;
    CheckCarrier(rq_.checkRange);
    const double delta = rq_.checkRange   ? rq_.dconvLo2
                         : rq_.offsetSign ? rq_.dconvLo2 - rq_.dconvLo1
                                          : rq_.dconvLo1 - rq_.dconvLo2;
    s_.f2 = s_.f0 + delta;
    s_.pa = s_.p1 = rq_.carrierPower + Meas::kCarrierPowerOffsetDb;
  } else if (rq_.countCarrier) {
    double f = 0.0;
    r = pn_.MeasureCarrier(meas_, &f);
    s_.f0 = f;
    CheckCarrier(true);
    s_.pa = s_.p1 = rq_.countPower + Meas::kCarrierPowerOffsetDb;
    s_.f2 = s_.f0;
  } else {
    r = FindCarrier(rq_.searchWide);
    s_.f2 = s_.f0;
  }
  s_.statusFlags |= status_;
  s_.stageFlags |= Meas::kStageCarrier;
  return r;
}

// Stage 2: mode 0 the PLL form; modes 1 and 2 the PLL form first when the
// request says so, then the FM form.
AnaHw::Status PnLockIn::IfStage() {
  status_ = 0;
  if (!(s_.lockMode & Meas::kStageIf)) return ANA_S_OK;
  const bool pll = rq_.mode == Meas::kModePll;
  int32_t r = pll || rq_.twoStageIf ? AcquireIfPll(rq_.mode, rq_.carrierGiven) : ANA_S_OK;
  if (r >= 0 && !pll) r = AcquireIfFm(rq_.mode, rq_.carrierGiven, rq_.twoStageIf);
  s_.statusFlags |= status_;
  s_.stageFlags |= Meas::kStageIf;
  return r;
}

// Stage 3: the PLL in mode 0, the FLL in the others; word becomes the lock
// status after it.
AnaHw::Status PnLockIn::LoopStage(Meas::PnSetupAnswer* rs, int32_t* word) {
  if (!(s_.lockMode & Meas::kStageLoop)) return ANA_S_OK;
  const int32_t r = rq_.mode == Meas::kModePll ? CalibratePll(rs) : CalibrateFll(rs);
  s_.stageFlags |= Meas::kStageLoop;
  if (r < 0) return r;
  *word = pn_.GetPllStatus(true);
  if (*word & ~Meas::kNoFaultBoth) s_.statusFlags |= Meas::kNotLocked;
  return r;
}

// A stage runs when its bit is set: it clears its own done flag and the
// later ones; stage 1 always clears the lock first, the later stages when
// the stage before them is disabled or not done.
bool PnLockIn::Preamble(int stage) {
  if (!(s_.lockMode & (1 << stage))) return false;
  for (int later = stage; later < Meas::kStages; ++later) s_.stageDone[later] = false;
  const bool previousDone = stage > 0 && (s_.lockMode & (1 << (stage - 1))) && s_.stageDone[stage - 1];
  if (stage == 0 || !previousDone) {
    pn_.ClearLock();
    s_.sequenceActive = true;
  }
  status_ = 0;
  return true;
}

// ---- stage 1 ------------------------------------------------------------------------------

// The input level (pa) and, through the divider, the carrier's frequency
// and level (pb) from the A1.
void PnLockIn::MeasureCarrierLevels(double* pa, double* pb, double* hz) {
  IA1DspCtrl* a1 = b_.a1;
  IA6DspCtrl* a6 = b_.a6;
  IgnoreResult(a1->SetPowerGate(Meas::kA1PowerGate), Unchecked::kStep);
  IgnoreResult(a1->SetFreqGateTime(Meas::kA1CarrierGateSeconds), Unchecked::kStep);
  if (a6) IgnoreResult(a6->SetRfDivider(0, Meas::DividerRangeOf(s_.band), Meas::kA6CarrierDivider), Unchecked::kStep);
  IgnoreResult(a1->SetFreqPrescale(Meas::kA1CarrierPrescale), Unchecked::kStep);
  double celsius = 0.0;
  IgnoreResult(a1->MeasureTemperature(&celsius), Unchecked::kReadBack);
  IgnoreResult(a1->SetPowerRange(Meas::kA1PowerRangeAuto), Unchecked::kStep);
  IgnoreResult(a1->SetNominalFrequency(Meas::kA1LevelFrequency), Unchecked::kStep);
  IgnoreResult(a1->SetCorrTemperature(celsius), Unchecked::kStep);
  IgnoreResult(a1->SetMeasMode(Meas::kA1Power), Unchecked::kStep);
  AnaHw::BoardWait(static_cast<uint32_t>(s_.waits[Meas::kWaitPower]));
  IgnoreResult(a1->Measure(), Unchecked::kStep);
  double watts = 0.0;
  IgnoreResult(a1->GetPowerW(&watts), Unchecked::kReadBack);
  *pa = Meas::DbmOfWatts(watts);
  if (a6) IgnoreResult(a6->SetRfDividerEnable(0, true), Unchecked::kStep);
  IgnoreResult(a1->SetMeasMode(Meas::kA1Frequency), Unchecked::kStep);
  AnaHw::BoardWait(static_cast<uint32_t>(s_.waits[Meas::kWaitFrequency]));
  IgnoreResult(a1->Measure(), Unchecked::kStep);
  IgnoreResult(a1->GetMeasuredFrequency(hz), Unchecked::kReadBack);
  if (a6) IgnoreResult(a6->SetRfDividerEnable(0, false), Unchecked::kStep);
  IgnoreResult(a1->SetNominalFrequency(*hz), Unchecked::kStep);
  IgnoreResult(a1->GetPowerW(&watts), Unchecked::kReadBack);
  *pb = Meas::DbmOfWatts(watts);
}

// The levels against their limits above the attenuation and the carrier
// offset (a wide search lowers them).
void PnLockIn::CheckLevels(double pa, double pb, bool searchWide) {
  const double wide = searchWide ? Meas::kWideSearchMarginDb : 0.0;
  auto margin = [&](double level) { return level - s_.inputAttDb - Meas::kCarrierPowerOffsetDb - wide; };
  if (margin(pa) > Meas::kInputHighDb) status_ |= Meas::kLevelHigh;
  if (margin(pa) < Meas::kInputLowDb) status_ |= Meas::kLevelLow;
  if (margin(pb) > Meas::kCarrierHighDb) status_ |= Meas::kLevelHigh;
  if (margin(pb) < Meas::kCarrierLowDb) status_ |= Meas::kLevelLow;
}

AnaHw::Status PnLockIn::FindCarrier(bool searchWide) {
  IA1DspCtrl* a1 = b_.a1;
  if (!a1) return ANA_E_FAIL;
  double pa = 0.0, pb = 0.0, f = 0.0;
  MeasureCarrierLevels(&pa, &pb, &f);
  const int32_t level = a1->GetLevelStatus();
  if (level != 0) {
    Raise(level);
    s_.errorPosted = true;
    if (level == AnaHw::kEventRfOverload) status_ |= Meas::kA1OverRange;
    if (level == Meas::kEventA1UnderRange) status_ |= Meas::kA1UnderRange;
  }
  CheckLevels(pa, pb, searchWide);
  s_.f0 = f;
  s_.pa = pa;
  s_.p1 = pb;
  if (!Meas::CarrierInRange(s_.mode, s_.band, f)) OutOfRange();
  if (searchWide && f > Meas::kWideSearchHighestHz) OutOfRange();
  s_.stageDone[0] = true;
  return ANA_S_OK;
}

void PnLockIn::OutOfRange() {
  status_ |= Meas::kFreqOutOfRange;
  Raise(Meas::kEventFreqOutOfRange);
  s_.errorPosted = true;
}

void PnLockIn::CheckCarrier(bool check) {
  if (check && !Meas::CarrierInRange(s_.mode, s_.band, s_.f0)) OutOfRange();
  s_.stageDone[0] = true;
}

// ---- stage 2: shared steps ---------------------------------------------------------------

// channels: 0, 1 or both (the A3 code).
void PnLockIn::MeasureDcOffsets(int32_t channels, double volts[Meas::kChannels]) {
  IA3DspCtrl* a3 = b_.a3;
  if (!a3) return;
  IgnoreResult(a3->SetupMode6(channels, 0.0, 0, Meas::kDcSamples, Meas::kDcOffsetAverages), Unchecked::kStep);
  AnaHw::BoardWait(static_cast<uint32_t>(s_.waits[Meas::kWaitDcOffsets]));
  IgnoreResult(a3->StartOp364(), Unchecked::kStep);
  IgnoreResult(a3->WaitDone(Meas::kAcquisitionTimeoutMs), Unchecked::kStep);
  for (int ch = 0; ch < Meas::kChannels; ++ch)
    if (channels == Meas::kA3BothChannels || channels == ch)
      if (a3->GetOp1441(ch, &volts[ch]) == Meas::kA3NotDone) s_.errorPosted = true;
}

// The channel's offset moved by the steps that cancel volts; the new offset.
int32_t PnLockIn::CancelOffset(int ch, int32_t column, double gain, int32_t type, double volts) {
  IA6DspCtrl* a6 = b_.a6;
  if (!a6) return 0;
  int32_t offset = 0, steps = 0;
  IgnoreResult(a6->GetOffsetCancelOffset(ch, &offset), Unchecked::kReadBack);
  IgnoreResult(a6->ComputeOffsetCancelSteps(ch, volts, column, gain, type, &steps), Unchecked::kReadBack);
  IgnoreResult(a6->SetOffsetCancelOffset(ch, offset + steps), Unchecked::kStep);
  return offset + steps;
}

// The power of the carrier with its odd harmonics (k = 3, 5, ...) that are
// not too far below it, as amplitudes of alternating sign.
double PnLockIn::HarmonicSum(const double* h, int32_t count) const {
  const double a0 = h[0];
  if (a0 <= 0) return 0.0;
  double d = Meas::kAmplitudePerRootPower * std::sqrt(a0);
  for (int k = Meas::kFirstOddHarmonic; k <= count && k <= Meas::kHarmonicCount; k += 2) {
    const double hk = h[k - 1];
    const bool counts = hk > 0 && 10.0 * std::log10(hk / a0) > Meas::kHarmonicFloorDb - 20.0 * std::log10(k);
    if (counts) d += k * (((k - 1) / 2) % 2 ? -1.0 : 1.0) * Meas::kAmplitudePerRootPower * std::sqrt(hk);
  }
  return d * d * Meas::kPowerPerSquaredAmplitude;
}

// One IF acquisition of both channels: IF, power and (with keepHarmonics)
// the harmonic powers into the offset array.
void PnLockIn::Acquire(int32_t harmonics, bool present1, double ifHz[Meas::kChannels], double power[Meas::kChannels],
                       bool keepHarmonics) {
  IA3DspCtrl* a3 = b_.a3;
  if (!a3) return;
  const Meas::IfPathRow& row = pn_.PathRow(Meas::kModePll, s_.band);
  IgnoreResult(a3->SetupMode7Default(Meas::kA3BothChannels, 0, row.select, row.length, row.count, harmonics),
               Unchecked::kStep);
  IgnoreResult(a3->StartOp364(), Unchecked::kStep);
  IgnoreResult(a3->WaitDone(Meas::kAcquisitionTimeoutMs), Unchecked::kStep);
  for (int ch = 0; ch < (present1 ? Meas::kChannels : 1); ++ch) {
    double first[Meas::kFirstValues] = {};
    double h[Meas::kHarmonicCount] = {};
    int32_t count = 0;
    if (a3->FetchOp1440(ch, row.count - 1, 0, first, &count, h) == Meas::kA3NotDone) s_.errorPosted = true;
    ifHz[ch] = first[Meas::kFirstIf];
    s_.width[ch] = first[Meas::kFirstWidth];
    power[ch] = first[Meas::kFirstPower];
    if (!keepHarmonics) continue;
    h[0] = first[Meas::kFirstPower];
    s_.harmonicsMeasured[ch] = count;
    std::copy(h, h + Meas::kHarmonicCount, s_.offsets + Meas::kHarmonicsAt[ch]);
    if (harmonics > 2) power[ch] = HarmonicSum(h, harmonics);
  }
}

// One IF pass without the harmonics; a missing channel 1 takes channel 0's.
void PnLockIn::AcquirePass(bool present1, IfFound& found) {
  Acquire(1, present1, found.ifHz, found.power, false);
  if (!present1) {
    found.ifHz[1] = found.ifHz[0];
    found.power[1] = found.power[0];
  }
}

// Both A6 channels on their frequency and low pass, at gain 0 with no
// offset cancelled (the RF band chosen anew when stage 1 runs).
void PnLockIn::RouteIf(const double f[Meas::kChannels], const int32_t column[Meas::kChannels]) {
  if (b_.a3) IgnoreResult(b_.a3->SetDetectorMode(0, 0), Unchecked::kStep);
  IA6DspCtrl* a6 = b_.a6;
  if (!a6) return;
  for (int ch = 0; ch < Meas::kChannels; ++ch)
    if (s_.lockMode & Meas::kStageCarrier) IgnoreResult(a6->SetRfBandSelect(ch, Meas::kA6BandAuto), Unchecked::kStep);
  IgnoreResult(a6->SetRfDividerEnable(0, false), Unchecked::kStep);
  for (int ch = 0; ch < Meas::kChannels; ++ch) IgnoreResult(a6->SetFrequency(ch, f[ch]), Unchecked::kStep);
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    IgnoreResult(a6->SetPathMode(ch, Meas::kA6PathIf), Unchecked::kStep);
    IgnoreResult(a6->SetIfLpf(ch, column[ch], true), Unchecked::kStep);
    IgnoreResult(a6->SetIfHpf(ch, Meas::kA6HighPassPreset), Unchecked::kStep);
    IgnoreResult(a6->SetIfGain(ch, 0, Meas::kGainTypeLow, true), Unchecked::kStep);
    IgnoreResult(a6->SetOffsetCancelOffset(ch, 0), Unchecked::kStep);
    IgnoreResult(a6->SetOffsetCancelMode(ch, Meas::kOffsetCancelWithSteps), Unchecked::kStep);
  }
}

// The IF gain for the carrier level at the input attenuation and (unless
// the carrier was given) channel 0's RF band; a failure other than
// E_NOTIMPL ends the stage.
AnaHw::Status PnLockIn::ChooseIfGain(bool carrierGiven, bool fine, IfGain* chosen) {
  IgnoreResult(meas_.GetInputAttenuation(&chosen->att), Unchecked::kAlwaysOk);
  if (b_.a6 && !carrierGiven) IgnoreResult(b_.a6->GetRfBand(0, &chosen->band), Unchecked::kReadBack);
  const AnaHw::Status hr =
      meas_.SelectIfGain(chosen->att, chosen->band, static_cast<float>(s_.p1), &chosen->gain, fine);
  return Meas::IfGainAccepted(hr) ? ANA_S_OK : hr;
}

// The IF is not found when a channel's level is too low or its IF too far
// from the row's.
void PnLockIn::CheckIfFound(int32_t mode, const double ifHz[Meas::kChannels], const double rowIf[Meas::kChannels]) {
  const double tolerance = Fll(mode) ? Meas::kFllIfToleranceHz : Meas::kPllIfToleranceHz;
  bool bad = false;
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    const double dbm = 20.0 * std::log10(std::max(s_.v[ch], Meas::kLeastAmplitude)) + Meas::kAmplitudeLevelOffsetDb;
    if (dbm < Meas::kIfLowestDbm || std::fabs(ifHz[ch] - rowIf[ch]) > tolerance) bad = true;
  }
  if (bad) {
    status_ |= Meas::kIfNotFound;
    Raise(Meas::kEventIfNotFound);
    s_.errorPosted = true;
  }
}

void PnLockIn::FinishIfStage(double rowIf, double lo1, bool present1) {
  s_.rowIf = rowIf;
  s_.lo1 = lo1;
  s_.stageDone[1] = true;
  if (b_.a4[0]) IgnoreResult(b_.a4[0]->CheckLocalLock(), Unchecked::kStep);
  if (present1 && b_.a4[1]) IgnoreResult(b_.a4[1]->CheckLocalLock(), Unchecked::kStep);
}

bool PnLockIn::Fll(int32_t mode) const {
  return s_.fllLock && (mode == Meas::kModeFm || (mode == Meas::kModeAm && s_.band == Meas::kWideBand));
}

// ---- stage 2: the PLL form ---------------------------------------------------------------

AnaHw::Status PnLockIn::AcquireIfPll(int32_t mode, bool carrierGiven) {
  if (!Preamble(Meas::kIfStage)) return ANA_S_OK;
  const bool present1 = pn_.Channel1Present();
  const double f[Meas::kChannels] = {Meas::BoardHz(s_.f0), Meas::BoardHz(s_.f2)};
  const Meas::IfPathRow row = pn_.PathRow(Meas::kModePll, s_.band);
  const double sign[Meas::kChannels] = {f[0] <= Meas::kImageSideHz ? 1.0 : -1.0,
                                        f[1] <= Meas::kImageSideHz ? 1.0 : -1.0};
  const double lo[Meas::kChannels] = {sign[0] * row.carrierIf + f[0], sign[1] * row.carrierIf + f[1]};
  const int32_t columns[Meas::kChannels] = {row.column, row.column};
  RouteIf(f, columns);
  for (int ch = 0; ch < (present1 ? Meas::kChannels : 1); ++ch)
    if (IA4DspCtrl* a4 = b_.a4[ch]) {
      IgnoreResult(a4->SetFrcnBw(1, false), Unchecked::kStep);
      IgnoreResult(a4->SetSamplerBw(Meas::kA4SamplerBwWide, false), Unchecked::kStep);
      IgnoreResult(a4->SetPllBw(s_.loop.vcxoThreshold > s_.noiseGain ? 1 : 0), Unchecked::kStep);
    }
  if (b_.a4[0]) IgnoreResult(b_.a4[0]->SetFrequencyPair(lo[0], lo[1]), Unchecked::kStep);
  double volts[Meas::kChannels] = {0, 0};
  MeasureDcOffsets(present1 ? Meas::kA3BothChannels : 0, volts);
  IfGain chosen;
  if (const int32_t hr = ChooseIfGain(carrierGiven, false, &chosen); hr < 0) return hr;
  const Meas::A6GainType type = Meas::GainTypeFor(chosen.gain);
  if (b_.a6)
    for (int ch = 0; ch < Meas::kChannels; ++ch)
      IgnoreResult(b_.a6->SetIfGain(ch, chosen.gain, type, true), Unchecked::kStep);
  // A first cancellation at the low gain; its offsets stay on the board, DC1
  // and DC2 take those of the gain chosen below.
  for (int ch = 0; ch < Meas::kChannels; ++ch) CancelOffset(ch, row.column, 0.0, Meas::kGainTypeLow, volts[ch]);
  AnaHw::BoardWait(static_cast<uint32_t>(s_.waits[Meas::kWaitIf]));
  IfFound found, ifOnly;
  Acquire(s_.harmonics, present1, found.ifHz, found.power, true);
  AcquirePass(present1, ifOnly);
  if (!present1) {
    found.ifHz[1] = found.ifHz[0];
    found.power[1] = found.power[0];
  }
  Meas::PnCarrierRecord record{};
  record.band = chosen.band;
  record.column = row.column;
  record.gainFlag = type;
  record.gain = chosen.gain;
  record.attenuation = chosen.att;
  s_.records[0] = s_.records[1] = record;
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    s_.v[ch] = Meas::kAmplitudePerRootPower * std::sqrt(std::max(found.power[ch], 0.0));
    s_.cf[ch] = lo[ch] - sign[ch] * found.ifHz[ch];
    s_.records[ch].power = found.power[ch];
    s_.records[ch].frequency = s_.cf[ch];
    s_.records[ch].ifFrequency = found.ifHz[ch];
    s_.dc[ch] = CancelOffset(ch, row.column, chosen.gain, type, volts[ch]);
  }
  const double rowIf[Meas::kChannels] = {row.carrierIf, row.carrierIf};
  CheckIfFound(mode, found.ifHz, rowIf);
  FinishIfStage(row.carrierIf, lo[0], present1);
  return ANA_S_OK;
}
