/*
 * Checks how a grid of columns and rows becomes numbered view rectangles, and how the active and
 * maximized view change what is reported. A layout is prepared with SetDivision and Merge and
 * takes effect only at Update; the pixel rectangles then come from the rectangle given to SetRect,
 * before or after. The table of layouts covers the geometry, and the separate tests cover the
 * waiting layout, the active view and refused arguments.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphicutil/ViewDivider.h"
#include "testing/asserts.h"

namespace {

using GraphicUtil::CViewDivider;

// Two corner cells, column before row, both included: {0, 0, 1, 0} joins columns 0 and 1 of row 0.
struct Merge {
  int x1, y1, x2, y2;
};

struct LayoutCase {
  const char* name;
  int nCol, nRow;
  std::vector<Merge> merges;
  RECT rect;
  std::vector<RECT> views;  // pixel rectangles in view order
};

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, NumberViewsInReadingOrderAndShareEdges) {
  const LayoutCase& c = GetParam();
  CViewDivider d;
  d.SetDivision(c.nCol, c.nRow);
  // Merges are applied in the order listed, which matters when a later one touches an area already
  // merged.
  for (const Merge& m : c.merges) d.Merge(m.x1, m.y1, m.x2, m.y2);
  d.Update();
  d.SetRect(c.rect);
  // Fatal on a wrong count, since the loop indexes the views by the expected list.
  ASSERT_EQ(d.GetRectCount(), c.views.size());
  for (size_t i = 0; i < c.views.size(); ++i) {
    SCOPED_TRACE(i);
    const RECT got = d.GetViewRect(static_cast<int>(i));
    EXPECT_TRUE(EqualRect(&got, &c.views[i]))
        << got.left << "," << got.top << "," << got.right << "," << got.bottom;
  }
}

// Views that share a row are numbered from left to right: in RightColumnMerged the tall right view
// comes after both cells on its left. In MergeOverAMergedBlock the second merge names only two
// cells of row 1, but one belongs to the first block, so the result grows to 2 by 2 and the nine
// cells leave six views. The case names become test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Grids, Layouts,
    testing::Values(
        LayoutCase{"OneByOne", 1, 1, {}, {5, 5, 105, 55}, {{5, 5, 105, 55}}},
        // Edges at left + k W / 3, truncated; the last view ends at the right.
        LayoutCase{"ThreeColumns", 3, 1, {}, {10, 0, 110, 50}, {{10, 0, 43, 50}, {43, 0, 76, 50}, {76, 0, 110, 50}}},
        LayoutCase{"TwoByTwo",
                   2,
                   2,
                   {},
                   {0, 0, 101, 51},
                   {{0, 0, 50, 25}, {50, 0, 101, 25}, {0, 25, 50, 51}, {50, 25, 101, 51}}},
        LayoutCase{"FirstTwoOfThreeMerged", 3, 1, {{0, 0, 1, 0}}, {0, 0, 90, 30}, {{0, 0, 60, 30}, {60, 0, 90, 30}}},
        LayoutCase{"LeftColumnMerged",
                   2,
                   2,
                   {{0, 0, 0, 1}},
                   {0, 0, 100, 100},
                   {{0, 0, 50, 100}, {50, 0, 100, 50}, {50, 50, 100, 100}}},
        LayoutCase{"RightColumnMerged",
                   2,
                   2,
                   {{1, 0, 1, 1}},
                   {0, 0, 100, 100},
                   {{0, 0, 50, 50}, {0, 50, 50, 100}, {50, 0, 100, 100}}},
        LayoutCase{"BottomRowMerged",
                   2,
                   2,
                   {{0, 1, 1, 1}},
                   {0, 0, 100, 100},
                   {{0, 0, 50, 50}, {50, 0, 100, 50}, {0, 50, 100, 100}}},
        LayoutCase{"OneAboveTwo", 2, 2, {{0, 0, 1, 0}}, {0, 0, 80, 60}, {{0, 0, 80, 30}, {0, 30, 40, 60}, {40, 30, 80, 60}}},
        LayoutCase{"ThreeInAColumnWithOneMerged",
                   1,
                   4,
                   {{0, 2, 0, 3}},
                   {0, 0, 40, 100},
                   {{0, 0, 40, 25}, {0, 25, 40, 50}, {0, 50, 40, 100}}},
        // A merge over a grid that has a merged area already takes it whole.
        LayoutCase{"MergeOverAMergedBlock",
                   3,
                   3,
                   {{0, 0, 0, 1}, {0, 1, 1, 1}},
                   {0, 0, 90, 90},
                   {{0, 0, 60, 60}, {60, 0, 90, 30}, {60, 30, 90, 60}, {0, 60, 30, 90}, {30, 60, 60, 90},
                    {60, 60, 90, 90}}}),
    [](const testing::TestParamInfo<LayoutCase>& p) { return p.param.name; });

TEST(ViewDivider, PendingLayoutWaitsForUpdate) {
  CViewDivider d;
  d.SetRect(RECT{0, 0, 100, 100});
  d.SetDivision(2, 2);
  // A new divider has one view that covers the whole rectangle, and it stays in force while the 2
  // by 2 division waits.
  EXPECT_EQ(d.GetRectCount(), 1u);
  const RECT whole = d.GetViewRect(0);
  EXPECT_EQ(whole.right, 100);
  EXPECT_FALSE(d.CheckIndex(1));
  d.Update();
  EXPECT_EQ(d.GetRectCount(), 4u);
  // Update works out the edges from the rectangle set earlier, with no second SetRect.
  EXPECT_EQ(d.GetViewRect(0).right, 50);
}

TEST(ViewDivider, UpdateHoldsTheActiveViewWithinTheNewViews) {
  CViewDivider d;
  d.SetDivision(2, 2);
  d.Update();
  d.SetActive(3);
  d.SetDivision(1, 1);
  // View 3 no longer exists in a layout of one view, so the active index drops to the last one, 0.
  d.Update();
  EXPECT_EQ(d.GetActive(), 0);
}

TEST(ViewDivider, MaximizedGivesTheActiveViewEverything) {
  CViewDivider d;
  d.SetDivision(3, 1);
  d.Update();
  d.SetRect(RECT{0, 0, 90, 30});
  d.SetActive(1);
  d.SetMaximize(true);
  EXPECT_TRUE(d.IsMaximize());
  EXPECT_TRUE(d.CheckIndex(1));
  EXPECT_FALSE(d.CheckIndex(0));
  EXPECT_FALSE(d.CheckIndex(2));
  const RECT active = d.GetViewRect(1);
  EXPECT_EQ(active.left, 0);
  EXPECT_EQ(active.right, 90);
  // While maximized, the other views are still in the layout but get an empty rectangle and fail
  // CheckIndex.
  const RECT other = d.GetViewRect(0);
  EXPECT_TRUE(IsRectEmpty(&other));
  d.SetMaximize(false);
  EXPECT_TRUE(d.CheckIndex(0));
  EXPECT_FALSE(d.CheckIndex(-1));
  EXPECT_FALSE(d.CheckIndex(3));
  const RECT beyond = d.GetViewRect(3);
  EXPECT_TRUE(IsRectEmpty(&beyond));
}

// A divider that follows the active view, as the measurement window's does.
class FollowingDivider : public CViewDivider {
 public:
  void SetActive(int i) override {
    // The index is recorded even if the base class refuses it.
    CViewDivider::SetActive(i);
    changes.push_back(i);
  }
  std::vector<int> changes;
};

TEST(ViewDivider, DerivedDividerSeesTheActiveViewMoveOnUpdate) {
  FollowingDivider d;
  d.SetDivision(3, 1);
  d.Update();
  d.SetActive(2);
  d.SetDivision(2, 1);
  d.Update();
  // The 2 is the test's own call. The 1 comes from Update, which must move the active view through
  // the virtual SetActive when only two views remain; the first Update moves nothing and adds no
  // entry.
  EXPECT_EQ(d.changes, (std::vector<int>{2, 1}));
}

TEST(ViewDivider, BrokenArgumentsAreReportedAndRefused) {
  torva::test::ExpectAsserts asserts;
  CViewDivider d;
  // A new divider has one view, so index 1 is already out of range.
  d.SetActive(1);
  EXPECT_TRUE(asserts.Saw("iActive >= 0 && iActive < (int)GetRectCount()"));
  EXPECT_EQ(d.GetActive(), 0);
  d.SetDivision(0, 2);
  EXPECT_TRUE(asserts.Saw("nCol > 0 && nRow > 0"));
  d.SetDivision(2, 2);
  d.Merge(0, 0, 2, 1);
  EXPECT_TRUE(asserts.Saw("x2 >= 0 && x2 < static_cast<int>(GetCol())"));
  d.Update();
  EXPECT_EQ(d.GetRectCount(), 4u);  // the refused merge changed nothing
}

}  // namespace
