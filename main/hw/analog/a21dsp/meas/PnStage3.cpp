// The FM form of the PN sweep's stage 2 and the loop calibration of stage
// 3 (PLL in mode 0, FLL in modes 1 and 2), with the offset adjustment and
// the IF gain corrections they use. The noise acquisitions are empty on
// the host: each waits its time and yields no points. Board results are
// not checked inside the stages (a failing operation leaves its value).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/MeasConstants.h"
#include "hw/analog/a21dsp/meas/PnLockIn.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;
using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

void PnWait(int32_t us) {
  if (us > 0) AnaHw::BoardWait(static_cast<uint32_t>(us));
}
double PnAmplitude(double power) { return Meas::kAmplitudePerRootPower * std::sqrt(std::max(power, 0.0)); }

}  // namespace

// ---- IF gain corrections ---------------------------------------------------------------

double PnLockIn::ReadCorrectionDb(int ch, double x, int selector) {
  int32_t band = 0, column = 0;
  if (b_.a6) {
    IgnoreResult(b_.a6->GetRfBand(ch, &band), Unchecked::kReadBack);
    IgnoreResult(b_.a6->GetIfLpf(ch, &column), Unchecked::kReadBack);
  }
  const double entry = s_.CorrectionEntry(ch, band, column, x, selector);
  return entry == 0.0 ? x : 10.0 * std::log10(1.0 / entry);
}

// The noise-gain and carrier-gain corrections of a channel from the
// tables, or from the gains themselves when the tables have no entry.
void PnLockIn::UpdateCorrections(int ch) {
  int32_t band = 0, column = 0;
  if (b_.a6) {
    IgnoreResult(b_.a6->GetRfBand(ch, &band), Unchecked::kReadBack);
    IgnoreResult(b_.a6->GetIfLpf(ch, &column), Unchecked::kReadBack);
  }
  double carrier = s_.CorrectionEntry(ch, band, column, s_.carrierGain, Meas::kCarrierTable);
  double noise = s_.CorrectionEntry(ch, band, column, s_.noiseGain, Meas::kNoiseTable);
  if (carrier == 0.0 || noise == 0.0) {
    carrier = std::pow(10.0, -s_.carrierGain / 10.0);
    noise = std::pow(10.0, -s_.noiseGain / 10.0);
  }
  s_.corrections[ch] = noise;
  s_.corrections[Meas::kChannels + ch] = carrier;
}

void PnLockIn::Acquisition(int32_t waitUs, bool) { pn_.EmptyAcquisition(waitUs); }

void PnLockIn::BuildTable() {
  if (!rq_.buildTable || !b_.a3) return;
  IgnoreResult(b_.a3->SetOp1458(false), Unchecked::kStep);
  IgnoreResult(b_.a3->SetupPnMeasurement(rq_.tableStart, rq_.tableStop, rq_.correlations, rq_.detector, rq_.quality,
                                         rq_.spurShift),
               Unchecked::kStep);
  s_.tableBuilt = true;
}

void PnLockIn::SelectChannels() {
  if (b_.a4[0]) IgnoreResult(b_.a4[0]->SelectChannel(0), Unchecked::kStep);
  if (pn_.Channel1Present() && b_.a4[1])
    IgnoreResult(b_.a4[1]->SelectChannel((s_.switches & Meas::kSwitchChannel1OnChannel0) ? 0 : 1), Unchecked::kStep);
  for (IA4DspCtrl* a4 : b_.a4)
    if (a4) IgnoreResult(a4->SetReg81(true), Unchecked::kStep);
}

void PnLockIn::LoopMode(int32_t mode) {
  if (b_.a3) IgnoreResult(b_.a3->SetPllLoopMode(Meas::kA3BothChannels, mode), Unchecked::kStep);
}

