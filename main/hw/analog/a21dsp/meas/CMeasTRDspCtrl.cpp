#include "hw/analog/a21dsp/meas/CMeasTRDspCtrl.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA1DspCtrl.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;

namespace {

constexpr int32_t kKindCodes[4] = {0, 3, 1, 2};
constexpr int32_t kSpanColumns[6] = {3, 2, 0, 0, 0, 0};

bool KindCode(int32_t kind, int32_t* code) {
  if (kind < 0 || kind > 3) return false;
  *code = kKindCodes[kind];
  return true;
}

bool Accepted(int32_t hr) { return hr >= 0 || hr == 0x4080 || hr == 0x4081 || hr == ANA_E_NOTIMPL; }

}  // namespace

bool Meas::TrIfOffset(int32_t spanCode, double carrierHz, double* offset) {
  if (spanCode < 0 || spanCode > 5) return false;
  *offset = spanCode == 0 ? 54687500.0 : spanCode == 1 ? 27343750.0 : carrierHz < 3e7 ? 1953125.0 : 4394531.25;
  return true;
}

int32_t Meas::TrAttenuatorIndex(double db) { return static_cast<int32_t>(std::clamp(db, 0.0, 35.0) / 5.0); }

void CMeasTRDspCtrl::Initialize(const Meas::MeasBoards& boards) {
  boards_ = boards;
  Reset();
}

void CMeasTRDspCtrl::Reset() {
  settleUs_ = 30000;
  state_.ch1Lo = 1e9;
  state_.k2 = 0;
}

int32_t CMeasTRDspCtrl::LoadTable(int32_t n, const double* values) {
  if (n < 1 || !values) return ANA_E_FAIL;
  settleUs_ = static_cast<int32_t>(values[0] + 0.5);
  if (boards_.a3) boards_.a3->SetDelayCalibration(n - 1, values + 1);
  return ANA_S_OK;
}

int32_t CMeasTRDspCtrl::Setup(CMeasDspCtrl& meas, const Meas::TrSetup& rq) {
  const int32_t m = rq.mode;
  int32_t kind = 0;
  bool used0 = false, used1 = false;
  if (rq.both) {
    used0 = used1 = true;
    kind = m == 3 ? rq.ch0Kind : rq.ch1Kind;
  } else if (m == 3) {
    kind = rq.ch0Kind;
    used0 = true;
    used1 = kind == 3;
  } else {
    kind = rq.ch1Kind;
    used0 = kind == 2;
    used1 = m == 2;
  }
  int32_t code0 = 0, code1 = 0;
  double ifOffset = 0.0;
  if ((used0 && !KindCode(rq.ch0Kind, &code0)) || (used1 && !KindCode(rq.ch1Kind, &code1)) ||
      !Meas::TrIfOffset(rq.ch1Span, rq.ch1Carrier, &ifOffset))
    return ANA_E_FAIL;
  if (boards_.a6) boards_.a6->SetRfDividerEnable(0, false);
  Meas::TrState& s = state_;
  s.attIndex = rq.deriveAtt ? Meas::TrAttenuatorIndex(10.0 + 5.0 * std::floor(rq.level * 0.2)) : rq.attIndex;
  s.channelMode = rq.channelMode;
  s.kind = kind;
  s.ch0Used = used0, s.ch1Used = used1;
  s.k1 = rq.ch0Stages;
  s.k2 = rq.ch1Stages;
  const double sign = rq.ch1Carrier <= 5e9 ? 1.0 : -1.0;
  s.ch1IfOffset = ifOffset;
  s.ch1LoSign = sign > 0 ? 1 : -1;
  s.ch1Lo = ifOffset * sign + rq.ch1Carrier;
  if (IA1DspCtrl* a1 = boards_.a1) {
    int32_t current = -1;
    a1->GetAttenuator(&current);
    if (current != s.attIndex) a1->SetAttenuator(s.attIndex);
  }
  for (IA4DspCtrl* a4 : boards_.a4) {
    if (!a4) continue;
    a4->SetFrcnBw(1, false);
    a4->SetSamplerBw(0, false);
    a4->SetPllBw(0);
  }
  if (boards_.a4[0]) {
    if (used1)
      boards_.a4[0]->SetFrequencyPair(s.ch1Lo, s.ch1Lo);
    else
      boards_.a4[0]->SetFrequencyPair(-1.0, -1.0);
  }
  if (used0) SetupChannel0(rq, code0);
  if (used1) SetupChannel1(meas, rq, code1);
  if (IA3DspCtrl* a3 = boards_.a3) {
    a3->SetChannelMode(rq.channelMode);
    a3->SetChannelPair(rq.channelPair);
    if (used0 || used1) a3->ApplyChannelConfig(used0 && used1 ? 3 : used0 ? 0 : 1);
    int values[7] = {};
    double level = 0.0;
    if (used0) {
      a3->GetChannelConfig(0, values, &level, s.ch0Freqs.data());
      std::copy(values, values + 6, s.ch0Config.begin());
      s.ch0Value = level;
    }
    if (used1) {
      a3->GetChannelConfig(1, values, &level, s.ch1Freqs.data());
      std::copy(values, values + 6, s.ch1Config.begin());
      s.ch1Value = level;
    }
  }
  s.k1 = std::clamp(s.k1, 0, 22);
  s.k2 = std::clamp(s.k2, 0, 22);
  if (settleUs_ > 0) AnaHw::BoardWait(static_cast<uint32_t>(settleUs_));
  return ANA_S_OK;
}

