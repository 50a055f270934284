#include <gtest/gtest.h>

#include <thread>

#include "win/win.h"

namespace {

class MouseInput : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "InputTestWindow";
    RegisterClass(&wc);
  }
  void TearDown() override { ReleaseCapture(); }
  static HWND Make() {
    return CreateWindowEx(0, "InputTestWindow", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(MouseInput, CaptureMovesBetweenWindowsAndIsReleased) {
  HWND a = Make();
  HWND b = Make();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(GetCapture(), a);
  EXPECT_EQ(SetCapture(b), a);
  EXPECT_EQ(GetCapture(), b);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(MouseInput, DestroyingTheCaptureWindowReleasesTheCapture) {
  HWND a = Make();
  SetCapture(a);
  DestroyWindow(a);
  EXPECT_EQ(GetCapture(), nullptr);
  // A later window is not captured by accident.
  HWND b = Make();
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(b);
}

TEST_F(MouseInput, CaptureBelongsToTheCallingThread) {
  HWND mine = Make();
  HWND theirs = nullptr;
  HWND seenThere = mine;
  std::thread other([&] {
    seenThere = GetCapture();
    theirs = Make();  // stays alive after the thread ends: no DestroyWindow from here
  });
  SetCapture(mine);
  other.join();
  EXPECT_EQ(seenThere, nullptr);
  // Another thread's window cannot take this thread's capture.
  EXPECT_EQ(SetCapture(theirs), mine);
  EXPECT_EQ(GetCapture(), mine);
  EXPECT_EQ(SetCapture(nullptr), mine);
  DestroyWindow(mine);
}

TEST_F(MouseInput, SystemCursorsLoadAndSetPerThread) {
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  const HCURSOR we = LoadCursor(nullptr, IDC_SIZEWE);
  const HCURSOR ns = LoadCursor(nullptr, IDC_SIZENS);
  const HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(wait, arrow);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(we, nullptr);
  ASSERT_NE(ns, nullptr);
  EXPECT_NE(arrow, we);
  EXPECT_NE(we, ns);
  EXPECT_EQ(LoadCursor(nullptr, IDC_SIZEWE), we);
  // Only the system's cursors exist.
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(1)), nullptr);
  EXPECT_EQ(LoadCursor(reinterpret_cast<HINSTANCE>(1), IDC_ARROW), nullptr);

  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(SetCursor(we), arrow);
  EXPECT_EQ(GetCursor(), we);
  HCURSOR other = nullptr;
  std::thread([&] { other = GetCursor(); }).join();
  EXPECT_EQ(other, arrow);
  SetCursor(arrow);
}

TEST(MouseMessages, PointsComeOutSigned) {
  const LPARAM lp = MAKELPARAM(-3, 700);
  EXPECT_EQ(GET_X_LPARAM(lp), -3);
  EXPECT_EQ(GET_Y_LPARAM(lp), 700);
  EXPECT_EQ(GET_Y_LPARAM(MAKELPARAM(5, -32768)), -32768);
}

}  // namespace
