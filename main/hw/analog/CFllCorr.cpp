#include "hw/analog/CFllCorr.h"

#include <cmath>
#include <string>

#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/LinearInterp.h"

void CFllCorr::Load(const wchar_t* path) {
  enabled_ = false;
  const double points = std::trunc(GetAnaConfigValueReq("Points", path));
  if (!(points >= 1 && points < 1e6)) throw AnaConfig::TagError{"Points size", path};
  points_ = static_cast<int>(points);
  frequencies_ = GetAnaConfigValuesReq("Freq", path);
  if (frequencies_.size() != static_cast<size_t>(points_)) throw AnaConfig::TagError{"Freq size", path};
  factors_ = GetAnaConfigValuesReq("Kfll_BW1k", path);
  if (factors_.size() != static_cast<size_t>(points_)) throw AnaConfig::TagError{"Kfll_BW1k size", path};
  enabled_ = true;
}

double CFllCorr::FactorAt(double x) const {
  const auto n = static_cast<size_t>(points_);
  if (!enabled_ || factors_.size() < n || frequencies_.size() < n || n == 0) return 1.0;
  if (x < frequencies_.front() || x > frequencies_[n - 1]) return 1.0;
  if (x == frequencies_.front()) return factors_.front();
  if (x == frequencies_[n - 1]) return factors_[n - 1];
  for (size_t i = 0; i + 1 < n; ++i) {
    if (frequencies_[i] == x) return factors_[i];
    if (frequencies_[i] < x && x < frequencies_[i + 1])
      return AnaHw::LinearInterp(frequencies_[i], frequencies_[i + 1], factors_[i], factors_[i + 1], x);
  }
  return 1.0;
}

bool CFllCorr::FactorsFor(int count, const double* frequencies, double* out) const {
  const bool apply = enabled_ && !factors_.empty();
  for (int i = 0; i < count; ++i) out[i] = apply ? FactorAt(frequencies[i]) : 1.0;
  return apply;
}

bool CFllCorr::FillFactors(const std::vector<double>& frequencies, std::vector<double>& out) const {
  if (out.size() < frequencies.size()) return false;
  return FactorsFor(static_cast<int>(frequencies.size()), frequencies.data(), out.data());
}
