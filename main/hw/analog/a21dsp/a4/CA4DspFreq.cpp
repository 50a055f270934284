// The frequency programming of an A4 channel: from one target frequency
// the output band and divider path, the VCO and sampler filter, the
// sampler division ratio near 190 MHz, the fractional-N and pretune words
// and the PFD DAC values; then up to five steps with settle delays.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "stx/assert.h"

namespace R = AnaHw::A4Reg;

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// Output bands: both limits included, the first matching row wins.
struct FnRow {
  double from;
  double to;
  double bandFactor;
  int path;  // index into the revision tables
};
constexpr FnRow fn_list[] = {
    {9e6, 19.53125e6, 1.0 / 64, 5},   {19.53125e6, 39.0625e6, 1.0 / 32, 4}, {39.0625e6, 78.125e6, 1.0 / 16, 3},
    {78.125e6, 156.25e6, 1.0 / 8, 2}, {156.25e6, 312.5e6, 1.0 / 4, 1},      {312.5e6, 625e6, 1.0 / 2, 0},
    {625e6, 1.25e9, 1, 6},            {1.25e9, 2.5e9, 2, 7},                {2.5e9, 5e9, 4, 8},
    {5e9, 8e9, 8, 9},
};

// Divider path codes by board revision (0, 1, any other) and path index.
constexpr uint16_t kPathCodes[3][10] = {
    {1, 2, 3, 4, 36, 52, 0, 72, 136, 200},
    {9, 10, 11, 12, 44, 60, 8, 64, 128, 192},
    {9, 10, 11, 12, 44, 60, 0, 64, 128, 192},
};

// VCO bands: the sampler filter code and which ALC calibration levels feed
// ALC outputs 0 to 2 (output 3 always takes level 9).
struct SfltRow {
  double from;
  double to;
  uint16_t filter;
  int level[3];
};
constexpr SfltRow sflt_list[] = {
    {625e6, 742.5e6, 0, {0, 2, 5}},
    {742.5e6, 825e6, 8, {0, 2, 6}},
    {825e6, 1015e6, 19, {1, 3, 7}},
    {1015e6, 1250e6, 29, {1, 4, 8}},
};

constexpr double kParkHz = 5.0001e9;
constexpr double kVcoMin = 625e6;
constexpr double kVcoMax = 1.25e9;
constexpr float kSamplerTarget = 190e6f;

// A park request (within 0.01 of -1) becomes exactly -1; anything else must
// lie in 9 MHz .. 8 GHz.
bool AcceptFrequency(double& hz) {
  if (std::fabs(hz + 1) <= 0.01) {
    hz = -1;
    return true;
  }
  return hz >= 9e6 && hz <= 8e9;
}

}  // namespace

void CA4DspCtrl::ComputeSynthSettings(double hz) {
  const bool park = hz == -1;
  SelectBand(park ? kParkHz : hz);
  FindSamplerDivider(synth_.lo, parallel_->Reference());
  InterpolatePfd();
  synth_.park = park;
  frequency_ = park ? -1 : hz;
}

void CA4DspCtrl::SelectBand(double hz) {
  const FnRow* band = std::find_if(std::begin(fn_list), std::end(fn_list),
                                   [hz](const FnRow& r) { return hz >= r.from && hz <= r.to; });
  if (!STX_VERIFY_MSG(band != std::end(fn_list), "A4 frequency in no band of the band list")) return;
  const int table = revision_ == 0 ? 0 : revision_ == 1 ? 1 : 2;
  synth_.bandFactor = band->bandFactor;
  synth_.pathCode = kPathCodes[table][band->path];
  const double vco = std::clamp(hz / band->bandFactor, kVcoMin, kVcoMax);
  synth_.vco = vco;
  const SfltRow* filter = std::find_if(std::begin(sflt_list), std::end(sflt_list),
                                       [vco](const SfltRow& r) { return vco >= r.from && vco <= r.to; });
  if (!STX_VERIFY_MSG(filter != std::end(sflt_list), "A4 VCO frequency in no filter band")) return;
  synth_.filterCode = filter->filter;
  for (int i = 0; i < 3; ++i) synth_.alc[static_cast<size_t>(i)] = alc_[static_cast<size_t>(filter->level[i])];
  synth_.alc[3] = alc_[9];
  const bool x8 = band->bandFactor == 8 ? vco <= 875.125e6 : vco <= 875e6;
  synth_.d = x8 ? 8 : 4;
  synth_.x8Code = x8 ? 32 : 0;
  synth_.lo = vco * synth_.d;
}

