// The transient part of the measurement controller: the TR set-up record,
// its set-up and answer, the TR configuration load and the wide and narrow
// data reads through the two calculation objects.
#include "hw/analog/meas/CMeasTRCtrl.h"

#include <algorithm>
#include <cmath>

#include "hw/analog/CTRCalc.h"
#include "hw/analog/TrTables.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "hw/analog/meas/StoredValue.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

namespace MB = AnaHw::MeasBuild;

constexpr double kTrNotFinite = 9.9e37;
constexpr uint32_t kTrNotFiniteEvent = 0x8001;
// The narrow target frequency above which the IF lies below the target.
constexpr double kNarrowSignLimit = 5e9;
constexpr double kTrWideReference = 25e6;
// The wide and narrow values are held within this share of the band
// around its centre (the target for the narrow sub-mode).
constexpr double kTrClampShare = 0.6;

// The set-up kinds of record field 8.
constexpr int kTrKindNarrow = 2;
constexpr int kTrKindWide = 3;

// Video modes 2 and 3 trigger on opposite slopes; an inverted spectrum
// exchanges them, every other code passes.
int ExchangeSlope(int mode) { return mode == 2 ? 3 : mode == 3 ? 2 : mode; }

double TrDb(double linear) { return 10.0 * std::log10(linear); }

// The calculation record of one block of the answer: decimation exponent,
// the six ints (points, pre- and post-trigger samples, raw words, N, count
// multiplier), the power factor and the decimation frequency table.
CTRCalc::CalcParams CalcBlock(int exponent, const std::array<int32_t, 6>& ints, double powerFactor,
                              const std::vector<double>& table) {
  CTRCalc::CalcParams p;
  p.decimation = exponent;
  p.points = ints[0];
  p.preTrigger = ints[1];
  p.postTrigger = ints[2];
  p.division = ints[4];
  p.multiplier = ints[5];
  p.powerFactor = powerFactor;
  const size_t entries = std::min(table.size(), static_cast<size_t>(std::max(exponent, 0) + 1));
  p.decimationTable.assign(table.begin(), table.begin() + static_cast<long>(entries));
  return p;
}

double PowerThreshold(double offsetDb, double powerDbm) { return std::pow(10.0, (offsetDb + powerDbm) / 10.0) * 0.001; }

void CopyRow(const AnaHw::TrTableRow* row, double& span, std::array<int32_t, 5>& ints) {
  if (!row) return;
  span = row->span;
  ints = {row->blockLength, row->ratio, row->points, row->extra, row->extra2};
}

}  // namespace

CMeasTRCtrl::CMeasTRCtrl() {
  for (auto& calc : calc_) calc = std::make_unique<CTRCalc>();
  ResetState();
}

CMeasTRCtrl::~CMeasTRCtrl() = default;

bool CMeasTRCtrl::ReplaceNonFinite(double& value) {
  if (std::isfinite(value)) return false;
  value = kTrNotFinite;
  IAnlgEvent* events = nullptr;
  if (GetAnlgEvent(&events) == 0 && events) IgnoreResult(events->OnEvent(kTrNotFiniteEvent), Unchecked::kStep);
  return true;
}

// ---- life cycle ------------------------------------------------------------------------------

void CMeasTRCtrl::ResetState() {
  record_ = MB::TrSetup{};
  MB::TrSetup& r = record_;
  r.attIndex = 1;
  r.level = 5.0;
  r.mode = kTrKindNarrow;
  r.ch0DividerRatio = 32;
  r.segmentLow = 400e6;
  r.segmentHigh = 1.2e9;
  r.ch0Level = wideThreshold_;
  r.ch0ValueA = 25e6;
  r.ch1Carrier = 1e9;
  r.ch1Span = 1;
  r.ch1LevelRef = -30.0;
  r.ch1ValueA = 25.6e6;
  wideCentreRequest_ = 0.0;
  narrowOffsetRequest_ = 0.0;
  narrowDisplayRef_ = 1e9;
  answer_.ch1Lo = 1e9;
  answer_.k2 = 0;
  answer_.ch1Freqs.assign(1, 0.0);
  setupChanged_ = false;
}

