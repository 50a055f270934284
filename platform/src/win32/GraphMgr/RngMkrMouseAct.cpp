// The band-marker mouse action: picking, dragging and drawing band markers.
#include <cmath>
#include <string>

#include "graphmgr/DispSet.h"
#include "graphmgr/DispSetView.h"
#include "MkrMouseActImpl.h"
#include "graphmgr/RngMkrMgr.h"
#include "stx/assert.h"

namespace GraphUtil {

using GraphUtil_private::CRngMkr;

namespace {

enum class Knob { Stop, Start, Center };

// What the band-marker action needs of a display set with a rectangular
// graticule: grid, symbol size h, its half hh, trace index and data colour.
struct BandPlot {
  CRectGrat* grat;
  IScaleInfo* scale;
  RECT grid{};
  int h = 0;
  int hh = 0;
  int iTr = -1;
  COLORREF colour = 0;
  bool vertical;

  // On a graticule of another type grat is null and the rest keeps its defaults. Such a plot must
  // not be asked for pixels, because PixelOf goes through grat.
  BandPlot(IDispSet* disp, bool bVertical)
      : grat(dynamic_cast<CRectGrat*>(disp->GetGratType())), scale(disp->GetScaleInfo()), vertical(bVertical) {
    if (!grat) return;
    grid = grat->GetRect();
    h = grat->GetMargin() - 3;
    hh = h / 2;
    iTr = disp->GetTraceMgr()->GetTraceIndex();
    colour = disp->GetTraceMgr()->GetColors()[0];
  }

