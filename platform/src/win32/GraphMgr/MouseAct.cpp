/*
 * Draws mouse actions over the sets of a view and implements three of them: moving the reference
 * position, shifting the Y axis and picking a title line. The first two hit-test the sets from the
 * top down, then let the drag work on the set that GetDispSet(-1) returns. The Y axis drag needs
 * the button press first, because that stores the value which then follows the pointer.
 */
#include "graphmgr/MouseAct.h"

#include <algorithm>

#include "graphmgr/DispSet.h"
#include "graphmgr/DispSetView.h"
#include "stx/assert.h"

namespace GraphUtil {
namespace {

// Fraction of the grid height at a pointer row (0 at the bottom edge).
double RowFraction(const RECT& grid, int y) {
  // The minimum of 1 avoids a division by zero for a collapsed grid. For a grid from row 100 to
  // 500, row 200 gives 0.75; rows outside the grid give values below 0 or above 1.
  const int height = std::max(1, static_cast<int>(grid.bottom - grid.top));
  return static_cast<double>(grid.bottom - y) / height;
}

// The view's sets from the top (the active one) down, until one is hit.
template <typename Hit>
IDispSet* FirstFromTop(CDispSetView* view, Hit hit) {
  // Sets later in the list are painted over earlier ones, so walking it backwards finds the one
  // the user sees on top.
  const auto& sets = view->GetDrawList();
  for (auto it = sets.rbegin(); it != sets.rend(); ++it)
    if (hit(*it)) return *it;
  return nullptr;
}

}  // namespace

// Falls back to the arrow when the named cursor cannot be loaded. Predefined system cursors are
// shared, so nobody has to destroy the handle.
HCURSOR LoadSystemCursor(const char* name) {
  HCURSOR cursor = LoadCursor(nullptr, name);
  return cursor ? cursor : LoadCursor(nullptr, IDC_ARROW);
}

void CMouseActBase::DrawAll(HDC hdc, HDC hdcBack, CDispSetView* view) {
  if (!view->IsVisible()) return;
  for (CDispSetBase* disp : view->GetDrawList()) Draw(hdc, hdcBack, disp);
}

void CMouseActBase::AnnotateAll(CDispSetView* view) {
  if (!view->IsVisible()) return;
  for (CDispSetBase* disp : view->GetDrawList()) AddAnnotation(disp);
}

// Reference position -------------------------------------------------------------

CMouseActRefPosDef::CMouseActRefPosDef() : CMouseActBase(LoadSystemCursor(IDC_SIZENS)) {}

IDispSet* CMouseActRefPosDef::HitTest(UINT, const POINT& pt, CDispSetView* pView) {
  if (!STX_VERIFY(pView)) return nullptr;
  return FirstFromTop(pView,
                      [&](CDispSetBase* d) { return d->GetCurrentGrat()->HitTestRefMarker(pt, d->GetScaleInfo()); });
}

void CMouseActRefPosDef::OnDrag(UINT, const POINT& pt, HWND, CDispSetView* pView) {
  if (!STX_VERIFY(pView)) return;
  CDispSetBase* top = pView->GetDispSet(-1);
  if (!top) return;
  top->SetChanged();
  CDivAxis* pDivAxis = top->GetScale().GetDivAxis(false);
  const int d = pDivAxis->GetDivisions();
  const RECT grid = top->GetCurrentGrat()->GetRect();
  // Whole divisions counted from the bottom line, halves rounded up.
  const double q = static_cast<double>(grid.bottom - grid.top) / d;
  // With a 400 pixel grid and 8 divisions q is 50: a pointer 130 pixels above the bottom gives 155
  // / 50, so level 3. The clamp holds the level on the scale when the pointer leaves the grid.
  const int level = std::clamp(static_cast<int>((grid.bottom - pt.y + q / 2) / q), 0, d);
  // Most pointer moves stay within one division; the test spares the axis a repeated set.
  if (level != pDivAxis->GetRefPos()) pDivAxis->SetRefPos(level);
}

// Y scale --------------------------------------------------------------------------

CMouseActRangeDef::CMouseActRangeDef() : CMouseActBase(LoadSystemCursor(IDC_SIZENS)) {}

IDispSet* CMouseActRangeDef::HitTest(UINT, const POINT& pt, CDispSetView* pView) {
  if (!STX_VERIFY(pView)) return nullptr;
  return FirstFromTop(pView, [&](CDispSetBase* d) { return d->GetCurrentGrat()->HitTestLabels(pt); });
}

// Remembers the axis value under the pointer for OnDrag.
void CMouseActRangeDef::OnLButtonDown(UINT, const POINT& pt, HWND, IDispSet* disp) {
  const RECT grid = disp->GetGratType()->GetRect();
  m_dGrabbed = disp->GetScaleInfo()->GetYAxis()->GetValueAt(RowFraction(grid, pt.y));
}

void CMouseActRangeDef::OnDrag(UINT, const POINT& pt, HWND, CDispSetView* pView) {
  if (!STX_VERIFY(pView)) return;
  CDispSetBase* top = pView->GetDispSet(-1);
  if (!top) return;
  top->SetChanged();
  const RECT grid = top->GetCurrentGrat()->GetRect();
  // Passes the new row together with the grabbed value, not a pixel difference, so rounding does
  // not add up over many moves.
  top->GetScaleInfo()->GetYAxis()->MoveTo(RowFraction(grid, pt.y), m_dGrabbed);
}

// Title lines ----------------------------------------------------------------------

CMouseActTitleDef::CMouseActTitleDef() : CMouseActBase(LoadSystemCursor(IDC_ARROW)) {}

IDispSet* CMouseActTitleDef::HitTest(UINT, const POINT& pt, CDispSetView* pView) {
  if (!STX_VERIFY(pView)) return nullptr;
  const int h = pView->GetTitleHeight();
  // Besides hiding the lines, h <= 0 would break the division below.
  if (!pView->IsVisible() || h <= 0 || pView->GetDispSetCount() == 0) return nullptr;
  const RECT& r = pView->GetRect();
  if (pt.y < r.top || pt.x < r.left || pt.x > r.right) return nullptr;
  return pView->GetDispSet((pt.y - r.top) / h);
}

}  // namespace GraphUtil