void CMeasTRCtrl::TrInit(const std::wstring& program, const std::wstring& calibration, const std::wstring& config) {
  programFolder_ = program;
  calFolder_ = calibration;
  waitFolder_ = config;
}

// The calculation objects take the board's sample clock.
void CMeasTRCtrl::TrOpen() {
  ResetState();
  double clock = 0.0;
  IgnoreResult(GetCommonValue(&clock), Unchecked::kReadBack);
  for (auto& calc : calc_) calc->SetClock(clock);
}

void CMeasTRCtrl::TrReset() {
  ResetState();
  for (size_t i = 0; i < calc_.size(); ++i) {
    calc_[i]->Clear();
    calc_[i]->SetJitterCorrection(true);
    calcSet_[i] = false;
  }
  jitterCorr_ = {true, true};
}

// Switches are on when the key's value rounds to non-zero.
AnaHw::Status CMeasTRCtrl::TrReloadConfig() {
  const auto on = [](const char* key, double def) { return std::round(GetAnaConfigValue(key, def)) != 0; };
  wideThreshold_ = GetAnaConfigValue("TR_VTRIG_IF_THR_WTR", -20);
  record_.ch0Level = wideThreshold_;
  ifPowerOffset_ = GetAnaConfigValue("TR_VTRIG_ADJ_IF_PWR_OFFS", -6);
  const bool phase = on("TR_CAL_SW_PHASE", 1);
  const bool slope = on("TR_CAL_SW_PHASE_SLOPE", 0);
  const double slopeShare = GetAnaConfigValue("TR_CAL_COEF_PHASE_SLOPE_AVE", 0.1);
  const bool zeroAtStart = on("TR_CAL_SW_PHASE_ZERO_IS_START", 0);
  const bool firstThreshold = on("TR_CAL_SW_VTRIG_ADJ_FIRST_THR", 1);
  for (auto& calc : calc_) {
    calc->SetPhaseCalibration(phase);
    calc->SetPhaseSlopeCorrection(slope, slopeShare);
    calc->SetPhaseZeroAtStart(zeroAtStart);
    calc->SetFirstThresholdTrigger(firstThreshold);
  }
  const std::wstring waitFile = waitFolder_ + L"\\waittime.xml";
  const auto flag = [&](const char* key, double def) { return on(key, def) ? 1.0 : 0.0; };
  const std::vector<double> values = {
      std::round(AnaHw::CheckedSettleTime("TR_WAIT_AFTER_SETUP",
                                          GetAnaConfigValue("TR_WAIT_AFTER_SETUP", 30000, waitFile), 30000, waitFile,
                                          AnaHw::SettleUnit::kMicroseconds)),
      flag("TR_VTRIG_DET_EDGE", 0),
      flag("TR_VTRIG_ADJ_DATA_SW", 1),
      flag("TR_VTRIG_ADJ_DEL_SW", 1),
      GetAnaConfigValue("TR_VW_MW_DEL_COEF", 5.3),
      GetAnaConfigValue("TR_VW_MW_DEL_OFFS", 0),
      GetAnaConfigValue("TR_VW_MN_DEL_COEF", 5.3),
      GetAnaConfigValue("TR_VW_MN_DEL_OFFS", 0),
      GetAnaConfigValue("TR_VN_MN_DEL_COEF", 5.3),
      GetAnaConfigValue("TR_VN_MN_DEL_OFFS", 0),
      GetAnaConfigValue("TR_VN_MW_DEL_COEF", 5.3),
      GetAnaConfigValue("TR_VN_MW_DEL_OFFS", 0)};
  return trDsp_ ? trDsp_->SetTrConfigParams(static_cast<int32_t>(values.size()), values) : ANA_S_OK;
}

AnaHw::Status CMeasTRCtrl::InvalidateTrSetup() { return AnaHw::StoreValue(setupChanged_, true); }

// ---- the fields of the record ----------------------------------------------------------------