  // Pixel column (X band) or row (Y band) of a value, clamped.
  int PixelOf(double v) const {
    // The value is passed as both coordinates because only the one on the band's axis is used.
    const POINT p = grat->ValueToPixel(v, v, scale, true);
    return vertical ? p.y : p.x;
  }
  // Where a value's line meets the knob: above the grid (X) or right of it (Y).
  POINT Anchor(double v) const { return vertical ? POINT{grid.right, PixelOf(v)} : POINT{PixelOf(v), grid.top - 1}; }
  // Centred on the grid's edge, half outside it. For an X band with h = 5, p = 50 and the grid's
  // top at 20, it is hit on columns 45 to 54 and rows 15 to 24.
  RECT KnobSquare(double v) const {
    const int p = PixelOf(v);
    return vertical ? RECT{grid.right - h, p - h, grid.right + h, p + h}
                    : RECT{p - h, grid.top - h, p + h, grid.top + h};
  }
  // Widens the one pixel line to something a pointer can catch: with h = 5, hh is 2 and the strip
  // covers p - 2 to p + 1 across the line.
  RECT LineStrip(double v) const {
    const int p = PixelOf(v);
    return vertical ? RECT{grid.left + h, p - hh, grid.right, p + hh} : RECT{p - hh, grid.top + h, p + hh, grid.bottom};
  }
};

void PaintBand(HDC hdc, HBRUSH brush, int x0, int y0, int x1, int y1) {
  const RECT r{x0, y0, x1 + 1, y1 + 1};  // both ends included
  FillRect(hdc, &r, brush);
}

// The knob at the anchor: a stub out of the grid and a triangle pointing
// into the band (start and stop) or a bar (centre).
void DrawKnob(HDC hdc, HBRUSH brush, const BandPlot& plot, POINT a, Knob knob, bool bFilled) {
  // X band start knob with h = 5 at (50, 19): the stub fills column 50 from row 15 to 19, the
  // slope runs from (50, 19) to (53, 16), and the base lies on row 15 from column 50 to 54. The Y
  // band's knob is the same figure turned on its side.
  const int h = plot.h;
  const int n = h - 1;
  if (plot.vertical) {
    PaintBand(hdc, brush, a.x, a.y, a.x + h - 1, a.y);
    if (knob == Knob::Center) {
      PaintBand(hdc, brush, a.x + n, a.y - n, a.x + n, a.y + n);
      return;
    }
    const int dir = knob == Knob::Stop ? 1 : -1;  // below or above the stub
    for (int i = 0; i < n; ++i) PaintBand(hdc, brush, a.x + i, a.y + dir * i, a.x + i, a.y + dir * i);
    // The pass j = 0 draws the base; the further passes fill the triangle towards the anchor. min
    // and max put the ends in order, since dir can be negative and PaintBand expects the smaller
    // coordinate first.
    for (int j = 0; j < (bFilled ? n : 1); ++j)
      PaintBand(hdc, brush, a.x + n - j, std::min(a.y, a.y + dir * (n - j)), a.x + n - j,
                std::max(a.y, a.y + dir * (n - j)));
    return;
  }
  PaintBand(hdc, brush, a.x, a.y - n, a.x, a.y);
  if (knob == Knob::Center) {
    PaintBand(hdc, brush, a.x - n, a.y - n, a.x + n, a.y - n);
    return;
  }
  const int dir = knob == Knob::Stop ? -1 : 1;  // left or right of the stub
  for (int i = 0; i < n; ++i) PaintBand(hdc, brush, a.x + dir * i, a.y - i, a.x + dir * i, a.y - i);
  // Same scheme as for the Y band, with rows in place of columns: at h = 5 the filled start knob
  // has rows of 5, 4, 3 and 2 pixels from the base down.
  for (int j = 0; j < (bFilled ? n : 1); ++j)
    PaintBand(hdc, brush, std::min(a.x, a.x + dir * (n - j)), a.y - n + j, std::max(a.x, a.x + dir * (n - j)),
              a.y - n + j);
}

// The band's number next to its line, outside the band.
void DrawKnobLabel(HDC hdc, const BandPlot& plot, POINT a, Knob knob, const std::string& text) {
  // An empty text comes from Draw when the trace shows a single band.
  if (text.empty()) return;
  SIZE ext{};
  GetTextExtentPoint32(hdc, text.c_str(), static_cast<int>(text.size()), &ext);
  int left = 0;
  int top = 0;
  if (plot.vertical) {
    left = plot.grid.right - 2 - ext.cx;
    switch (knob) {
      // With the line on row 100 and text 12 high, the stop label starts at row 87, the start
      // label at 102 and the centre label at 94. A Y band's stop is its upper line, so its label
      // goes above.
      case Knob::Stop: top = a.y - ext.cy - 1; break;
      case Knob::Start: top = a.y + 2; break;
      case Knob::Center: top = a.y - ext.cy / 2; break;
      default: STX_ASSERT_MSG(false, "Unexpected knob type."); return;
    }
  } else {
    top = plot.grid.top;
    switch (knob) {
      // An X band has its stop on the right, so that label goes to the right of the line and the
      // start label to the left.
      case Knob::Stop: left = a.x + 2; break;
      case Knob::Start: left = a.x - ext.cx - 1; break;
      case Knob::Center: left = a.x - ext.cx / 2; break;
      default: STX_ASSERT_MSG(false, "Unexpected knob type."); return;
    }
  }
  TextOut(hdc, left, top, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

template class CMouseActMkrPick<CRngMkrMgr, CRngMkr>;

CMouseActRngMkrDef::CMouseActRngMkrDef(CRngMkrMgr* mgr, bool bVertical, HCURSOR cursor)
    : CMouseActMkrPick(mgr, cursor), m_bVertical(bVertical) {}

// HitTest skips sets that fail this, and PickMode relies on it: it uses the plot without testing
// grat.
bool CMouseActRngMkrDef::Pickable(IDispSet* disp) { return dynamic_cast<CRectGrat*>(disp->GetGratType()) != nullptr; }

// The first area containing the point wins, so the order settles overlaps. On a narrow band the
// centre knob comes first, which keeps the band movable as a whole; then the start line goes
// before the stop line. HitTest takes 0 for a miss, so kNone has to be 0.
int CMouseActRngMkrDef::PickMode(IDispSet* disp, const CRngMkr& band, bool, const POINT& pt) {
  const BandPlot plot(disp, m_bVertical);
  const struct {
    RECT area;
    int mode;
  } parts[] = {{plot.KnobSquare(band.GetCenter()), kCenter},
               {plot.LineStrip(band.GetStart()), kStart},
               {plot.LineStrip(band.GetStop()), kStop},
               {plot.KnobSquare(band.GetStart()), kSpan},
               {plot.KnobSquare(band.GetStop()), kSpan}};
  for (const auto& part : parts)
    if (PtInRect(&part.area, pt)) return part.mode;
  return kNone;
}

void CMouseActRngMkrDef::OnDrag(UINT, const POINT& pt, HWND, CDispSetView* view) {
  IDispSet* pDisp = view->GetDispSet(-1);
  if (!STX_VERIFY(pDisp)) return;
  const int iTr = pDisp->GetTraceMgr()->GetTraceIndex();
  // OnLButtonDown made the hit band active, so the drag needs no index of its own.
  const int band = GetRngMkrMgr()->GetActiveMkr(iTr);
  if (band < 0) return;
  const ValuePoint at = pDisp->GetGratType()->PixelToValue(pt, pDisp->GetScaleInfo());
  const double v = m_bVertical ? at.y : at.x;
  switch (GetDragMode()) {
    case kCenter: GetRngMkrMgr()->SetCenter(v, band, iTr); break;
    case kStart: GetRngMkrMgr()->SetStart(v, band, iTr); break;
    case kStop: GetRngMkrMgr()->SetStop(v, band, iTr); break;
    // The span is twice the pointer's distance from the centre: centre 10 and pointer 13 give 6,
    // so 7 to 13. The absolute value makes both end knobs work alike, also when the pointer
    // crosses the centre.
    case kSpan: GetRngMkrMgr()->SetSpan(2 * std::fabs(v - GetRngMkrMgr()->GetCenter(band, iTr)), band, iTr); break;
    default: break;
  }
}

void CMouseActRngMkrDef::Draw(HDC hdc, HDC, IDispSet* disp) {
  const BandPlot plot(disp, m_bVertical);
  if (!plot.grat) return;
  const auto order = GetRngMkrMgr()->GetDrawOrder(plot.iTr);
  if (order.empty()) return;
  HPEN solid = CreatePen(PS_SOLID, 1, plot.colour);
  // PS_DOT works only for pens at most one pixel wide.
  HPEN dotted = CreatePen(PS_DOT, 1, plot.colour);
  HBRUSH brush = CreateSolidBrush(plot.colour);
  // Saves the state before a pen is selected, so that RestoreDC below takes the pens out again.
  BeginMarkerLabels(hdc, plot.colour);
  for (const CRngMkr* band : order) {
    // GetDrawOrder puts the active band last, so its solid lines and filled knobs are painted over
    // the other bands.
    const bool active = band == order.back();
    SelectObject(hdc, active ? solid : dotted);
    // One band alone needs no number.
    const std::string label = order.size() == 1 ? std::string() : std::to_string(band->GetIndex() + 1);
    for (const Knob knob : {Knob::Stop, Knob::Start, Knob::Center}) {
      const double v = knob == Knob::Stop    ? band->GetStop()
                       : knob == Knob::Start ? band->GetStart()
                                             : band->GetCenter();
      const POINT a = plot.Anchor(v);
      // The centre has a knob but no line through the grid.
      if (knob != Knob::Center) {
        if (m_bVertical) {
          MoveToEx(hdc, plot.grid.left, a.y, nullptr);
          // LineTo leaves out its end point, so the line stops one pixel short of grid.right, the
          // column where the knob's stub begins.
          LineTo(hdc, plot.grid.right, a.y);
        } else {
          MoveToEx(hdc, a.x, plot.grid.top, nullptr);
          LineTo(hdc, a.x, plot.grid.bottom);
        }
      }
      DrawKnob(hdc, brush, plot, a, knob, active);
      DrawKnobLabel(hdc, plot, a, knob, label);
    }
  }
  // Pens still selected in a device context must not be deleted, so the restore comes first.
  RestoreDC(hdc, -1);
  DeleteObject(solid);
  DeleteObject(dotted);
  DeleteObject(brush);
}

}  // namespace GraphUtil
