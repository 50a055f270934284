/*
 * Carries out the operations common to the measurement modes by passing them on to the parts of
 * the instrument: trace processing to the chain of the trace, sweep limits to its stimulus, axes
 * and markers to the graph manager. The processing getters read through GetDataChain, the setters
 * write through GetChain. Stimulus setters hold a guard on m_pScope; the outermost one stores the
 * marker X values in m_vMkrData, and its release runs RefreshAll, which reads them back. Converter
 * settings are kept here and pushed by ApplyUdcSettings into the frequency control of m_params,
 * which other instruments may share.
 */
#include "instr/InstrBase.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/BrellGlobals.h"
#include "base/UiSecurity.h"
#include "base/brell_instances.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
#include "instr/Afc.h"
#include "instr/BrellGraphMgr.h"
#include "instr/DataProcChain.h"
#include "instr/InstrGlobalParam.h"
#include "instr/Stimulus.h"
#include "instr/TraceLimit.h"
#include "stx/assert.h"

namespace {

// Relies on GetMeasCtrl setting the pointer, because the reference is formed without a test. The
// class reaches it only through the virtual InstrMeasCtrl, so a mode can supply another
// controller.
IMeasCtrl& InstrCtrl() {
  IMeasCtrl* ctrl = nullptr;
  AnaHw::IgnoreResult(GetMeasCtrl(&ctrl), AnaHw::Unchecked::kAlwaysOk);
  return *ctrl;
}

}  // namespace

// ---- CXScale ---------------------------------------------------------------------------

double CXScale::Gap(double x) const {
  // The logarithm of 0 is not finite, so only the minimum span counts there.
  if (x == 0) return m_minSpan;
  // Eleven decades below the leading digit of x: 2.5e9 has exponent 9, which gives 10^-2 = 0.01.
  // That is far above the rounding step of a double, so x + gap always differs from x.
  return std::max(std::pow(10.0, std::floor(std::log10(std::fabs(x))) - 11), m_minSpan);
}

void CXScale::SetLeft(double v) {
  // The inner max keeps the upper bound from falling below m_min, since std::clamp is undefined
  // for crossed bounds. With range 0..100 and minimum span 1, SetLeft(100) gives 99.
  m_left = std::clamp(v, m_min, std::max(m_min, m_max - Gap(m_max)));
  // The negated test also catches equality. In the same example a right of 50 is pushed to 99 + 1
  // = 100.
  if (!(m_left + Gap(m_left) < m_right)) m_right = m_left + Gap(m_left);
}

void CXScale::SetRight(double v) {
  // The mirror of SetLeft: in 0..100 with minimum span 1, SetRight(0) gives 1, and a left of 50
  // then moves down to 0.
  m_right = std::clamp(v, std::min(m_max, m_min + Gap(m_min)), m_max);
  if (!(m_right - Gap(m_right) > m_left)) m_left = m_right - Gap(m_right);
}

void CXScale::Reset(double minimum, double maximum, double minSpan) {
  m_min = minimum;
  m_max = maximum;
  m_minSpan = std::max(minSpan, 0.0);
  // The new limits must be stored before this, as both setters clamp against them. A scale of
  // 200..300 reset to 0..100 with span 1 first gets left 99, then right 100.
  SetLeft(m_left);
  SetRight(m_right);
}

// ---- CInstrChangeScope ------------------------------------------------------------------

CInstrChangeScope::~CInstrChangeScope() { STX_ASSERT_MSG(m_cnt == 0, "m_cnt == 0"); }

void CInstrChangeScope::Enter() {
  STX_ASSERT_MSG(m_cnt >= 0, "m_cnt >= 0");
  // Nested changes only count up. Saving again at a deeper level would store positions the outer
  // change may already have moved.
  if (++m_cnt == 1 && !m_bBulk) m_owner->SaveAllMarkerData();
}

void CInstrChangeScope::Leave() {
  // The refresh runs while the count is still 1, so a guarded change made from within RefreshAll
  // nests at 2 and does not start a second refresh.
  if (m_cnt == 1 && !m_bBulk) m_owner->RefreshAll();
  --m_cnt;
  STX_ASSERT_MSG(m_cnt >= 0, "m_cnt >= 0");
}

