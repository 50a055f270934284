/*
 * Lays out and paints a bar of short text items, in rows or in one column, and takes the bar's
 * space out of the caller's rectangle. Items sit in three groups: 0 runs from the start, 1 from
 * the end and 2 in the middle. The layout calls rebuild the items through AddItems, measure them,
 * and set m_rect and m_nRow. Paint then draws the rings and the fill and picks PaintRows or
 * PaintColumn by the sign of m_nRow: positive for rows, negative for a column, zero for no items.
 * Draw skips the measuring and paints in the m_rect already set.
 */
#include "StatArea/StatArea.h"

#include <algorithm>

#include "graphicutil/g_util_win32.h"
#include "stx/assert.h"
#include "win32/Win32Util.h"

namespace StatArea {

using GraphicUtil::DrawFrameRect;
using GraphicUtil::FillSolidRect;

namespace {

UINT AlignFormat(int alignment) {
  return alignment < 0 ? DT_LEFT : alignment > 0 ? DT_RIGHT : DT_CENTER;
}

GraphicUtil::GradientTable Gradient(int offset) {
  GraphicUtil::GradientTable t;
  t.Init(offset);
  return t;
}

// Frame colours of ring i: top and left, then bottom and right.
COLORREF RingTopLeft(const GraphicUtil::GradientTable& t, int i, int nEdge) { return t.GetColor(15 - (5 * i) / nEdge); }
// Both sides move towards the fill, entry 10, from ring to ring. With nEdge = 3 and e = 5 the top
// and left take entries 15, 14, 12 and the bottom and right 5, 6, 8. nEdge must not be 0; the
// callers loop over the rings, so with none they don't get here.
COLORREF RingBottomRight(const GraphicUtil::GradientTable& t, int i, int nEdge, int e) {
  return t.GetColor((e * i) / nEdge - e + 10);
}

// The item's place at the left or right of a row's free rectangle r.
RECT PlaceInRow(RECT& r, int width, bool fromLeft, int gap) {
  STX_ASSERT_MSG(!Win32Util::IsRectReverse(r), "status item placed in a reversed rectangle");
  // An item wider than the free space is cut to it. The free side moves past the item and the gap
  // but stops at the far edge, so r does not turn over: 30 wide in 0 to 100 from the left takes 0
  // to 30 and leaves 31 to 100.
  const int w = std::min(width, static_cast<int>(r.right - r.left));
  RECT q = r;
  if (fromLeft) {
    q.right = r.left + w;
    r.left = std::min(static_cast<LONG>(r.left + w + gap), r.right);
  } else {
    q.left = r.right - w;
    r.right = std::max(static_cast<LONG>(r.right - w - gap), r.left);
  }
  return q;
}

// The item's place at the top or bottom of a column's free rectangle r;
// false when it does not fit.
bool PlaceInColumn(RECT& r, int h, bool fromTop, int gap, RECT& q) {
  // On false neither r nor q is written, so the caller may use q only after true.
  if (r.right <= r.left || h <= 0 || r.bottom - r.top < h) return false;
  q = r;
  if (fromTop) {
    q.bottom = r.top + h;
    r.top = std::min(static_cast<LONG>(r.top + h + gap), r.bottom);
  } else {
    q.top = r.bottom - h;
    r.bottom = std::max(static_cast<LONG>(r.bottom - h - gap), r.top);
  }
  return true;
}

}  // namespace

// One row of the row layout: its free rectangle and the items it holds.
struct CStatAreaBase::Row {
  RECT bounds;
  // Shrinks from both sides as items are placed, while bounds keeps the whole row for the
  // justified pass and the heights.
  RECT free;
  // Points at an item owned by m_groups, so a Row must not outlive a Reset. The width is the one
  // granted by PlaceInRow, which may be less than the item asked for.
  struct Placed {
    const CStatItem* item;
    int width;
    bool fromLeft;
  };
  std::vector<Placed> items;
};

CStatAreaBase::CStatAreaBase(int nEdge, bool justify, bool hideWhenEmpty)
    : m_nEdge(std::max(nEdge, 0)), m_bJustify(justify), m_bHideWhenEmpty(hideWhenEmpty) {
  STX_ASSERT(nEdge >= 0);
  // Forced, so that a font exists before the first layout whatever height is stored.
  SetFontHeight(13, true);
}

CStatAreaBase::~CStatAreaBase() {
  if (m_hFont) DeleteObject(m_hFont);
}

void CStatAreaBase::AddItem(int group, const std::string& text, bool framed, int width, int align) {
  if (!STX_VERIFY(group >= 0 && group < 3)) return;
  auto item = std::make_unique<CStatItem>();
  item->text = text;
  item->framed = framed;
  item->width = width;
  item->alignment = align == kAlignLeft ? -1 : align == kAlignRight ? 1 : 0;
  m_groups[group].push_back(std::move(item));
}

void CStatAreaBase::AddColorItem(int group, const std::string& text, bool framed, int width, int align,
                                 COLORREF textColour, COLORREF backColour) {
  AddItem(group, text, framed, width, align);
  // AddItem has already reported a bad group and added nothing; without this second test back()
  // would be taken from a group that doesn't exist.
  if (group < 0 || group >= 3) return;
  CStatItem& item = *m_groups[group].back();
  item.coloured = true;
  item.textColour = textColour;
  item.backColour = backColour;
}

void CStatAreaBase::SetFontHeight(int height, bool force) {
  // Layouts ask for a height each time, so an unchanged one keeps its font. The old font must not
  // be selected in a DC when it is deleted, which is why the measuring and painting code restores
  // the DC.
  if (!force && height == m_nFontHeight && m_hFont) return;
  m_nFontHeight = height;
  if (m_hFont) DeleteObject(m_hFont);
  m_hFont = CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH, m_sFace.c_str());
}

