/*
 * Checks window drawing, the paint cycle, the scroll bar painter and PNG files by looking at
 * resulting pixels. The window tests share a fixture whose window procedure forwards WM_PAINT
 * through g_onPaint to the running test's onPaint_, so a test supplies its painting as a lambda.
 * Tests that depend on WM_PAINT call Pump to dispatch the waiting messages, then capture the
 * window and compare pixels as 0xRRGGBB. The PNG test needs no window.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "gdi/controls.h"
#include "gdi/gdi.h"
#include "gdi/image.h"

namespace {

using torva_gdi::Image;

// A window procedure is a plain function and cannot capture the fixture, so SetUp points this at
// its onPaint_ and TearDown clears it.
std::function<void(HWND, HDC, const PAINTSTRUCT&)>* g_onPaint = nullptr;

LRESULT PaintingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // Both tests are needed: the pointer is null outside a fixture's life, and the function is empty
  // in tests that set no painter, where calling it would throw.
  if (g_onPaint && *g_onPaint) (*g_onPaint)(hwnd, dc, ps);
  EndPaint(hwnd, &ps);
  return 0;
}

class WindowDrawing : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = PaintingProc;
    wc.lpszClassName = "GdiPaintTest";
    RegisterClass(&wc);
    g_onPaint = &onPaint_;
  }
  void TearDown() override {
    if (top_) DestroyWindow(top_);
    g_onPaint = nullptr;
  }
  HWND Make(DWORD style, int x, int y, int w, int h, HWND parent) {
    HWND hwnd = CreateWindowEx(0, "GdiPaintTest", "", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    // Remembers the top window alone; destroying it in TearDown takes its children along.
    if (!parent) top_ = hwnd;
    return hwnd;
  }
  static void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  static void Fill(HDC dc, RECT rc, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &rc, b);
    DeleteObject(b);
  }

  std::function<void(HWND, HDC, const PAINTSTRUCT&)> onPaint_;
  HWND top_ = nullptr;
};

TEST_F(WindowDrawing, ChildDcDrawsAtItsPlaceClippedByItsParent) {
  HWND top = Make(WS_POPUP | WS_VISIBLE, 300, 200, 40, 30, nullptr);
  // Columns 30 to 49 of a parent 40 wide, so just the first 10 of its 20 columns can show.
  HWND child = Make(WS_CHILD | WS_VISIBLE, 30, 10, 20, 10, top);  // sticks out on the right
  HDC dc = GetDC(child);
  // Larger than the child on purpose: the clipping has to keep it inside.
  Fill(dc, RECT{0, 0, 100, 100}, RGB(255, 0, 0));
  SetPixel(dc, 0, 0, RGB(0, 255, 0));
  ReleaseDC(child, dc);
  const Image all = torva_gdi::CaptureWindow(top);
  ASSERT_EQ(all.width, 40);
  EXPECT_EQ(all.At(30, 10), 0x00FF00u);
  EXPECT_EQ(all.At(39, 19), 0xFF0000u);
  // Left of the child, where the parent must still be black.
  EXPECT_EQ(all.At(29, 10), 0u);
  EXPECT_EQ(all.At(39, 20), 0u);  // below the child
  const Image part = torva_gdi::CaptureWindow(child);
  // The capture has the child's full width, including the part its parent cuts off.
  EXPECT_EQ(part.width, 20);
  EXPECT_EQ(part.At(0, 0), 0x00FF00u);
}

TEST_F(WindowDrawing, HiddenWindowsDrawNothing) {
  HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr);
  // Lacks WS_VISIBLE, so the white fill below must leave all 100 pixels of the parent at 0.
  HWND child = Make(WS_CHILD, 0, 0, 10, 10, top);
  HDC dc = GetDC(child);
  Fill(dc, RECT{0, 0, 10, 10}, RGB(255, 255, 255));
  ReleaseDC(child, dc);
  EXPECT_EQ(torva_gdi::CaptureWindow(top), (Image{10, 10, std::vector<uint32_t>(100, 0)}));
}

TEST_F(WindowDrawing, PaintCycleClipsToTheInvalidatedRectangleOnce) {
  // Created hidden so that onPaint_ is in place before ShowWindow brings the first paint.
  HWND top = Make(WS_POPUP, 0, 0, 30, 20, nullptr);
  int paints = 0;
  RECT painted{};
  onPaint_ = [&](HWND, HDC dc, const PAINTSTRUCT& ps) {
    ++paints;
    painted = ps.rcPaint;
    Fill(dc, RECT{0, 0, 30, 20}, RGB(0, 0, 255));  // the DC keeps it inside rcPaint
  };
  ShowWindow(top, SW_SHOW);
  Pump();
  ASSERT_EQ(paints, 1);
  EXPECT_EQ(painted.right, 30);
  HDC dc = GetDC(top);
  // Blackens the first paint's blue, so any blue counted later comes from the second one.
  Fill(dc, RECT{0, 0, 30, 20}, RGB(0, 0, 0));
  ReleaseDC(top, dc);
  const RECT part{5, 6, 9, 8};
  InvalidateRect(top, &part, FALSE);
  Pump();
  EXPECT_EQ(paints, 2);
  EXPECT_TRUE(EqualRect(&painted, &part));
  const Image img = torva_gdi::CaptureWindow(top);
  int blue = 0;
  for (uint32_t p : img.pixels) blue += p == 0x0000FFu;
  // The rectangle is 4 wide and 2 high, hence 8 pixels, although the painter fills all 30 by 20.
  EXPECT_EQ(blue, 8);
  EXPECT_EQ(img.At(5, 6), 0x0000FFu);
  Pump();
  EXPECT_EQ(paints, 2);  // validated by BeginPaint
}

TEST_F(WindowDrawing, ResizingKeepsWhatWasDrawnWhereTheSizesOverlap) {
  HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr);
  HDC dc = GetDC(top);
  SetPixel(dc, 3, 3, RGB(1, 2, 3));
  ReleaseDC(top, dc);
  // From 8 by 8 to 16 by 4 the overlap is 8 by 4, and (3, 3) lies in its last row.
  MoveWindow(top, 0, 0, 16, 4, FALSE);
  const Image img = torva_gdi::CaptureWindow(top);
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 4);
  EXPECT_EQ(img.At(3, 3), 0x010203u);
}

// The registered painter draws the track and the thumb where the position
// says.
TEST_F(WindowDrawing, ScrollBarControlPaintsItsThumbWhereThePositionSays) {
  torva_gdi::RegisterControlPainters();
  HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 100, nullptr);
  HWND bar = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE, 25, 0, 15, 100, top, nullptr, nullptr,
                            nullptr);
  // Range 0 to 99, page 25, position 75. On a bar 100 pixels long the thumb is 25 pixels and
  // starts at 75, which the checks on rows 74 and 75 pin down.
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 25, 75, 75};  // the last page
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
  Pump();
  const Image img = torva_gdi::CaptureWindow(bar);
  EXPECT_EQ(img.At(7, 10), 0xE0E0E0u);  // track
  EXPECT_EQ(img.At(7, 90), 0xA0A0A0u);  // thumb at the bottom
  EXPECT_EQ(img.At(7, 74), 0xE0E0E0u);
  EXPECT_EQ(img.At(7, 75), 0xA0A0A0u);
}

TEST(Png, WrittenImageReadsBackEqual) {
  // The pure red, green and blue pixels would expose swapped channels, and 0x123456 has three
  // different bytes.
  Image img{3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0}};
  const auto path = std::filesystem::temp_directory_path() / "torva_gdi_png_test.png";
  std::string error;
  ASSERT_TRUE(torva_gdi::WritePng(img, path, error)) << error;
  Image back;
  ASSERT_TRUE(torva_gdi::ReadPng(path, back, error)) << error;
  EXPECT_EQ(back, img);
  std::filesystem::remove(path);
  // With the file gone the read must fail and give a reason; error was still empty, since the
  // successful calls do not write to it.
  EXPECT_FALSE(torva_gdi::ReadPng(path, back, error));
  EXPECT_FALSE(error.empty());
  // Refused for its size before any file is opened.
  EXPECT_FALSE(torva_gdi::WritePng(Image{}, path, error));
}

}  // namespace