// ---- construction --------------------------------------------------------------------------

namespace {

inst_type ModeOfName(const std::string& name) {
  const BrellModes::ModeTraits* mode = BrellModes::FindMode(name);
  return mode ? mode->type : inst_type_max;
}

}  // namespace

// m_pOwnParams is declared before m_params and so is built first, which the reference needs when
// no shared set is given. The graph manager and the trigger system receive this instrument before
// the derived mode exists, so nothing called from here may reach the pure virtual GetChain or
// GetStimulus.
CInstrBase::CInstrBase(Ibrell_instances& registry, const std::string& name, int traces, int sweepCtrl,
                       CInstrGlobalParam* shared)
    : m_registry(registry),
      m_pOwnParams(shared ? nullptr : std::make_unique<CInstrGlobalParam>()),
      m_params(shared ? *shared : *m_pOwnParams),
      m_strName(name),
      m_type(ModeOfName(name)),
      m_nMaxTrace(std::max(traces, 0)) {
  const auto n = static_cast<size_t>(m_nMaxTrace);
  m_pScope = std::make_unique<CInstrChangeScope>(this);
  m_vMkrData.resize(n);
  m_pLimitMgr = std::make_unique<CLimitMgr>(m_nMaxTrace);
  m_pSweepCtrl = CreateSweepCtrl(registry, sweepCtrl);
  m_pGraphMgr = std::make_unique<CBrellGraphMgr>(*this, m_nMaxTrace);
  m_trigSys.Init(1, this);
  // The trigger source INTernal: the trigger system triggers itself.
  m_trigSys.SetContinuous(true);
  m_vXScale.resize(n);
  m_vAnalysisFunc.resize(n);
  m_vAnalysisDomainX.assign(n, 0);
  m_vAnalysisDomainY.assign(n, 0);
  // Needs m_pGraphMgr, which stores the titles. Traces count from 0 but labels from 1, so trace 0
  // is "Tr1".
  for (int t = 0; t < m_nMaxTrace; ++t) SetTraceLabel(t, "Tr" + std::to_string(t + 1));
  m_pGraphMgr->SetDispSetFlag(false, -1);
}

CInstrBase::~CInstrBase() = default;

// The index is zero-based: mode "PN" at index 0 is named "PN1".
std::string CInstrBase::GetInstrName() { return m_strName + std::to_string(m_nIndex + 1); }

// Only a waiting, free trigger system takes a trigger; anything else is a
// refusal, not a broken invariant.
bool CInstrBase::Trigger() {
  if (m_trigSys.GetHoldCount() > 0 || m_trigSys.GetContinuous()) return false;
  if (m_trigSys.GetCurrentState() != m_trigSys.GetWaitState()) return false;
  return m_trigSys.Trigger();
}

void CInstrBase::SetChannelContinuous(bool on, int channel) {
  m_trigSys.SetChannelContinuous(on, static_cast<unsigned>(channel));
}

// Chain and graph are switched together; IsTraceDisplayed answers from the graph alone and would
// not notice a chain left in the other state.
void CInstrBase::SetTraceDisplay(int trace, bool on) {
  GetChain(trace)->SetTraceActive(trace, on);
  m_pGraphMgr->EnableTrace(trace, on);
}

bool CInstrBase::IsTraceDisplayed(int trace) { return m_pGraphMgr->IsTraceEnabled(trace); }

void CInstrBase::PostTraceFail(int firstHappening, int trace, int value) {
  if (!STX_VERIFY_MSG(trace >= 0, "trace >= 0") || !STX_VERIFY_MSG(trace < GetMaxTrace(), "trace < GetMaxTrace()"))
    return;
  // With firstHappening 100, trace 2 posts 102 on a fail and 117 on a pass. The two groups lie 15
  // apart, so the codes are distinct for at most 15 traces.
  BrellEvent::PostStatusHappening(firstHappening + trace + (value != 0 ? 0 : 15));
}

int CInstrBase::InputPath() {
  int path = -1;
  AnaHw::IgnoreResult(InstrMeasCtrl().GetDconvBand(&path), AnaHw::Unchecked::kAlwaysOk);
  return path;
}

