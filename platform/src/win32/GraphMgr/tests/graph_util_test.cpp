/*
 * Checks the graph helpers for index lookup, line clipping, value to pixel conversion and grid
 * drawing against results worked out by hand. The first two run from tables of named cases.
 * Drawing goes to in-memory canvases and is compared pixel by pixel, with one ink colour marking
 * what was drawn. Rectangles follow the GDI rule throughout: right and bottom lie one past the
 * last pixel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphmgr/Axis.h"
#include "graphmgr/GraphUtil.h"
#include "testing/gdi_canvas.h"

namespace {

using namespace GraphUtil;
using torva_gdi_test::Canvas;

constexpr COLORREF kInk = RGB(255, 255, 0);

// The whole part of want is the index of the point at or below x, the rest the share of the gap to
// the next point.
struct FracCase {
  const char* name;
  std::vector<double> s;
  double x;
  double want;
};

class FracIndex : public testing::TestWithParam<FracCase> {};

// The empty case passes a count of 0, for which data() may be null; it expects -1, while a single
// point gives 0 for any x tried here.
TEST_P(FracIndex, LocatesAStimulusAmongAscendingValues) {
  const FracCase& c = GetParam();
  EXPECT_DOUBLE_EQ(GetFracIndex(c.x, c.s.data(), static_cast<int>(c.s.size())), c.want);
}

const double kJustBelowTwo = 1.9999999999999996;  // 2 less its epsilon margin

// Values outside the list are held to the first or last index. Between points the share is linear:
// 7 among 4 and 8 gives 2 + 3/4 = 2.75, and 550 among 100 and 1000 gives 1 + 450/900 = 1.5, even
// though those points are spaced logarithmically. Names become test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FracIndex,
    testing::Values(FracCase{"Empty", {}, 5, -1}, FracCase{"OnePoint", {3}, 9, 0},
                    FracCase{"BelowTheFirst", {1, 2, 4, 8}, 0, 0}, FracCase{"OnTheFirst", {1, 2, 4, 8}, 1, 0},
                    FracCase{"Between", {1, 2, 4, 8}, 3, 1.5}, FracCase{"OnAPoint", {1, 2, 4, 8}, 4, 2},
                    FracCase{"WideGap", {1, 2, 4, 8}, 7, 2.75}, FracCase{"BeyondTheLast", {1, 2, 4, 8}, 9, 3},
                    FracCase{"OnTheLast", {1, 2, 4, 8}, 8, 3},
                    FracCase{"DoubledPointTakesTheFirst", {kJustBelowTwo, kJustBelowTwo, 5}, 2, 0},
                    FracCase{"Logarithmic", {10, 100, 1000}, 550, 1.5}),
    [](const testing::TestParamInfo<FracCase>& p) { return p.param.name; });

// ClipLine from (x0, y0) to (x1, y1) against a 10 x 10 grid at (10, 10)
// draws the same pixels as LineTo through the hand-computed corners of the
// segment's projection onto the grid.
struct ClipCase {
  const char* name;
  POINT from;
  POINT to;
  std::vector<POINT> path;  // first: where the pen starts; then LineTo targets
};

class ClipLines : public testing::TestWithParam<ClipCase> {};

// The pen is first put on the start point clamped to 10 .. 19, and ClipLine takes the end before
// the start. LineTo leaves out its last pixel, so the expected picture is drawn with LineTo too
// rather than listed by pixel.
TEST_P(ClipLines, DrawTheProjectionOntoTheGrid) {
  const ClipCase& c = GetParam();
  const RECT grid{10, 10, 20, 20};
  Canvas clipped(30, 30), expected(30, 30);
  HPEN pen = CreatePen(PS_SOLID, 1, kInk);
  for (Canvas* cv : {&clipped, &expected}) SelectObject(cv->dc(), pen);
  MoveToEx(clipped.dc(), std::clamp<int>(c.from.x, 10, 19), std::clamp<int>(c.from.y, 10, 19), nullptr);
  ClipLine(clipped.dc(), grid, c.to.x, c.to.y, c.from.x, c.from.y);
  MoveToEx(expected.dc(), c.path[0].x, c.path[0].y, nullptr);
  for (size_t i = 1; i < c.path.size(); ++i) LineTo(expected.dc(), c.path[i].x, c.path[i].y);
  EXPECT_EQ(clipped.Picture(kInk), expected.Picture(kInk));
  const RECT box = clipped.InkBox();
  EXPECT_GE(box.left, 10);
  EXPECT_GE(box.top, 10);
  EXPECT_LE(box.right, 20);
  EXPECT_LE(box.bottom, 20);
  // GDI does not delete a pen that is still selected into a device context, so both canvases get
  // the stock pen back first.
  for (Canvas* cv : {&clipped, &expected}) SelectObject(cv->dc(), GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

// In the last case the line meets row 19 at x = 15 + 2 * 21/28 = 16.5, truncated to 16. The
// diagonal follows x + y = 30, so it crosses x = 10 at y = 20, held to 19, and meets row 19 at x =
// 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipLines,
    testing::Values(
        ClipCase{"Inside", {11, 12}, {18, 17}, {{11, 12}, {18, 17}}},
        ClipCase{"AboveRunsAlongTheTopRow", {12, 5}, {18, 2}, {{12, 10}, {18, 10}}},
        ClipCase{"LeftOnBothEnds", {0, 11}, {3, 19}, {{10, 11}, {10, 19}}},
        // The break lies where the line meets row 10: x = 164 / 12, truncated.
        ClipCase{"OutThroughTheTop", {12, 15}, {16, 3}, {{12, 15}, {13, 10}, {16, 10}}},
        // Across the corner region: in at the left edge, out past the top right.
        ClipCase{"Diagonal", {5, 25}, {25, 5}, {{10, 19}, {10, 19}, {11, 19}, {19, 11}, {19, 10}, {19, 10}}},
        ClipCase{"FromBelowIntoTheGrid", {15, 40}, {17, 12}, {{15, 19}, {16, 19}, {17, 12}}}),
    [](const testing::TestParamInfo<ClipCase>& p) { return p.param.name; });

// The fourth argument selects the vertical direction, counted up from the bottom row, and the
// fifth holds the result inside the rectangle. The 101 columns make 100 steps, so one unit is one
// pixel across and half a pixel up.
TEST(ValueToPixel, FollowsTheGridConventions) {
  CLinAxis x;
  x.SetRange(0, 100);
  const RECT r{10, 20, 111, 71};  // 101 x 51
  EXPECT_EQ(ValueToPixel(r, 0, x, false, false), 10);
  EXPECT_EQ(ValueToPixel(r, 100, x, false, false), 110);  // right - 1
  EXPECT_EQ(ValueToPixel(r, 50, x, false, false), 60);
  EXPECT_EQ(ValueToPixel(r, 0, x, true, false), 70);  // bottom - 1
  EXPECT_EQ(ValueToPixel(r, 100, x, true, false), 20);
  EXPECT_EQ(ValueToPixel(r, 33, x, true, false), 53);  // trunc(70 - 16.5)
  // Without the limit the fraction would be 1e10 and the pixel too large for an int; with it the
  // result is 10010.
  EXPECT_EQ(ValueToPixel(r, 1e12, x, false, false), 10 + 100 * 100);  // fraction limited to 100
  EXPECT_EQ(ValueToPixel(r, 1e12, x, false, true), 110);
  EXPECT_EQ(ValueToPixel(r, -1e12, x, true, true), 70);
}

TEST(GridDrawing, LinesAndFrameAreFilledInTheBackgroundColour) {
  Canvas canvas(12, 8);
  // Lines are filled with the background colour, so no pen is selected. At 0.5 they land on column
  // 1 + trunc(4.5) = 5 and row trunc(6 - 2.5) = 3.
  SetBkColor(canvas.dc(), kInk);
  const RECT r{1, 1, 11, 7};
  DrawGridLines(canvas.dc(), r, {0.5}, true);
  DrawGridLines(canvas.dc(), r, {0.5}, false);
  EXPECT_EQ(canvas.Picture(kInk),
            "............\n"
            ".....#......\n"
            ".....#......\n"
            ".##########.\n"
            ".....#......\n"
            ".....#......\n"
            ".....#......\n"
            "............");
  canvas.Clear();
  DrawGridFrame(canvas.dc(), r);
  // Two rows of 10 and two columns of 4, so that the corners count once.
  EXPECT_EQ(canvas.Inked(), 2 * 10 + 2 * 4);
  EXPECT_EQ(canvas.At(10, 6), kInk);
  EXPECT_EQ(canvas.At(11, 7), RGB(0, 0, 0));
}

// The tip is at row 1 and the tail still inks row 6, so both given ends belong to the arrow.
TEST(GridDrawing, SweepArrowPointsUpAtThePoint) {
  Canvas canvas(9, 8);
  HPEN pen = CreatePen(PS_SOLID, 1, kInk);
  DrawSweepArrow(canvas.dc(), 4, 1, 6, pen);
  EXPECT_EQ(canvas.Picture(kInk),
            ".........\n"
            "....#....\n"
            "....#....\n"
            "...###...\n"
            "...###...\n"
            "...###...\n"
            "..#.#.#..\n"
            ".........");
  DeleteObject(pen);
}

}  // namespace
