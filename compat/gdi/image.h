#pragma once
// Pixels out of the drawing layer: copies of what a window, a bitmap or a DC
// shows, and PNG files of them. Used by the display, screen images and
// tests.
#include <cstdint>
#include <filesystem>
#include <string>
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
// A monochrome bitmap comes out black and white.
Image CaptureBitmap(HBITMAP bitmap);
// The bitmap of a memory DC or the area of a window DC.
Image CaptureDC(HDC hdc);

// 8-bit RGB PNG. False with the reason in error when the file cannot be
// written.
bool WritePng(const Image& image, const std::filesystem::path& path, std::string& error);
// Any PNG that libpng can turn into 8-bit RGB; alpha is dropped.
bool ReadPng(const std::filesystem::path& path, Image& image, std::string& error);

}  // namespace torva_gdi
