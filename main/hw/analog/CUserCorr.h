#pragma once
// The user power correction: a table of frequency and level pairs (levels
// in dB as entered) that the measurement controller multiplies into measured
// powers when the power correction is on. Filled from a CSV file (MMEMory)
// or from SCPI data; UI thread only. Value and Apply give the factor at a
// frequency: the end factor outside the table, the straight line between
// two pairs, 1.0 while no table was taken.
#include <cstddef>
#include <vector>

class CUserCorr {
 public:
  // The most pairs a file may supply (0 is taken as 1).
  explicit CUserCorr(int maxPairs);

  // Reads frequency, level pairs from a CSV file (an instrument file name or
  // a path inside the home; "," separates, "#" starts a comment). Reading
  // stops at the end, at maxPairs pairs, or at a frequency that does not
  // rise; a frequency without a level is dropped. False, table kept, when
  // the file cannot be read or holds no pair.
  bool LoadFile(const char* path);
  // Pairs frequency, level, ...: false unless there are at least two values,
  // an even count and strictly rising frequencies.
  bool SetData(const std::vector<double>& pairs);
  // The pairs with the levels as kept (clamped to +-1000 dB); 0, 0 when the
  // table is empty.
  void GetData(std::vector<double>& pairs) const;

  // True once a table was taken; the linear factors 10^(level/10) of its
  // pairs in order.
  bool IsValid() const { return valid_; }
  const std::vector<double>& Factors() const { return factors_; }

  double Value(double frequency) const;
  // out[i] = Value(frequencies[i]) when valid (true); otherwise 1.0 each
  // (false).
  bool Apply(int count, const double* frequencies, double* out) const;
  // False, out untouched, when out is shorter than the frequencies.
  bool Apply(const std::vector<double>& frequencies, std::vector<double>& out) const;

 private:
  void Replace(const std::vector<double>& pairs);

  std::size_t maxPairs_;
  std::vector<double> frequencies_;
  std::vector<double> factors_;
  std::vector<double> levels_;
  bool valid_ = false;
};
