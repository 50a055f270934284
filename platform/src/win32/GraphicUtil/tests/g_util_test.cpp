/*
 * Checks the drawing helpers by their results: table entries, the bytes of the dither pattern, and
 * pixels read back from a canvas after a fill, frame, gradient, bevel or shadowed text has been
 * drawn on it. Expected values are written out as numbers or follow from a rule restated in the
 * test, so a change of rounding or of drawing order shows up. Calls that should be refused are
 * checked both for the reported condition and for leaving the target alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "graphicutil/g_util_win32.h"
#include "testing/asserts.h"
#include "testing/gdi_canvas.h"

namespace {

using namespace GraphicUtil;
using torva_gdi_test::Canvas;

// Entry i is i * 255 / 19 cut down to a whole number: entry 3 is 765 / 19 = 40.
TEST(GradientTable, IsAGreyRampHeldWithinItsEnds) {
  GradientTable t;
  t.Init(0);
  const int greys[] = {0, 13, 26, 40, 53, 67, 80, 93, 107, 120, 134, 147, 161, 174, 187, 201, 214, 228, 241, 255};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(t.colors[i], PALETTERGB(greys[i], greys[i], greys[i])) << i;
  struct Case {
    int offset, index;
    int want;  // entry
  };
  // The entry wanted is offset + index held within 0 to 19: 10 + 15 = 25 gives 19, and -4 + 2
  // gives 0. Init refills the same ramp each time, so the entries compared don't depend on the
  // offset.
  for (const Case& c : {Case{0, -3, 0}, Case{10, 15, 19}, Case{3, 2, 5}, Case{-4, 2, 0}, Case{0, 19, 19}}) {
    t.Init(c.offset);
    EXPECT_EQ(GetGradientColor(t, c.index), t.colors[c.want]) << c.offset << "," << c.index;
  }
}

TEST(GradientTable, MakeGradientBetweenColoursAndAtAnOffset) {
  COLORREF table[6] = {};
  // Five colours from entry 1 fill the table exactly to its end. Red rises by 40 / 4 = 10 a step
  // and green falls by 200 / 4 = 50.
  MakeGradient(table, 0, 255, 10, 40, 55, 10, 5, 1);
  EXPECT_EQ(table[0], 0u);  // before start: untouched
  EXPECT_EQ(table[1], PALETTERGB(0, 255, 10));
  EXPECT_EQ(table[2], PALETTERGB(10, 205, 10));
  EXPECT_EQ(table[5], PALETTERGB(40, 55, 10));
  torva::test::ExpectAsserts asserts;
  // One colour would divide by zero in nCol - 1, so the call must be refused.
  MakeGradient(table, 0, 0, 0, 1, 1, 1, 1, 0);
  EXPECT_TRUE(asserts.Saw("nCol > 1"));
}

// Colour at pattern cell (x, y) of a packed dither DIB.
COLORREF PatternAt(const void* dib, int x, int y) {
  // The pixels follow the header directly, in rows of 8 * 4 = 32 bytes. They are stored blue
  // first, so the bytes are swapped back for RGB.
  const auto* px = static_cast<const unsigned char*>(dib) + CDitherBrush::kHeaderBytes + (y * 8 + x) * 4;
  EXPECT_EQ(px[3], 0x02);
  return RGB(px[2], px[1], px[0]);
}

TEST(DitherBrush, HeaderDescribesATopDown8x8TrueColourBitmap) {
  BITMAPINFOHEADER h;
  CDitherBrush pattern;
  std::memcpy(&h, pattern.Make(RGB(1, 2, 3)), sizeof h);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 8);
  EXPECT_EQ(h.biHeight, -8);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 32);
  EXPECT_EQ(h.biCompression, BI_RGB);
  EXPECT_EQ(h.biSizeImage, 0u);
  EXPECT_EQ(h.biXPelsPerMeter, 1);
  EXPECT_EQ(h.biClrUsed, 0u);
}

TEST(DitherBrush, PatternFollowsTheThresholdMatrix) {
  // Pure colours are solid; mid grey (v = 16) is 102 for thresholds 0 and 1
  // and 153 for 2 to 5.
  CDitherBrush pattern;
  // Full red has v = 31, and 31 / 6 is already 5, the top level. The zero channels stay at 0 even
  // with threshold 5, since 5 / 6 is 0.
  const void* red = pattern.Make(RGB(255, 0, 0));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(PatternAt(red, x, y), RGB(255, 0, 0));
  // Written out again here, so that a change to the matrix in the code fails this test.
  const int thresholds[4][4] = {{0, 3, 0, 3}, {4, 1, 5, 2}, {1, 4, 0, 3}, {5, 2, 4, 1}};
  // Make reuses its block, so red now points at the grey pattern too; the check of red has to be
  // finished before this call.
  const void* grey = pattern.Make(PALETTERGB(128, 128, 128));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int level = thresholds[y % 4][x % 4] < 2 ? 102 : 153;
      ASSERT_EQ(PatternAt(grey, x, y), RGB(level, level, level)) << x << "," << y;
    }
}

TEST(DitherBrush, BrushPaintsThePatternAnchoredAtTheOrigin) {
  Canvas canvas(8, 8);
  HBRUSH b = CreateDitherBrush(RGB(128, 128, 128));
  const RECT all{0, 0, 8, 8};
  FillRect(canvas.dc(), &all, b);
  DeleteObject(b);
  // The matrix is read as row y % 4, column x % 4: cell (2, 1) is row 1, column 2, which holds 5.
  EXPECT_EQ(canvas.At(0, 0), RGB(102, 102, 102));  // threshold 0
  EXPECT_EQ(canvas.At(1, 0), RGB(153, 153, 153));  // threshold 3
  EXPECT_EQ(canvas.At(2, 1), RGB(153, 153, 153));  // threshold 5
  EXPECT_EQ(canvas.At(5, 5), RGB(102, 102, 102));  // threshold 1, pattern repeats every 4
}

TEST(FillSolidRect, LeavesTheBackgroundColourSetOnlyWhenItFills) {
  Canvas canvas(10, 10);
  SetBkColor(canvas.dc(), RGB(1, 1, 1));
  // No width, no height, and inverted. The background colour would change if the fill had run, so
  // it shows that the call returned early.
  for (const RECT& r : {RECT{2, 2, 2, 8}, RECT{2, 2, 8, 2}, RECT{6, 2, 3, 8}}) {
    FillSolidRect(canvas.dc(), r, RGB(255, 0, 0));
    EXPECT_EQ(GetBkColor(canvas.dc()), RGB(1, 1, 1));
  }
  EXPECT_EQ(canvas.Inked(), 0);
  FillSolidRect(canvas.dc(), RECT{2, 3, 5, 7}, RGB(255, 0, 0));
  EXPECT_EQ(GetBkColor(canvas.dc()), RGB(255, 0, 0));
  EXPECT_EQ(canvas.Inked(), 12);
  EXPECT_EQ(canvas.InkBox().left, 2);
  EXPECT_EQ(canvas.InkBox().bottom, 7);
}

TEST(DrawFrameRect, ColoursTheBorderAndReturnsTheInside) {
  Canvas canvas(12, 12);
  const COLORREF light = RGB(200, 200, 200);
  const COLORREF dark = RGB(60, 60, 60);
  const RECT inner = DrawFrameRect(canvas.dc(), RECT{1, 1, 11, 11}, light, dark);
  EXPECT_EQ(inner.left, 2);
  EXPECT_EQ(inner.top, 2);
  EXPECT_EQ(inner.right, 10);
  EXPECT_EQ(inner.bottom, 10);
  // A 10 by 10 border has 4 * 10 - 4 = 36 pixels, the corners counted once.
  EXPECT_EQ(canvas.Inked(), 36);
  EXPECT_EQ(canvas.At(1, 1), light);
  EXPECT_EQ(canvas.At(1, 10), dark);  // bottom-left corner
  EXPECT_EQ(canvas.At(10, 1), dark);  // top-right corner
  EXPECT_EQ(canvas.At(10, 10), dark);
  EXPECT_EQ(canvas.At(5, 1), light);
  const RECT inverted{8, 8, 3, 3};
  const RECT same = DrawFrameRect(canvas.dc(), inverted, light, dark);
  EXPECT_TRUE(EqualRect(&same, &inverted));
  EXPECT_EQ(canvas.Inked(), 36);
}

TEST(FillGradientRect, StepsInFixedPointAlongTheDirection) {
  Canvas canvas(11, 4);
  // Eleven columns make ten steps of 10. One colour is an RGB and the other a PALETTERGB, as only
  // the channel bytes count.
  FillGradientRect(RGB(0, 0, 0), PALETTERGB(100, 100, 100), canvas.dc(), RECT{0, 0, 11, 2}, false, false);
  for (int x = 0; x <= 10; ++x) {
    EXPECT_EQ(canvas.At(x, 0), RGB(10 * x, 10 * x, 10 * x)) << x;
    EXPECT_EQ(canvas.At(x, 1), RGB(10 * x, 10 * x, 10 * x)) << x;
  }
  // Downwards, from white to black over 4 rows: 255, 170, 85, 0.
  Canvas column(2, 4);
  FillGradientRect(RGB(255, 255, 255), RGB(0, 0, 0), column.dc(), RECT{0, 0, 2, 4}, true, true);
  const int levels[] = {255, 170, 85, 0};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(column.At(1, y), RGB(levels[y], levels[y], levels[y])) << y;
  // One strip only: colour A.
  Canvas strip(3, 3);
  // A vertical gradient one row high has no steps; it must not divide by zero.
  FillGradientRect(RGB(9, 8, 7), RGB(200, 200, 200), strip.dc(), RECT{0, 1, 3, 2}, true, false);
  EXPECT_EQ(strip.At(2, 1), RGB(9, 8, 7));
  EXPECT_EQ(strip.Inked(), 3);
}

TEST(DrawBevelRect, GradientEdgesRunAlongTheDirection) {
  // Six pixels make five steps, so a channel that runs from 250 to 0 changes by 50 a pixel: at y =
  // 4 the left edge is 250 - 200 = 50 in red and 200 in blue.
  const COLORREF tlA = RGB(250, 0, 0), tlB = RGB(0, 0, 250), brA = RGB(0, 250, 0), brB = RGB(250, 250, 0);
  Canvas v(6, 6);
  const RECT inner = DrawBevelRect(tlA, tlB, brA, brB, v.dc(), RECT{0, 0, 6, 6}, true, false);
  EXPECT_EQ(inner.left, 1);
  EXPECT_EQ(inner.bottom, 5);
  EXPECT_EQ(v.At(3, 0), tlA);       // top: solid
  EXPECT_EQ(v.At(0, 5), brB);       // bottom is drawn after the left gradient
  EXPECT_EQ(v.At(0, 4), RGB(50, 0, 200));  // left: gradient downwards
  EXPECT_EQ(v.At(5, 1), RGB(50, 250, 0));  // right: gradient downwards
  EXPECT_EQ(v.At(3, 5), brB);
  EXPECT_EQ(v.At(2, 2), RGB(0, 0, 0));
  Canvas h(6, 6);
  DrawBevelRect(tlA, tlB, brA, brB, h.dc(), RECT{0, 0, 6, 6}, false, false);
  EXPECT_EQ(h.At(4, 0), RGB(50, 0, 200));  // top: gradient to the right
  EXPECT_EQ(h.At(0, 3), tlA);              // left: solid
  EXPECT_EQ(h.At(1, 5), RGB(50, 250, 0));  // bottom: gradient to the right
  EXPECT_EQ(h.At(5, 2), brB);              // right: solid
}

TEST(DrawShadowText, ShadowUpLeftHighlightDownRightColourOnTop) {
  Canvas canvas(30, 24, RGB(128, 128, 128));
  HFONT font = CreateFont(17, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
  SelectObject(canvas.dc(), font);
  const COLORREF ink = RGB(0, 0, 255), shadow = RGB(0, 0, 0), light = RGB(255, 255, 255);
  DrawShadowText("I", ink, shadow, light, canvas.dc(), RECT{0, 0, 30, 24}, DT_SINGLELINE, 4, 2);
  // Across the stroke of the "I": shadow, colour, highlight; the shadow one
  // row above the stroke, the highlight one row below it.
  const RECT box = canvas.InkBox();
  const int row = box.top + 5;
  int first = -1, last = -1;
  for (int x = box.left; x < box.right; ++x)
    if (canvas.At(x, row) == ink) {
      if (first < 0) first = x;
      last = x;
    }
  // Also makes sure that the column left of the stroke, read next, exists.
  ASSERT_GT(first, 0);
  EXPECT_EQ(canvas.At(first - 1, row), shadow);
  EXPECT_EQ(canvas.At(last + 1, row), light);
  EXPECT_EQ(canvas.At(first, box.top), shadow);
  EXPECT_EQ(canvas.At(first, box.bottom - 1), light);
  EXPECT_GE(box.left, 4 - 1);                                   // moved by dx
  EXPECT_EQ(GetBkMode(canvas.dc()), TRANSPARENT);
  // The font must leave the DC before it is deleted, since GDI does not delete a selected font.
  SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

}  // namespace