AnaHw::Status CMeasTRCtrl::SetTrParamA(int value) { return AnaHw::StoreValue(record_.ch0Kind, value); }
AnaHw::Status CMeasTRCtrl::GetTrParamA(int* value) { return AnaHw::LoadValue(value, record_.ch0Kind); }
AnaHw::Status CMeasTRCtrl::SetTrParamB(int value) { return AnaHw::StoreValue(record_.ch1Kind, value); }
AnaHw::Status CMeasTRCtrl::GetTrParamB(int* value) { return AnaHw::LoadValue(value, record_.ch1Kind); }
AnaHw::Status CMeasTRCtrl::SetTrFlagC(bool on) { return AnaHw::StoreValue(record_.both, on); }
AnaHw::Status CMeasTRCtrl::GetTrFlagC(bool* on) { return AnaHw::LoadValue(on, record_.both); }
AnaHw::Status CMeasTRCtrl::SetTrValueD(double value) { return AnaHw::StoreValue(record_.channelPair, value); }

AnaHw::Status CMeasTRCtrl::SetTrSegment(int bandFlag, int multiplier, double lower, double upper) {
  record_.ch0DividerRange = bandFlag;
  record_.ch0DividerRatio = multiplier;
  record_.segmentLow = lower;
  record_.segmentHigh = upper;
  return ANA_S_OK;
}

// The row's first 28 bytes (its span and five counts) travel in the record.
AnaHw::Status CMeasTRCtrl::SetTrTableE(int type, const AnaHw::TrTableRow* row) {
  record_.ch0Stages = type;
  CopyRow(row, record_.ch0Freq2, record_.ch0ConfigB);
  return ANA_S_OK;
}

AnaHw::Status CMeasTRCtrl::SetTrValueF(double seconds) { return AnaHw::StoreValue(record_.ch0Freq1, seconds); }
AnaHw::Status CMeasTRCtrl::GetTrValueF(double* seconds) { return AnaHw::LoadValue(seconds, record_.ch0Freq1); }
AnaHw::Status CMeasTRCtrl::SetTrValueG(double hz) { return AnaHw::StoreValue(wideCentreRequest_, hz); }
AnaHw::Status CMeasTRCtrl::GetTrValueG(double* hz) { return AnaHw::LoadValue(hz, wideCentreRequest_); }
AnaHw::Status CMeasTRCtrl::SetTrValueH(double hz) { return AnaHw::StoreValue(record_.ch0ValueB, hz); }
AnaHw::Status CMeasTRCtrl::GetTrValueH(double* hz) { return AnaHw::LoadValue(hz, record_.ch0ValueB); }
AnaHw::Status CMeasTRCtrl::SetTrValueI(double hz) { return AnaHw::StoreValue(record_.ch0ValueA, hz); }
AnaHw::Status CMeasTRCtrl::GetTrValueI(double* hz) { return AnaHw::LoadValue(hz, record_.ch0ValueA); }
AnaHw::Status CMeasTRCtrl::SetTrParamJ(int mode) { return AnaHw::StoreValue(record_.ch0Int, mode); }
AnaHw::Status CMeasTRCtrl::SetTrValueK(double hz) { return AnaHw::StoreValue(record_.ch1Carrier, hz); }
AnaHw::Status CMeasTRCtrl::GetTrValueK(double* hz) { return AnaHw::LoadValue(hz, record_.ch1Carrier); }
AnaHw::Status CMeasTRCtrl::SetTrValueL(double hz) { return AnaHw::StoreValue(narrowDisplayRef_, hz); }
AnaHw::Status CMeasTRCtrl::GetTrValueL(double* hz) { return AnaHw::LoadValue(hz, narrowDisplayRef_); }
AnaHw::Status CMeasTRCtrl::SetTrParamM(int type) { return AnaHw::StoreValue(record_.ch1Span, type); }
AnaHw::Status CMeasTRCtrl::GetTrParamM(int* type) { return AnaHw::LoadValue(type, record_.ch1Span); }

AnaHw::Status CMeasTRCtrl::SetTrTableN(int type, const AnaHw::TrTableRow* row) {
  record_.ch1Stages = type;
  CopyRow(row, record_.ch1Freq2, record_.ch1ConfigB);
  return ANA_S_OK;
}

