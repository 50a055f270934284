#include "hw/analog/dspif/A6Fields.h"

namespace A6Ctrl {

std::optional<uint16_t> BandCode(int band) {
  switch (band) {
    case 0: return 6;
    case 1: return 1;
    case 3: return 8;
    case 4: return 4;
    default: return std::nullopt;
  }
}

uint16_t DividerCode(int range, int ratio) {
  if (range == 1) return static_cast<uint16_t>((0x70 + (256 - ratio) / 16) * 256);
  if (ratio >= 32 || ratio == 16 || ratio == 24) return static_cast<uint16_t>((0x40 + (128 - ratio) / 8) * 256);
  return static_cast<uint16_t>(((32 - ratio) / 2) * 256);
}

bool IsLowDividerRatio(int ratio) {
  if (ratio >= 4 && ratio <= 30) return ratio % 2 == 0;
  return ratio >= 32 && ratio <= 128 && ratio % 8 == 0;
}

bool IsHighDividerRatio(int ratio) { return ratio >= 32 && ratio <= 256 && ratio % 16 == 0; }

std::optional<Field> LowPassField(int ch, int code) {
  const uint16_t mask = ch == 0 ? 0x0f80 : 0x0780;
  switch (code) {
    case 0: return Field{mask, 0x400};
    case 1: return Field{mask, 0x200};
    case 2: return Field{mask, 0x100};
    case 3: return Field{mask, 0x080};
    case 5: return Field{mask, 0};
    case 6:
      if (ch == 0) return Field{mask, 0x800};
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<Field> G1hField(int setting) {
  if (setting < 0 || setting > 2) return std::nullopt;
  return Field{0x0006, static_cast<uint16_t>(setting * 2)};
}

std::optional<Field> G1lField(int setting, bool revision3) {
  switch (setting) {
    case 0: return Field{0x0018, static_cast<uint16_t>(revision3 ? 0x18 : 0)};
    case 1: return Field{0x0018, static_cast<uint16_t>(revision3 ? 0 : 0x08)};
    case 2: return Field{0x0018, 0x10};
    default: return std::nullopt;
  }
}

std::optional<Field> G2Field(int setting) {
  if (setting != 0 && setting != 2) return std::nullopt;
  return Field{0x0020, static_cast<uint16_t>(setting == 2 ? 0x20 : 0)};
}

std::optional<Field> G3Field(int setting) {
  if (setting != 0 && setting != 2) return std::nullopt;
  return Field{0x0040, static_cast<uint16_t>(setting == 2 ? 0x40 : 0)};
}

Field SwitchField(int ch, bool r1, bool r2, bool r3) {
  const int shift = ch == 0 ? 13 : 9;
  const int bits = (r1 ? 1 : 0) | (r2 ? 2 : 0) | (r3 ? 4 : 0);
  return {static_cast<uint16_t>(7 << shift), static_cast<uint16_t>(bits << shift)};
}

std::optional<uint16_t> DcbusValue(int32_t code) {
  constexpr uint16_t kValues[] = {0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc8, 0xd0, 0xd8, 0xe0, 0xe8};
  if (code < kDcbusOff || code > kDcbusLast) return std::nullopt;
  return kValues[code - kDcbusOff];
}

void WriteSerialDac(uint16_t word, const std::function<void(uint16_t)>& write) {
  write(15);
  for (int bit = 15; bit >= 0; --bit) {
    const uint16_t d = (word >> bit) & 1 ? 16 : 0;
    write(static_cast<uint16_t>(d + 7));
    write(static_cast<uint16_t>(d + 6));
  }
  for (uint16_t v : {15, 11, 15}) write(v);
}

void ClearSerialDac(const std::function<void(uint16_t)>& write) {
  for (uint16_t v : {15, 13, 15}) write(v);
}

}  // namespace A6Ctrl
