// The FM form of the PN sweep's stage 2 and the loop calibration of stage
// 3 (PLL in mode 0, FLL in modes 1 and 2), with the offset adjustment and
// the IF gain corrections they use. The noise acquisitions are empty on
// the host: each waits its time and yields no points.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/PnLockIn.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The lookup's answer for a band or column outside its table: E_FAIL's
// value as a number.
constexpr double kNoEntry = 2147500037.0;

double Clamped(double hz) { return std::clamp(hz, 9e6, 8e9); }
void Wait(int32_t us) {
  if (us > 0) AnaHw::BoardWait(static_cast<uint32_t>(us));
}
double Level(double power) { return power > 0 ? 10.0 * std::log10(1000.0 * power) : -200.0; }

}  // namespace

// The IF gain correction entry of a channel, A6 band and column for a gain
// (selector 0: table A, 1: B by gain step, 2: C by 2.5 dB step).
double CMeasPNDspCtrl::CorrectionEntry(int ch, int32_t band, int32_t column, double x, int selector) const {
  const int b = band == 0 ? 0 : band == 1 ? 1 : band == 3 ? 2 : -1;
  if (b < 0 || column < 0 || column > 3 || ch < 0 || ch > 1) return kNoEntry;
  const size_t i = static_cast<size_t>(12 * ch + 4 * b + column);
  if (selector == 0) return tableA_[i];
  if (selector == 1) return tableB_[4 * i + (x < 5 ? 0 : x < 15 ? 1 : x < 25 ? 2 : 3)];
  const size_t s = x < 1.25 ? 0 : x < 26.25 ? 1 + static_cast<size_t>((x - 1.25) / 2.5) : 11;
  return tableC_[12 * i + std::min<size_t>(s, 11)];
}

double PnLockIn::ReadCorrectionDb(int ch, double x, int selector) {
  int32_t band = 0, column = 0;
  if (b_.a6) {
    b_.a6->GetRfBand(ch, &band);
    b_.a6->GetIfLpf(ch, &column);
  }
  const double entry = pn_.CorrectionEntry(ch, band, column, x, selector);
  return entry == 0.0 ? x : 10.0 * std::log10(1.0 / entry);
}

void PnLockIn::UpdateCorrections(int ch) {
  int32_t band = 0, column = 0;
  if (b_.a6) {
    b_.a6->GetRfBand(ch, &band);
    b_.a6->GetIfLpf(ch, &column);
  }
  double carrier = pn_.CorrectionEntry(ch, band, column, pn_.carrierGain_, 1);
  double noise = pn_.CorrectionEntry(ch, band, column, pn_.noiseGain_, 0);
  if (carrier == 0.0 || noise == 0.0) {
    carrier = std::pow(10.0, -pn_.carrierGain_ / 10.0);
    noise = std::pow(10.0, -pn_.noiseGain_ / 10.0);
  }
  pn_.corrections_[ch] = noise;
  pn_.corrections_[2 + ch] = carrier;
}

void PnLockIn::Acquisition(int32_t waitUs, bool) { pn_.EmptyAcquisition(waitUs); }

void PnLockIn::BuildTable() {
  if (!rq_.buildTable || !b_.a3) return;
  b_.a3->SetOp1458(false);
  b_.a3->SetupPnMeasurement(rq_.tableStart, rq_.tableStop, rq_.tableArg1, rq_.tableArg2, rq_.tableArg3,
                            rq_.tableArg4);
  pn_.tableBuilt_ = true;
}

void PnLockIn::SelectChannels() {
  if (b_.a4[0]) b_.a4[0]->SelectChannel(0);
  if (pn_.Channel1Present() && b_.a4[1]) b_.a4[1]->SelectChannel((pn_.switches_ & 2) ? 0 : 1);
  for (IA4DspCtrl* a4 : b_.a4)
    if (a4) a4->SetReg81(true);
}