// Programs one channel's loop filter for a bandwidth and an amplitude and
// reads it back: config = {loop value achieved, corner 1, corner 2}.
void PnLockIn::ProgramLoop(int ch, double bandwidth, double amplitude, const double k[Meas::kChannels],
                           double config[Meas::kLoopValues]) {
  IA3DspCtrl* a3 = b_.a3;
  IA4DspCtrl* a4 = ch == 1 && pn_.Channel1Present() ? b_.a4[1] : b_.a4[0];
  if (!a3 || !a4) return;
  double kv = 0.0, ratio = 0.0;
  IgnoreResult(a4->GetPretuneValue(&kv), Unchecked::kReadBack);
  const double s = a3->GetScaleA();
  const double denominator = s * amplitude * kv;
  double gain = denominator != 0.0 ? bandwidth / denominator : 0.0;
  double c1 = bandwidth * k[0], c2 = bandwidth * k[1];
  IgnoreResult(a3->SetPllLoopFilter(ch, gain, c1, c2), Unchecked::kStep);
  IgnoreResult(a3->GetPllLoopValues(ch, &gain, &c1, &c2), Unchecked::kReadBack);
  config[Meas::kLoopValue] = s * gain * amplitude * kv;
  config[Meas::kCorner1] = c1;
  config[Meas::kCorner2] = c2;
  IgnoreResult(a4->GetFrcnRatio(&ratio), Unchecked::kReadBack);
  IgnoreResult(a3->SetPllFrequency(ch, ratio), Unchecked::kStep);
}

// Both channels' loops for a bandwidth; keep: the configuration becomes
// the channel's loop values.
void PnLockIn::ProgramLoops(double bandwidth, const double amplitude[Meas::kChannels], const double k[Meas::kChannels],
                            bool keep) {
  double scratch[Meas::kLoopValues];
  for (int ch = 0; ch < Meas::kChannels; ++ch)
    ProgramLoop(ch, bandwidth, amplitude[ch], k, keep ? s_.loopValues[ch] : scratch);
}

// The A6 path of stage 3 when stage 2 did not run just before: the
// carrier's frequencies, the PLL row's low pass at the carrier gain or the
// FM low passes at the FM gains, and the stored offsets.
void PnLockIn::SetupIfPath(bool fm) {
  IA6DspCtrl* a6 = b_.a6;
  if (!a6) return;
  for (int ch = 0; ch < Meas::kChannels; ++ch)
    if (s_.lockMode & Meas::kStageCarrier) IgnoreResult(a6->SetRfBandSelect(ch, Meas::kA6BandAuto), Unchecked::kStep);
  IgnoreResult(a6->SetRfDividerEnable(0, false), Unchecked::kStep);
  IgnoreResult(a6->SetFrequency(0, Meas::BoardHz(s_.f0)), Unchecked::kStep);
  IgnoreResult(a6->SetFrequency(1, Meas::BoardHz(s_.f2)), Unchecked::kStep);
  const int32_t column = pn_.PathRow(Meas::kModePll, s_.band).column;
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    IgnoreResult(a6->SetPathMode(ch, Meas::kA6PathIf), Unchecked::kStep);
    if (fm) {
      IgnoreResult(a6->SetIfLpf(ch, s_.fmLpf[ch], true), Unchecked::kStep);
      IgnoreResult(a6->SetIfGain(ch, s_.fmGain[ch], Meas::kGainTypeFine, true), Unchecked::kStep);
    } else {
      IgnoreResult(a6->SetIfLpf(ch, column, true), Unchecked::kStep);
      IgnoreResult(a6->SetIfGain(ch, s_.carrierGain, Meas::GainTypeFor(s_.carrierGain), true), Unchecked::kStep);
    }
  }
  for (int ch = 0; ch < Meas::kChannels; ++ch) IgnoreResult(a6->SetOffsetCancelOffset(ch, s_.dc[ch]), Unchecked::kStep);
  for (int ch = 0; ch < Meas::kChannels; ++ch)
    IgnoreResult(a6->SetOffsetCancelMode(ch, Meas::kOffsetCancelWithSteps), Unchecked::kStep);
}

