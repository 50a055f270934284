// The measurement handler's set-up and calibration routines (SP and BB
// sweeps, IF gain choice, test-bus measurements, IF offset cancellation),
// the input level check and the reference-input supervision. Board results
// inside the routines are not checked unless a routine says so: a failing
// board operation leaves its value and the routine goes on
// (IgnoreResult(..., kStep)).
#include <algorithm>
#include <cmath>
#include <span>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/a21dsp/meas/MeasConstants.h"
#include "hw/analog/common/CanaAccess.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA1DspCtrl.h"
#include "hw/analog/dspif/IA2DspCtrl.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;
using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// SP centre frequencies below the limit use the low IF; at or below the
// image-side limit the LO lies above the signal (the IF is negated).
constexpr double kLowBandLimit = 3.0e7;
constexpr double kImageSideLimit = 5.0e9;
// The SP IF offset and the bound of the optimize shift of each band, with
// the 100 MHz and the 250 MHz A3 (the A31).
struct SpBand {
  double ifHz;
  double ifHzA31;
  double shiftBound;
};
constexpr SpBand kSpBands[2] = {{4.0e6, 3.90625e6, 6.0e6}, {1.25e7, 1.2451171875e7, 1.5e7}};
constexpr double kA3SampleRate = 1.0e8;
constexpr double kA3SampleRateA31 = 2.5e8;
// A4 channel 0's LO during a baseband sweep (Hz).
constexpr double kBbLo = 1.0e9;
// What CorrectInputLevel takes off with the level offset flag.
constexpr float kLevelOffsetDb = 5.0f;
// SelectIfGain: what an IF gain offset adds besides its own value (dB),
// and the gain steps by the level's distance from the attenuator (dB).
constexpr float kIfOffsetBaseDb = 7.0f;
struct GainStep {
  float fromDiffDb;
  double gainDb;
};
constexpr GainStep kFineGains[] = {{1, 0}, {-4, 5}, {-9, 10}, {-14, 15}, {-19, 20}, {-22, 25}};
constexpr double kFineGainFloorDb = 27.5;
constexpr GainStep kCoarseGains[] = {{-2, 0}, {-12, 10}, {-22, 20}};
constexpr double kCoarseGainFloorDb = 30.0;
// The A6 offset-cancel search: coarse step and end (DAC steps); the fine
// step by gain type and gain.
constexpr int32_t kOfsSearchStep = 1228;
constexpr int32_t kOfsSearchLimit = 0x5fff;
constexpr int32_t kOfsFineStep = 100;
constexpr int32_t kOfsFineStepFrom40Db = 38;
constexpr int32_t kOfsFineStepFrom50Db = 12;
constexpr double kOfsFine40Db = 40;
constexpr double kOfsFine50Db = 50;
// The A6 offset cancel's three reference switches.
constexpr int kRefSwitches = 3;
// The reference inputs: A4 register 3 status bits, register 2 interrupt
// arms, and the mask that clears the handled ones.
constexpr uint16_t kRefUnlocked = 0x01;
constexpr uint16_t kRefPresent = 0x04;
constexpr uint16_t kRefAbsent = 0x08;
constexpr uint16_t kRefLocked = 0x20;
constexpr uint16_t kRefStatusBits = 0xff;
constexpr uint16_t kRefClearMask = 0xffd2;
// The A4's PLL bandwidth that the reference switch passes through.
constexpr int kA4PllBwNarrow = 1;
// The A6 RF bands whose IF gain offsets SelectIfGain subtracts.
constexpr int32_t kOffsetBandLow = 1;
constexpr int32_t kOffsetBandIfDirect = 3;

double AttenuatorDb(int32_t index) { return Meas::kAttenuatorStepDb * std::clamp(index, 0, Meas::kMaxAttenuatorIndex); }

double GainFor(float diffDb, std::span<const GainStep> steps, double floorDb) {
  for (const GainStep& step : steps)
    if (diffDb >= step.fromDiffDb) return step.gainDb;
  return floorDb;
}

struct RefCodes {
  int32_t present, absent, unlock, lock;
};
constexpr RefCodes kRefCodes[Meas::kChannels] = {
    {AnaHw::kEventRef1Present, AnaHw::kEventRef1Absent, AnaHw::kEventRef1Unlocked, AnaHw::kEventRef1Locked},
    {AnaHw::kEventRef2Present, AnaHw::kEventRef2Absent, AnaHw::kEventRef2Unlocked, AnaHw::kEventRef2Locked},
};