// Programs one channel's loop filter for a bandwidth and an amplitude and
// reads it back: config = {loop value achieved, corner 1, corner 2}.
void PnLockIn::ProgramLoop(int ch, double bandwidth, double amplitude, const double k[2], double config[3]) {
  IA3DspCtrl* a3 = b_.a3;
  IA4DspCtrl* a4 = ch == 1 && pn_.Channel1Present() ? b_.a4[1] : b_.a4[0];
  if (!a3 || !a4) return;
  double kv = 0.0, ratio = 0.0;
  a4->GetPretuneValue(&kv);
  const double s = a3->GetScaleA();
  const double denominator = s * amplitude * kv;
  double gain = denominator != 0.0 ? bandwidth / denominator : 0.0;
  double c1 = bandwidth * k[0], c2 = bandwidth * k[1];
  a3->SetPllLoopFilter(ch, gain, c1, c2);
  a3->GetPllLoopValues(ch, &gain, &c1, &c2);
  config[0] = s * gain * amplitude * kv;
  config[1] = c1;
  config[2] = c2;
  a4->GetFrcnRatio(&ratio);
  a3->SetPllFrequency(ch, ratio);
}

void PnLockIn::SetupIfPath(bool fm) {
  IA6DspCtrl* a6 = b_.a6;
  if (!a6) return;
  for (int ch = 0; ch < 2; ++ch)
    if (pn_.lockMode_ & 1) a6->SetRfBandSelect(ch, 0);
  a6->SetRfDividerEnable(0, false);
  a6->SetFrequency(0, Clamped(pn_.f0_));
  a6->SetFrequency(1, Clamped(pn_.f2_));
  const int32_t column = pn_.PathRow(0, pn_.band_).column;
  for (int ch = 0; ch < 2; ++ch) {
    a6->SetPathMode(ch, 0);
    if (fm) {
      a6->SetIfLpf(ch, pn_.fmLpf_[ch], true);
      a6->SetIfGain(ch, pn_.fmGain_[ch], 2, true);
    } else {
      a6->SetIfLpf(ch, column, true);
      a6->SetIfGain(ch, pn_.carrierGain_, pn_.carrierGain_ < 20 ? 1 : 0, true);
    }
  }
  a6->SetOffsetCancelOffset(0, pn_.dc_[0]);
  a6->SetOffsetCancelOffset(1, pn_.dc_[1]);
  for (int ch = 0; ch < 2; ++ch) a6->SetOffsetCancelMode(ch, 0);
}

void PnLockIn::AdjustOffsets(bool am) {
  IA3DspCtrl* a3 = b_.a3;
  if (!a3) return;
  const bool scaleOk = pn_.mscale_ >= 0;
  const bool amAdj = am && pn_.amDcOffset_;
  const bool fmAdj = !am && pn_.fmDcOffset_ && pn_.fllLock_;
  const bool adj = amAdj || fmAdj;
  if (!scaleOk && !adj) {
    Wait(pn_.offsetWait_);
    a3->SetDetectorHdataClear(3);
    return;
  }
  int shift = 0;
  if (scaleOk)
    a3->SetDetectorOscale(0);
  else
    a3->GetDetectorOscale(&shift);
  if (amAdj) a3->SetDetectorAmofst(3, 0);
  if (fmAdj) a3->SetDetectorFmofst(3, 0);
  Wait(pn_.offsetWait_);
  a3->SetDetectorHdataClear(3);
  Wait(pn_.waits_[10]);
  int e[2] = {0, 0};
  float m[2] = {0, 0};
  a3->GetDetectorMean(0, adj, &e[0], &m[0]);
  a3->GetDetectorMean(1, adj, &e[1], &m[1]);
  if (adj)
    for (int ch = 0; ch < 2; ++ch) {
      const float mean = static_cast<float>(std::ldexp(m[ch], -shift));
      if (am)
        a3->SetDetectorAmofst(ch, -mean);
      else
        a3->SetDetectorFmofst(ch, -mean);
    }
  if (scaleOk) {
    const int n = std::min(e[0], e[1]) + shift - pn_.mscale_;
    if (n >= 0) a3->SetDetectorOscale(n);
  }
  a3->SetDetectorHdataClear(3);
}

