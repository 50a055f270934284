/*
 * Checks how an area of grouped items is laid out and painted against an edge of a rectangle. A
 * layout asks the area for its items through AddItems, sets the row count and the area's own
 * rectangle, and then cuts the strip it took from the caller's rectangle. Areas laid out one after
 * another with the same rectangle therefore stack, and their order decides where they land.
 * Numbers are checked directly, painted results through pixels read back from a canvas and through
 * a reference picture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StatArea/StatArea.h"
#include "graphicutil/g_util_win32.h"
#include "testing/gdi_canvas.h"
#include "testing/png_reference.h"

namespace {

using StatArea::CStatAreaBase;

// An area whose items a test describes; they are added again at every layout.
class TestArea : public CStatAreaBase {
 public:
  // A width of -1 has the item measured from its text; zero or more is taken as it is. The cases
  // fill the fields by position, so their order matters.
  struct Item {
    int group;
    std::string text;
    int width;
    bool framed = true;
    bool coloured = false;
  };
  TestArea(int nEdge, bool justify, bool hideWhenEmpty, std::vector<Item> items = {})
      : CStatAreaBase(nEdge, justify, hideWhenEmpty), items_(std::move(items)) {}
  // Counts the calls of AddItems, which shows that one layout collects the items once and does not
  // add them twice.
  int resets = 0;

 protected:
  void AddItems() override {
    ++resets;
    for (const Item& item : items_) {
      if (item.coloured)
        AddColorItem(item.group, item.text, item.framed, item.width, kAlignCentre, RGB(255, 255, 255),
                     PALETTERGB(128, 32, 32));
      else
        AddItem(item.group, item.text, item.framed, item.width, kAlignCentre);
    }
  }

 private:
  std::vector<Item> items_;
};

int Height(const RECT& r) { return r.bottom - r.top; }

TEST(StatAreaLayout, RowsAndHeights) {
  struct Case {
    const char* what;
    int nEdge;
    bool hideWhenEmpty;
    std::vector<TestArea::Item> items;
    int availableWidth;  // inside the rings and frame
    int rows;
    int height;
  };
  // The heights follow 16 pixels a row plus 2 * nEdge + 2 for the rings and frame: two rows with
  // an edge of 1 give 32 + 4 = 36, one row with an edge of 2 gives 16 + 6 = 22. Groups share rows,
  // so 41 + 51 = 92 leaves no room for the 60 of group 1. Without a row, the area keeps its bare 4
  // pixels unless it hides when empty.
  const Case cases[] = {
      {"empty, hidden", 1, true, {}, 100, 0, 0},
      {"empty, shown", 1, false, {}, 100, 0, 4},
      {"one row", 1, false, {{0, "a", 30}}, 100, 1, 20},
      {"40 + 50 + 60 in 100", 1, false, {{0, "a", 40}, {0, "b", 50}, {1, "c", 60}}, 100, 2, 36},
      {"one wide item", 2, false, {{0, "a", 150}}, 100, 1, 22},
      {"wide item between others", 1, false, {{0, "a", 20}, {2, "b", 150}, {1, "c", 20}}, 100, 3, 52},
      {"items of width 0 take no room", 1, true, {{0, "a", 0}, {1, "", -1}}, 100, 0, 0},
  };
  torva_gdi_test::Canvas canvas(8, 8);
  for (const Case& c : cases) {
    TestArea area(c.nEdge, false, c.hideWhenEmpty, c.items);
    // Adds back what the rings and frame take, so that the items get exactly availableWidth.
    RECT rect{0, 0, c.availableWidth + 2 * c.nEdge + 3, 300};
    // The false places the strip at the bottom, and -1 sets no limit on the rows.
    area.LayoutRows(canvas.dc(), rect, false, -1);
    EXPECT_EQ(area.GetRowCount(), c.rows) << c.what;
    EXPECT_EQ(Height(area.GetRect()), c.height) << c.what;
    EXPECT_EQ(rect.bottom, 300 - c.height) << c.what;  // the strip left the rectangle
    EXPECT_EQ(area.resets, 1) << c.what;
  }
}

TEST(StatAreaLayout, RowLimitTopStripAndColumns) {
  torva_gdi_test::Canvas canvas(8, 8);
  // The same items need two rows in the 100 pixels that 105 leaves inside; the limit of 1 below
  // holds them to a single row.
  TestArea area(1, false, false, {{0, "a", 40}, {0, "b", 50}, {1, "c", 60}});
  RECT rect{10, 10, 115, 200};
  area.LayoutRows(canvas.dc(), rect, true, 1);
  EXPECT_EQ(area.GetRowCount(), 1);
  EXPECT_EQ(area.GetRect().top, 10);
  EXPECT_EQ(area.GetRect().bottom, 30);
  EXPECT_EQ(rect.top, 30);
  // A column of the widest item's width: 60 + 2 + 3.
  area.LayoutColumn(canvas.dc(), rect, true, -1);
  // A column has no row count and reports -1, replacing the 1 of the layout before.
  EXPECT_EQ(area.GetRowCount(), -1);
  EXPECT_EQ(area.GetRect().right - area.GetRect().left, 65);
  EXPECT_EQ(rect.left, 75);
  // A frame column of width 0: the rings and two pixels.
  TestArea frame(1, false, false);
  frame.LayoutColumn(canvas.dc(), rect, false, 0);
  // Taken from the right this time: 115 - (2 + 2) = 111.
  EXPECT_EQ(frame.GetRect().left, 111);
  EXPECT_EQ(rect.right, 111);
}

TEST(StatAreaLayout, FixedRectFitsTheFontToTheRows) {
  TestArea area(1, false, false);
  // Here the rectangle is fixed and the font gives way: (44 - 4) / 2 = 20 pixels a row go with a
  // font of 17, and 20 - 4 = 16 with one of 13, three less both times.
  area.SetRect(RECT{0, 0, 200, 44}, 2);
  EXPECT_EQ(area.GetFontHeight(), 17);
  EXPECT_EQ(area.GetRowCount(), 2);
  area.SetRect(RECT{0, 0, 200, 20}, 1);
  EXPECT_EQ(area.GetFontHeight(), 13);
}

TEST(StatAreaPaint, AnEmptyHiddenAreaPaintsNothing) {
  torva_gdi_test::Canvas canvas(120, 40, RGB(1, 2, 3));
  TestArea area(1, false, true);
  RECT rect{0, 0, 120, 40};
  area.LayoutRowsAndPaint(canvas.dc(), rect, true, 3, -1, false, false);
  EXPECT_EQ(canvas.Inked(), 0);
}

// Where the items of a justified one-row area land: their framed
// backgrounds (grey 12 of the table) show as runs along the middle line.
std::vector<std::pair<int, int>> FramedRuns(const torva_gdi_test::Canvas& canvas, int y, int width) {
  GraphicUtil::GradientTable t;
  t.Init(3);
  // The mask drops the top byte, which may carry palette flags, so that the value can equal one
  // built by RGB().
  const COLORREF frameTop = t.GetColor(7) & 0xFFFFFF;
  std::vector<std::pair<int, int>> runs;
  const torva_gdi::Image img = canvas.Image();
  for (int x = 0; x < width; ++x) {
    const uint32_t p = img.At(x, y);
    // The image holds red in the high byte and a COLORREF holds it in the low one, so the channels
    // are repacked before comparing.
    const COLORREF c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    // An item's frame starts with its top-left colour on its left edge.
    if (c == frameTop && (runs.empty() || runs.back().second != x)) runs.emplace_back(x, x + 1);
  }
  return runs;
}

TEST(StatAreaPaint, JustifiedRowsCentreOneItemAndSpreadSeveral) {
  // A row 208 pixels wide keeps 203 inside its frame, ring and inset,
  // from x = 2; the items' left frame edges:
  struct Case {
    std::vector<TestArea::Item> items;
    std::vector<int> lefts;
  };
  // The lone item starts at 2 + 81 = 83. Of three, the middle one starts at 2 + 40 + 41 = 83 too,
  // and the last at 165; placing it from the right puts the odd pixel of 83 into the second gap,
  // which is 42 wide.
  const Case cases[] = {
      {{{0, "a", 40}}, {2 + (203 - 40) / 2}},
      // spare 203 - 120 = 83, gaps of 41; the end item from the right.
      {{{0, "a", 40}, {0, "b", 40}, {1, "c", 40}}, {2, 2 + 40 + 41, 205 - 40}},
  };
  for (const Case& c : cases) {
    torva_gdi_test::Canvas canvas(208, 20);
    TestArea area(1, true, true, c.items);
    RECT rect{0, 0, 208, 20};
    area.LayoutRowsAndPaint(canvas.dc(), rect, true, 3, 1, false, false);
    std::vector<int> lefts;
    for (const auto& run : FramedRuns(canvas, 10, 208)) lefts.push_back(run.first);
    EXPECT_EQ(lefts, c.lefts);
  }
}

TEST(StatAreaPaint, NegativeOffsetsWriteWhiteText) {
  for (int offset : {-5, 3}) {
    // The background is neither black nor white, so it cannot be mistaken for either text colour.
    torva_gdi_test::Canvas canvas(80, 20, RGB(1, 2, 3));
    // Left unframed, so that the item draws no frame of its own among the letters.
    TestArea area(1, false, false, {{0, "WWW", -1, false}});
    RECT rect{0, 0, 80, 20};
    area.LayoutRowsAndPaint(canvas.dc(), rect, true, offset, 1, false, false);
    // The rectangle keeps clear of the area's outer frame and looks at the text alone.
    const std::string picture = canvas.Picture(offset < 0 ? RGB(255, 255, 255) : RGB(0, 0, 0), RECT{3, 3, 40, 17});
    EXPECT_NE(picture.find('#'), std::string::npos) << offset << "\n" << picture;
  }
}

// A status bar, a column with its ends open between two rows, and a
// justified bar, as the windows paint them.
TEST(StatAreaPaint, BarsMatchTheirReference) {
  torva_gdi_test::Canvas canvas(320, 120, RGB(0, 0, 0));
  // The five areas below share this rectangle and each one shrinks it, so a changed height or
  // width in one moves those after it in the picture.
  RECT rect{0, 0, 320, 120};
  TestArea status(1, false, false,
                  {{0, "Message", -1, true, true}, {1, "Svc", -1}, {1, "Attn 10dB", -1}, {2, "centre", -1, false}});
  status.LayoutRowsAndPaint(canvas.dc(), rect, false, 3, 1, false, false);
  TestArea top(1, false, false, {{0, "Title", -1, false}});
  top.LayoutRowsAndPaint(canvas.dc(), rect, true, -5, 1, false, false);
  TestArea justified(1, true, true, {{0, "one", -1}, {0, "two", -1}, {1, "three", -1}});
  justified.LayoutRowsAndPaint(canvas.dc(), rect, true, 0, 1, false, false);
  // It has no items; the width of 0 below leaves just its frame, and the last two arguments open
  // its ends.
  TestArea left(1, false, false);
  left.LayoutColumnAndPaint(canvas.dc(), rect, true, 3, 0, true, true);
  TestArea column(2, false, false, {{0, "up", -1}, {1, "down", -1}, {2, "mid", -1}});
  column.LayoutColumnAndPaint(canvas.dc(), rect, false, 3, -1, false, false);
  EXPECT_EQ(torva::test::CompareWithReferencePng(canvas.Image(), TORVA_STATAREA_REFERENCE_DIR,
                                                 TORVA_STATAREA_OUTPUT_DIR, "status_bars"),
            "");
}

}  // namespace