// When the graph has no active trace either, trace 0 stands in, so the result is never negative.
int CInstrBase::TraceOf(int trace) { return trace < 0 ? std::max(m_pGraphMgr->GetActiveTrace(), 0) : trace; }

CLimitMgr* CInstrBase::GetLimitMgr() {
  STX_ASSERT_MSG(m_pLimitMgr, "m_pLimitMgr");
  return m_pLimitMgr.get();
}

// ---- units and security ----------------------------------------------------------------------

std::string CInstrBase::ToDeltaUnit(const std::string& unit) {
  // The difference of two levels is a plain ratio: -80 dBm less -90 dBm is 10 dB. The match is on
  // the whole string, so a unit not listed here comes back unchanged.
  static const char* const kLevels[] = {"dBc", "dBm", "dBV", "dBuV", "dBc/Hz", "dBm/Hz", "dBV/Hz"};
  for (const char* level : kLevels)
    if (unit == level) return "dB";
  return unit;
}

// Reached only in a mode that does not override it, so a mode with a log axis must bring its own
// version together with IsTraceXLog.
void CInstrBase::SetTraceXLog(int, bool) { STX_ASSERT_MSG(false, "log X axis asked of a mode without one"); }
void CInstrBase::SetTraceYLog(int, bool) { STX_ASSERT_MSG(false, "log Y axis asked of a mode without one"); }
bool CInstrBase::IsXSecured(int trace) { return UiUtil::IsMasked(GetXUnitId(trace)); }
bool CInstrBase::IsXDeltaSecured(int trace) { return UiUtil::IsMasked(GetXDeltaUnitId(trace)); }
bool CInstrBase::IsYSecured(int trace) { return UiUtil::IsMasked(GetYUnitId(trace)); }
int CInstrBase::GetXUnitId(int) { return UiUtil::SecurityMaskOfUnit(GetXUnit()); }
int CInstrBase::GetYUnitId(int trace) { return UiUtil::SecurityMaskOfUnit(GetTraceYUnit(trace)); }

double CInstrBase::TrFpValue(int) {
  STX_ASSERT_MSG(false, "FP value asked of a mode without FP records");
  return 0;
}

// ---- trace processing ------------------------------------------------------------------------------

void CInstrBase::SetTraceMath(int trace, int op) { GetChain(trace)->SetMathOp(trace, op); }
void CInstrBase::MemorizeTrace(int trace) { GetChain(trace)->DataToMemory(trace); }

void CInstrBase::FillMemoryLinear(int trace, double a, double b) {
  // Works on a copy, so the stimulus keeps its values. With a = 2 and b = 1, X values 1, 2, 3
  // become the memory 3, 5, 7.
  std::vector<double> memory = GetXData(trace);
  for (double& x : memory) x = a * x + b;
  SetFormattedMemory(trace, memory);
}