// A bit of the armed word replaced by its counterpart.
uint16_t Rearm(uint16_t armed, uint16_t handled, uint16_t next) {
  return static_cast<uint16_t>((armed & ~handled) | next);
}

}  // namespace

AnaHw::Status CMeasDspCtrl::CorrectInputLevel(float level, float* out) {
  *out = levelOffset_ && !skipLevelCheck_ ? level - kLevelOffsetDb : level;
  return ANA_S_OK;
}

// The comparisons are made on the single-precision difference. Bands 1
// and 3 subtract their IF gain offset; the others none.
AnaHw::Status CMeasDspCtrl::SelectIfGain(int32_t att, int32_t mode, float level, double* gain, bool fine) {
  if (ifGainFixed_) {
    *gain = fixedIfGain_;
    return ANA_S_OK;
  }
  float x = 0.0f;
  IgnoreResult(CorrectInputLevel(level, &x), Unchecked::kAlwaysOk);
  if (mode == kOffsetBandLow) x = x + kIfOffsetBaseDb - ifGainOffsets_.lowPathDb;
  if (mode == kOffsetBandIfDirect) x = x + kIfOffsetBaseDb - ifGainOffsets_.ifDirectDb;
  const float diff = x - static_cast<float>(AttenuatorDb(att));
  *gain = fine ? GainFor(diff, kFineGains, kFineGainFloorDb) : GainFor(diff, kCoarseGains, kCoarseGainFloorDb);
  return ANA_S_OK;
}

AnaHw::Status CMeasDspCtrl::ResetA6Channels() {
  if (boards_.a6)
    for (int ch = 0; ch < Meas::kChannels; ++ch)
      IgnoreResult(boards_.a6->SetIfHpf(ch, Meas::kA6HighPassPreset), Unchecked::kStep);
  if (boards_.a3) IgnoreResult(boards_.a3->SetDetectorMode(0, 0), Unchecked::kStep);
  return ANA_S_OK;
}

// The DC level of an A3 channel (or both) after its acquisition.
AnaHw::Status CMeasDspCtrl::AcquireDcLevels(int32_t ch, int32_t averages) {
  IA3DspCtrl* a3 = boards_.a3;
  IgnoreResult(a3->SetupMode6(ch, 0.0, 0, Meas::kDcSamples, averages), Unchecked::kStep);
  AnaHw::BoardWait(Meas::kDcSettleUs);
  IgnoreResult(a3->StartOp364(), Unchecked::kStep);
  return a3->WaitDone(Meas::kAcquisitionTimeoutMs);
}

AnaHw::Status CMeasDspCtrl::MeasureIfOffset(int32_t ch, int32_t averages, double* volts) {
  *volts = 0.0;
  if (!boards_.a3) return ANA_E_FAIL;
  IgnoreResult(AcquireDcLevels(ch, averages), Unchecked::kStep);
  return boards_.a3->GetOp1441(ch, volts);
}

// The channel's offset-cancel offset moved by the steps that cancel volts.
void CMeasDspCtrl::AddOffsetSteps(int32_t ch, double volts, int32_t column, double gain, int32_t type) {
  IA6DspCtrl* a6 = boards_.a6;
  int32_t offset = 0, steps = 0;
  IgnoreResult(a6->GetOffsetCancelOffset(ch, &offset), Unchecked::kReadBack);
  IgnoreResult(a6->ComputeOffsetCancelSteps(ch, volts, column, gain, type, &steps), Unchecked::kReadBack);
  IgnoreResult(a6->SetOffsetCancelOffset(ch, offset + steps), Unchecked::kStep);
}

// The channel at gain 0 with no offset cancelled, ready for its coarse pass.
void CMeasDspCtrl::ClearOffsetCancel(int32_t ch) {
  IA6DspCtrl* a6 = boards_.a6;
  IgnoreResult(a6->SetIfGain(ch, 0.0, Meas::kGainTypeLow, true), Unchecked::kStep);
  IgnoreResult(a6->SetOffsetCancelOffset(ch, 0), Unchecked::kStep);
  IgnoreResult(a6->SetOffsetCancelMode(ch, Meas::kOffsetCancelWithSteps), Unchecked::kStep);
}

