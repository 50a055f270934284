/*
 * Draws with plain GDI: grey ramps, solid and gradient fills, one-pixel frames and bevels,
 * shadowed text, and back buffers kept per window. A window's bitmap set is handed over with
 * SetBitmap, sized by ResizeBitmaps and reached through GetPaneDC, whose result the caller
 * restores and deletes. A new size loses the pixels and raises a fresh flag that the next
 * GetPaneDC clears, so a painter reads IsFresh first. The shapes are built on FillSolidRect, which
 * uses a dither brush on a palette device and an opaque text rectangle elsewhere.
 */
#include "graphicutil/g_util_win32.h"

#include <algorithm>
#include <cstring>

#include "stx/assert.h"

namespace GraphicUtil {
namespace {

bool IsEmptyOrInverted(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool IsPaletteDevice(HDC hdc) { return (GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE) != 0; }

// Thresholds of the ordered dither, row by row.
constexpr int kDitherMatrix[4][4] = {{0, 3, 0, 3}, {4, 1, 5, 2}, {1, 4, 0, 3}, {5, 2, 4, 1}};

// Maps a channel to one of six levels, 0 to 255 in steps of 51. For 128, v is 16: threshold 0
// gives 16 / 6 = 2, so 102, and threshold 3 gives 19 / 6 = 3, so 153. The min is needed at the
// top, where 31 + 5 makes 6.
unsigned char DitherLevel(int channel, int threshold) {
  const int v = channel / 8;  // the top five bits
  return static_cast<unsigned char>(51 * std::min(5, (v + threshold) / 6));
}

// A DIB-section header followed by 256 palette indices, as the section
// takes them on a palette device.
struct PalIndexBitmapInfo {
  BITMAPINFOHEADER header;
  WORD indices[256];
};

}  // namespace

void GradientTable::Init(int nOffset) {
  offset = nOffset;
  MakeGradient(colors, 0, 0, 0, 255, 255, 255, kCount, 0);
}

COLORREF GradientTable::GetColor(int i) const {
  // Indices past either end take the end colour: with 20 entries and offset 10, index 15 asks for
  // 25 and gets entry 19.
  const int k = i + offset;
  return colors[k < 0 ? 0 : std::min(k, kCount - 1)];
}

COLORREF GetGradientColor(const GradientTable& table, int i) { return table.GetColor(i); }

void MakeGradient(COLORREF* table, int r0, int g0, int b0, int r1, int g1, int b1, int nCol, int start) {
  // The steps divide by nCol - 1, so a single colour is refused. With 5 colours from 255 to 55,
  // the second is 255 - 200 / 4 = 205 and the last exactly 55.
  if (!STX_VERIFY(nCol > 1)) return;
  auto channel = [nCol](int c0, int c1, int i) { return std::clamp(c0 + (i * (c1 - c0)) / (nCol - 1), 0, 255); };
  for (int i = 0; i < nCol; ++i)
    table[start + i] = PALETTERGB(channel(r0, r1, i), channel(g0, g1, i), channel(b0, b1, i));
}

CBmpBase::CBmpBase(int nPanes) : m_vBmp(static_cast<size_t>(std::max(nPanes, 0)), nullptr) {}

CBmpBase::~CBmpBase() {
  for (HBITMAP b : m_vBmp)
    if (b) DeleteObject(b);
}

void CBmpBase::Recreate(HDC hdc, int cx, int cy) {
  // The old pixels go with the old bitmaps, hence the fresh flag below. No pane may still be
  // selected in a DC here, as GDI does not delete a selected bitmap.
  for (HBITMAP& b : m_vBmp) {
    if (b) DeleteObject(b);
    b = CreateBitmap(hdc, cx, cy);
  }
  m_cx = cx;
  m_cy = cy;
  m_bFresh = true;
}

HBITMAP CDIBitmap::CreateBitmap(HDC hdc, int cx, int cy) {
  PalIndexBitmapInfo info{};
  // On a palette device the colour table holds indices into the palette selected in hdc, not
  // colours; entry i names palette entry i. ResizeBitmaps therefore selects the palette before it
  // recreates the panes.
  for (int i = 0; i < 256; ++i) info.indices[i] = static_cast<WORD>(i);
  BITMAPINFOHEADER& h = info.header;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = cx;
  h.biHeight = -cy;  // top-down
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(GetDeviceCaps(hdc, BITSPIXEL) * GetDeviceCaps(hdc, PLANES));
  h.biCompression = BI_RGB;
  h.biXPelsPerMeter = 1;
  h.biYPelsPerMeter = 1;
  if (!STX_VERIFY(h.biBitCount >= 8)) return nullptr;
  const UINT usage = IsPaletteDevice(hdc) ? DIB_PAL_COLORS : DIB_RGB_COLORS;
  // DIB rows are padded to four bytes: 3 pixels of 24 bits are 9 bytes and take 12.
  m_nStride = ((cx * (h.biBitCount / 8) + 3) / 4) * 4;
  void* bits = nullptr;
  return CreateDIBSection(hdc, reinterpret_cast<const BITMAPINFO*>(&info), usage, &bits, nullptr, 0);
}

CPalMemDC::~CPalMemDC() {
  m_map.clear();
  if (m_hPal) DeleteObject(m_hPal);
}

HPALETTE CPalMemDC::CreatePalette() {
  HDC screen = GetDC(nullptr);
  HPALETTE pal = CreateHalftonePalette(screen);
  ReleaseDC(nullptr, screen);
  return pal;
}

HPALETTE CPalMemDC::GetPalette() {
  if (!m_hPal) m_hPal = CreatePalette();
  return m_hPal;
}

void CPalMemDC::SetBitmap(HWND hWnd, std::unique_ptr<CBmpBase> set) { m_map[hWnd] = std::move(set); }

void PaintWithPane(HWND hWnd, CPalMemDC& pal, const std::function<void(HDC)>& draw) {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(hWnd, &ps);
  SelectPalette(screen, pal.GetPalette(), FALSE);
  RECT client{};
  GetClientRect(hWnd, &client);
  // GetPaneDC clears the fresh flag before draw runs, so a caller that needs the flag reads it
  // before PaintWithPane. Without a pane nothing is drawn, but EndPaint must still follow
  // BeginPaint.
  if (HDC mem = pal.GetPaneDC(hWnd, 0)) {
    draw(mem);
    BitBlt(screen, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    RestoreDC(mem, -1);
    DeleteDC(mem);
  }
  EndPaint(hWnd, &ps);
}

CBmpBase* CPalMemDC::GetBitmap(HWND hWnd) const {
  auto it = m_map.find(hWnd);
  return it == m_map.end() ? nullptr : it->second.get();
}

bool CPalMemDC::IsFresh(HWND hWnd) const {
  const CBmpBase* set = GetBitmap(hWnd);
  return set && set->IsFresh();
}

void CPalMemDC::ResizeBitmaps(HWND hWnd, int cx, int cy) {
  if (!STX_VERIFY_MSG(::IsWindow(hWnd), "::IsWindow(hWnd)")) return;
  CBmpBase* set = GetBitmap(hWnd);
  if (!STX_VERIFY(set)) return;
  HDC hdc = GetDC(hWnd);
  SaveDC(hdc);
  SelectPalette(hdc, GetPalette(), TRUE);
  set->Recreate(hdc, cx, cy);
  RestoreDC(hdc, -1);
  ReleaseDC(hWnd, hdc);
}

HDC CPalMemDC::GetPaneDC(HWND hWnd, int iPane) {
  CBmpBase* set = GetBitmap(hWnd);
  if (!STX_VERIFY(set)) return nullptr;
  if (!STX_VERIFY_MSG(iPane >= 0 && iPane < static_cast<int>(set->m_vBmp.size()),
                      "iPane >= 0 && iPane < (int)m_vBmp.size()"))
    return nullptr;
  HDC hdcWnd = GetDC(hWnd);
  HDC mem = CreateCompatibleDC(hdcWnd);
  // Saved so that the caller's RestoreDC(mem, -1) takes the pane and the palette out again before
  // DeleteDC; left selected, the pane could not be deleted at the next resize.
  SaveDC(mem);
  SelectPalette(mem, GetPalette(), TRUE);
  SelectObject(mem, set->m_vBmp[static_cast<size_t>(iPane)]);
  RealizePalette(mem);
  set->m_bFresh = false;
  ReleaseDC(hWnd, hdcWnd);
  return mem;
}

void CDitherBrush::Init() {
  m_pBlock = std::make_unique<unsigned char[]>(kHeaderBytes + kPixelBytes);
  BITMAPINFOHEADER h{};
  h.biSize = kHeaderBytes;
  h.biWidth = 8;
  h.biHeight = -8;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  h.biXPelsPerMeter = 1;
  h.biYPelsPerMeter = 1;
  static_assert(sizeof h == kHeaderBytes);
  std::memcpy(m_pBlock.get(), &h, sizeof h);
}

// The result points into this object's single block: the next Make overwrites it and the
// destructor frees it. The matrix repeats every four cells, and the bytes are stored blue, green,
// red.
const void* CDitherBrush::Make(COLORREF colour) {
  if (!m_pBlock) Init();
  unsigned char* px = m_pBlock.get() + kHeaderBytes;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int t = kDitherMatrix[y % 4][x % 4];
      unsigned char* p = px + (y * 8 + x) * 4;
      p[0] = DitherLevel(GetBValue(colour), t);
      p[1] = DitherLevel(GetGValue(colour), t);
      p[2] = DitherLevel(GetRValue(colour), t);
      p[3] = 0x02;
    }
  return m_pBlock.get();
}

// The brush copies the pattern: the block is needed only while it is made.
HBRUSH CreateDitherBrush(COLORREF colour) {
  CDitherBrush pattern;
  return CreateDIBPatternBrushPt(pattern.Make(colour), DIB_RGB_COLORS);
}

// Empty and inverted rectangles leave the DC as it was. Off a palette device, ETO_OPAQUE with a
// length of 0 fills the rectangle with the background colour and draws no glyph; that colour stays
// set in the DC.
void FillSolidRect(HDC hdc, const RECT& rect, COLORREF colour) {
  if (IsEmptyOrInverted(rect)) return;
  if (IsPaletteDevice(hdc)) {
    HBRUSH brush = CreateDitherBrush(colour);
    FillRect(hdc, &rect, brush);
    DeleteObject(brush);
    return;
  }
  SetBkColor(hdc, colour);
  ExtTextOut(hdc, 0, 0, ETO_OPAQUE, &rect, "", 0, nullptr);
}

void FillColorRect(HDC hdc, const RECT& rect, COLORREF colour) { FillSolidRect(hdc, rect, colour); }

// Steps the colour in 16.16 fixed point, one strip per pixel. n counts the steps, one fewer than
// the strips: 255 to 0 over 4 rows has n = 3 and steps of -85, giving 255, 170, 85, 0. The
// dithered flag only chooses RGB or PALETTERGB; the device decides in FillSolidRect whether a
// brush is used.
void FillGradientRect(COLORREF colourA, COLORREF colourB, HDC hdc, const RECT& rect, bool vertical, bool dithered) {
  if (IsEmptyOrInverted(rect)) return;
  const int n = vertical ? rect.bottom - rect.top - 1 : rect.right - rect.left - 1;
  const int a[3] = {GetRValue(colourA), GetGValue(colourA), GetBValue(colourA)};
  const int b[3] = {GetRValue(colourB), GetGValue(colourB), GetBValue(colourB)};
  int acc[3];
  int step[3];
  for (int c = 0; c < 3; ++c) {
    acc[c] = a[c] * 65536;
    // A strip of one pixel has no way to go: it takes colour A.
    step[c] = n > 0 ? ((b[c] - a[c]) * 65536) / n : 0;
  }
  RECT strip = vertical ? RECT{rect.left, rect.top, rect.right, rect.top + 1}
                        : RECT{rect.left, rect.top, rect.left + 1, rect.bottom};
  for (int i = 0; i <= n; ++i) {
    const int r = acc[0] >> 16;
    const int g = acc[1] >> 16;
    const int bl = acc[2] >> 16;
    if (dithered)
      FillColorRect(hdc, strip, RGB(r, g, bl));
    else
      FillSolidRect(hdc, strip, PALETTERGB(r, g, bl));
    for (int c = 0; c < 3; ++c) acc[c] += step[c];
    OffsetRect(&strip, vertical ? 0 : 1, vertical ? 1 : 0);
  }
}

// Bottom and right are drawn last, so the bottom-left and top-right pixels take bottomRight. A
// rectangle one pixel wide or high returns a reversed inside, which callers that nest frames must
// test for.
RECT DrawFrameRect(HDC hdc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight) {
  if (IsEmptyOrInverted(rect)) return rect;
  const RECT& r = rect;
  FillSolidRect(hdc, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
  FillSolidRect(hdc, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
  FillSolidRect(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  FillSolidRect(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
  return RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

RECT DrawBevelRect(COLORREF topLeftA, COLORREF topLeftB, COLORREF bottomRightA, COLORREF bottomRightB, HDC hdc,
                   const RECT& rect, bool vertical, bool dithered) {
  if (IsEmptyOrInverted(rect)) return rect;
  const RECT& r = rect;
  const RECT top{r.left, r.top, r.right, r.top + 1};
  const RECT left{r.left, r.top, r.left + 1, r.bottom};
  const RECT bottom{r.left, r.bottom - 1, r.right, r.bottom};
  const RECT right{r.right - 1, r.top, r.right, r.bottom};
  // Gradient edges run along the direction; the other two are solid.
  FillGradientRect(topLeftA, topLeftB, hdc, vertical ? left : top, vertical, dithered);
  FillColorRect(hdc, vertical ? top : left, topLeftA);
  FillGradientRect(bottomRightA, bottomRightB, hdc, vertical ? right : bottom, vertical, dithered);
  FillColorRect(hdc, vertical ? bottom : right, bottomRightB);
  return RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

void DrawShadowText(std::string_view text, COLORREF colour, COLORREF shadow, COLORREF highlight, HDC hdc,
                    const RECT& rect, UINT format, int dx, int dy) {
  if (IsEmptyOrInverted(rect)) return;
  RECT base = rect;
  OffsetRect(&base, dx, dy);
  SetBkMode(hdc, TRANSPARENT);
  struct Pass {
    int x, y;
    bool lit;
  };
  // Shadow copies lie up and left, highlight copies down and right. The highlight comes later and
  // wins where they overlap; the text itself goes over both.
  static constexpr Pass kPasses[] = {{-1, 0, false}, {-1, -1, false}, {0, -1, false},
                                     {0, 1, true},   {1, 1, true},    {1, 0, true}};
  const int length = static_cast<int>(text.size());
  for (const Pass& p : kPasses) {
    RECT r = base;
    OffsetRect(&r, p.x, p.y);
    SetTextColor(hdc, p.lit ? highlight : shadow);
    DrawText(hdc, text.data(), length, &r, format);
  }
  SetTextColor(hdc, colour);
  DrawText(hdc, text.data(), length, &base, format);
}

}  // namespace GraphicUtil