void CInstrBase::SetDataHold(int trace, int mode) { GetChain(trace)->SetHoldMode(trace, mode); }
void CInstrBase::RestartDataHold(int trace) { GetChain(trace)->RestartHold(trace); }
void CInstrBase::SetSmoothingState(int trace, bool on) { GetChain(trace)->SetSmoothing(trace, on); }
void CInstrBase::SetSmoothingAperture(int trace, double percent) {
  GetChain(trace)->SetSmoothingAperture(trace, percent);
}
void CInstrBase::SetMemorySmoothingState(int trace, bool on) { GetChain(trace)->SetMemoSmoothing(trace, on); }
bool CInstrBase::GetMemorySmoothingState(int trace) { return GetDataChain(trace)->GetMemoSmoothing(trace); }
void CInstrBase::SetMemorySmoothingAperture(int trace, double percent) {
  GetChain(trace)->SetMemoSmoothingAperture(trace, percent);
}
double CInstrBase::GetMemorySmoothingAperture(int trace) {
  return GetDataChain(trace)->GetMemoSmoothingAperture(trace);
}
void CInstrBase::SetTraceOffset(int trace, double value) { GetChain(trace)->SetOffset(trace, value); }
double CInstrBase::GetTraceOffset(int trace) { return GetDataChain(trace)->GetOffset(trace); }
void CInstrBase::SetMemoryOffset(int trace, double value) { GetChain(trace)->SetMemoOffset(trace, value); }
double CInstrBase::GetMemoryOffset(int trace) { return GetDataChain(trace)->GetMemoOffset(trace); }
std::vector<double> CInstrBase::GetFormattedData(int trace) { return GetDataChain(trace)->GetOutData(trace); }
std::vector<double> CInstrBase::GetFormattedMemory(int trace) { return GetDataChain(trace)->GetOutMemo(trace); }
void CInstrBase::SetFormattedData(int trace, const std::vector<double>& values) {
  GetChain(trace)->SetOutData(trace, values);
}
void CInstrBase::SetFormattedMemory(int trace, const std::vector<double>& values) {
  GetChain(trace)->SetOutMemo(trace, values);
}
void CInstrBase::SetUnformattedData(int trace, const std::vector<double>& values) {
  GetChain(trace)->SetUnfData(trace, values);
}
void CInstrBase::GetUnformattedData(int trace, std::vector<double>& values) {
  GetDataChain(trace)->GetUnfData(trace, values);
}
void CInstrBase::SetUnformattedMemory(int trace, const std::vector<double>& values) {
  GetChain(trace)->SetUnfMemo(trace, values);
}
void CInstrBase::GetUnformattedMemory(int trace, std::vector<double>& values) {
  GetDataChain(trace)->GetUnfMemo(trace, values);
}
void CInstrBase::SetHoldData(int trace, const std::vector<double>& values) {
  GetChain(trace)->SetHoldData(trace, values);
}
void CInstrBase::GetHoldData(int trace, std::vector<double>& values) {
  GetDataChain(trace)->GetHoldData(trace, values);
}
// The trace only picks the chain here; the raw values are handed over without a trace number,
// unlike the formatted and unformatted ones.
void CInstrBase::SetRawData(const std::vector<double>& values, int trace) { GetChain(trace)->SetRawData(values); }
std::vector<double> CInstrBase::GetRawData(int trace) {
  std::vector<double> values;
  GetDataChain(trace)->GetRawData(values);
  return values;
}

void CInstrBase::SetAverageTrigger(bool on) {
  if (on) {
    // The trigger system averages only if averaging itself is on, yet m_bAverageTrigger is set
    // below in either case. Clearing restarts the average; switching off leaves it as it is.
    m_trigSys.SetAverageState(GetAveraging());
    ClearAveraging();
  } else {
    m_trigSys.SetAverageState(false);
  }
  m_bAverageTrigger = on;
}

// ---- stimulus ------------------------------------------------------------------------------------

double CInstrBase::GetStart(int trace) { return GetStimulus(TraceOf(trace))->GetStart(); }
double CInstrBase::GetStop(int trace) { return GetStimulus(TraceOf(trace))->GetStop(); }
double CInstrBase::GetCenter(int trace) { return GetStimulus(TraceOf(trace))->GetCenter(); }
double CInstrBase::GetSpan(int trace) { return GetStimulus(TraceOf(trace))->GetSpan(); }
int CInstrBase::GetPoints(int trace) { return GetStimulus(TraceOf(trace))->GetPoints(); }
const std::vector<double>& CInstrBase::GetXValues(int trace) { return GetStimulus(TraceOf(trace))->GetPointValues(); }

// The guard comes first so that its destructor runs last, when the stimulus already holds the new
// value; RefreshAll then reads the changed X axis. The other stimulus setters follow the same
// pattern.
void CInstrBase::SetStart(double value, int trace) {
  CInstrChangeGuard change(*m_pScope);
  GetStimulus(TraceOf(trace))->SetStart(value);
}

void CInstrBase::SetStop(double value, int trace) {
  CInstrChangeGuard change(*m_pScope);
  GetStimulus(TraceOf(trace))->SetStop(value);
}

void CInstrBase::SetCenter(double value, int trace) {
  CInstrChangeGuard change(*m_pScope);
  GetStimulus(TraceOf(trace))->SetCenter(value);
}

void CInstrBase::SetSpan(double value, int trace) {
  CInstrChangeGuard change(*m_pScope);
  GetStimulus(TraceOf(trace))->SetSpan(value);
}

