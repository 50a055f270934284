#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"

#include <algorithm>
#include <cmath>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;

namespace {

using Row = Meas::IfPathRow;
constexpr double kClock = 62.5e6;

// IF path rows: A6 not of type 6 in mode 0, A6 of type 6, mode 2, other
// modes (one row, repeated so the lookup needs no special case).
constexpr std::array<Row, 4> kPathRows[4] = {
    {{{0, 0, 2, 5e6, 5, 512, 64, kClock / 256},
      {1, 1, 2, 10e6, 3, 512, 64, kClock / 64},
      {2, 2, 2, 40e6, 3, 512, 64, kClock / 64},
      {3, 3, 2, 100e6, 3, 512, 64, kClock / 64}}},
    {{{0, 0, 2, 5e6, 4, 512, 64, kClock / 256},
      {1, 1, 2, 10e6, 2, 512, 64, kClock / 64},
      {2, 2, 2, 40e6, 2, 256, 64, kClock / 64},
      {3, 2, 2, 40e6, 2, 256, 64, kClock / 64}}},
    {{{0, 2, 0, 20e6, 1, 512, 64, kClock / 4},
      {1, 2, 0, 20e6, 1, 512, 64, kClock / 2},
      {2, 3, 1, 40e6, 0, 512, 64, kClock},
      {3, 3, 1, 40e6, 0, 256, 64, kClock}}},
    {{{3, 3, 1, 40e6, 0, 256, 64, kClock},
      {3, 3, 1, 40e6, 0, 256, 64, kClock},
      {3, 3, 1, 40e6, 0, 256, 64, kClock},
      {3, 3, 1, 40e6, 0, 256, 64, kClock}}},
};

struct RangeRow {
  int32_t mode, band;
  double lowest, highest;
};
constexpr RangeRow kRanges[] = {
    {0, 0, 9765625, 41.2e6}, {0, 1, 38.8e6, 101.2e6}, {0, 2, 98.8e6, 1550e6}, {0, 3, 245e6, 7.5e9},
    {1, 3, 245e6, 7.5e9},    {2, 0, 9765625, 111.2e6}, {2, 1, 59.5e6, 111.2e6}, {2, 2, 108.8e6, 1550e6},
};
constexpr RangeRow kDefaultRange = {-1, -1, 245e6, 7.5e9};

int32_t Round(double x) { return static_cast<int32_t>(x + 0.5); }
int32_t RoundAway(double x) { return static_cast<int32_t>(std::lround(x)); }
// Channel selection of the FM and AM tables: 0, 1 or both.
bool Selects(int32_t sel, int ch) { return sel == ch || (sel != 0 && sel != 1); }
int32_t Sign(int32_t value) { return value > 0 ? 1 : -1; }

}  // namespace

bool Meas::CarrierInRange(int32_t mode, int32_t band, double hz) {
  const RangeRow* row = &kDefaultRange;
  for (const RangeRow& r : kRanges)
    if (r.mode == mode && r.band == band) {
      row = &r;
      break;
    }
  return row->lowest <= hz && hz <= row->highest;
}

int32_t Meas::AcquisitionParam(int32_t acqParam) { return acqParam >= 0 && acqParam <= 9 ? 10 : acqParam; }

