// The manager's mouse rules, and the grid focus moves of the entry windows over it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BtnMgr/BtnMgr.h"
#include "EntryWnd/StrEntryWnd.h"
#include "testing/asserts.h"

namespace {

using EntryWnd::CBtnFocusMgr;
using BtnMgr::CBtnItem;
using BtnMgr::CBtnMgr;

// A button that writes its hooks into a shared journal as "name:hook".
class Logged : public CBtnItem {
 public:
  Logged(std::string name, std::vector<std::string>& log, RECT rc, bool enabled = true)
      : name_(std::move(name)), log_(log), enabled_(enabled) {
    SetRect(rc);
  }
  bool IsEnabled() override { return enabled_; }
  void Draw(HDC, bool hot, bool pressed, bool) override {
    log_.push_back(name_ + ":draw" + (hot ? "H" : "") + (pressed ? "P" : ""));
  }
  void OnPress() override { log_.push_back(name_ + ":press"); }
  void OnRelease() override { log_.push_back(name_ + ":release"); }
  void OnClick() override { log_.push_back(name_ + ":click"); }
  void OnHot() override { log_.push_back(name_ + ":hot"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool enabled_;
};

class Owner : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "BtnOwner";
    RegisterClass(&wc);
    hwnd_ = CreateWindowEx(0, "BtnOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                           nullptr);
    a_ = std::make_unique<Logged>("a", log_, RECT{0, 0, 50, 20});
    b_ = std::make_unique<Logged>("b", log_, RECT{40, 0, 90, 20});  // overlaps a: a is hit first
    off_ = std::make_unique<Logged>("off", log_, RECT{100, 0, 150, 20}, false);
    m_.AddItem(*a_);
    m_.AddItem(*b_);
    m_.AddItem(*off_);
    m_.Draw(nullptr, false);
    log_.clear();
  }
  void TearDown() override {
    ReleaseCapture();
    DestroyWindow(hwnd_);
  }
  HWND hwnd_ = nullptr;
  std::vector<std::string> log_;
  std::unique_ptr<Logged> a_, b_, off_;
  CBtnMgr m_;
};

using Log = std::vector<std::string>;

TEST_F(Owner, DragOffAndReleaseOutsideIsNoClick) {
  m_.OnLButtonDown(hwnd_, POINT{10, 10});
  EXPECT_EQ(GetCapture(), hwnd_);
  m_.OnMouseMove(hwnd_, POINT{10, 60});
  m_.OnLButtonUp(hwnd_, POINT{10, 60});
  EXPECT_EQ(log_, (Log{"a:press", "a:hot", "a:release"}));
  EXPECT_EQ(m_.GetReleased(), a_.get());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Owner, DragOffAndBackClicksInOrder) {
  m_.OnLButtonDown(hwnd_, POINT{10, 10});
  m_.OnMouseMove(hwnd_, POINT{10, 60});
  m_.OnMouseMove(hwnd_, POINT{11, 60});  // still off: nothing
  m_.OnMouseMove(hwnd_, POINT{10, 10});
  m_.OnLButtonUp(hwnd_, POINT{10, 10});
  EXPECT_EQ(log_, (Log{"a:press", "a:hot", "a:release", "a:press", "a:release", "a:click"}));
}

TEST_F(Owner, OverlapHitsTheFirstAddedAndEmptyRectanglesNever) {
  EXPECT_EQ(m_.HitTest(POINT{45, 5}), a_.get());
  EXPECT_EQ(m_.HitTest(POINT{50, 5}), b_.get());  // right edge of a is outside it
  EXPECT_EQ(m_.HitTest(POINT{90, 5}), nullptr);
  a_->SetRect(RECT{});
  EXPECT_EQ(m_.HitTest(POINT{0, 0}), nullptr);
}

TEST_F(Owner, DisabledButtonBecomesHotButIsNeverPressed) {
  m_.OnLButtonDown(hwnd_, POINT{120, 5});
  m_.OnLButtonUp(hwnd_, POINT{120, 5});
  EXPECT_EQ(log_, (Log{"off:hot"}));
  EXPECT_EQ(m_.GetHot(), off_.get());
  EXPECT_EQ(m_.GetReleased(), nullptr);
  // A press outside every button does nothing, not even a capture.
  m_.OnLButtonDown(hwnd_, POINT{190, 90});
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(m_.GetHot(), off_.get());
}

TEST_F(Owner, HoverTrackingFollowsThePointerAndClearsOnLeaveAndLostDrag) {
  m_.SetHoverTracking(true);
  m_.OnMouseMove(hwnd_, POINT{10, 10});
  EXPECT_EQ(m_.GetHot(), a_.get());
  m_.OnMouseMove(hwnd_, POINT{60, 10});
  EXPECT_EQ(m_.GetHot(), b_.get());
  // The leave request reaches the window through the compat layer.
  compat_win::NotifyPointerOver(nullptr);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, hwnd_, WM_MOUSELEAVE, WM_MOUSELEAVE, PM_REMOVE));
  m_.OnMouseLeave(hwnd_);
  EXPECT_EQ(m_.GetHot(), nullptr);

