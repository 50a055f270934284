#pragma once
// Pixels out of the drawing layer: copies of what a window, a bitmap or a DC
// shows, and PNG files of them. Used by the display, screen images and
// tests.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/gdi.h"

namespace torva_gdi {

// Pixels 0x00RRGGBB, rows top-down without padding.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
  bool operator==(const Image&) const = default;
};

// The window's area of its top-level window's framebuffer (black where
// nothing was drawn yet); empty for an unknown window.
Image CaptureWindow(HWND hwnd);
// What a screen shows of main: its window with the visible top-level
// windows made after it (they lie on top) drawn over it at their places,
// oldest first, cut at main's edges.
Image CaptureScreen(HWND main);
// A monochrome bitmap comes out black and white.
Image CaptureBitmap(HBITMAP bitmap);
// The bitmap of a memory DC or the area of a window DC.
Image CaptureDC(HDC hdc);

// Rows of 8-bit samples as the PNG encoder reads them: the top row at
// `top`, the next row below it `stride` bytes further (negative for rows
// stored bottom-up). Palette rows hold one index a pixel into `palette`
// (RGB triples, at most 256).
struct PngRows {
  enum class Kind { Rgb, Bgr, Palette };
  int width = 0;
  int height = 0;
  Kind kind = Kind::Rgb;
  const uint8_t* top = nullptr;
  std::ptrdiff_t stride = 0;
  std::span<const uint8_t> palette;
};

// A PNG of the rows, top row first, with no chunk beyond IHDR, PLTE
// (palette rows), IDAT and IEND; zlib level -1 (default) to 9. False with
// the reason in error for an empty image, a palette of no or more than 256
// entries, or a failure of the library.
bool EncodePng(const PngRows& rows, std::string& png, std::string& error, int level = -1);

// 8-bit RGB PNG (EncodePng). False with the reason in error when the file
// cannot be written.
bool WritePng(const Image& image, const std::filesystem::path& path, std::string& error);
// Any PNG that libpng can turn into 8-bit RGB; alpha is dropped.
bool ReadPng(const std::filesystem::path& path, Image& image, std::string& error);
// The same from the bytes of a PNG file.
bool DecodePng(std::string_view png, Image& image, std::string& error);

}  // namespace torva_gdi
