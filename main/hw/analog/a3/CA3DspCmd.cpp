#include "hw/analog/a3/CA3DspCmd.h"
#include "hw/analog/common/ana_status.h"

#include <algorithm>

HRESULT CA3DspCmd::SetConfigParams(int count, const double* values) {
  return SetConfigParams(count, std::span<const double>(values, static_cast<size_t>(std::max(count, 0))));
}

HRESULT CA3DspCmd::ReadIdEeprom(int* bytes, int* count) {
  *count = Transport() ? kIdEepromBytes : 0;
  return ReadIdEeprom(std::span<int32_t>(bytes, kIdEepromBytes));
}
