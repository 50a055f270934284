#include "program/ProgramIcon.h"

#include <array>
#include <cstddef>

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

}  // namespace

HBITMAP CreateProgramIconBitmap() {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(kSize, kSize, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const char c = kRows[static_cast<size_t>(y)][x];
      SetPixel(dc, x, y, c == 'f' ? RGB(192, 192, 192) : c == 't' ? RGB(255, 255, 0) : kIconMaskColour);
    }
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

}  // namespace BrellProgram
