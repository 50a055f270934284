#include "instr/Afc.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "MathUtil/DblTraits.h"
#include "base/BrellEvent.h"
#include "com/hresult.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/MeasCtrlTypes.h"
#include "hw/analog/common/IgnoreResult.h"
#include "instr/InstrGlobalParam.h"

namespace {

constexpr int kControlVoltage = 0;
// The measurement kind of an AFC point in the FP set-up record.
constexpr int kAfcMeasKind = 2;
constexpr int kAfcCurrentAveraging = 100;
// The step's observed sensitivity replaces the set one only for errors
// above this (Hz); below it the measurement noise would dominate.
constexpr double kRelearnError = 20000;
// The analog events that make a measured point unusable.
constexpr unsigned kFailingEvents[] = {0x4080, 0x4081, 0x40A0, 0x40A1, 0x40A2, 0x40A3, 0x4100, 0x4401, 0x8001};

// The direct input paths, where the up/down conversion applies.
bool IsGroupA(int bandCode) { return bandCode == 0 || bandCode == 1 || bandCode == 8; }

bool Converts(const CAfcRecord& afc) { return IsGroupA(afc.bandCode) && afc.conversionActive; }

double UserSide(const CAfcRecord& afc, double target) {
  if (!Converts(afc)) return target;
  return afc.subtracting ? afc.conversionOffset - target : target + afc.conversionOffset;
}

// A user-side value to the input side, inside the band, picking the band
// of the path group.
void SetTargetFromUser(CAfcRecord& afc, double f) {
  double target = f;
  if (Converts(afc)) {
    f = std::clamp(f, afc.convertedMinimum, afc.convertedMaximum);
    target = afc.subtracting ? afc.conversionOffset - f : f - afc.conversionOffset;
  }
  target = MathUtil::ClampDouble(target, afc.bandMinimum, afc.bandMaximum);
  if (IsGroupA(afc.bandCode)) {
    if (target < 3e8) afc.bandGroupA = 0;
    if (target > 1.5e9) afc.bandGroupA = 1;
  } else if (afc.bandCode == 2) {
    if (target < 9e9) afc.bandGroupB = 0;
    if (target > 1e10) afc.bandGroupB = 1;
  }
  afc.target = target;
}

// The range of the band chosen by hand; the target is moved into it.
void ApplyBandLimits(CAfcRecord& afc) {
  double lo = afc.bandMinimum;
  double hi = afc.bandMaximum;
  if (IsGroupA(afc.bandCode)) {
    if (afc.bandGroupA == 0) hi = std::min(hi, 1.5e9);
    if (afc.bandGroupA == 1) lo = std::max(lo, 3e8);
  } else if (afc.bandCode == 2) {
    if (afc.bandGroupB == 0) hi = std::min(hi, 1e10);
    if (afc.bandGroupB == 1) lo = std::max(lo, 9e9);
  }
  if (afc.target < lo) afc.target = lo;
  if (afc.target > hi) afc.target = hi;
}

double RoundLimit(const CAfcRecord& afc, double volts) {
  return MathUtil::ClampRound(volts, afc.limitMinimum, afc.limitMaximum, afc.limitResolution);
}

double ControlVoltage(CInstrGlobalParam& params) { return params.GetEffectiveSourceVoltage(kControlVoltage, nullptr); }

struct AfcPoint {
  bool ok = false;
  double frequency = 0;
  double dBm = -100;
  AnaHw::Status hardware = ANA_S_OK;  // the set-up's or the result's failure
};

// One FP point at frequency: the set-up record of a single point, then the
// result. A point whose set-up or result failed (hardware says which), or
// whose events include one of the failing ones, is not ok.
AfcPoint MeasureAfcPoint(IMeasCtrl& ctrl, CInstrGlobalParam& params, const CAfcRecord& afc, double frequency,
                         int measParam) {
  auto record = std::make_unique<AnaHw::FpSweepSetup>();
  record->points = 1;
  record->attenuator = params.GetAttenuation() / 5;
  // The record's band code: 0 for frequency band 1, 1 for band 0.
  record->bandCode = afc.bandGroupA == 1 ? 0 : 1;
  record->auxModeCode = kAfcMeasKind;
  record->resolutionCode = measParam;
  record->pointVolts[0] = static_cast<float>(ControlVoltage(params));
  record->currentAveraging = kAfcCurrentAveraging;
  AfcPoint point;
  point.hardware = ctrl.SetupFpSweep(record.get(), frequency, afc.maxInputLevel);
  if (FAILED(point.hardware)) return point;
  double watts = 0;
  double current = 0;
  std::vector<unsigned> events;
  point.hardware = ctrl.GetFpPointResult(&point.frequency, &watts, &current, &events);
  point.ok = SUCCEEDED(point.hardware);
  point.dBm = watts > 0 ? 10 * std::log10(watts * 1000) : -100;
  for (unsigned event : events)
    if (std::find(std::begin(kFailingEvents), std::end(kFailingEvents), event) != std::end(kFailingEvents))
      point.ok = false;
  return point;
}

void Log(CAfcRecord& afc, double frequency, double sensitivity, double volts) {
  if (!afc.logOn) return;
  ++afc.logCount;
  if (static_cast<int>(afc.frequencyLog.size()) >= kAfcLogCapacity) return;
  afc.frequencyLog.push_back(frequency);
  afc.voltageLog.push_back(volts);
  afc.sensitivityLog.push_back(sensitivity);
}

bool OutOfLoop() {
  ErrorAfcOutOfLoop();
  return false;
}

}  // namespace