// The detector's output scale and its AM or FM offset from the mean of
// both channels, after the offset adjustment wait.
void PnLockIn::AdjustOffsets(bool am) {
  IA3DspCtrl* a3 = b_.a3;
  if (!a3) return;
  const bool scaleOk = s_.mscale >= 0;
  const bool amAdj = am && s_.amDcOffset;
  const bool fmAdj = !am && s_.fmDcOffset && s_.fllLock;
  const bool adj = amAdj || fmAdj;
  if (!scaleOk && !adj) {
    PnWait(s_.offsetWait);
    IgnoreResult(a3->SetDetectorHdataClear(Meas::kA3BothChannels), Unchecked::kStep);
    return;
  }
  int shift = 0;
  if (scaleOk)
    IgnoreResult(a3->SetDetectorOscale(0), Unchecked::kStep);
  else
    IgnoreResult(a3->GetDetectorOscale(&shift), Unchecked::kReadBack);
  if (amAdj) IgnoreResult(a3->SetDetectorAmofst(Meas::kA3BothChannels, 0), Unchecked::kStep);
  if (fmAdj) IgnoreResult(a3->SetDetectorFmofst(Meas::kA3BothChannels, 0), Unchecked::kStep);
  PnWait(s_.offsetWait);
  IgnoreResult(a3->SetDetectorHdataClear(Meas::kA3BothChannels), Unchecked::kStep);
  PnWait(s_.waits[Meas::kWaitMean]);
  int exponent[Meas::kChannels] = {0, 0};
  float mean[Meas::kChannels] = {0, 0};
  for (int ch = 0; ch < Meas::kChannels; ++ch)
    IgnoreResult(a3->GetDetectorMean(ch, adj, &exponent[ch], &mean[ch]), Unchecked::kReadBack);
  if (adj)
    for (int ch = 0; ch < Meas::kChannels; ++ch) {
      const float offset = -static_cast<float>(std::ldexp(mean[ch], -shift));
      IgnoreResult(am ? a3->SetDetectorAmofst(ch, offset) : a3->SetDetectorFmofst(ch, offset), Unchecked::kStep);
    }
  if (scaleOk) {
    const int n = std::min(exponent[0], exponent[1]) + shift - s_.mscale;
    if (n >= 0) IgnoreResult(a3->SetDetectorOscale(n), Unchecked::kStep);
  }
  IgnoreResult(a3->SetDetectorHdataClear(Meas::kA3BothChannels), Unchecked::kStep);
}

// ---- stage 3: the PLL ---------------------------------------------------------------------

// The loops open and both LOs on the IF carriers, after the loop-open wait.
void PnLockIn::OpenPllLoops(double c1, double c2) {
  if (b_.a3) IgnoreResult(b_.a3->SetDetectorMode(0, 0), Unchecked::kStep);
  LoopMode(Meas::kLoopOpen);
  PnWait(Meas::kLoopOpenWaitUs);
  for (IA4DspCtrl* a4 : b_.a4) {
    if (!a4) continue;
    IgnoreResult(a4->SetReg81(false), Unchecked::kStep);
    IgnoreResult(a4->SetFrcnBw(0, false), Unchecked::kStep);
    IgnoreResult(a4->SetSamplerBw(s_.samplerSelector == 1 ? 1 : 0, false), Unchecked::kStep);
  }
  if (b_.a4[0]) IgnoreResult(b_.a4[0]->SetFrequencyPair(c1, c2), Unchecked::kStep);
  PnWait(s_.waits[Meas::kWaitLo]);
}

