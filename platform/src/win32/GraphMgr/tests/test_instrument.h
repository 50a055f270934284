#pragma once
// A stand-in for a measurement instrument: it owns a graph manager with the
// instrument's marker counts, writes each sweep point by point as the
// instruments do, and makes the curves the tests look at.
#include <cmath>
#include <vector>

#include "graphmgr/GraphMgr.h"

namespace graphmgr_test {

class TestInstrument {
 public:
  explicit TestInstrument(int nTraces, int nMkrPerTrace = 10, int nBandPerTrace = 1)
      : graph(nTraces, nMkrPerTrace, nBandPerTrace) {}

  // Sizes the trace and writes its points in sweep order.
  void Sweep(int iTrace, const std::vector<double>& x, const std::vector<double>& y, bool bData = true) {
    const int n = static_cast<int>(x.size());
    graph.ResizeTraceData(iTrace, n, bData);
    for (int k = 0; k < n; ++k) graph.SetTracePoint(iTrace, k, x[k], y[k], bData, bData);
    if (bData) graph.SetTraceInfoParam(iTrace, -1);  // sweep done: no arrow
  }

  GraphMgr::CGraphMgr graph;
};

// n stimulus values from a to b, evenly (or logarithmically) spaced.
inline std::vector<double> Stimulus(int n, double a, double b, bool bLog = false) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double t = n > 1 ? static_cast<double>(k) / (n - 1) : 0;
    x[static_cast<size_t>(k)] = bLog ? a * std::pow(b / a, t) : a + (b - a) * t;
  }
  return x;
}

// A phase-noise curve: falling 20 dB per decade from -60 at 10 Hz, with a
// ripple and a spur at point `spur`.
inline std::vector<double> PhaseNoise(const std::vector<double>& f, int spur, double offset = 0) {
  std::vector<double> y;
  for (size_t k = 0; k < f.size(); ++k)
    y.push_back(offset - 60 - 20 * std::log10(f[k] / 10) + 1.5 * std::sin(0.3 * static_cast<double>(k)) +
                (static_cast<int>(k) == spur ? 15 : 0));
  return y;
}

// A spectrum: a noise floor with Gaussian peaks of the given heights at
// the given points (width in points).
inline std::vector<double> Spectrum(int n, double floor, const std::vector<std::pair<int, double>>& peaks,
                                    double width = 3) {
  std::vector<double> y(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    double v = floor + 0.8 * std::sin(1.7 * k);
    for (const auto& [at, height] : peaks) v += height * std::exp(-0.5 * std::pow((k - at) / width, 2));
    y[static_cast<size_t>(k)] = v;
  }
  return y;
}

}  // namespace graphmgr_test
