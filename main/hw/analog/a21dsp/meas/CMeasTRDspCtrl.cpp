#include "hw/analog/a21dsp/meas/CMeasTRDspCtrl.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/MeasConstants.h"
#include "hw/analog/a21dsp/meas/PnState.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA1DspCtrl.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;
using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// The TR modes: channel 0 (wide), channel 1 (narrow); a channel-0 kind
// that also takes channel 1 and a channel-1 kind that also takes channel 0.
constexpr int32_t kTrModeChannel0 = 3;
constexpr int32_t kTrModeChannel1 = 2;
constexpr int32_t kKindWithChannel1 = 3;
constexpr int32_t kKindWithChannel0 = 2;
// The A3 channel kind code of each record kind, the IF low pass of each
// span code, and the channel-1 IF offset of each span code (Hz; the codes
// from 2 on take the low or the high one by the carrier).
constexpr int32_t kKindCodes[4] = {0, 3, 1, 2};
constexpr int32_t kSpanColumns[6] = {3, 2, 0, 0, 0, 0};
constexpr double kSpanIfOffsets[2] = {54687500.0, 27343750.0};
constexpr double kNarrowIfOffsetLow = 1953125.0;
constexpr double kNarrowIfOffsetHigh = 4394531.25;
constexpr double kNarrowLowCarrierHz = 3e7;
constexpr int32_t kSpanCodes = 6;
// Reset: channel 1's LO (Hz); the LO pair that parks both oscillators.
constexpr double kPresetChannel1Lo = 1e9;
constexpr double kParkedLo = -1.0;
// The attenuator index from the level: 10 dB above the level rounded down
// to 5 dB steps.
constexpr double kAttenuatorAboveLevelDb = 10.0;
constexpr double kLevelStepsPerDb = 0.2;
// The A3 channel configuration: channel 0's IF, the value's divisor, the
// level's amplitude 10^(0.05 level - 0.5); ApplyChannelConfig's code for
// both channels; the stages a state block holds at most.
constexpr double kChannel0If = 2.5e7;
constexpr double kConfigDivisor = 0.88;
constexpr double kAmplitudeOffset = 0.5;
constexpr int32_t kConfigBothChannels = 3;
constexpr int32_t kMostStages = 22;
constexpr int kConfigWords = 6;
// Channel 0 through the divider at this IF gain (dB).
constexpr double kChannel0GainDb = 10.0;

bool KindCode(int32_t kind, int32_t* code) {
  if (kind < 0 || kind > 3) return false;
  *code = kKindCodes[kind];
  return true;
}

double LevelAmplitude(double db) { return std::pow(10.0, 0.05 * db - kAmplitudeOffset); }

}  // namespace

bool Meas::TrIfOffset(int32_t spanCode, double carrierHz, double* offset) {
  if (spanCode < 0 || spanCode >= kSpanCodes) return false;
  *offset = spanCode < 2                      ? kSpanIfOffsets[spanCode]
            : carrierHz < kNarrowLowCarrierHz ? kNarrowIfOffsetLow
                                              : kNarrowIfOffsetHigh;
  return true;
}

int32_t Meas::TrAttenuatorIndex(double db) {
  const double most = Meas::kAttenuatorStepDb * Meas::kMaxAttenuatorIndex;
  return static_cast<int32_t>(std::clamp(db, 0.0, most) / Meas::kAttenuatorStepDb);
}

void CMeasTRDspCtrl::Initialize(const Meas::MeasBoards& boards) {
  boards_ = boards;
  Reset();
}

void CMeasTRDspCtrl::Reset() {
  settleUs_ = Meas::kTrPresetSettleUs;
  state_.ch1Lo = kPresetChannel1Lo;
  state_.k2 = 0;
}

AnaHw::Status CMeasTRDspCtrl::LoadTable(int32_t n, const double* values) {
  if (n < 1 || !values) return ANA_E_FAIL;
  settleUs_ = static_cast<int32_t>(values[0] + 0.5);
  if (boards_.a3) IgnoreResult(boards_.a3->SetDelayCalibration(n - 1, values + 1), Unchecked::kStep);
  return ANA_S_OK;
}

