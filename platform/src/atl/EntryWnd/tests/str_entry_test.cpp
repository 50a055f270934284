// The string entry window and its on-screen keyboard on a scripted
// description: the layout by proportions, typing by clicks and by the
// arrow keys, shift, commit and close; and the grid focus manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntryWnd/StrEntryWnd.h"
#include "entry_test_support.h"
#include "testing/asserts.h"

namespace {

using entrytest::HostWindow;
using entrytest::TextOf;

class ScriptedText : public EntryMgr::IStrEntryInfo {
 public:
  void SetValue(const std::string& text) override { sets.push_back(text); }
  std::string GetValue() override { return value; }
  int GetMaxLength() override { return maxLength; }
  std::string GetTitle() override { return "Trace Label"; }
  std::string value = "abc";
  int maxLength = 8;
  std::vector<std::string> sets;
};

class StrEntry : public ::testing::Test {
 protected:
  StrEntry() : host(640, 200) {
    wnd.Create(host.hwnd, 9);
    MoveWindow(wnd.GetHwnd(), 0, 0, 640, 80, FALSE);
  }
  void Click(BtnMgr::CBtnItem& key) {
    const RECT r = *key.GetData();
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessage(wnd.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessage(wnd.GetHwnd(), WM_LBUTTONUP, 0, at);
  }
  void Key(WPARAM vk) { SendMessage(GetFocus(), WM_KEYDOWN, vk, 1); }
  std::string Text() { return TextOf(wnd.GetEditHwnd()); }

  HostWindow host;
  EntryWnd::CStrEntryWnd wnd;
  ScriptedText info;
};

TEST_F(StrEntry, TheKeyboardTakesTheShapeOfTheWindow) {
  struct Row {
    int width, height, rows, cols;
  };
  for (const Row& r : {Row{640, 80, 4, 18}, Row{640, 160, 5, 14}, Row{200, 400, 11, 6}}) {
    MoveWindow(wnd.GetHwnd(), 0, 0, r.width, r.height, FALSE);
    EXPECT_EQ(wnd.GetRows(), r.rows) << r.width << "x" << r.height;
    EXPECT_EQ(wnd.GetCols(), r.cols) << r.width << "x" << r.height;
    // The keys follow each other row by row; the special keys end the grid
    // two cells wide, in the order BS, Shift, Enter.
    const RECT first = *wnd.CharKey(0).GetData();
    const RECT second = *wnd.CharKey(1).GetData();
    const RECT belowFirst = *wnd.CharKey(r.cols).GetData();
    EXPECT_EQ(second.top, first.top);
    EXPECT_GT(belowFirst.top, first.bottom);
    const RECT bs = *wnd.SpecialKey(2).GetData();
    const RECT shift = *wnd.SpecialKey(1).GetData();
    const RECT enter = *wnd.SpecialKey(0).GetData();
    EXPECT_LT(bs.right, shift.left);
    EXPECT_LT(shift.right, enter.left);
    EXPECT_GT(enter.right - enter.left, 2 * (first.right - first.left));
  }
  // 640 x 160: two empty cells stand between the last character and BS.
  MoveWindow(wnd.GetHwnd(), 0, 0, 640, 160, FALSE);
  const RECT last = *wnd.CharKey(47).GetData();
  const RECT bs = *wnd.SpecialKey(2).GetData();
  const int pitch = wnd.CharKey(1).GetData()->left - wnd.CharKey(0).GetData()->left;
  EXPECT_EQ(last.top, bs.top);
  EXPECT_NEAR(bs.left - last.left, 3 * pitch, 2);  // cells lie on real-valued steps
}

TEST_F(StrEntry, ShiftSwapsTheRows) {
  EXPECT_FALSE(wnd.IsShifted());
  EXPECT_EQ(wnd.KeyLabel(0), "a");
  EXPECT_EQ(wnd.KeyLabel(36), "`");
  wnd.ShowEntry(&info, true);
  Click(wnd.SpecialKey(1));
  EXPECT_EQ(wnd.KeyLabel(0), "A");
  EXPECT_EQ(wnd.KeyLabel(36), "~");
  EXPECT_EQ(wnd.KeyLabel(46), "?");
  Key(VK_F6);
  EXPECT_EQ(wnd.KeyLabel(0), "a");
}

TEST_F(StrEntry, ClickedKeysTypeAtTheCaretAndEnterRepeatsTheHotKey) {
  wnd.ShowEntry(&info, true);
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(GetFocus(), wnd.GetEditHwnd());
  Click(wnd.CharKey(25));  // z replaces the selected text
  EXPECT_EQ(Text(), "z");
  EXPECT_EQ(wnd.Buttons().GetHot(), &wnd.CharKey(25));
  Key(VK_RETURN);  // clicks z again
  EXPECT_EQ(Text(), "zz");
  EXPECT_TRUE(info.sets.empty());
  Click(wnd.SpecialKey(2));  // BS
  EXPECT_EQ(Text(), "z");
  SetFocus(host.hwnd);  // a focus change leaves the grid
  SetFocus(wnd.GetEditHwnd());
  EXPECT_EQ(wnd.Buttons().GetHot(), nullptr);
  Key(VK_RETURN);
  EXPECT_EQ(info.sets, (std::vector<std::string>{"z"}));
  EXPECT_FALSE(IsWindowVisible(wnd.GetHwnd()));
  EXPECT_EQ(GetFocus(), host.hwnd);
}

TEST_F(StrEntry, ArrowsWalkTheGridAndTheTextLine) {
  wnd.ShowEntry(&info, true);
  SendMessage(wnd.GetEditHwnd(), EM_SETSEL, 3, 3);
  Key(VK_LEFT);  // on the text line: the caret moves
  EXPECT_EQ(entrytest::ViewOf(wnd.GetEditHwnd()).selEnd, 2);
  Key(VK_DOWN);
  EXPECT_EQ(wnd.Buttons().GetHot(), &wnd.CharKey(0));
  Key(VK_LEFT);  // wraps within the row
  EXPECT_EQ(wnd.Buttons().GetHot(), &wnd.CharKey(17));
  Key(VK_DOWN);
  EXPECT_EQ(wnd.Buttons().GetHot(), &wnd.CharKey(35));
  Key(VK_RETURN);
  EXPECT_EQ(Text(), "ab0c");
  Key(VK_UP);
  Key(VK_UP);  // back on the text line
  EXPECT_EQ(wnd.Buttons().GetHot(), nullptr);
  Key(VK_RETURN);
  EXPECT_EQ(info.sets, (std::vector<std::string>{"ab0c"}));
}

TEST_F(StrEntry, CloseAndEscapeHideWithoutCommittingAndTheLimitHolds) {
  info.maxLength = 4;
  wnd.ShowEntry(&info, true);
  SendMessage(wnd.GetEditHwnd(), EM_SETSEL, 3, 3);
  for (char c : std::string("xyz")) SendMessage(wnd.GetEditHwnd(), WM_CHAR, static_cast<unsigned char>(c), 1);
  EXPECT_EQ(Text(), "abcx");
  Click(wnd.CloseKey());
  EXPECT_FALSE(IsWindowVisible(wnd.GetHwnd()));
  wnd.ShowEntry(&info, true);
  EXPECT_EQ(Text(), "abc");
  Key(VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(wnd.GetHwnd()));
  EXPECT_TRUE(info.sets.empty());
}

// A dummy key for the grid.
class Cell : public BtnMgr::CBtnItem {
 public:
  void Draw(HDC, bool, bool, bool) override {}
};

TEST(GridFocus, MovesOverRowsColumnsGapsAndTwoCellKeys) {
  BtnMgr::CBtnMgr mgr;
  Cell k[6];
  for (Cell& c : k) mgr.AddItem(c);
  EntryWnd::CBtnFocusMgr grid(mgr);
  grid.SetGrid(3, 2);
  for (int i = 0; i < 6; ++i) grid.SetCell(i, &k[i]);
  std::vector<BtnMgr::CBtnItem*> seen;
  for (int i = 0; i < 4; ++i) {
    grid.Move(false, true);
    seen.push_back(mgr.GetHot());
  }
  EXPECT_EQ(seen, (std::vector<BtnMgr::CBtnItem*>{&k[0], &k[3], nullptr, &k[0]}));
  grid.Move(false, false);
  EXPECT_EQ(mgr.GetHot(), nullptr);
  grid.Move(false, false);
  EXPECT_EQ(mgr.GetHot(), &k[3]);

  // Row 1: k3, one key over two cells, then back to k3; row 0 has a gap.
  grid.SetGrid(3, 2);
  grid.SetCell(0, &k[0]);
  grid.SetCell(3, &k[3]);
  grid.SetCell(4, &k[4]);
  grid.SetCell(5, &k[4]);
  mgr.SetHot(&k[3]);
  grid.Move(true, true);
  EXPECT_EQ(mgr.GetHot(), &k[4]);
  grid.Move(true, true);
  EXPECT_EQ(mgr.GetHot(), &k[3]);
  mgr.SetHot(&k[0]);
  grid.Move(true, true);  // over the gaps, around to k0 again: none hot
  EXPECT_TRUE(mgr.GetHot() == &k[0] || mgr.GetHot() == nullptr);
  {
    torva::test::ExpectAsserts asserts;
    grid.SetCell(6, &k[0]);
    EXPECT_TRUE(asserts.Saw("focus cell index outside the button grid"));
  }
}

TEST(GridFocus, AMoveOverARowOfGapsEnds) {
  BtnMgr::CBtnMgr mgr;
  Cell only;
  mgr.AddItem(only);
  EntryWnd::CBtnFocusMgr grid(mgr);
  grid.SetGrid(4, 2);
  grid.SetCell(0, &only);
  grid.Move(false, true);
  grid.Move(false, true);  // row 1 holds no key
  EXPECT_EQ(mgr.GetHot(), nullptr);
  grid.Move(true, true);  // a horizontal lap over nothing stops
  EXPECT_EQ(mgr.GetHot(), nullptr);
}

}  // namespace