AnaHw::Status CMeasDspCtrl::CalibrateA6Offset(int32_t ch, int32_t column, double gain, int32_t type) {
  IA6DspCtrl* a6 = boards_.a6;
  if (!a6) return ANA_E_FAIL;
  ClearOffsetCancel(ch);
  double volts = 0.0;
  IgnoreResult(MeasureIfOffset(ch, Meas::kCoarseAverages, &volts), Unchecked::kStep);
  IgnoreResult(a6->SetIfGain(ch, gain, type, true), Unchecked::kStep);
  AddOffsetSteps(ch, volts, column, 0.0, Meas::kGainTypeLow);
  IgnoreResult(MeasureIfOffset(ch, Meas::kFineAverages, &volts), Unchecked::kStep);
  AddOffsetSteps(ch, volts, column, gain, type);
  IgnoreResult(CheckLocalLockOf(ch), Unchecked::kStep);
  return ANA_S_OK;
}

// The SP LO and IF of a centre frequency and span; with SP optimize the
// span moves inside one Nyquist zone of the A3's sample rate (halved per
// decimation stage) when the band's bound allows it.
CMeasDspCtrl::SpPlan CMeasDspCtrl::PlanSp(double center, double span, int32_t decimation, bool a31) const {
  SpPlan plan;
  plan.band = center < kLowBandLimit ? 0 : 1;
  const SpBand& band = kSpBands[plan.band];
  plan.ifHz = a31 ? band.ifHzA31 : band.ifHz;
  if (center <= kImageSideLimit) plan.ifHz = -plan.ifHz;
  plan.lo = center - plan.ifHz;
  if (!spOptimize_) return plan;
  const double rate = std::ldexp(a31 ? kA3SampleRateA31 : kA3SampleRate, -decimation);
  const double zone = rate / 2.0;
  const double lower = plan.ifHz - span / 2.0, upper = plan.ifHz + span / 2.0;
  const double firstZone = std::floor(lower / zone + 0.5) + 1;
  const double lastZone = std::ceil(upper / zone - 0.5);
  if (lastZone - firstZone + 2 <= std::ceil(span / zone)) return plan;
  const double belowLower = firstZone * zone - rate / 4.0 - lower;
  const double aboveUpper = upper - (lastZone * zone - rate / 4.0);
  const double shift = belowLower < aboveUpper ? aboveUpper : -belowLower;
  if (span + 2.0 * std::fabs(shift) <= band.shiftBound) {
    plan.lo += shift;
    plan.ifHz -= shift;
  }
  return plan;
}

// The A6 gain of an SP channel and its offset cancelled at it; the
// set-up's own channel also turns the RF divider off first.
void CMeasDspCtrl::SpGainChannel(int32_t ch, int32_t band, double gain, bool dividerOff) {
  IA6DspCtrl* a6 = boards_.a6;
  IgnoreResult(a6->SetIfGain(ch, gain, Meas::kGainTypeLow, true), Unchecked::kStep);
  if (dividerOff) IgnoreResult(a6->SetRfDividerEnable(0, false), Unchecked::kStep);
  IgnoreResult(CalibrateA6Offset(ch, band, gain, Meas::kGainTypeLow), Unchecked::kStep);
  IgnoreResult(a6->SetOffsetCancelMode(ch, Meas::kOffsetCancelWithSteps), Unchecked::kStep);
}

// The first A6 steps of a channel: path, band selection, frequency, low pass.
void CMeasDspCtrl::SpRouteChannel(int32_t ch, double f, int32_t band) {
  IA6DspCtrl* a6 = boards_.a6;
  IgnoreResult(a6->SetPathMode(ch, Meas::kA6PathIf), Unchecked::kStep);
  IgnoreResult(a6->SetRfBandSelect(ch, Meas::kA6BandAuto), Unchecked::kStep);
  IgnoreResult(a6->SetFrequency(ch, f), Unchecked::kStep);
  IgnoreResult(a6->SetIfLpf(ch, band, true), Unchecked::kStep);
}

// Both A4 channels on the set-up's loop settings.
void CMeasDspCtrl::SetA4SweepLoops() {
  for (IA4DspCtrl* a4 : boards_.a4) {
    if (!a4) continue;
    IgnoreResult(a4->SetFrcnBw(1, false), Unchecked::kStep);
    IgnoreResult(a4->SetSamplerBw(Meas::kA4SamplerBwWide, false), Unchecked::kStep);
    IgnoreResult(a4->SetPllBw(0), Unchecked::kStep);
  }
}