void CStatAreaBase::SetRect(const RECT& rect, int rows) {
  m_nRow = rows;
  // The reverse of the height in LayoutRows. With an edge of 2 and two rows, a height of 38 gives
  // (38 - 4 - 2) / 2 - 3 = 13, and LayoutRows turns 13 back into 2 * 16 + 4 + 2 = 38. With no
  // rows, or a column, the font stays.
  if (rows > 0) SetFontHeight((rect.bottom - rect.top - 2 * m_nEdge - 2) / rows - 3, false);
  m_rect = rect;
}

void CStatAreaBase::Reset() {
  for (auto& group : m_groups) group.clear();
  AddItems();
}

int CStatAreaBase::ItemWidth(HDC hdc, const CStatItem& item) const {
  const int saved = SaveDC(hdc);
  // The width has to be taken in the font the item is drawn with, not in the one the caller had
  // selected.
  SelectObject(hdc, m_hFont);
  const int w = RowItemWidth(item, hdc);
  RestoreDC(hdc, saved);
  return w;
}

int CStatAreaBase::ItemHeight(HDC hdc, const CStatItem& item) const {
  if (item.text.empty()) return 0;
  const int saved = SaveDC(hdc);
  SelectObject(hdc, m_hFont);
  RECT r{0, 0, 0, 0};
  const int h = DrawText(hdc, item.text.c_str(), static_cast<int>(item.text.size()), &r, DT_CALCRECT | DT_NOPREFIX);
  RestoreDC(hdc, saved);
  // Two pixels more than the text, one each for the top and bottom line of a framed item. An item
  // without text has height 0 and is left out of a column.
  return h + 2;
}

int CStatAreaBase::CountRows(HDC hdc, int availableWidth, int maxRows) const {
  // One flow: the start items, the centre items, the end items from the last.
  std::vector<const CStatItem*> flow;
  for (const auto& item : m_groups[0]) flow.push_back(item.get());
  for (const auto& item : m_groups[2]) flow.push_back(item.get());
  // PaintRows places the end items from the right of the last row inwards, so in reading order the
  // last one added comes first.
  for (auto it = m_groups[1].rbegin(); it != m_groups[1].rend(); ++it) flow.push_back(it->get());
  const int saved = SaveDC(hdc);
  SelectObject(hdc, m_hFont);
  int used = 0, inRow = 0, rows = 1;
  for (int pos = 0; pos < static_cast<int>(flow.size()); ++pos)
    RowWrapStep(flow, pos, used, inRow, rows, availableWidth, hdc);
  RestoreDC(hdc, saved);
  // rows starts at 1; if nothing took any width, that row is empty and doesn't count. A negative
  // maxRows means no limit.
  if (used == 0) rows -= 1;
  return maxRows >= 0 ? std::min(rows, maxRows) : rows;
}

