#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "graph_canvas.h"
#include "graphmgr/Axis.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "test_instrument.h"
#include "testing/asserts.h"

namespace {

using namespace graphmgr_test;
using GraphMgr::CGraphMgr;

constexpr int kGraphW = 400;
constexpr int kGraphH = 240;

// True when the display set's grid lies in the left half of the graph.
bool InLeftView(CGraphMgr& g, int iTrace) { return g.GetGratRect(iTrace)->right <= kGraphW / 2; }
bool InRightView(CGraphMgr& g, int iTrace) { return g.GetGratRect(iTrace)->left >= kGraphW / 2; }

TEST(GraphManager, NewManagerShowsTraceZeroOnly) {
  CGraphMgr g(4, 10, 1);
  EXPECT_EQ(g.GetDispCount(), 4);
  EXPECT_EQ(g.GetActiveTrace(), 0);
  EXPECT_TRUE(g.IsTraceEnabled(0));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(g.IsTraceEnabled(i));
  EXPECT_EQ(g.FindNextTrace(0, true), -1);
  EXPECT_EQ(g.GetMkrMgr()->GetMkrCount(3), 10);
  EXPECT_EQ(g.GetRngMkrMgr(true)->m_sName, "X");
  EXPECT_EQ(g.GetRngMkrMgr(false)->m_sName, "Y");
  EXPECT_EQ(g.GetRngMkrMgr(false)->GetMkrCount(3), 1);
  EXPECT_EQ(g.GetBkColor(), 0x02000000u);
  CGraphMgr single(1, 10, 1);
  EXPECT_EQ(single.FindNextTrace(0, true), -1);
}

TEST(GraphManager, NeedsAtLeastOneTrace) {
  torva::test::ExpectAsserts asserts;
  CGraphMgr g(0, 10, 1);
  EXPECT_EQ(g.GetDispCount(), 0);
  EXPECT_TRUE(asserts.Saw("nMaxTrace > 0"));
}

TEST(GraphManager, NothingIsShownUntilTheFirstEnableChange) {
  CGraphMgr g(2, 10, 1);
  g.SetRect(RECT{0, 0, kGraphW, kGraphH});
  g.SetBkColor(PALETTERGB(0, 0, 64));
  GraphCanvas canvas(kGraphW, kGraphH);
  canvas.Draw(g);
  EXPECT_FALSE(g.IsTraceShown(0));
  const std::string picture = canvas.screen.Picture(RGB(0, 0, 64));
  EXPECT_EQ(std::count(picture.begin(), picture.end(), '#'), kGraphW * kGraphH) << "the whole area is background";
  g.EnableTrace(0, true);  // already enabled: the list is rebuilt all the same
  canvas.Draw(g);
  EXPECT_TRUE(g.IsTraceShown(0));
  EXPECT_FALSE(g.IsTraceShown(1));
}

class FourTraces : public testing::Test {
 protected:
  void SetUp() override {
    g_.SetRect(RECT{0, 0, kGraphW, kGraphH});
    g_.SetViewGrid(2, 1);
    g_.UpdateViews();
    for (int i = 0; i < 4; ++i) g_.EnableTrace(i, true);
    const auto x = Stimulus(21, 0, 100);
    for (int i = 0; i < 4; ++i) inst_.Sweep(i, x, std::vector<double>(21, 0.1 * i));
  }
  TestInstrument inst_{4};
  CGraphMgr& g_ = inst_.graph;
  GraphCanvas canvas_{kGraphW, kGraphH};
};

TEST_F(FourTraces, TracesAreDealtOutOverTheViews) {
  canvas_.Draw(g_);
  EXPECT_TRUE(InLeftView(g_, 0));
  EXPECT_TRUE(InRightView(g_, 1));
  EXPECT_TRUE(InLeftView(g_, 2));
  EXPECT_TRUE(InRightView(g_, 3));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(g_.IsTraceShown(i));
  // Without trace 1, trace 2 moves to view 1 and trace 3 to view 0.
  g_.EnableTrace(1, false);
  canvas_.Draw(g_);
  EXPECT_FALSE(g_.IsTraceShown(1));
  EXPECT_TRUE(InLeftView(g_, 0));
  EXPECT_TRUE(InRightView(g_, 2));
  EXPECT_TRUE(InLeftView(g_, 3));
}

TEST_F(FourTraces, ViewOrderNamesTheTopmostTraceOfEachView) {
  canvas_.Draw(g_);
  EXPECT_EQ(g_.GetViewOrder(), (std::vector<int>{0, 3}));
  g_.SetActiveTrace(1);
  EXPECT_EQ(g_.GetViewOrder(), (std::vector<int>{0, 1}));
  g_.SetActiveTrace(2);
  EXPECT_EQ(g_.GetViewOrder(), (std::vector<int>{2, 1}));
}

TEST_F(FourTraces, MaximizedViewShowsTheActiveTraceAlone) {
  g_.SetActiveTrace(2);
  g_.SetMaximize(true);
  canvas_.Draw(g_);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_.IsTraceShown(i), i == 2) << i;
  EXPECT_LT(g_.GetGratRect(2)->left, kGraphW / 4);
  EXPECT_GT(g_.GetGratRect(2)->right, 3 * kGraphW / 4);
  EXPECT_EQ(g_.GetViewOrder(), (std::vector<int>{2}));
  // Back to the grid: everything in its place again.
  g_.SetMaximize(false);
  canvas_.Draw(g_);
  EXPECT_TRUE(InLeftView(g_, 2));
  EXPECT_TRUE(InRightView(g_, 3));
  EXPECT_TRUE(g_.IsTraceShown(0));
}