AnaHw::Status CMeasDspCtrl::SetupSpSweep(int32_t channel, double center, double span, int32_t decimation, float level,
                                   int32_t averages, int32_t detector, bool reverse, int32_t points,
                                   int32_t* pointsOut) {
  *pointsOut = points;
  const bool a31 = boards_.a3 && boards_.a3->IsA31();
  const SpPlan plan = PlanSp(center, span, decimation, a31);
  spChannel_ = channel;
  IgnoreResult(ResetA6Channels(), Unchecked::kAlwaysOk);
  pn_->ClearLock();
  if (!skipLevelCheck_) IgnoreResult(CheckInputLevel(center), Unchecked::kStep);
  SetA4SweepLoops();
  if (A4(0)) IgnoreResult(A4(0)->SetFrequencyPair(plan.lo, plan.lo), Unchecked::kStep);
  if (IA6DspCtrl* a6 = boards_.a6) {
    // The set-up's channel chooses the gain from its RF band; the other
    // channel follows with the same gain.
    const int32_t ch = channel != 0 ? 1 : 0;
    SpRouteChannel(ch, center, plan.band);
    int32_t rfBand = 0;
    IgnoreResult(a6->GetRfBand(ch, &rfBand), Unchecked::kReadBack);
    double gain = 0.0;
    IgnoreResult(SelectIfGain(attIndex_, rfBand, level, &gain, false), Unchecked::kAlwaysOk);
    SpGainChannel(ch, plan.band, gain, true);
    const int32_t other = 1 - ch;
    SpRouteChannel(other, center, plan.band);
    SpGainChannel(other, plan.band, gain, false);
  }
  if (!boards_.a3) return ANA_E_FAIL;
  return boards_.a3->SetupSpMeasurement(channel, plan.ifHz, span, decimation, averages, detector, reverse ? 1 : 0,
                                        points);
}

// Both channels' offsets at once: a coarse pass at gain 0 and a fine pass
// at the set-up's gain.
AnaHw::Status CMeasDspCtrl::CalibrateBothOffsets(int32_t column, double gain, int32_t type) {
  IA6DspCtrl* a6 = boards_.a6;
  IA3DspCtrl* a3 = boards_.a3;
  if (!a6 || !a3) return ANA_E_FAIL;
  for (int ch = 0; ch < Meas::kChannels; ++ch) ClearOffsetCancel(ch);
  double volts[Meas::kChannels] = {0, 0};
  auto measure = [&](int32_t averages) {
    IgnoreResult(AcquireDcLevels(Meas::kA3BothChannels, averages), Unchecked::kStep);
    for (int ch = 0; ch < Meas::kChannels; ++ch) IgnoreResult(a3->GetOp1441(ch, &volts[ch]), Unchecked::kReadBack);
  };
  measure(Meas::kCoarseAverages);
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    IgnoreResult(a6->SetIfGain(ch, gain, type, true), Unchecked::kStep);
    AddOffsetSteps(ch, volts[ch], column, 0.0, Meas::kGainTypeLow);
  }
  measure(Meas::kFineAverages);
  for (int ch = 0; ch < Meas::kChannels; ++ch) AddOffsetSteps(ch, volts[ch], column, gain, type);
  for (int ch = 0; ch < Meas::kChannels; ++ch) IgnoreResult(CheckLocalLockOf(ch), Unchecked::kStep);
  return ANA_S_OK;
}

AnaHw::Status CMeasDspCtrl::SetupBbSweep(double start, double stop, int32_t correlations, double ifGain, int32_t dcBlock,
                                   int32_t detector, int32_t quality) {
  IgnoreResult(ResetA6Channels(), Unchecked::kAlwaysOk);
  IA6DspCtrl* a6 = boards_.a6;
  if (a6) {
    IgnoreResult(a6->SetDcBlock(dcBlock), Unchecked::kStep);
    for (int ch = 0; ch < Meas::kChannels; ++ch)
      IgnoreResult(a6->SetRfBandSelect(ch, Meas::kA6BandBaseband), Unchecked::kStep);
  }
  if (A4(0)) IgnoreResult(A4(0)->SetFrequencyPair(kBbLo, kBbLo), Unchecked::kStep);
  const int32_t column = boards_.a3 && boards_.a3->IsA31() ? Meas::kBasebandColumnA31 : Meas::kBasebandColumn;
  if (a6) {
    for (int ch = 0; ch < Meas::kChannels; ++ch) IgnoreResult(a6->SetIfLpf(ch, column, true), Unchecked::kStep);
    IgnoreResult(a6->SetRfDividerEnable(0, false), Unchecked::kStep);
  }
  IgnoreResult(CalibrateBothOffsets(column, ifGain, Meas::GainTypeFor(ifGain)), Unchecked::kStep);
  if (!boards_.a3) return ANA_E_FAIL;
  return boards_.a3->SetupPnMeasurement(start, stop, correlations, detector, quality, 0);
}