// Stimulus and chain take the new count under one guard, so the refresh at its end does not see
// the two with different counts.
void CInstrBase::SetPoints(int n, int trace) {
  CInstrChangeGuard change(*m_pScope);
  GetStimulus(TraceOf(trace))->SetPoints(n);
  GetChain(trace)->SetPoints(n);
}

// A negative index turns into a huge size_t, so at() throws for it as well.
double CInstrBase::GetXValue(int index, int trace) { return GetXValues(trace).at(static_cast<size_t>(index)); }

double CInstrBase::GetGraphX(int index, int trace) { return GetAxisXValues(trace).at(static_cast<size_t>(index)); }

// front() on an empty vector is undefined, so a stimulus without points reads as 0. A caller
// cannot tell that from a first X value of 0.
double CInstrBase::GetFirstX(int trace) {
  const std::vector<double>& x = GetXValues(trace);
  return x.empty() ? 0 : x.front();
}

double CInstrBase::GetLastX(int trace) {
  const std::vector<double>& x = GetXValues(trace);
  return x.empty() ? 0 : x.back();
}

void CInstrBase::ResetSweepInput() { GetChain(-1)->Restart(); }

std::uint32_t CInstrBase::GetSweepStartParam() {
  // Seconds to milliseconds, doubled: a sweep of 1.5 s gives 3000.
  const double ms = GetSweepTime() * 2000;
  // Both limits are tested before the cast, because converting a double outside the range of the
  // unsigned type is undefined. Longer times saturate at the largest 32-bit value.
  if (ms >= 4294967295.0) return 0xFFFFFFFFu;
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(ms);
}

AnaHw::Status CInstrBase::UpdateInputPath() {
  double minimum = 0;
  double maximum = 0;
  int band = -1;
  AnaHw::IgnoreResult(InstrMeasCtrl().GetInputFreqRange(&minimum, &maximum), AnaHw::Unchecked::kAlwaysOk);
  AnaHw::IgnoreResult(InstrMeasCtrl().GetDconvBand(&band), AnaHw::Unchecked::kAlwaysOk);
  m_params.Afc().SetInputPath(band, minimum, maximum);
  // Setting the attenuation to its present value serves to send it again. A failure does not stop
  // the converter settings from being applied; it is only returned.
  const AnaHw::Status sent = m_params.SetAttenuation(m_params.GetAttenuation());
  ApplyUdcSettings();
  return sent;
}

void CInstrBase::ApplyUdcSettings() {
  m_params.Afc().SetConversion(m_nUdcHarmonic * m_dUdcLo, m_bUdcState, m_nUdcMode == 0);
}

// ---- up/down converter --------------------------------------------------------------------------------

void CInstrBase::SetUdcState(bool on) {
  m_bUdcState = on;
  ApplyUdcSettings();
}

void CInstrBase::SetUdcMode(int mode) {
  m_nUdcMode = mode;
  // The lower LO limit depends on the mode, so the stored LO is clamped again after the mode has
  // changed. An LO of 1e7 Hz rises to 5e8 on a switch to mode 0 with harmonic 1.
  SetUdcLo(GetUdcLo());
  ApplyUdcSettings();
}

void CInstrBase::SetUdcLo(double hz) {
  // Keeps the divisor positive; the stored harmonic is not altered.
  const double harmonic = m_nUdcHarmonic > 0 ? m_nUdcHarmonic : 1;
  const double lowest = BrellConst::kUdcLoFreqRec.minimum;
  // Dividing the limits keeps the product harmonic x LO in the permitted range. Harmonic 2 in mode
  // 0 allows an LO of 2.5e8 to 1.65e11 Hz.
  const double lower = (m_nUdcMode == 0 ? lowest + 4.9e8 : lowest) / harmonic;
  const double upper = BrellConst::kUdcLoFreqRec.maximum / harmonic;
  m_dUdcLo = std::clamp(hz, lower, upper);
  ApplyUdcSettings();
}

void CInstrBase::SetUdcHarmonic(int n) {
  m_nUdcHarmonic = n;
  // Clamps the LO for the new harmonic, which must be stored first. At harmonic 50 the upper limit
  // is 6.6e9, so an LO of 1e10 drops to that and stays there when the harmonic returns to 1.
  SetUdcLo(GetUdcLo());
  ApplyUdcSettings();
}

