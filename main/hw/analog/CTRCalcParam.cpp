#include "hw/analog/CTRCalcParam.h"

#include <cmath>

namespace {

constexpr double kGridTop = 1.3e8;

// Grid index nearest to a frequency; false for frequencies without one.
bool GridIndex(double f, long& index) {
  if (!(f > 0.0) || !std::isfinite(f)) return false;
  index = std::lround((std::log10(f) + 2.0) * CTRCalcParam::kPointsPerDecade);
  return true;
}

}  // namespace

CTRCalcParam::CTRCalcParam() {
  for (int a = 0;; ++a) {
    double f = std::pow(10.0, static_cast<double>(a) / kPointsPerDecade - 2.0);
    if (f >= kGridTop) break;
    grid_.push_back(f);
  }
}

bool CTRCalcParam::GetRange(double from, double to, std::vector<double>& out) const {
  long i = 0;
  long j = 0;
  if (!GridIndex(from, i) || !GridIndex(to, j)) return false;
  if (i < 0 || j < i || j >= static_cast<long>(grid_.size())) return false;
  out.assign(grid_.begin() + i, grid_.begin() + j);
  out.push_back(to);
  return true;
}

bool CTRCalcParam::GetDefaultRange(double from, double to) { return GetRange(from, to, default_); }
