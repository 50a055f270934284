#pragma once
// The logarithmic frequency grid of the noise modes: 129 points per decade
// from 0.01 Hz up to below 130 MHz (1305 points). A range of it is what a
// PN, AM or BB sweep measures; the correction and range queries of the
// measurement controller answer from it. Plain value object; not shared
// between threads.
#include <vector>

class CTRCalcParam {
 public:
  static constexpr int kPointsPerDecade = 129;
  CTRCalcParam();

  // The grid points from the one nearest `from` up to the one before the
  // point nearest `to`, followed by `to` itself. False, out untouched, when
  // the range is empty, reversed or leaves the grid.
  bool GetRange(double from, double to, std::vector<double>& out) const;
  // GetRange into the object's own default range.
  bool GetDefaultRange(double from, double to);
  const std::vector<double>& GetDefault() const { return default_; }
  const std::vector<double>& GetGrid() const { return grid_; }
  // Empties the default range.
  void Clear() { default_.clear(); }

 private:
  std::vector<double> grid_;
  std::vector<double> default_;
};