void CAfc::SetLowLimit(double volts) {
  m_afc.lowLimit = RoundLimit(m_afc, volts);
  m_afc.highLimit = std::max(m_afc.highLimit, m_afc.lowLimit);
}

void CAfc::SetHighLimit(double volts) {
  m_afc.highLimit = RoundLimit(m_afc, volts);
  m_afc.lowLimit = std::min(m_afc.lowLimit, m_afc.highLimit);
}

void CAfc::SetBandPathGroup1(int band) {
  m_afc.bandGroupA = band;
  ApplyBandLimits(m_afc);
}

void CAfc::SetBandPathGroup2(int band) {
  m_afc.bandGroupB = band;
  ApplyBandLimits(m_afc);
}

void CAfc::SetTargetFrequency(double hz) { SetTargetFromUser(m_afc, hz); }
double CAfc::GetTargetFrequency() const { return UserSide(m_afc, m_afc.target); }

void CAfc::SetInputPath(int bandCode, double minimum, double maximum) {
  if (bandCode == m_afc.bandCode) return;
  m_afc.bandCode = bandCode;
  m_afc.bandMinimum = minimum;
  m_afc.bandMaximum = maximum;
  SetTargetFromUser(m_afc, UserSide(m_afc, m_afc.target));
}

void CAfc::SetConversion(double offset, bool active, bool subtracting) {
  if (!m_afc.conversionActive && !active) return;
  m_afc.conversionOffset = offset;
  m_afc.conversionActive = active;
  m_afc.subtracting = subtracting;
  SetTargetFromUser(m_afc, UserSide(m_afc, m_afc.target));
}

bool CAfc::Execute(bool searchCarrier, int measParam) {
  return Execute(m_params.MeasCtrl(), searchCarrier, measParam);
}

// The AFC command answers every run that did not tune alike.
bool CAfc::Execute(IMeasCtrl& ctrl, bool searchCarrier, int measParam) {
  AnaHw::Status hardware = ANA_S_OK;
  return Run(ctrl, searchCarrier, measParam, hardware);
}

AnaHw::Status CAfc::Tune(IMeasCtrl& ctrl, int measParam) {
  AnaHw::Status hardware = ANA_S_OK;
  if (!Run(ctrl, false, measParam, hardware)) return hardware;
  return ANA_S_OK;
}

// A run the hardware stopped leaves the control voltage as it found it:
// nothing of a failed run is kept (the voltage it moved to was never
// judged). A run that tuned, or that found itself out of loop, keeps where
// it got to.
bool CAfc::Run(IMeasCtrl& ctrl, bool searchCarrier, int measParam, AnaHw::Status& hardware) {
  const double start = m_params.GetSourceVoltageLevel(kControlVoltage);
  if (RunSteps(ctrl, searchCarrier, measParam, hardware)) return true;
  if (FAILED(hardware) && m_params.GetSourceVoltageLevel(kControlVoltage) != start)
    AnaHw::IgnoreResult(m_params.SetSourceVoltageLevel(kControlVoltage, start), AnaHw::Unchecked::kRestore);
  return false;
}