void CMeasTRDspCtrl::SetupChannel0(const Meas::TrSetup& rq, int32_t kindCode) {
  IA6DspCtrl* a6 = boards_.a6;
  IA3DspCtrl* a3 = boards_.a3;
  const int32_t ratio = rq.ch0DividerRatio != 0 ? rq.ch0DividerRatio : 1;
  if (a6) {
    a6->SetPathMode(0, 2);
    a6->SetIfGain(0, 10.0, 1, true);
    int32_t range = 0, current = 0;
    a6->GetRfDivider(0, &range, &current);
    if ((range != 0) != (rq.ch0DividerRange != 0) || current != rq.ch0DividerRatio)
      a6->SetRfDivider(0, rq.ch0DividerRange != 0 ? 1 : 0, rq.ch0DividerRatio);
  }
  state_.ch0Level = rq.ch0Level;
  if (a3) {
    const auto& b = rq.ch0ConfigB;
    a3->SetChannelConfigB(0, 2.5e7, rq.ch0Stages, b[0], b[1], b[2], b[3], b[4]);
    a3->SetChannelFrequencies(0, rq.ch0Freq1, rq.ch0Freq2);
    a3->SetChannelConfigA(0, rq.ch0Int, static_cast<int>(rq.ch0ValueB / ratio), 0, rq.ch0ValueA / 0.88 / ratio,
                          std::pow(10.0, 0.05 * rq.ch0Level - 0.5));
    a3->SetChannelKind(0, kindCode);
  }
  if (a6) a6->SetRfDividerEnable(0, true);
}

void CMeasTRDspCtrl::SetupChannel1(CMeasDspCtrl& meas, const Meas::TrSetup& rq, int32_t kindCode) {
  IA6DspCtrl* a6 = boards_.a6;
  IA3DspCtrl* a3 = boards_.a3;
  int32_t band = 0;
  if (a6) {
    a6->SetRfBandSelect(1, 0);
    a6->SetPathMode(1, 0);
    a6->SetFrequency(1, rq.ch1Carrier);
    a6->GetRfBand(1, &band);
  }
  double g = 0.0;
  const int32_t hr = meas.SelectIfGain(state_.attIndex, band, static_cast<float>(rq.level), &g, false);
  if (!Accepted(hr)) return;
  const size_t k = static_cast<size_t>(std::clamp(static_cast<int>(g * 0.1), 0, 3));
  const double corr = band == 0 ? rq.corrBand0[k] + rq.offsetBand0 : rq.corrOther[k] + rq.offsetOther;
  float corrected = 0.0f;
  meas.CorrectInputLevel(static_cast<float>(rq.ch1LevelRef - corr + rq.level), &corrected);
  state_.ch1Level = corrected;
  const int32_t column = kSpanColumns[rq.ch1Span];
  if (a6) {
    a6->SetIfLpf(1, column, true);
    a6->SetIfGain(1, g, 1, true);
  }
  meas.CalibrateA6Offset(1, column, g, 1);
  if (a6) a6->SetOffsetCancelMode(1, 0);
  if (a3) {
    const auto& b = rq.ch1ConfigB;
    a3->SetChannelConfigB(1, state_.ch1IfOffset, rq.ch1Stages, b[0], b[1], b[2], b[3], b[4]);
    a3->SetChannelFrequencies(1, rq.ch1Freq1, rq.ch1Freq2);
    a3->SetChannelConfigA(1, rq.ch1Int, static_cast<int>(-state_.ch1LoSign * rq.ch1ValueB), 0, rq.ch1ValueA / 0.88,
                          std::pow(10.0, 0.05 * corrected - 0.5));
    a3->SetChannelKind(1, kindCode);
  }
}

int32_t CMeasTRDspCtrl::ReadData(int32_t n, float* values) {
  if (!boards_.a3) return ANA_E_FAIL;
  int parts = 0, words = 0;
  boards_.a3->FetchDdfDataN(0, n, values, &parts, &words);
  return parts * words != n ? ANA_E_FAIL : ANA_S_OK;
}

int32_t CMeasTRDspCtrl::ReadBlock(int32_t n, float* values) {
  if (!boards_.a3) return ANA_E_FAIL;
  int parts = 0, words = 0;
  boards_.a3->FetchDdfDataN(1, n, values, &parts, &words);
  if (parts * words != n) return ANA_E_FAIL;
  if (boards_.a4[1]) boards_.a4[1]->CheckLocalLock();
  return ANA_S_OK;
}
