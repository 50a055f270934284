// Message boxes as a screen shows them: the box drawn over its owner by
// the dialog painters, the owner's pixels around it, and the answer of a
// click on one of its buttons.
#include <gtest/gtest.h>

#include <string>

#include "gdi/controls.h"
#include "gdi/gdi.h"
#include "gdi/image.h"
#include "testing/png_reference.h"
#include "testing/ui_script.h"
#include "win/paint_hooks.h"

namespace dialog_paint_test {

using torva::test::UiScript;
using torva_gdi::Image;

// A main window painted in one grey.
LRESULT GreyProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HBRUSH brush = CreateSolidBrush(RGB(60, 60, 60));
  RECT rc{0, 0, 400, 300};
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
  EndPaint(hwnd, &ps);
  return 0;
}

TEST(MessageBoxOnScreen, IsDrawnOverItsOwnerAndAnsweredByAClick) {
  torva_gdi::RegisterControlPainters();
  WNDCLASS wc{};
  wc.lpfnWndProc = &GreyProc;
  wc.lpszClassName = "DialogPaintTestMain";
  RegisterClass(&wc);
  HWND main = CreateWindowEx(0, wc.lpszClassName, "", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  UpdateWindow(main);
  compat_win::SetScreenShown(true);
  Image screen;
  UiScript script({[&] { screen = torva_gdi::CaptureScreen(main); }, [] { UiScript::ClickItem(IDNO); }});
  const int answer = MessageBox(main, "F:\\lim\\up1.csv already exists.\nDo you want to replace it?", "Save As",
                                MB_YESNOCANCEL | MB_ICONQUESTION);
  compat_win::SetScreenShown(false);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(torva::test::CompareWithReferencePng(screen, GDI_REFERENCE_DIR, GDI_OUTPUT_DIR, "message_box"), "");
  // Around the box the owner shows; once answered, only the owner.
  EXPECT_EQ(screen.At(2, 2), 0x3C3C3Cu);
  EXPECT_EQ(torva_gdi::CaptureScreen(main), torva_gdi::CaptureWindow(main));
  DestroyWindow(main);
}

}  // namespace dialog_paint_test
