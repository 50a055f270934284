// The marker mouse action: picking, dragging and drawing markers.
#include <string>

#include "graphmgr/DispSet.h"
#include "graphmgr/DispSetView.h"
#include "MkrMouseActImpl.h"
#include "graphmgr/MkrMgr.h"
#include "stx/assert.h"

namespace GraphUtil {
namespace {

// What the marker action needs of a display set: its graticule, scales,
// active trace, trace index, symbol size h and data colour.
struct MkrPlot {
  IGratType* grat;
  IScaleInfo* scale;
  ITraceInfo* trace;
  RECT grid;
  int h;
  int iTr;
  COLORREF colour;

  // grat is declared before grid and h because both are read through it during initialisation. The
  // trace can be null, so callers test it before they ask for positions or values.
  explicit MkrPlot(IDispSet* disp)
      : grat(disp->GetGratType()),
        scale(disp->GetScaleInfo()),
        trace(disp->GetTraceMgr()->GetTraceInfo(-1)),
        grid(grat->GetRect()),
        h(grat->GetMargin() - 3),
        iTr(disp->GetTraceMgr()->GetTraceIndex()),
        colour(disp->GetTraceMgr()->GetColors()[0]) {}

  // Pixel of the trace's value at a fractional point index, clamped.
  POINT ValueAt(double pos) const {
    const ValuePoint v = grat->GetPointAt(pos, scale, trace);
    return grat->ValueToPixel(v.x, v.y, scale, true);
  }
};

void PaintRun(HDC hdc, HBRUSH brush, int x0, int x1, int y) {
  // FillRect leaves out the right and bottom edges, so x1 is exclusive and y + 1 gives a run one
  // pixel high.
  const RECT r{x0, y, x1, y + 1};
  FillRect(hdc, &r, brush);
}

// The foot below the graticule: a triangle pointing up at (fx, bottom),
// filled for the active marker.
void DrawFoot(HDC hdc, HBRUSH brush, int fx, int bottom, int h, bool bFilled) {
  // With h = 5 the sloping sides take rows bottom to bottom + 3, and the base on row bottom + 4
  // runs from fx - 4 to fx + 4.
  for (int i = 0; i <= h - 2; ++i) {
    PaintRun(hdc, brush, fx - i, fx - i + 1, bottom + i);
    PaintRun(hdc, brush, fx + i, fx + i + 1, bottom + i);
  }
  PaintRun(hdc, brush, fx - h + 1, fx + h, bottom + h - 1);
  if (!bFilled) return;
  // Fills upwards from the base, one pixel less on either side per row: with h = 5 from fx - 3..fx
  // + 3 down to fx - 1..fx + 1 just below the tip.
  for (int j = 1; j <= h - 2; ++j) PaintRun(hdc, brush, fx - h + 1 + j, fx + h - j, bottom + h - 1 - j);
}

}  // namespace

template class CMouseActMkrPick<CMkrMgr, GraphUtil_private::CMkr>;

CMouseActMkrDef::CMouseActMkrDef(CMkrMgr* mgr) : CMouseActMkrPick(mgr, LoadSystemCursor(IDC_SIZEWE)) {}

// HitTest stores the result as the drag mode: 1 starts a drag, 0 makes it try the next marker.
int CMouseActMkrDef::PickMode(IDispSet* disp, const GraphUtil_private::CMkr& mkr, bool drawnLast, const POINT& pt) {
  const MkrPlot plot(disp);
  if (!plot.trace) return 0;
  const double p = GetMkrMgr()->GetMkrIndex(mkr.index, plot.iTr);
  const int h = plot.h;
  const int x = plot.grat->PosToPixel(p, plot.scale, plot.trace);
  // PtInRect excludes the right and bottom edges; the + 1 keeps the area symmetric around the
  // foot's column and the grid's bottom row.
  const RECT foot{x - h, plot.grid.bottom - h, x + h + 1, plot.grid.bottom + h + 1};
  if (PtInRect(&foot, pt)) return 1;
  const POINT at = plot.ValueAt(p);
  // The active marker's symbol points down onto the trace from above.
  const int top = drawnLast ? at.y - 6 * h : at.y;
  // With h = 5 and the trace at row 100, the active marker is hit on rows 70 to 99 and another one
  // on rows 100 to 129.
  const RECT symbol{at.x - h, top, at.x + h, top + 6 * h};
  return PtInRect(&symbol, pt) ? 1 : 0;
}

// Moves the active marker of the trace, not m_iHit: OnLButtonDown has already made the hit marker
// active. After a miss or a button release the mode is 0 and nothing moves.
void CMouseActMkrDef::OnDrag(UINT, const POINT& pt, HWND, CDispSetView* view) {
  if (GetDragMode() != 1) return;
  IDispSet* pDisp = view->GetDispSet(-1);
  if (!STX_VERIFY(pDisp)) return;
  const MkrPlot plot(pDisp);
  if (!plot.trace) return;
  const double p = plot.grat->PixelToPos(pt.x, plot.scale, plot.trace);
  CMkrMgr* mgr = GetMkrMgr();
  mgr->PlaceMkr(p, mgr->GetActiveMkr(plot.iTr), plot.iTr);
}

void CMouseActMkrDef::Draw(HDC hdc, HDC, IDispSet* disp) {
  const MkrPlot plot(disp);
  if (!plot.trace) return;
  const auto order = GetMkrMgr()->GetDrawOrder(plot.iTr);
  if (order.empty()) return;
  HPEN pen = CreatePen(PS_SOLID, 1, plot.colour);
  HBRUSH brush = CreateSolidBrush(plot.colour);
  // Must come before the pen is selected: the state saved here still holds the previous pen, which
  // RestoreDC puts back.
  BeginMarkerLabels(hdc, plot.colour);
  SIZE digit{};
  GetTextExtentPoint32(hdc, "0", 1, &digit);
  const int cy = digit.cy;
  SelectObject(hdc, pen);
  const bool refOn = GetMkrMgr()->GetRefMkrState(plot.iTr);
  const int ref = GetMkrMgr()->GetRefMkr(plot.iTr);
  for (const GraphUtil_private::CMkr* mkr : order) {
    const bool active = mkr == order.back();
    const double p = GetMkrMgr()->GetMkrIndex(mkr->index, plot.iTr);
    const POINT at = plot.ValueAt(p);
    const bool labelled = !(refOn && mkr->index == ref);
    // Negative goes up the screen. With a text height of 12 the active symbol reaches 12 pixels
    // above the trace, another one 12 below, and the unlabelled reference marker half of that.
    int d = active ? -cy : cy;
    if (!labelled) d /= 2;
    MoveToEx(hdc, at.x, at.y, nullptr);
    LineTo(hdc, at.x - cy / 3, at.y + d);
    LineTo(hdc, at.x + cy / 3, at.y + d);
    LineTo(hdc, at.x, at.y);
    if (labelled) {
      const std::string text = std::to_string(mkr->index + 1);
      SIZE ext{};
      GetTextExtentPoint32(hdc, text.c_str(), static_cast<int>(text.size()), &ext);
      const int top = active ? at.y - cy + 1 - ext.cy : at.y + cy + 1;
      TextOut(hdc, at.x - ext.cx / 2, top, text.c_str(), static_cast<int>(text.size()));
    }
    DrawFoot(hdc, brush, plot.grat->PosToPixel(p, plot.scale, plot.trace), plot.grid.bottom, plot.h, active);
  }
  // The pen has to be out of the device context before it is deleted. The brush is passed to
  // FillRect and not selected.
  RestoreDC(hdc, -1);
  DeleteObject(pen);
  DeleteObject(brush);
}

}  // namespace GraphUtil