AnaHw::Status CMeasDspCtrl::ResetDcBus() {
  if (boards_.a1) IgnoreResult(boards_.a1->SetDcbusSelect(Meas::kA1DcBusIdle), Unchecked::kStep);
  if (boards_.a2) IgnoreResult(boards_.a2->SetDcbusSelect(Meas::kA2DcBusIdle), Unchecked::kStep);
  if (boards_.a3) IgnoreResult(boards_.a3->SetRegister5Code(Meas::kA3DcBusIdle), Unchecked::kStep);
  for (IA4DspCtrl* a4 : boards_.a4)
    if (a4) IgnoreResult(a4->SetDcBus(Meas::kA4DcBusIdle), Unchecked::kStep);
  if (boards_.a6) IgnoreResult(boards_.a6->SelectDcbus(Meas::kA6DcBusIdle), Unchecked::kStep);
  return ANA_S_OK;
}

// Routes the code's source to the A1 converter: false for an unknown board
// group or A4 channel.
bool CMeasDspCtrl::RouteDcBus(int32_t code, int32_t a4Channel) {
  IA1DspCtrl* a1 = boards_.a1;
  switch (code & Meas::kDcBusGroupMask) {
    case Meas::kDcBusA1:
      IgnoreResult(a1->SetDcbusSelect(code), Unchecked::kStep);
      return true;
    case Meas::kDcBusA2:
      if (boards_.a2) IgnoreResult(boards_.a2->SetDcbusSelect(code), Unchecked::kStep);
      break;
    case Meas::kDcBusA3:
      if (boards_.a3) IgnoreResult(boards_.a3->SetRegister5Code(code), Unchecked::kStep);
      break;
    case Meas::kDcBusA4:
      if (a4Channel != Meas::kA4BusChannel1 && a4Channel != Meas::kA4BusChannel2) return false;
      if (IA4DspCtrl* a4 = A4(a4Channel - Meas::kA4BusChannel1)) IgnoreResult(a4->SetDcBus(code), Unchecked::kStep);
      break;
    case Meas::kDcBusA6:
      if (boards_.a6) IgnoreResult(boards_.a6->SelectDcbus(code), Unchecked::kStep);
      break;
    default:
      return false;
  }
  IgnoreResult(a1->SetDcbusSelect(Meas::kA1DcBusFromBoards), Unchecked::kStep);
  return true;
}

AnaHw::Status CMeasDspCtrl::MeasureDcBus(int32_t code, int32_t gain, int32_t a4Channel, double* volts) {
  *volts = 0.0;
  IgnoreResult(ResetDcBus(), Unchecked::kAlwaysOk);
  IA1DspCtrl* a1 = boards_.a1;
  if (!a1 || !RouteDcBus(code, a4Channel)) return ANA_E_FAIL;
  IgnoreResult(a1->SetDcbusAverage(static_cast<uint32_t>(gain)), Unchecked::kStep);
  IgnoreResult(a1->SetMeasMode(Meas::kA1DcBus), Unchecked::kStep);
  IgnoreResult(a1->Measure(), Unchecked::kStep);
  const int32_t hr = a1->GetDcbusVoltage(volts);
  IgnoreResult(ResetDcBus(), Unchecked::kAlwaysOk);
  return hr;
}

AnaHw::Status CMeasDspCtrl::MeasureFbus(int32_t select, double gate, int32_t a4Channel, double* value) {
  *value = 0.0;
  IA4DspCtrl* a4 = A4(a4Channel == Meas::kA4BusChannel1 ? 0 : 1);
  IA1DspCtrl* a1 = boards_.a1;
  if (!a4 || !a1) return ANA_E_FAIL;
  IgnoreResult(a4->SetFBus(select), Unchecked::kStep);
  IgnoreResult(a1->SetFreqPrescale(1), Unchecked::kStep);
  IgnoreResult(a1->SetFreqGateTime(std::clamp(gate, 0.0, Meas::kA1MaxGateSeconds)), Unchecked::kStep);
  IgnoreResult(a1->SetMeasMode(Meas::kA1FBus), Unchecked::kStep);
  const int32_t hr = a1->Measure();
  IgnoreResult(a1->GetMeasuredFrequency(value), Unchecked::kReadBack);
  IgnoreResult(a4->SetFBus(0), Unchecked::kRestore);
  return hr;
}

