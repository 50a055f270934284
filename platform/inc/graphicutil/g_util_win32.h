#pragma once
// The widgets' shared drawing style: 20-step grey colour tables, per-window
// back buffers for flicker-free painting, bevels, frames, gradients and
// embossed text. Every fill can take a palette-aware path (an ordered-dither
// pattern over the 6 x 6 x 6 colour cube) for displays with 256 colours.
//
// Thread: the UI thread only; every window owns its back buffer
// (CPalMemDC).
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "gdi/gdi.h"

namespace GraphicUtil {

// 20 colours and an offset that shifts a widget's palette lighter or
// darker; indices are always held inside the table.
struct GradientTable {
  static constexpr int kCount = 20;
  COLORREF colors[kCount] = {};
  int offset = 0;

  // Stores the offset and fills the table from black to white.
  void Init(int nOffset);
  // Entry i + offset, held within 0 .. 19.
  COLORREF GetColor(int i) const;
};
COLORREF GetGradientColor(const GradientTable& table, int i);

// table[start + i] for i = 0 .. nCol - 1: each channel c0 + i (c1 - c0) /
// (nCol - 1), truncated and held within 0 .. 255, as PALETTERGB. nCol must
// be more than 1.
void MakeGradient(COLORREF* table, int r0, int g0, int b0, int r1, int g1, int b1, int nCol, int start);

// A window's back buffer: one or more panes of the window's size. Fresh
// after construction and every Recreate until a pane's DC is handed out:
// its content was lost and must be drawn in full.
class CBmpBase {
 public:
  virtual ~CBmpBase();
  CBmpBase(const CBmpBase&) = delete;
  CBmpBase& operator=(const CBmpBase&) = delete;

  virtual HBITMAP CreateBitmap(HDC hdc, int cx, int cy) = 0;
  // Direct access to the pixels of the panes, where a kind keeps them.
  virtual void* GetPixelBits() = 0;

  // Every pane made again at cx x cy; fresh again.
  void Recreate(HDC hdc, int cx, int cy);
  int GetWidth() const { return m_cx; }
  int GetHeight() const { return m_cy; }
  bool IsFresh() const { return m_bFresh; }
  int GetPaneCount() const { return static_cast<int>(m_vBmp.size()); }

 protected:
  explicit CBmpBase(int nPanes);

 private:
  friend class CPalMemDC;
  std::vector<HBITMAP> m_vBmp;  // owned
  int m_cx = 0;
  int m_cy = 0;
  bool m_bFresh = true;
};

// Panes as device-independent sections in the device's pixel format.
class CDIBitmap : public CBmpBase {
 public:
  explicit CDIBitmap(int nPanes = 1) : CBmpBase(nPanes) {}
  HBITMAP CreateBitmap(HDC hdc, int cx, int cy) override;
  void* GetPixelBits() override { return nullptr; }  // not kept
  int GetStride() const { return m_nStride; }

 private:
  int m_nStride = 0;  // bytes per row
};

// The back buffers of a window and the halftone palette they are drawn
// with; each window that paints through panes owns one. Painting a window:
// SetBitmap at creation, ResizeBitmaps on every size change; in WM_PAINT
// read IsFresh, take GetPaneDC, draw, copy to the paint DC, RestoreDC(-1)
// and DeleteDC the pane DC.
class CPalMemDC {
 public:
  CPalMemDC() = default;
  virtual ~CPalMemDC();
  CPalMemDC(const CPalMemDC&) = delete;
  CPalMemDC& operator=(const CPalMemDC&) = delete;

  // The halftone palette, made on first use.
  HPALETTE GetPalette();
  // The manager owns the set; one registered before for the window goes.
  void SetBitmap(HWND hWnd, std::unique_ptr<CBmpBase> set);
  void ResizeBitmaps(HWND hWnd, int cx, int cy);
  // A memory DC (state saved) with pane iPane selected; clears the fresh flag.
  HDC GetPaneDC(HWND hWnd, int iPane);
  bool IsFresh(HWND hWnd) const;
  CBmpBase* GetBitmap(HWND hWnd) const;

 protected:
  virtual HPALETTE CreatePalette();

 private:
  HPALETTE m_hPal = nullptr;
  std::map<HWND, std::unique_ptr<CBmpBase>> m_map;
};

// WM_PAINT through the window's back buffer registered in buffers: draw
// paints pane 0 (with the halftone palette), which is then copied to the
// window.
void PaintWithPane(HWND hWnd, CPalMemDC& buffers, const std::function<void(HDC)>& draw);

// The 8 x 8 ordered-dither pattern of a colour as a packed DIB: a 40-byte
// header (top-down, 32 bits per pixel) and the pixels (blue, green, red,
// 0x02). One block per object, rewritten by every Make.
class CDitherBrush {
 public:
  static constexpr size_t kHeaderBytes = 40;
  static constexpr size_t kPixelBytes = 8 * 8 * 4;

  // Allocates the block and fills the header.
  void Init();
  // The block filled with the colour's pattern.
  const void* Make(COLORREF colour);

 private:
  std::unique_ptr<unsigned char[]> m_pBlock;
};
// A new pattern brush of the colour's dither pattern; the caller deletes it.
HBRUSH CreateDitherBrush(COLORREF colour);

// Fills the rectangle: through the dither brush on a palette device, else
// as an opaque background fill (the DC's background colour stays the
// colour). Nothing for an empty or inverted rectangle.
void FillSolidRect(HDC hdc, const RECT& rect, COLORREF colour);
void FillColorRect(HDC hdc, const RECT& rect, COLORREF colour);
// One-pixel strips from colour A to colour B, top to bottom (vertical) or
// left to right, in 16.16 fixed point.
void FillGradientRect(COLORREF colourA, COLORREF colourB, HDC hdc, const RECT& rect, bool vertical, bool dithered);
// A one-pixel frame: top and left in topLeft, then bottom and right in
// bottomRight (which so owns the bottom-left and top-right corners).
// Returns the rectangle inside it; an empty or inverted one unchanged.
RECT DrawFrameRect(HDC hdc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
// A one-pixel bevel whose top-left and bottom-right edges run as gradients
// (A to B) along the direction; returns the rectangle inside it.
RECT DrawBevelRect(COLORREF topLeftA, COLORREF topLeftB, COLORREF bottomRightA, COLORREF bottomRightB, HDC hdc,
                   const RECT& rect, bool vertical, bool dithered);
// Embossed text: shadow up and left, highlight down and right, the colour
// on top; the rectangle moved by (dx, dy), background transparent.
void DrawShadowText(std::string_view text, COLORREF colour, COLORREF shadow, COLORREF highlight, HDC hdc,
                    const RECT& rect, UINT format, int dx, int dy);

}  // namespace GraphicUtil