// The search runs in single precision; a candidate replaces the best only
// when its error is strictly smaller, so the first of equals stays.
void CA4DspCtrl::FindSamplerDivider(double lo, double reference) {
  const float f = static_cast<float>(lo);
  float bestError = INFINITY;
  float bestCandidate = 0;
  for (int n = 18; n <= 40; ++n)
    for (int s : {1, -1})
      for (int m : {1, 3}) {
        const float candidate = f / (static_cast<float>(n) + static_cast<float>(s * m) * 0.125f);
        const float error = std::fabs(candidate - kSamplerTarget);
        if (error < bestError) {
          bestError = error;
          bestCandidate = candidate;
          synth_.n = n;
          synth_.s = s;
          synth_.m = m;
        }
      }
  synth_.signCode = synth_.s == -1 ? 0x80 : 0;
  synth_.fractionCode = synth_.m == 3 ? 3 : 2;
  const double divisor = synth_.n + synth_.s * synth_.m / 8.0;
  synth_.samplerRef = lo / divisor;
  const bool below = bestCandidate < kSamplerTarget;
  synth_.loFlag = below ? 1 : 0;
  synth_.l = below ? 11 : 12;
  synth_.frcnOffset = 8.0 * synth_.l * (200e6 - synth_.samplerRef);
  synth_.pretune = reference * synth_.bandFactor * divisor / synth_.d / (8.0 * synth_.l);
}

// Linear between the rows around the VCO, extrapolated beyond the ends,
// limited to 0..4095. A table of fewer than two rows gives 0.
void CA4DspCtrl::InterpolatePfd() {
  const bool x8 = synth_.d == 8;
  synth_.pllModeBits = synth_.m == 1 ? (x8 ? 32 : 24) : (x8 ? 16 : 8);
  synth_.bandwidthBit = samplerBw_ == 0 ? 64 : 0;
  synth_.pfdA = synth_.pfdB = 0;
  if (pfdCount_ < 2) return;
  int i = 1;
  while (i < pfdCount_ - 1 && pfdHz_[static_cast<size_t>(i)] <= synth_.vco) ++i;
  const double f0 = pfdHz_[static_cast<size_t>(i - 1)];
  const double f1 = pfdHz_[static_cast<size_t>(i)];
  const double t = f1 != f0 ? (synth_.vco - f0) / (f1 - f0) : 0;
  auto value = [&](const std::array<int32_t, kPfdRows>& v) {
    const double lo = v[static_cast<size_t>(i - 1)];
    const double step = std::trunc(t * (v[static_cast<size_t>(i)] - lo) + 0.5);
    return static_cast<uint16_t>(std::clamp(lo + step, 0.0, 4095.0));
  };
  synth_.pfdA = value(pfdA_);
  synth_.pfdB = value(pfdB_);
}

AnaHw::Status CA4DspCtrl::SetFrequency(double hz) {
  if (!AcceptFrequency(hz)) return ANA_E_FAIL;
  IgnoreResult(ProgramFrequency(hz, nullptr, 0), Unchecked::kStep);
  return ClearStatus();
}

AnaHw::Status CA4DspCtrl::SetFrequencyPair(double channel0Hz, double channel1Hz) {
  if (!AcceptFrequency(channel0Hz) || !AcceptFrequency(channel1Hz)) return ANA_E_FAIL;
  CA4DspCtrl& peer = pair_[channel_ == 0 ? 1 : 0];
  CA4DspCtrl* other = &peer != this && peer.initialized_ ? &peer : nullptr;
  const double own = channel_ == 0 ? channel0Hz : channel1Hz;
  IgnoreResult(ProgramFrequency(own, other, channel_ == 0 ? channel1Hz : channel0Hz), Unchecked::kStep);
  if (HRESULT hr = ClearStatus(); hr != ANA_S_OK || !other) return hr;
  return other->ClearStatus();
}