AnaHw::Status CMeasDspCtrl::MeasureDividedRfEx(int32_t range, int32_t ratio, int32_t waitUs, bool abortable, double* value) {
  *value = 0.0;
  IA1DspCtrl* a1 = boards_.a1;
  IA6DspCtrl* a6 = boards_.a6;
  if (!a1 || !a6) return ANA_E_FAIL;
  IgnoreResult(a1->SetFreqGateTime(Meas::kA1CarrierGateSeconds), Unchecked::kStep);
  IgnoreResult(a6->SetRfDivider(0, range != 0 ? 1 : 0, ratio), Unchecked::kStep);
  IgnoreResult(a1->SetFreqPrescale(static_cast<uint32_t>(ratio)), Unchecked::kStep);
  IgnoreResult(a6->SetRfDividerEnable(0, true), Unchecked::kStep);
  IgnoreResult(a1->SetMeasMode(Meas::kA1Frequency), Unchecked::kStep);
  if (abortable && GetAnaAccessCpuUtil().AbortRequested()) return AnaHw::Meas::kAbort;
  if (waitUs > 0) AnaHw::BoardWait(static_cast<uint32_t>(waitUs));
  const int32_t hr = a1->Measure();
  IgnoreResult(a1->GetMeasuredFrequency(value), Unchecked::kReadBack);
  IgnoreResult(a6->SetRfDividerEnable(0, false), Unchecked::kRestore);
  return hr;
}

AnaHw::Status CMeasDspCtrl::MeasureDividedRf(int32_t range, int32_t ratio, double* value) {
  return MeasureDividedRfEx(range, ratio, Meas::kDividedRfWaitUs, false, value);
}

AnaHw::Status CMeasDspCtrl::A6OfsCancelTable(int32_t ch, double gain, int32_t gainType, int32_t* value, int32_t* steps) {
  *value = *steps = 0;
  IA6DspCtrl* a6 = boards_.a6;
  if (!a6) return ANA_E_FAIL;
  IgnoreResult(a6->SetIfGain(ch, 0.0, Meas::kGainTypeLow, true), Unchecked::kStep);
  int32_t column = 0, type0 = 0;
  double gain0 = 0.0;
  IgnoreResult(a6->GetIfLpf(ch, &column), Unchecked::kReadBack);
  IgnoreResult(a6->GetIfGain(ch, &gain0, &type0), Unchecked::kReadBack);
  IgnoreResult(a6->SetOffsetCancelOffset(ch, 0), Unchecked::kStep);
  IgnoreResult(a6->SetOffsetCancelMode(ch, Meas::kOffsetCancelWithSteps), Unchecked::kStep);
  double volts = 0.0;
  IgnoreResult(MeasureIfOffset(ch, Meas::kFineAverages, &volts), Unchecked::kStep);
  IgnoreResult(a6->ComputeOffsetCancelSteps(ch, volts, column, gain0, type0, steps), Unchecked::kReadBack);
  IgnoreResult(a6->SetOffsetCancelOffset(ch, *steps), Unchecked::kStep);
  int32_t code = 0;
  bool refs[kRefSwitches] = {false, false, false};
  double kdc = 0.0, vrefs[kRefSwitches] = {0, 0, 0};
  IgnoreResult(a6->LookupOffsetCancel(ch, column, gain, gainType, *steps, &code, &refs[0], &refs[1], &refs[2], &kdc),
               Unchecked::kReadBack);
  IgnoreResult(a6->GetOffsetCancelVrefs(ch, &vrefs[0], &vrefs[1], &vrefs[2]), Unchecked::kReadBack);
  IgnoreResult(a6->SetIfDac(ch, code, refs[0], refs[1], refs[2]), Unchecked::kStep);
  IgnoreResult(a6->SetIfGain(ch, gain, gainType, false), Unchecked::kStep);
  double total = code;
  for (int i = 0; i < kRefSwitches; ++i)
    if (refs[i]) total += vrefs[i];
  *value = static_cast<int32_t>(total + 0.5);
  return ANA_S_OK;
}

// The IF offset at a DAC total (the coarse averages).
double CMeasDspCtrl::OffsetAtDac(int32_t ch, double total) {
  IgnoreResult(boards_.a6->SetIfDacTotal(ch, total), Unchecked::kStep);
  double volts = 0.0;
  IgnoreResult(MeasureIfOffset(ch, Meas::kCoarseAverages, &volts), Unchecked::kStep);
  return volts;
}

// The coarse search: the last total with a positive offset and the first
// without one (0 when the search ran out).
CMeasDspCtrl::DacBracket CMeasDspCtrl::CoarseZeroSearch(int32_t ch) {
  DacBracket bracket;
  for (int32_t total = 0;; total += kOfsSearchStep) {
    if (total > kOfsSearchLimit) return bracket;
    if (OffsetAtDac(ch, total) <= 0) {
      bracket.upper = total;
      return bracket;
    }
    bracket.last = total;
  }
}

