#include "instr/InstrGlobalParam.h"

#include <algorithm>
#include <cmath>

#include "MathUtil/DblTraits.h"
#include "base/BrellEvent.h"
#include "base/IInstrEvent.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "stx/assert.h"
#include "win/win.h"

namespace {

constexpr SourceOutput kControlOutput{0, 35, -15, false, 0.1, 35, -15, 0.0001};
constexpr SourceOutput kPowerOutput{0, 16, 0, false, 0.1, 16, 0, 0.001};
constexpr unsigned kOverloadCheckMs = 1000;

IMeasCtrl& Ctrl() {
  IMeasCtrl* ctrl = nullptr;
  GetMeasCtrl(&ctrl);
  return *ctrl;
}

// The output a names; null (reported) for another.
SourceOutput* Output(int a) {
  if (!STX_VERIFY_MSG(a == 0 || a == 1, "a == 0 || a == 1")) return nullptr;
  return &InstrGlobalParam().outputs[a];
}

double Effective(const SourceOutput& out, bool* limited) {
  const double v = MathUtil::ClampDouble(out.level, out.lowLimit, out.highLimit);
  if (limited) *limited = v != out.level;
  return v;
}

void Apply(int a) {
  const SourceOutput& out = InstrGlobalParam().outputs[a];
  const double v = Effective(out, nullptr);
  if (a == 1)
    Ctrl().SetDcPowerOutput(out.state, v);
  else
    Ctrl().SetDcControlOutput(out.state, v);
}

void Check(int a) {
  if (InstrGlobalParam().sourceUpdates > 0) return;
  bool limited = false;
  Effective(InstrGlobalParam().outputs[a], &limited);
  if (!limited) return;
  if (a == 1)
    WarnDcPowerOutOfLimit();
  else
    WarnDcControlOutOfLimit();
}

double RoundTo(const SourceOutput& out, double v) { return MathUtil::NormRes(v, out.resolution); }

}  // namespace

CInstrGlobalParam::CInstrGlobalParam() : outputs{kControlOutput, kPowerOutput} {}

CInstrGlobalParam& InstrGlobalParam() {
  static CInstrGlobalParam params;
  return params;
}

void ResetInstrGlobalParam() { InstrGlobalParam() = CInstrGlobalParam(); }

void SetAttenuation(double dB) {
  int band = -1;
  Ctrl().GetDconvBand(&band);
  if (band == 8 && !InstrGlobalParam().lowBand8Attenuation)
    dB = std::max(dB, 10.0);
  else if (band != 0 && band != 1)
    dB = 10;
  // The nearest 5 dB step of 0 .. 35.
  const int steps = static_cast<int>(std::floor(MathUtil::ClampDouble(dB, 0, 35) / 5 + 0.5));
  InstrGlobalParam().attenuation = steps * 5;
  Ctrl().SetInputAttenuation(steps);
}

int GetAttenuation() {
  int index = 0;
  Ctrl().GetInputAttenuation(&index);
  return index >= 0 && index <= 7 ? index * 5 : index;
}

void SetSourceVoltageState(int a, bool on) {
  SourceOutput* out = Output(a);
  if (!out) return;
  out->state = on;
  if (on) Check(a);
  Apply(a);
}

void SetSourceVoltageLevel(int a, double volts) {
  SourceOutput* out = Output(a);
  if (!out) return;
  out->level = MathUtil::ClampRound(volts, out->rangeMin, out->rangeMax, out->resolution);
  Check(a);
  Apply(a);
}

namespace {

// A limit moved past the other pulls the other along.
void SetSourceVoltageLimit(int a, double volts, bool high) {
  SourceOutput* out = Output(a);
  if (!out) return;
  const double v = RoundTo(*out, volts);
  if (high) {
    out->highLimit = v;
    out->lowLimit = std::min(out->lowLimit, v);
  } else {
    out->lowLimit = v;
    out->highLimit = std::max(out->highLimit, v);
  }
  Check(a);
  Apply(a);
}

}  // namespace

void SetSourceVoltageHighLimit(int a, double volts) { SetSourceVoltageLimit(a, volts, true); }
void SetSourceVoltageLowLimit(int a, double volts) { SetSourceVoltageLimit(a, volts, false); }

void SetSourceVoltageDelay(int a, double seconds) {
  SourceOutput* out = Output(a);
  if (!out) return;
  out->delay = MathUtil::ClampRound(seconds, 0, 1.0, 0.001);
  if (a == 1)
    Ctrl().SetDcPowerDelay(out->delay);
  else
    Ctrl().SetDcControlDelay(out->delay);
}

bool GetSourceVoltageState(int a) {
  const SourceOutput* out = Output(a);
  return out && out->state;
}
double GetSourceVoltageLevel(int a) {
  const SourceOutput* out = Output(a);
  return out ? out->level : 0;
}
double GetSourceVoltageHighLimit(int a) {
  const SourceOutput* out = Output(a);
  return out ? out->highLimit : 0;
}
double GetSourceVoltageLowLimit(int a) {
  const SourceOutput* out = Output(a);
  return out ? out->lowLimit : 0;
}
double GetSourceVoltageDelay(int a) {
  const SourceOutput* out = Output(a);
  return out ? out->delay : 0;
}

double GetEffectiveSourceVoltage(int a, bool* limited) {
  const SourceOutput* out = Output(a);
  return out ? Effective(*out, limited) : 0;
}

void BeginSourceUpdate() { ++InstrGlobalParam().sourceUpdates; }

void EndSourceUpdate() {
  int& open = InstrGlobalParam().sourceUpdates;
  if (STX_VERIFY_MSG(open > 0, "m_nSourceUpdate > 0")) --open;
  Check(0);
  Check(1);
}

void SourceVoltagesOff() {
  SetSourceVoltageState(0, false);
  SetSourceVoltageState(1, false);
}

void SetControlVoltageCorrection(bool on) {
  InstrGlobalParam().ctrlVoltCorrection = on;
  Ctrl().SetCtrlVoltCorrState(on);
}
bool GetControlVoltageCorrection() { return InstrGlobalParam().ctrlVoltCorrection; }

void AcquireControlVoltageCorrection() {
  Ctrl().AcquireCtrlVoltCorr();
  InstrGlobalParam().ctrlVoltCorrMeasured = true;
}
bool IsControlVoltageCorrectionMeasured() { return InstrGlobalParam().ctrlVoltCorrMeasured; }

void SetOverloadTestMode(bool on, IInstrEvent* sink) {
  InstrGlobalParam().overloadTestMode = on;
  if (!on) CheckInputOverload(sink);
}
bool GetOverloadTestMode() { return InstrGlobalParam().overloadTestMode; }

void CheckInputOverload(IInstrEvent* sink) {
  CInstrGlobalParam& params = InstrGlobalParam();
  if (params.overloadTestMode) return;
  const unsigned now = GetTickCount();
  if (params.lastOverloadCheck == 0 || now - params.lastOverloadCheck > kOverloadCheckMs) {
    bool power = false;
    bool control = false;
    Ctrl().GetStatusFlags(&power, &control);
    if (power && sink) sink->OnDcPowerOverload();
    if (control && sink) sink->OnDcControlOverload();
    params.lastOverloadCheck = now;
  }
  Ctrl().ServiceStatus();
}