// The PLL closed in three rounds: wide, narrow, narrow at the corrected
// amplitude (whose values are kept), each followed by an acquisition.
AnaHw::Status PnLockIn::CalibratePll(Meas::PnSetupAnswer* rs) {
  if (!Preamble(Meas::kLoopStage)) return ANA_S_OK;
  const bool acquire = rq_.points > 0;
  const double c1 = Meas::BoardHz(s_.cf[0]), c2 = Meas::BoardHz(s_.cf[1]);
  const Meas::PllLoop& loop = s_.loop;
  const bool low = std::min(c1, c2) < loop.bwThreshold;
  const bool narrow = s_.loopSelector == Meas::kNarrowLoopSelector ||
                      (s_.loopSelector == Meas::kAutoLoopSelector && s_.noiseGain >= Meas::kAutoNarrowFromDb);
  const bool ultra = s_.ultraNarrow && loop.uThreshold <= s_.noiseGain;
  const bool lowUltra = s_.ultraNarrow && loop.lfuThreshold <= s_.noiseGain;
  if (!(s_.lockMode & Meas::kStageIf) || !s_.stageDone[1]) SetupIfPath(false);
  for (int ch = 0; ch < Meas::kChannels; ++ch) UpdateCorrections(ch);
  const double raw[Meas::kChannels] = {s_.v[0], s_.v[1]};
  double corrected[Meas::kChannels];
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    const double noise = s_.corrections[ch], carrier = s_.corrections[Meas::kChannels + ch];
    corrected[ch] = noise != 0.0 ? raw[ch] * std::sqrt(carrier / noise) : raw[ch];
  }
  OpenPllLoops(c1, c2);
  const double wide = low ? loop.lfWideband : loop.wideband;
  double nb = low ? (lowUltra ? loop.lfUNarrowband : loop.lfNarrowband) : (ultra ? loop.uNarrowband : loop.narrowband);
  if (!narrow) nb = wide;
  s_.selectedNarrow = nb;
  const double* k = s_.loopConst;
  const double kWide[Meas::kChannels] = {k[0], k[1]};
  const double kNarrow[Meas::kChannels] = {narrow ? k[2] : k[0], narrow ? k[3] : k[1]};
  LoopMode(Meas::kLoopProgram);
  ProgramLoops(wide, raw, kWide, false);
  BuildTable();
  SelectChannels();
  LoopMode(Meas::kLoopAcquire);
  Acquisition(s_.waits[Meas::kWaitFirstAcquisition], acquire);
  LoopMode(Meas::kLoopProgram);
  ProgramLoops(nb, raw, kNarrow, false);
  if (narrow && !(s_.switches & Meas::kSwitchKeepFrcn))
    for (IA4DspCtrl* a4 : b_.a4)
      if (a4) IgnoreResult(a4->SetFrcnBw(1, true), Unchecked::kStep);
  PnWait(s_.waits[Meas::kWaitNarrowLoop]);
  LoopMode(Meas::kLoopAcquire);
  Acquisition(s_.waits[Meas::kWaitSecondAcquisition], acquire);
  LoopMode(Meas::kLoopProgram);
  ProgramLoops(nb, corrected, kNarrow, true);
  if (b_.a6)
    for (int ch = 0; ch < Meas::kChannels; ++ch)
      IgnoreResult(b_.a6->SetIfGain(ch, s_.noiseGain, Meas::kGainTypeHigh, true), Unchecked::kStep);
  PnWait(s_.waits[Meas::kWaitFinalLoop]);
  LoopMode(Meas::kLoopAcquire);
  Acquisition(s_.waits[Meas::kWaitThirdAcquisition], acquire);
  LoopMode(Meas::kLoopClosed);
  pn_.ResetStatus();
  rs->count1 = rs->count2 = rs->count3 = 0;
  s_.stageDone[Meas::kLoopStage] = true;
  return ANA_S_OK;
}

// ---- stage 3: the FLL -------------------------------------------------------------------------

