/*
 * Finds spurs by comparing a trace with a smoothed copy of itself. A pass starts from y as the
 * pass before left it: Smooth gives the curve, SpurWindowSums adds up the squared distances from
 * it, and Threshold turns each sum into the height a point may reach above the curve. Replaced
 * points no longer pull up the curve and the spread, so smaller spurs can show up in the next
 * pass. The flags build up over the passes and are thinned to peaks only after the last one.
 */
#include "instr/chain/Spurs.h"

#include <algorithm>
#include <cmath>

#include "instr/chain/WindowSum.h"
#include "stx/assert.h"

namespace {

// The flags are not cleared between passes and a further pass needs a new one, so the loop would
// end by itself; this bounds its cost on long traces.
constexpr int kMaxSpurPasses = 10;

// out[i] := the sum of v over max(0, i - r) .. min(i + r, n - 1).
void SpurWindowSums(const std::vector<double>& v, int r, std::vector<double>& out) {
  const int n = static_cast<int>(v.size());
  BrellInstr::CWindowSum sum;
  int first = 0;
  // The window starts out empty (last before first). With r = 2 and 6 points it covers 0..2 at i =
  // 0 and 1..5 at i = 3, so each value is added and removed at most once.
  int last = -1;
  for (int i = 0; i < n; ++i) {
    const int lo = std::max(0, i - r);
    const int hi = std::min(i + r, n - 1);
    for (; last < hi; ++last) sum.Add(v[static_cast<size_t>(last + 1)]);
    for (; first < lo; ++first) sum.Remove(v[static_cast<size_t>(first)]);
    double total = sum.Sum();
    // An infinity or NaN cannot be subtracted out of a running sum again, so such a window is
    // added up afresh.
    if (sum.HasNonFinite()) {
      total = 0;
      for (int j = lo; j <= hi; ++j) total += v[static_cast<size_t>(j)];
    }
    out[static_cast<size_t>(i)] = total;
  }
}

// The least-squares line through (i, y[i]) for i = from .. from + count - 1.
struct SpurLine {
  bool valid = false;
  double slope = 0;
  double intercept = 0;
};

SpurLine FitSpurLine(const std::vector<double>& y, int from, int count) {
  if (!STX_VERIFY_MSG(count > 1, "spur line fitted to fewer than two points")) return {};
  double sx = 0;
  double sxx = 0;
  double sy = 0;
  double sxy = 0;
  for (int i = from; i < from + count; ++i) {
    // x is the index in the whole trace, not the offset from the start of the fit, so Smooth can
    // evaluate the tail line at i directly. The values 1, 3, 5 from index 0 give d = 6, slope 2
    // and intercept 1.
    const double x = i;
    const double v = y[static_cast<size_t>(i)];
    sx += x;
    sxx += x * x;
    sy += v;
    sxy += x * v;
  }
  const double n = count;
  const double d = n * sxx - sx * sx;
  if (d == 0) return {};
  return {true, (n * sxy - sx * sy) / d, (sxx * sy - sx * sxy) / d};
}

// Each run of two or more adjacent flags keeps one flag, at the point of
// the run with the largest power (the first of equal ones). Runs stay
// apart after a reduction, so one pass does it.
void KeepSpurPeaks(const std::vector<double>& power, std::vector<std::uint8_t>& flags) {
  const size_t n = flags.size();
  for (size_t i = 0; i < n;) {
    if (!flags[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    size_t peak = i;
    // Powers -80, -60, -60 in one run keep the flag of the second point, as an equal power does
    // not move the peak.
    for (; end < n && flags[end]; ++end)
      if (power[end] > power[peak]) peak = end;
    for (size_t j = i; j < end; ++j) flags[j] = j == peak;
    i = end;
  }
}

}  // namespace

void CSpurs::SetSmoothingSpan(int n) { m_nHalfSmoothing = std::max(n / 2, 0); }

void CSpurs::SetThresholdSpan(int n) { m_nHalfThreshold = std::max(n / 2, 0); }

void CSpurs::CopySettings(const CSpurs& other) {
  m_nHalfSmoothing = other.m_nHalfSmoothing;
  m_nHalfThreshold = other.m_nHalfThreshold;
  m_dRatio = other.m_dRatio;
  m_dMinLevel = other.m_dMinLevel;
}

void CSpurs::DetectWithoutTables(const std::vector<double>& power, std::vector<double>& y,
                                 std::vector<std::uint8_t>& flags, bool powerMode) const {
  Detect(power, y, flags, {}, {}, powerMode);
}

void CSpurs::Detect(const std::vector<double>& power, std::vector<double>& y, std::vector<std::uint8_t>& flags,
                    const std::vector<double>& minimum, const std::vector<double>& maximum, bool powerMode) const {
  const size_t nop = y.size();
  if (!STX_VERIFY_MSG(power.size() == nop, "spur powers differ in count from the trace") ||
      !STX_VERIFY_MSG(flags.size() == nop, "spur flags differ in count from the trace"))
    return;
  const bool limited = !minimum.empty() && !maximum.empty();
  if (limited &&
      !STX_VERIFY_MSG(minimum.size() == nop && maximum.size() == nop, "spur limits differ in count from the trace"))
    return;
  // Cleared before the span is checked, so a detector switched off reports no spurs and leaves y
  // as it was.
  std::fill(flags.begin(), flags.end(), std::uint8_t{0});
  if (m_nHalfSmoothing == 0) return;
  static const std::vector<double> kUnlimited;
  // DetectPass tests only the minimum for being empty. Passing an empty one unless both limits are
  // given keeps it from indexing an empty maximum.
  const std::vector<double>& lowest = limited ? minimum : kUnlimited;
  std::vector<double> smoothed(nop);
  std::vector<double> deviation(nop);
  for (int pass = 0; pass < kMaxSpurPasses; ++pass)
    if (!DetectPass(power, y, flags, lowest, maximum, smoothed, deviation)) break;
  // In modes 1 and 2 y becomes a curve of the last pass, and runs of flags are not reduced even
  // with powerMode set.
  if (m_nMode == 1)
    y = smoothed;
  else if (m_nMode == 2)
    y = deviation;
  else if (powerMode)
    KeepSpurPeaks(power, flags);
}

bool CSpurs::DetectPass(const std::vector<double>& power, std::vector<double>& y, std::vector<std::uint8_t>& flags,
                        const std::vector<double>& minimum, const std::vector<double>& maximum,
                        std::vector<double>& smoothed, std::vector<double>& deviation) const {
  const size_t nop = y.size();
  Smooth(y, smoothed);
  for (size_t i = 0; i < nop; ++i) deviation[i] = (y[i] - smoothed[i]) * (y[i] - smoothed[i]);
  std::vector<double> spreadSums(nop);
  if (m_nHalfThreshold > 0) SpurWindowSums(deviation, m_nHalfThreshold, spreadSums);
  bool changed = false;
  for (size_t k = 0; k < nop; ++k) {
    if (flags[k]) {
      // A point flagged earlier is set to the curve again in each pass, as the curve moves when
      // its neighbours are replaced.
      y[k] = smoothed[k];
      continue;
    }
    double e = Threshold(deviation, spreadSums, static_cast<int>(k));
    if (!minimum.empty()) {
      if (e > maximum[k])
        e = maximum[k];
      else if (e < minimum[k])
        e = minimum[k];
    }
    // Only points above the curve count: with the curve at -100 and e = 6, a point at -92 is
    // replaced and one at -108 stays. Curve and spread were computed before this loop, so a
    // replacement does not affect later points of the same pass.
    if (y[k] - smoothed[k] > e && power[k] > m_dMinLevel) {
      y[k] = smoothed[k];
      flags[k] = 1;
      changed = true;
    }
  }
  return changed;
}

void CSpurs::Smooth(const std::vector<double>& y, std::vector<double>& smoothed) const {
  const int nop = static_cast<int>(y.size());
  const int h = m_nHalfSmoothing;
  const int m = 2 * h + 1;
  // The ends, where the window would be clipped, follow a straight line
  // through the first and the last span of points.
  SpurLine head;
  SpurLine tail;
  // Both fits need a full span. With h = 2 and 10 points the head line, fitted to 0..4, serves
  // points 0 and 1, and the tail line, fitted to 5..9, serves 8 and 9. A trace of m points or
  // fewer uses clipped means at its ends.
  if (m < nop) {
    head = FitSpurLine(y, 0, m);
    tail = FitSpurLine(y, nop - m, m);
  }
  SpurWindowSums(y, h, smoothed);
  for (int i = 0; i < nop; ++i) {
    double& s = smoothed[static_cast<size_t>(i)];
    if (head.valid && i < h)
      s = head.slope * i + head.intercept;
    else if (tail.valid && i >= nop - h)
      s = tail.slope * i + tail.intercept;
    else
      s /= std::min(i + h, nop - 1) - std::max(0, i - h) + 1;
  }
}

double CSpurs::Threshold(const std::vector<double>& deviation, const std::vector<double>& spreadSums, int k) const {
  const int t = m_nHalfThreshold;
  // Without a threshold span no spread is measured, and the ratio itself is the height allowed
  // above the curve.
  if (t == 0) return m_dRatio;
  const int nop = static_cast<int>(deviation.size());
  const int w = std::min(k + t, nop - 1) - std::max(0, k - t) + 1;
  const double sum = spreadSums[static_cast<size_t>(k)];
  // Without the point itself the spread needs at least two neighbours;
  // a window of two points or fewer measures it with the point.
  if (m_nMode == 3 && w > 2) return m_dRatio * std::sqrt(std::max(sum - deviation[static_cast<size_t>(k)], 0.0) / (w - 2));
  return m_dRatio * std::sqrt(std::max(sum, 0.0) / w);
}
