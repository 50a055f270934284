/*
 * Computes one trace point per call for the hold, smoothing, math and graph output nodes. Each
 * Compute takes its input from m_in, uses m_nInputCount - 1 as the point's index and leaves its
 * result in m_out. Hold and smoothing keep a whole sweep in their own buffer, while the math reads
 * another node's buffer at the same index. A setting changed through a Change method replays the
 * trace with Refresh where the result depends on it, so it shows without a new sweep.
 */
#include "instr/chain/TraceFunctors.h"

#include <cfloat>
#include <cmath>

#include "graphmgr/GraphMgr.h"
#include "instr/InstrBase.h"
#include "instr/TraceLimit.h"

// ---- hold ----------------------------------------------------------------------------------

void FdataHold::Compute() {
  const int p = m_nInputCount - 1;
  const double held = ValueAt(p);
  double v = 0;
  switch (m_nMode) {
    case 0:
      m_out = m_in;
      return;
    case 1:
      // Written so that a NaN input keeps the held value, as every comparison with NaN is false.
      // With 5 held, an input of 3 gives 3 and an input of 7 gives 5.
      v = held > m_in ? m_in : held;
      break;
    case 2:
      v = held < m_in ? m_in : held;
      break;
    default:
      return;
  }
  m_out = v;
  if (!m_bRefreshing) Store(v, p);
}

void FdataHold::Refresh() {
  m_bRefreshing = true;
  Fbuf<double>::Refresh();
  m_bRefreshing = false;
}

void FdataHold::ChangeMode(int mode) {
  if (mode == m_nMode) return;
  m_nMode = mode;
  // For mode 0 this returns at once and leaves the buffer as it is, so the replay below still has
  // its points.
  RestartHold();
  if (mode == 0) Refresh();
}

void FdataHold::RestartHold() {
  if (m_nMode != 1 && m_nMode != 2) return;
  // The maximum starts from -DBL_MAX because DBL_MIN is the smallest positive normal double and
  // would win over negative readings such as dB values.
  const double fill = m_nMode == 1 ? DBL_MAX : -DBL_MAX;
  for (int i = 0; i < GetSize(); ++i) Store(fill, i);
}

// ---- smoothing -------------------------------------------------------------------------------

Fsmoothing::Fsmoothing(std::string name, int points) : Fbuf<double>(std::move(name), points) { UpdateHalfWindow(); }

void Fsmoothing::Resize(int n) {
  Fbuf<double>::Resize(n);
  UpdateHalfWindow();
}

void Fsmoothing::SetAperture(double percent) {
  m_dAperture = percent;
  UpdateHalfWindow();
}

void Fsmoothing::ChangeOn(bool on) {
  if (on == m_bOn) return;
  m_bOn = on;
  Refresh();
}

void Fsmoothing::ChangeAperture(double percent) {
  SetAperture(percent);
  if (m_bOn) Refresh();
}

void Fsmoothing::CopySettings(const Fsmoothing& other) {
  m_bOn = other.m_bOn;
  // Nothing is recomputed or replayed here: the half window is taken as it stands, so it fits only
  // a node with the same number of points.
  m_dAperture = other.m_dAperture;
  m_nHalfWindow = other.m_nHalfWindow;
}

void Fsmoothing::UpdateHalfWindow() {
  const int n = GetSize();
  // 201 points at 1.5 % give (3 + 0.5) x 0.5 = 1.75, so 1. 11 points give 0.325, so 0, and Compute
  // then passes the input through even with smoothing on.
  const double w = std::floor(((n - 1) * m_dAperture * 0.01 + 0.5) * 0.5);
  // Limited in double first: a huge aperture must not overflow the int.
  m_nHalfWindow = static_cast<int>(std::clamp(w, 0.0, static_cast<double>(std::max(n - 1, 0))));
}

void Fsmoothing::Compute() {
  const int n = GetSize();
  // Steps without input (the end of a sweep) only emit what is held back.
  if (m_bHasInput) Store(m_in, m_nInputCount - 1);
  if (!m_bOn || m_nHalfWindow == 0) {
    m_out = m_in;
    m_bOutputEnabled = true;
    return;
  }
  // With 5 points and a half window of 2, inputs 1 and 2 emit nothing, and inputs 3, 4 and 5 emit
  // points 0, 1 and 2. Points 3 and 4 follow in steps without input, which HasPending asks for.
  if (m_nInputCount <= m_nHalfWindow && m_nInputCount < n) {
    m_bOutputEnabled = false;
    return;
  }
  const int o = m_nOutputCount;
  m_out = WindowMean(std::max(0, o - m_nHalfWindow), std::min(o + m_nHalfWindow, n - 1));
  m_bOutputEnabled = true;
}

bool Fsmoothing::HasPending() const { return m_nInputCount == GetSize() && m_nOutputCount < m_nInputCount; }

double Fsmoothing::WindowMean(int first, int last) {
  // The window only moves forward within one pass over the trace; a new
  // pass starts it again.
  if (m_nOutputCount == 0 || first < m_sumFirst || last < m_sumLast) {
    m_sum.Clear();
    m_sumFirst = first;
    // One before the first point marks an empty window, so the loop below adds every point from
    // first on.
    m_sumLast = first - 1;
  }
  for (; m_sumLast < last; ++m_sumLast) m_sum.Add(ValueAt(m_sumLast + 1));
  for (; m_sumFirst < first; ++m_sumFirst) m_sum.Remove(ValueAt(m_sumFirst));
  // The windows at both ends of the trace are cut short, so the divisor is the real number of
  // points and not 2w + 1.
  const int count = last - first + 1;
  if (!m_sum.HasNonFinite()) return m_sum.Sum() / count;
  double sum = 0;
  for (int i = first; i <= last; ++i) sum += ValueAt(i);
  return sum / count;
}

// ---- math ------------------------------------------------------------------------------------

void FdataMath::Compute() {
  const double m = m_pMemo->ValueAt(m_nInputCount - 1);
  switch (m_nOperator) {
    case 0:
      m_out = m_in;
      break;
    case 1:
      m_out = m_in + m;
      break;
    case 2:
      m_out = m_in - m;
      break;
    case 3:
      m_out = m_in * m;
      break;
    case 4:
      m_out = m == 0 ? 0 : m_in / m;
      break;
    default:
      break;
  }
}

// ---- graph output ----------------------------------------------------------------------------

void Fgraph::Compute() {
  m_out = m_in;
  // The output is already set, so nodes behind this one get the point even when the graph does
  // not.
  if (!m_pInstr || m_pInstr->IsInBulk()) return;
  const int p = m_nInputCount - 1;
  // The chain and the trace's stimulus are sized together.
  if (!STX_VERIFY_MSG(p < m_pInstr->GetPoints(m_nTrace), "graph input beyond the trace's points")) return;
  m_pInstr->GetGraphMgr()->SetTracePoint(m_nTrace, p, m_pInstr->GetGraphX(p, m_nTrace), m_in, m_bData, m_bData);
  if (m_bData && !m_pInstr->IsTesterMode()) {
    m_pInstr->GetLimitMgr()->GetTrace(m_nTrace).TestPoint(p, m_in);
    m_pInstr->UpdateLimitFail(m_nTrace, p);
  }
  if (m_pInstr->GetPoints(m_nTrace) == m_nInputCount) m_pInstr->UpdateAnalysisAnnotation(m_nTrace, m_bData ? 1 : 0);
}

void Fgraph::SetPoints(int n) {
  if (m_pInstr) m_pInstr->GetGraphMgr()->ResizeTraceData(m_nTrace, n, m_bData);
}