// Each channel's discriminator offset moved to its LO offset, read back
// into the offset it realises; slope: the discriminator's slope there.
void PnLockIn::CalibrateDiscriminators(double slope[Meas::kChannels]) {
  IA3DspCtrl* a3 = b_.a3;
  const double fs = a3->GetSampleRate(), k = a3->GetScaleK();
  const double centre = fs / 4;
  const double t = Meas::kSamplePeriod;
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    const double o = s_.offsets[ch], v = s_.v[ch];
    const double scale = 0.5 * k * k * v * v;
    IgnoreResult(a3->SetDetectorFmofst(ch, static_cast<float>(scale * std::sin(kTwoPi * t * (std::fabs(o) - centre)))),
                 Unchecked::kStep);
    float x = 0.0f;
    double f = std::fabs(o);
    if (a3->GetDetectorFmofst(ch, &x) == ANA_S_OK && scale != 0.0)
      f = centre + std::asin(std::clamp(x / scale, -1.0, 1.0)) / (kTwoPi * t);
    slope[ch] = 0.5 * t * v * v * std::cos(kTwoPi * t * (f - centre));
    s_.offsets[ch] = o < 0 ? -f : f;
  }
}

// Each channel's FLL loop filter for the FLL bandwidth at its slope; the
// values achieved are kept.
void PnLockIn::ProgramFllLoops(const double slope[Meas::kChannels]) {
  IA3DspCtrl* a3 = b_.a3;
  const double s2 = a3->GetScaleB(), c5 = s_.fllConst;
  LoopMode(Meas::kLoopProgram);
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    IA4DspCtrl* a4 = ch == 1 && pn_.Channel1Present() ? b_.a4[1] : b_.a4[0];
    double kv = 0.0, ratio = 0.0;
    if (a4) {
      IgnoreResult(a4->GetPretuneValue(&kv), Unchecked::kReadBack);
      IgnoreResult(a4->GetFrcnRatio(&ratio), Unchecked::kReadBack);
    }
    kv *= kTwoPi;
    const double denominator = s2 * c5 * slope[ch] * kv;
    double gain = denominator != 0.0 ? 1.0 / denominator : 0.0;
    if (s_.offsets[ch] >= 0) gain = -gain;
    double c1 = c5 * s_.fllBandwidth, c2 = 0.0;
    IgnoreResult(a3->SetPllLoopFilter(ch, gain, c1, c2), Unchecked::kStep);
    IgnoreResult(a3->GetPllLoopValues(ch, &gain, &c1, &c2), Unchecked::kReadBack);
    IgnoreResult(a3->SetPllFrequency(ch, ratio), Unchecked::kStep);
    s_.loopValues[ch][Meas::kLoopValue] = s2 * slope[ch] * kv * gain * c1;
    s_.loopValues[ch][Meas::kCorner1] = c1;
    s_.loopValues[ch][Meas::kCorner2] = c2;
  }
}

