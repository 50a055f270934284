/*
 * Divides a rectangle into a grid of views in which cells can be merged into larger views.
 * Division and merging edit a pending grid, while counts and rectangles come from a committed
 * copy, so a series of edits takes effect together when Update is called. Each grid keeps a table
 * with the view id of every cell and derives from it the list of view extents, whose order gives
 * the view index. Those extents are scaled to the outer rectangle when a view is asked for. While
 * maximised, only the active view is valid, and it fills the whole rectangle.
 */
#include "graphicutil/ViewDivider.h"

#include <algorithm>
#include <vector>

#include "stx/assert.h"

namespace GraphicUtil {
namespace GraphicUtil_private {

// A grid of cells, each holding the id of its view, and the views' extents
// in grid units (left column, top row, right column + 1, bottom row + 1).
class CRectDivider {
 public:
  CRectDivider() { SetDivision(1, 1); }

  int GetCol() const { return m_nCol; }
  int GetRow() const { return m_nRow; }
  const std::vector<RECT>& Views() const { return m_vViews; }

  // Gives each cell its own id, which discards earlier merges. Both counts must be positive; the
  // caller checks this.
  void SetDivision(int nCol, int nRow) {
    m_nCol = nCol;
    m_nRow = nRow;
    m_vCells.resize(static_cast<size_t>(nCol) * static_cast<size_t>(nRow));
    for (size_t i = 0; i < m_vCells.size(); ++i) m_vCells[i] = static_cast<int>(i);
    Rebuild();
  }

  // Joins the views at the two cells and everything in the rectangle that spans them. In a 2 x 2
  // grid, merging (0,0) with (1,1) gives all four cells id 0 and leaves one view.
  void Merge(int x1, int y1, int x2, int y2) {
    RECT r;
    const RECT a = BlockRect(x1, y1);
    const RECT b = BlockRect(x2, y2);
    UnionRect(&r, &a, &b);
    const int id = Cell(x1, y1);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) m_vCells[Index(x, y)] = id;
    Rebuild();
  }

 private:
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(m_nCol) + x; }
  int Cell(int x, int y) const { return m_vCells[Index(x, y)]; }

  // The extent of the cell's view, measured along its row and its column.
  RECT BlockRect(int x, int y) const {
    const int id = Cell(x, y);
    // Only one row and one column are followed, so this gives the full extent only for views that
    // are rectangles.
    RECT r{x, y, x + 1, y + 1};
    while (r.left > 0 && Cell(r.left - 1, y) == id) --r.left;
    while (r.right < m_nCol && Cell(r.right, y) == id) ++r.right;
    while (r.top > 0 && Cell(x, r.top - 1) == id) --r.top;
    while (r.bottom < m_nRow && Cell(x, r.bottom) == id) ++r.bottom;
    return r;
  }

  // Numbers the views in reading order from the cell table.
  void Rebuild() {
    m_vViews.clear();
    // Marks the cells that already belong to a listed view; the walk below uses it to find the
    // next free cell.
    std::vector<bool> vec(m_vCells.size(), false);
    for (int x = 0, y = 0; y < m_nRow && x < m_nCol;) {
      const RECT b = BlockRect(x, y);
      m_vViews.push_back(b);
      for (int cy = b.top; cy < b.bottom; ++cy)
        for (int cx = b.left; cx < b.right; ++cx) {
          // A cell covered twice means the views overlap; the walk then stops with the list built
          // so far.
          if (!STX_VERIFY_MSG(vec[Index(cx, cy)] == false, "vec[y * GetCol() + x] == false")) return;
          vec[Index(cx, cy)] = true;
        }
      // A lower right neighbour has to wait. In a 2 x 2 grid whose right column is merged, the
      // neighbour of the top left cell reaches row 2, so the walk goes down first: the left cells
      // become views 0 and 1, and the right column view 2.
      if (b.right < m_nCol && BlockRect(b.right, b.bottom - 1).bottom <= b.bottom) {
        // The block on the right reaches no lower: go on along the row.
        int ty = b.bottom - 1;
        while (ty >= 0 && !vec[Index(b.right, ty)]) --ty;
        x = b.right;
        y = ty + 1;
      } else {
        // On in the row below, at the leftmost free cell under the block.
        y = b.bottom;
        // Below the last row there is nothing left to number.
        if (y >= m_nRow) break;
        int tx = b.right - 1;
        while (tx >= 0 && !vec[Index(tx, y)]) --tx;
        x = tx + 1;
      }
    }
  }

  int m_nCol = 1;
  int m_nRow = 1;
  std::vector<int> m_vCells;
  std::vector<RECT> m_vViews;
};

}  // namespace GraphicUtil_private