TEST_F(FourTraces, MergedViewsTakeEffectWithUpdate) {
  g_.SetViewGrid(2, 2);
  canvas_.Draw(g_);
  EXPECT_TRUE(InLeftView(g_, 2)) << "pending until UpdateViews";
  g_.UpdateViews();
  canvas_.Draw(g_);
  EXPECT_TRUE(InLeftView(g_, 0));
  EXPECT_TRUE(InRightView(g_, 1));
  EXPECT_LE(g_.GetGratRect(0)->bottom, kGraphH / 2);
  EXPECT_GE(g_.GetGratRect(3)->top, kGraphH / 2);
  g_.MergeViews(0, 0, 0, 1);  // the left column becomes one view: left, top-right, bottom-right
  g_.UpdateViews();
  canvas_.Draw(g_);
  EXPECT_TRUE(InLeftView(g_, 0));
  EXPECT_TRUE(InLeftView(g_, 3));
  EXPECT_GT(g_.GetGratRect(0)->bottom, kGraphH / 2);
  EXPECT_LE(g_.GetGratRect(1)->bottom, kGraphH / 2);
  EXPECT_GE(g_.GetGratRect(2)->top, kGraphH / 2);
}

TEST(GraphManagerScales, SettersReachTheAxesOfTheirTrace) {
  TestInstrument inst(2);
  CGraphMgr& g = inst.graph;
  EXPECT_NE(dynamic_cast<GraphUtil::CLogAxis*>(g.SetAxisType(1, 1, true)), nullptr);
  g.SetScale(1, 10, 1e5, true);
  EXPECT_EQ(g.GetStimulusRange(1, true), std::make_pair(10.0, 1e5));
  EXPECT_EQ(g.GetStimulusRange(0, true), std::make_pair(0.0, 1.0));
  g.SetScalePerDiv(0, 5);
  g.SetRefLevel(0, -20);
  EXPECT_EQ(g.GetScaleSetting(0), 5);
  EXPECT_EQ(g.GetRefLevel(0), -20);
  EXPECT_EQ(g.GetStimulusRange(0, false), std::make_pair(-45.0, 5.0));
  g.SetRefPosition(0, 8);
  EXPECT_EQ(g.GetRefPosition(0), 8);
  EXPECT_EQ(g.GetRefLevel(0), -20) << "the reference value stays, its line moves";
  // The Y divided axis keeps its settings while another kind is shown.
  g.SetAxisType(0, 0, false);
  g.SetScalePerDiv(0, 2);
  EXPECT_DOUBLE_EQ(g.GetScaleSetting(0), 2);
  EXPECT_EQ(g.GetStimulusRange(0, false), std::make_pair(-60.0, -10.0));
  // The X axis fits the data; the Y axis scales to it automatically.
  inst.Sweep(0, {100, 200, 300}, {1, 3, 2});
  g.SetScaleAuto(0, true);
  EXPECT_EQ(g.GetStimulusRange(0, true), std::make_pair(100.0, 300.0));
  g.SetAxisType(0, 2, false);
  g.SetScaleAuto(0, false);
  const auto [lo, hi] = g.GetStimulusRange(0, false);
  EXPECT_LT(lo, 1);
  EXPECT_GT(hi, 3);
}