CMeasPNDspCtrl::CMeasPNDspCtrl(const Meas::MeasBoards& boards) : boards_(boards) {
  for (int i = 0; i < 4; ++i) paths_[i] = kPathRows[i];
  am_[0][0] = {110e6, {15.5e6, 15.725e6}, {0.7e6, -0.7e6}, {1, 1}};
  amRows_[0] = 1;
  const double code1[] = {61e6, 62e6, 64e6, 110e6};
  for (int i = 0; i < 4; ++i) am_[1][static_cast<size_t>(i)] = {code1[i], {30.635e6, 31.65e6}, {0.7e6, -0.7e6}, {1, 1}};
  amRows_[1] = 4;
  const double code2[] = {123e6, 127e6, 186e6, 187e6, 189e6, 250e6};
  for (int i = 0; i < 6; ++i) am_[2][static_cast<size_t>(i)] = {code2[i], {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {1, 1}};
  amRows_[2] = 6;
  am_[3][0] = {5e9, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {1, 1}};
  am_[3][1] = {7e9, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {-1, -1}};
  amRows_[3] = 2;
  fm_[0] = {5e9, {62502700.0, 62497700.0}, {1, 1}};
  fm_[1] = {7e9, {62502700.0, 62497700.0}, {-1, -1}};
  lockMode_ = 7;
  InitState();
}

void CMeasPNDspCtrl::Initialize(const Meas::MeasBoards& boards) {
  boards_ = boards;
  Reset();
}

void CMeasPNDspCtrl::Reset() {
  InitState();
  ifRange_ = 0;
  SetPllThreshold(1.0);
}

void CMeasPNDspCtrl::InitState() {
  stageDone_[0] = stageDone_[1] = stageDone_[2] = false;
  sequenceActive_ = errorPosted_ = false;
  stageFlags_ = statusFlags_ = 0;
  lockWord_[0] = lockWord_[1] = 0;
  fllLock_ = true;
  band_ = 3;
  f0_ = f2_ = cf_[0] = cf_[1] = 1e8;
  v_[0] = v_[1] = 0.2;
  dbfs_ = -3.5;
  mscale_ = 3;
  amDcOffset_ = fmDcOffset_ = true;
  fmBandPass_ = fmLowPass_ = 4;
  noiseGain_ = 20.0;
  selector_ = -1;
  sampler_ = 0;
  offsets_[0] = offsets_[1] = kClock;
  std::fill(offsets_ + 2, offsets_ + 34, 0.0);
  harmonics_ = 9;
  for (int ch = 0; ch < 2; ++ch) {
    fmGain_[ch] = 0.0;
    fmAtt_[ch] = 0;
    fmLpf_[ch] = 3;
    dc_[ch] = 0;
    width_[ch] = 0.0;
    harmonicsMeasured_[ch] = 0;
    records_[ch] = {};
  }
  fmFixedGain_ = false;
  pa_ = p1_ = carrierGain_ = gofs_ = 0.0;
  rowIf_ = lo1_ = 0.0;
  std::fill(&loopValues_[0][0], &loopValues_[0][0] + 6, 0.0);
  std::fill(&levelSearch_[0][0][0], &levelSearch_[0][0][0] + 30, 0.0);
  const double ng = std::pow(10.0, 0.05 * noiseGain_);
  const double cg = std::pow(10.0, 0.05 * carrierGain_);
  corrections_[0] = corrections_[1] = 1.0 / (ng * ng);
  corrections_[2] = corrections_[3] = 1.0 / (cg * cg);
  loop_ = {1e8, 5000, 1000, 100, 1000, 350, 10, 50, 50, 20};
  fllBandwidth_ = 1000.0;
  selectedNarrow_ = loop_.narrowband;
}

int32_t CMeasPNDspCtrl::SetPllConfig(int32_t n, const double* values) {
  if (n != 18 || !values) return ANA_E_FAIL;
  for (int i = 0; i < 4; ++i) loopConst_[i] = values[i];
  switches_ = Round(values[4]);
  fllConst_ = values[5];
  for (int i = 0; i < 10; ++i) waits_[i] = Round(values[6 + i]);
  offsetWait_ = Round(values[16]);
  waits_[10] = Round(values[17]);
  return ANA_S_OK;
}

void CMeasPNDspCtrl::SetNoiseGain(double db) {
  const double limited = std::clamp(db, 0.0, 50.0);
  noiseGain_ = static_cast<int32_t>(limited / 10.0 + 0.5) * 10.0;
}

int32_t CMeasPNDspCtrl::LoadTables(int32_t na, const float* a, int32_t nb, const float* b, int32_t nc,
                                   const float* c) {
  if (na != 24 || nb != 96 || nc != 288) return ANA_E_FAIL;
  std::copy(a, a + 24, tableA_.begin());
  std::copy(b, b + 96, tableB_.begin());
  std::copy(c, c + 288, tableC_.begin());
  return ANA_S_OK;
}

const CMeasPNDspCtrl::AmRow& CMeasPNDspCtrl::AmRowFor(int32_t code, double hz) const {
  const size_t c = static_cast<size_t>(std::clamp(code, 0, 3));
  const int rows = amRows_[c];
  for (int i = 0; i < rows; ++i)
    if (am_[c][static_cast<size_t>(i)].upper >= hz) return am_[c][static_cast<size_t>(i)];
  return am_[c][static_cast<size_t>(rows - 1)];
}

float CMeasPNDspCtrl::TableEntry(int table, size_t index) const {
  return table == 0 ? tableA_.at(index) : table == 1 ? tableB_.at(index) : tableC_.at(index);
}

void CMeasPNDspCtrl::GetIfValues(int32_t index, double* a, double* b, double* c) const {
  const double* v = loopValues_[index == 1 ? 1 : 0];
  *a = v[0], *b = v[1], *c = v[2];
}

int32_t CMeasPNDspCtrl::GetCarrierRecord(int32_t index, Meas::PnCarrierRecord* out) const {
  if (index != 0 && index != 1) return ANA_E_FAIL;
  *out = records_[index];
  return ANA_S_OK;
}

int32_t CMeasPNDspCtrl::GetResultValue(int32_t sel, double* value) const {
  double c0 = 0, c1 = 0;
  if (mode_ == 0) {
    if (!stageDone_[2]) {
      *value = 1.0;
      return ANA_E_FAIL;
    }
    c0 = v_[0] * v_[0], c1 = v_[1] * v_[1];
  } else {
    c0 = std::pow(v_[0], 4), c1 = std::pow(v_[1], 4);
  }
  const double c = sel == 2 ? std::sqrt(c0 * c1) : sel == 0 ? c0 : c1;
  *value = c == 0.0 ? 1.0 : 1.0 / c;
  return ANA_S_OK;
}

int32_t CMeasPNDspCtrl::GetResultMagnitude(int32_t index, double* value) const {
  if (index < 0 || index > 33) return ANA_E_FAIL;
  *value = std::fabs(offsets_[index]);
  return ANA_S_OK;
}

const Meas::IfPathRow& CMeasPNDspCtrl::PathRow(int32_t mode, int32_t band) {
  const bool notType6 = !boards_.a6 || boards_.a6->IsNotType6();
  std::array<Meas::IfPathRow, 4>& set = !notType6 ? paths_[1] : mode == 0 ? paths_[0] : mode == 2 ? paths_[2] : paths_[3];
  for (Meas::IfPathRow& row : set)
    if (row.key == band) return row;
  return set[3];
}

int32_t CMeasPNDspCtrl::SetIfCarrierIf(int32_t band, int32_t mode, double hz) {
  const_cast<Meas::IfPathRow&>(PathRow(mode, band)).carrierIf = hz;
  return ANA_S_OK;
}

int32_t CMeasPNDspCtrl::GetIfCarrierIf(int32_t band, int32_t mode, double* hz) {
  *hz = PathRow(mode, band).carrierIf;
  return ANA_S_OK;
}

int32_t CMeasPNDspCtrl::SetFmIfFreq(int32_t sel, int32_t row, double hz) {
  if (row != 0 && row != 1) return ANA_E_FAIL;
  for (int ch = 0; ch < 2; ++ch)
    if (Selects(sel, ch)) fm_[row].ifHz[ch] = hz;
  return ANA_S_OK;
}

int32_t CMeasPNDspCtrl::GetFmIfFreq(int32_t sel, int32_t row, double* hz) const {
  if (row != 0 && row != 1) return ANA_E_FAIL;
  *hz = sel == 0 || sel == 1 ? fm_[row].ifHz[sel] : 0.0;
  return ANA_S_OK;
}

void CMeasPNDspCtrl::SetFmIfPolarity(int32_t sel, int32_t value) {
  if (value == 0) return;
  for (FmRow& row : fm_)
    for (int ch = 0; ch < 2; ++ch)
      if (Selects(sel, ch)) row.polarity[ch] = Sign(value);
}

int32_t CMeasPNDspCtrl::GetFmIfPolarity(int32_t sel) const { return sel == 0 || sel == 1 ? fm_[0].polarity[sel] : 1; }

// column 0: IF, 1: delta. An AM IF code outside 0..3 or a row beyond the
// code's rows fails and changes nothing.
int32_t CMeasPNDspCtrl::SetAmIf(int32_t column, int32_t sel, int32_t code, int32_t row, double value) {
  if (code < 0 || code > 3 || row < 0 || row >= amRows_[code]) return ANA_E_FAIL;
  AmRow& r = am_[static_cast<size_t>(code)][static_cast<size_t>(row)];
  for (int ch = 0; ch < 2; ++ch)
    if (Selects(sel, ch)) (column == 0 ? r.ifHz : r.delta)[ch] = value;
  return ANA_S_OK;
}

int32_t CMeasPNDspCtrl::GetAmIf(int32_t column, int32_t sel, int32_t code, int32_t row, double* value) const {
  if (code < 0 || code > 3 || row < 0 || row >= amRows_[code]) return ANA_E_FAIL;
  const AmRow& r = am_[static_cast<size_t>(code)][static_cast<size_t>(row)];
  *value = sel == 0 || sel == 1 ? (column == 0 ? r.ifHz : r.delta)[sel] : 0.0;
  return ANA_S_OK;
}

int32_t CMeasPNDspCtrl::SetAmIfPolarity(int32_t sel, int32_t code, int32_t value) {
  if (code < 0 || code > 3) return ANA_E_FAIL;
  if (value == 0) return ANA_S_OK;
  for (int i = 0; i < amRows_[code]; ++i)
    for (int ch = 0; ch < 2; ++ch)
      if (Selects(sel, ch)) am_[static_cast<size_t>(code)][static_cast<size_t>(i)].polarity[ch] = Sign(value);
  return ANA_S_OK;
}

int32_t CMeasPNDspCtrl::GetAmIfPolarity(int32_t sel, int32_t code, int32_t* polarity) const {
  if (code < 0 || code > 3) return ANA_E_FAIL;
  *polarity = sel == 0 || sel == 1 ? am_[static_cast<size_t>(code)][0].polarity[sel] : 1;
  return ANA_S_OK;
}

void CMeasPNDspCtrl::GetIfCarrierResult(int32_t type, int32_t* n, double* values) const {
  *n = 0;
  if (type == 0 || type == 1) {
    const double* h = offsets_ + (type == 0 ? 4 : 19);
    for (int k = 0; k < 15; ++k)
      values[k] = k < harmonicsMeasured_[type] ? 10.0 * std::sqrt(std::max(h[k], 0.0)) : h[k];
    *n = 15;
  } else if (type == 2 || type == 3) {
    for (int e = 0; e < 5; ++e)
      for (int k = 0; k < 3; ++k) values[3 * e + k] = levelSearch_[type - 2][e][k];
    *n = 15;
  }
}

void CMeasPNDspCtrl::EmptyAcquisition(int32_t waitUs) {
  if (waitUs > 0) AnaHw::BoardWait(static_cast<uint32_t>(waitUs));
}

void CMeasPNDspCtrl::Raise(int32_t code) {
  if (boards_.events) boards_.events->Raise(code);
}

bool CMeasPNDspCtrl::Channel1Present() {
  bool on = false;
  return boards_.a4[1] && boards_.a4[1]->IsInitialized(&on) == ANA_S_OK && on;
}

void CMeasPNDspCtrl::ClearLock() {
  sequenceActive_ = false;
  stageDone_[0] = stageDone_[1] = stageDone_[2] = false;
  lockWord_[0] = lockWord_[1] = 0;
  if (boards_.a3) boards_.a3->SetPllLoopMode(3, 0);
  AnaHw::BoardWait(2);
  for (IA4DspCtrl* a4 : boards_.a4)
    if (a4) a4->SetReg81(false);
  ResetStatus();
}

void CMeasPNDspCtrl::SetPllThreshold(double x) {
  pllThreshold_ = std::clamp(x, 0.0, 2.0);
  if (boards_.a3) boards_.a3->SetPllThreshold(3, pllThreshold_);
  AnaHw::BoardWait(10);
  ResetStatus();
}

void CMeasPNDspCtrl::ResetStatus() {
  lockWord_[0] = lockWord_[1] = 0;
  if (boards_.a3) boards_.a3->ClearPllStatus(3);
  for (IA4DspCtrl* a4 : boards_.a4)
    if (a4) a4->ClearStatus();
}

int32_t CMeasPNDspCtrl::GetPllStatus(bool clear) {
  lockWord_[0] = lockWord_[1] = 0;
  const bool present1 = Channel1Present();
  for (int ch = 0; ch < (present1 ? 2 : 1); ++ch) {
    int pll = 0, status = 0;
    bool reg81 = false;
    if (boards_.a3) boards_.a3->GetPllStatus(ch, &pll);
    if (boards_.a4[ch]) {
      boards_.a4[ch]->GetStatus(&status);
      boards_.a4[ch]->GetReg81(&reg81);
    }
    int32_t w = reg81 ? 0 : 0x1;
    if (pll & 1) w |= 0x4;
    if ((pll & 2) && !(pll & 1)) w |= 0x10;
    if (status & 0x1) w |= 0x40;
    if (status & 0x2) w |= 0x100;
    if (status & 0x100) w |= 0x400;
    if (status & 0x800) w |= 0x1000;
    lockWord_[ch] = w;
  }
  if (clear) {
    if (boards_.a3) boards_.a3->ClearPllStatus(3);
    for (IA4DspCtrl* a4 : boards_.a4)
      if (a4) a4->ClearStatus();
  }
  return lockWord_[0] | (lockWord_[1] << 1);
}

void CMeasPNDspCtrl::PostLockEvents(bool given, int32_t word) {
  if (!sequenceActive_) return;
  const int32_t unlocked = mode_ != 0 ? 0x4406 : 0x4400;
  if (statusFlags_ & (0x1 | 0x100 | 0x1000)) {
    Raise(unlocked);
    return;
  }
  const int32_t w = given ? word : GetPllStatus(false);
  const int32_t m = (w | (w >> 1)) & 0x1555;
  if ((statusFlags_ & 0x2000) || (m & ~0x40)) Raise(unlocked);
  if (m & 0x1)
    Raise(0x4405);
  else if (m & 0x100)
    Raise(0x4310);
  else if (m & 0x1000)
    Raise(mode_ != 0 ? 0x4407 : 0x4402);
  else if (m & 0x4)
    Raise(0x4403);
  else if (m & 0x10)
    Raise(0x4404);
}

void CMeasPNDspCtrl::SetServiceValue(int32_t index, double x) {
  switch (index) {
    case 0: lockMode_ = RoundAway(x); break;
    case 1: f0_ = x; break;
    case 2: p1_ = x; break;
    case 3: carrierGain_ = std::clamp(std::trunc(x / 10.0) * 10.0, 0.0, 30.0); break;
    case 4: cf_[0] = cf_[1] = std::clamp(x, 9765625.0, 7.5e9); break;
    case 5: case 6: cf_[index - 5] = std::clamp(x, 9765625.0, 7.5e9); break;
    case 7: case 8: v_[index - 7] = std::clamp(x, 1e-6, 1.0); break;
    case 9: case 10: dc_[index - 9] = static_cast<int32_t>(std::clamp(x, -4095.0, 4095.0)); break;
    case 11: fllLock_ = x != 0.0; break;
    case 12: fllBandwidth_ = x; break;
    case 13: dbfs_ = x; break;
    case 14: mscale_ = static_cast<int32_t>(std::clamp(x, -1.0, 15.0)); break;
    case 15: amDcOffset_ = x != 0.0; break;
    case 16: fmDcOffset_ = x != 0.0; break;
    case 17: fmFixedGain_ = x != 0.0; break;
    case 18: case 19: fmGain_[index - 18] = x; break;
    case 20: case 21: fmAtt_[index - 20] = Round(x); break;
    case 22: case 23: fmLpf_[index - 22] = Round(x); break;
    case 24: fmBandPass_ = Round(x); break;
    case 25: fmLowPass_ = Round(x); break;
    case 26: gofs_ = x; break;
    default: break;
  }
}

double CMeasPNDspCtrl::GetServiceValue(int32_t index) const {
  switch (index) {
    case 0: return lockMode_;
    case 1: return f0_;
    case 2: return p1_;
    case 3: return carrierGain_;
    case 4: return (cf_[0] + cf_[1]) / 2.0;
    case 5: case 6: return cf_[index - 5];
    case 7: case 8: return v_[index - 7];
    case 9: case 10: return dc_[index - 9];
    case 11: return fllLock_ ? 1.0 : 0.0;
    case 12: return fllBandwidth_;
    case 13: return dbfs_;
    case 14: return mscale_;
    case 15: return amDcOffset_ ? 1.0 : 0.0;
    case 16: return fmDcOffset_ ? 1.0 : 0.0;
    case 17: return fmFixedGain_ ? 1.0 : 0.0;
    case 18: case 19: return fmGain_[index - 18];
    case 20: case 21: return fmAtt_[index - 20];
    case 22: case 23: return fmLpf_[index - 22];
    case 24: return fmBandPass_;
    case 25: return fmLowPass_;
    case 26: return gofs_;
    default: return 0.0;
  }
}

// Three base values; four more when bit 0 of the status word is set,
// nineteen with bit 1, thirty-four with bit 2 (at most 60).
void CMeasPNDspCtrl::GetStatusValues(int32_t* n, float* values) const {
  int32_t k = 0;
  auto put = [&](double v) { values[k++] = static_cast<float>(v); };
  const int32_t s = statusFlags_;
  put(measCounter_);
  put(s);
  put(stageFlags_);
  if (s & 1) {
    put(f0_ * 1e-6), put(pa_), put(p1_), put(f2_ * 1e-6);
  }
  if (s & 2) {
    put(cf_[0] * 1e-6), put(cf_[1] * 1e-6), put(width_[0] * 1e-3), put(width_[1] * 1e-3);
    put(20.0 * std::log10(std::max(v_[0], 1e-12)) + 10.0), put(20.0 * std::log10(std::max(v_[1], 1e-12)) + 10.0);
    put(dc_[0]), put(dc_[1]), put(rowIf_ * 1e-6), put(lo1_ * 1e-6), put(carrierGain_);
    for (int ch = 0; ch < 2; ++ch) put(records_[ch].gain), put(records_[ch].column);
    put(offsets_[0] * 1e-6), put(offsets_[1] * 1e-6), put(inputAttDb_), put(harmonics_);
  }
  if (s & 4) {
    put(noiseGain_), put(selectedNarrow_), put(loop_.wideband * 1e-3), put(loop_.narrowband * 1e-3);
    for (int ch = 0; ch < 2; ++ch)
      for (int g = 0; g < 3; ++g) put(loopValues_[ch][g]);
    for (int g = 0; g < 3; ++g)
      for (int i = 0; i < 6; ++i) put(g * 6 + i < 4 ? corrections_[g * 6 + i] : 0.0);
    put(lockWord_[0]), put(lockWord_[1]), put(selector_), put(sampler_), put(band_), put(mode_);
  }
  *n = k;
}