// The FLL in modes 1 and 2 (with the FLL lock on): the discriminator's
// filters by band, its calibration, the LOs at the offsets and the loops;
// without the FLL only the offsets are adjusted.
AnaHw::Status PnLockIn::CalibrateFll(Meas::PnSetupAnswer* rs) {
  if (!Preamble(Meas::kLoopStage)) return ANA_S_OK;
  IA3DspCtrl* a3 = b_.a3;
  const int32_t mode = rq_.mode;
  if (!(s_.lockMode & Meas::kStageIf) || !s_.stageDone[1]) SetupIfPath(true);
  // The AM detector's filters by band (band 0: 2, band 1: 1, else 0).
  const int32_t byBand = mode == Meas::kModeAm ? (s_.band == 0 ? 2 : s_.band == 1 ? 1 : 0) : 0;
  if (a3) {
    IgnoreResult(a3->SetDetectorMode(mode, s_.fmBandPass == Meas::kFilterByBand ? byBand : s_.fmBandPass),
                 Unchecked::kStep);
    IgnoreResult(a3->SetDetectorLpf(s_.fmLowPass == Meas::kFilterByBand ? byBand : s_.fmLowPass), Unchecked::kStep);
  }
  LoopMode(Meas::kLoopOpen);
  PnWait(Meas::kLoopOpenWaitUs);
  for (IA4DspCtrl* a4 : b_.a4)
    if (a4) IgnoreResult(a4->SetReg81(false), Unchecked::kStep);
  const bool fll = Fll(mode) && a3;
  double slope[Meas::kChannels] = {0, 0};
  if (fll) CalibrateDiscriminators(slope);
  const double l1 = Meas::BoardHz(s_.cf[0]) + s_.offsets[0], l2 = Meas::BoardHz(s_.cf[1]) + s_.offsets[1];
  for (IA4DspCtrl* a4 : b_.a4) {
    if (!a4) continue;
    IgnoreResult(a4->SetFrcnBw(0, false), Unchecked::kStep);
    IgnoreResult(a4->SetSamplerBw(Meas::kA4SamplerBwNarrow, false), Unchecked::kStep);
  }
  if (b_.a4[0]) IgnoreResult(b_.a4[0]->SetFrequencyPair(l1, l2), Unchecked::kStep);
  PnWait(s_.waits[Meas::kWaitLo]);
  if (fll) {
    ProgramFllLoops(slope);
    BuildTable();
    SelectChannels();
    LoopMode(Meas::kLoopAcquire);
    Acquisition(s_.waits[Meas::kWaitThirdAcquisition], rq_.points > 0);
    pn_.ResetStatus();
    s_.stageDone[Meas::kLoopStage] = true;
  } else {
    s_.sequenceActive = false;
  }
  AdjustOffsets(mode == Meas::kModeAm);
  rs->count1 = rs->count2 = rs->count3 = 0;
  return ANA_S_OK;
}

// ---- stage 2: the FM form -----------------------------------------------------------------

// One pass at the given gains: A6 gains with the high pass opened, DC
// offsets measured and cancelled, the row's high pass restored.
void PnLockIn::FmGainPass(const int32_t column[Meas::kChannels], const double gain[Meas::kChannels], int32_t highPass,
                          double volts[Meas::kChannels]) {
  IA6DspCtrl* a6 = b_.a6;
  if (a6)
    for (int ch = 0; ch < Meas::kChannels; ++ch) {
      IgnoreResult(a6->SetIfGain(ch, gain[ch], Meas::kGainTypeFine, true), Unchecked::kStep);
      IgnoreResult(a6->ApplyG1hForPath(ch, true), Unchecked::kStep);
      IgnoreResult(a6->SetIfHpf(ch, Meas::kA6HighPassPreset), Unchecked::kStep);
    }
  MeasureDcOffsets(pn_.Channel1Present() ? Meas::kA3BothChannels : 0, volts);
  for (int ch = 0; ch < Meas::kChannels; ++ch)
    s_.dc[ch] = CancelOffset(ch, column[ch], gain[ch], Meas::kGainTypeFine, volts[ch]);
  if (a6)
    for (int ch = 0; ch < Meas::kChannels; ++ch) {
      IgnoreResult(a6->SetIfHpf(ch, highPass), Unchecked::kStep);
      IgnoreResult(a6->ApplyG1hForPath(ch, false), Unchecked::kStep);
    }
}

// Each channel's LO offset (into the offset array) and row IF: the AM row
// of the band (with its delta unless the PLL form ran first) or the FM row.
void PnLockIn::FmOffsets(int32_t mode, const double f[Meas::kChannels], bool twoStage, double rowIf[Meas::kChannels]) {
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    double offset = 0.0;
    if (mode == Meas::kModeAm) {
      const Meas::AmRow& am = s_.AmRowFor(s_.band, f[ch]);
      offset = am.polarity[ch] * am.ifHz[ch] + (twoStage ? 0.0 : am.polarity[ch] * am.delta[ch]);
      rowIf[ch] = am.ifHz[ch];
    } else {
      const Meas::FmRow& fm = s_.FmRowFor(f[ch]);
      offset = fm.polarity[ch] * fm.ifHz[ch];
      rowIf[ch] = fm.ifHz[ch];
    }
    s_.offsets[ch] = offset;
  }
}

