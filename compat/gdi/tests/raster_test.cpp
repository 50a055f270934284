#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/gdi_canvas.h"
#include "testing/row_names.h"

namespace {

using torva_gdi_test::Canvas;

constexpr COLORREF kInk = RGB(255, 255, 0);

struct LineCase {
  const char* name;
  POINT from;
  POINT to;
  const char* picture;  // 6 x 4 pixels
};

class Lines : public testing::TestWithParam<LineCase> {};

TEST_P(Lines, LeaveOutTheEndPixel) {
  const LineCase& c = GetParam();
  Canvas canvas(6, 4);
  HPEN pen = CreatePen(PS_SOLID, 1, kInk);
  SelectObject(canvas.dc(), pen);
  MoveToEx(canvas.dc(), c.from.x, c.from.y, nullptr);
  LineTo(canvas.dc(), c.to.x, c.to.y);
  EXPECT_EQ(canvas.Picture(kInk), c.picture);
  SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

INSTANTIATE_TEST_SUITE_P(
    Bresenham, Lines,
    testing::Values(LineCase{"Horizontal", {0, 1}, {5, 1}, "......\n#####.\n......\n......"},
                    LineCase{"Backwards", {5, 2}, {1, 2}, "......\n......\n..####\n......"},
                    LineCase{"Vertical", {2, 0}, {2, 3}, "..#...\n..#...\n..#...\n......"},
                    LineCase{"Diagonal", {0, 0}, {3, 3}, "#.....\n.#....\n..#...\n......"},
                    LineCase{"Shallow", {0, 0}, {6, 2}, "##....\n..###.\n.....#\n......"},
                    LineCase{"ZeroLength", {3, 3}, {3, 3}, "......\n......\n......\n......"},
                    LineCase{"LeavesTheCanvas", {-3, 1}, {9, 1}, "......\n######\n......\n......"}),
    [](const testing::TestParamInfo<LineCase>& p) { return p.param.name; });

TEST(Pens, DottedPenRunsThreeOnThreeOffAndFillsGapsWhenOpaque) {
  Canvas canvas(14, 2);
  HPEN dot = CreatePen(PS_DOT, 1, kInk);
  SelectObject(canvas.dc(), dot);
  SetBkMode(canvas.dc(), TRANSPARENT);
  MoveToEx(canvas.dc(), 0, 0, nullptr);
  LineTo(canvas.dc(), 7, 0);
  LineTo(canvas.dc(), 14, 0);  // the pattern goes on across LineTo calls
  SetBkMode(canvas.dc(), OPAQUE);
  SetBkColor(canvas.dc(), RGB(0, 0, 255));
  MoveToEx(canvas.dc(), 0, 1, nullptr);
  LineTo(canvas.dc(), 14, 1);
  EXPECT_EQ(canvas.Picture(kInk), "###...###...##\n###???###???##");
  EXPECT_EQ(GetPixel(canvas.dc(), 3, 1), RGB(0, 0, 255));
  SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
  DeleteObject(dot);
}

TEST(Pens, NullPenDrawsNothingButMoves) {
  Canvas canvas(8, 2);
  SelectObject(canvas.dc(), GetStockObject(NULL_PEN));
  MoveToEx(canvas.dc(), 0, 0, nullptr);
  LineTo(canvas.dc(), 8, 0);
  POINT at;
  MoveToEx(canvas.dc(), 0, 0, &at);
  EXPECT_EQ(at.x, 8);
  EXPECT_EQ(canvas.Inked(), 0);
}

TEST(Objects, ADeletedSelectedPenFallsBackToTheBlackStockPen) {
  Canvas canvas(4, 1, RGB(255, 255, 255));
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SelectObject(canvas.dc(), red);
  EXPECT_TRUE(DeleteObject(red));
  MoveToEx(canvas.dc(), 0, 0, nullptr);
  LineTo(canvas.dc(), 4, 0);
  EXPECT_EQ(GetPixel(canvas.dc(), 1, 0), RGB(0, 0, 0));
  // The handle is gone for good; stock objects cannot be deleted.
  EXPECT_EQ(SelectObject(canvas.dc(), red), nullptr);
  EXPECT_FALSE(DeleteObject(red));
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_NE(SelectObject(canvas.dc(), GetStockObject(WHITE_BRUSH)), nullptr);
}

TEST(Clip, RectangleLimitsEveryDrawingAndSaveDcKeepsIt) {
  Canvas canvas(10, 10);
  HDC dc = canvas.dc();
  HRGN rgn = CreateRectRgn(2, 2, 6, 6);
  EXPECT_EQ(SelectClipRgn(dc, rgn), SIMPLEREGION);
  DeleteObject(rgn);  // the DC keeps its own copy
  const int level = SaveDC(dc);
  EXPECT_EQ(IntersectClipRect(dc, 4, 0, 10, 10), SIMPLEREGION);
  RECT box;
  GetClipBox(dc, &box);
  EXPECT_EQ(box.left, 4);
  EXPECT_EQ(box.right, 6);
  RestoreDC(dc, level);
  HBRUSH b = CreateSolidBrush(kInk);
  const RECT all{0, 0, 10, 10};
  FillRect(dc, &all, b);
  EXPECT_EQ(canvas.InkBox().left, 2);
  EXPECT_EQ(canvas.InkBox().bottom, 6);
  EXPECT_EQ(canvas.Inked(), 16);
  SelectClipRgn(dc, nullptr);
  FillRect(dc, &all, b);
  EXPECT_EQ(canvas.Inked(), 100);
  DeleteObject(b);
}

TEST(SaveDc, RestoresAttributesByRelativeAndAbsoluteLevel) {
  Canvas canvas(2, 2);
  HDC dc = canvas.dc();
  SetTextColor(dc, RGB(1, 1, 1));
  const int first = SaveDC(dc);
  SetTextColor(dc, RGB(2, 2, 2));
  SaveDC(dc);
  SetTextColor(dc, RGB(3, 3, 3));
  SaveDC(dc);
  SetTextColor(dc, RGB(4, 4, 4));
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(GetTextColor(dc), RGB(3, 3, 3));
  EXPECT_TRUE(RestoreDC(dc, first));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 1, 1));
  EXPECT_FALSE(RestoreDC(dc, -1));  // nothing saved any more
  EXPECT_FALSE(RestoreDC(dc, 5));
}

