#pragma once
// Interpolation shared by the correction tables of the analog hardware:
// the straight line through two points, the same on logarithmic axes, the
// bracket of a value in an ascending table and the table lookup built on
// them (no extrapolation: outside the table the end entry holds).
//
// Thread: any (pure functions).
#include <cstddef>
#include <span>

#include "hw/analog/common/LinearInterp.h"

namespace AnaHw {

// y0 when any argument is 0 or below; otherwise LinearInterp of the
// decimal logarithms, raised back to a power of ten.
double LogLogInterp(double x0, double x1, double y0, double y1, double x);

struct Bracket {
  std::size_t lo = 0;
  std::size_t hi = 0;
};
// The entries around x in the ascending table: both 0 at or below the
// first, both the last at or above it, both the first equal entry, else
// the pair with t[lo] < x < t[hi]. An empty table gives (0, 0); a table
// in which no interval holds x (not ascending, x not a number) gives the
// last entry.
Bracket FindBracket(double x, std::span<const double> t);

// The y value at x over the x table; only the entries both tables have
// take part. An empty table gives def.
double TableLookup(std::span<const double> xs, std::span<const double> ys, double x, double def);

}  // namespace AnaHw
