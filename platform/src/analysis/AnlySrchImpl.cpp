/*
 * Finds peaks and level crossings in a range of trace values. FindPeak feeds the elements in order
 * to one predicate per wanted polarity; each predicate keeps its extremes as pointers into the
 * caller's array and reports one only after the trace has moved away from it by more than the
 * excursion. FindPeaks repeats this from each hit, and FindNextCrossing resumes through the
 * position and index it updates.
 */
#include "analysis/AnlySrchImpl.h"

namespace AnlySrch {

bool PosPeakPred::operator()(const double* e) {
  const double y = *e;
  const double d = y - *previous_;
  if (d > 0) {
    if (armed_ && slope_ < 0) {  // turned up again before falling far enough
      // With {0, 5, 3, 9, 0} and an excursion of 3 the dip to 3 drops the 5; the rise is then
      // measured from 3, and 9 becomes the peak.
      peak_ = valley_ = previous_;
      armed_ = false;
    }
    if (!armed_ && y - *valley_ > excursion_) {
      armed_ = true;
      peak_ = e;
    }
    if (y > *peak_) peak_ = e;
  } else if (d < 0) {
    if (armed_ && *peak_ - y > excursion_) return true;
    if (y < *valley_) valley_ = e;
  } else {  // flat, or values that cannot be compared
    // A plateau straight after a rise disarms, so a flat top is no peak; after a fall the peak
    // stands.
    if (slope_ > 0) armed_ = false;
    previous_ = e;
    return false;
  }
  previous_ = e;
  slope_ = d;
  return false;
}

bool NegPeakPred::operator()(const double* e) {
  const double y = *e;
  const double d = y - *previous_;
  if (d < 0) {
    if (armed_ && slope_ > 0) {
      peak_ = valley_ = previous_;
      armed_ = false;
    }
    if (!armed_ && *peak_ - y > excursion_) {
      armed_ = true;
      valley_ = e;
    }
    if (y < *valley_) valley_ = e;
  } else if (d > 0) {
    if (armed_ && y - *valley_ > excursion_) return true;
    if (y > *peak_) peak_ = e;
  } else {
    if (slope_ < 0) armed_ = false;
    previous_ = e;
    return false;
  }
  previous_ = e;
  slope_ = d;
  return false;
}

const double* FindPeak(const double* first, const double* last, double excursion, Polarity polarity) {
  if (last - first < 2) return last;
  PosPeakPred pos(first, excursion);
  NegPeakPred neg(first, excursion);
  const bool wantPos = polarity != Polarity::Negative;
  const bool wantNeg = polarity != Polarity::Positive;
  for (const double* e = first + 1; e != last; ++e) {
    if (wantPos && pos(e)) return pos.Peak();
    if (wantNeg && neg(e)) return neg.Valley();
  }
  return last;
}

std::vector<int> FindPeaks(const double* first, const double* last, double excursion, Polarity polarity) {
  std::vector<int> found;
  for (const double* from = first;;) {
    const double* peak = FindPeak(from, last, excursion, polarity);
    if (peak == last) return found;
    found.push_back(static_cast<int>(peak - first));
    // An armed peak lies beyond its start, so each round advances.
    from = peak;
  }
}

namespace {

bool Crosses(Transition t, double y0, double y1, double x) {
  // A start on the level does not count, so a point on it is reported at most once and y1 - y0 is
  // not zero in the interpolation.
  const bool rising = y0 < x && y1 >= x;
  const bool falling = y0 > x && y1 <= x;
  switch (t) {
    case Transition::Positive: return rising;
    case Transition::Negative: return falling;
    case Transition::Both: return rising || falling;
  }
  return false;
}

}  // namespace

double FindNextCrossing(Transition transition, const double*& pos, const double* end, double level, int& index) {
  for (const double* a = pos; end - a >= 2; ++a) {
    const double y0 = a[0];
    const double y1 = a[1];
    if (!Crosses(transition, y0, y1, level)) continue;
    const int k = static_cast<int>(a + 1 - pos);
    const double at = (index + k - 1) + (level - y0) / (y1 - y0);
    pos = a + 1;
    index += k;
    return at;
  }
  return -1;
}

}  // namespace AnlySrch