AnaHw::Status CA4DspCtrl::GetFrequency(double* hz) {
  *hz = frequency_;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetFrcnRatio(double* ratio) {
  *ratio = synth_.frcnOffset / parallel_->Reference();
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetPretuneValue(double* value) {
  *value = synth_.pretune;
  return ANA_S_OK;
}

// Each step runs when the combined mask asks for it or the pair is parked,
// and acts on each object whose own mask bit is set or which is parked;
// the delays are this object's. The first failing call ends the sequence.
AnaHw::Status CA4DspCtrl::ProgramFrequency(double hz, CA4DspCtrl* other, double otherHz) {
  IgnoreResult(SetReg81(false), Unchecked::kAlwaysOk);
  ComputeSynthSettings(hz);
  if (other) {
    IgnoreResult(other->SetReg81(false), Unchecked::kAlwaysOk);
    other->ComputeSynthSettings(otherHz);
  }
  CA4DspCtrl* const both[2] = {this, other};
  const int mask = mask_ | (other ? other->mask_ : 0);
  const bool parked = synth_.park || (other && other->synth_.park);
  auto each = [&](int bit, AnaHw::Status (CA4DspCtrl::*step)()) -> AnaHw::Status {
    for (CA4DspCtrl* o : both)
      if (o && ((o->mask_ & bit) || o->synth_.park))
        if (HRESULT hr = (o->*step)(); hr != ANA_S_OK) return hr;
    return ANA_S_OK;
  };
  auto runs = [&](int bits) { return (mask & bits) != 0 || parked; };
  if (runs(8)) {
    if (HRESULT hr = each(8, &CA4DspCtrl::PretuneStep); hr != ANA_S_OK) return hr;
    Delay(static_cast<uint32_t>(pretuneSettle_));
  }
  if (runs(2))
    if (HRESULT hr = each(2, &CA4DspCtrl::SlocalStep); hr != ANA_S_OK) return hr;
  if (runs(1))
    if (HRESULT hr = each(1, &CA4DspCtrl::OutputStep); hr != ANA_S_OK) return hr;
  if (runs(3)) Delay(static_cast<uint32_t>(slocalSettle_));
  if (runs(4)) {
    if (HRESULT hr = each(4, &CA4DspCtrl::S2localStep); hr != ANA_S_OK) return hr;
    Delay(static_cast<uint32_t>(slocal2Settle_));
  }
  if (runs(16)) {
    for (CA4DspCtrl* o : both) {
      if (!o) continue;
      HRESULT hr = ANA_S_OK;
      if (parked && o->synth_.park)
        hr = o->ParkStep();
      else if (!parked && (o->mask_ & 16))
        hr = o->SpllStep();
      if (hr != ANA_S_OK) return hr;
    }
    if (!parked) Delay(static_cast<uint32_t>(spllSettle_));
  }
  for (CA4DspCtrl* o : both)
    if (o)
      if (HRESULT hr = o->ClearLockLatch(); hr != ANA_S_OK) return hr;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::PretuneStep() {
  serial_->SetReference(synth_.samplerRef * 0.05);
  serial_->WriteFreqWord(synth_.vco);
  serial_->ResetRegs();
  Reg(R::kSmplMode).Write(0x40);
  Reg(R::kPfdDac).Write(synth_.pfdA);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SlocalStep() { return ExecuteSynthLo(synth_.loFlag, 1, synth_.frcnOffset); }

// The ALC DAC: each output's level selected and written with load high,
// then one load pulse.
void CA4DspCtrl::WriteAlcDac(const std::array<uint16_t, 4>& levels) {
  static constexpr int kOrder[4] = {0, 1, 3, 2};
  for (int output : kOrder) {
    Reg(R::kDacCtl).Write(static_cast<uint16_t>(4 + output));
    Reg(R::kDac0 + output).Write(levels[static_cast<size_t>(output)]);
  }
  Reg(R::kDacCtl).Write(2);
  Reg(R::kDacCtl).Write(6);
}

AnaHw::Status CA4DspCtrl::OutputStep() {
  Reg(R::kFilter).Write(synth_.x8Code | synth_.filterCode);
  WriteAlcDac(synth_.alc);
  if (Reg(R::kAlcOut).GetShadow() != 0) Reg(R::kAlcOut).Write(0);
  Reg(R::kPath).Write(synth_.pathCode);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::S2localStep() {
  if (frcnBw_ == 1) Reg(R::kFrcnBw).Write(0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SpllStep() {
  Reg(R::kPfdDac).Write(synth_.pfdB);
  Reg(R::kSmplMode).Write(synth_.signCode | synth_.fractionCode | synth_.pllModeBits | synth_.bandwidthBit | 4);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::ParkStep() {
  if (!synth_.park) return ANA_S_OK;
  WriteAlcDac({0, 0, 0, 0});
  Reg(R::kFilter).Write(static_cast<uint16_t>((synth_.filterCode & ~2) | synth_.x8Code | 0x1C));
  return ANA_S_OK;
}