bool CInstrBase::IsUdcConversionActive() {
  if (!m_bUdcState) return false;
  int band = -1;
  AnaHw::IgnoreResult(InstrMeasCtrl().GetDconvBand(&band), AnaHw::Unchecked::kAlwaysOk);
  // The initial -1 is not among the accepted bands, so an unreported band counts as inactive.
  return band == 0 || band == 1 || band == 8;
}

double CInstrBase::GetConvertedLo() const {
  const double lo = m_nUdcHarmonic * m_dUdcLo;
  return m_nUdcMode == 0 ? -lo : lo;
}

// Computes with the LO even while the converter is off, so the caller must ask
// IsUdcConversionActive first. With harmonic 2 and LO 1e10, f = 1e9 gives 1.9e10 in mode 0; f =
// 3e10 gives 1e10 in the other modes.
double CInstrBase::ConvertUdcFrequency(double f) const {
  const double lo = m_nUdcHarmonic * m_dUdcLo;
  return m_nUdcMode == 0 ? lo - f : f - lo;
}

// ---- scope, markers and scales ---------------------------------------------------------------------

void CInstrBase::SaveAllMarkerData() {
  for (int t = 0; t < m_nMaxTrace; ++t) SaveMarkerData(t);
}

void CInstrBase::SaveMarkerData(int trace) {
  if (!STX_VERIFY_MSG(trace >= 0, "trace >= 0")) return;
  if (!STX_VERIFY_MSG(trace < static_cast<int>(m_vMkrData.size()), "trace < (int)m_vMkrData.size()")) return;
  GraphUtil::CMkrMgr& markers = *m_pGraphMgr->GetMkrMgr();
  std::vector<double>& saved = m_vMkrData[static_cast<size_t>(trace)];
  const int n = markers.GetMkrCount(trace);
  // Only ever grows; entries beyond the present marker count keep the X value they were last
  // given.
  if (static_cast<int>(saved.size()) < n) saved.resize(static_cast<size_t>(n));
  // The absolute X value is stored and not a point index, because the same index may lie at
  // another X after the change.
  for (int i = 0; i < n; ++i) saved[static_cast<size_t>(i)] = markers.GetMkrValue(i, trace, GraphUtil::POS_ABS).x;
}

// Puts back what the last save stored, so a caller outside a change scope needs SaveAllMarkerData
// first or the markers return to older positions. Axes come before graphs and graphs before
// markers, so the markers are set on the renewed traces.
void CInstrBase::RefreshAll() {
  for (int t = 0; t < m_nMaxTrace; ++t) ApplyTraceXAxis(t);
  for (int c = 0; c < GetChainCount(); ++c) GetChain(c)->RefreshGraphs();
  GraphUtil::CMkrMgr& markers = *m_pGraphMgr->GetMkrMgr();
  for (int t = 0; t < m_nMaxTrace; ++t) {
    if (!STX_VERIFY_MSG(t < static_cast<int>(m_vMkrData.size()), "saved markers missing for a trace")) break;
    const std::vector<double>& saved = m_vMkrData[static_cast<size_t>(t)];
    for (size_t i = 0; i < saved.size(); ++i) markers.SetMkrPos(saved[i], static_cast<int>(i), t, GraphUtil::POS_ABS);
  }
  if (IsTesterMode()) RestartTester();
  // Values held so far belong to the previous X points, so the hold starts afresh on each trace.
  for (int t = 0; t < m_nMaxTrace; ++t) RestartDataHold(t);
}

void CInstrBase::AutoScaleX(int trace) {
  CXScale& scale = GetXScale(trace);
  if (!scale.IsAuto()) return;
  // For ascending X values this order works in both directions. Going from 0..10 to 20..30,
  // SetLeft pushes the right edge up just past 20 and SetRight then brings it to 30.
  scale.SetLeft(GetFirstX(trace));
  scale.SetRight(GetLastX(trace));
}

// Switching off leaves left and right where they are, since AutoScaleX returns at once for a
// manual scale.
void CInstrBase::SetXScaleAuto(int trace, bool on) {
  GetXScale(trace).SetAuto(on);
  AutoScaleX(trace);
}