bool CAfc::RunSteps(IMeasCtrl& ctrl, bool searchCarrier, int measParam, AnaHw::Status& hardware) {
  CAfcRecord& afc = m_afc;
  CInstrGlobalParam& params = m_params;
  if (afc.bandCode == 8) return false;
  // The AFC's limits inside the output's; apart, the output's limit wins.
  const double outputLow = params.GetSourceVoltageLowLimit(kControlVoltage);
  const double outputHigh = params.GetSourceVoltageHighLimit(kControlVoltage);
  double lo = std::max(afc.lowLimit, outputLow);
  double hi = std::min(afc.highLimit, outputHigh);
  if (lo > hi) {
    if (lo == outputLow)
      hi = lo;
    else
      lo = hi;
  }
  const double target = GetTargetFrequency();
  double s = afc.sensitivity;
  const double sMax = 5 * s;
  const double sMin = 0.2 * s;
  afc.loggedTarget = target;
  if (afc.logOn) {
    afc.logCount = 0;
    afc.frequencyLog.clear();
    afc.voltageLog.clear();
    afc.sensitivityLog.clear();
    afc.frequencyLog.reserve(kAfcLogCapacity);
    afc.voltageLog.reserve(kAfcLogCapacity);
    afc.sensitivityLog.reserve(kAfcLogCapacity);
  }
  if (!params.GetSourceVoltageState(kControlVoltage)) {
    WarnDcControlOnRequiredInAfc();
    return false;
  }
  // An output or a conversion the hardware refuses leaves nothing to tune.
  const double level = params.GetSourceVoltageLevel(kControlVoltage);
  AnaHw::Status hr = ANA_S_OK;
  if (level < lo) hr = params.SetSourceVoltageLevel(kControlVoltage, lo);
  if (level > hi) hr = params.SetSourceVoltageLevel(kControlVoltage, hi);
  if (SUCCEEDED(hr)) hr = ctrl.SetUdcOffsetState(afc.conversionActive);
  if (SUCCEEDED(hr)) hr = ctrl.SetUdcOffsetFreq(afc.subtracting ? -afc.conversionOffset : afc.conversionOffset);
  if (FAILED(hr)) {
    hardware = hr;
    return false;
  }
  double measuredTarget = target;
  if (searchCarrier && afc.bandCode == 2) {
    double found = 0;
    int status = 0;
    hardware = ctrl.DconvSignalSearch(afc.bandGroupB, target, &found, &status);
    if (FAILED(hardware) || status != 0) return false;
    measuredTarget = found;
  }

  double previousFrequency = 0;
  double previousStep = 0;
  for (int i = 0; i < afc.iterations; ++i) {
    const AfcPoint point = MeasureAfcPoint(ctrl, params, afc, measuredTarget, measParam);
    measuredTarget = target;
    const double error = target - point.frequency;
    Log(afc, point.frequency, s, ControlVoltage(params));
    if (FAILED(point.hardware)) {
      hardware = point.hardware;
      return false;
    }
    if (!point.ok) return OutOfLoop();
    if (std::fabs(error) < afc.tolerance) return true;
    if (lo >= hi) return OutOfLoop();
    if (i > 0 && std::fabs(error) > kRelearnError && previousStep != 0) {
      const double observed = (point.frequency - previousFrequency) / previousStep;
      if (sMin < observed && observed < sMax) s = observed;
    }
    const double step = error / s;
    // A sensitivity of 0 gives no step to take.
    if (!std::isfinite(step)) return OutOfLoop();
    previousFrequency = point.frequency;
    previousStep = step;
    if (step == 0) continue;
    const double u = ControlVoltage(params);
    const double v = MathUtil::ClampDouble(u + step, lo, hi);
    if (v == u) return OutOfLoop();
    if (const AnaHw::Status set = params.SetSourceVoltageLevel(kControlVoltage, v); FAILED(set)) {
      hardware = set;
      return false;
    }
    if (ControlVoltage(params) == u) return OutOfLoop();
  }
  return OutOfLoop();
}

bool CAfc::MeasureFrequency(IMeasCtrl& ctrl, int band, double frequency, double maxInputLevel, int measParam,
                            double& measured) {
  CAfcRecord settings = m_afc;
  settings.bandGroupA = band;
  settings.maxInputLevel = maxInputLevel;
  const AfcPoint point = MeasureAfcPoint(ctrl, m_params, settings, frequency, measParam);
  if (!point.ok) return false;
  measured = point.frequency;
  return true;
}
