#pragma once
// The straight-line interpolation every calibration table of the analog
// layers uses: the value at x on the line through (x0, y0) and (x1, y1),
// y0 when the two x values are equal. Callers bracket x themselves; the
// function extrapolates when they do not.
//
// Thread: any.

namespace AnaHw {

constexpr double LinearInterp(double x0, double x1, double y0, double y1, double x) {
  if (x1 == x0) return y0;
  return y0 + (y1 - y0) / (x1 - x0) * (x - x0);
}

}  // namespace AnaHw
