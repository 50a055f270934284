// The trace reads: DSP words widened to doubles, multiplied by the
// correction data of the mode's last set-up, non-finite values replaced;
// the carrier frequency and power; the FP records and single point.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "anapci/IanaAccess.h"
#include "base/BrellEvent.h"
#include "hw/analog/CTRCalcParam.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/MeasCtrlTypes.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "hw/analog/meas/MeasMath.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace AnaHw {

// A correction factor of a read: a vector or a scalar, used when its
// switch is on.
struct ReadFactor {
  bool on;
  const std::vector<double>* vector;
  double scalar;
};

// What differs between the PN, AM and BB reads.
struct NoiseReadRow {
  AnaHw::Status (CMeasDspCmd::*fetch)(bool, int32_t*, std::span<float>);
  AnaHw::Status (CMeasDspCmd::*dspList)(int32_t*, std::span<float>);
  int grid;
  bool regrid;
  std::vector<ReadFactor> factors;
};

}  // namespace AnaHw

namespace {

constexpr int kNoiseRoom = 1601;
constexpr double kNotFinite = AnaHw::kNoValue;
constexpr uint32_t kNotFiniteEvent = 0x8001;
constexpr int kFpRecordWords = 12;
constexpr int kFpValidWord = 11;
constexpr int kFpRoom = 1001;

void Multiply(std::span<double> values, const AnaHw::ReadFactor& f) {
  if (!f.on) return;
  if (!f.vector) {
    for (double& v : values) v *= f.scalar;
    return;
  }
  const size_t n = std::min(values.size(), f.vector->size());
  for (size_t i = 0; i < n; ++i) values[i] *= (*f.vector)[i];
}

}  // namespace

void CMeasCtrl::CheckFinite(std::span<double> values) {
  for (double& v : values) {
    if (std::isfinite(v)) continue;
    v = kNotFinite;
    RaiseEvent(kNotFiniteEvent);
  }
}

