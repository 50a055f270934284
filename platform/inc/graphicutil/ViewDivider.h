#pragma once
// Splits a rectangle into numbered views on a grid of cells (nCol x nRow),
// where neighbouring cells may be merged into one view. Views are numbered
// in reading order: along the top while the block on the right reaches no
// lower than the current one, then on in the row below.
//
// A new layout is built on a pending grid (SetDivision, Merge) and takes
// effect with Update, so the views in use stay valid meanwhile. While
// maximized, the active view gets the whole rectangle and the others none.
// UI thread only.
#include <memory>

#include "win/win.h"

namespace GraphicUtil {

class CViewDividerImpl;

class CViewDivider {
 public:
  CViewDivider();
  virtual ~CViewDivider();
  CViewDivider(const CViewDivider&) = delete;
  CViewDivider& operator=(const CViewDivider&) = delete;

  // The active view; an index outside the committed views is refused.
  // Derived dividers override SetActive to follow changes.
  virtual void SetActive(int iActive);
  virtual int GetActive() const { return m_iActive; }

  // Pending grid: every cell its own view. Both counts at least 1.
  void SetDivision(int nCol, int nRow);
  // Pending grid: the blocks of the two corner cells and everything between
  // them become one view with the id of cell (x1, y1).
  void Merge(int x1, int y1, int x2, int y2);
  // Commits the pending grid; the active view is held within the new views.
  void Update();

  void SetRect(const RECT& rect);
  void SetMaximize(bool bMaximize);
  bool IsMaximize() const;

  size_t GetRectCount() const;
  // Whether view i can be shown: only the active one while maximized.
  bool CheckIndex(int i) const;
  // Pixel rectangle of view i; adjacent views share their edges exactly.
  RECT GetViewRect(int i) const;

 private:
  std::unique_ptr<CViewDividerImpl> m_pImpl;
  int m_iActive = 0;
};

}  // namespace GraphicUtil
