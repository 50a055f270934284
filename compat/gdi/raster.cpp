// Pixels, lines, rectangle fills and block transfers.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "gdi_internal.h"

namespace torva_gdi {
namespace {

// On and off runs of the styled pens, starting with an "on" run.
struct PenStyleRuns {
  // Run lengths in pixels, on and off in turn; entries from count onwards are unused.
  std::array<int, 6> runs;
  int count;
};
// Indexed directly by the pen style, so the order must follow the values of the PS_ constants.
constexpr PenStyleRuns kStyleRuns[] = {
    {{1, 0, 0, 0, 0, 0}, 1},    // PS_SOLID
    {{18, 6, 0, 0, 0, 0}, 2},   // PS_DASH
    {{3, 3, 0, 0, 0, 0}, 2},    // PS_DOT
    {{9, 6, 3, 6, 0, 0}, 4},    // PS_DASHDOT
    {{9, 3, 3, 3, 3, 3}, 6},    // PS_DASHDOTDOT
};

// Length of one full repeat: 9 + 6 + 3 + 6 = 24 for PS_DASHDOT, and 1 for a solid pen, which
// DrawLine uses to skip the pattern work.
int StylePeriod(const PenStyleRuns& s) {
  int total = 0;
  for (int i = 0; i < s.count; ++i) total += s.runs[static_cast<size_t>(i)];
  return total;
}

// Whether the pattern position lies in an "on" run.
bool StyleOn(const PenStyleRuns& s, int phase) {
  // Takes off run after run until the phase goes negative; an even index is an "on" run. For
  // PS_DASH at phase 20, 20 - 18 leaves 2 and 2 - 6 is negative at index 1, so the position is in
  // a gap.
  for (int i = 0; i < s.count; ++i) {
    phase -= s.runs[static_cast<size_t>(i)];
    if (phase < 0) return i % 2 == 0;
  }
  return true;
}

// Bresenham from (x0, y0) towards (x1, y1), leaving out the end pixel; the
// pattern of a styled pen goes on from the DC's phase.
void DrawLine(DcObj& dc, const Target& t, int x0, int y0, int x1, int y1) {
  const PenObj& pen = CurrentPen(dc);
  // PS_NULL has no entry in kStyleRuns, so this return must stay ahead of the lookup.
  if (pen.style == PS_NULL) return;
  const PenStyleRuns& style = kStyleRuns[pen.style];
  const int period = StylePeriod(style);
  const uint32_t on = ToPixel(pen.color);
  // In OPAQUE mode the gaps take the background colour; otherwise they leave the destination
  // alone.
  const bool fillGaps = dc.cur.bkMode == OPAQUE;
  const uint32_t gap = ToPixel(dc.cur.bkColor);

  const int dx = std::abs(x1 - x0);
  const int dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  // One pixel per step along the longer axis. From (0, 0) to (4, 2) there are 4 steps, drawing (0,
  // 0), (1, 0), (2, 1) and (3, 1); a line of no length draws nothing.
  const int steps = std::max(dx, dy);
  int err = dx - dy;
  int x = x0;
  int y = y0;
  int phase = dc.cur.penPhase;
  for (int i = 0; i < steps; ++i) {
    const bool draw = period == 1 || StyleOn(style, phase);
    const int px = x + t.ox;
    const int py = y + t.oy;
    if ((draw || fillGaps) && t.Inside(px, py)) t.Put(px, py, draw ? on : gap);
    // Advances for clipped pixels too, so the pattern does not shift where a line enters the
    // visible part.
    if (period > 1) phase = (phase + 1) % period;
    const int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
  dc.cur.penPhase = phase;
}

// BitBlt lets through three raster operations, so the default case is SRCCOPY.
uint32_t Combine(uint32_t dst, uint32_t src, DWORD rop) {
  switch (rop) {
    case SRCAND: return dst & src;
    case SRCPAINT: return dst | src;
    default: return src;
  }
}

// The source pixels of a block, converted for the destination.
std::vector<uint32_t> ReadBlock(const DcObj& src, const Target& st, int x, int y, int width, int height,
                                const DcObj& dst, bool dstMono) {
  std::vector<uint32_t> block(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const uint32_t fore = ToPixel(dst.cur.textColor);
  const uint32_t back = ToPixel(dst.cur.bkColor);
  const uint32_t srcBack = ToPixel(src.cur.bkColor);
  // Source pixels outside the source are black, as from an empty screen.
  RECT whole{0, 0, st.width, st.height};
  // For a window DC the readable part is cut down further to its own area.
  if (src.type == DcObj::Type::Window) IntersectRect(&whole, &whole, &src.area);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const int sx = x + i + st.ox;
      const int sy = y + j + st.oy;
      uint32_t p = 0;
      // Pixels that cannot be read stay 0 but still go through the conversions below: from a
      // monochrome source to a colour destination they come out in the text colour.
      if (st.origin && sx >= whole.left && sx < whole.right && sy >= whole.top && sy < whole.bottom)
        p = *st.At(sx, sy) & 0xFFFFFF;
      // Monochrome to colour takes both colours from the destination DC: 0 becomes its text
      // colour, anything else its background colour.
      if (st.mono && !dstMono) p = p ? back : fore;
      // Colour to monochrome uses the source DC instead: pixels equal to its background colour
      // turn white, all others black.
      if (!st.mono && dstMono) p = p == srcBack ? 0xFFFFFF : 0;
      block[static_cast<size_t>(j) * static_cast<size_t>(width) + i] = p;
    }
  return block;
}

}  // namespace
}  // namespace torva_gdi

using namespace torva_gdi;

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return CLR_INVALID;
  const Target t = ResolveTarget(*dc);
  const int sx = x + t.ox;
  const int sy = y + t.oy;
  if (!t.Inside(sx, sy)) return CLR_INVALID;
  t.Put(sx, sy, ToPixel(color));
  // Read back rather than returning color, so the caller learns what the surface actually holds.
  return ToColorRef(*t.At(sx, sy));
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return CLR_INVALID;
  const Target t = ResolveTarget(*dc);
  const int sx = x + t.ox;
  const int sy = y + t.oy;
  if (!t.Inside(sx, sy)) return CLR_INVALID;
  return ToColorRef(*t.At(sx, sy));
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = dc->cur.pos;
  dc->cur.pos = POINT{x, y};
  // A styled pen starts its pattern afresh after a move, while consecutive LineTo calls carry it
  // on.
  dc->cur.penPhase = 0;
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return FALSE;
  const Target t = ResolveTarget(*dc);
  // With nothing to draw on, the position below still moves but the pen phase stays.
  if (!t.Empty()) DrawLine(*dc, t, dc->cur.pos.x, dc->cur.pos.y, x, y);
  dc->cur.pos = POINT{x, y};
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  DcObj* dc = FindDc(hdc);
  BrushObj* b = Find<BrushObj>(brush, Kind::Brush);
  if (!dc || !rc || !b) return 0;
  const Target t = ResolveTarget(*dc);
  // Nothing visible to fill still counts as success; 0 is kept for a bad DC, rectangle or brush.
  if (!t.Empty()) FillWithBrush(*dc, t, *rc, *b);
  return 1;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  DcObj* d = FindDc(dst);
  DcObj* s = FindDc(src);
  // Tested before the size, so an unsupported operation fails even for an empty block.
  if (!d || !s || (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT)) return FALSE;
  if (width <= 0 || height <= 0) return TRUE;
  const Target dt = ResolveTarget(*d);
  if (dt.Empty()) return TRUE;
  // Read the whole block first: source and destination may overlap.
  const std::vector<uint32_t> block = ReadBlock(*s, ResolveTarget(*s), srcX, srcY, width, height, *d, dt.mono);
  for (int j = 0; j < height; ++j) {
    const int py = y + j + dt.oy;
    // Clipped pixels are skipped without changing i or j, so the rest of the block keeps its
    // alignment with the source.
    if (py < dt.clip.top || py >= dt.clip.bottom) continue;
    for (int i = 0; i < width; ++i) {
      const int px = x + i + dt.ox;
      if (px < dt.clip.left || px >= dt.clip.right) continue;
      uint32_t* p = dt.At(px, py);
      *p = Combine(*p & 0xFFFFFF, block[static_cast<size_t>(j) * static_cast<size_t>(width) + i], rop);
    }
  }
  return TRUE;
}
