#include "hw/analog/CUserCorr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fs/home.h"
#include "hw/analog/HwPath.h"

namespace {

constexpr double kLevelLimit = 1000.0;

// The numbers of a CSV text in order: fields split at "," and line ends,
// "#" comments to the end of the line, empty fields skipped, a field that
// is not a number read as 0.
std::vector<double> CsvNumbers(const std::string& text) {
  std::vector<double> out;
  std::string field;
  bool comment = false;
  auto flush = [&] {
    size_t b = field.find_first_not_of(" \t\r");
    if (b != std::string::npos) {
      std::string t = field.substr(b, field.find_last_not_of(" \t\r") - b + 1);
      char* end = nullptr;
      double v = std::strtod(t.c_str(), &end);
      out.push_back(end == t.c_str() ? 0.0 : v);
    }
    field.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      flush();
      comment = false;
    } else if (comment) {
      continue;
    } else if (c == '#') {
      flush();
      comment = true;
    } else if (c == ',') {
      flush();
    } else {
      field += c;
    }
  }
  flush();
  return out;
}

}  // namespace

CUserCorr::CUserCorr(int maxPairs) : maxPairs_(maxPairs > 0 ? static_cast<size_t>(maxPairs) : 1) {}

bool CUserCorr::LoadFile(const char* path) {
  std::filesystem::path host;
  std::string text;
  if (path == nullptr || !AnaHw::ResolveHwFile(path, host) || !torva_fs::ReadWholeFile(host, text)) return false;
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
