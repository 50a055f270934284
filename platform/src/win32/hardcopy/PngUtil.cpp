#include "hardcopy/PngUtil.h"

#include <array>
#include <system_error>

#include "fs/home.h"
#include "gdi/image.h"
#include "hardcopy/dibutil.h"

namespace BrellHcopy {

bool EncodeDibPng(const Dib& dib, std::string& png) {
  const BITMAPINFOHEADER& h = dib.header;
  const bool palette = h.biBitCount == 8;
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (h.biWidth <= 0 || height <= 0 || h.biCompression != BI_RGB || (h.biBitCount != 24 && !palette)) return false;
  const size_t stride = DibStride(h);
  if (dib.pixels.size() < stride * static_cast<size_t>(height)) return false;
  // 8-bit bitmaps get a 256-entry palette; entries past the colour table's
  // count (colours used, or 256) stay black.
  std::array<uint8_t, 256 * 3> entries{};
  if (palette) {
    const size_t count = std::min<size_t>(h.biClrUsed ? h.biClrUsed : 256, dib.colors.size());
    for (size_t i = 0; i < count; ++i) {
      entries[i * 3] = dib.colors[i].rgbRed;
      entries[i * 3 + 1] = dib.colors[i].rgbGreen;
      entries[i * 3 + 2] = dib.colors[i].rgbBlue;
    }
  }
  // Bottom-up rows: the top row is the last one stored.
  const bool bottomUp = h.biHeight > 0;
  torva_gdi::PngRows rows;
  rows.width = h.biWidth;
  rows.height = height;
  rows.kind = palette ? torva_gdi::PngRows::Kind::Palette : torva_gdi::PngRows::Kind::Bgr;
  rows.top = dib.pixels.data() + (bottomUp ? stride * static_cast<size_t>(height - 1) : 0);
  rows.stride = bottomUp ? -static_cast<std::ptrdiff_t>(stride) : static_cast<std::ptrdiff_t>(stride);
  if (palette) rows.palette = entries;
  std::string error;
  return torva_gdi::EncodePng(rows, png, error);
}

}  // namespace BrellHcopy

bool WritePngFile(const BrellHcopy::Dib& dib, const std::filesystem::path& path) {
  std::string png;
  if (!BrellHcopy::EncodeDibPng(dib, png)) return false;
  std::error_code error;
  return torva_fs::WriteFileAtomic(path, png, error);
}
