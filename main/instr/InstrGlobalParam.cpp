#include "instr/InstrGlobalParam.h"

#include <algorithm>
#include <cmath>

#include "MathUtil/DblTraits.h"
#include "base/BrellEvent.h"
#include "base/IInstrEvent.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
#include "stx/assert.h"
#include "win/win.h"

namespace {

constexpr SourceOutput kControlOutput{0, 35, -15, false, 0.1, 35, -15, 0.0001};
constexpr SourceOutput kPowerOutput{0, 16, 0, false, 0.1, 16, 0, 0.001};
constexpr unsigned kOverloadCheckMs = 1000;

double Effective(const SourceOutput& out, bool* limited) {
  const double v = MathUtil::ClampDouble(out.level, out.lowLimit, out.highLimit);
  if (limited) *limited = v != out.level;
  return v;
}

double RoundTo(const SourceOutput& out, double v) { return MathUtil::NormRes(v, out.resolution); }

}  // namespace

CInstrGlobalParam::CInstrGlobalParam(IMeasCtrl* ctrl) : outputs{kControlOutput, kPowerOutput}, m_ctrl(ctrl) {}

IMeasCtrl& CInstrGlobalParam::MeasCtrl() {
  if (m_ctrl) return *m_ctrl;
  IMeasCtrl* ctrl = nullptr;
  AnaHw::IgnoreResult(GetMeasCtrl(&ctrl), AnaHw::Unchecked::kAlwaysOk);
  return *ctrl;
}

SourceOutput* CInstrGlobalParam::Output(int a) {
  if (!STX_VERIFY_MSG(a == 0 || a == 1, "a == 0 || a == 1")) return nullptr;
  return &outputs[a];
}

AnaHw::Status CInstrGlobalParam::Apply(int a) {
  const SourceOutput& out = outputs[a];
  const double v = Effective(out, nullptr);
  return a == 1 ? MeasCtrl().SetDcPowerOutput(out.state, v) : MeasCtrl().SetDcControlOutput(out.state, v);
}

void CInstrGlobalParam::Check(int a) {
  if (sourceUpdates > 0) return;
  bool limited = false;
  Effective(outputs[a], &limited);
  if (!limited) return;
  if (a == 1)
    WarnDcPowerOutOfLimit();
  else
    WarnDcControlOutOfLimit();
}

AnaHw::Status CInstrGlobalParam::SetAttenuation(double dB) {
  int band = -1;
  AnaHw::IgnoreResult(MeasCtrl().GetDconvBand(&band), AnaHw::Unchecked::kAlwaysOk);
  if (band == 8 && !lowBand8Attenuation)
    dB = std::max(dB, 10.0);
  else if (band != 0 && band != 1)
    dB = 10;
  // The nearest 5 dB step of 0 .. 35.
  const int steps = static_cast<int>(std::floor(MathUtil::ClampDouble(dB, 0, 35) / 5 + 0.5));
  attenuation = steps * 5;
  return MeasCtrl().SetInputAttenuation(steps);
}

// The controller's index, a stored value: what it was last sent.
int CInstrGlobalParam::GetAttenuation() {
  int index = 0;
  AnaHw::IgnoreResult(MeasCtrl().GetInputAttenuation(&index), AnaHw::Unchecked::kAlwaysOk);
  return index >= 0 && index <= 7 ? index * 5 : index;
}

AnaHw::Status CInstrGlobalParam::SetSourceVoltageState(int a, bool on) {
  SourceOutput* out = Output(a);
  if (!out) return ANA_E_INVALIDARG;
  out->state = on;
  if (on) Check(a);
  return Apply(a);
}

AnaHw::Status CInstrGlobalParam::SetSourceVoltageLevel(int a, double volts) {
  SourceOutput* out = Output(a);
  if (!out) return ANA_E_INVALIDARG;
  out->level = MathUtil::ClampRound(volts, out->rangeMin, out->rangeMax, out->resolution);
  Check(a);
  return Apply(a);
}

// A limit moved past the other pulls the other along.
AnaHw::Status CInstrGlobalParam::SetSourceVoltageLimit(int a, double volts, bool high) {
  SourceOutput* out = Output(a);
  if (!out) return ANA_E_INVALIDARG;
  const double v = RoundTo(*out, volts);
  if (high) {
    out->highLimit = v;
    out->lowLimit = std::min(out->lowLimit, v);
  } else {
    out->lowLimit = v;
    out->highLimit = std::max(out->highLimit, v);
  }
  Check(a);
  return Apply(a);
}