int CStatAreaBase::MaxItemWidth(HDC hdc, int limit) const {
  int widest = 0;
  for (const auto& group : m_groups)
    for (const auto& item : group) widest = std::max(widest, ItemWidth(hdc, *item));
  return limit >= 0 ? std::min(widest, limit) : widest;
}

void CStatAreaBase::LayoutRows(HDC hdc, RECT& rect, bool atTop, int maxRows) {
  Reset();
  // The 3 pixels besides the rings are the dark line at the right, which Paint leaves out of work,
  // and the one-pixel margin on both sides of the items.
  m_nRow = CountRows(hdc, rect.right - rect.left - 2 * m_nEdge - 3, maxRows);
  if (!STX_VERIFY(m_nRow >= 0)) m_nRow = 0;
  // An empty m_rect makes Paint return at once, and rect is left whole, so a hidden bar takes no
  // space.
  if (m_nRow == 0 && m_bHideWhenEmpty) {
    m_rect = RECT{0, 0, 0, 0};
    return;
  }
  // A row is the font height plus 3. One row of font 13 with an edge of 2 makes 16 + 4 + 2 = 22.
  // The bar is cut to rect if that is too much, and rect keeps what remains for the next area.
  const int h = m_nRow * (m_nFontHeight + 3) + 2 * m_nEdge + 2;
  m_rect = rect;
  if (atTop) {
    m_rect.bottom = std::min(static_cast<LONG>(rect.top + h), rect.bottom);
    rect.top = m_rect.bottom;
  } else {
    m_rect.top = std::max(static_cast<LONG>(rect.bottom - h), rect.top);
    rect.bottom = m_rect.top;
  }
}

void CStatAreaBase::LayoutColumn(HDC hdc, RECT& rect, bool atLeft, int width) {
  Reset();
  // Marks the column layout for Paint and PaintOpenSide.
  m_nRow = -1;
  if (width < 0) width = MaxItemWidth(hdc, -1);
  if (width == 0 && m_bHideWhenEmpty) {
    m_rect = RECT{0, 0, 0, 0};
    return;
  }
  // The same 3 pixels as in LayoutRows: a width of 40 with an edge of 2 needs 47, which leaves
  // exactly 40 for the items.
  const int w = std::min(width + 2 * m_nEdge + (width == 0 ? 2 : 3), static_cast<int>(rect.right - rect.left));
  m_rect = rect;
  if (atLeft) {
    m_rect.right = rect.left + w;
    rect.left = m_rect.right;
  } else {
    m_rect.left = rect.right - w;
    rect.right = m_rect.left;
  }
}

void CStatAreaBase::LayoutRowsAndPaint(HDC hdc, RECT& rect, bool atTop, int colourOffset, int maxRows,
                                       bool openStart, bool openEnd) {
  LayoutRows(hdc, rect, atTop, maxRows);
  Paint(hdc, colourOffset, openStart, openEnd);
}

void CStatAreaBase::LayoutColumnAndPaint(HDC hdc, RECT& rect, bool atLeft, int colourOffset, int width,
                                         bool openStart, bool openEnd) {
  LayoutColumn(hdc, rect, atLeft, width);
  Paint(hdc, colourOffset, openStart, openEnd);
}

void CStatAreaBase::Draw(HDC hdc, int colourOffset, bool openStart, bool openEnd) {
  // The layout calls reset the items themselves; here nothing else would refresh them.
  Reset();
  Paint(hdc, colourOffset, openStart, openEnd);
}