TEST(Brushes, PatternIsAnchoredAtTheDeviceOrigin) {
  // 2 x 2 checker of a colour bitmap, tiled.
  const uint32_t bits[] = {0x00FF0000, 0x000000FF, 0x000000FF, 0x00FF0000};
  HBITMAP tile = CreateBitmap(2, 2, 1, 32, bits);
  HBRUSH brush = CreatePatternBrush(tile);
  DeleteObject(tile);
  Canvas canvas(6, 3);
  const RECT area{1, 0, 5, 3};
  FillRect(canvas.dc(), &area, brush);
  EXPECT_EQ(GetPixel(canvas.dc(), 2, 0), RGB(255, 0, 0));  // (2, 0) is an even cell
  EXPECT_EQ(GetPixel(canvas.dc(), 1, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(canvas.dc(), 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), RGB(0, 0, 0));
  DeleteObject(brush);
}

TEST(Brushes, MonochromePatternTakesTheTextAndBackgroundColours) {
  const unsigned char rows[] = {0x80, 0, 0x40, 0};  // 2 x 2: white, black / black, white
  HBITMAP tile = CreateBitmap(2, 2, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(tile);
  Canvas canvas(2, 2);
  SetTextColor(canvas.dc(), RGB(10, 20, 30));
  SetBkColor(canvas.dc(), RGB(200, 100, 50));
  const RECT all{0, 0, 2, 2};
  FillRect(canvas.dc(), &all, brush);
  EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), RGB(200, 100, 50));
  EXPECT_EQ(GetPixel(canvas.dc(), 1, 0), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(canvas.dc(), 1, 1), RGB(200, 100, 50));
  DeleteObject(brush);
  DeleteObject(tile);
}

TEST(Brushes, PackedDibPatternReadsTopDownRows) {
  struct {
    BITMAPINFOHEADER h;
    uint32_t px[4];
  } dib{{sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, BI_RGB, 0, 1, 1, 0, 0}, {0x0000FF00, 0, 0, 0x0000FF00}};
  HBRUSH brush = CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS);
  ASSERT_NE(brush, nullptr);
  Canvas canvas(2, 2, RGB(9, 9, 9));
  const RECT all{0, 0, 2, 2};
  FillRect(canvas.dc(), &all, brush);
  EXPECT_EQ(canvas.Picture(RGB(0, 255, 0)), "#?\n?#");
  DeleteObject(brush);
}