// The channels a record uses and the kind of the one set up last.
CMeasTRDspCtrl::Channels CMeasTRDspCtrl::ChannelsOf(const Meas::TrSetup& rq) {
  Channels c;
  if (rq.both) {
    c.used0 = c.used1 = true;
    c.kind = rq.mode == kTrModeChannel0 ? rq.ch0Kind : rq.ch1Kind;
  } else if (rq.mode == kTrModeChannel0) {
    c.kind = rq.ch0Kind;
    c.used0 = true;
    c.used1 = c.kind == kKindWithChannel1;
  } else {
    c.kind = rq.ch1Kind;
    c.used0 = c.kind == kKindWithChannel0;
    c.used1 = rq.mode == kTrModeChannel1;
  }
  return c;
}

// Both A4s on the set-up's loops; channel 0's pair on channel 1's LO, or
// parked when channel 1 is not used.
void CMeasTRDspCtrl::SetA4Loops(bool used1) {
  for (IA4DspCtrl* a4 : boards_.a4) {
    if (!a4) continue;
    IgnoreResult(a4->SetFrcnBw(1, false), Unchecked::kStep);
    IgnoreResult(a4->SetSamplerBw(Meas::kA4SamplerBwWide, false), Unchecked::kStep);
    IgnoreResult(a4->SetPllBw(0), Unchecked::kStep);
  }
  if (IA4DspCtrl* a4 = boards_.a4[0]) {
    const double lo = used1 ? state_.ch1Lo : kParkedLo;
    IgnoreResult(a4->SetFrequencyPair(lo, lo), Unchecked::kStep);
  }
}

// The A3's channel mode and pair, the configuration applied and read back
// into the state's blocks.
void CMeasTRDspCtrl::ApplyA3Channels(const Meas::TrSetup& rq, bool used0, bool used1) {
  IA3DspCtrl* a3 = boards_.a3;
  if (!a3) return;
  IgnoreResult(a3->SetChannelMode(rq.channelMode), Unchecked::kStep);
  IgnoreResult(a3->SetChannelPair(rq.channelPair), Unchecked::kStep);
  if (used0 || used1)
    IgnoreResult(a3->ApplyChannelConfig(used0 && used1 ? kConfigBothChannels : used0 ? 0 : 1), Unchecked::kStep);
  int values[kConfigWords + 1] = {};
  double level = 0.0;
  Meas::TrState& s = state_;
  // The block's six ints are the configuration's points, pre- and
  // post-trigger samples, raw words, N and count multiplier; its stage
  // count (the fifth value read) is the block's own exponent.
  auto keep = [&values](std::array<int32_t, kConfigWords>& block) {
    constexpr int kTaken[kConfigWords] = {0, 1, 2, 3, 5, 6};
    for (int i = 0; i < kConfigWords; ++i) block[static_cast<size_t>(i)] = values[kTaken[i]];
  };
  if (used0) {
    IgnoreResult(a3->GetChannelConfig(0, values, &level, s.ch0Freqs.data()), Unchecked::kReadBack);
    keep(s.ch0Config);
    s.ch0Value = level;
  }
  if (used1) {
    IgnoreResult(a3->GetChannelConfig(1, values, &level, s.ch1Freqs.data()), Unchecked::kReadBack);
    keep(s.ch1Config);
    s.ch1Value = level;
  }
}