AnaHw::Status CMeasCtrl::ReadNoise(const AnaHw::NoiseReadRow& row, double* values, int plane) {
  dspWords_.resize(kNoiseRoom);
  int32_t n = 0;
  // A trace the DSP did not hand over is not a measured trace: the caller
  // gets the failure and the values stay as they were.
  if (const AnaHw::Status hr = (dsp_.get()->*row.fetch)(plane != 0, &n, dspWords_); FAILED(hr)) return hr;
  const int tableSize = static_cast<int>(grids_[static_cast<size_t>(row.grid)]->GetDefault().size());
  n = std::clamp(n, 0, std::min(tableSize, kNoiseRoom));
  const std::span<double> out(values, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = dspWords_[static_cast<size_t>(i)];
  for (const AnaHw::ReadFactor& f : row.factors) Multiply(out, f);
  CheckFinite(out);
  if (row.regrid && n > 0) {
    int32_t m = 0;
    if (const AnaHw::Status hr = (dsp_.get()->*row.dspList)(&m, dspWords_); FAILED(hr)) return hr;
    const std::vector<double> dsp(dspWords_.begin(), dspWords_.begin() + std::clamp(m, 0, kNoiseRoom));
    AnaHw::MeasMath::RegridToTable(dsp, grids_[static_cast<size_t>(row.grid)]->GetDefault(), out);
  }
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::ReadPnTrace(double* values, int plane) {
  const AnaHw::NoiseCorr& v = pnCorr_;
  AnaHw::NoiseReadRow row{&CMeasDspCmd::ReadPnRawData, &CMeasDspCmd::ReadPnData, 0,
                          pnArgs_.quality == 1 && pnCalDisp_ == 2, {}};
  row.factors.push_back({ifCorrOn_, &v.ifCorr, 1.0});
  if (pnModeFlag_) {
    row.factors.push_back({true, nullptr, 10.0});
    row.factors.push_back({rfCorrOn_, &v.rfCorr, 1.0});
    row.factors.push_back({powerCorrOn_, &v.power, 1.0});
  } else {
    // CN, PLL, PLL2, FLL, FLL2, LPF, BPF, DISCRIM, DET, FLAT.
    row.factors.push_back({pnCal_[7], &v.discriminator, 1.0});
    row.factors.push_back({pnCal_[6], &v.bandPass, 1.0});
    row.factors.push_back({pnCal_[5], &v.lowPass, 1.0});
    row.factors.push_back({pnCal_[8], nullptr, v.detector});
    row.factors.push_back({pnCal_[0], nullptr, v.cnScale});
    row.factors.push_back({pnCal_[1], &v.pllLoop, 1.0});
    row.factors.push_back({pnCal_[2], &v.pllTable, 1.0});
    row.factors.push_back({pnCal_[3], &v.fllLoop, 1.0});
    row.factors.push_back({pnCal_[4], &v.fllTable, 1.0});
  }
  return ReadNoise(row, values, plane);
}

AnaHw::Status CMeasCtrl::ReadAmTrace(double* values, int plane) {
  const AnaHw::NoiseCorr& v = amCorr_;
  // CN, LPF, BPF, DET, FLAT.
  const AnaHw::NoiseReadRow row{&CMeasDspCmd::ReadAmRawData, &CMeasDspCmd::ReadAmData, 2,
                                amArgs_.quality == 1 && amCalDisp_ == 2,
                                {{ifCorrOn_, &v.ifCorr, 1.0},
                                 {amCal_[2], &v.bandPass, 1.0},
                                 {amCal_[1], &v.lowPass, 1.0},
                                 {amCal_[3], nullptr, v.detector},
                                 {amCal_[0], nullptr, v.cnScale}}};
  return ReadNoise(row, values, plane);
}

AnaHw::Status CMeasCtrl::ReadBbTrace(double* values, int plane) {
  const AnaHw::NoiseReadRow row{&CMeasDspCmd::ReadBbRawData, &CMeasDspCmd::ReadBbData, 1,
                                bbQuality_ == 1 && bbCalDisp_ == 2,
                                {{ifCorrOn_, &bbIfCorr_, 1.0}, {rfCorrOn_, nullptr, bbRfCorr_}, {true, nullptr, 10.0}}};
  return ReadNoise(row, values, plane);
}

AnaHw::Status CMeasCtrl::ReadSpTrace(double* values) {
  dspWords_.resize(2048);
  int32_t n = 0;
  // A trace the DSP did not hand over is not a measured trace.
  if (const AnaHw::Status hr = dsp_->ReadSpData(&n, dspWords_); FAILED(hr)) return hr;
  n = std::clamp(n, 0, std::min(sp_.points, 1024));
  const std::span<double> out(values, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = dspWords_[static_cast<size_t>(i)];
  Multiply(out, {ifCorrOn_, &sp_.ifCorr, 1.0});
  Multiply(out, {rfCorrOn_, &sp_.rfCorr, 1.0});
  Multiply(out, {true, nullptr, sp_.inputFactor});
  Multiply(out, {true, &sp_.dconv, 1.0});
  if (sp_.planned && std::any_of(out.begin(), out.end(), [this](double v) { return v > sp_.overload; }))
    ErrorRfLevelOverload();
  Multiply(out, {powerCorrOn_, &sp_.power, 1.0});
  CheckFinite(out);
  return ANA_S_OK;
}

// ---- FP ------------------------------------------------------------------------------

// The downconverter's factor for one FP record: band code 2 by the row's
// mixing, band code 8 the IF path with harmonic 1, other bands 1.0. A
// factor the downconverter control does not give fails: the record is not
// measured with a stand-in.
AnaHw::Status CMeasCtrl::FpDconvCoefficient(int channel, int row, double inputFreq, double freq, double& coefficient) {
  coefficient = 1.0;
  const int band = Band();
  if (band != AnaHw::MeasMath::kPlannedBand && band != AnaHw::MeasMath::kExternalMixerBand) return ANA_S_OK;
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return ANA_E_FAIL;
  double a = 1.0, c = 1.0;
  AnaHw::FirstFailure reads;
  // The values are those of the mixing set first: when the accessory's
  // control does not take it they would be another mixing's.
  if (band == AnaHw::MeasMath::kPlannedBand) {
    // Rows of the FP plan: the first mixes with the LO above the RF, the
    // last two on the third harmonic.
    const bool above = row == 0;
    const double harmonic = row >= 4 ? 3.0 : 1.0;
    if (const AnaHw::Status hr = kelvo->SetCorrFrequency(channel, harmonic, above ? 1 : 0); FAILED(hr)) return hr;
    reads << kelvo->GetCorrValueA(channel, inputFreq, freq, a) << kelvo->GetCorrValueC(channel, inputFreq, freq, c);
  } else {
    if (const AnaHw::Status hr = kelvo->SetCorrFrequency(channel, 1.0, 0); FAILED(hr)) return hr;
    reads << kelvo->GetCorrValueB(channel, inputFreq, freq, a);
  }
  coefficient = a * c;
  return reads.Result();
}

AnaHw::Status CMeasCtrl::ReadFpData(int first, int last, double* records) {
  if (first < 0 || last > 1000 || first > last || !records) return ANA_E_INVALIDARG;
  const int n = last - first + 1;
  fpRaw_.assign(static_cast<size_t>(kFpRoom * kFpRecordWords), 0);
  // Records the board did not hand over are no records.
  if (!access_ || !access_->ReadResult(static_cast<uint32_t>(first * kFpRecordWords),
                                       static_cast<uint32_t>(n * kFpRecordWords), fpRaw_.data()))
    return ANA_E_FAIL;
  const int ch = fpSelection_ == 1 ? 1 : 0;
  const int band = Band();
  for (int i = 0; i < n; ++i) {
    double* out = records + 3 * (first + i);
    // A point the hardware did not measure shows no value.
    if (fpRaw_[static_cast<size_t>(i * kFpRecordWords + kFpValidWord)] == 0) {
      std::fill(out, out + 3, AnaHw::kNoValue);
      continue;
    }
    double field[5];
    std::memcpy(field, fpRaw_.data() + i * kFpRecordWords, sizeof field);
    const int row = fpRaw_[static_cast<size_t>(i * kFpRecordWords + 10)];
    double p = field[1];
    if (!(p > 0)) {
      p = AnaHw::kNoValue;
    } else if (dconvInputFlag_) {
      if (ifCorrOn_) p *= ifCorr_[ch]->Value(field[3]);
      if (rfCorrOn_) p *= rfCorr_[ch]->Value(field[4]);
      double k = 1.0;
      if (const AnaHw::Status hr = FpDconvCoefficient(ch, row, field[4], field[0], k); FAILED(hr)) return hr;
      p *= AnaHw::MeasMath::kInputFactor * k;
      if (band == AnaHw::MeasMath::kPlannedBand) {
        const bool harmonic1 = row < 4;
        if (p > AnaHw::MeasMath::DbmToWatts(harmonic1 ? 11.0 : 6.0)) ErrorRfLevelOverload();
        if (p < AnaHw::MeasMath::DbmToWatts(harmonic1 ? -31.0 : -21.0)) ErrorInsufficientRfLevel();
      }
    }
    double f = field[0];
    ApplyUdcOffset(1, &f);
    if (powerCorrOn_ && p != AnaHw::kNoValue) p *= userCorr_.Value(f);
    out[0] = f;
    out[1] = p;
    out[2] = field[2];
    CheckFinite(std::span<double>(out, 3));
  }
  return ANA_S_OK;
}

namespace {

// Collects the analog events of one FP point into the caller's list.
uint32_t CollectEvent(uintptr_t user, uint32_t word) {
  reinterpret_cast<std::vector<unsigned>*>(user)->push_back(word);
  return word;
}

}  // namespace

AnaHw::Status CMeasCtrl::GetFpPointResult(double* frequency, double* power, double* current,
                                    std::vector<unsigned>* events) {
  outputDelay_.Wait();
  // The point is measured on the calling thread; an abort left from a
  // stopped sweep must not end it, as it does not end a started one point.
  // Events the board did not clear measure no point.
  if (access_ && !access_->ClearDspEvents()) return ANA_E_FAIL;
  IAnlgEvent* source = nullptr;
  IgnoreResult(GetAnlgEvent(&source), Unchecked::kReadBack);
  std::unique_ptr<AnaHw::AnlgCallbackScope> collecting;
  if (events) {
    events->clear();
    if (source)
      collecting = std::make_unique<AnaHw::AnlgCallbackScope>(*source, &CollectEvent, reinterpret_cast<uintptr_t>(events));
  }
  const int ch = fpSelection_ == 1 ? 1 : 0;
  const int band = Band();
  // A check, plan or LO the hardware does not give or take measures no
  // point.
  if (band == AnaHw::MeasMath::kPlannedBand) {
    double carrier = 0, x = 0;
    bool inRange = false;
    AnaHw::FirstFailure steps;
    steps << GetDconvLoTimesHarmonic(ch, x);
    if (SUCCEEDED(steps.Result())) steps << fp_->CheckFpPoint(x, fpLoRow_, &carrier, &inRange);
    if (FAILED(steps.Result())) return steps.Result();
    if (!inRange) {
      double hLo = 0;
      steps << SelectFpLoPlan(carrier, &hLo, &fpLoRow_, 0);
      if (SUCCEEDED(steps.Result())) steps << fp_->CheckFpPoint(loAboveRf_ ? -hLo : hLo, fpLoRow_, &carrier, &inRange);
      if (FAILED(steps.Result())) return steps.Result();
      if (!inRange) ErrorDcnvIfNotFound();
    }
  }
  double f = 0, p = 0, supply = 0, ifMeasured = 0, ifFreq = 0;
  HRESULT code = fp_->GetFpPointResult(&f, &p, &supply, &ifMeasured, &ifFreq);
  if (band == AnaHw::MeasMath::kPlannedBand) {
    f = ifFreq;
    if (const AnaHw::Status hr = ConvertIfToRf(ch, 1, &f); FAILED(hr)) return hr;
  }
  // No power is no measured level.
  if (!(p > 0)) {
    p = AnaHw::kNoValue;
    code = ANA_E_FAIL;
  } else if (dconvInputFlag_) {
    if (ifCorrOn_ || rfCorrOn_)
      if (const AnaHw::Status hr = PrepareChannelCorr(ch, ifCorrOn_, rfCorrOn_, false); FAILED(hr)) return hr;
    if (ifCorrOn_) p *= ifCorr_[ch]->Value(ifMeasured);
    if (rfCorrOn_) p *= rfCorr_[ch]->Value(f);
    std::vector<double> k;
    if (const AnaHw::Status hr = GetDconvCorrCoefficients(ch, {f}, {ifFreq}, k); FAILED(hr)) return hr;
    p *= AnaHw::MeasMath::kInputFactor * k[0];
    const bool harmonic1 = loHarmonic_ == 1.0;
    const bool outside = p > AnaHw::MeasMath::DbmToWatts(harmonic1 ? 11.0 : 6.0) || p < AnaHw::MeasMath::DbmToWatts(harmonic1 ? -31.0 : -21.0);
    if (code == ANA_S_OK && band == AnaHw::MeasMath::kPlannedBand && outside) code = ANA_E_FAIL;
  }
  ApplyUdcOffset(1, &f);
  if (powerCorrOn_ && p != AnaHw::kNoValue) p *= userCorr_.Value(f);
  if (frequency) *frequency = f;
  if (power) *power = p;
  if (current) *current = supply;
  return code;
}

// ---- carrier ---------------------------------------------------------------------------

AnaHw::Status CMeasCtrl::GetPnCarrierFreq(double* hz) {
  const double division = measCode_ == 1 ? pnPrescalerDiv_ : 1.0;
  double f = 0;
  // A value the DSP does not give is no carrier: the caller's stays.
  if (const AnaHw::Status hr = dsp_->GetPnServiceValue(1, &f); FAILED(hr)) return hr;
  int ch = 0;
  if (f >= 9e6 && f <= 8e9 && (pnLockSeqState_ & 0x400) == 0) {
    AnaHw::MeasBuild::PnCarrierRecord info;
    if (const AnaHw::Status hr = dsp_->GetPnCarrierInfo(1, &info); FAILED(hr)) return hr;
    f = info.frequency * division;
    ch = 1;
  } else {
    f *= division;
  }
  if (const AnaHw::Status hr = ConvertIfToRf(ch, 1, &f); FAILED(hr)) return hr;
  ApplyUdcOffset(1, &f);
  if (hz) *hz = f;
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::GetPnCarrierPower(double* watts) {
  double p = 0;
  if (dconvInputFlag_) {
    int32_t corr = 0;
    if (const AnaHw::Status hr = dsp_->GetPnCorrelation(&corr); FAILED(hr)) return hr;
    double per[2] = {0, 0};
    for (int ch = 0; ch < 2; ++ch) {
      AnaHw::MeasBuild::PnCarrierRecord info;
      if (const AnaHw::Status hr = dsp_->GetPnCarrierInfo(ch, &info); FAILED(hr)) return hr;
      per[ch] = info.power;
      if (ifCorrOn_) {
        ifCorr_[ch]->Select(info.band, info.column, info.gainFlag, info.gain, 3);
        per[ch] *= ifCorr_[ch]->Value(info.ifFrequency);
      }
      if (rfCorrOn_) {
        rfCorr_[ch]->Select(info.band, info.attenuation, 3);
        per[ch] *= rfCorr_[ch]->Value(info.frequency);
      }
      double rf = info.frequency;
      if (const AnaHw::Status hr = ConvertIfToRf(ch, 1, &rf); FAILED(hr)) return hr;
      std::vector<double> k;
      if (const AnaHw::Status hr = GetDconvCorrCoefficients(ch, {rf}, {info.frequency}, k); FAILED(hr)) return hr;
      per[ch] *= AnaHw::MeasMath::kInputFactor * k[0];
    }
    p = corr != 0 ? per[1] : per[0];
    if (Band() == AnaHw::MeasMath::kPlannedBand) {
      const bool harmonic1 = loHarmonic_ == 1.0;
      if (p > AnaHw::MeasMath::DbmToWatts(harmonic1 ? 11.0 : 6.0)) ErrorRfLevelOverload();
      if (p < AnaHw::MeasMath::DbmToWatts(harmonic1 ? -31.0 : -21.0)) ErrorInsufficientRfLevel();
    }
  } else {
    double dbm = 0;
    if (const AnaHw::Status hr = dsp_->GetPnServiceValue(2, &dbm); FAILED(hr)) return hr;
    p = AnaHw::MeasMath::DbmToWatts(dbm);
  }
  if (powerCorrOn_) {
    double f = 0;
    if (const AnaHw::Status hr = GetPnCarrierFreq(&f); FAILED(hr)) return hr;
    p *= userCorr_.Value(f);
  }
  if (watts) *watts = p;
  return ANA_S_OK;
}
