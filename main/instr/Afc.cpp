#include "instr/Afc.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "MathUtil/DblTraits.h"
#include "base/BrellEvent.h"
#include "com/hresult.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/MeasCtrlTypes.h"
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

CAfcRecord& Afc() { return InstrGlobalParam().afc; }

IMeasCtrl& AfcCtrl() {
  IMeasCtrl* ctrl = nullptr;
  GetMeasCtrl(&ctrl);
  return *ctrl;
}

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

double ControlVoltage() { return GetEffectiveSourceVoltage(kControlVoltage, nullptr); }

struct AfcPoint {
  bool ok = false;
  double frequency = 0;
  double dBm = -100;
};

// One FP point at frequency: the set-up record of a single point, then the
// result. A point whose events include one of the failing ones is not ok.
AfcPoint MeasureAfcPoint(IMeasCtrl& ctrl, const CAfcRecord& afc, double frequency, int measParam) {
  auto record = std::make_unique<AnaHw::FpSweepSetup>();
  record->points = 1;
  record->attenuator = GetAttenuation() / 5;
  // The record's band code: 0 for frequency band 1, 1 for band 0.
  record->bandCode = afc.bandGroupA == 1 ? 0 : 1;
  record->auxModeCode = kAfcMeasKind;
  record->resolutionCode = measParam;
  record->pointVolts[0] = static_cast<float>(ControlVoltage());
  record->currentAveraging = kAfcCurrentAveraging;
  ctrl.SetupFpSweep(record.get(), frequency, afc.maxInputLevel);
  AfcPoint point;
  double watts = 0;
  double current = 0;
  std::vector<unsigned> events;
  point.ok = SUCCEEDED(ctrl.GetFpPointResult(&point.frequency, &watts, &current, &events));
  point.dBm = watts > 0 ? 10 * std::log10(watts * 1000) : -100;
  for (unsigned event : events)
    if (std::find(std::begin(kFailingEvents), std::end(kFailingEvents), event) != std::end(kFailingEvents))
      point.ok = false;
  return point;
}

void Log(CAfcRecord& afc, double frequency, double sensitivity) {
  if (!afc.logOn) return;
  ++afc.logCount;
  if (static_cast<int>(afc.frequencyLog.size()) >= kAfcLogCapacity) return;
  afc.frequencyLog.push_back(frequency);
  afc.voltageLog.push_back(ControlVoltage());
  afc.sensitivityLog.push_back(sensitivity);
}

bool OutOfLoop() {
  ErrorAfcOutOfLoop();
  return false;
}

}  // namespace

void SetAfcState(bool on) { Afc().on = on; }
bool GetAfcState() { return Afc().on; }
void SetAfcIterations(int n) { Afc().iterations = n; }
int GetAfcIterations() { return Afc().iterations; }
void SetAfcTolerance(double hz) { Afc().tolerance = hz; }
double GetAfcTolerance() { return Afc().tolerance; }
void SetAfcSensitivity(double hzPerVolt) { Afc().sensitivity = hzPerVolt; }
double GetAfcSensitivity() { return Afc().sensitivity; }
void SetAfcMaxInputLevel(double dBm) { Afc().maxInputLevel = dBm; }
double GetAfcMaxInputLevel() { return Afc().maxInputLevel; }

void SetAfcLowLimit(double volts) {
  CAfcRecord& afc = Afc();
  afc.lowLimit = RoundLimit(afc, volts);
  afc.highLimit = std::max(afc.highLimit, afc.lowLimit);
}

void SetAfcHighLimit(double volts) {
  CAfcRecord& afc = Afc();
  afc.highLimit = RoundLimit(afc, volts);
  afc.lowLimit = std::min(afc.lowLimit, afc.highLimit);
}

double GetAfcLowLimit() { return Afc().lowLimit; }
double GetAfcHighLimit() { return Afc().highLimit; }

void SetAfcBandPathGroup1(int band) {
  Afc().bandGroupA = band;
  ApplyBandLimits(Afc());
}

void SetAfcBandPathGroup2(int band) {
  Afc().bandGroupB = band;
  ApplyBandLimits(Afc());
}

