/*
 * Turns a power ADC reading into watts with tables supplied by the host. SetTables cuts the flat
 * word arrays into curves in a separate object and takes it over only when its checks have passed,
 * so a refused set leaves the working one intact. GetPowerW feeds the reading through
 * linearisation, temperature and frequency correction, all in dBm, and converts to watts last.
 */
#include "hw/analog/a21dsp/CA1PowCorr.h"

#include <algorithm>
#include <cmath>

#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/LinearInterp.h"
#include "hw/analog/common/ana_status.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// The first index from 1 whose value passes, minus 1, at most n - 2.
template <class T, class Pass>
size_t PowCorrCell(const std::vector<T>& axis, Pass pass) {
  // Axis 10, 20, 30, 40 with value 25 stops at k = 2 and gives cell 1, from 20 to 30. A value
  // beyond 40 is held at cell 2, so callers can read index + 1 and extrapolate.
  size_t k = 1;
  while (k < axis.size() && !pass(axis[k])) ++k;
  return std::min(k - 1, axis.size() - 2);
}

}  // namespace

AnaHw::Status CA1PowCorr::SetTables(const A1PowCorrWords& w) {
  CA1PowCorr next;
  next.m_K = w.k;
  next.m_nOffset05 = w.offset05;
  next.m_nOffset20 = w.offset20;
  next.m_vPiref.assign(w.piref.begin(), w.piref.end());
  next.m_vPoref.assign(w.poref.begin(), w.poref.end());
  next.m_vTempPwr.assign(w.tempPwr.begin(), w.tempPwr.end());
  next.m_vTempTemp.assign(w.tempTemp.begin(), w.tempTemp.end());
  const size_t nPwr = w.tempPwr.size();
  if (w.tc.size() != nPwr * w.tempTemp.size()) return ANA_E_FAIL;
  for (size_t row = 0; row < w.tempTemp.size(); ++row)
    next.m_vTC.emplace_back(w.tc.begin() + static_cast<std::ptrdiff_t>(row * nPwr),
                            w.tc.begin() + static_cast<std::ptrdiff_t>((row + 1) * nPwr));
  size_t at = 0;
  // Sizes 3 and 2 give curve 0 the entries 0 to 2 and curve 1 the entries 3 and 4, in both arrays
  // alike.
  for (int32_t words : w.sizes) {
    const auto size = static_cast<size_t>(words);
    if (words < 0 || at + size > w.freqs.size() || at + size > w.corrs.size()) return ANA_E_FAIL;
    next.m_vF.emplace_back(w.freqs.begin() + static_cast<std::ptrdiff_t>(at),
                           w.freqs.begin() + static_cast<std::ptrdiff_t>(at + size));
    next.m_vP.emplace_back(w.corrs.begin() + static_cast<std::ptrdiff_t>(at),
                           w.corrs.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += static_cast<size_t>(size);
  }
  if (w.keys.size() != w.values.size()) return ANA_E_FAIL;
  for (size_t k = 0; k < w.keys.size(); ++k) next.m_mAtt.emplace(w.keys[k], w.values[k]);
  if (next.SizeFault()) return ANA_E_FAIL;
  next.hasTables_ = true;
  *this = std::move(next);
  return ANA_S_OK;
}

AnaHw::Status CA1PowCorr::GetPowerW(double reading, int32_t range, double temperature, double frequency,
                              int32_t attenuation, double* watts) const {
  double p1 = 0.0;
  double p2 = 0.0;
  if (AdcToInputPower(reading, range, &p1) != ANA_S_OK) return ANA_E_FAIL;
  if (CorrectTemperature(p1, temperature, &p2) != ANA_S_OK) return ANA_E_FAIL;
  // Preset because CorrectFrequency leaves its output untouched on failure: an attenuation without
  // a map entry yields the temperature-corrected power, not an error. 30 dBm becomes 10^3 / 1000 =
  // 1 W.
  double p3 = p2;
  IgnoreResult(CorrectFrequency(p2, frequency, attenuation, &p3), Unchecked::kReadBack);
  *watts = std::pow(10.0, p3 / 10.0) / 1000.0;
  return ANA_S_OK;
}

// Range 1 with K = 0 has no reading to convert.
AnaHw::Status CA1PowCorr::AdcToInputPower(double x, int32_t range, double* dBm) const {
  if (!hasTables_) return ANA_E_FAIL;
  double d = 0.0;
  if (range == 0)
    d = x - m_nOffset05;
  else if (range == 1 && m_K != 0.0)
    d = (x - m_nOffset20) / m_K;
  else
    return ANA_E_FAIL;
  if (d <= 0.0) {
    *dBm = -50.0;
    return ANA_S_OK;
  }
  const double y = 20.0 * std::log10(d);
  const size_t n = m_vPoref.size();
  // With seven points, a y between entries 2 and 4 stops the loop at i = 4 and selects points 2, 3
  // and 4. The unsigned n - 3 needs at least three points.
  size_t i = 2;
  while (i < n - 2 && y >= m_vPoref[i]) i += 2;
  i = std::min(i - 2, n - 3);
  double sum = 0.0;
  for (size_t k = i; k < i + 3; ++k) {
    // Lagrange form: each weight is 1 at its own point and 0 at the other two, so the parabola
    // meets all three. The divisors require distinct m_vPoref values.
    double term = m_vPiref[k];
    for (size_t m = i; m < i + 3; ++m)
      if (m != k) term *= (y - m_vPoref[m]) / (m_vPoref[k] - m_vPoref[m]);
    sum += term;
  }
  *dBm = sum;
  return ANA_S_OK;
}

AnaHw::Status CA1PowCorr::CorrectTemperature(double p, double temperature, double* out) const {
  if (!hasTables_) return ANA_E_FAIL;
  const size_t j = PowCorrCell(m_vTempTemp, [&](int32_t t) { return t > temperature; });
  const size_t i = PowCorrCell(m_vTempPwr, [&](int32_t pw) { return p < pw; });
  // 2.5 dB above the cell's lower edge gives 0.5, used in both temperature rows.
  const double t = (p - m_vTempPwr[i]) * 0.2;
  const std::vector<double>& lo = m_vTC[j];
  const std::vector<double>& hi = m_vTC[j + 1];
  const double u = lo[i] + t * (lo[i + 1] - lo[i]);
  const double w = hi[i] + t * (hi[i + 1] - hi[i]);
  *out = p - AnaHw::LinearInterp(m_vTempTemp[j], m_vTempTemp[j + 1], u, w, temperature);
  return ANA_S_OK;
}

AnaHw::Status CA1PowCorr::CorrectFrequency(double p, double frequency, int32_t attenuation, double* out) const {
  if (!hasTables_) return ANA_E_FAIL;
  const auto entry = m_mAtt.find(attenuation);
  if (entry == m_mAtt.end()) return ANA_E_FAIL;
  const std::vector<double>& f = m_vF[static_cast<size_t>(entry->second)];
  const std::vector<double>& q = m_vP[static_cast<size_t>(entry->second)];
  double corr = 0.0;
  if (frequency < f.front()) {
    corr = q.front();
  } else if (frequency >= f.back()) {
    corr = q.back();
  } else {
    // Points 100, 200, 400 and frequency 250 give m = 2, so the line runs from 200 to 400.
    size_t m = 1;
    while (m < f.size() && !(frequency < f[m])) ++m;
    corr = AnaHw::LinearInterp(f[m - 1], f[m], q[m - 1], q[m], frequency);
  }
  *out = p - corr;
  return ANA_S_OK;
}
