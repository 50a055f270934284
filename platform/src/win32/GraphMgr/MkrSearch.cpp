// The marker searches: maximum, minimum, peaks and target crossings of a
// marker's trace, within its band-marker domains.
#include <algorithm>
#include <cmath>
#include <limits>

#include "MkrSet.h"
#include "analysis/AnlySrchImpl.h"
#include "graphmgr/DispSet.h"
#include "graphmgr/MkrMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "stx/assert.h"

namespace GraphUtil {

using GraphUtil_private::CMkrSet;
using GraphUtil_private::MkrSearchSettings;

namespace {

// Serves as an open bound: without a domain, -kHuge..kHuge lets through every finite value.
constexpr double kHuge = std::numeric_limits<double>::max();
constexpr double kEps = std::numeric_limits<double>::epsilon();

// Response values that a candidate may have (ends included).
struct ValueWindow {
  double lo = -kHuge;
  double hi = kHuge;
  // A NaN response fails both comparisons and so is never a candidate; neither is anything when lo
  // is above hi.
  bool Contains(double y) const { return lo <= y && y <= hi; }
};

// Checks the range before the cast, which relies on both enumerations numbering their values
// alike. On failure out keeps its value.
bool ToPolarity(int polarity, AnlySrch::Polarity& out) {
  if (polarity < POLARITY_POSITIVE || polarity > POLARITY_BOTH)
    return STX_VERIFY_MSG(false, "search polarity outside positive..both");
  out = static_cast<AnlySrch::Polarity>(polarity);
  return true;
}

bool ToTransition(int transition, AnlySrch::Transition& out) {
  if (transition < TRANSITION_RISING || transition > TRANSITION_EITHER)
    return STX_VERIFY_MSG(false, "search transition outside rising..either");
  out = static_cast<AnlySrch::Transition>(transition);
  return true;
}

// The candidate nearest to pos (the first of equally near ones).
bool NearestCandidate(const std::vector<double>& cands, double pos, double& out) {
  if (cands.empty()) return false;
  out = *std::min_element(cands.begin(), cands.end(),
                          [pos](double a, double b) { return std::fabs(a - pos) < std::fabs(b - pos); });
  return true;
}

// Candidates are ascending: the next one left or right of pos beyond the
// tolerance, or the nearest one.
bool CandidateAside(const std::vector<double>& cands, int direction, double pos, double tol, double& out) {
  // With candidates 10, 20, 30, pos 20 and tol 0.5, left gives 10 and right gives 30. The
  // tolerance keeps a marker that already rests on a candidate from finding the same one again.
  // SEARCH_BEST has no case here; the callers deal with it first.
  switch (direction) {
    case SEARCH_LEFT:
      for (auto it = cands.rbegin(); it != cands.rend(); ++it)
        if (*it < pos - tol) {
          out = *it;
          return true;
        }
      return false;
    case SEARCH_RIGHT:
      for (double c : cands)
        if (c > pos + tol) {
          out = c;
          return true;
        }
      return false;
    case SEARCH_NEAREST: return NearestCandidate(cands, pos, out);
    default: return STX_VERIFY_MSG(false, "unknown search direction");
  }
}

// Point indexes of the peaks of the range inside the window, ascending.
bool WindowedPeaks(const CMkrMgr::SearchRange& r, const MkrSearchSettings& s, const ValueWindow& w,
                   std::vector<int>& peaks) {
  AnlySrch::Polarity polarity{};
  if (!ToPolarity(s.polarity, polarity)) return false;
  // FindPeaks counts from the start of the part it is given, so r.first turns its result into an
  // index of the whole trace: first = 100 and k = 7 give point 107. The window is applied
  // afterwards, so points outside it still take part in finding the peaks.
  for (int k : AnlySrch::FindPeaks(r.y + r.first, r.y + r.last, s.excursion, polarity))
    if (w.Contains(r.y[r.first + k])) peaks.push_back(r.first + k);
  return !peaks.empty();
}

// The first point with the largest (bMax) or smallest response in the window.
bool ExtremeIndex(const CMkrMgr::SearchRange& r, const ValueWindow& w, bool bMax, double& out) {
  int best = -1;
  for (int k = r.first; k < r.last; ++k) {
    const double y = r.y[k];
    if (!w.Contains(y)) continue;
    // The strict comparisons keep the earlier of two equal points; best < 0 accepts the first one
    // that is in the window.
    if (best < 0 || (bMax ? y > r.y[best] : y < r.y[best])) best = k;
  }
  if (best < 0) return false;
  out = best;
  return true;
}

}  // namespace

// Turns the marker's X domain into a half-open range of point indexes, first to last - 1. Without
// settings, data or a usable band the range is returned as constructed, and callers test empty()
// before they read y.
CMkrMgr::SearchRange CMkrMgr::GetSearchRange(int iMkr, int iTr) {
  SearchRange range;
  const MkrSearchSettings* s = Settings(iMkr, iTr);
  const std::vector<double>* a = s ? TraceData(iTr) : nullptr;
  if (!a) return range;
  double start = -kHuge;
  double stop = kHuge;
  if (s->domainX) {
    if (!STX_VERIFY(m_pRngMkrMgr[0])) return range;
    start = m_pRngMkrMgr[0]->GetStart(s->bandX, iTr);
    stop = m_pRngMkrMgr[0]->GetStop(s->bandX, iTr);
  }
  if (!STX_VERIFY(start <= stop)) return range;
  // The vector holds n stimulus values followed by n responses, hence the half. range.y points
  // into that vector, so the range must not be used after the trace data has changed.
  const int n = static_cast<int>(a->size() / 2);
  const double* x = a->data();
  range.y = x + n;
  // Both band ends count: with x = 0, 1, 2, 3, 4 and a band from 1 to 3, first is 1 and last is 4.
  // The binary searches need ascending x, and start <= stop keeps first from passing last.
  range.first = static_cast<int>(std::lower_bound(x, x + n, start) - x);
  range.last = static_cast<int>(std::upper_bound(x, x + n, stop) - x);
  return range;
}

// Computes a position without moving the marker. The return value means something only when found
// is true; the early exits leave it false.
double CMkrMgr::FindSearchResult(int iMkr, int iTr, int direction, bool& found) {
  found = false;
  CMkrSet* set = SetOf(iTr);
  const MkrSearchSettings* s = Settings(iMkr, iTr);
  const std::vector<double>* a = s && set ? TraceData(iTr) : nullptr;
  if (!a) return 0;
  const double n = static_cast<double>(a->size() / 2);
  // Where positions are rounded to points, a neighbour has to be more than half a point away; the
  // kEps terms absorb rounding that grows with the number of points. For 1000 points the second
  // part is about 2.2e-11. A continuous, point-anchored marker gets 0.
  const double tol = (set->continuous ? 0.0 : 0.5 + n * kEps) + (m_bPointAnchored ? 0.0 : 100 * n * kEps);
  const SearchRange r = GetSearchRange(iMkr, iTr);
  if (r.empty()) return 0;
  ValueWindow w;
  if (s->domainY) {
    if (!STX_VERIFY(m_pRngMkrMgr[1])) return 0;
    w = ValueWindow{m_pRngMkrMgr[1]->GetStart(s->bandY, iTr), m_pRngMkrMgr[1]->GetStop(s->bandY, iTr)};
  }
  const double pos = GetMkrIndex(iMkr, iTr);
  double at = 0;
  switch (s->type) {
    // The extremes ignore direction, since a range has one result for either.
    case SEARCH_MAX:
    case SEARCH_MIN: found = ExtremeIndex(r, w, s->type == SEARCH_MAX, at); break;
    case SEARCH_PEAK: {
      std::vector<int> peaks;
      if (!WindowedPeaks(r, *s, w, peaks)) break;
      if (direction == SEARCH_BEST) {
        const bool lowest = s->polarity == POLARITY_NEGATIVE;
        // Ranks by height, or by depth for negative polarity; min_element keeps the leftmost of
        // equal peaks.
        at = *std::min_element(peaks.begin(), peaks.end(),
                               [&](int p, int q) { return lowest ? r.y[p] < r.y[q] : r.y[p] > r.y[q]; });
        found = true;
        break;
      }
      found = CandidateAside(std::vector<double>(peaks.begin(), peaks.end()), direction, pos, tol, at);
      break;
    }
    case SEARCH_TARGET: {
      double target = s->target;
      // With the reference on, the target is an offset from the reference marker's value: target
      // -3 and a reference at -10 search for -13. The reference marker itself uses the target as
      // it is.
      if (set->refState && set->refMkr != iMkr) target += GetMkrValue(set->refMkr, iTr, POS_ABS).y;
      AnlySrch::Transition transition{};
      // A crossing has the target as its response, so a target outside the window can give no
      // result and found stays false.
      if (!w.Contains(target) || !ToTransition(s->transition, transition)) break;
      std::vector<double> crossings;
      const double* p = r.y + r.first;
      int index = 0;
      // A negative result ends the loop. index lives outside it so that it persists from call to
      // call, and r.first makes the crossings relative to the whole trace.
      for (double c; (c = AnlySrch::FindNextCrossing(transition, p, r.y + r.last, target, index)) >= 0;)
        crossings.push_back(c + r.first);
      // Crossings share one response value and cannot be ranked by it, so the best one is the
      // nearest.
      if (direction == SEARCH_BEST || direction == SEARCH_NEAREST)
        found = NearestCandidate(crossings, pos, at);
      else
        found = CandidateAside(crossings, direction, pos, tol, at);
      break;
    }
    default: STX_ASSERT_MSG(false, "unknown search type"); break;
  }
  return at;
}

// When nothing is found the marker stays where it is.
bool CMkrMgr::Search(int iMkr, int iTr, int direction) {
  bool found = false;
  const double at = FindSearchResult(iMkr, iTr, direction, found);
  if (!found) return false;
  PlaceMkr(at, iMkr, iTr);
  return true;
}

// The active marker's settings and domains apply to the whole distribution. With peaks of -5 at
// point 40, -2 at 90 and -9 at 150, positive polarity and markers 0 to 2 on with 2 active, marker
// 2 goes to 90, 0 to 40 and 1 to 150.
bool CMkrMgr::SearchAll(int iTr) {
  CMkrSet* set = SetOf(iTr);
  const int m = set ? set->activator.GetActive() : -1;
  if (m < 0) return false;
  const MkrSearchSettings* s = Settings(m, iTr);
  const SearchRange r = s ? GetSearchRange(m, iTr) : SearchRange{};
  if (r.empty()) return false;
  ValueWindow w;
  if (s->domainY) {
    if (!STX_VERIFY(m_pRngMkrMgr[1])) return false;
    w = ValueWindow{m_pRngMkrMgr[1]->GetStart(s->bandY, iTr), m_pRngMkrMgr[1]->GetStop(s->bandY, iTr)};
  }
  std::vector<int> peaks;
  if (!WindowedPeaks(r, *s, w, peaks)) return false;
  const bool lowest = s->polarity == POLARITY_NEGATIVE;
  // The stable sort leaves equal peaks in ascending point order.
  std::stable_sort(peaks.begin(), peaks.end(),
                   [&](int p, int q) { return lowest ? r.y[p] < r.y[q] : r.y[p] > r.y[q]; });
  // The active marker takes the best peak, the other markers that are on the
  // next ones in index order; the reference marker keeps its place.
  auto takes = [&](int i) { return set->activator.IsEnable(i) && !(set->refState && i == set->refMkr); };
  std::vector<int> markers;
  if (takes(m)) markers.push_back(m);
  for (int i = 0; i < set->GetMkrCount(); ++i)
    if (i != m && takes(i)) markers.push_back(i);
  // Stops at the shorter list: surplus markers stay where they are, surplus peaks are not marked.
  for (size_t j = 0; j < markers.size() && j < peaks.size(); ++j) PlaceMkr(peaks[j], markers[j], iTr);
  return true;
}

bool CMkrMgr::TrackSearch(int iTr) {
  if (!STX_VERIFY_MSG(iTr < m_pDispSetMgr->GetDispCount(), "tracked search on a trace beyond the display sets"))
    return false;
  CMkrSet* set = SetOf(iTr);
  if (!set) return false;
  bool result = true;
  // The reference goes first because the other markers' targets are measured from its value.
  if (set->refState && set->refMkr >= 0 && GetTracking(set->refMkr, iTr))
    result = Search(set->refMkr, iTr, SEARCH_BEST);
  // Search stands left of && so that it runs even after an earlier marker has failed; the result
  // is true only if no search failed.
  for (int i = 0; i < set->GetMkrCount(); ++i)
    if (GetTracking(i, iTr)) result = Search(i, iTr, SEARCH_BEST) && result;
  return result;
}

bool CMkrMgr::TrackSearchAll() {
  bool result = true;
  // TrackSearch also stands first, so one trace's failure does not stop the rest.
  for (int i = 0; i < m_pDispSetMgr->GetDispCount(); ++i) result = TrackSearch(i) && result;
  return result;
}

}  // namespace GraphUtil