AnaHw::Status CMeasTRCtrl::SetTrValueO(double seconds) { return AnaHw::StoreValue(record_.ch1Freq1, seconds); }
AnaHw::Status CMeasTRCtrl::GetTrValueO(double* seconds) { return AnaHw::LoadValue(seconds, record_.ch1Freq1); }
AnaHw::Status CMeasTRCtrl::SetTrValueP(double hz) { return AnaHw::StoreValue(narrowOffsetRequest_, hz); }
AnaHw::Status CMeasTRCtrl::GetTrValueP(double* hz) { return AnaHw::LoadValue(hz, narrowOffsetRequest_); }
AnaHw::Status CMeasTRCtrl::SetTrValueQ(double hz) { return AnaHw::StoreValue(record_.ch1ValueB, hz); }
AnaHw::Status CMeasTRCtrl::GetTrValueQ(double* hz) { return AnaHw::LoadValue(hz, record_.ch1ValueB); }
AnaHw::Status CMeasTRCtrl::SetTrValueR(double hz) { return AnaHw::StoreValue(record_.ch1ValueA, hz); }
AnaHw::Status CMeasTRCtrl::GetTrValueR(double* hz) { return AnaHw::LoadValue(hz, record_.ch1ValueA); }
AnaHw::Status CMeasTRCtrl::SetTrValueS(double dbm) { return AnaHw::StoreValue(record_.ch1LevelRef, dbm); }
AnaHw::Status CMeasTRCtrl::GetTrValueS(double* dbm) { return AnaHw::LoadValue(dbm, record_.ch1LevelRef); }
AnaHw::Status CMeasTRCtrl::SetTrParamT(int mode) { return AnaHw::StoreValue(record_.ch1Int, mode); }
AnaHw::Status CMeasTRCtrl::SetTrValueU(double dbm) { return AnaHw::StoreValue(record_.level, dbm); }
AnaHw::Status CMeasTRCtrl::GetTrValueU(double* dbm) { return AnaHw::LoadValue(dbm, record_.level); }
AnaHw::Status CMeasTRCtrl::SetTrFlagV(bool on) { return AnaHw::StoreValue(record_.deriveAtt, on); }
AnaHw::Status CMeasTRCtrl::GetTrFlagV(bool* on) { return AnaHw::LoadValue(on, record_.deriveAtt); }

AnaHw::Status CMeasTRCtrl::SetWtrJitCorr(bool on) {
  jitterCorr_[kWide] = on;
  calc_[kWide]->SetJitterCorrection(on);
  return ANA_S_OK;
}
AnaHw::Status CMeasTRCtrl::GetWtrJitCorr(bool* on) { return AnaHw::LoadValue(on, jitterCorr_[kWide]); }
AnaHw::Status CMeasTRCtrl::SetNtrJitCorr(bool on) {
  jitterCorr_[kNarrow] = on;
  calc_[kNarrow]->SetJitterCorrection(on);
  return ANA_S_OK;
}
AnaHw::Status CMeasTRCtrl::GetNtrJitCorr(bool* on) { return AnaHw::LoadValue(on, jitterCorr_[kNarrow]); }

// The narrow reference frequency, the narrow table's entry at the narrow
// exponent and that exponent (0 when the table is shorter).
AnaHw::Status CMeasTRCtrl::GetTrCalInfo(double* referenceHz, double* tableHz, int* exponent) {
  const auto k = static_cast<size_t>(std::max(answer_.k2, 0));
  if (referenceHz) *referenceHz = answer_.ch1Lo;
  if (tableHz) *tableHz = k < answer_.ch1Freqs.size() ? answer_.ch1Freqs[k] : 0.0;
  if (exponent) *exponent = answer_.k2;
  return ANA_S_OK;
}

// ---- set-up --------------------------------------------------------------------------------------

