// The multi-line edit as its painter draws it: the lines from the view's
// first line, tabs to their columns, the selection across a line end, the
// caret, the two scroll bars; and the view the painter moves to show the
// caret, which the control then keeps.
#include <gtest/gtest.h>

#include <string>

#include "gdi/controls.h"
#include "gdi/gdi.h"
#include "gdi/image.h"
#include "testing/png_reference.h"
#include "win/paint_hooks.h"

namespace edit_paint_test {

constexpr int kWidth = 220;
constexpr int kHeight = 110;

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, msg, w, l); }

// Paints what is invalid, as the loop does.
void Paint() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

class MultiLineEditPainter : public ::testing::Test {
 protected:
  MultiLineEditPainter() {
    torva_gdi::RegisterControlPainters();
    WNDCLASS wc{};
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = "EditPaintTestMain";
    RegisterClass(&wc);
    main = CreateWindowEx(0, wc.lpszClassName, "", WS_VISIBLE, 0, 0, kWidth + 20, kHeight + 20, nullptr, nullptr,
                          nullptr, nullptr);
    font = CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Lucida Console");
    edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL, 10, 10,
                          kWidth, kHeight, main, nullptr, nullptr, nullptr);
    SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    SetFocus(edit);
  }
  ~MultiLineEditPainter() override {
    DestroyWindow(main);
    DeleteObject(font);
  }

  HWND main = nullptr;
  HWND edit = nullptr;
  HFONT font = nullptr;
};

const char kText[] =
    "Sub Main()\r\n"
    "\tDim n\r\n"
    "\tn = SCPI.PROGram.VARiable.INTeger(1) + 1\r\n"
    "\tMsgBox \"n is \" & n\r\n"
    "End Sub\r\n"
    "\r\n"
    "Sub Other()\r\n"
    "End Sub";

TEST_F(MultiLineEditPainter, DrawsTheShownLinesTheSelectionAndTheBars) {
  SetWindowText(edit, kText);
  // From "Dim" (line 1, after its tab) to the "n" of line 2 (after its tab).
  SendMessage(edit, EM_SETSEL, 13, 22);
  Paint();
  const torva_gdi::Image image = torva_gdi::CaptureWindow(edit);
  EXPECT_EQ(torva::test::CompareWithReferencePng(image, GDI_REFERENCE_DIR, GDI_OUTPUT_DIR, "multiline_edit"), "");
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

// The caret at the end of the last line: the view moves down to it; at
// the end of a long line, up to it and right to its column. A scroll
// afterwards starts from there.
TEST_F(MultiLineEditPainter, MovesTheViewToShowTheCaret) {
  SetWindowText(edit, kText);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  const int rows = (kHeight - compat_win::kEditScrollBarSize - 2) / tm.tmHeight;
  const int length = static_cast<int>(std::string(kText).size());
  SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(length), length);
  Paint();
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 8 - rows);
  SendMessage(edit, EM_SETSEL, 61, 61);  // the end of line 2, its column 44 past those shown
  Paint();
  compat_win::EditView view;
  ASSERT_TRUE(compat_win::GetEditView(edit, view));
  EXPECT_EQ(view.firstLine, 2);
  EXPECT_GT(view.firstColumn, 0);
  SendMessage(edit, WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
}

}  // namespace edit_paint_test
