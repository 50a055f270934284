/*
 * Holds an axis as a rounded start and stop, from which centre and span are derived, and refills
 * the point values when one of them changes. Start and stop are written directly, while centre and
 * span go through ApplyCenterSpan. Init resets start and stop to the whole range, so it belongs
 * before the other setters.
 */
#include "instr/Stimulus.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "MathUtil/DblTraits.h"
#include "stx/assert.h"

CStimulus::CStimulus() : m_min(-DBL_MAX), m_max(DBL_MAX) { Recompute(); }

void CStimulus::Init(int capacity, double min, double max, double resolution, bool log) {
  STX_ASSERT_MSG(!log || 0 < min, "log axis set up with a minimum not above 0");
  m_min = min;
  m_max = max;
  m_resolution = resolution;
  m_start = min;
  m_stop = max;
  // Start and stop lie on the resolution grid, so their mean can fall halfway between two steps.
  m_centerStep = resolution / 2;
  m_spanResolution = resolution;
  m_log = log;
  m_values.reserve(static_cast<size_t>(std::max(capacity, 0)));
  Recompute();
}

double CStimulus::Round(double x) const { return MathUtil::ClampRound(x, m_min, m_max, m_resolution); }

void CStimulus::SetStart(double x) {
  m_start = Round(x);
  if (m_start > m_stop) m_stop = m_start;
  Recompute();
}

void CStimulus::SetStop(double x) {
  m_stop = Round(x);
  if (m_stop < m_start) m_start = m_stop;
  Recompute();
}

double CStimulus::SnapCenter(double x) const {
  const double m = MathUtil::ClampDouble(x, m_min, m_max);
  if (m_centerStep <= 0) return m;
  // Rounding the quotient first keeps one such as 2.9999999999999996 from being floored to 2
  // instead of 3.
  const double cells = MathUtil::CDblTraits().Round(m / m_centerStep).value;
  return std::floor(cells) * m_centerStep;
}

void CStimulus::SetCenter(double x) { ApplyCenterSpan(SnapCenter(x), GetSpan()); }

void CStimulus::SetSpan(double x) {
  const double span = MathUtil::ClampRound(x, 0, m_max - m_min, m_spanResolution);
  ApplyCenterSpan(SnapCenter(GetCenter()), span);
}

// Near an end of the range the centre stays and the span narrows.
void CStimulus::ApplyCenterSpan(double center, double span) {
  m_start = center - span / 2;
  m_stop = center + span / 2;
  // For a range from 0 to 100, centre 10 and span 40 give -10 to 30, which becomes 0 to 20 around
  // the same centre.
  if (m_start < m_min) {
    m_start = m_min;
    m_stop = center + (center - m_min);
  }
  if (m_stop > m_max) {
    m_stop = m_max;
    m_start = center - (m_max - center);
  }
  m_start = MathUtil::NormRes(m_start, m_resolution);
  m_stop = MathUtil::NormRes(m_stop, m_resolution);
  Recompute();
}

void CStimulus::SetPoints(int n) {
  if (!STX_VERIFY_MSG(0 < n, "axis of no points") || n == m_points) return;
  m_points = n;
  Recompute();
}

void CStimulus::SetLog(bool on) {
  if (!STX_VERIFY_MSG(!on || 0 < m_min, "log axis switched on with a minimum not above 0") || on == m_log) return;
  m_log = on;
  Recompute();
}

void CStimulus::Recompute() {
  const int n = m_points;
  m_values.resize(static_cast<size_t>(n));
  if (n <= 0) return;
  m_values.front() = m_start;
  if (n == 1) return;
  m_values.back() = m_stop;
  if (m_log) {
    // From 1 to 1000 with 4 points the ratio is one decade per step, giving 10 and 100 between the
    // ends.
    const double ratio = std::log10(m_stop / m_start) / (n - 1);
    for (int i = 1; i < n - 1; ++i) m_values[static_cast<size_t>(i)] = m_start * std::pow(10.0, i * ratio);
    return;
  }
  const double step = (m_stop - m_start) / (n - 1);
  // Across zero, what is left of the subtraction near zero is exactly 0.
  const bool crossesZero = (m_start < 0) != (m_stop < 0);
  // The zero threshold scales with the larger end, as the rounding error of the subtraction does.
  const double zero = MathUtil::CDblTraits().GetStep(std::max(std::fabs(m_start), std::fabs(m_stop)));
  for (int i = 1; i < n - 1; ++i) {
    double v = m_start + i * step;
    if (crossesZero && std::fabs(v) < zero) v = 0;
    m_values[static_cast<size_t>(i)] = v;
  }
}
