#include <gtest/gtest.h>

#include "gdi/image.h"
#include "graphicutil/g_util_win32.h"
#include "testing/asserts.h"

namespace {

using namespace GraphicUtil;

// A widget painted the way every widget of the program paints: its own
// back buffer is made at creation and resized with the window; WM_PAINT
// draws into the pane and copies it to the screen, counting full redraws.
struct Widget {
  int fullRedraws = 0;
  int paints = 0;
  COLORREF colour = RGB(0, 0, 200);
  CPalMemDC buffers;  // its back buffer
};
Widget* g_widget = nullptr;

LRESULT WidgetProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_CREATE: g_widget->buffers.SetBitmap(hwnd, std::make_unique<CDIBitmap>()); return 0;
    case WM_SIZE: g_widget->buffers.ResizeBitmaps(hwnd, LOWORD(static_cast<uintptr_t>(l)), HIWORD(static_cast<uintptr_t>(l))); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC paint = BeginPaint(hwnd, &ps);
      SaveDC(paint);
      SelectPalette(paint, g_widget->buffers.GetPalette(), TRUE);
      const bool fresh = g_widget->buffers.IsFresh(hwnd);  // read before asking for the DC
      HDC dc = g_widget->buffers.GetPaneDC(hwnd, 0);
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (fresh) {
        ++g_widget->fullRedraws;
        FillSolidRect(dc, rc, RGB(40, 40, 40));
        DrawFrameRect(dc, rc, RGB(255, 255, 255), RGB(0, 0, 0));
      }
      FillSolidRect(dc, RECT{4, 4, 8, 8}, g_widget->colour);
      BitBlt(paint, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
      RestoreDC(dc, -1);
      DeleteDC(dc);
      RestoreDC(paint, -1);
      EndPaint(hwnd, &ps);
      ++g_widget->paints;
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, w, l);
  }
}

class BackBuffer : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = WidgetProc;
    wc.lpszClassName = "BackBufferWidget";
    RegisterClass(&wc);
    g_widget = &widget_;
    hwnd_ = CreateWindowEx(0, "BackBufferWidget", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    MoveWindow(hwnd_, 0, 0, 20, 12, FALSE);  // WM_SIZE makes the buffer
    ShowWindow(hwnd_, SW_SHOW);
  }
  void TearDown() override {
    DestroyWindow(hwnd_);
    g_widget = nullptr;
  }
  void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  CPalMemDC& Buffers() { return widget_.buffers; }
  Widget widget_;
  HWND hwnd_ = nullptr;
};

TEST_F(BackBuffer, FullRedrawOnlyAfterTheBufferWasMade) {
  ASSERT_NE(Buffers().GetBitmap(hwnd_), nullptr);
  EXPECT_EQ(Buffers().GetBitmap(hwnd_)->GetWidth(), 20);
  EXPECT_TRUE(Buffers().IsFresh(hwnd_));
  Pump();
  EXPECT_EQ(widget_.paints, 1);
  EXPECT_EQ(widget_.fullRedraws, 1);
  EXPECT_FALSE(Buffers().IsFresh(hwnd_));
  torva_gdi::Image img = torva_gdi::CaptureWindow(hwnd_);
  EXPECT_EQ(img.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(img.At(10, 10), 0x282828u);
  EXPECT_EQ(img.At(5, 5), 0x0000C8u);
  // A repaint keeps the buffer's content and only draws what changed.
  widget_.colour = RGB(0, 200, 0);
  InvalidateRect(hwnd_, nullptr, FALSE);
  Pump();
  EXPECT_EQ(widget_.paints, 2);
  EXPECT_EQ(widget_.fullRedraws, 1);
  img = torva_gdi::CaptureWindow(hwnd_);
  EXPECT_EQ(img.At(5, 5), 0x00C800u);
  EXPECT_EQ(img.At(0, 0), 0xFFFFFFu);
  // A new size loses the content: the next paint is a full redraw again.
  MoveWindow(hwnd_, 0, 0, 30, 12, TRUE);
  EXPECT_TRUE(Buffers().IsFresh(hwnd_));
  Pump();
  EXPECT_EQ(widget_.fullRedraws, 2);
  EXPECT_EQ(torva_gdi::CaptureWindow(hwnd_).At(25, 1), 0x282828u);  // drawn in full at the new width
}

TEST_F(BackBuffer, DibPanesTakeTheDevicePixelFormat) {
  CDIBitmap set(2);
  HDC screen = GetDC(hwnd_);
  set.Recreate(screen, 3, 5);
  ReleaseDC(hwnd_, screen);
  EXPECT_EQ(set.GetPaneCount(), 2);
  EXPECT_EQ(set.GetStride(), 12);  // 3 pixels of 4 bytes
  EXPECT_EQ(set.GetPixelBits(), nullptr);
  EXPECT_TRUE(set.IsFresh());
}

TEST_F(BackBuffer, BrokenCallsAreReported) {
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(Buffers().GetPaneDC(hwnd_, 1), nullptr);
  EXPECT_TRUE(asserts.Saw("iPane >= 0 && iPane < (int)m_vBmp.size()"));
  HWND gone = hwnd_;
  DestroyWindow(hwnd_);
  hwnd_ = CreateWindowEx(0, "BackBufferWidget", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  Buffers().ResizeBitmaps(gone, 10, 10);
  EXPECT_TRUE(asserts.Saw("::IsWindow(hWnd)"));
}

}  // namespace
