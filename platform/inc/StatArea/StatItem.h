#pragma once
// One text item of a status area, and the step that decides how a status,
// title or information bar's items wrap into rows.
#include <string>

#include "gdi/gdi.h"

namespace StatArea {

struct CStatItem {
  std::string text;  // may hold line breaks
  int width = -1;    // pixels; negative: measured from the text; 0: takes no room
  bool framed = false;
  bool coloured = false;
  int alignment = -1;  // -1 left, 0 centre, 1 right
  COLORREF textColour = RGB(0, 0, 0);
  COLORREF backColour = PALETTERGB(128, 128, 128);
};

// The room an item takes in a row: its width when positive, the text width
// + 6 when negative (0 for an empty text), 0 for width 0. The DC holds the
// area's font.
int RowItemWidth(const CStatItem& item, HDC hdc);

inline const CStatItem& ItemOf(const CStatItem& item) { return item; }
template <class Pointer>
const CStatItem& ItemOf(const Pointer& item) {
  return *item;
}

// One step of the row count over items[pos], keeping the running row width,
// the items on the current row and the row count between calls. An item that
// makes the row wider than areaWidth closes the row; when other items share
// that row, pos moves back by one so that the item is examined again as the
// first of the next row (an item wider than the area alone keeps a row to
// itself). Otherwise a one-pixel gap follows the item. The caller moves pos
// by one after every step: forward (direction +1) for the row walk, or
// backward for the mirror walk (direction -1), which then moves pos forward
// where the row walk moves it back. Items that take no room are skipped.
template <class Items>
void RowWrapStep(const Items& items, int& pos, int& used, int& inRow, int& rows, int areaWidth, HDC hdc,
                 int direction = 1) {
  const int w = RowItemWidth(ItemOf(items[static_cast<size_t>(pos)]), hdc);
  if (w <= 0) return;
  used += w;
  inRow += 1;
  if (used > areaWidth) {
    if (inRow > 1) pos -= direction;
    used = 0;
    inRow = 0;
    rows += 1;
  } else {
    used += 1;
  }
}

}  // namespace StatArea
