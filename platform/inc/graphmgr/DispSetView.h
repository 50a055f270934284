#pragma once
// The views (panes) of a graph area. The area is split into views on a grid
// of cells by a view divider; the display sets of the enabled traces are
// dealt out over the views, several on top of each other in one view, each
// with its own title line, bottom label line, Y-label column and traces on
// one shared grid. Grids and labels are drawn into an off-screen DC and
// copied, so an unchanged graph is not drawn again. The graph manager owns
// one view manager. UI thread only.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "gdi/gdi.h"

namespace GraphicUtil {
class CViewDivider;
}
namespace TextView {
class CTextView;
}

namespace GraphUtil {

class CActivator;
class CDispSetBase;
class CDispSetInst;
class CMouseActBase;

class CDispSetView {
 public:
  // Label modes: one Y-label column for the view, or one per labelled set
  // alternating left and right.
  static constexpr int kSharedLabels = 1;
  static constexpr int kAlternateLabels = 2;

  explicit CDispSetView(CActivator* traces);
  virtual ~CDispSetView() = default;
  CDispSetView(const CDispSetView&) = delete;
  CDispSetView& operator=(const CDispSetView&) = delete;

  bool AddDispSet(CDispSetBase* disp);
  void Clear();
  // Moves the active trace's set to the end of the drawing order.
  void BringActiveToTop();
  // i < 0: the topmost set after BringActiveToTop (null when empty);
  // otherwise set i in assignment order, null beyond the end.
  CDispSetBase* GetDispSet(int i);
  int GetDispSetCount() const { return static_cast<int>(m_vDispSetP.size()); }
  // Drawing order: the last is the topmost.
  const std::list<CDispSetBase*>& GetDrawList() const { return m_drawList; }

  bool IsVisible() const { return m_bVisible; }
  void SetVisible(bool bVisible) { m_bVisible = bVisible; }
  const RECT& GetRect() const { return m_rect; }
  // Takes the rectangle; a new one marks the view dirty.
  void SetRect(const RECT& rect);
  // Height of one title or label line, measured at each draw.
  int GetTitleHeight() const { return m_nTitleHeight; }
  // What the title line of the view's set disp leaves free to its right
  // (after a character's width) in the font selected into hdc, where an
  // instrument may put a read-out without covering the title; empty when
  // disp is not the view's or its title fills the line.
  RECT TitleRoom(HDC hdc, const CDispSetBase* disp) const;
  bool IsDirty() const { return m_bDirty; }
  void SetDirty() { m_bDirty = true; }
  void SetLabelMode(int mode) { m_nLabelMode = mode; }
  int GetLabelMode() const { return m_nLabelMode; }

  // Background, title lines, bottom labels, grids (from the kept image when
  // nothing changed) and traces.
  void DrawBackground(HDC hdc, HDC hdcBack, COLORREF bk);

  // Mouse, with the graph's actions in table order. A hit activates the hit
  // set's trace, starts the action and captures the mouse for hwnd.
  bool OnLButtonDown(UINT flags, const POINT& pt, HWND hwnd, const std::vector<CMouseActBase*>& actions);
  void OnMouseMove(UINT flags, const POINT& pt, HWND hwnd, const std::vector<CMouseActBase*>& actions);
  void OnLButtonUp(UINT flags, const POINT& pt, HWND hwnd);
  bool HasCapture() const { return m_pCaptured != nullptr; }

  // Margin around a grid area of the given size: 7 .. 10 pixels.
  static int GetMargin(const RECT& area);

 private:
  int ActiveTrace() const;
  void DrawTitles(HDC hdc, RECT& r, COLORREF bk);
  void DrawLabels(HDC hdc, RECT& r, COLORREF bk);
  void DrawGrids(HDC hdc, HDC hdcBack, RECT& r, COLORREF bk);
  void LayoutLabelColumns(HDC hdc, RECT& r, int margin);

  CMouseActBase* m_pCaptured = nullptr;
  bool m_bVisible = true;
  RECT m_rect{};
  std::vector<CDispSetBase*> m_vDispSetP;
  std::list<CDispSetBase*> m_drawList;
  int m_nTitleHeight = 0;
  int m_nLead = 0;
  bool m_bDirty = true;
  int m_nLabelMode = kSharedLabels;
  CActivator* m_pTraces;
  bool m_bOverlay = true;
  // Where the grid image was drawn last: a layout that moved it redraws it.
  RECT m_rcGridArea{};
  RECT m_rcGrid{};
};

class CDispSetViewMgr {
 public:
  explicit CDispSetViewMgr(CActivator* traces);
  virtual ~CDispSetViewMgr();
  CDispSetViewMgr(const CDispSetViewMgr&) = delete;
  CDispSetViewMgr& operator=(const CDispSetViewMgr&) = delete;

  // The sets of the enabled traces, in trace order.
  void RebuildShownSets(const std::vector<std::unique_ptr<CDispSetInst>>& all);
  // The actions, in table order (null entries left out).
  void RebuildActions(const std::vector<CMouseActBase*>& actions);
  void EnsureViews(int n);
  // Commits the divider's pending grid and makes enough views.
  void UpdateLayout();
  // iView < 0: every view; an index beyond the views throws std::out_of_range.
  void SetDirty(int iView);
  void Relayout();
  void AssignDispSets();
  void Draw(HDC hdc, HDC hdcBack, COLORREF bk, HFONT hFont);

  GraphicUtil::CViewDivider& GetDivider() { return *m_pDivider; }
  void SetMaximize(bool bMaximize);
  bool IsMaximize() const;
  void SetRect(const RECT& rect) { m_rect = rect; }
  const RECT* GetRect() const { return &m_rect; }
  void SetUseAltTitle(bool bAlt) { m_bAltTitle = bAlt; }
  void SetHeaderColor(COLORREF col) { m_crHeader = col; }
  COLORREF GetHeaderColor() const { return m_crHeader; }
  void SetLabelMode(int mode);

  int GetViewCount() const { return static_cast<int>(m_vDispSetViewP.size()); }
  CDispSetView* GetView(int i) { return m_vDispSetViewP.at(static_cast<size_t>(i)).get(); }
  const std::vector<CDispSetInst*>& GetShownSets() const { return m_vShown; }

  bool OnLButtonDown(UINT flags, const POINT& pt, HWND hwnd);
  void OnMouseMove(UINT flags, const POINT& pt, HWND hwnd);
  void OnLButtonUp(UINT flags, const POINT& pt, HWND hwnd);

 private:
  int DividerViewCount() const;
  void DrawAnnotation(HDC hdc, CDispSetView& view, HFONT hFont);

  std::vector<std::unique_ptr<CDispSetView>> m_vDispSetViewP;
  std::vector<CDispSetInst*> m_vShown;
  std::vector<CMouseActBase*> m_vActions;
  CDispSetView* m_pCaptured = nullptr;
  RECT m_rect{};
  std::unique_ptr<GraphicUtil::CViewDivider> m_pDivider;
  // Lays out and draws the annotation boxes; kept for the fonts it makes.
  std::unique_ptr<TextView::CTextView> m_pAnnotation;
  COLORREF m_crHeader = PALETTERGB(255, 255, 255);
  CActivator* m_pTraces;
  bool m_bAltTitle = true;
};

}  // namespace GraphUtil
