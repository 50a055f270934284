/*
 * Holds a noise trace back until its last point has arrived, corrects it in one detector run and
 * then hands it on point by point. FillThresholds turns the table into one limit pair per point
 * just before that run, and HasPending reports that corrected points still wait to be output.
 * FMergeSpurs later looks up the flags by its own input count, so the nodes between the two must
 * pass on one value per point, in order.
 */
#include "instr/chain/SpurNodes.h"

#include <algorithm>
#include <cfloat>

#include "instr/InstrBase.h"

Fspurs::Fspurs(const std::vector<double>& power, int points, CInstrBase& instr, Fspurs* dataNode, std::string name)
    : Fbuf<double>(std::move(name), points),
      m_pvPow(&power),
      m_vbSpurs(Count(points)),
      m_vbNone(Count(points)),
      m_pInstr(&instr),
      m_pTableInUse(&m_vTable) {
  // The memory node reads the data node's table through a plain pointer, and the data node keeps
  // one back for the refresh. Neither owns the other, so the two have to live together.
  if (dataNode) {
    m_pTableInUse = &dataNode->m_vTable;
    dataNode->m_pPartner = this;
  }
}

void Fspurs::Resize(int n) {
  Fbuf<double>::Resize(n);
  // Flags and power trace must have the same length; while they differ, Compute passes the points
  // on uncorrected.
  m_vbSpurs.resize(Count(n));
  m_vbNone.assign(Count(n), 0);
}

void Fspurs::Compute() {
  const bool sized = STX_VERIFY_MSG(m_vbSpurs.size() == m_pvPow->size(), "m_vbSpurs.size() == m_pvPow->size()");
  // In a bulk update, switched off, or without a smoothing span: every
  // point passes at once.
  if (!sized || m_pInstr->IsInBulk() || m_nSpurMode == 0 || GetSmoothingSpan() <= 1) {
    // A detector switched off finds nothing: no flag of an earlier sweep
    // may merge a power into this one.
    if (sized && m_nSpurMode != 0 && !m_pInstr->IsInBulk() && m_nInputCount <= 1)
      std::fill(m_vbSpurs.begin(), m_vbSpurs.end(), std::uint8_t{0});
    m_out = m_in;
    m_bOutputEnabled = true;
    return;
  }
  const int n = GetSize();
  // A step without input (the end of the sweep) must not overwrite the
  // corrected trace with the last raw point.
  if (m_bHasInput) Store(m_in, m_nInputCount - 1);
  // With 5 points, steps 1 to 4 give no output; step 5 runs the detector and releases the first
  // point, and the rest follow while HasPending is true. Clearing m_bProcessed here makes the next
  // sweep be detected anew.
  if (m_nInputCount < n) {
    m_bOutputEnabled = false;
    m_bProcessed = false;
    return;
  }
  if (!m_bProcessed) {
    FillThresholds();
    m_detector.Detect(*m_pvPow, Elements(), m_vbSpurs, m_vMin, m_vMax, m_nSpurMode == 2);
    m_bProcessed = true;
  }
  m_out = ValueAt(m_nOutputCount);
  m_bOutputEnabled = true;
}

bool Fspurs::HasPending() const { return m_nInputCount == GetSize() && m_nOutputCount < m_nInputCount; }

void Fspurs::FillThresholds() {
  m_vMin.clear();
  m_vMax.clear();
  const std::vector<ThresholdEntry>& table = *m_pTableInUse;
  // Limits left empty, here or by a failed check below, make the detector run without clamping.
  if (table.empty()) return;
  // The X values are those of the only trace of the noise modes.
  if (!STX_VERIFY_MSG(m_pInstr->GetMaxTrace() == 1, "m_pInstr->GetMaxTrace() == 1")) return;
  const int n = GetSize();
  if (!STX_VERIFY_MSG(n <= m_pInstr->GetPoints(0), "n <= GetPoints(0)")) return;
  m_vMin.resize(static_cast<size_t>(n));
  m_vMax.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double x = m_pInstr->GetXValue(i, 0);
    // With starts 10 and 100, x = 50 finds the entry at 100 and steps back to the one at 10; x = 5
    // has no entry before it and gets limits too wide to clamp.
    const auto after = std::upper_bound(table.begin(), table.end(), x,
                                        [](double v, const ThresholdEntry& e) { return v < e.start; });
    const bool none = after == table.begin();
    m_vMin[static_cast<size_t>(i)] = none ? -DBL_MAX : std::prev(after)->minimum;
    m_vMax[static_cast<size_t>(i)] = none ? DBL_MAX : std::prev(after)->maximum;
  }
}

void Fspurs::SwitchMode(int mode, bool on) {
  if (on) {
    if (m_nSpurMode == mode) return;
    m_nSpurMode = mode;
  } else {
    if (m_nSpurMode != mode) return;
    m_nSpurMode = 0;
  }
  Refresh();
}

void Fspurs::SetThresholdTable(const std::vector<double>& values) {
  m_vRawTable = values;
  m_vTable.clear();
  for (size_t i = 0; i + 2 < values.size(); i += 3) m_vTable.push_back({values[i], values[i + 1], values[i + 2]});
  // Of entries with equal starts the one given last wins: the stable sort keeps their order and
  // FillThresholds takes the last match.
  std::stable_sort(m_vTable.begin(), m_vTable.end(),
                   [](const ThresholdEntry& a, const ThresholdEntry& b) { return a.start < b.start; });
  Refresh();
  if (m_pPartner) m_pPartner->Refresh();
}

bool Fspurs::IsPowerSpur(int p) const {
  return IsPowerMode() && p >= 0 && p < static_cast<int>(m_vbSpurs.size()) && m_vbSpurs[static_cast<size_t>(p)];
}

void Fspurs::TakeOver(const Fspurs& data) {
  m_nSpurMode = data.m_nSpurMode;
  m_vbSpurs = data.m_vbSpurs;
  m_detector.CopySettings(data.m_detector);
}

void FMergeSpurs::Compute() {
  // Before the first input p is -1, which IsPowerSpur refuses.
  const int p = m_nInputCount - 1;
  m_out = m_in;
  if (m_pSpurs->IsPowerSpur(p) && STX_VERIFY_MSG(p < static_cast<int>(m_pvPow->size()), "p < size()"))
    m_out = (*m_pvPow)[static_cast<size_t>(p)];
}
