#include "instr/StandInInstr.h"

#include <algorithm>
#include <cfloat>
#include <stdexcept>

#include "app/BrellEventHost.h"
#include "app/BrellModes.h"
#include "graphmgr/GraphMgr.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/MeasCtrlTypes.h"
#include "instr/TraceLimit.h"
#include "stx/assert.h"

namespace BrellInstr {

// ---- the chain ----------------------------------------------------------------------------

CPassThroughChain::CPassThroughChain(CInstrBase& instr, int traces, int stride)
    : m_instr(instr), m_stride(std::max(stride, 1)), m_traces(static_cast<size_t>(std::max(traces, 0))) {}

bool CPassThroughChain::SameSize(const std::vector<double>& a, const std::vector<double>& b) {
  return STX_VERIFY_MSG(a.size() == b.size(), "GetSize()==(int)vData.size()");
}

void CPassThroughChain::SetInputBlock(const double* items, int first, int count) {
  for (int i = 0; i < count; ++i) {
    const int p = first + i;
    if (p >= 0 && p < m_points) m_input[static_cast<size_t>(p)] = items[static_cast<size_t>(p) * m_stride];
  }
}

void CPassThroughChain::Update(int index) {
  const int last = index < 0 ? m_points - 1 : std::min(index, m_points - 1);
  for (; m_emitted <= last; ++m_emitted)
    for (int t = 0; t < static_cast<int>(m_traces.size()); ++t) {
      TraceState& trace = Trace(t);
      const auto p = static_cast<size_t>(m_emitted);
      trace.unfData[p] = trace.outData[p] = m_input[p];
      Emit(t, m_emitted);
    }
}

void CPassThroughChain::Preset() {
  Restart();
  Update(-1);
}

void CPassThroughChain::Emit(int trace, int point) {
  if (m_instr.IsInBulk()) return;
  const double y = Trace(trace).outData[static_cast<size_t>(point)];
  m_instr.GetGraphMgr()->SetTracePoint(trace, point, m_instr.GetXValue(point, trace), y, true, true);
  if (m_instr.IsTesterMode()) return;
  m_instr.GetLimitMgr()->GetTrace(trace).TestPoint(point, y);
  m_instr.UpdateLimitFail(trace, point);
}

void CPassThroughChain::ShowMemory(int trace) {
  if (m_instr.IsInBulk()) return;
  const std::vector<double>& memo = Trace(trace).outMemo;
  for (int p = 0; p < m_points; ++p)
    m_instr.GetGraphMgr()->SetTracePoint(trace, p, m_instr.GetXValue(p, trace), memo[static_cast<size_t>(p)], false,
                                         false);
}

void CPassThroughChain::SetPoints(int n) {
  m_points = std::max(n, 0);
  const auto size = static_cast<size_t>(m_points);
  m_input.resize(size);
  for (int t = 0; t < static_cast<int>(m_traces.size()); ++t) {
    TraceState& trace = Trace(t);
    for (std::vector<double>* v : {&trace.unfData, &trace.unfMemo, &trace.outData, &trace.outMemo, &trace.hold})
      v->resize(size);
    m_instr.GetGraphMgr()->ResizeTraceData(t, m_points, true);
    m_instr.GetGraphMgr()->ResizeTraceData(t, m_points, false);
  }
  Restart();
}

void CPassThroughChain::SetOutData(int trace, const std::vector<double>& values) {
  TraceState& t = Trace(trace);
  if (!SameSize(t.outData, values)) return;
  t.outData = values;
  for (int p = 0; p < m_points; ++p) Emit(trace, p);
}

void CPassThroughChain::SetOutMemo(int trace, const std::vector<double>& values) {
  TraceState& t = Trace(trace);
  if (!SameSize(t.outMemo, values)) return;
  t.outMemo = values;
  ShowMemory(trace);
}

void CPassThroughChain::SetUnfData(int trace, const std::vector<double>& values) {
  TraceState& t = Trace(trace);
  if (!SameSize(t.unfData, values)) return;
  t.unfData = values;
  SetOutData(trace, values);
}

void CPassThroughChain::GetUnfData(int trace, std::vector<double>& values) {
  const TraceState& t = Trace(trace);
  if (SameSize(t.unfData, values)) values = t.unfData;
}

void CPassThroughChain::SetUnfMemo(int trace, const std::vector<double>& values) {
  TraceState& t = Trace(trace);
  if (!SameSize(t.unfMemo, values)) return;
  t.unfMemo = values;
  SetOutMemo(trace, values);
}

void CPassThroughChain::GetUnfMemo(int trace, std::vector<double>& values) {
  const TraceState& t = Trace(trace);
  if (SameSize(t.unfMemo, values)) values = t.unfMemo;
}

void CPassThroughChain::SetHoldData(int trace, const std::vector<double>& values) {
  TraceState& t = Trace(trace);
  if (SameSize(t.hold, values)) t.hold = values;
}

void CPassThroughChain::GetHoldData(int trace, std::vector<double>& values) {
  const TraceState& t = Trace(trace);
  if (SameSize(t.hold, values)) values = t.hold;
}

void CPassThroughChain::SetRawData(const std::vector<double>& values) {
  if (!SameSize(m_input, values)) return;
  m_input = values;
  Preset();
}

void CPassThroughChain::RestartHold(int trace) {
  TraceState& t = Trace(trace);
  if (t.holdMode == 1) std::fill(t.hold.begin(), t.hold.end(), DBL_MAX);
  if (t.holdMode == 2) std::fill(t.hold.begin(), t.hold.end(), -DBL_MAX);
}

void CPassThroughChain::DataToMemory(int trace) {
  TraceState& t = Trace(trace);
  t.memoSmoothing = t.smoothing;
  t.memoAperture = t.aperture;
  t.memoOffset = t.offset;
  t.unfMemo = t.unfData;
  t.outMemo = t.outData;
  ShowMemory(trace);
}

void CPassThroughChain::RefreshGraphs() {
  for (int t = 0; t < static_cast<int>(m_traces.size()); ++t) {
    for (int p = 0; p < m_points; ++p) Emit(t, p);
    ShowMemory(t);
  }
}

// ---- the instrument -----------------------------------------------------------------------------

namespace {

const BrellModes::ModeTraits& ModeRow(inst_type type) { return BrellModes::kModes[type]; }

}  // namespace

CStandInInstr::CStandInInstr(Ibrell_instances& registry, inst_type type)
    : CInstrBase(registry, ModeRow(type).name, ModeRow(type).traces, BrellModes::SweepCtrlType(type)), m_type(type) {
  const BrellModes::ModeTraits& mode = ModeRow(type);
  // The offset modes sweep a logarithmic offset axis; the others a linear
  // axis up to 1 GHz.
  const bool offsets = mode.offsets.highest > 0;
  m_stimulus.Init(mode.maxPoints, offsets ? mode.offsets.lowest : 0, offsets ? mode.offsets.highest : 1e9,
                  offsets ? 0.1 : 0.001, offsets);
  m_stimulus.SetPoints(mode.defaultPoints);
  const int stride = BrellModes::Dsp(mode.dsps[0]).recordDoubles;
  m_chain = std::make_unique<CPassThroughChain>(*this, mode.traces, stride);
  m_chain->SetPoints(mode.defaultPoints);
  for (int t = 0; t < mode.traces; ++t) ApplyTraceXAxis(t);
}

void CStandInInstr::BeforeSweep() {
  IMeasCtrl* ctrl = nullptr;
  GetMeasCtrl(&ctrl);
  int points = GetPoints(-1);
  if (m_type == inst_SP) {
    ctrl->SetupSpSweep2(0, m_stimulus.GetCenter(), m_stimulus.GetSpan(), 0, 0, 0, &points);
  } else if (m_type == inst_FP) {
    auto setup = std::make_unique<AnaHw::FpSweepSetup>();
    setup->points = points;
    setup->dwellMicroseconds = 1000;
    ctrl->SetupFpSweep(setup.get(), 0, 0);
  }
}

void CStandInInstr::SetTraceFail(int trace, int value) {
  if (!STX_VERIFY_MSG(trace >= 0, "trace >= 0") || !STX_VERIFY_MSG(trace < GetMaxTrace(), "trace < GetMaxTrace()"))
    return;
  BrellEvent::PostStatusHappening(BrellModes::LimitFailHappening(m_type) + trace + (value != 0 ? 0 : 15));
}

}  // namespace BrellInstr
