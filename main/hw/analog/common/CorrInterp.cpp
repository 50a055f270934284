/*
 * TableLookup trims both tables to their common length, brackets x with FindBracket and passes the
 * pair to LinearInterp; LogLogInterp does the same line on decimal logarithms.
 */
#include "hw/analog/common/CorrInterp.h"

#include <algorithm>
#include <cmath>

namespace AnaHw {

double LogLogInterp(double x0, double x1, double y0, double y1, double x) {
  if (x0 <= 0 || x1 <= 0 || x <= 0 || y0 <= 0 || y1 <= 0) return y0;
  return std::pow(10.0, LinearInterp(std::log10(x0), std::log10(x1), std::log10(y0), std::log10(y1), std::log10(x)));
}

Bracket FindBracket(double x, std::span<const double> t) {
  if (t.empty()) return {};
  const std::size_t last = t.size() - 1;
  if (x <= t[0]) return {0, 0};
  if (x >= t[last]) return {last, last};
  for (std::size_t i = 0; i < last; ++i) {
    if (t[i] == x) return {i, i};
    if (t[i] < x && x < t[i + 1]) return {i, i + 1};
  }
  // A NaN x ends here, since each comparison with it is false.
  return {last, last};
}

double TableLookup(std::span<const double> xs, std::span<const double> ys, double x, double def) {
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n == 0) return def;
  const Bracket b = FindBracket(x, xs.first(n));
  // With one entry there is no interval; past this line xs[b.lo] < xs[b.hi], so LinearInterp never
  // divides by zero.
  if (b.lo == b.hi) return ys[b.lo];
  return LinearInterp(xs[b.lo], xs[b.hi], ys[b.lo], ys[b.hi], x);
}

}  // namespace AnaHw
