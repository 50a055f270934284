#pragma once
// A small memory DC over a 32-bit bitmap for drawing tests (link
// torva_compat_gdi), with pictures of its pixels as text: '.' for the
// background, '#' for the colour asked about, '?' for anything else.
#include <algorithm>
#include <string>

#include "gdi/gdi.h"
#include "gdi/image.h"

namespace torva_gdi_test {

class Canvas {
 public:
  Canvas(int width, int height, COLORREF background = RGB(0, 0, 0))
      : width_(width), height_(height), background_(background) {
    dc_ = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    Clear();
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  torva_gdi::Image Image() const { return torva_gdi::CaptureBitmap(bitmap_); }

  void Clear() {
    const RECT all{0, 0, width_, height_};
    HBRUSH b = CreateSolidBrush(background_);
    FillRect(dc_, &all, b);
    DeleteObject(b);
  }

  // The colour at (x, y), read from the bitmap whatever the DC's clip. Each
  // call copies the bitmap: loops take Image() once.
  COLORREF At(int x, int y) const {
    const uint32_t p = Image().At(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }

  // Rows of the rectangle, one string each, joined with '\n'.
  std::string Picture(COLORREF ink, RECT area) const {
    const torva_gdi::Image img = Image();
    std::string out;
    for (int y = area.top; y < area.bottom; ++y) {
      if (y > area.top) out += '\n';
      for (int x = area.left; x < area.right; ++x) {
        const COLORREF c = Color(img, x, y);
        out += c == background_ ? '.' : c == ink ? '#' : '?';
      }
    }
    return out;
  }
  std::string Picture(COLORREF ink) const { return Picture(ink, RECT{0, 0, width_, height_}); }

  // Count of pixels that differ from the background.
  int Inked() const {
    const torva_gdi::Image img = Image();
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += Color(img, x, y) != background_;
    return n;
  }

  // The smallest rectangle holding every pixel that is not background.
  RECT InkBox() const {
    const torva_gdi::Image img = Image();
    RECT box{width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (Color(img, x, y) != background_) {
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    return box;
  }

 private:
  static COLORREF Color(const torva_gdi::Image& img, int x, int y) {
    const uint32_t p = img.At(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }

  int width_;
  int height_;
  COLORREF background_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// A font selected into a DC while it lives, then deleted.
class SelectedFont {
 public:
  SelectedFont(HDC dc, const char* face, int height, int weight = FW_NORMAL)
      : dc_(dc),
        font_(CreateFont(height, 0, 0, 0, weight, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, face)),
        old_(SelectObject(dc, font_)) {}
  ~SelectedFont() {
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

}  // namespace torva_gdi_test