// The record takes the board's attenuation and trigger source: values the
// board does not give (or a lock it does not clear) fail the set-up before
// the record is sent.
AnaHw::Status CMeasTRCtrl::TrSetup(bool kind3, bool inverted) {
  MB::TrSetup& r = record_;
  r.mode = kind3 ? kTrKindWide : kTrKindNarrow;
  int attenuation = r.attIndex;
  AnaHw::FirstFailure steps;
  steps << ClearPnLock() << GetInputAttenuation(&attenuation);
  if (FAILED(steps.Result())) return steps.Result();
  r.attIndex = attenuation;
  // RF correction of both channels at the narrow video centre in effect.
  const double rf = r.ch1Carrier + r.ch1ValueB;
  float* rfLevels[2] = {&r.offsetBand0, &r.offsetOther};
  for (int ch = 0; ch < 2; ++ch) {
    TrSelectRfCorr(1, ch, r.attIndex, 3);
    *rfLevels[ch] = static_cast<float>(TrDb(TrRfCorrValue(ch, rf)));
  }
  // IF correction of both channels at the narrow IF, for the IF gains 0,
  // 10, 20 and 30 dB.
  const double sign = r.ch1Carrier > kNarrowSignLimit ? -1.0 : 1.0;
  const double ifHz = TrIfFrequency(r.ch1Span, r.ch1Carrier) - sign * r.ch1ValueB;
  const int rangeCode = TrDecimationCode(r.ch1Span);
  std::array<float, 4>* ifLevels[2] = {&r.corrBand0, &r.corrOther};
  for (int g = 0; g < 4; ++g) {
    for (int ch = 0; ch < 2; ++ch) {
      TrSelectIfCorr(1, ch, rangeCode, 1, 10.0 * g, 3);
      (*ifLevels[ch])[static_cast<size_t>(g)] = static_cast<float>(TrDb(TrIfCorrValue(ch, ifHz)));
    }
  }
  if (inverted) {
    r.ch0Int = ExchangeSlope(r.ch0Int);
    r.ch1Int = ExchangeSlope(r.ch1Int);
  }
  if (sign > 0) r.ch1Int = ExchangeSlope(r.ch1Int);
  int source = r.channelMode;
  if (const AnaHw::Status hr = GetTriggerSource(&source); FAILED(hr)) return hr;
  r.channelMode = source;
  int32_t result = ANA_E_FAIL;
  if (trDsp_) {
    result = trDsp_->SetupTrSweep(r);
    // The windows follow the answer of a set-up that was made.
    if (SUCCEEDED(result)) result = trDsp_->GetTrSetupResult(&answer_);
  }
  if (answer_.ch0Used) SetWideCalc();
  if (answer_.ch1Used) SetNarrowCalc();
  setupChanged_ = false;
  return result;
}

// The wide window lies in the divided IF domain: the record's frequencies
// are divided by the segment's multiplier N around 25 MHz.
void CMeasTRCtrl::SetWideCalc() {
  const double n = WideMultiplier();
  CTRCalc::CalcParams p = CalcBlock(answer_.k1, answer_.ch0Config, answer_.ch0Value, answer_.ch0Freqs);
  p.videoMode = record_.ch0Int;
  p.start = record_.ch0Freq1;
  p.reference = kTrWideReference;
  p.windowCenter = wideCentreRequest_ / n + kTrWideReference;
  p.windowWidth = record_.ch0ValueA / n;
  p.powerThreshold = PowerThreshold(ifPowerOffset_, answer_.ch0Level);
  calc_[kWide]->SetCalcParams(p);
  calcSet_[kWide] = true;
}

// The narrow window lies around the answer's second reference, k giving
// the direction of the offsets there.
void CMeasTRCtrl::SetNarrowCalc() {
  const double k = NarrowFactor();
  CTRCalc::CalcParams p = CalcBlock(answer_.k2, answer_.ch1Config, answer_.ch1Value, answer_.ch1Freqs);
  p.videoMode = record_.ch1Int;
  p.start = record_.ch1Freq1;
  p.reference = k * (answer_.ch1Lo - narrowDisplayRef_);
  p.windowCenter = answer_.ch1IfOffset - k * narrowOffsetRequest_;
  p.windowWidth = record_.ch1ValueA;
  p.powerThreshold = PowerThreshold(ifPowerOffset_, answer_.ch1Level);
  calc_[kNarrow]->SetCalcParams(p);
  calcSet_[kNarrow] = true;
}

// ---- data --------------------------------------------------------------------------------------

AnaHw::Status CMeasTRCtrl::GetWtrPointCount(int* count) { return AnaHw::LoadValue(count, calc_[kWide]->GetPointCount()); }
AnaHw::Status CMeasTRCtrl::GetNtrPointCount(int* count) { return AnaHw::LoadValue(count, calc_[kNarrow]->GetPointCount()); }

AnaHw::Status CMeasTRCtrl::GetTrCalcRange(const std::vector<double>& stimulus) {
  calc_[kNarrow]->SetStimulus(stimulus);
  return ANA_S_OK;
}