  m_.OnMouseMove(hwnd_, POINT{60, 10});
  m_.OnLButtonDown(hwnd_, POINT{60, 10});
  m_.OnMouseMove(hwnd_, POINT{10, 10});  // the hot button stays while pressed
  EXPECT_EQ(m_.GetHot(), b_.get());
  m_.OnLButtonUp(hwnd_, POINT{10, 10});
  EXPECT_EQ(m_.GetHot(), nullptr);
}

TEST_F(Owner, DrawShowsEachListingAndEmptiesTheChangedList) {
  m_.SetHot(a_.get());
  m_.SetHot(b_.get());
  m_.Draw(nullptr, false);
  // a listed twice (made hot, then left), b once; b is hot now.
  EXPECT_EQ(log_, (Log{"a:hot", "b:hot", "a:draw", "a:draw", "b:drawH"}));
  EXPECT_EQ(m_.GetChangedCount(), 0u);
  log_.clear();
  m_.InvalidateAll();
  EXPECT_TRUE(m_.IsRedrawAll());
  m_.Draw(nullptr, false);
  EXPECT_EQ(log_, (Log{"a:draw", "b:drawH", "off:draw"}));
  EXPECT_FALSE(m_.IsRedrawAll());
}

// A grid of keys named by their cell; "-" leaves a gap.
class Grid : public testing::Test {
 protected:
  void Build(int cols, int rows, const std::vector<std::string>& cells) {
    focus_.SetGrid(cols, rows);
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i] == "-") continue;
      CBtnItem*& key = byName_[cells[i]];
      if (!key) {
        keys_.push_back(std::make_unique<Logged>(cells[i], log_, RECT{0, 0, 1, 1}));
        key = keys_.back().get();
        m_.AddItem(*key);
      }
      focus_.SetCell(static_cast<int>(i), key);
    }
  }
  std::string Hot() const {
    for (const auto& [name, key] : byName_)
      if (key == m_.GetHot()) return name;
    return "";
  }
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<Logged>> keys_;
  std::map<std::string, CBtnItem*> byName_;
  CBtnMgr m_;
  CBtnFocusMgr focus_{m_};
};

TEST_F(Grid, VerticalMovesPassTheTextLineOnceEachWay) {
  Build(3, 2, {"a", "b", "c", "d", "e", "f"});
  std::vector<std::string> down;
  for (int i = 0; i < 4; ++i) {
    focus_.Move(false, true);
    down.push_back(Hot());
  }
  EXPECT_EQ(down, (std::vector<std::string>{"a", "d", "", "a"}));
  focus_.Move(false, false);
  EXPECT_EQ(Hot(), "");
  focus_.Move(false, false);
  EXPECT_EQ(Hot(), "d");
}

TEST_F(Grid, TwoCellKeyIsOneStepAndGapsAreSkipped) {
  Build(4, 1, {"a", "wide", "wide", "-"});
  focus_.Move(true, true);  // along the text line to column 1: outside the grid
  EXPECT_EQ(Hot(), "");
  focus_.Move(false, true);  // down into column 1
  EXPECT_EQ(Hot(), "wide");
  focus_.Move(true, true);  // second cell of wide, then the gap, then a
  EXPECT_EQ(Hot(), "a");
  focus_.Move(true, false);  // backwards over the gap
  EXPECT_EQ(Hot(), "wide");
  focus_.Move(true, false);
  EXPECT_EQ(Hot(), "a");
}

TEST_F(Grid, HorizontalMoveInARowOfGapsEndsAfterOneLap) {
  Build(3, 2, {"-", "-", "-", "x", "-", "-"});
  focus_.Move(false, true);  // row 0 is all gaps: on to row 1
  EXPECT_EQ(Hot(), "x");
  // The layout takes x away while the position is still on its row: the
  // next move along that row finds only gaps and must end.
  focus_.SetCell(3, nullptr);
  m_.SetHot(nullptr);
  focus_.Move(true, true);
  EXPECT_EQ(Hot(), "");
  focus_.Move(true, false);
  EXPECT_EQ(Hot(), "");
}

TEST_F(Grid, CellOutsideTheGridIsABrokenInvariant) {
  Build(2, 1, {"a", "b"});
  torva::test::ExpectAsserts asserts;
  focus_.SetCell(2, nullptr);
  focus_.SetCell(-1, nullptr);
  EXPECT_EQ(asserts.Count(), 2);
}

}  // namespace
