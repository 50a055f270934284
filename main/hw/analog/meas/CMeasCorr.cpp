#include "hw/analog/meas/CMeasCorr.h"

#include <iterator>
#include <string>

namespace {

constexpr int kIfBandwidths = 4;
constexpr int kIfSettings = 22;
constexpr int kAttenuations = 8;
// Path indices: Low, High, IfDir, IfDirACLow, IfDirACHigh.
constexpr int kIfDir = 2;
constexpr int kIfDirAcLow = 3;
constexpr int kIfDirAcHigh = 4;
constexpr int kIf100M = 3;
constexpr int kFirstAcSetting = 10;

std::optional<int> PathIndex(int type, int sub) {
  if (type == 0 || type == 1) return type;
  if (type != 3) return std::nullopt;
  if (sub == 1) return kIfDirAcLow;
  if (sub == 2) return kIfDirAcHigh;
  if (sub == 0 || sub == 3) return kIfDir;
  return std::nullopt;
}

// The first setting of the group whose upper bound exceeds the level.
int SettingIndex(int first, std::initializer_list<double> bounds, double level) {
  int index = first;
  for (double bound : bounds) {
    if (level < bound) return index;
    ++index;
  }
  return index;
}

std::optional<int> IfSetting(int group, double level) {
  switch (group) {
    case 0: return SettingIndex(0, {5, 15, 25, 35, 45}, level);
    case 1: return SettingIndex(6, {5, 15, 25}, level);
    case 2: return SettingIndex(kFirstAcSetting, {1.25, 3.75, 6.25, 8.75, 11.25, 13.75, 16.25, 18.75, 21.25, 23.75, 26.25}, level);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::size_t> CIfCorr::TableIndex(int type, int bandwidth, int group, double level, int sub) {
  const std::optional<int> path = PathIndex(type, sub);
  const std::optional<int> setting = IfSetting(group, level);
  if (!path || !setting || bandwidth < 0 || bandwidth >= kIfBandwidths) return std::nullopt;
  return static_cast<std::size_t>(*path * kIfBandwidths * kIfSettings + bandwidth * kIfSettings + *setting);
}

// The AC settings of the direct paths are never calibrated; the
// revision-A layout also lacks the 100 MHz bandwidth and the AC paths.
bool CIfCorr::IsUnity(std::size_t index) const {
  const int path = static_cast<int>(index) / (kIfBandwidths * kIfSettings);
  const int bandwidth = static_cast<int>(index) / kIfSettings % kIfBandwidths;
  const int setting = static_cast<int>(index) % kIfSettings;
  if (path >= kIfDir && setting >= kFirstAcSetting) return true;
  return revisionA_ && (bandwidth == kIf100M || path >= kIfDirAcLow);
}

void CIfCorr::Load(const wchar_t* path) {
  tables_.Load(path, AnaHw::IfCorrTableNames(), [this](std::size_t i) { return IsUnity(i); }, "Points");
}

bool CIfCorr::Select(int type, int bandwidth, int group, double level, int sub) {
  return tables_.Select(TableIndex(type, bandwidth, group, level, sub));
}

bool CIfCorr::Apply(int count, const double* f, double* out) const {
  return tables_.Apply(count, f, out, AnaHw::CalEdge::kHold);
}

bool CIfCorr::Apply(const std::vector<double>& f, std::vector<double>& out) const {
  return tables_.Apply(f, out, AnaHw::CalEdge::kHold);
}

bool CIfCorr::GetValue(int type, int bandwidth, int group, double level, double f, double& value) const {
  const std::optional<std::size_t> index = TableIndex(type, bandwidth, group, level, 3);
  value = index ? tables_.ValueOf(*index, f, AnaHw::CalEdge::kHold) : 1.0;
  return index.has_value();
}

void CRfCorr::Load(const wchar_t* path) {
  const bool revisionA = revisionA_;
  tables_.Load(
      path, AnaHw::RfCorrTableNames(),
      [revisionA](std::size_t i) { return revisionA && static_cast<int>(i) / kAttenuations >= kIfDirAcLow; },
      "Points size");
}

bool CRfCorr::Select(int type, int attenuation, int sub) {
  const std::optional<int> path = PathIndex(type, sub);
  if (!path || attenuation < 0 || attenuation >= kAttenuations) return false;
  return tables_.Select(static_cast<std::size_t>(*path * kAttenuations + attenuation));
}

bool CRfCorr::Apply(int count, const double* f, double* out) const {
  return tables_.Apply(count, f, out, AnaHw::CalEdge::kHold);
}

bool CRfCorr::Apply(const std::vector<double>& f, std::vector<double>& out) const {
  return tables_.Apply(f, out, AnaHw::CalEdge::kHold);
}

std::optional<std::size_t> CPllCorr::TableIndex(double gain, double bandwidth, int mode) {
  if (mode != 0 && mode != 1) return std::nullopt;
  const int group = gain < 5 ? 0 : gain < 15 ? 1 : gain < 45 ? 2 : 3;
  constexpr double kNarrowBelow[] = {3000, 3000, 675, 55};
  const int narrow = bandwidth < kNarrowBelow[group] ? 1 : 0;
  return static_cast<std::size_t>(group * 4 + narrow * 2 + mode);
}

void CPllCorr::Load(const wchar_t* path) {
  tables_.Load(path, AnaHw::PllCorrTableNames(), [](std::size_t) { return false; }, "Points size");
}

bool CPllCorr::Select(double gain, double bandwidth, int mode) { return tables_.Select(TableIndex(gain, bandwidth, mode)); }

bool CPllCorr::Apply(int count, const double* f, double* out) const {
  return tables_.Apply(count, f, out, AnaHw::CalEdge::kUnity);
}

bool CPllCorr::Apply(const std::vector<double>& f, std::vector<double>& out) const {
  return tables_.Apply(f, out, AnaHw::CalEdge::kUnity);
}
