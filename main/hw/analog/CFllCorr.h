#pragma once
// The FLL correction table of one measurement channel: factors (linear,
// 1.0 = none) over ascending frequencies in Hz. The measurement controller
// keeps one per channel, loads it from its calibration file and takes the
// factors of a phase-noise sweep's frequencies from it.
//
// Lookup: 1.0 while the table is not loaded or has no factors, and outside
// [first, last] frequency; a frequency on a point gives that point's
// factor; between two points the straight line (LinearInterp).
//
// Thread: the measurement controller's (no lock of its own).
#include <vector>

class CFllCorr {
 public:
  virtual ~CFllCorr() = default;

  // Reads "Points", "Freq" and "Kfll_BW1k" (all required) from the file;
  // throws AnaConfig::TagError with the key, or "Points size", "Freq size"
  // or "Kfll_BW1k size" when the counts do not fit. The table is disabled
  // from the start of the load and enabled only when it completes.
  void Load(const wchar_t* path);
  bool IsEnabled() const { return enabled_; }

  double FactorAt(double frequency) const;
  // out[i] = FactorAt(frequencies[i]) for i below count when the table is
  // enabled and has factors (true); otherwise 1.0 each (false).
  bool FactorsFor(int count, const double* frequencies, double* out) const;
  // False, out unchanged, when out is shorter than the frequencies;
  // otherwise FactorsFor over the frequencies.
  bool FillFactors(const std::vector<double>& frequencies, std::vector<double>& out) const;

 private:
  int points_ = 0;
  std::vector<double> frequencies_;
  std::vector<double> factors_;
  bool enabled_ = false;
};