int GetAfcBandPathGroup1() { return Afc().bandGroupA; }
int GetAfcBandPathGroup2() { return Afc().bandGroupB; }
void SetAfcTargetFrequency(double hz) { SetTargetFromUser(Afc(), hz); }
double GetAfcTargetFrequency() { return UserSide(Afc(), Afc().target); }

void SetAfcLogState(bool on) { Afc().logOn = on; }
bool GetAfcLogState() { return Afc().logOn; }
int GetAfcLogCount() { return Afc().logCount; }
double GetAfcLoggedTarget() { return Afc().loggedTarget; }
const std::vector<double>& GetAfcFrequencyLog() { return Afc().frequencyLog; }
const std::vector<double>& GetAfcVoltageLog() { return Afc().voltageLog; }
const std::vector<double>& GetAfcSensitivityLog() { return Afc().sensitivityLog; }

void SetInputPath(int bandCode, double minimum, double maximum) {
  CAfcRecord& afc = Afc();
  if (bandCode == afc.bandCode) return;
  afc.bandCode = bandCode;
  afc.bandMinimum = minimum;
  afc.bandMaximum = maximum;
  SetTargetFromUser(afc, UserSide(afc, afc.target));
}

void SetConversion(double offset, bool active, bool subtracting) {
  CAfcRecord& afc = Afc();
  if (!afc.conversionActive && !active) return;
  afc.conversionOffset = offset;
  afc.conversionActive = active;
  afc.subtracting = subtracting;
  SetTargetFromUser(afc, UserSide(afc, afc.target));
}

bool ExecuteAfc(bool searchCarrier, int measParam) { return ExecuteAfc(AfcCtrl(), searchCarrier, measParam); }

bool ExecuteAfc(IMeasCtrl& ctrl, bool searchCarrier, int measParam) {
  CAfcRecord& afc = Afc();
  if (afc.bandCode == 8) return false;
  // The AFC's limits inside the output's; apart, the output's limit wins.
  const double outputLow = GetSourceVoltageLowLimit(kControlVoltage);
  const double outputHigh = GetSourceVoltageHighLimit(kControlVoltage);
  double lo = std::max(afc.lowLimit, outputLow);
  double hi = std::min(afc.highLimit, outputHigh);
  if (lo > hi) {
    if (lo == outputLow)
      hi = lo;
    else
      lo = hi;
  }
  const double target = GetAfcTargetFrequency();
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
  if (!GetSourceVoltageState(kControlVoltage)) {
    WarnDcControlOnRequiredInAfc();
    return false;
  }
  const double level = GetSourceVoltageLevel(kControlVoltage);
  if (level < lo) SetSourceVoltageLevel(kControlVoltage, lo);
  if (level > hi) SetSourceVoltageLevel(kControlVoltage, hi);

  ctrl.SetUdcOffsetState(afc.conversionActive);
  ctrl.SetUdcOffsetFreq(afc.subtracting ? -afc.conversionOffset : afc.conversionOffset);
  double measuredTarget = target;
  if (searchCarrier && afc.bandCode == 2) {
    double found = 0;
    int status = 0;
    if (FAILED(ctrl.DconvSignalSearch(afc.bandGroupB, target, &found, &status)) || status != 0) return false;
    measuredTarget = found;
  }

  double previousFrequency = 0;
  double previousStep = 0;
  for (int i = 0; i < afc.iterations; ++i) {
    const AfcPoint point = MeasureAfcPoint(ctrl, afc, measuredTarget, measParam);
    measuredTarget = target;
    const double error = target - point.frequency;
    Log(afc, point.frequency, s);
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
    const double u = ControlVoltage();
    const double v = MathUtil::ClampDouble(u + step, lo, hi);
    if (v == u) return OutOfLoop();
    SetSourceVoltageLevel(kControlVoltage, v);
    if (ControlVoltage() == u) return OutOfLoop();
  }
  return OutOfLoop();
}

bool MeasureAfcFrequency(IMeasCtrl& ctrl, int band, double frequency, double maxInputLevel, int measParam,
                         double& measured) {
  CAfcRecord settings = Afc();
  settings.bandGroupA = band;
  settings.maxInputLevel = maxInputLevel;
  const AfcPoint point = MeasureAfcPoint(ctrl, settings, frequency, measParam);
  if (!point.ok) return false;
  measured = point.frequency;
  return true;
}
