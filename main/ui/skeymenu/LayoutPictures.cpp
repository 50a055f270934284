#include "ui/skeymenu/LayoutPictures.h"

#include <string>
#include <string_view>
#include <vector>

namespace SkeyMenu {
namespace {

constexpr LayoutImage kLayoutImages[] = {
    {"D1\n", 213},         {"D12\n", 220},          {"D1_2\n", 215},         {"D112\n", 219},
    {"D1_1_2\n", 214},     {"D123\n", 226},         {"D13_23\n", 235},       {"D12_33\n", 222},
    {"D1_2_3\n", 216},     {"D12_13\n", 221},       {"D11_23\n", 218},       {"D1234\n", 231},
    {"D1_2_3_4\n", 217},   {"D12_34\n", 223},       {"D123_456\n", 229},     {"D12_34_56\n", 224},
    {"D1234_5678\n", 234}, {"D12_34_56_78\n", 225}, {"D123_456_789\n", 230}, {"D1234__9ABC\n", 232},
    {"D123__ABC\n", 228},  {"D1234__CDEF\n", 233},
};

// The layouts drawn as pictures: the Allocate page's two keys.
constexpr std::string_view kDrawn[] = {"D11_23\n", "D12_34\n"};

constexpr int kWidth = 40;
constexpr int kHeight = 26;
constexpr int kRowBytes = (kWidth + 15) / 16 * 2;

// A monochrome raster: a clear bit is drawn (the key's text colour), a set
// bit is background.
class Raster {
 public:
  Raster() : bits_(static_cast<size_t>(kRowBytes * kHeight), 0xFF) {}
  void Ink(int x, int y) {
    bits_[static_cast<size_t>(y * kRowBytes + x / 8)] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
  }
  // The outline of the cell from (x0, y0) to (x1, y1), both inclusive,
  // with a filled bar along its top (the window's title).
  void Cell(int x0, int y0, int x1, int y1) {
    for (int x = x0; x <= x1; ++x)
      for (int y : {y0, y0 + 1, y0 + 2, y1}) Ink(x, y);
    for (int y = y0; y <= y1; ++y) {
      Ink(x0, y);
      Ink(x1, y);
    }
  }
  const unsigned char* Data() const { return bits_.data(); }

 private:
  std::vector<unsigned char> bits_;
};

// Rows of the layout name without its "D" and line end: "11_23" gives
// "11" and "23"; in a row a repeated window is one wider cell.
void DrawLayout(Raster& raster, std::string_view name) {
  std::vector<std::string_view> rows;
  for (size_t from = 0;;) {
    const size_t cut = name.find('_', from);
    rows.push_back(name.substr(from, cut == std::string_view::npos ? name.npos : cut - from));
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  const int rowHeight = kHeight / static_cast<int>(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string_view row = rows[r];
    const int cellWidth = kWidth / static_cast<int>(row.size());
    for (size_t c = 0; c < row.size();) {
      size_t end = c + 1;
      while (end < row.size() && row[end] == row[c]) ++end;
      raster.Cell(static_cast<int>(c) * cellWidth, static_cast<int>(r) * rowHeight,
                  static_cast<int>(end) * cellWidth - 2, static_cast<int>(r + 1) * rowHeight - 2);
      c = end;
    }
  }
}

}  // namespace

std::span<const LayoutImage> LayoutImages() { return kLayoutImages; }

HBITMAP LoadLayoutPicture(int resourceId, SIZE* size) {
  for (const LayoutImage& image : kLayoutImages) {
    if (image.bitmap != resourceId) continue;
    const std::string_view key = image.key;
    bool drawn = false;
    for (std::string_view d : kDrawn) drawn = drawn || d == key;
    if (!drawn) return nullptr;
    Raster raster;
    DrawLayout(raster, key.substr(1, key.size() - 2));
    if (size) *size = SIZE{kWidth, kHeight};
    return CreateBitmap(kWidth, kHeight, 1, 1, raster.Data());
  }
  return nullptr;
}

}  // namespace SkeyMenu
