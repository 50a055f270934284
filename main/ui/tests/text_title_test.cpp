/*
 * Checks the text pane and the title bar by painting them into a canvas in memory and comparing it
 * with a stored picture. The text pane is also a real window under a parent, so that key messages
 * reach it and its scroll position can be read back between paints. Title texts are checked as
 * strings first and then painted in both the active and the inactive look.
 */
#include <gtest/gtest.h>

#include <string>

#include "hw/analog/kelvo/CKelvoCtrl.h"
#include "testing/gdi_canvas.h"
#include "testing/png_reference.h"
#include "ui/TextWnd.h"
#include "ui/TitleWnd.h"

namespace {

std::string Compare(const torva_gdi_test::Canvas& canvas, const std::string& name) {
  return torva::test::CompareWithReferencePng(canvas.Image(), TORVA_UI_REFERENCE_DIR, TORVA_UI_OUTPUT_DIR, name);
}

class EchoWindow : public ::testing::Test {
 protected:
  EchoWindow() {
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "EchoTestParent";
    RegisterClass(&wc);
    parent = CreateWindowEx(0, "EchoTestParent", "", WS_VISIBLE, 0, 0, 300, 80, nullptr, nullptr, nullptr, nullptr);
    HWND hwnd = echo.Create(parent);
    MoveWindow(hwnd, 0, 0, 300, 80, FALSE);
    ShowWindow(hwnd, SW_SHOW);
  }
  ~EchoWindow() override {
    // The child goes before its parent, whose destruction would otherwise take the child's window
    // with it.
    echo.Destroy();
    DestroyWindow(parent);
  }
  HWND parent = nullptr;
  TextWnd::CTextWnd echo;
};

TEST_F(EchoWindow, LinesScrollingAndFocusFrame) {
  torva_gdi_test::Canvas canvas(300, 160);
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "line " + std::to_string(i) + (i == 3 ? " \xEC" "s" : "") + "\n";
  echo.SetPendingText(text);
  echo.PaintTo(canvas.dc(), RECT{0, 0, 300, 80}, true);
  EXPECT_EQ(echo.GetTextView().GetLines().size(), 12u);
  // With all lines on one page the keys below could not scroll.
  ASSERT_LT(echo.GetTextView().GetPerPage(), 12);
  // Keys scroll; the first visible line survives the next paint.
  SendMessage(echo.GetHwnd(), WM_KEYDOWN, VK_NEXT, 0);
  SendMessage(echo.GetHwnd(), WM_KEYDOWN, VK_DOWN, 0);
  const int top = echo.GetTextView().GetTop();
  EXPECT_GT(top, 0);
  echo.PaintTo(canvas.dc(), RECT{0, 80, 300, 160}, false);
  EXPECT_EQ(echo.GetTextView().GetTop(), top);
  SendMessage(echo.GetHwnd(), WM_KEYDOWN, VK_PRIOR, 0);
  EXPECT_LT(echo.GetTextView().GetTop(), top);
  EXPECT_EQ(Compare(canvas, "echo_window"), "");
}

TEST_F(EchoWindow, AnEmptyTextIsABlackPane) {
  // The canvas starts almost black but not quite, so a pixel that the pane fails to paint is not
  // taken for black.
  torva_gdi_test::Canvas canvas(300, 80, RGB(9, 9, 9));
  echo.PaintTo(canvas.dc(), RECT{0, 0, 300, 80}, false);
  // Inside the frame strips and the one-pixel background frame: all black.
  EXPECT_EQ(canvas.Picture(RGB(0, 0, 0), RECT{5, 5, 280, 75}).find_first_not_of("#\n"), std::string::npos);
  EXPECT_TRUE(echo.GetTextView().GetLines().empty());
}

// A downconverter that is present or not.
class Downconverter final : public Kelvo::CKelvoCtrl {
 public:
  explicit Downconverter(bool present) : present_(present) {}
  bool IsConnected() override { return present_; }

 private:
  bool present_;
};

TEST(TitleBar, ActiveAndInactive) {
  torva_gdi_test::Canvas canvas(400, 40);
  CTitleWnd title;
  // Without a connected downconverter the text must equal that for no controller at all; only a
  // connected one adds the suffix.
  Downconverter absent(false), present(true);
  const std::string alone = BrellUi::TitleBarText(&absent);
  EXPECT_EQ(alone, BrellUi::TitleBarText(nullptr));
  EXPECT_EQ(alone.find("Maxtrel "), 0u);
  EXPECT_EQ(alone.find(" && "), std::string::npos);
  EXPECT_EQ(BrellUi::TitleBarText(&present), alone + " && Kelvox Microwave Downconverter");
  title.PaintTo(canvas.dc(), RECT{0, 0, 400, 20}, true, alone);
  title.PaintTo(canvas.dc(), RECT{0, 20, 400, 40}, false, BrellUi::TitleBarText(&present));
  EXPECT_EQ(Compare(canvas, "title_bar"), "");
}

}  // namespace