// The first pass at the chosen gain: the row's high pass around the gain,
// the offsets cancelled at gain 0, then a pass at the gain.
void PnLockIn::FmFirstPass(const int32_t column[Meas::kChannels], double gain, int32_t highPass,
                           double volts[Meas::kChannels]) {
  if (IA6DspCtrl* a6 = b_.a6)
    for (int ch = 0; ch < Meas::kChannels; ++ch) {
      IgnoreResult(a6->SetIfHpf(ch, highPass), Unchecked::kStep);
      IgnoreResult(a6->SetIfGain(ch, gain, Meas::kGainTypeFine, true), Unchecked::kStep);
      IgnoreResult(a6->ApplyG1hForPath(ch, true), Unchecked::kStep);
      IgnoreResult(a6->SetIfHpf(ch, Meas::kA6HighPassPreset), Unchecked::kStep);
    }
  for (int ch = 0; ch < Meas::kChannels; ++ch) CancelOffset(ch, column[ch], 0.0, Meas::kGainTypeLow, volts[ch]);
  const double gains[Meas::kChannels] = {gain, gain};
  FmGainPass(column, gains, highPass, volts);
}

// The FM gains that bring each channel's level to the target: a start from
// the correction tables, then up to twelve passes that step the gain by
// 2.5 dB, first in the direction the level asks, until it settles. The
// level search record keeps each pass's gain and amplitude.
void PnLockIn::SearchFmGains(const int32_t column[Meas::kChannels], double firstGain, int32_t highPass,
                             double volts[Meas::kChannels], IfFound& found, double gain[Meas::kChannels]) {
  const bool present1 = pn_.Channel1Present();
  const double target = s_.dbfs + Meas::kFmTargetAboveDbfs;
  const double step = Meas::kFmGainStepDb;
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    const double need = target - Meas::DbmOfWatts(found.power[ch]) + ReadCorrectionDb(ch, firstGain, Meas::kFmTable);
    gain[ch] = Meas::kFmTopGainDb;
    while (ReadCorrectionDb(ch, gain[ch], Meas::kFmTable) + s_.gofs > need && gain[ch] > Meas::kFmLowestStepDownDb)
      gain[ch] -= step;
    s_.levelSearch[ch][0][Meas::kSearchGain] = firstGain;
    s_.levelSearch[ch][0][Meas::kSearchAmplitude] = PnAmplitude(found.power[ch]);
  }
  bool settled[Meas::kChannels] = {false, !present1};
  int direction[Meas::kChannels] = {0, 0};  // 1 stepping down, -1 stepping up
  int entry = 1;
  for (int round = 0; !(settled[0] && settled[1]) && round < Meas::kFmSearchRounds; ++round) {
    FmGainPass(column, gain, highPass, volts);
    PnWait(s_.waits[Meas::kWaitIf]);
    Acquire(1, present1, found.ifHz, found.power, false);
    for (int ch = 0; ch < Meas::kChannels; ++ch) {
      s_.levelSearch[ch][entry][Meas::kSearchGain] = gain[ch];
      s_.levelSearch[ch][entry][Meas::kSearchAmplitude] = PnAmplitude(found.power[ch]);
    }
    entry = std::min(entry + 1, Meas::kLevelSearchEntries - 1);
    for (int ch = 0; ch < (present1 ? Meas::kChannels : 1); ++ch) {
      if (settled[ch]) continue;
      const double level = Meas::DbmOfWatts(found.power[ch]);
      const bool high = level > target, canDown = gain[ch] > Meas::kFmLowestStepDownDb;
      if (round == 0) {
        if (high && canDown) {
          gain[ch] -= step;
          direction[ch] = 1;
        } else if (level < target - Meas::kFmTargetWindowDb && gain[ch] < Meas::kFmHighestStepUpDb) {
          gain[ch] += step;
          direction[ch] = -1;
        } else {
          settled[ch] = true;
        }
      } else if (direction[ch] > 0 && high && canDown) {
        gain[ch] -= step;
      } else {
        if (direction[ch] < 0 && high) gain[ch] -= step;
        settled[ch] = true;
      }
    }
  }
  s_.fmGain[0] = gain[0];
  s_.fmGain[1] = gain[1];
}