// The wide words are frequency words only; the values come back divided
// by N and are held within the segment's band.
// A record the set-up did not make is none: its read fails rather than
// computing values of no samples.
AnaHw::Status CMeasTRCtrl::ReadWtrTrace(double* values) {
  CTRCalc& calc = *calc_[kWide];
  if (!calcSet_[kWide]) return ANA_E_FAIL;
  if (trDsp_) {
    const int words = std::clamp(answer_.ch0Config[3], 0, CTRCalc::kMaxSamples);
    std::vector<float> raw(static_cast<size_t>(words));
    // Words the DSP did not hand over are no record.
    if (const AnaHw::Status hr = trDsp_->ReadWtrData(words, raw); FAILED(hr)) return hr;
    calc.AddRaw(raw.data(), nullptr, nullptr, words, 0);
  }
  calc.Compute(values, nullptr, nullptr);
  const double n = WideMultiplier();
  const double centre = (record_.segmentLow + record_.segmentHigh) / 2;
  const double reach = kTrClampShare * (record_.segmentHigh - record_.segmentLow);
  for (int i = 0; i < calc.GetPointCount(); ++i) {
    double v = values[i] * n;
    if (!std::isnan(v)) v = std::clamp(v, centre - std::fabs(reach), centre + std::fabs(reach));
    ReplaceNonFinite(v);
    values[i] = v;
  }
  return ANA_S_OK;
}

// Raw narrow data are fetched once the sweep has invalidated the set-up
// and until the calculation object has them.
bool CMeasTRCtrl::NarrowNeedsRaw() const { return calcSet_[kNarrow] && !calc_[kNarrow]->HasData() && setupChanged_; }

// Blocks of at most kNarrowBlock samples: a read window, its readout and
// 3 x count words, the frequency, power and phase thirds of the block.
// A block the DSP does not hand over ends the load: the record is not
// complete, so the calculation has no data and the next read loads it
// again.
AnaHw::Status CMeasTRCtrl::LoadNarrowRaw() {
  if (!trDsp_) return ANA_E_FAIL;
  CTRCalc& calc = *calc_[kNarrow];
  const int total = calc.GetSampleCount();
  std::vector<float> raw(3 * kNarrowBlock);
  for (int first = 0; first < total; first += kNarrowBlock) {
    const int count = std::min(kNarrowBlock, total - first);
    AnaHw::Status hr = trDsp_->SetTrReadWindow(1, first, count);
    if (SUCCEEDED(hr)) hr = trDsp_->StartTrReadout(1);
    if (SUCCEEDED(hr))
      hr = trDsp_->ReadNtrData(3 * count, std::span<float>(raw.data(), static_cast<size_t>(3 * count)));
    if (FAILED(hr)) return hr;
    calc.AddRaw(raw.data(), raw.data() + count, raw.data() + 2 * count, count, first);
  }
  return ANA_S_OK;
}

AnaHw::Status CMeasTRCtrl::ReadNtrTrace(double* frequency, double* power, double* phase) {
  if (!calcSet_[kNarrow]) return ANA_E_FAIL;
  if (NarrowNeedsRaw())
    if (const AnaHw::Status hr = LoadNarrowRaw(); FAILED(hr)) return hr;
  CTRCalc& calc = *calc_[kNarrow];
  calc.Compute(frequency, power, phase);
  const double k = NarrowFactor();
  const double half = kTrClampShare * TrSampleRate(record_.ch1Span);
  const double target = record_.ch1Carrier;
  for (int i = 0; i < calc.GetPointCount(); ++i) {
    if (frequency) {
      const double v = answer_.ch1Lo - k * frequency[i];
      frequency[i] = std::isnan(v) ? v : std::clamp(v, target - half, target + half);
    }
    if (phase) phase[i] = -k * phase[i];
  }
  return ANA_S_OK;
}

AnaHw::Status CMeasTRCtrl::ConvertTrValue(double time, double* value) {
  if (NarrowNeedsRaw())
    if (const AnaHw::Status hr = LoadNarrowRaw(); FAILED(hr)) return hr;
  *value = calc_[kNarrow]->ValueAt(time) * -NarrowFactor();
  return ANA_S_OK;
}
