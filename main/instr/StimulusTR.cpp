/*
 * Keeps a time record whose span comes from a table, and a display window inside it. Centre and
 * span requests go through Fit, which lets the active table pick the span; start and stop requests
 * only shift the record. Both paths end in SetDisplayStart, which refits the window and calls
 * UpdatePoints to recompute the X values. m_pTable points at the fixed table or, in advanced mode,
 * at the flexible one; this class owns both.
 */
#include "instr/StimulusTR.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "MathUtil/DblTraits.h"
#include "hw/analog/TrTables.h"
#include "instr/InstrBase.h"
#include "stx/assert.h"

CStimulusTR::CStimulusTR(CInstrChangeScope& scope, int tableType)
    : CListStimulus(0, 0, false), m_scope(scope), m_lowest(-DBL_MAX), m_highest(DBL_MAX), m_flex(std::make_unique<CFlexTranTable>()) {
  SelectTable(tableType);
}

CStimulusTR::~CStimulusTR() = default;

void CStimulusTR::Init(int n, double lowest, double highest, double, bool) {
  m_lowest = m_start = m_displayStart = lowest;
  m_highest = m_stop = highest;
  m_values.reserve(static_cast<size_t>(std::max(n, 0)));
  // Without a table GetRecordPoints() falls back to this size, so it must be set before
  // UpdatePoints() runs.
  m_values.resize(static_cast<size_t>(std::max(n, 0)));
  UpdatePoints();
}

// ---- tables -------------------------------------------------------------------------------------

void CStimulusTR::SelectTable(int tableType) {
  // Assigning m_fixed destroys the old table, so a pointer to it is dropped first. No refit
  // happens here: start and stop keep their span until Fit runs.
  if (m_pTable == m_fixed.get()) m_pTable = nullptr;
  m_fixed = CreateFixedTranTable(tableType);
  if (m_fixed) m_flex->SetType(m_fixed->GetType());
  m_pTable = m_bAdvanced ? static_cast<CTranTableBase*>(m_flex.get()) : m_fixed.get();
}

int CStimulusTR::GetTableType() const {
  if (!STX_VERIFY_MSG(m_pTable, "m_pTable")) return 0;
  return m_pTable->GetType();
}

const AnaHw::TrTableRow* CStimulusTR::GetCurrentRow() const {
  if (!STX_VERIFY_MSG(m_pTable, "m_pTable")) return nullptr;
  return &m_pTable->GetCurrentRow();
}

int CStimulusTR::GetRecordPoints() const { return m_pTable ? m_pTable->GetPoints() : GetPoints(); }

double CStimulusTR::Resolution() const { return m_flex->GetResolution(); }

void CStimulusTR::SetBlockLength(int n) {
  CInstrChangeGuard change(m_scope);
  m_flex->SetBlockLength(n);
  Fit(GetCenter(), GetSpan());
}

int CStimulusTR::GetBlockLength() const { return m_flex->GetBlockLength(); }

void CStimulusTR::SetTimeResolution(double seconds) {
  CInstrChangeGuard change(m_scope);
  m_flex->SetResolution(seconds);
  Fit(GetCenter(), GetSpan());
}

double CStimulusTR::GetTimeResolution() const { return m_flex->GetResolution(); }
double CStimulusTR::GetTimeResolutionLimit() const { return m_flex->GetResolutionLimit(); }
void CStimulusTR::SetFixedPoints(bool on) { m_flex->SetFixedPoints(on); }
bool CStimulusTR::GetFixedPoints() const { return m_flex->GetFixedPoints(); }

// ---- flags ----------------------------------------------------------------------------------------

void CStimulusTR::SetVideoTrigger(bool on) {
  CInstrChangeGuard change(m_scope);
  m_bVideo = on;
  // Only switching on needs a refit, as it narrows the range allowed for the start.
  if (on) Fit(GetCenter(), GetSpan());
}

void CStimulusTR::SetAdvancedMode(bool on) {
  CInstrChangeGuard change(m_scope);
  m_bAdvanced = on;
  m_pTable = on ? static_cast<CTranTableBase*>(m_flex.get()) : m_fixed.get();
  Fit(GetCenter(), GetSpan());
}

// ---- start, centre and span ----------------------------------------------------------------------

void CStimulusTR::SetStop(double x) {
  CInstrChangeGuard change(m_scope);
  // The span stays, so a new stop moves the whole record.
  SetStart(x - GetSpan());
}

void CStimulusTR::SetCenter(double x) {
  CInstrChangeGuard change(m_scope);
  Fit(x, GetSpan());
}

void CStimulusTR::SetSpan(double x) {
  CInstrChangeGuard change(m_scope);
  Fit(GetCenter(), x);
}