TEST(GraphManagerScales, DivisionsChangeEveryDisplaySet) {
  CGraphMgr g(3, 10, 1);
  EXPECT_EQ(g.GetMaxRefPos(), 10);
  EXPECT_EQ(g.SetDivisions(12), 3);
  EXPECT_EQ(g.GetMaxRefPos(), 12);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g.GetRefPosition(i), 6) << "one division added below, trace " << i;
}

TEST(GraphManagerScales, BadTraceIndexesAndKindsAreReported) {
  CGraphMgr g(2, 10, 1);
  torva::test::ExpectAsserts asserts;
  g.SetScale(2, 0, 1, true);
  g.SetGratAxisRelative(true, 5);
  EXPECT_EQ(g.SetAxisType(0, 3, true), g.SetAxisType(0, 2, true));
  EXPECT_EQ(asserts.Conditions(), (std::vector<std::string>{"iTrace >= 0 && iTrace < static_cast<int>(GetDispCount())",
                                                            "iTrace < (int)m_vDispP.size()",
                                                            "axis type outside linear, divided and log"}));
}

TEST(GraphManagerColours, SetterIgnoresTracesBeyondTheDisplaySets) {
  CGraphMgr g(2, 10, 1);
  g.SetTraceColor(2, PALETTERGB(1, 2, 3), true);  // no report
  g.SetTraceColor(1, PALETTERGB(1, 2, 3), false);
  g.SetTraceColor2(1, PALETTERGB(4, 5, 6), true);
  EXPECT_EQ(g.GetTraceColor(1, false), PALETTERGB(1, 2, 3));
  EXPECT_EQ(g.GetTraceColor(1, true), 0x02FFFF00u);
  EXPECT_EQ(g.GetTraceColor2(1, true), PALETTERGB(4, 5, 6));
  EXPECT_EQ(g.GetTraceColor2(1, false), 0x023F3F3Fu);
  torva::test::ExpectAsserts asserts;
  g.SetTraceColor(-1, 0, true);
  EXPECT_EQ(asserts.Count(), 1u);
}

TEST(GraphManagerViews, InvalidatingAViewBeyondTheViewsThrows) {
  CGraphMgr g(2, 10, 1);
  EXPECT_NO_THROW(g.InvalidateView(-1));
  EXPECT_NO_THROW(g.InvalidateView(0));
  EXPECT_THROW(g.InvalidateView(1), std::out_of_range);
  g.SetViewGrid(2, 1);
  g.UpdateViews();
  EXPECT_NO_THROW(g.InvalidateView(1));
}

// An action that reports its own deletion.
class CountedAction : public GraphUtil::CMouseActBase {
 public:
  explicit CountedAction(bool* deleted) : CMouseActBase(LoadCursor(nullptr, IDC_ARROW)), deleted_(deleted) {}
  ~CountedAction() override { *deleted_ = true; }
  GraphUtil::IDispSet* HitTest(UINT, const POINT&, GraphUtil::CDispSetView*) override { return nullptr; }

 private:
  bool* deleted_;
};