AnaHw::Status CMeasDspCtrl::A6OfsCancelLoop(int32_t ch, double gain, int32_t gainType, double* volts) {
  *volts = 0.0;
  IA6DspCtrl* a6 = boards_.a6;
  if (!a6) return ANA_E_FAIL;
  IgnoreResult(a6->SetIfGain(ch, gain, gainType, false), Unchecked::kStep);
  const DacBracket coarse = CoarseZeroSearch(ch);
  if (coarse.last >= coarse.upper) return ANA_S_OK;
  const int32_t step = gainType != 0          ? kOfsFineStep
                       : gain >= kOfsFine50Db ? kOfsFineStepFrom50Db
                       : gain >= kOfsFine40Db ? kOfsFineStepFrom40Db
                                              : kOfsFineStep;
  // The fine search from the coarse bracket's positive end; (before,
  // vBefore) is the last total with a positive offset.
  int32_t total = coarse.last, before = coarse.last;
  double v = 0.0, vBefore = 0.0;
  for (;;) {
    v = OffsetAtDac(ch, total);
    if (v <= 0) break;
    before = total;
    vBefore = v;
    total += step;
    if (total >= coarse.upper + step) {
      total = coarse.last;
      break;
    }
  }
  if (before >= total) return ANA_S_OK;
  if (v != vBefore) {
    IgnoreResult(a6->SetIfDacTotal(ch, before + (total - before) / (v - vBefore) * (-vBefore)), Unchecked::kStep);
    IgnoreResult(MeasureIfOffset(ch, Meas::kFineAverages, volts), Unchecked::kReadBack);
  }
  return ANA_S_OK;
}

// ---- input level check and reference supervision ------------------------------

AnaHw::Status CMeasDspCtrl::CheckInputLevel(double) {
  IA1DspCtrl* a1 = boards_.a1;
  if (!a1) return ANA_E_FAIL;
  double celsius = 0.0;
  IgnoreResult(a1->MeasureTemperature(&celsius), Unchecked::kReadBack);
  IgnoreResult(a1->SetCorrTemperature(celsius), Unchecked::kStep);
  IgnoreResult(a1->SetFreqPrescale(Meas::kA1CarrierPrescale), Unchecked::kStep);
  IgnoreResult(a1->SetPowerRange(Meas::kA1PowerRangeAuto), Unchecked::kStep);
  IgnoreResult(a1->SetFreqGateTime(Meas::kA1CarrierGateSeconds), Unchecked::kStep);
  IgnoreResult(a1->SetPowerGate(Meas::kA1PowerGate), Unchecked::kStep);
  IgnoreResult(a1->SetNominalFrequency(Meas::kA1LevelFrequency), Unchecked::kStep);
  IgnoreResult(a1->SetMeasMode(Meas::kA1Power), Unchecked::kStep);
  AnaHw::BoardWait(Meas::kMeasureSettleUs);
  IgnoreResult(a1->Measure(), Unchecked::kStep);
  double watts = 0.0;
  IgnoreResult(a1->GetPowerW(&watts), Unchecked::kReadBack);
  if (boards_.a6) IgnoreResult(boards_.a6->SetRfDividerEnable(0, false), Unchecked::kStep);
  const double level = Meas::DbmOfWatts(watts);
  if (a1->GetLevelStatus() == AnaHw::kEventRfOverload) Raise(AnaHw::kEventRfOverload);
  if (level - AttenuatorDb(attIndex_) > Meas::kIfOverloadMarginDb) Raise(AnaHw::kEventIfOverload);
  return ANA_S_OK;
}

void CMeasDspCtrl::Raise(int32_t code) {
  if (boards_.events) IgnoreResult(boards_.events->Raise(code), Unchecked::kAlwaysOk);
}

void CMeasDspCtrl::UpdateA4Temperature(int which) {
  double celsius = 0.0;
  if (boards_.a1) IgnoreResult(boards_.a1->MeasureTemperature(&celsius), Unchecked::kReadBack);
  if (which != 1 && A4(0)) IgnoreResult(A4(0)->SetTemperature(celsius), Unchecked::kStep);
  if (which != 0 && A4(1)) IgnoreResult(A4(1)->SetTemperature(celsius), Unchecked::kStep);
}

