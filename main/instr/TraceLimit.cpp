/*
 * Turns tables of straight limit segments into one upper and one lower value per X position and
 * judges measured points against them. A change of segments or stimulus goes through Interpolate,
 * which rebuilds both limit lines and clears the result, so lines and results keep the length of
 * the stimulus. TestPoint then marks single points and can only turn the trace's verdict to
 * failed; ResetPass turns it back. CLimitMgr combines the verdicts of its traces and gives at most
 * one true answer to a result query until its latch is cleared.
 */
#include "instr/TraceLimit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "MathUtil/DblTraits.h"
#include "stx/assert.h"

namespace {

// The edges of a value's rounding interval (13 significant digits).
double UpperEdge(double v) {
  const MathUtil::RoundResult r = MathUtil::CDblTraits().Round(v);
  return r.value + r.step / 2;
}

double LowerEdge(double v) {
  const MathUtil::RoundResult r = MathUtil::CDblTraits().Round(v);
  return r.value - r.step / 2;
}

double ClampLimit(double v) { return std::clamp(v, -CTraceLimit::kNoLimit, CTraceLimit::kNoLimit); }

// Either end of a segment may have the smaller X, hence the two mirrored tests. Both ends are
// inclusive and widened by half a rounding step, so a stimulus value with a tiny calculation error
// still meets the end of the segment.
bool Contains(const CTraceLimit::Segment& s, double x) {
  return (UpperEdge(x) >= s.x1 && UpperEdge(s.x2) >= x) || (UpperEdge(x) >= s.x2 && UpperEdge(s.x1) >= x);
}

// Zero and negative X have no logarithm; they count as DBL_MIN, which gives about -307.65 instead
// of an infinity or NaN.
double LogX(double x) { return std::log10(x > 0 ? x : DBL_MIN); }

// The segment's value at x (inside it); a vertical segment gives its
// tighter end: the lower one for an upper limit, the higher for a lower.
double ValueAt(const CTraceLimit::Segment& s, double x, bool logX, bool upper) {
  STX_VERIFY_MSG(Contains(s, x), "limit segment's value asked outside it");
  double x1 = s.x1;
  double x2 = s.x2;
  if (x1 != x2 && logX) {
    // On a logarithmic axis the line is straight over log X: from (100, 0) to (10000, 10), X 1000
    // gives 0 + 10 / (4 - 2) * (3 - 2) = 5.
    x1 = LogX(x1);
    x2 = LogX(x2);
    x = LogX(x);
    STX_VERIFY_MSG(x1 != x2, "x1 != x2");
  }
  if (x1 == x2) return upper ? std::min(s.y1, s.y2) : std::max(s.y1, s.y2);
  return s.y1 + (s.y2 - s.y1) / (x2 - x1) * (x - x1);
}

}  // namespace

std::vector<double> CTraceLimit::Flat(const std::vector<Segment>& segments) {
  std::vector<double> flat;
  flat.reserve(segments.size() * 4);
  for (const Segment& s : segments) flat.insert(flat.end(), {s.x1, s.y1, s.x2, s.y2});
  return flat;
}

bool CTraceLimit::SetSegments(std::vector<Segment>& table, const std::vector<double>& flat) {
  // Checked before the table is cleared, so a refused list leaves the old segments in place.
  if (!STX_VERIFY_MSG(flat.size() % 4 == 0, "limit segment values not in fours")) return false;
  table.clear();
  // Segment declares both X before both Y, so the middle two numbers change places: 1, 5, 2, 6
  // becomes x1 = 1, x2 = 2, y1 = 5, y2 = 6.
  for (size_t i = 0; i < flat.size(); i += 4)
    table.push_back(Segment{ClampLimit(flat[i]), ClampLimit(flat[i + 2]), ClampLimit(flat[i + 1]),
                            ClampLimit(flat[i + 3])});
  return true;
}

bool CTraceLimit::SetCount(std::vector<Segment>& table, int n) {
  if (!STX_VERIFY_MSG(n >= 0, "negative limit segment count")) return false;
  table.resize(static_cast<size_t>(n));
  return true;
}

void CTraceLimit::SetUpperSegments(const std::vector<double>& flat) {
  if (SetSegments(m_upper, flat)) Interpolate();
}

void CTraceLimit::SetLowerSegments(const std::vector<double>& flat) {
  if (SetSegments(m_lower, flat)) Interpolate();
}

void CTraceLimit::SetUpperSegmentCount(int n) {
  if (SetCount(m_upper, n)) Interpolate();
}

void CTraceLimit::SetLowerSegmentCount(int n) {
  if (SetCount(m_lower, n)) Interpolate();
}