class CViewDividerImpl {
 public:
  explicit CViewDividerImpl(CViewDivider* owner) : m_pViewDivider(owner) {}

  GraphicUtil_private::CRectDivider m_committed;
  GraphicUtil_private::CRectDivider m_pending;
  RECT m_rect{};
  bool m_bMaximize = false;
  CViewDivider* m_pViewDivider;

  // Checked against the committed grid, so pending edits do not change which indexes are valid.
  bool CheckIndex(int i) const {
    if (m_bMaximize) return i == m_pViewDivider->GetActive();
    return i >= 0 && i < static_cast<int>(m_committed.Views().size());
  }
};

CViewDivider::CViewDivider() : m_pImpl(std::make_unique<CViewDividerImpl>(this)) {}

// Defined here, where CViewDividerImpl is a complete type, as deleting it through the smart
// pointer requires.
CViewDivider::~CViewDivider() = default;

void CViewDivider::SetActive(int iActive) {
  if (!STX_VERIFY_MSG(iActive >= 0 && iActive < static_cast<int>(GetRectCount()),
                      "iActive >= 0 && iActive < (int)GetRectCount()"))
    return;
  m_iActive = iActive;
}

void CViewDivider::SetDivision(int nCol, int nRow) {
  if (!STX_VERIFY(nCol > 0 && nRow > 0)) return;
  m_pImpl->m_pending.SetDivision(nCol, nRow);
}

void CViewDivider::Merge(int x1, int y1, int x2, int y2) {
  const auto& g = m_pImpl->m_pending;
  auto GetCol = [&g] { return g.GetCol(); };
  auto GetRow = [&g] { return g.GetRow(); };
  // The single & evaluates all four checks, so every bad coordinate is reported; && would stop at
  // the first.
  const bool ok =
      STX_VERIFY_MSG(x1 >= 0 && x1 < static_cast<int>(GetCol()), "x1 >= 0 && x1 < static_cast<int>(GetCol())") &
      STX_VERIFY_MSG(x2 >= 0 && x2 < static_cast<int>(GetCol()), "x2 >= 0 && x2 < static_cast<int>(GetCol())") &
      STX_VERIFY_MSG(y1 >= 0 && y1 < static_cast<int>(GetRow()), "y1 >= 0 && y1 < static_cast<int>(GetRow())") &
      STX_VERIFY_MSG(y2 >= 0 && y2 < static_cast<int>(GetRow()), "y2 >= 0 && y2 < static_cast<int>(GetRow())");
  if (ok) m_pImpl->m_pending.Merge(x1, y1, x2, y2);
}

// The commit comes first because SetActive checks against the new count. With view 3 active and
// only two views left, the active view becomes 1.
void CViewDivider::Update() {
  m_pImpl->m_committed = m_pImpl->m_pending;
  if (GetActive() >= static_cast<int>(GetRectCount())) SetActive(static_cast<int>(GetRectCount()) - 1);
  STX_ASSERT_MSG(CheckIndex(m_pImpl->m_pViewDivider->GetActive()), "CheckIndex(m_pViewDivider->GetActive())");
}

void CViewDivider::SetRect(const RECT& rect) { m_pImpl->m_rect = rect; }

void CViewDivider::SetMaximize(bool bMaximize) { m_pImpl->m_bMaximize = bMaximize; }

bool CViewDivider::IsMaximize() const { return m_pImpl->m_bMaximize; }

size_t CViewDivider::GetRectCount() const { return m_pImpl->m_committed.Views().size(); }

bool CViewDivider::CheckIndex(int i) const { return m_pImpl->CheckIndex(i); }

RECT CViewDivider::GetViewRect(int i) const {
  const RECT& r = m_pImpl->m_rect;
  // When maximised, every other view gets an empty rectangle.
  if (m_pImpl->m_bMaximize) return i == GetActive() ? r : RECT{};
  if (i < 0 || i >= static_cast<int>(GetRectCount())) return RECT{};
  const auto& grid = m_pImpl->m_committed;
  const RECT& g = grid.Views()[static_cast<size_t>(i)];
  // The products are formed in 64 bits so they cannot overflow. Neighbouring views compute their
  // common edge from the same grid line and so meet without a gap: a width of 100 in three columns
  // gives edges at 0, 33, 66 and 100.
  const long long w = r.right - r.left;
  const long long h = r.bottom - r.top;
  return RECT{static_cast<LONG>(r.left + g.left * w / grid.GetCol()), static_cast<LONG>(r.top + h * g.top / grid.GetRow()),
              static_cast<LONG>(r.left + g.right * w / grid.GetCol()),
              static_cast<LONG>(r.top + h * g.bottom / grid.GetRow())};
}

}  // namespace GraphicUtil