int32_t PnLockIn::CalibratePll(Meas::PnSetupAnswer* rs) {
  if (!Preamble(2)) return ANA_S_OK;
  IA3DspCtrl* a3 = b_.a3;
  const bool acquire = rq_.points > 0;
  const double c1 = Clamped(pn_.cf_[0]), c2 = Clamped(pn_.cf_[1]);
  const Meas::PllLoop& loop = pn_.loop_;
  const bool low = std::min(c1, c2) < loop.bwThreshold;
  const bool narrow = pn_.selector_ == 1 || (pn_.selector_ == -1 && pn_.noiseGain_ >= 20);
  const bool ultra = pn_.ultraNarrow_ && loop.uThreshold <= pn_.noiseGain_;
  const bool lowUltra = pn_.ultraNarrow_ && loop.lfuThreshold <= pn_.noiseGain_;
  if (!(pn_.lockMode_ & 2) || !pn_.stageDone_[1]) SetupIfPath(false);
  UpdateCorrections(0);
  UpdateCorrections(1);
  const double raw[2] = {pn_.v_[0], pn_.v_[1]};
  double corrected[2];
  for (int ch = 0; ch < 2; ++ch)
    corrected[ch] = pn_.corrections_[ch] != 0.0 ? raw[ch] * std::sqrt(pn_.corrections_[2 + ch] / pn_.corrections_[ch])
                                                 : raw[ch];
  if (a3) {
    a3->SetDetectorMode(0, 0);
    a3->SetPllLoopMode(3, 0);
  }
  Wait(2);
  for (IA4DspCtrl* a4 : b_.a4)
    if (a4) a4->SetReg81(false), a4->SetFrcnBw(0, false), a4->SetSamplerBw(pn_.sampler_ == 1 ? 1 : 0, false);
  if (b_.a4[0]) b_.a4[0]->SetFrequencyPair(c1, c2);
  Wait(pn_.waits_[4]);
  const double wide = low ? loop.lfWideband : loop.wideband;
  double nb = low ? (lowUltra ? loop.lfUNarrowband : loop.lfNarrowband) : (ultra ? loop.uNarrowband : loop.narrowband);
  if (!narrow) nb = wide;
  pn_.selectedNarrow_ = nb;
  const double kWide[2] = {pn_.loopConst_[0], pn_.loopConst_[1]};
  const double kNarrow[2] = {narrow ? pn_.loopConst_[2] : pn_.loopConst_[0], narrow ? pn_.loopConst_[3] : pn_.loopConst_[1]};
  double config[3];
  if (a3) a3->SetPllLoopMode(3, 2);
  for (int ch = 0; ch < 2; ++ch) ProgramLoop(ch, wide, raw[ch], kWide, config);
  BuildTable();
  SelectChannels();
  if (a3) a3->SetPllLoopMode(3, 1);
  Acquisition(pn_.waits_[5], acquire);
  if (a3) a3->SetPllLoopMode(3, 2);
  for (int ch = 0; ch < 2; ++ch) ProgramLoop(ch, nb, raw[ch], kNarrow, config);
  if (narrow && !(pn_.switches_ & 1))
    for (IA4DspCtrl* a4 : b_.a4)
      if (a4) a4->SetFrcnBw(1, true);
  Wait(pn_.waits_[6]);
  if (a3) a3->SetPllLoopMode(3, 1);
  Acquisition(pn_.waits_[7], acquire);
  if (a3) a3->SetPllLoopMode(3, 2);
  for (int ch = 0; ch < 2; ++ch) ProgramLoop(ch, nb, corrected[ch], kNarrow, pn_.loopValues_[ch]);
  if (b_.a6)
    for (int ch = 0; ch < 2; ++ch) b_.a6->SetIfGain(ch, pn_.noiseGain_, 0, true);
  Wait(pn_.waits_[8]);
  if (a3) a3->SetPllLoopMode(3, 1);
  Acquisition(pn_.waits_[9], acquire);
  if (a3) a3->SetPllLoopMode(3, 3);
  pn_.ResetStatus();
  rs->count1 = rs->count2 = rs->count3 = 0;
  pn_.stageDone_[2] = true;
  return ANA_S_OK;
}