TEST(GraphManagerMouseActions, TableEntriesAreReplacedAndOwned) {
  bool refusedDeleted = false;
  bool replacedDeleted = false;
  bool ownedDeleted = false;
  {
    CGraphMgr g(1, 10, 1);
    EXPECT_FALSE(g.SetMouseAction(6, std::make_unique<CountedAction>(&refusedDeleted)));
    EXPECT_FALSE(g.SetMouseAction(-1, std::make_unique<CountedAction>(&refusedDeleted)));
    EXPECT_TRUE(refusedDeleted) << "an entry outside the table destroys the action";
    EXPECT_TRUE(g.SetMouseAction(CGraphMgr::kActTitle, std::make_unique<CountedAction>(&replacedDeleted)));
    EXPECT_FALSE(replacedDeleted);
    EXPECT_TRUE(g.SetMouseAction(CGraphMgr::kActTitle, std::make_unique<CountedAction>(&ownedDeleted)));
    EXPECT_TRUE(replacedDeleted) << "the replaced action goes at once";
    EXPECT_FALSE(ownedDeleted);
  }
  EXPECT_TRUE(ownedDeleted) << "the manager's actions go with it";
  torva::test::ExpectAsserts asserts;
  CGraphMgr g(1, 10, 1);
  EXPECT_FALSE(g.SetMouseAction(0, nullptr));
  EXPECT_TRUE(asserts.Saw("action"));
}

// Records the hook calls of the graph manager.
class HookedGraph : public CGraphMgr {
 public:
  HookedGraph() : CGraphMgr(4, 10, 1) {}
  int OnActivateTrace(int iTrace) override {
    calls.push_back("trace " + std::to_string(iTrace));
    return iTrace == 3 ? 0 : iTrace;  // as a tester mode would
  }
  int OnActivateMkr(int iMkr, int iTrace) override {
    calls.push_back("marker " + std::to_string(iMkr) + " " + std::to_string(iTrace));
    return iMkr;
  }
  int OnRngMkrChanged(int iMkr, int iTrace) override {
    calls.push_back("band " + std::to_string(iMkr) + " " + std::to_string(iTrace));
    return iMkr;
  }
  std::vector<std::string> calls;
};

TEST(GraphManagerHooks, ActivationsAndBandChangesReachTheOwner) {
  HookedGraph g;
  EXPECT_TRUE(g.calls.empty()) << "construction does not ask the owner";
  g.SetActiveTrace(3);
  EXPECT_EQ(g.GetActiveTrace(), 0);
  g.SetActiveTrace(2);
  EXPECT_EQ(g.GetActiveTrace(), 2);
  g.GetMkrMgr()->SetActiveMkr(4, 1);
  g.GetRngMkrMgr(true)->SetStop(5, 0, 2);
  g.GetRngMkrMgr(false)->SetStart(-1, 0, 0);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"trace 3", "trace 2", "marker 4 1", "band 0 2", "band 0 0"}));
}

TEST(GraphManagerHooks, MappedActiveTraceIsWhatReadersSee) {
  struct Mapped : CGraphMgr {
    Mapped() : CGraphMgr(3, 10, 1) {}
    int MapActiveTrace(int iTrace) override { return iTrace < 0 ? iTrace : 2 - iTrace; }
  } g;
  g.SetActiveTrace(0);
  EXPECT_EQ(g.GetActiveTrace(), 2);
}

TEST(GraphManagerPixels, ValuesAndPositionsMapIntoTheGrid) {
  TestInstrument inst(1);
  CGraphMgr& g = inst.graph;
  g.SetRect(RECT{0, 0, kGraphW, kGraphH});
  g.EnableTrace(0, true);
  g.SetAxisType(0, 0, true);
  g.SetScale(0, 0, 100, true);
  g.SetAxisType(0, 0, false);
  g.SetScale(0, 0, 10, false);
  inst.Sweep(0, {0, 50, 100}, {0, 10, 20});
  GraphCanvas canvas(kGraphW, kGraphH);
  canvas.Draw(g);
  const RECT grid = *g.GetGratRect(0);
  const POINT mid = g.GetValuePixel(0, 50, 5);
  EXPECT_EQ(mid.x, grid.left + (grid.right - grid.left - 1) / 2);
  EXPECT_EQ(mid.y, static_cast<int>((grid.bottom - 1) - 0.5 * (grid.bottom - grid.top - 1)));
  EXPECT_EQ(g.GetValuePixelClamped(0, 50, 20).y, grid.top);
  EXPECT_LT(g.GetValuePixel(0, 50, 20).y, grid.top);
  // Point 1.5 is (75, 15): above the scale.
  EXPECT_EQ(g.GetPosPixelClamped(0, 1.5, true).y, grid.top);
  EXPECT_EQ(g.GetPosPixel(0, 1.5, true).x, g.GetValuePixel(0, 75, 15).x);
}

}  // namespace
