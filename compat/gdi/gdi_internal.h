#pragma once
// Objects behind the GDI handles, the pixel target of a DC and the font
// engine, shared by the sources of the drawing layer.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/gdi.h"
#include "stx/cp1253.h"

namespace compat_win {
struct EditView;
}  // namespace compat_win

namespace torva_gdi {

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette, Dc };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
};

struct PenObj : Object {
  PenObj() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  COLORREF color = 0;
};

struct BrushObj : Object {
  BrushObj() : Object(Kind::Brush) {}
  enum class Type { Solid, Pattern, Hollow } type = Type::Solid;
  COLORREF color = 0;
  // Pattern pixels (0x00RRGGBB; for a monochrome pattern 0 or 0xFFFFFF).
  int patternWidth = 0;
  int patternHeight = 0;
  bool monoPattern = false;
  std::array<uint32_t, 64> pattern{};
};

class RealFont;
struct FontObj : Object {
  FontObj() : Object(Kind::Font) {}
  LOGFONT lf{};
  std::shared_ptr<RealFont> real;  // made on first use
};

// Pixel storage of a bitmap: row y starts at origin + y * stride (pixels;
// negative for a bottom-up DIB section).
struct BitmapObj : Object {
  BitmapObj() : Object(Kind::Bitmap) {}
  int width = 0;
  int height = 0;
  bool mono = false;
  std::vector<uint32_t> storage;
  uint32_t* origin = nullptr;
  std::ptrdiff_t stride = 0;
};

struct RegionObj : Object {
  RegionObj() : Object(Kind::Region) {}
  RECT rc{};
};

struct PaletteObj : Object {
  PaletteObj() : Object(Kind::Palette) {}
};

struct DcState {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  HPALETTE palette = nullptr;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP;
  POINT pos{0, 0};
  bool hasClip = false;
  RECT clip{};     // device coordinates
  int penPhase = 0;  // position in a styled pen's pattern
};

struct WindowSurface;

struct DcObj : Object {
  DcObj() : Object(Kind::Dc) {}
  enum class Type { Memory, Window, Screen } type = Type::Memory;
  HWND hwnd = nullptr;
  DcState cur;
  std::vector<DcState> saved;
  // Window DCs: the framebuffer, where device (0, 0) lies on it and the
  // area the DC may draw in (framebuffer coordinates), fixed when the DC
  // is made.
  std::shared_ptr<WindowSurface> surface;
  POINT origin{0, 0};
  RECT area{};
};

struct WindowSurface {
  HWND root = nullptr;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Handle table. Lookups of the wrong kind or of deleted handles give null.
HGDIOBJ AddObject(std::unique_ptr<Object> obj);
Object* FindObject(HGDIOBJ h);
template <class T>
T* Find(HGDIOBJ h, Kind kind) {
  Object* o = FindObject(h);
  return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
inline DcObj* FindDc(HDC h) { return Find<DcObj>(h, Kind::Dc); }
void RemoveObject(HGDIOBJ h);
void InitDcState(DcState& s);

// The objects a DC draws with, falling back to the stock ones.
PenObj& CurrentPen(const DcObj& dc);
BrushObj* CurrentBrush(const DcObj& dc);
FontObj& CurrentFont(const DcObj& dc);
BitmapObj* CurrentBitmap(const DcObj& dc);

// Where a DC's pixels go for one operation: device (x, y) is framebuffer
// (x + ox, y + oy); clip is in framebuffer coordinates and lies inside it.
struct Target {
  uint32_t* origin = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;
  bool mono = false;
  int ox = 0;
  int oy = 0;
  RECT clip{};

  bool Empty() const { return clip.right <= clip.left || clip.bottom <= clip.top; }
  bool Inside(int sx, int sy) const { return sx >= clip.left && sx < clip.right && sy >= clip.top && sy < clip.bottom; }
  uint32_t* At(int sx, int sy) const { return origin + sy * stride + sx; }
  // Stores a colour, mapped to black or white on a monochrome target.
  void Put(int sx, int sy, uint32_t pixel) const { *At(sx, sy) = mono ? ToMono(pixel) : pixel; }
  static uint32_t ToMono(uint32_t p) {
    const uint32_t sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    return sum >= 384 ? 0xFFFFFF : 0;
  }
};
// The DC's target with its clip rectangle applied.
Target ResolveTarget(const DcObj& dc);
// The DC's drawable area in device coordinates, ignoring the clip.
RECT DeviceBounds(const DcObj& dc);

inline uint32_t ToPixel(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ToColorRef(uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }

// Fills a device rectangle with one pixel value, clipped.
void FillPixels(const Target& t, RECT device, uint32_t pixel);
// Fills a device rectangle with a brush as the DC would.
void FillWithBrush(const DcObj& dc, const Target& t, RECT device, const BrushObj& brush);

// Font engine ---------------------------------------------------------------

// One glyph as 8-bit coverage (0 or 255), placed relative to the pen on the
// baseline.
struct Glyph {
  int advance = 0;
  int left = 0;  // first column, from the pen position
  int top = 0;   // first row, upwards from the baseline
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;
};

struct FontMetrics {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
};

// A face file at one size; glyphs are made on first use and kept.
class RealFont {
 public:
  virtual ~RealFont() = default;
  virtual const FontMetrics& Metrics() const = 0;
  virtual const Glyph& GlyphOf(unsigned char byte) = 0;
};
std::shared_ptr<RealFont> RealizeFont(const LOGFONT& lf);
RealFont& RealFontOf(FontObj& font);

// Text width in pixels (sum of advances).
int TextWidth(RealFont& font, std::string_view text);
// Draws glyphs with their top-left cell corner at device (x, y) in the
// text colour, clipped to the target and to clipDevice when given.
void DrawGlyphs(const Target& t, RealFont& font, int x, int y, std::string_view text, uint32_t pixel,
                const RECT* clipDevice);

// Unicode code point of a code page 1253 byte (0 for the unassigned bytes).
using stx::Cp1253ToUnicode;

// The painters of the push button, label, list box and dialog frame
// (control_paint.cpp); RegisterControlPainters installs them.
void RegisterDialogPainters();
// The painter of a multi-line edit (edit_paint.cpp), inside its WM_PAINT.
void PaintMultilineEdit(HWND hwnd, const compat_win::EditView& view);

}  // namespace torva_gdi