AnaHw::Status CMeasTRDspCtrl::Setup(CMeasDspCtrl& meas, const Meas::TrSetup& rq) {
  const Channels used = ChannelsOf(rq);
  int32_t code0 = 0, code1 = 0;
  double ifOffset = 0.0;
  if ((used.used0 && !KindCode(rq.ch0Kind, &code0)) || (used.used1 && !KindCode(rq.ch1Kind, &code1)) ||
      !Meas::TrIfOffset(rq.ch1Span, rq.ch1Carrier, &ifOffset))
    return ANA_E_FAIL;
  if (boards_.a6) IgnoreResult(boards_.a6->SetRfDividerEnable(0, false), Unchecked::kStep);
  Meas::TrState& s = state_;
  const double derived = kAttenuatorAboveLevelDb + Meas::kAttenuatorStepDb * std::floor(rq.level * kLevelStepsPerDb);
  s.attIndex = rq.deriveAtt ? Meas::TrAttenuatorIndex(derived) : rq.attIndex;
  s.channelMode = rq.channelMode;
  s.kind = used.kind;
  s.ch0Used = used.used0;
  s.ch1Used = used.used1;
  s.k1 = rq.ch0Stages;
  s.k2 = rq.ch1Stages;
  const double sign = rq.ch1Carrier <= Meas::kImageSideHz ? 1.0 : -1.0;
  s.ch1IfOffset = ifOffset;
  s.ch1LoSign = sign > 0 ? 1 : -1;
  s.ch1Lo = ifOffset * sign + rq.ch1Carrier;
  if (IA1DspCtrl* a1 = boards_.a1) {
    int32_t current = -1;
    IgnoreResult(a1->GetAttenuator(&current), Unchecked::kReadBack);
    if (current != s.attIndex) IgnoreResult(a1->SetAttenuator(s.attIndex), Unchecked::kStep);
  }
  SetA4Loops(used.used1);
  if (used.used0) SetupChannel0(rq, code0);
  if (used.used1) SetupChannel1(meas, rq, code1);
  ApplyA3Channels(rq, used.used0, used.used1);
  s.k1 = std::clamp(s.k1, 0, kMostStages);
  s.k2 = std::clamp(s.k2, 0, kMostStages);
  if (settleUs_ > 0) AnaHw::BoardWait(static_cast<uint32_t>(settleUs_));
  return ANA_S_OK;
}

void CMeasTRDspCtrl::SetupChannel0(const Meas::TrSetup& rq, int32_t kindCode) {
  IA6DspCtrl* a6 = boards_.a6;
  IA3DspCtrl* a3 = boards_.a3;
  const int32_t ratio = rq.ch0DividerRatio != 0 ? rq.ch0DividerRatio : 1;
  if (a6) {
    IgnoreResult(a6->SetPathMode(0, Meas::kA6PathDivider), Unchecked::kStep);
    IgnoreResult(a6->SetIfGain(0, kChannel0GainDb, Meas::kGainTypeLow, true), Unchecked::kStep);
    int32_t range = 0, current = 0;
    IgnoreResult(a6->GetRfDivider(0, &range, &current), Unchecked::kReadBack);
    if ((range != 0) != (rq.ch0DividerRange != 0) || current != rq.ch0DividerRatio)
      IgnoreResult(a6->SetRfDivider(0, rq.ch0DividerRange != 0 ? 1 : 0, rq.ch0DividerRatio), Unchecked::kStep);
  }
  state_.ch0Level = rq.ch0Level;
  if (a3) {
    const auto& b = rq.ch0ConfigB;
    IgnoreResult(a3->SetChannelConfigB(0, kChannel0If, rq.ch0Stages, b[0], b[1], b[2], b[3], b[4]), Unchecked::kStep);
    IgnoreResult(a3->SetChannelFrequencies(0, rq.ch0Freq1, rq.ch0Freq2), Unchecked::kStep);
    IgnoreResult(a3->SetChannelConfigA(0, rq.ch0Int, static_cast<int>(rq.ch0ValueB / ratio), 0,
                                       rq.ch0ValueA / kConfigDivisor / ratio, LevelAmplitude(rq.ch0Level)),
                 Unchecked::kStep);
    IgnoreResult(a3->SetChannelKind(0, kindCode), Unchecked::kStep);
  }
  if (a6) IgnoreResult(a6->SetRfDividerEnable(0, true), Unchecked::kStep);
}