struct BlitCase {
  DWORD rop;
  COLORREF dst;
  COLORREF src;
  COLORREF want;
};

class Blits : public testing::TestWithParam<BlitCase> {};

TEST_P(Blits, CombineSourceAndDestinationBitwise) {
  const BlitCase& c = GetParam();
  Canvas dst(4, 4, c.dst);
  Canvas src(4, 4, c.src);
  EXPECT_TRUE(BitBlt(dst.dc(), 1, 1, 2, 2, src.dc(), 0, 0, c.rop));
  EXPECT_EQ(GetPixel(dst.dc(), 1, 1), c.want);
  EXPECT_EQ(GetPixel(dst.dc(), 2, 2), c.want);
  EXPECT_EQ(GetPixel(dst.dc(), 0, 0), c.dst);
  EXPECT_EQ(GetPixel(dst.dc(), 3, 3), c.dst);
}

INSTANTIATE_TEST_SUITE_P(Rops, Blits,
                         testing::Values(BlitCase{SRCCOPY, RGB(1, 2, 3), RGB(200, 100, 50), RGB(200, 100, 50)},
                                         BlitCase{SRCAND, RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0xFF, 0x00),
                                                  RGB(0x30, 0x0F, 0x00)},
                                         BlitCase{SRCPAINT, RGB(0xF0, 0x0F, 0x00), RGB(0x0C, 0x30, 0x01),
                                                  RGB(0xFC, 0x3F, 0x01)}), torva::test::RowName());

TEST(BitBlt, MonochromeStencilPaintsOnlyItsBlackPixels) {
  // The stencil recipe: SRCAND with white background and black text, then
  // SRCPAINT with black background and the colour as text colour.
  const unsigned char rows[] = {0x60, 0, 0x90, 0, 0x60, 0};  // a 4 x 3 ring of white
  HBITMAP mask = CreateBitmap(4, 3, 1, 1, rows);
  HDC maskDc = CreateCompatibleDC(nullptr);
  SelectObject(maskDc, mask);
  Canvas canvas(4, 3, RGB(0, 0, 128));
  HDC dc = canvas.dc();
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  BitBlt(dc, 0, 0, 4, 3, maskDc, 0, 0, SRCAND);
  SetBkColor(dc, RGB(0, 0, 0));
  SetTextColor(dc, kInk);
  BitBlt(dc, 0, 0, 4, 3, maskDc, 0, 0, SRCPAINT);
  EXPECT_EQ(canvas.Picture(kInk), "#..#\n.##.\n#..#");
  DeleteDC(maskDc);
  DeleteObject(mask);
}

TEST(BitBlt, OverlappingCopyWithinOneBitmapReadsBeforeWriting) {
  Canvas canvas(6, 1);
  for (int x = 0; x < 3; ++x) SetPixel(canvas.dc(), x, 0, RGB(x + 1, 0, 0));
  BitBlt(canvas.dc(), 1, 0, 3, 1, canvas.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(canvas.dc(), 1, 0), RGB(1, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc(), 2, 0), RGB(2, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc(), 3, 0), RGB(3, 0, 0));
}

TEST(Bitmaps, MemoryDcStartsMonochromeAndMakesMonochromeCompatibleBitmaps) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);
  HBITMAP mono = CreateCompatibleBitmap(dc, 3, 1);
  SelectObject(dc, mono);
  SetPixel(dc, 0, 0, RGB(250, 240, 230));
  SetPixel(dc, 1, 0, RGB(90, 80, 70));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  DeleteDC(dc);
  DeleteObject(mono);
}

TEST(Bitmaps, BottomUpDibSectionSharesItsMemoryLastRowFirst) {
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 3, 1, 32, BI_RGB, 0, 1, 1, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bits, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, dib);
  SetPixel(dc, 1, 0, RGB(0x11, 0x22, 0x33));  // top row of the image
  const auto* mem = static_cast<const uint32_t*>(bits);
  EXPECT_EQ(mem[2 * 2 + 1], 0x00112233u);  // the last row in memory
  DeleteDC(dc);
  DeleteObject(dib);
  bmi.bmiHeader.biBitCount = 24;
  EXPECT_EQ(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

}  // namespace
