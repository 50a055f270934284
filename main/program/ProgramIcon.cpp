#include "program/ProgramIcon.h"

#include <array>
#include <cstdint>

namespace BrellProgram {
namespace {

constexpr int kSize = 16;

// A trace over a graph's frame: '.' the mask, 'f' the frame, 't' the trace.
constexpr std::array<const char*, kSize> kRows = {
    "................",
    ".ffffffffffffff.",
    ".f............f.",
    ".f............f.",
    ".f.....tt.....f.",
    ".f....t..t....f.",
    ".f....t..t....f.",
    ".f...t....t...f.",
    ".f...t....t...f.",
    ".f..t......t..f.",
    ".f.t........t.f.",
    ".ft..........tf.",
    ".f............f.",
    ".ffffffffffffff.",
    "................",
    "................",
};

// A bitmap's 32-bit pixel: 0x00RRGGBB.
uint32_t Pixel(COLORREF colour) {
  return (uint32_t{GetRValue(colour)} << 16) | (uint32_t{GetGValue(colour)} << 8) | GetBValue(colour);
}

}  // namespace

HBITMAP CreateProgramIconBitmap() {
  std::array<uint32_t, kSize * kSize> bits{};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const char c = kRows[static_cast<size_t>(y)][x];
      const COLORREF colour = c == 'f' ? RGB(192, 192, 192) : c == 't' ? RGB(255, 255, 0) : kIconMaskColour;
      bits[static_cast<size_t>(y * kSize + x)] = Pixel(colour);
    }
  return CreateBitmap(kSize, kSize, 1, 32, bits.data());
}

}  // namespace BrellProgram
