#include "hardcopy/dibutil.h"

#include <cstring>

#include "gdi/image.h"

int DibColorCount(const BITMAPINFOHEADER& header) {
  WORD bits = header.biBitCount;
  if (header.biSize == sizeof(BITMAPINFOHEADER)) {
    if (header.biClrUsed != 0) return static_cast<int>(header.biClrUsed);
  } else {
    // A core header: size, width and height as 16-bit words, planes, bits.
    uint8_t core[12];
    std::memcpy(core, &header, sizeof core);
    bits = static_cast<WORD>(core[10] | (core[11] << 8));
  }
  switch (bits) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

int DibColorTableSize(const BITMAPINFOHEADER& header) {
  return DibColorCount(header) * (header.biSize == sizeof(BITMAPINFOHEADER) ? 4 : 3);
}

namespace BrellHcopy {

size_t DibStride(const BITMAPINFOHEADER& header) {
  return (static_cast<size_t>(header.biBitCount) * static_cast<size_t>(header.biWidth) + 31) / 32 * 4;
}

Dib DibFromImage(const torva_gdi::Image& image) {
  Dib dib;
  if (image.width <= 0 || image.height <= 0) return dib;
  BITMAPINFOHEADER& h = dib.header;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = image.width;
  h.biHeight = image.height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  const size_t stride = DibStride(h);
  h.biSizeImage = static_cast<DWORD>(stride * static_cast<size_t>(image.height));
  dib.pixels.assign(h.biSizeImage, 0);
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = dib.pixels.data() + stride * static_cast<size_t>(image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = image.At(x, y);
      row[x * 3] = static_cast<uint8_t>(p);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
    }
  }
  return dib;
}

bool ImageFromDib(const Dib& dib, torva_gdi::Image& image) {
  const BITMAPINFOHEADER& h = dib.header;
  const int width = h.biWidth;
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const bool palette = h.biBitCount == 8;
  if (width <= 0 || height <= 0 || h.biCompression != BI_RGB || (h.biBitCount != 24 && !palette)) return false;
  const size_t stride = DibStride(h);
  if (dib.pixels.size() < stride * static_cast<size_t>(height)) return false;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = dib.pixels.data() + stride * static_cast<size_t>(h.biHeight > 0 ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      uint32_t p = 0;
      if (palette) {
        const size_t index = row[x];
        if (index < dib.colors.size()) {
          const RGBQUAD& c = dib.colors[index];
          p = (uint32_t{c.rgbRed} << 16) | (uint32_t{c.rgbGreen} << 8) | c.rgbBlue;
        }
      } else {
        p = (uint32_t{row[x * 3 + 2]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) | row[x * 3];
      }
      image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = p;
    }
  }
  return true;
}

void InvertDib(Dib& dib) {
  if (!dib.colors.empty()) {
    for (RGBQUAD& c : dib.colors) {
      c.rgbRed = static_cast<BYTE>(~c.rgbRed);
      c.rgbGreen = static_cast<BYTE>(~c.rgbGreen);
      c.rgbBlue = static_cast<BYTE>(~c.rgbBlue);
    }
    return;
  }
  for (uint8_t& b : dib.pixels) b = static_cast<uint8_t>(~b);
}

namespace {

void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t GetLe(std::string_view in, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return value;
}

}  // namespace

bool DibFromBmpFile(std::string_view bmp, Dib& dib) {
  if (bmp.size() < 54 || bmp.substr(0, 2) != "BM" || GetLe(bmp, 14, 4) != 40) return false;
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = static_cast<LONG>(GetLe(bmp, 18, 4));
  h.biHeight = static_cast<LONG>(GetLe(bmp, 22, 4));
  h.biPlanes = static_cast<WORD>(GetLe(bmp, 26, 2));
  h.biBitCount = static_cast<WORD>(GetLe(bmp, 28, 2));
  h.biCompression = GetLe(bmp, 30, 4);
  h.biClrUsed = GetLe(bmp, 46, 4);
  h.biClrImportant = GetLe(bmp, 50, 4);
  const long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  if (h.biCompression != BI_RGB || h.biWidth <= 0 || height == 0 || h.biBitCount == 0 || h.biBitCount > 32)
    return false;
  const size_t colors = static_cast<size_t>(DibColorCount(h));
  const size_t offset = GetLe(bmp, 10, 4);
  const size_t size = DibStride(h) * static_cast<size_t>(height);
  if (colors > 256 || offset < 54 + colors * 4 || offset > bmp.size() || bmp.size() - offset < size) return false;
  h.biSizeImage = static_cast<DWORD>(size);
  dib.header = h;
  dib.colors.resize(colors);
  for (size_t i = 0; i < colors; ++i)
    dib.colors[i] = RGBQUAD{static_cast<BYTE>(bmp[54 + i * 4]), static_cast<BYTE>(bmp[55 + i * 4]),
                            static_cast<BYTE>(bmp[56 + i * 4]), static_cast<BYTE>(bmp[57 + i * 4])};
  dib.pixels.assign(bmp.begin() + static_cast<std::ptrdiff_t>(offset),
                    bmp.begin() + static_cast<std::ptrdiff_t>(offset + size));
  return true;
}

std::string BmpFileOf(const Dib& dib) {
  const BITMAPINFOHEADER& h = dib.header;
  const uint32_t table = static_cast<uint32_t>(dib.colors.size() * 4);
  const uint32_t offset = 14 + 40 + table;
  std::string out;
  out.reserve(offset + dib.pixels.size());
  out += "BM";
  PutLe(out, offset + static_cast<uint32_t>(dib.pixels.size()), 4);
  PutLe(out, 0, 2);
  PutLe(out, 0, 2);
  PutLe(out, offset, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<uint32_t>(h.biWidth), 4);
  PutLe(out, static_cast<uint32_t>(h.biHeight), 4);
  PutLe(out, h.biPlanes, 2);
  PutLe(out, h.biBitCount, 2);
  PutLe(out, h.biCompression, 4);
  PutLe(out, h.biSizeImage, 4);
  PutLe(out, static_cast<uint32_t>(h.biXPelsPerMeter), 4);
  PutLe(out, static_cast<uint32_t>(h.biYPelsPerMeter), 4);
  PutLe(out, h.biClrUsed, 4);
  PutLe(out, h.biClrImportant, 4);
  for (const RGBQUAD& c : dib.colors) {
    out.push_back(static_cast<char>(c.rgbBlue));
    out.push_back(static_cast<char>(c.rgbGreen));
    out.push_back(static_cast<char>(c.rgbRed));
    out.push_back(static_cast<char>(c.rgbReserved));
  }
  out.append(reinterpret_cast<const char*>(dib.pixels.data()), dib.pixels.size());
  return out;
}

}  // namespace BrellHcopy