void PnLockIn::KeepFmRecords(const double f[Meas::kChannels], const double lo[Meas::kChannels],
                             const int32_t column[Meas::kChannels], const double gain[Meas::kChannels], int32_t att,
                             const IfFound& found) {
  constexpr int kLast = Meas::kLevelSearchEntries - 1;
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    s_.levelSearch[ch][kLast][Meas::kSearchGain] = gain[ch];
    s_.levelSearch[ch][kLast][Meas::kSearchAmplitude] = PnAmplitude(found.power[ch]);
    s_.v[ch] = PnAmplitude(found.power[ch]);
    s_.cf[ch] = lo[ch] - (f[ch] <= Meas::kImageSideHz ? 1.0 : -1.0) * found.ifHz[ch];
    Meas::PnCarrierRecord& record = s_.records[ch];
    record.power = found.power[ch];
    record.frequency = s_.cf[ch];
    record.ifFrequency = found.ifHz[ch];
    record.column = column[ch];
    record.gain = gain[ch];
    record.attenuation = att;
  }
}

AnaHw::Status PnLockIn::AcquireIfFm(int32_t mode, bool carrierGiven, bool twoStage) {
  if (!Preamble(Meas::kIfStage)) return ANA_S_OK;
  const bool present1 = pn_.Channel1Present();
  const double f[Meas::kChannels] = {Meas::BoardHz(s_.f0), Meas::BoardHz(s_.f2)};
  const Meas::IfPathRow row = pn_.PathRow(mode, s_.band);
  double rowIf[Meas::kChannels] = {0, 0};
  FmOffsets(mode, f, twoStage, rowIf);
  const double lo[Meas::kChannels] = {f[0] + s_.offsets[0], f[1] + s_.offsets[1]};
  int32_t column[Meas::kChannels];
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    column[ch] = s_.fmFixedGain ? s_.fmLpf[ch] : row.column;
    if (!s_.fmFixedGain) s_.fmLpf[ch] = row.column;
  }
  RouteIf(f, column);
  for (IA4DspCtrl* a4 : b_.a4) {
    if (!a4) continue;
    IgnoreResult(a4->SetFrcnBw(0, false), Unchecked::kStep);
    IgnoreResult(a4->SetSamplerBw(Meas::kA4SamplerBwNarrow, false), Unchecked::kStep);
    IgnoreResult(a4->SetPllBw(0), Unchecked::kStep);
  }
  if (b_.a4[0]) IgnoreResult(b_.a4[0]->SetFrequencyPair(lo[0], lo[1]), Unchecked::kStep);
  double volts[Meas::kChannels] = {0, 0};
  MeasureDcOffsets(present1 ? Meas::kA3BothChannels : 0, volts);
  IfGain chosen;
  if (const int32_t hr = ChooseIfGain(carrierGiven, true, &chosen); hr < 0) return hr;
  FmFirstPass(column, chosen.gain, row.highPass, volts);
  PnWait(s_.waits[Meas::kWaitIf]);
  IfFound found;
  AcquirePass(present1, found);
  double gain[Meas::kChannels] = {s_.fmGain[0], s_.fmGain[1]};
  if (!s_.fmFixedGain) SearchFmGains(column, chosen.gain, row.highPass, volts, found, gain);
  FmGainPass(column, gain, row.highPass, volts);
  PnWait(s_.waits[Meas::kWaitIf]);
  AcquirePass(present1, found);
  KeepFmRecords(f, lo, column, gain, chosen.att, found);
  CheckIfFound(mode, found.ifHz, rowIf);
  FinishIfStage(rowIf[0], lo[0], present1);
  return ANA_S_OK;
}
