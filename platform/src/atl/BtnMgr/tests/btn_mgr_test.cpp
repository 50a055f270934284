/*
 * Checks which buttons the manager destroys and what a clear leaves in place. A button's
 * destructor appends its id to a shared list, so the tests read both the deletions and their order
 * from there, and the fixture empties the list before a test starts. The last test needs no
 * manager and covers the rectangle stored in a button item.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "BtnMgr/BtnMgr.h"

namespace {

using BtnMgr::CBtnItem;
using BtnMgr::CBtnMgr;

std::vector<int> g_deleted;

class Button : public CBtnItem {
 public:
  explicit Button(int id) : id_(id) {}
  ~Button() override { g_deleted.push_back(id_); }
  void Draw(HDC, bool, bool, bool) override {}

 private:
  int id_;
};

class ButtonManager : public testing::Test {
 protected:
  void SetUp() override { g_deleted.clear(); }
};

TEST_F(ButtonManager, StartsEmpty) {
  CBtnMgr m;
  EXPECT_EQ(m.GetItemCount(), 0u);
  EXPECT_EQ(m.GetChangedCount(), 0u);
  EXPECT_EQ(m.GetHot(), nullptr);
  EXPECT_EQ(m.GetPressed(), nullptr);
  EXPECT_EQ(m.GetReleased(), nullptr);
  EXPECT_FALSE(m.IsPressedDown());
  EXPECT_FALSE(m.IsHoverTracking());
  EXPECT_FALSE(m.IsRedrawAll());
  EXPECT_FALSE(m.IsFocused());
}

TEST_F(ButtonManager, RemoveAllDeletesOwnedButtonsInOrderAndSkipsNull) {
  Button windowOwned(9);  // belongs to its window: never deleted by the manager
  {
    CBtnMgr m;
    m.AddItem(std::make_unique<Button>(1));
    m.AddItem(windowOwned);
    m.AddItem(nullptr);
    m.AddItem(std::make_unique<Button>(2));
    m.SetHot(&windowOwned);
    m.SetHoverTracking(true);
    m.SetFocused(true);
    // These flags are set before the clear to tell settings that survive RemoveAll from the items
    // and the hot button, which do not.
    m.SetRedrawAll(true);
    // The null entry counts as an item too.
    EXPECT_EQ(m.GetItemCount(), 4u);
    m.RemoveAll();
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 2}));
    EXPECT_EQ(m.GetItemCount(), 0u);
    EXPECT_EQ(m.GetChangedCount(), 0u);
    EXPECT_EQ(m.GetHot(), nullptr);
    EXPECT_TRUE(m.IsHoverTracking());
    EXPECT_TRUE(m.IsFocused());
    EXPECT_TRUE(m.IsRedrawAll());
    // Buttons can be added again after a clear, as the soft keys are.
    m.AddItem(std::make_unique<Button>(3));
    m.RemoveAll();
    m.RemoveAll();  // nothing left to delete twice
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 2, 3}));
  }
  // The manager's destructor has run by now without a second deletion, and 9 is absent because
  // windowOwned is still alive.
  EXPECT_EQ(g_deleted, (std::vector<int>{1, 2, 3}));
}

TEST_F(ButtonManager, DestructorDeletesWhatItOwns) {
  {
    CBtnMgr m;
    m.AddItem(std::make_unique<Button>(5));
    m.AddItem(std::make_unique<Button>(6));
  }
  EXPECT_EQ(g_deleted, (std::vector<int>{5, 6}));
}

TEST(ButtonItem, RectangleIsStoredAndHandedOut) {
  class Plain : public CBtnItem {
   public:
    void Draw(HDC, bool, bool, bool) override {}
  } item;
  EXPECT_TRUE(item.IsEnabled());
  EXPECT_TRUE(IsRectEmpty(item.GetData()));
  item.SetRect(RECT{1, 2, 30, 20});
  EXPECT_EQ(item.GetData()->right, 30);
}

}  // namespace