void CStimulusTR::Fit(double m, double s) {
  if (!STX_VERIFY_MSG(m_pTable, "m_pTable")) return;
  m_pTable->Select(s);
  // The table's span replaces the requested s. The limits below are those of the start, shifted by
  // half the span so that they apply to the centre.
  const double d = m_pTable->GetSpan();
  const double g = d / 2;
  const double lower = g + std::max(d * m_ratio, m_lowest);
  const double upper = g + m_highest;
  if (m < lower)
    m = lower;
  else if (m > upper)
    m = upper;
  // A centre within half a span of 0 keeps 0 inside the record: with d = 10, m = 8 becomes 5 and
  // the record runs from 0 to 10.
  if (m_bVideo) m = std::clamp(m, g - d, g);
  m_start = m - g;
  m_stop = m_start + d;
  SetDisplayStart(m_displayStart);
}

void CStimulusTR::SetStart(double x) {
  CInstrChangeGuard change(m_scope);
  const double a = GetSpan();
  const double lowest = std::max(a * m_ratio, m_lowest);
  if (x < lowest)
    x = lowest;
  else if (x > m_highest)
    x = m_highest;
  if (m_bVideo) x = std::clamp(x, -a, 0.0);
  m_start = x;
  m_stop = x + a;
  SetDisplayStart(m_displayStart);
}

// ---- display window ----------------------------------------------------------------------------------

double CStimulusTR::ZeroStep(double a, double b) {
  if (!(a * b < 0)) return 0;
  return MathUtil::CDblTraits().GetStep(std::max(std::fabs(a), std::fabs(b)));
}

void CStimulusTR::SetDisplayStart(double x) {
  CInstrChangeGuard change(m_scope);
  if (m_bAdvanced) {
    const double res = Resolution();
    const double w = std::min(res * (m_displayPoints - 1), GetSpan());
    if (x < m_start)
      x = m_start;
    else if (x > m_stop - w)
      x = m_stop - w;
    // Snaps to the nearest sample counted from m_start: with m_start = 0 and res = 2, x = 5.2
    // gives 6.
    const double v = m_start + res * std::floor((x - m_start) / res + 0.5);
    m_displayStart = ZeroStep(m_start, m_stop) > std::fabs(v) ? 0 : v;
  } else {
    m_displayStart = m_start;
  }
  UpdatePoints();
}

double CStimulusTR::GetDisplayStop() const {
  if (!m_bAdvanced) return m_stop;
  const double e = m_displayStart + Resolution() * (std::min(m_displayPoints, GetRecordPoints()) - 1);
  return ZeroStep(m_start, m_stop) > std::fabs(e) ? 0 : e;
}

void CStimulusTR::SetZoomOut(bool on) {
  m_bZoomOut = on;
  if (!m_bAdvanced) return;
  CInstrChangeGuard change(m_scope);
  UpdatePoints();
}

bool CStimulusTR::IsFullRecord() const { return GetPoints() >= GetRecordPoints(); }

void CStimulusTR::GetSweepRange(int& first, int& last, int& shownFirst, int& shownCount) const {
  first = 0;
  last = GetRecordPoints() - 1;
  const double res = Resolution();
  // Adding 0.5 before the floor rounds, so a quotient of 4.9999 from inexact doubles still yields
  // sample 5.
  shownFirst = res > 0 ? static_cast<int>(std::floor((m_displayStart - m_start) / res + 0.5)) : 0;
  shownCount = GetPoints();
}

void CStimulusTR::UpdatePoints() {
  const int record = GetRecordPoints();
  int count = record;
  double first = m_start;
  double last = m_stop;
  double step = 0;
  if (m_bAdvanced && m_displayPoints < record) {
    if (m_bZoomOut) {
      const int l = record - 1;
      // k is the number of record intervals per shown interval, rounded up so that the count fits
      // m_displayPoints. For a record of 1000 points and 101 to show, l = 999, k = 10 and count =
      // 101; the last shown interval covers only 9, since the end stays at m_stop.
      const int k = (l + m_displayPoints - 2) / (m_displayPoints - 1);
      count = (l + k - 1) / k + 1;
      step = (m_stop - m_start) / l * k;
    } else {
      count = m_displayPoints;
      first = m_displayStart;
      last = GetDisplayStop();
      step = (last - first) / (count - 1);
    }
  } else {
    // Below 3 points there are none between the ends, and a count of 1 would divide by zero.
    step = count < 3 ? 0 : (last - first) / (count - 1);
  }
  count = std::max(count, 1);
  m_values.resize(static_cast<size_t>(count));
  m_values.front() = first;
  if (count > 1) m_values.back() = last;
  const double zero = first * last < 0 ? ZeroStep(first, last) : 0;
  for (int i = 1; i < count - 1; ++i) {
    double v = first + step * i;
    if (std::fabs(v) < zero) v = 0;
    m_values[static_cast<size_t>(i)] = v;
  }
}
