#include "hw/analog/a4/CA4DspCmd.h"
#include "hw/analog/common/ana_status.h"

#include <algorithm>
#include <array>
#include <vector>

namespace A4 = AnaHw::A4;

HRESULT CA4DspCmd::SetPfdTable(std::span<const double> hz, std::span<const int> a, std::span<const int> b) {
  if (hz.size() > A4::kPfdRows || a.size() != hz.size() || b.size() != hz.size()) return ANA_E_FAIL;
  std::vector<float> words(hz.size());
  std::transform(hz.begin(), hz.end(), words.begin(), [](double f) { return static_cast<float>(f); });
  return SetPfdTable(static_cast<int32_t>(hz.size()), words, a, b);
}

HRESULT CA4DspCmd::SetAlcCalData(std::span<const int, A4::kAlcLevels> levels) {
  std::array<uint16_t, A4::kAlcLevels> words{};
  std::transform(levels.begin(), levels.end(), words.begin(), [](int level) { return static_cast<uint16_t>(level); });
  return SetAlcCalData(std::span<const uint16_t>(words));
}

HRESULT CA4DspCmd::GetAlcCalData(std::span<int, A4::kAlcLevels> levels) {
  std::array<uint16_t, A4::kAlcLevels> words{};
  std::transform(levels.begin(), levels.end(), words.begin(), [](int level) { return static_cast<uint16_t>(level); });
  const HRESULT hr = GetAlcCalData(std::span<uint16_t>(words));
  std::copy(words.begin(), words.end(), levels.begin());
  return hr;
}

HRESULT CA4DspCmd::ReadRegByIndex(int index, int* value) {
  uint16_t word = 0;
  const HRESULT hr = ReadRegByIndex(index, &word);
  if (Transport()) *value = word;
  return hr;
}
