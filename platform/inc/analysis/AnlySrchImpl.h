#pragma once
// What counts as a peak or a minimum of a trace, and where a trace crosses a
// level: the building blocks of the marker searches.
//
// Both work on the Y values of a trace's points in stimulus order, given as
// a range of pointers into the point array; the index of an element is its
// point index. They only read the values, make a single forward pass and
// allocate nothing (FindPeaks excepted, which returns a list).

#include <vector>

namespace AnlySrch {

// Called with each element after the first of a range, in order. Returns
// true once the trace has risen by more than the excursion from the valley
// and then fallen by more than it from the peak; Peak() is then the maximum
// found. A trace that turns up again before falling far enough restarts the
// search from there; a flat step right after a rise disarms it, so a flat
// top is not a peak unless the trace rises again.
class PosPeakPred {
 public:
  PosPeakPred(const double* first, double excursion)
      : peak_(first), valley_(first), previous_(first), excursion_(excursion) {}
  bool operator()(const double* e);
  const double* Peak() const { return peak_; }

 private:
  const double* peak_;
  const double* valley_;
  const double* previous_;
  double excursion_;
  double slope_ = 0;  // last non-zero difference
  bool armed_ = false;
};

// The mirror image: true once the trace has fallen by more than the
// excursion and risen again by more than it; Valley() is the minimum.
class NegPeakPred {
 public:
  NegPeakPred(const double* first, double excursion)
      : peak_(first), valley_(first), previous_(first), excursion_(excursion) {}
  bool operator()(const double* e);
  const double* Valley() const { return valley_; }

 private:
  const double* peak_;
  const double* valley_;
  const double* previous_;
  double excursion_;
  double slope_ = 0;
  bool armed_ = false;
};

// Marker search polarity and target transition, in their setting order.
enum class Polarity { Positive = 0, Negative = 1, Both = 2 };
enum class Transition { Positive = 0, Negative = 1, Both = 2 };

// The first peak (maximum, minimum, or whichever the two predicates report
// first, the positive one first at the same element) of [first, last);
// last when there is none.
const double* FindPeak(const double* first, const double* last, double excursion, Polarity polarity);
// Every peak in scan order, each search starting again at the peak before.
std::vector<int> FindPeaks(const double* first, const double* last, double excursion, Polarity polarity);

// The next crossing of level from pos on, as a fractional point index:
// the index of the pair's first point plus the fraction where the straight
// line between the pair meets the level. A rising crossing has y0 < level
// <= y1, a falling one y0 > level >= y1, so a point exactly on the level
// ends a crossing and never begins one. On success pos moves to the pair's
// second point and index (the point index of pos, 0 at the start) with it;
// -1 and nothing moved when there is none.
double FindNextCrossing(Transition transition, const double*& pos, const double* end, double level, int& index);

}  // namespace AnlySrch