int32_t PnLockIn::CalibrateFll(Meas::PnSetupAnswer* rs) {
  if (!Preamble(2)) return ANA_S_OK;
  IA3DspCtrl* a3 = b_.a3;
  const int32_t mode = rq_.mode;
  if (!(pn_.lockMode_ & 2) || !pn_.stageDone_[1]) SetupIfPath(true);
  const int32_t d = mode == 2 ? (pn_.band_ == 0 ? 2 : pn_.band_ == 1 ? 1 : 0) : 0;
  if (a3) {
    a3->SetDetectorMode(mode, pn_.fmBandPass_ == 4 ? d : pn_.fmBandPass_);
    a3->SetDetectorLpf(pn_.fmLowPass_ == 4 ? d : pn_.fmLowPass_);
    a3->SetPllLoopMode(3, 0);
  }
  Wait(2);
  for (IA4DspCtrl* a4 : b_.a4)
    if (a4) a4->SetReg81(false);
  const bool fll = pn_.fllLock_ && (mode == 1 || (mode == 2 && pn_.band_ == 3));
  const double t = 2e-8;
  double slope[2] = {0, 0};
  if (fll && a3) {
    const double fs = a3->GetSampleRate(), k = a3->GetScaleK();
    for (int ch = 0; ch < 2; ++ch) {
      const double o = pn_.offsets_[ch], v = pn_.v_[ch];
      const double scale = 0.5 * k * k * v * v;
      a3->SetDetectorFmofst(ch, static_cast<float>(scale * std::sin(kTwoPi * t * (std::fabs(o) - fs / 4))));
      float x = 0.0f;
      double f = std::fabs(o);
      if (a3->GetDetectorFmofst(ch, &x) == ANA_S_OK && scale != 0.0)
        f = fs / 4 + std::asin(std::clamp(x / scale, -1.0, 1.0)) / (kTwoPi * t);
      slope[ch] = 0.5 * t * v * v * std::cos(kTwoPi * t * (f - fs / 4));
      pn_.offsets_[ch] = o < 0 ? -f : f;
    }
  }
  const double l1 = Clamped(pn_.cf_[0]) + pn_.offsets_[0], l2 = Clamped(pn_.cf_[1]) + pn_.offsets_[1];
  for (IA4DspCtrl* a4 : b_.a4)
    if (a4) a4->SetFrcnBw(0, false), a4->SetSamplerBw(1, false);
  if (b_.a4[0]) b_.a4[0]->SetFrequencyPair(l1, l2);
  Wait(pn_.waits_[4]);
  if (fll && a3) {
    const double s2 = a3->GetScaleB(), c5 = pn_.fllConst_;
    a3->SetPllLoopMode(3, 2);
    for (int ch = 0; ch < 2; ++ch) {
      IA4DspCtrl* a4 = ch == 1 && pn_.Channel1Present() ? b_.a4[1] : b_.a4[0];
      double kv = 0.0, ratio = 0.0;
      if (a4) a4->GetPretuneValue(&kv), a4->GetFrcnRatio(&ratio);
      kv *= kTwoPi;
      const double denominator = s2 * c5 * slope[ch] * kv;
      double gain = denominator != 0.0 ? 1.0 / denominator : 0.0;
      if (pn_.offsets_[ch] >= 0) gain = -gain;
      double c1 = c5 * pn_.fllBandwidth_, c2 = 0.0;
      a3->SetPllLoopFilter(ch, gain, c1, c2);
      a3->GetPllLoopValues(ch, &gain, &c1, &c2);
      a3->SetPllFrequency(ch, ratio);
      pn_.loopValues_[ch][0] = s2 * slope[ch] * kv * gain * c1;
      pn_.loopValues_[ch][1] = c1;
      pn_.loopValues_[ch][2] = c2;
    }
    BuildTable();
    SelectChannels();
    a3->SetPllLoopMode(3, 1);
    Acquisition(pn_.waits_[9], rq_.points > 0);
    pn_.ResetStatus();
    pn_.stageDone_[2] = true;
  } else {
    pn_.sequenceActive_ = false;
  }
  AdjustOffsets(mode == 2);
  rs->count1 = rs->count2 = rs->count3 = 0;
  return ANA_S_OK;
}

// One pass at the given gains: A6 gains with the high pass opened, DC
// offsets measured and cancelled, the row's high pass restored.
void PnLockIn::FmGainPass(const int32_t column[2], const double gain[2], int32_t highPass, double volts[2]) {
  IA6DspCtrl* a6 = b_.a6;
  if (a6)
    for (int ch = 0; ch < 2; ++ch) {
      a6->SetIfGain(ch, gain[ch], 2, true);
      a6->ApplyG1hForPath(ch, true);
      a6->SetIfHpf(ch, 2);
    }
  MeasureDcOffsets(pn_.Channel1Present() ? 3 : 0, volts);
  for (int ch = 0; ch < 2; ++ch) pn_.dc_[ch] = CancelOffset(ch, column[ch], gain[ch], 2, volts[ch]);
  if (a6)
    for (int ch = 0; ch < 2; ++ch) {
      a6->SetIfHpf(ch, highPass);
      a6->ApplyG1hForPath(ch, false);
    }
}