void CStatAreaBase::Paint(HDC hdc, int offset, bool openStart, bool openEnd) {
  if (IsRectEmpty(&m_rect)) return;
  const int saved = SaveDC(hdc);
  SelectObject(hdc, m_hFont);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, offset < 0 ? RGB(255, 255, 255) : RGB(0, 0, 0));
  DrawFrameRect(hdc, m_rect, RGB(0, 0, 0), RGB(0, 0, 0));
  // Starts at the same corner as the dark frame but ends one pixel short of it, so the rings or
  // the fill cover its top and left lines and only the right and bottom lines remain.
  RECT work{m_rect.left, m_rect.top, m_rect.right - 1, m_rect.bottom - 1};
  const GraphicUtil::GradientTable t = Gradient(offset);
  const int e = offset < 1 ? 3 : 5;
  for (int i = 0; i < m_nEdge; ++i) {
    work = DrawFrameRect(hdc, work, RingTopLeft(t, i, m_nEdge), RingBottomRight(t, i, m_nEdge, e));
    // The area is too small for its rings. The DC must be restored on this way out too.
    if (Win32Util::IsRectReverse(work)) {
      RestoreDC(hdc, saved);
      return;
    }
  }
  FillSolidRect(hdc, work, t.GetColor(10));
  // Done before work shrinks by the margin, since the strips are measured from the inner edge of
  // the rings.
  if (openStart) PaintOpenSide(hdc, work, true, e, offset);
  if (openEnd) PaintOpenSide(hdc, work, false, e, offset);
  InflateRect(&work, -1, -1);
  if (!IsRectEmpty(&work)) {
    if (m_nRow < 0)
      PaintColumn(hdc, work, offset);
    else if (m_nRow > 0)
      PaintRows(hdc, work, offset);
  }
  RestoreDC(hdc, saved);
}

// The strip that joins this area to its neighbour: the fill, crossed by
// the continued side lines of the rings.
void CStatAreaBase::PaintOpenSide(HDC hdc, const RECT& work, bool startSide, int e, int offset) const {
  const GraphicUtil::GradientTable t = Gradient(offset);
  // Far enough to cover this area's rings, the one dark line between two areas, and as many pixels
  // again on the neighbour's side.
  const int n = 2 * m_nEdge + 1;
  const bool column = m_nRow < 0;
  RECT strip = work;
  if (column) {
    if (startSide)
      strip = RECT{work.left, work.top - n, work.right, work.top};
    else
      strip = RECT{work.left, work.bottom, work.right, work.bottom + n};
  } else {
    if (startSide)
      strip = RECT{work.left - n, work.top, work.left, work.bottom};
    else
      strip = RECT{work.right, work.top, work.right + n, work.bottom};
  }
  FillSolidRect(hdc, strip, t.GetColor(10));
  for (int i = 0; i < m_nEdge; ++i) {
    // Ring 0 lies farthest from work and is cut back the most. With an edge of 2 in a row layout
    // the strip is 5 long: the top line of ring 0 sits 2 above work and is 3 long, that of ring 1
    // sits 1 above and runs all 5.
    const int out = m_nEdge - i;
    const int cutA = m_nEdge - 1 - i;
    const int cutB = m_nEdge - i;
    if (column) {
      FillSolidRect(hdc, RECT{work.left - out, strip.top + cutA, work.left - out + 1, strip.bottom - cutA},
                    RingTopLeft(t, i, m_nEdge));
      FillSolidRect(hdc, RECT{work.right - 1 + out, strip.top + cutB, work.right + out, strip.bottom - cutB},
                    RingBottomRight(t, i, m_nEdge, e));
    } else {
      FillSolidRect(hdc, RECT{strip.left + cutA, work.top - out, strip.right - cutA, work.top - out + 1},
                    RingTopLeft(t, i, m_nEdge));
      FillSolidRect(hdc, RECT{strip.left + cutB, work.bottom - 1 + out, strip.right - cutB, work.bottom + out},
                    RingBottomRight(t, i, m_nEdge, e));
    }
  }
}

void CStatAreaBase::DrawItem(HDC hdc, const CStatItem& item, RECT q, int offset) const {
  if (!STX_VERIFY_MSG(!Win32Util::IsRectReverse(q), "status item drawn in a reversed rectangle")) return;
  const int saved = SaveDC(hdc);
  if (item.framed) {
    const GraphicUtil::GradientTable t = Gradient(offset);
    FillSolidRect(hdc, q, t.GetColor(12));
    DrawFrameRect(hdc, q, t.GetColor(7), t.GetColor(14));
    InflateRect(&q, -1, -1);
  }
  // The frame takes a pixel on each side, so a very small item may have no room left for its text.
  if (!Win32Util::IsRectReverse(q)) {
    if (item.coloured) {
      SetTextColor(hdc, item.textColour);
      SetBkColor(hdc, item.backColour);
      FillSolidRect(hdc, q, item.backColour);
    }
    // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
    DrawText(hdc, item.text.c_str(), static_cast<int>(item.text.size()), &q, AlignFormat(item.alignment) | DT_NOPREFIX);
  }
  RestoreDC(hdc, saved);
}