// The A4 follows the reference input: external when present, internal when
// not, passing through the wide PLL bandwidth when it was narrow.
void CMeasDspCtrl::OnReferencePresent(int channel, bool present) {
  IA4DspCtrl* a4 = A4(channel);
  if (!a4) return;
  int bandwidth = 0;
  IgnoreResult(a4->GetPllBw(&bandwidth), Unchecked::kReadBack);
  const bool narrow = bandwidth == kA4PllBwNarrow;
  if (narrow) IgnoreResult(a4->SetPllBw(0), Unchecked::kStep);
  refPresent_[channel] = present;
  if (present) {
    IgnoreResult(a4->SetRefSelect(1), Unchecked::kStep);
    IgnoreResult(a4->SetIntRef(1), Unchecked::kStep);
  } else {
    IgnoreResult(a4->SetIntRef(0), Unchecked::kStep);
    IgnoreResult(a4->SetRefSelect(0), Unchecked::kStep);
  }
  UpdateA4Temperature(channel);
  AnaHw::BoardWait(Meas::kReferenceSwitchUs);
  if (narrow) {
    IgnoreResult(a4->SetPllBw(kA4PllBwNarrow), Unchecked::kStep);
    AnaHw::BoardWait(Meas::kReferencePllSettleUs);
  }
}

void CMeasDspCtrl::OnReferenceLock(int channel, bool locked) {
  refLocked_[channel] = locked;
  if (!locked) UpdateA4Temperature(channel);
}

void CMeasDspCtrl::ArmChannel(int channel) {
  IA4DspCtrl* a4 = A4(channel);
  if (!a4) return;
  const RefCodes& codes = kRefCodes[channel];
  IgnoreResult(a4->WriteReg3(0), Unchecked::kStep);
  uint16_t status = 0, armed = 0;
  IgnoreResult(a4->ReadReg3(&status), Unchecked::kReadBack);
  IgnoreResult(a4->ReadReg2(&armed), Unchecked::kReadBack);
  armed &= kRefClearMask;
  IgnoreResult(a4->WriteReg2(armed), Unchecked::kStep);
  const bool present = (status & kRefPresent) != 0;
  OnReferencePresent(channel, present);
  Raise(present ? codes.present : codes.absent);
  armed |= present ? kRefAbsent : kRefPresent;
  const bool unlocked = (status & kRefUnlocked) != 0;
  OnReferenceLock(channel, !unlocked);
  Raise(unlocked ? codes.unlock : codes.lock);
  armed |= unlocked ? kRefLocked : kRefUnlocked;
  IgnoreResult(a4->WriteReg3(kRefClearMask), Unchecked::kStep);
  IgnoreResult(a4->WriteReg2(armed), Unchecked::kStep);
}

AnaHw::Status CMeasDspCtrl::ArmReferenceInterrupts() {
  ArmChannel(1);
  ArmChannel(0);
  interruptsArmed_ = true;
  return ANA_S_OK;
}

// channel: 1 or 2 (reference input 1 or 2); any other word comes back.
AnaHw::Status CMeasDspCtrl::ServiceReferenceInterrupt(int32_t channel) {
  if (!interruptsArmed_) return ANA_S_OK;
  if (channel != 1 && channel != 2) return channel;
  const int index = channel - 1;
  IA4DspCtrl* a4 = A4(index);
  if (!a4) return ANA_E_FAIL;
  const RefCodes& codes = kRefCodes[index];
  uint16_t status = 0, armed = 0;
  IgnoreResult(a4->ReadReg3(&status), Unchecked::kReadBack);
  IgnoreResult(a4->ReadReg2(&armed), Unchecked::kReadBack);
  IgnoreResult(a4->WriteReg2(static_cast<uint16_t>(armed & kRefClearMask)), Unchecked::kStep);
  const uint16_t fired = static_cast<uint16_t>(status & armed & kRefStatusBits);
  if (fired & kRefUnlocked) {
    OnReferenceLock(index, false);
    Raise(codes.unlock);
    armed = Rearm(armed, kRefUnlocked, kRefLocked);
  } else if (fired & kRefLocked) {
    OnReferenceLock(index, true);
    Raise(codes.lock);
    armed = Rearm(armed, kRefLocked, kRefUnlocked);
  }
  if (fired & kRefPresent) {
    OnReferencePresent(index, true);
    Raise(codes.present);
    armed = Rearm(armed, kRefPresent, kRefAbsent);
  } else if (fired & kRefAbsent) {
    OnReferencePresent(index, false);
    Raise(codes.absent);
    armed = Rearm(armed, kRefAbsent, kRefPresent);
  }
  IgnoreResult(a4->WriteReg3(kRefClearMask), Unchecked::kStep);
  return a4->WriteReg2(armed);
}