void CTraceLimit::SetStimulus(const std::vector<double>& x, bool logX) {
  // The early return also keeps the point results and a line given by SetUpperLine or
  // SetLowerLine, which Interpolate would overwrite.
  if (x == m_vStim && logX == m_bLogX) return;
  m_vStim = x;
  m_bLogX = logX;
  m_results.assign(m_vStim.size(), 0.0);
  Interpolate();
}

// Where segments overlap, the tightest value wins; a point that no segment covers keeps the
// no-limit value.
void CTraceLimit::Interpolate() {
  const size_t n = m_vStim.size();
  m_vUpperLimit.assign(n, kNoLimit);
  m_vLowerLimit.assign(n, -kNoLimit);
  for (size_t i = 0; i < n; ++i) {
    const double x = m_vStim[i];
    for (const Segment& s : m_upper)
      if (Contains(s, x)) m_vUpperLimit[i] = std::min(m_vUpperLimit[i], ValueAt(s, x, m_bLogX, true));
    for (const Segment& s : m_lower)
      if (Contains(s, x)) m_vLowerLimit[i] = std::max(m_vLowerLimit[i], ValueAt(s, x, m_bLogX, false));
  }
  ResetPass();
}

bool CTraceLimit::SetUpperLine(const std::vector<double>& line) {
  if (line.size() != m_vStim.size()) return false;
  m_vUpperLimit = line;
  ResetPass();
  return true;
}

bool CTraceLimit::SetLowerLine(const std::vector<double>& line) {
  if (line.size() != m_vStim.size()) return false;
  m_vLowerLimit = line;
  ResetPass();
  return true;
}

void CTraceLimit::TestPoint(int point, double y) {
  if (!m_bEnabled) return;
  if (!STX_VERIFY_MSG(point >= 0 && static_cast<size_t>(point) < m_vStim.size(), "point < m_vStim.size()")) return;
  if (!STX_VERIFY_MSG(m_vUpperLimit.size() == m_vStim.size(), "m_vUpperLimit.size() == m_vStim.size()")) return;
  if (!STX_VERIFY_MSG(m_vLowerLimit.size() == m_vStim.size(), "m_vLowerLimit.size() == m_vStim.size()")) return;
  if (point == 0) ResetPass();
  const auto p = static_cast<size_t>(point);
  // A passing point writes nothing: its 0 comes from ResetPass, so testing it again does not
  // remove an earlier failure.
  if (UpperEdge(m_vUpperLimit[p]) < y) {
    m_results[p] = 1.0;
    m_bPass = false;
  } else if (LowerEdge(m_vLowerLimit[p]) >= y) {
    m_results[p] = -1.0;
    m_bPass = false;
  }
}

void CTraceLimit::ResetPass() {
  m_results.assign(m_vStim.size(), 0.0);
  m_bPass = true;
}

bool CTraceLimit::IsPass() const {
  // Holds because TestPoint ignores points while disabled and SetEnable(false) resets the result.
  STX_VERIFY_MSG(IsEnable() || m_bPass, "IsEnable() || m_bPass");
  return m_bPass;
}

void CTraceLimit::SetEnable(bool on) {
  m_bEnabled = on;
  if (!on) ResetPass();
}

CLimitMgr::CLimitMgr(int traces) : m_traces(static_cast<size_t>(std::max(traces, 0))) {}

CTraceLimit& CLimitMgr::GetTrace(int trace) {
  const bool valid = STX_VERIFY_MSG(trace >= 0, "negative limit trace") &&
                     STX_VERIFY_MSG(trace < GetTraceCount(), "limit trace beyond the traces");
  if (!valid) throw std::out_of_range("invalid vector<T> subscript");
  return m_traces[static_cast<size_t>(trace)];
}

// Disabled traces count as passing, and so does an empty list.
bool CLimitMgr::IsAllPass() const {
  for (const CTraceLimit& t : m_traces)
    if (!t.IsPass()) return false;
  return true;
}

bool CLimitMgr::IsAnyEnabled() const {
  return std::any_of(m_traces.begin(), m_traces.end(), [](const CTraceLimit& t) { return t.IsEnable(); });
}

bool CLimitMgr::CheckResultOnce(bool pass, int trace) {
  if (m_bReported || !IsAnyEnabled()) return false;
  const bool state = trace < 0 ? IsAllPass() : GetTrace(trace).IsPass();
  // The latch is set only on a match, so a caller waiting for a failure may ask after each point:
  // false while the trace passes, true once after the first failing point, then false.
  m_bReported = pass == state;
  return m_bReported;
}