void CStatAreaBase::PaintColumn(HDC hdc, RECT work, int offset) const {
  // j counts the items that have a height, t those of them in the middle group. h keeps the height
  // of the last one measured, and the sums below count each item as that high.
  int j = 0, t = 0, h = 0;
  for (int g = 0; g < 3; ++g)
    for (const auto& item : m_groups[g]) {
      const int ih = ItemHeight(hdc, *item);
      if (ih <= 0) continue;
      ++j;
      if (g == 2) ++t;
      h = ih;
    }
  const int spare = std::max(0, static_cast<int>(work.bottom - work.top) - j * h);
  int gap = 1;
  if (m_bJustify && j == 1) {
    work.top += spare / 2;
    work.bottom -= spare / 2;
    gap = spare / 2;
  } else if (m_bJustify && j > 1) {
    // Three items of 15 in a height of 100 leave 55 spare, so the gap is 27 and they start at 0,
    // 42 and 84. A single item has no gap to widen and is centred by trimming both ends above.
    gap = spare / (j - 1);
  }
  size_t s = 0, en = 0;
  const auto& starts = m_groups[0];
  const auto& ends = m_groups[1];
  // One item from the top, then one from the bottom, so neither group uses up the room before the
  // other has its turn. An item that doesn't fit is skipped.
  while ((s < starts.size() || en < ends.size()) && !IsRectEmpty(&work)) {
    RECT q;
    if (s < starts.size()) {
      const CStatItem& item = *starts[s++];
      if (PlaceInColumn(work, ItemHeight(hdc, item), true, gap, q)) DrawItem(hdc, item, q, offset);
    }
    if (en < ends.size() && !IsRectEmpty(&work)) {
      const CStatItem& item = *ends[en++];
      if (PlaceInColumn(work, ItemHeight(hdc, item), false, gap, q)) DrawItem(hdc, item, q, offset);
    }
  }
  // The middle items need t heights and t - 1 gaps. Two of 15 with a gap of 1 in 61 pixels leave 1
  // + 61 - 32 = 30 free, so they start 15 lower.
  const int free = gap + static_cast<int>(work.bottom - work.top) - (gap + h) * t;
  if (free > 0) work.top += free / 2;
  for (const auto& item : m_groups[2]) {
    if (work.top >= work.bottom) break;
    RECT q;
    if (PlaceInColumn(work, ItemHeight(hdc, *item), true, gap, q)) DrawItem(hdc, *item, q, offset);
  }
}

