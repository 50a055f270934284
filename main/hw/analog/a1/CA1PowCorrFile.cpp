#include "hw/analog/a1/CA1PowCorrFile.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "hw/analog/common/AnaConfig.h"

namespace {

std::vector<int32_t> A1fInts(const std::vector<double>& values) {
  std::vector<int32_t> ints;
  ints.reserve(values.size());
  for (double v : values) ints.push_back(static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)));
  return ints;
}

int32_t A1fInt(double value) { return A1fInts({value}).front(); }

[[noreturn]] void A1fThrow(std::string key, const wchar_t* path) { throw AnaConfig::TagError{std::move(key), path}; }

}  // namespace

// ---- the data set ------------------------------------------------------------

const char* CA1PowCorrData::SizeFault() const {
  if (m_vPiref.size() != m_vPoref.size() || m_vPiref.size() < 3) return "PowerADPiref size";
  if (m_vTempPwr.size() < 2) return "TempTablePwr size";
  if (m_vTempTemp.size() < 2) return "TempTableTemp size";
  if (m_vTC.size() != m_vTempTemp.size()) return "TempTableTC size";
  for (const std::vector<double>& row : m_vTC)
    if (row.size() != m_vTempPwr.size()) return "TempTableTC size";
  if (m_vF.size() != m_vP.size()) return "FreqTable size";
  for (size_t k = 0; k < m_vF.size(); ++k)
    if (m_vF[k].empty() || m_vF[k].size() != m_vP[k].size()) return "FreqTable size";
  for (const auto& [setting, table] : m_mAtt)
    if (table < 0 || static_cast<size_t>(table) >= m_vF.size()) return "ATTMapTarget";
  return nullptr;
}

A1PowCorrFlat::A1PowCorrFlat(const CA1PowCorrData& d) : data(d) {
  for (const std::vector<double>& row : d.m_vTC) tc.insert(tc.end(), row.begin(), row.end());
  for (size_t k = 0; k < d.m_vF.size(); ++k) {
    sizes.push_back(static_cast<int32_t>(d.m_vF[k].size()));
    freqs.insert(freqs.end(), d.m_vF[k].begin(), d.m_vF[k].end());
    if (k < d.m_vP.size()) corrs.insert(corrs.end(), d.m_vP[k].begin(), d.m_vP[k].end());
  }
  for (const auto& [setting, table] : d.m_mAtt) {
    keys.push_back(setting);
    values.push_back(table);
  }
}

A1PowCorrWords A1PowCorrFlat::Words() const {
  return {data.m_K,   data.m_nOffset05, data.m_nOffset20, data.m_vPiref, data.m_vPoref, data.m_vTempPwr,
          data.m_vTempTemp, tc, sizes, freqs, corrs, keys, values};
}

// ---- the file ----------------------------------------------------------------

void CA1PowCorrFile::Load(const wchar_t* path) {
  auto list = [path](const char* key) { return GetAnaConfigValuesReq(key, path); };
  m_K = GetAnaConfigValueReq("K", path);
  m_nOffset05 = A1fInt(GetAnaConfigValueReq("OffsetCount0.5", path));
  m_nOffset20 = A1fInt(GetAnaConfigValueReq("OffsetCount20", path));

  m_vPiref = A1fInts(list("PowerADPiref"));
  m_vPoref = list("PowerADPoref");
  if (m_vPiref.size() != m_vPoref.size()) A1fThrow("PowerADPiref & PowerADPoref size", path);
  if (m_vPiref.size() < 3) A1fThrow("PowerADPiref size", path);

  m_vTempPwr = A1fInts(list("TempTablePwr"));
  m_vTempTemp = A1fInts(list("TempTableTemp"));
  const std::vector<double> tc = list("TempTableTC");
  const size_t nPwr = m_vTempPwr.size();
  if (tc.size() != nPwr * m_vTempTemp.size()) A1fThrow("TempTableTC size", path);
  if (nPwr < 2) A1fThrow("TempTablePwr size", path);
  if (m_vTempTemp.size() < 2) A1fThrow("TempTableTemp size", path);
  m_vTC.clear();
  for (size_t row = 0; row < m_vTempTemp.size(); ++row)
    m_vTC.emplace_back(tc.begin() + static_cast<std::ptrdiff_t>(row * nPwr),
                       tc.begin() + static_cast<std::ptrdiff_t>((row + 1) * nPwr));

  const std::vector<int32_t> atts = A1fInts(list("FreqTableAtt"));
  m_vF.clear();
  m_vP.clear();
  for (int32_t a : atts) {
    const std::string freqKey = "FreqTableFreq" + std::to_string(a) + "dB";
    const std::string powerKey = "FreqTablePower" + std::to_string(a) + "dB";
    std::vector<double> f = list(freqKey.c_str());
    std::vector<double> p = list(powerKey.c_str());
    if (f.size() != p.size()) A1fThrow(freqKey + " & " + powerKey + " size", path);
    m_vF.push_back(std::move(f));
    m_vP.push_back(std::move(p));
  }

  m_mAtt.clear();
  const std::vector<int32_t> settings = A1fInts(list("ATTMapATT"));
  const std::vector<int32_t> targets = A1fInts(list("ATTMapTarget"));
  if (settings.size() != targets.size()) A1fThrow("ATTMapATT & ATTMapTarget size", path);
  for (size_t k = 0; k < settings.size(); ++k) {
    const auto at = std::find(atts.begin(), atts.end(), targets[k]);
    if (at != atts.end()) m_mAtt.emplace(settings[k], static_cast<int32_t>(at - atts.begin()));
  }
}
