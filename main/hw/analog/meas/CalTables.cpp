/*
 * Builds the fixed key lists of the IF, RF and PLL corrections, and loads, selects and looks up
 * their factor tables. Load takes the point count first, then holds the axis and each table it
 * reads to that length; valid_ is set only at its very end. Value, Apply and MinValue work on the
 * selected table, and the first two end in ValueOf, which finds the interval and interpolates.
 * Without a valid load or a selection the lookups answer the neutral factor 1.0 instead of
 * failing.
 */
#include "hw/analog/meas/CalTables.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/LinearInterp.h"

namespace AnaHw {
namespace {

constexpr std::array<const char*, 5> kPaths = {"Low", "High", "IfDir", "IfDirACLow", "IfDirACHigh"};
constexpr std::array<const char*, 4> kIfBandwidths = {"8_5M", "25M", "45M", "100M"};
constexpr std::array<const char*, 22> kIfSettings = {
    "Noise0", "Noise10", "Noise20", "Noise30", "Noise40", "Noise50", "Carr0", "Carr10",
    "Carr20", "Carr30",  "AC0",     "AC2_5",   "AC5",     "AC7_5",   "AC10",  "AC12_5",
    "AC15",   "AC17_5",  "AC20",    "AC22_5",  "AC25",    "AC27_5"};
constexpr std::array<const char*, 8> kAttenuations = {"Att0",  "Att5",  "Att10", "Att15",
                                                      "Att20", "Att25", "Att30", "Att35"};
constexpr std::array<const char*, 4> kPllGains = {"Kpll_0dB", "Kpll_10dB", "Kpll_20dB", "Kpll_50dB"};
// Two entries per gain, found at gain * 2 + bw, so the order must follow kPllGains.
constexpr std::array<const char*, 8> kPllBandwidths = {"_BW10k", "_BW5k", "_BW10k", "_BW5k",
                                                       "_BW1k",  "_BW500", "_BW100", "_BW10"};
constexpr std::array<const char*, 2> kPllModes = {"_Wide", "_Narr"};

std::vector<std::string> MakeIfNames() {
  std::vector<std::string> names;
  // The nesting fixes the index: "High", "25M", "AC0" is 1 * 88 + 1 * 22 + 10 = 120. Reordering a
  // list moves tables under callers that compute the index.
  for (const char* path : kPaths)
    for (const char* bw : kIfBandwidths)
      for (const char* setting : kIfSettings) names.push_back(std::string(path) + bw + setting);
  return names;
}

std::vector<std::string> MakeRfNames() {
  std::vector<std::string> names;
  for (const char* path : kPaths)
    for (const char* att : kAttenuations) names.push_back(std::string(path) + att);
  return names;
}

std::vector<std::string> MakePllNames() {
  std::vector<std::string> names;
  for (std::size_t gain = 0; gain < kPllGains.size(); ++gain)
    for (std::size_t bw = 0; bw < 2; ++bw)
      for (const char* mode : kPllModes) names.push_back(std::string(kPllGains[gain]) + kPllBandwidths[gain * 2 + bw] + mode);
  return names;
}

std::vector<double> ReadSized(const std::string& key, const wchar_t* path, std::size_t points) {
  std::vector<double> values = GetAnaConfigValuesReq(key, path);
  if (values.size() != points) throw AnaConfig::TagError{key + " size", path};
  return values;
}

}  // namespace

std::span<const std::string> IfCorrTableNames() {
  // Built on the first call and kept for the program's life, so the returned span stays valid.
  static const std::vector<std::string> names = MakeIfNames();
  return names;
}
std::span<const std::string> RfCorrTableNames() {
  static const std::vector<std::string> names = MakeRfNames();
  return names;
}
std::span<const std::string> PllCorrTableNames() {
  static const std::vector<std::string> names = MakePllNames();
  return names;
}

void CalTableSet::Load(const wchar_t* path, std::span<const std::string> names,
                       const std::function<bool(std::size_t)>& unity, const char* pointsTag) {
  // Cleared before anything can throw, so lookups after a failed load answer 1.0 rather than use
  // half-replaced tables.
  valid_ = false;
  const double points = std::trunc(GetAnaConfigValueReq("Points", path));
  // Written as a negated range so that NaN is refused too; the upper bound keeps the cast to int
  // in range.
  if (!(points >= 1 && points < 1e7)) throw AnaConfig::TagError{pointsTag, path};
  points_ = static_cast<int>(points);
  const auto n = static_cast<std::size_t>(points_);
  freq_ = GetAnaConfigValuesReq("Freq", path);
  if (freq_.size() != n) throw AnaConfig::TagError{"Freq size", path};
  tables_.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    tables_[i] = unity(i) ? std::vector<double>(n, 1.0) : ReadSized(names[i], path, n);
  valid_ = true;
}

bool CalTableSet::Select(std::optional<std::size_t> index) {
  if (!index) return false;
  // The index is not compared with the tables, so a selection may come before Load and survives
  // it; the lookups check the range.
  selected_ = index;
  return true;
}

double CalTableSet::ValueOf(std::size_t index, double f, CalEdge edge) const {
  if (!valid_ || index >= tables_.size() || freq_.empty()) return 1.0;
  const std::vector<double>& t = tables_[index];
  const std::size_t n = std::min(freq_.size(), t.size());
  if (n == 0) return 1.0;
  if (edge == CalEdge::kHold) {
    if (f <= freq_[0]) return t[0];
    if (f >= freq_[n - 1]) return t[n - 1];
  } else {
    if (f < freq_[0] || f > freq_[n - 1]) return 1.0;
    // The loop below compares f only with the start of each interval, so the last axis point needs
    // its own return.
    if (f == freq_[n - 1]) return t[n - 1];
  }
  // With axis points 10 and 20 and factors 1.0 and 2.0, f = 15 lies in the first interval and
  // gives 1.5. NaN matches no comparison and falls through to 1.0.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (freq_[i] == f) return t[i];
    if (freq_[i] < f && f < freq_[i + 1]) return LinearInterp(freq_[i], freq_[i + 1], t[i], t[i + 1], f);
  }
  return 1.0;
}

double CalTableSet::Value(double f, CalEdge edge) const { return selected_ ? ValueOf(*selected_, f, edge) : 1.0; }

bool CalTableSet::Apply(int count, const double* f, double* out, CalEdge edge) const {
  const bool apply = valid_ && selected_.has_value();
  for (int i = 0; i < count; ++i) out[i] = apply ? Value(f[i], edge) : 1.0;
  return apply;
}

bool CalTableSet::Apply(const std::vector<double>& f, std::vector<double>& out, CalEdge edge) const {
  if (out.size() < f.size()) return false;
  return Apply(static_cast<int>(f.size()), f.data(), out.data(), edge);
}

double CalTableSet::MinValue() const {
  if (!valid_ || !selected_ || *selected_ >= tables_.size() || tables_[*selected_].empty()) return 1.0;
  return *std::min_element(tables_[*selected_].begin(), tables_[*selected_].end());
}

}  // namespace AnaHw