void CStatAreaBase::PaintRows(HDC hdc, const RECT& work, int offset) const {
  // The + 1 allows for the pixel left between rows. Two rows in a height of 31 have a pitch of 16
  // and take 0 to 15 and 16 to 31. The pitch stays a fraction, so rounding doesn't add up over the
  // rows.
  const double pitch = (work.bottom - work.top + 1) / static_cast<double>(m_nRow);
  if (pitch - 1 < 1) return;
  std::vector<Row> rows(static_cast<size_t>(m_nRow));
  for (int i = 0; i < m_nRow; ++i) {
    const RECT b{work.left, work.top + static_cast<int>(pitch * i), work.right,
                 static_cast<int>(pitch * (i + 1) + work.top - 1)};
    rows[static_cast<size_t>(i)] = Row{b, b, {}};
  }
  // Places the item in the row when it fits or the row is still empty.
  auto tryPlace = [&](Row& row, const CStatItem& item, bool fromLeft) {
    const int w = ItemWidth(hdc, item);
    // True means the item is dealt with, and one without width needs no place. False sends the
    // caller to the next row.
    if (w <= 0) return true;
    if (row.free.right - row.free.left < w && !row.items.empty()) return false;
    const RECT q = PlaceInRow(row.free, w, fromLeft, 1);
    row.items.push_back(Row::Placed{&item, static_cast<int>(q.right - q.left), fromLeft});
    // A justified row can be drawn only when all its items are known, so there the place is just
    // recorded.
    if (!m_bJustify) DrawItem(hdc, item, RECT{q.left, row.bounds.top, q.right, row.bounds.bottom}, offset);
    return true;
  };
  // The start items fill rows downwards from sr and the end items upwards from er, in turns. Once
  // the two pass each other there is no room left, and the remaining items are not drawn.
  int sr = 0, er = m_nRow - 1;
  size_t s = 0, en = 0;
  const auto& starts = m_groups[0];
  const auto& ends = m_groups[1];
  while ((s < starts.size() || en < ends.size()) && sr <= er) {
    if (s < starts.size()) {
      if (tryPlace(rows[static_cast<size_t>(sr)], *starts[s], true))
        ++s;
      else
        ++sr;
    }
    if (sr > er) break;
    if (en < ends.size()) {
      if (tryPlace(rows[static_cast<size_t>(er)], *ends[en], false))
        ++en;
      else
        --er;
    }
  }
  // The middle group gets only what the other two leave: the free parts of rows sr to er, and
  // nothing if one of them ran out of room.
  if (s == starts.size() && en == ends.size()) {
    size_t c = 0;
    const auto& centre = m_groups[2];
    for (int r = sr; r <= er && c < centre.size(); ++r) {
      Row& row = rows[static_cast<size_t>(r)];
      std::vector<std::pair<const CStatItem*, int>> block;
      int used = 0;
      const int room = row.free.right - row.free.left;
      while (c < centre.size()) {
        const int w = ItemWidth(hdc, *centre[c]);
        // An item too wide for the room is taken only into a row that holds nothing at all, where
        // PlaceInRow cuts it; otherwise it could not be placed in any row.
        if (w > 0 && used + w > room && !(block.empty() && row.items.empty())) break;
        if (w > 0) {
          block.emplace_back(centre[c].get(), w);
          used += w + 1;
        }
        ++c;
      }
      const int free = room - used;
      // used counts a gap after the last item too, and the + 1 makes up for it. Two items of 20 in
      // a room of 100 use 42; 58 is free, so 29 goes to the left and 30 remains on the right.
      if (free > 0) row.free.left += (free + 1) / 2;
      for (const auto& [item, w] : block) {
        if (Win32Util::IsRectReverse(row.free)) break;
        const RECT q = PlaceInRow(row.free, w, true, 1);
        row.items.push_back(Row::Placed{item, static_cast<int>(q.right - q.left), true});
        if (!m_bJustify) DrawItem(hdc, *item, RECT{q.left, row.bounds.top, q.right, row.bounds.bottom}, offset);
      }
    }
  }
  if (!m_bJustify) return;
  // Justified: each row's spare width spread between its items.
  for (const Row& row : rows) {
    if (row.items.empty()) continue;
    int sum = 0;
    for (const auto& p : row.items) sum += p.width;
    const int spare = std::max(0, static_cast<int>(row.bounds.right - row.bounds.left) - sum);
    // Centred apart, as the gap below divides by the number of items less one.
    if (row.items.size() == 1) {
      const auto& p = row.items.front();
      const int left = row.bounds.left + spare / 2;
      DrawItem(hdc, *p.item, RECT{left, row.bounds.top, left + p.width, row.bounds.bottom}, offset);
      continue;
    }
    const int gap = spare / static_cast<int>(row.items.size() - 1);
    // Items run inwards from the side they were placed from, and those from the right were
    // recorded outermost first. Three items of 20 in a row of 100 leave a spare of 40 and a gap of
    // 20, so they take 0 to 20, 40 to 60 and 80 to 100.
    int left = row.bounds.left, right = row.bounds.right;
    for (const auto& p : row.items) {
      if (p.fromLeft) {
        DrawItem(hdc, *p.item, RECT{left, row.bounds.top, left + p.width, row.bounds.bottom}, offset);
        left += p.width + gap;
      } else {
        DrawItem(hdc, *p.item, RECT{right - p.width, row.bounds.top, right, row.bounds.bottom}, offset);
        right -= p.width + gap;
      }
    }
  }
}

}  // namespace StatArea
