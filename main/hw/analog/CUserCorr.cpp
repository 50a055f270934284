#include "hw/analog/CUserCorr.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "csv/csv_filter.h"
#include "fs/regular_file.h"
#include "hw/analog/common/HwPath.h"
#include "hw/analog/common/LinearInterp.h"

namespace {

constexpr double kLevelLimit = 1000.0;

// The numbers of a CSV text in order, as every user table is read: fields
// split at "," and line ends, "#" comment lines and empty lines skipped, a
// field that is not a number read as 0.
std::vector<double> CsvNumbers(const std::string& text) {
  std::istringstream in(text);
  CsvFilter csv(in);
  std::vector<double> out;
  for (double v; (csv >> v).Good();) out.push_back(v);
  return out;
}

}  // namespace

CUserCorr::CUserCorr(int maxPairs) : maxPairs_(maxPairs > 0 ? static_cast<size_t>(maxPairs) : 1) {}

bool CUserCorr::LoadFile(const char* path) {
  torva_fs::RegularFileReader file;
  if (path == nullptr || !AnaHw::OpenHwFile(path, file)) return false;
  std::string text;
  if (!torva_fs::ReadRest(file, text)) return false;
  std::vector<double> numbers = CsvNumbers(text);
  std::vector<double> pairs;
  for (size_t i = 0; i + 1 < numbers.size() && pairs.size() / 2 < maxPairs_; i += 2) {
    if (!pairs.empty() && !(numbers[i] > pairs[pairs.size() - 2])) break;
    pairs.push_back(numbers[i]);
    pairs.push_back(numbers[i + 1]);
  }
  if (pairs.empty()) return false;
  Replace(pairs);
  return true;
}

bool CUserCorr::SetData(const std::vector<double>& pairs) {
  if (pairs.size() < 2 || pairs.size() % 2 != 0) return false;
  for (size_t i = 2; i < pairs.size(); i += 2)
    if (!(pairs[i] > pairs[i - 2])) return false;
  Replace(pairs);
  return true;
}

void CUserCorr::Replace(const std::vector<double>& pairs) {
  frequencies_.clear();
  levels_.clear();
  factors_.clear();
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    double level = std::clamp(pairs[i + 1], -kLevelLimit, kLevelLimit);
    frequencies_.push_back(pairs[i]);
    levels_.push_back(level);
    factors_.push_back(std::pow(10.0, level / 10.0));
  }
  valid_ = true;
}

void CUserCorr::GetData(std::vector<double>& pairs) const {
  pairs.clear();
  if (frequencies_.empty()) {
    pairs = {0.0, 0.0};
    return;
  }
  for (size_t i = 0; i < frequencies_.size(); ++i) {
    pairs.push_back(frequencies_[i]);
    pairs.push_back(levels_[i]);
  }
}

double CUserCorr::Value(double f) const {
  const size_t n = std::min(frequencies_.size(), factors_.size());
  if (!valid_ || n == 0) return 1.0;
  if (f <= frequencies_[0]) return factors_[0];
  if (f >= frequencies_[n - 1]) return factors_[n - 1];
  for (size_t i = 0; i + 1 < n; ++i) {
    if (frequencies_[i] == f) return factors_[i];
    if (frequencies_[i] < f && f < frequencies_[i + 1])
      return AnaHw::LinearInterp(frequencies_[i], frequencies_[i + 1], factors_[i], factors_[i + 1], f);
  }
  return 1.0;
}

bool CUserCorr::Apply(int count, const double* frequencies, double* out) const {
  for (int i = 0; i < count; ++i) out[i] = valid_ ? Value(frequencies[i]) : 1.0;
  return valid_;
}

bool CUserCorr::Apply(const std::vector<double>& frequencies, std::vector<double>& out) const {
  if (out.size() < frequencies.size()) return false;
  return Apply(static_cast<int>(frequencies.size()), frequencies.data(), out.data());
}