int32_t PnLockIn::AcquireIfFm(int32_t mode, bool carrierGiven, bool twoStage) {
  if (!Preamble(1)) return ANA_S_OK;
  IA6DspCtrl* a6 = b_.a6;
  const bool present1 = pn_.Channel1Present();
  const double f[2] = {Clamped(pn_.f0_), Clamped(pn_.f2_)};
  const Meas::IfPathRow row = pn_.PathRow(mode, pn_.band_);
  double rowIf[2] = {0, 0};
  for (int ch = 0; ch < 2; ++ch) {
    double offset = 0.0;
    if (mode == 2) {
      const CMeasPNDspCtrl::AmRow& am = pn_.AmRowFor(pn_.band_, f[ch]);
      offset = am.polarity[ch] * am.ifHz[ch] + (twoStage ? 0.0 : am.polarity[ch] * am.delta[ch]);
      rowIf[ch] = am.ifHz[ch];
    } else {
      const CMeasPNDspCtrl::FmRow& fm = pn_.fm_[f[ch] < 5e9 ? 0 : 1];
      offset = fm.polarity[ch] * fm.ifHz[ch];
      rowIf[ch] = fm.ifHz[ch];
    }
    pn_.offsets_[ch] = offset;
  }
  const double lo1 = f[0] + pn_.offsets_[0], lo2 = f[1] + pn_.offsets_[1];
  int32_t column[2];
  for (int ch = 0; ch < 2; ++ch) {
    column[ch] = pn_.fmFixedGain_ ? pn_.fmLpf_[ch] : row.column;
    if (!pn_.fmFixedGain_) pn_.fmLpf_[ch] = row.column;
  }
  if (b_.a3) b_.a3->SetDetectorMode(0, 0);
  if (a6) {
    for (int ch = 0; ch < 2; ++ch)
      if (pn_.lockMode_ & 1) a6->SetRfBandSelect(ch, 0);
    a6->SetRfDividerEnable(0, false);
    a6->SetFrequency(0, f[0]);
    a6->SetFrequency(1, f[1]);
    for (int ch = 0; ch < 2; ++ch) {
      a6->SetPathMode(ch, 0);
      a6->SetIfLpf(ch, column[ch], true);
      a6->SetIfHpf(ch, 2);
      a6->SetIfGain(ch, 0, 1, true);
      a6->SetOffsetCancelOffset(ch, 0);
      a6->SetOffsetCancelMode(ch, 0);
    }
  }
  for (IA4DspCtrl* a4 : b_.a4)
    if (a4) a4->SetFrcnBw(0, false), a4->SetSamplerBw(1, false), a4->SetPllBw(0);
  if (b_.a4[0]) b_.a4[0]->SetFrequencyPair(lo1, lo2);
  double volts[2] = {0, 0};
  MeasureDcOffsets(present1 ? 3 : 0, volts);
  int32_t att = 0, band = 0;
  meas_.GetInputAttenuation(&att);
  if (a6 && !carrierGiven) a6->GetRfBand(0, &band);
  double g = 0.0;
  const int32_t hr = meas_.SelectIfGain(att, band, static_cast<float>(pn_.p1_), &g, true);
  if (hr < 0 && hr != 0x4080 && hr != 0x4081 && hr != ANA_E_NOTIMPL) return hr;
  if (a6)
    for (int ch = 0; ch < 2; ++ch) {
      a6->SetIfHpf(ch, row.highPass);
      a6->SetIfGain(ch, g, 2, true);
      a6->ApplyG1hForPath(ch, true);
      a6->SetIfHpf(ch, 2);
    }
  for (int ch = 0; ch < 2; ++ch) CancelOffset(ch, column[ch], 0.0, 1, volts[ch]);
  const double gains0[2] = {g, g};
  FmGainPass(column, gains0, row.highPass, volts);
  Wait(pn_.waits_[3]);
  double ifHz[2] = {0, 0}, power[2] = {0, 0};
  Acquire(1, present1, ifHz, power, false);
  if (!present1) ifHz[1] = ifHz[0], power[1] = power[0];
  double gain[2] = {pn_.fmGain_[0], pn_.fmGain_[1]};
  if (!pn_.fmFixedGain_) {
    const double target = pn_.dbfs_ + 7.23;
    for (int ch = 0; ch < 2; ++ch) {
      const double need = target - Level(power[ch]) + ReadCorrectionDb(ch, g, 2);
      gain[ch] = 27.5;
      while (ReadCorrectionDb(ch, gain[ch], 2) + pn_.gofs_ > need && gain[ch] > 1.25) gain[ch] -= 2.5;
      pn_.levelSearch_[ch][0][0] = g;
      pn_.levelSearch_[ch][0][2] = 10.0 * std::sqrt(std::max(power[ch], 0.0));
    }
    bool settled[2] = {false, !present1};
    int wentDown[2] = {0, 0};
    int entry = 1;
    for (int round = 0; !(settled[0] && settled[1]) && round < 12; ++round) {
      FmGainPass(column, gain, row.highPass, volts);
      Wait(pn_.waits_[3]);
      Acquire(1, present1, ifHz, power, false);
      for (int ch = 0; ch < 2; ++ch) {
        pn_.levelSearch_[ch][entry][0] = gain[ch];
        pn_.levelSearch_[ch][entry][2] = 10.0 * std::sqrt(std::max(power[ch], 0.0));
      }
      entry = std::min(entry + 1, 4);
      for (int ch = 0; ch < (present1 ? 2 : 1); ++ch) {
        if (settled[ch]) continue;
        const double l = Level(power[ch]);
        if (round == 0) {
          if (l > target && gain[ch] > 1.25) {
            gain[ch] -= 2.5, wentDown[ch] = 1;
          } else if (l < target - 2 && gain[ch] < 26.25) {
            gain[ch] += 2.5, wentDown[ch] = -1;
          } else {
            settled[ch] = true;
          }
        } else if (wentDown[ch] > 0 && l > target && gain[ch] > 1.25) {
          gain[ch] -= 2.5;
        } else {
          if (wentDown[ch] < 0 && l > target) gain[ch] -= 2.5;
          settled[ch] = true;
        }
      }
    }
    pn_.fmGain_[0] = gain[0];
    pn_.fmGain_[1] = gain[1];
  }
  FmGainPass(column, gain, row.highPass, volts);
  Wait(pn_.waits_[3]);
  Acquire(1, present1, ifHz, power, false);
  if (!present1) ifHz[1] = ifHz[0], power[1] = power[0];
  const double lo[2] = {lo1, lo2};
  for (int ch = 0; ch < 2; ++ch) {
    pn_.levelSearch_[ch][4][0] = gain[ch];
    pn_.levelSearch_[ch][4][2] = 10.0 * std::sqrt(std::max(power[ch], 0.0));
    pn_.v_[ch] = 10.0 * std::sqrt(std::max(power[ch], 0.0));
    pn_.cf_[ch] = lo[ch] - (f[ch] <= 5e9 ? 1.0 : -1.0) * ifHz[ch];
    pn_.records_[ch].power = power[ch];
    pn_.records_[ch].frequency = pn_.cf_[ch];
    pn_.records_[ch].ifFrequency = ifHz[ch];
    pn_.records_[ch].column = column[ch];
    pn_.records_[ch].gain = gain[ch];
    pn_.records_[ch].attenuation = att;
  }
  const bool fll = pn_.fllLock_ && (mode == 1 || (mode == 2 && pn_.band_ == 3));
  const double tol = fll ? 2e7 : 1e6;
  bool bad = false;
  for (int ch = 0; ch < 2; ++ch) {
    const double dbm = 20.0 * std::log10(std::max(pn_.v_[ch], 1e-12)) + 10.0;
    if (dbm < -30.0 || std::fabs(ifHz[ch] - rowIf[ch]) > tol) bad = true;
  }
  if (bad) {
    status_ |= Meas::kIfNotFound;
    Raise(0x4401);
    pn_.errorPosted_ = true;
  }
  pn_.rowIf_ = rowIf[0];
  pn_.lo1_ = lo1;
  pn_.stageDone_[1] = true;
  if (b_.a4[0]) b_.a4[0]->CheckLocalLock();
  if (present1 && b_.a4[1]) b_.a4[1]->CheckLocalLock();
  return ANA_S_OK;
}