void CMeasTRDspCtrl::SetupChannel1(CMeasDspCtrl& meas, const Meas::TrSetup& rq, int32_t kindCode) {
  IA6DspCtrl* a6 = boards_.a6;
  IA3DspCtrl* a3 = boards_.a3;
  int32_t band = 0;
  if (a6) {
    IgnoreResult(a6->SetRfBandSelect(1, Meas::kA6BandAuto), Unchecked::kStep);
    IgnoreResult(a6->SetPathMode(1, Meas::kA6PathIf), Unchecked::kStep);
    IgnoreResult(a6->SetFrequency(1, rq.ch1Carrier), Unchecked::kStep);
    IgnoreResult(a6->GetRfBand(1, &band), Unchecked::kReadBack);
  }
  double g = 0.0;
  const int32_t hr = meas.SelectIfGain(state_.attIndex, band, static_cast<float>(rq.level), &g, false);
  if (!Meas::IfGainAccepted(hr)) return;
  // The record's level correction of the gain's 10 dB step.
  constexpr int kLastGainStep = 3;
  const size_t k = static_cast<size_t>(std::clamp(static_cast<int>(g * 0.1), 0, kLastGainStep));
  const double corr = band == 0 ? rq.corrBand0[k] + rq.offsetBand0 : rq.corrOther[k] + rq.offsetOther;
  float corrected = 0.0f;
  IgnoreResult(meas.CorrectInputLevel(static_cast<float>(rq.ch1LevelRef - corr + rq.level), &corrected),
               Unchecked::kAlwaysOk);
  state_.ch1Level = corrected;
  const int32_t column = kSpanColumns[rq.ch1Span];
  if (a6) {
    IgnoreResult(a6->SetIfLpf(1, column, true), Unchecked::kStep);
    IgnoreResult(a6->SetIfGain(1, g, Meas::kGainTypeLow, true), Unchecked::kStep);
  }
  IgnoreResult(meas.CalibrateA6Offset(1, column, g, Meas::kGainTypeLow), Unchecked::kStep);
  if (a6) IgnoreResult(a6->SetOffsetCancelMode(1, Meas::kOffsetCancelWithSteps), Unchecked::kStep);
  if (a3) {
    const auto& b = rq.ch1ConfigB;
    IgnoreResult(a3->SetChannelConfigB(1, state_.ch1IfOffset, rq.ch1Stages, b[0], b[1], b[2], b[3], b[4]),
                 Unchecked::kStep);
    IgnoreResult(a3->SetChannelFrequencies(1, rq.ch1Freq1, rq.ch1Freq2), Unchecked::kStep);
    IgnoreResult(a3->SetChannelConfigA(1, rq.ch1Int, static_cast<int>(-state_.ch1LoSign * rq.ch1ValueB), 0,
                                       rq.ch1ValueA / kConfigDivisor, LevelAmplitude(corrected)),
                 Unchecked::kStep);
    IgnoreResult(a3->SetChannelKind(1, kindCode), Unchecked::kStep);
  }
}

AnaHw::Status CMeasTRDspCtrl::ReadData(int32_t n, float* values) {
  if (!boards_.a3) return ANA_E_FAIL;
  int parts = 0, words = 0;
  IgnoreResult(boards_.a3->FetchDdfDataN(0, n, values, &parts, &words), Unchecked::kReadBack);
  return parts * words != n ? ANA_E_FAIL : ANA_S_OK;
}

AnaHw::Status CMeasTRDspCtrl::ReadBlock(int32_t n, float* values) {
  if (!boards_.a3) return ANA_E_FAIL;
  int parts = 0, words = 0;
  IgnoreResult(boards_.a3->FetchDdfDataN(1, n, values, &parts, &words), Unchecked::kReadBack);
  if (parts * words != n) return ANA_E_FAIL;
  if (boards_.a4[1]) IgnoreResult(boards_.a4[1]->CheckLocalLock(), Unchecked::kStep);
  return ANA_S_OK;
}
