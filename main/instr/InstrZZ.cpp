#include "instr/InstrZZ.h"

#include <algorithm>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "base/BrellEventHost.h"
#include "base/BrellModes.h"
#include "base/UiSecurity.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "instr/chain/ProcChain.h"
#include "stx/assert.h"

namespace {

constexpr double kUserAxisLimit = 5e11;
constexpr double kUserMinSpan = 1e-15;

const BrellModes::ModeTraits& UserMode() { return BrellModes::kModes[inst_ZZ]; }
constexpr int kUserPoints = BrellModes::kModes[inst_ZZ].maxPoints;

}  // namespace

CInstrZZ::CInstrZZ(Ibrell_instances& registry, CInstrGlobalParam* shared)
    : CInstrBase(registry, UserMode().name, UserMode().traces, BrellModes::SweepCtrlType(inst_ZZ), shared) {
  const int traces = GetMaxTrace();
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  // Markers keep their stimulus when the user's X axis changes.
  graph.GetMkrMgr()->m_bPointAnchored = false;
  for (int t = 0; t < traces; ++t) {
    m_vChain.push_back(std::make_unique<CProcChainZZ>(kUserPoints, 1, *this, t));
    m_vStimulus.push_back(std::make_unique<CStimulusZZ>());
    m_vStimulus.back()->Init(kUserPoints, -kUserAxisLimit, kUserAxisLimit, 0, false);
    m_vStimulus.back()->SetPoints(kUserPoints);
    m_vChain.back()->SetPoints(kUserPoints);
    GetXScale(t).Reset(-kUserAxisLimit, kUserAxisLimit, kUserMinSpan);
    graph.SetScaleResolution(t, 1e-18, false);
    graph.SetScaleMaxAbs(t, kUserAxisLimit, false);
  }
  m_vXUnit.assign(static_cast<size_t>(traces), "U");
  m_vYUnit.assign(static_cast<size_t>(traces), "U");
  m_vXLog.assign(static_cast<size_t>(traces), false);
  m_vAnnotation.assign(static_cast<size_t>(traces), "");
  std::vector<double> x(kUserPoints);
  for (int i = 0; i < kUserPoints; ++i) x[static_cast<size_t>(i)] = 100.0 * i / (kUserPoints - 1);
  for (int t = 0; t < traces; ++t) SetTraceXData(x, t);
  // Nothing to measure: the trigger system is never released into a sweep.
  GetTrigSys().Hold();
}

CInstrZZ::~CInstrZZ() = default;

size_t CInstrZZ::Index(int trace) const {
  if (trace < 0) trace = std::max(const_cast<CInstrZZ*>(this)->GetGraphMgr()->GetActiveTrace(), 0);
  STX_ASSERT_MSG(trace < GetMaxTrace(), "trace >= 0 && trace < GetMaxTrace()");
  return static_cast<size_t>(trace);
}

IDataProcChain* CInstrZZ::GetDataChain(int trace) const { return m_vChain.at(Index(trace)).get(); }
IDataProcChain* CInstrZZ::GetChain(int trace) { return m_vChain.at(Index(trace)).get(); }
const IStimulus* CInstrZZ::GetStimulus(int trace) const { return m_vStimulus.at(Index(trace)).get(); }
IStimulus* CInstrZZ::GetStimulus(int trace) { return m_vStimulus.at(Index(trace)).get(); }
int CInstrZZ::GetPoints(int trace) { return m_vStimulus.at(Index(trace))->GetPoints(); }
const std::vector<double>& CInstrZZ::GetXValues(int trace) { return m_vStimulus.at(Index(trace))->GetPointValues(); }

void CInstrZZ::SetStart(double, int) { STX_ASSERT_MSG(false, "USER traces have no start to set"); }
void CInstrZZ::SetStop(double, int) { STX_ASSERT_MSG(false, "USER traces have no stop to set"); }
void CInstrZZ::SetCenter(double, int) { STX_ASSERT_MSG(false, "USER traces have no centre to set"); }
void CInstrZZ::SetSpan(double, int) { STX_ASSERT_MSG(false, "USER traces have no span to set"); }

void CInstrZZ::SetTraceXData(const std::vector<double>& values, int trace) {
  if (!STX_VERIFY_MSG(!values.empty(), "!x.empty()")) return;
  const size_t t = Index(trace);
  SaveMarkerData(static_cast<int>(t));
  m_vStimulus.at(t)->SetValues(values);
  m_vChain.at(t)->SetPoints(static_cast<int>(values.size()));
  ApplyTraceXAxis(static_cast<int>(t));
  m_vChain.at(t)->RefreshGraphs();
  RestartDataHold(static_cast<int>(t));
}

void CInstrZZ::SetPoints(int n, int trace) {
  if (!STX_VERIFY_MSG(2 <= n, "USER trace of fewer than two points")) return;
  std::vector<double> x = GetXValues(trace);
  const size_t old = x.size();
  x.resize(static_cast<size_t>(n));
  for (size_t i = std::max<size_t>(old, 1); i < x.size(); ++i) x[i] = std::max(x[i - 1], 0.0);
  SetTraceXData(x, trace);
}

void CInstrZZ::SetTraceXLog(int trace, bool on) {
  const size_t t = Index(trace);
  SaveMarkerData(static_cast<int>(t));
  m_vXLog.at(t) = on;
  ApplyTraceXAxis(static_cast<int>(t));
  m_vChain.at(t)->RefreshGraphs();
  GetXScale(static_cast<int>(t)).Reset(on ? 0 : -kUserAxisLimit, kUserAxisLimit, kUserMinSpan);
}

void CInstrZZ::GetStimulusAnnotation(std::vector<std::string>& lines) {
  lines.clear();
  const int t = static_cast<int>(Index(-1));
  const bool masked = IsXSecured(t);
  const std::string unit = GetTraceXUnit(t);
  for (const auto& [label, value] : {std::pair{"Start ", GetStart(t)}, std::pair{"Stop ", GetStop(t)}}) {
    std::string text = MathUtil::NumToEng(MathUtil::NormRes(value, 1e-8), 0, 2);
    if (masked) text = std::string(std::max<size_t>(text.size(), 4), '*');
    lines.push_back(label + text + unit);
  }
}

void CInstrZZ::DrawTraces(HDC hdc, const RECT& rect) {
  const int t = static_cast<int>(Index(-1));
  const std::string& annotation = m_vAnnotation.at(static_cast<size_t>(t));
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  const RECT* grat = graph.GetGratRect(t);
  const RECT* area = graph.GetRect();
  if (!annotation.empty() && grat && area) {
    // The security level's one rule for numbers in free text: at LOW the
    // numbers before the last "Hz", at HIGH every number, at most 4 stars.
    const std::string text = UiUtil::MaskDigits(annotation, 4);
    RECT box{grat->left, area->top, grat->right, grat->top - 1};
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, graph.GetTraceColor(t, true));
    DrawText(hdc, text.c_str(), static_cast<int>(text.size()), &box, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
  }
  CInstrBase::DrawTraces(hdc, rect);
}

void CInstrZZ::SetTraceFail(int trace, int value) {
  if (!STX_VERIFY_MSG(trace >= 0, "trace >= 0") || !STX_VERIFY_MSG(trace < GetMaxTrace(), "trace < GetMaxTrace()"))
    return;
  BrellEvent::PostStatusHappening(BrellModes::LimitFailHappening(inst_ZZ) + trace + (value != 0 ? 0 : 15));
}