int CInstrBase::GetAfcActivity() {
  if (!IsAfcCapable() || !m_params.Afc().GetState()) return 0;
  return m_params.GetSourceVoltageState(0) ? 2 : 1;
}

AnaHw::Status CInstrBase::PrepareAfc() {
  switch (GetAfcActivity()) {
    // AFC is on but lacks the control voltage: the user is warned and the sweep still goes ahead
    // without tuning.
    case 1:
      WarnDcControlOnRequiredInAfc();
      return ANA_S_OK;
    case 2:
      return m_params.Afc().Tune(InstrMeasCtrl(), GetAfcMeasParam());
    default:
      return ANA_S_OK;
  }
}

void CInstrBase::SetTraceLabel(int trace, const std::string& text) { m_pGraphMgr->SetTraceTitle(trace, text); }

void CInstrBase::UpdateTrace(int trace) {
  // Nothing is lost by skipping this, because the refresh at the end of the bulk update covers
  // every chain.
  if (IsInBulk()) return;
  if (IsTesterMode())
    RestartTester();
  else
    GetChain(trace)->RefreshGraphs();
}

// The guard enters before the flag is set, so the markers are saved, and leaves after it, so no
// refresh follows. Until EndBulk, guarded changes neither save nor refresh.
void CInstrBase::BeginBulk() {
  CInstrChangeGuard change(*m_pScope);
  m_pScope->SetBulk(true);
}

// The reverse of BeginBulk: the guard enters while the flag is still on, which keeps the earlier
// marker positions, and leaves with it off, which runs the one RefreshAll unless an outer change
// is still open.
void CInstrBase::EndBulk() {
  CInstrChangeGuard change(*m_pScope);
  m_pScope->SetBulk(false);
}

void CInstrBase::ResetMarkers() {
  GraphUtil::CMkrMgr& markers = *m_pGraphMgr->GetMkrMgr();
  for (int t = 0; t < m_nMaxTrace; ++t)
    for (int i = 0; i < markers.GetMkrCount(t); ++i) markers.PlaceMkr(0, i, t);
}

void CInstrBase::ApplyTraceXAxis(int trace) {
  const bool log = IsTraceXLog(trace);
  m_pGraphMgr->SetAxisType(trace, log ? 1 : 0, true);
  // In tester mode the limit record gets the single stimulus value 0 in place of the X values of a
  // sweep.
  m_pLimitMgr->GetTrace(trace).SetStimulus(IsTesterMode() ? std::vector<double>{0.0} : GetXValues(trace), log);
  AutoScaleX(trace);
}

std::string CInstrBase::GetAnalysisFunction(int trace) {
  // Unlike TraceOf there is no fallback to trace 0: without an active trace the check below fails
  // and the name is empty.
  if (trace < 0) trace = m_pGraphMgr->GetActiveTrace();
  if (!STX_VERIFY_MSG(trace >= 0 && trace < GetMaxTrace(), "trace >= 0 && trace < GetMaxTrace()")) return {};
  return m_vAnalysisFunc[static_cast<size_t>(trace)];
}

// Takes no negative trace, for which at() throws. The name is stored unchecked and is looked up
// only when the analysis runs.
void CInstrBase::SetAnalysisFunction(int trace, const std::string& name) {
  m_vAnalysisFunc.at(static_cast<size_t>(trace)) = name;
}

IMeasCtrl& CInstrBase::InstrMeasCtrl() { return InstrCtrl(); }

void CInstrBase::ClearProgress() {
  m_nProgressTotal = 0;
  m_nProgressDone = 0;
  m_nProgressSteps = 0;
}

void CInstrBase::RefreshGraphWnd() {
  if (m_pGraphWnd) m_pGraphWnd->Refresh();
}

// Decides by the unit's name, while IsXDeltaSecured goes through the virtual GetXDeltaUnitId; a
// mode overriding that id does not change the answer here.
bool CInstrBase::IsXDeltaMasked(int trace) { return UiUtil::IsUnitSecured(GetTraceXDeltaUnit(trace)); }
bool CInstrBase::IsYMasked(int trace) { return UiUtil::IsUnitSecured(GetTraceYUnit(trace)); }
