/*
 * Gives an item its width: a fixed one from zero up, otherwise measured text plus 6 pixels, or 0
 * without text.
 */
#include "StatArea/StatItem.h"

namespace StatArea {

int RowItemWidth(const CStatItem& item, HDC hdc) {
  if (item.width >= 0) return item.width;
  if (item.text.empty()) return 0;
  SIZE size{};
  GetTextExtentPoint32(hdc, item.text.c_str(), static_cast<int>(item.text.size()), &size);
  return size.cx + 6;
}

}  // namespace StatArea
