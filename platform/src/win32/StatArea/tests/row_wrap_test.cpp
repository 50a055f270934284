/*
 * Drives RowWrapStep item by item and checks the counters it updates through references: position,
 * pixels used, items in the row and rows so far. An item wider than zero costs its width plus one
 * pixel of gap. One that does not fit opens a new row and moves the position back, so the loop's
 * own step brings it up again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "StatArea/StatItem.h"
#include "testing/gdi_canvas.h"

namespace {

using StatArea::CStatItem;
using StatArea::RowWrapStep;

struct Count {
  int used = 0;
  int inRow = 0;
  // The row being filled is already counted, so an empty list also gives 1.
  int rows = 1;
};

// The row count as the status area runs it: every item once, an item that
// did not fit examined again.
template <class Items>
Count CountRows(const Items& items, int areaWidth, HDC hdc) {
  Count c;
  for (int pos = 0; pos < static_cast<int>(items.size()); ++pos)
    RowWrapStep(items, pos, c.used, c.inRow, c.rows, areaWidth, hdc);
  return c;
}

CStatItem Item(int width, const char* text = "x") {
  CStatItem item;
  item.width = width;
  item.text = text;
  return item;
}

TEST(RowWrapStep, ThirdItemOfFortyWrapsIntoASecondRow) {
  torva_gdi_test::Canvas canvas(4, 4);
  const std::vector<CStatItem> items{Item(40), Item(40), Item(40)};
  Count c;
  int pos = 0;
  RowWrapStep(items, pos, c.used, c.inRow, c.rows, 100, canvas.dc());
  pos = 1;
  RowWrapStep(items, pos, c.used, c.inRow, c.rows, 100, canvas.dc());
  EXPECT_EQ(c.used, 82);
  pos = 2;
  // 82 + 40 exceeds 100, so the item is not placed yet; the row counters are cleared for it.
  RowWrapStep(items, pos, c.used, c.inRow, c.rows, 100, canvas.dc());
  EXPECT_EQ(pos, 1);  // examined again next
  EXPECT_EQ(c.rows, 2);
  EXPECT_EQ(c.used, 0);
  EXPECT_EQ(c.inRow, 0);
  // Does by hand what ++pos does in CountRows.
  pos = 2;
  RowWrapStep(items, pos, c.used, c.inRow, c.rows, 100, canvas.dc());
  EXPECT_EQ(c.used, 41);
  EXPECT_EQ(c.inRow, 1);
}

TEST(RowWrapStep, RowCountsOverWholeBars) {
  torva_gdi_test::Canvas canvas(4, 4);
  struct Case {
    const char* name;
    std::vector<CStatItem> items;
    int width;
    int rows;  // before the final correction for an empty last row
    int used;
  };
  // The gap after the last item may pass the edge: 50 + 1 + 49 = 100 still fits, and used ends at
  // 101. An item wider than the area is accepted in an empty row, so 150 does not wrap for ever.
  const std::vector<Case> cases = {
      {"ThreeFit", {Item(30), Item(30), Item(30)}, 100, 1, 93},
      {"WideItemKeepsARowToItself", {Item(150), Item(20)}, 100, 2, 21},
      {"WideItemAfterAnother", {Item(20), Item(150), Item(20)}, 100, 3, 21},
      {"ZeroWidthTakesNoRoom", {Item(60), Item(0), Item(39)}, 100, 1, 101},
      {"EmptyMeasuredTextTakesNoRoom", {Item(60), Item(-1, ""), Item(39)}, 100, 1, 101},
      {"LastItemFillsTheRowExactly", {Item(50), Item(49)}, 100, 1, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Count got = CountRows(c.items, c.width, canvas.dc());
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_EQ(got.used, c.used);
  }
}

TEST(RowWrapStep, MeasuredItemsAreTheirTextAndSix) {
  torva_gdi_test::Canvas canvas(4, 4);
  HFONT font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
  SelectObject(canvas.dc(), font);
  SIZE text{};
  GetTextExtentPoint32(canvas.dc(), "Averaging 10/10", 15, &text);
  const std::vector<CStatItem> items{Item(-1, "Averaging 10/10")};
  const Count c = CountRows(items, 1000, canvas.dc());
  EXPECT_EQ(c.used, text.cx + 6 + 1);
  // A font must not be deleted while it is selected into a DC.
  SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(RowWrapStep, MirrorWalkMovesForwardWhereTheRowWalkMovesBack) {
  torva_gdi_test::Canvas canvas(4, 4);
  std::vector<std::unique_ptr<CStatItem>> group;  // items owned as the status area owns them
  for (int w : {40, 40, 40}) group.push_back(std::make_unique<CStatItem>(Item(w)));
  Count c;
  int steps = 0;
  // At pos 0 the third 40 does not fit; the step sets pos to 1 and --pos returns to 0, hence four
  // steps.
  for (int pos = 2; pos >= 0; --pos, ++steps)
    RowWrapStep(group, pos, c.used, c.inRow, c.rows, 100, canvas.dc(), -1);
  EXPECT_EQ(steps, 4);  // the first item was examined twice
  EXPECT_EQ(c.rows, 2);
  EXPECT_EQ(c.used, 41);
}

}  // namespace