AnaHw::Status CInstrGlobalParam::SetSourceVoltageHighLimit(int a, double volts) {
  return SetSourceVoltageLimit(a, volts, true);
}
AnaHw::Status CInstrGlobalParam::SetSourceVoltageLowLimit(int a, double volts) {
  return SetSourceVoltageLimit(a, volts, false);
}

AnaHw::Status CInstrGlobalParam::SetSourceVoltageDelay(int a, double seconds) {
  SourceOutput* out = Output(a);
  if (!out) return ANA_E_INVALIDARG;
  out->delay = MathUtil::ClampRound(seconds, 0, 1.0, 0.001);
  return a == 1 ? MeasCtrl().SetDcPowerDelay(out->delay) : MeasCtrl().SetDcControlDelay(out->delay);
}

bool CInstrGlobalParam::GetSourceVoltageState(int a) {
  const SourceOutput* out = Output(a);
  return out && out->state;
}
double CInstrGlobalParam::GetSourceVoltageLevel(int a) {
  const SourceOutput* out = Output(a);
  return out ? out->level : 0;
}
double CInstrGlobalParam::GetSourceVoltageHighLimit(int a) {
  const SourceOutput* out = Output(a);
  return out ? out->highLimit : 0;
}
double CInstrGlobalParam::GetSourceVoltageLowLimit(int a) {
  const SourceOutput* out = Output(a);
  return out ? out->lowLimit : 0;
}
double CInstrGlobalParam::GetSourceVoltageDelay(int a) {
  const SourceOutput* out = Output(a);
  return out ? out->delay : 0;
}

double CInstrGlobalParam::GetEffectiveSourceVoltage(int a, bool* limited) {
  const SourceOutput* out = Output(a);
  return out ? Effective(*out, limited) : 0;
}

void CInstrGlobalParam::BeginSourceUpdate() { ++sourceUpdates; }

void CInstrGlobalParam::EndSourceUpdate() {
  if (STX_VERIFY_MSG(sourceUpdates > 0, "source update ended without its begin")) --sourceUpdates;
  Check(0);
  Check(1);
}

AnaHw::Status CInstrGlobalParam::SourceVoltagesOff() {
  AnaHw::FirstFailure off;
  off << SetSourceVoltageState(0, false) << SetSourceVoltageState(1, false);
  return off.Result();
}

AnaHw::Status CInstrGlobalParam::SetControlVoltageCorrection(bool on) {
  const AnaHw::Status sent = MeasCtrl().SetCtrlVoltCorrState(on);
  if (SUCCEEDED(sent)) ctrlVoltCorrection = on;
  return sent;
}

AnaHw::Status CInstrGlobalParam::AcquireControlVoltageCorrection() {
  const AnaHw::Status hr = MeasCtrl().AcquireCtrlVoltCorr();
  if (SUCCEEDED(hr)) ctrlVoltCorrMeasured = true;
  return hr;
}

AnaHw::Status CInstrGlobalParam::AcquireAndApplyControlVoltageCorrection() {
  if (const AnaHw::Status acquired = AcquireControlVoltageCorrection(); FAILED(acquired)) return acquired;
  const AnaHw::Status on = MeasCtrl().SetCtrlVoltCorrState(true);
  if (SUCCEEDED(on)) ctrlVoltCorrection = true;
  return on;
}

HRESULT CInstrGlobalParam::SetOverloadTestMode(bool on, IInstrEvent* sink) {
  overloadTestMode = on;
  if (on) return S_OK;
  // Switched off, the flags are read at once (whenever the last check was)
  // and the boards' service status run, each answering for itself.
  bool power = false;
  bool control = false;
  const HRESULT flags = MeasCtrl().GetStatusFlags(&power, &control);
  if (SUCCEEDED(flags)) {
    if (power && sink) sink->OnDcPowerOverload();
    if (control && sink) sink->OnDcControlOverload();
  }
  lastOverloadCheck = GetTickCount();
  const HRESULT service = MeasCtrl().ServiceStatus();
  return FAILED(flags) ? flags : service;
}

void CInstrGlobalParam::CheckInputOverload(IInstrEvent* sink) {
  if (overloadTestMode) return;
  const unsigned now = GetTickCount();
  if (lastOverloadCheck == 0 || now - lastOverloadCheck > kOverloadCheckMs) {
    bool power = false;
    bool control = false;
    if (SUCCEEDED(MeasCtrl().GetStatusFlags(&power, &control))) {
      if (power && sink) sink->OnDcPowerOverload();
      if (control && sink) sink->OnDcControlOverload();
    }
    lastOverloadCheck = now;
  }
  // Runs at every analog interrupt, whatever the last one answered: a
  // board that does not answer is reported by what the user asks of it.
  AnaHw::IgnoreResult(MeasCtrl().ServiceStatus(), AnaHw::Unchecked::kStep);
}
