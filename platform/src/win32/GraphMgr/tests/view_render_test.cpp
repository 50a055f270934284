// Drawing the views of a graph: what is redrawn when, where the grids and
// label columns go, persistence and the annotation box.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graph_canvas.h"
#include "graphmgr/DispSetView.h"
#include "graphmgr/GraphMgr.h"
#include "test_instrument.h"

namespace {

using namespace graphmgr_test;
using GraphMgr::CGraphMgr;

// Size in pixels of the whole drawing area; on a 2 x 1 grid each view is 200 wide.
constexpr int kViewW = 400;
constexpr int kViewH = 240;
// Must differ from whatever the grid drawing puts at the marked pixel, or a redrawn view would
// look like a copied one.
constexpr COLORREF kSentinel = RGB(1, 2, 3);

// Counts the pixels of one colour inside a rectangle.
int CountColour(const torva_gdi_test::Canvas& canvas, COLORREF colour, RECT area) {
  // The mask strips the flag byte that PALETTERGB adds to a colour, leaving the plain RGB value to
  // compare with pixels.
  const std::string picture = canvas.Picture(colour & 0xFFFFFF, area);
  return static_cast<int>(std::count(picture.begin(), picture.end(), '#'));
}

// Four flat traces at different levels on a 2 x 1 grid: view 0 holds traces 0 and 2, view 1
// traces 1 and 3.
class GridCache : public testing::Test {
 protected:
  // The levels 0.1, 0.3, 0.5 and 0.7 keep the curves apart. The closing draw fills the kept grid
  // images, which later draws can then copy.
  void SetUp() override {
    g_.SetRect(RECT{0, 0, kViewW, kViewH});
    g_.SetViewGrid(2, 1);
    g_.UpdateViews();
    for (int i = 0; i < 4; ++i) g_.EnableTrace(i, true);
    const auto x = Stimulus(11, 0, 100);
    for (int i = 0; i < 4; ++i) {
      g_.SetScale(i, 0, 100, true);
      inst_.Sweep(i, x, std::vector<double>(11, 0.1 + 0.2 * i));
    }
    canvas_.Draw(g_);
  }
  // Marks a pixel of each view's kept grid image; a view that copies its
  // image without drawing it again shows the mark.
  void MarkKeptImages() {
    // GetGratRect takes a trace index. Traces 0 and 1 lie in views 0 and 1, so the same numbers
    // serve for both.
    for (int t : {0, 1}) {
      const RECT grid = *g_.GetGratRect(t);
      SetPixel(canvas_.back.dc(), grid.left + 2, grid.top + 2, kSentinel);
    }
  }
  bool Redrawn(int view) {
    const RECT grid = *g_.GetGratRect(view);
    // A mark that has gone from the screen means the grid was painted afresh over it.
    return canvas_.screen.At(grid.left + 2, grid.top + 2) != kSentinel;
  }

  TestInstrument inst_{4};
  CGraphMgr& g_ = inst_.graph;
  GraphCanvas canvas_{kViewW, kViewH};
};

// One change to the graph, and for each of the two views whether its grid must be drawn again.
struct CacheCase {
  const char* name;
  std::function<void(CGraphMgr&)> change;
  bool view0;
  bool view1;
};

// Adds the parameter to the existing fixture, so GridCache itself stays usable for plain TEST_F
// tests.
class GridRedraw : public GridCache, public testing::WithParamInterface<CacheCase> {};

TEST_P(GridRedraw, OnlyChangedViewsDrawTheirGridAgain) {
  // The mark has to be set before the change and the draw, since it is the draw that either copies
  // it or paints over it.
  MarkKeptImages();
  GetParam().change(g_);
  canvas_.Draw(g_);
  EXPECT_EQ(Redrawn(0), GetParam().view0);
  EXPECT_EQ(Redrawn(1), GetParam().view1);
}

// Setting a value that is already in force must redraw nothing. A changed trace affects only its
// own view, so trace 2 redraws view 0 and trace 3 redraws view 1. Label digits apply to both
// views, as does the view index -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridRedraw,
    testing::Values(
        CacheCase{"NothingChanged", [](CGraphMgr&) {}, false, false},
        CacheCase{"SameRangeAgain", [](CGraphMgr& g) { g.SetScale(0, 0, 100, true); }, false, false},
        CacheCase{"NewRange", [](CGraphMgr& g) { g.SetScale(0, 0, 50, true); }, true, false},
        CacheCase{"YRangeOfTheLowerSet", [](CGraphMgr& g) { g.SetScale(2, -1, 1, false); }, true, false},
        CacheCase{"NewReferenceLevel", [](CGraphMgr& g) { g.SetRefLevel(3, -30); }, false, true},
        CacheCase{"InvalidFlagAsItWas", [](CGraphMgr& g) { g.SetAxisInvalid(1, true, false); }, false, false},
        CacheCase{"InvalidFlagSet", [](CGraphMgr& g) { g.SetAxisInvalid(1, true, true); }, false, true},
        CacheCase{"OneViewInvalidated", [](CGraphMgr& g) { g.InvalidateView(1); }, false, true},
        CacheCase{"EveryViewInvalidated", [](CGraphMgr& g) { g.InvalidateView(-1); }, true, true},
        CacheCase{"LabelDigits", [](CGraphMgr& g) { g.SetLabelDigits(6); }, true, true},
        CacheCase{"GridColour", [](CGraphMgr& g) { g.SetTraceColor2(3, PALETTERGB(0, 0, 200), false); }, false, true},
        CacheCase{"BottomLabelsMoveTheGrid", [](CGraphMgr& g) { g.SetBottomTexts(1, "Start", "", "Stop"); }, false,
                  true},
        CacheCase{"ActiveTraceComesToTheTop", [](CGraphMgr& g) { g.SetActiveTrace(1); }, false, true}),
    [](const testing::TestParamInfo<CacheCase>& p) { return p.param.name; });

// The marks are still in the back buffer, but a direct draw does not copy from it, so neither may
// reach the screen.
TEST_F(GridCache, WithoutABackBufferEverythingIsDrawnDirectly) {
  MarkKeptImages();
  canvas_.Draw(g_, false);
  EXPECT_TRUE(Redrawn(0));
  EXPECT_TRUE(Redrawn(1));
  const RECT grid = *g_.GetGratRect(1);
  EXPECT_EQ(canvas_.screen.At(grid.left, grid.top + 20), RGB(0x7F, 0x7F, 0x7F)) << "frame";
}

// The other side is always 1000, and both orientations must agree, so the shorter side sets the
// margin.
TEST(ViewMargins, GrowWithTheViewBetweenSevenAndTen) {
  const struct {
    int side;
    int margin;
  } cases[] = {{80, 7}, {120, 7}, {200, 9}, {250, 10}, {300, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    EXPECT_EQ(GraphUtil::CDispSetView::GetMargin(RECT{0, 0, 1000, c.side}), c.margin);
    EXPECT_EQ(GraphUtil::CDispSetView::GetMargin(RECT{0, 0, c.side, 1000}), c.margin);
  }
}

TEST(ViewLabels, AlternateColumnsGoLeftRightLeft) {
  TestInstrument inst(3);
  CGraphMgr& g = inst.graph;
  g.SetRect(RECT{0, 0, kViewW, kViewH});
  for (int i = 0; i < 3; ++i) g.EnableTrace(i, true);
  GraphCanvas canvas(kViewW, kViewH);
  canvas.Draw(g);
  // Label columns depend on the font, so the expected width is measured on the canvas instead of
  // being written as a number.
  SIZE w{};
  GetTextExtentPoint32(canvas.screen.dc(), "12345678", 8, &w);  // 4 label digits and 4
  const RECT shared = *g.GetGratRect(0);
  // Shared labels use a single column on the left, so the space to the right of the grid is the
  // margin alone and can serve as the measure for the other checks.
  const int margin = kViewW - shared.right;
  EXPECT_EQ(shared.left, w.cx + margin);
  // Each of the three traces now gets its own column: first and third on the left, second on the
  // right. That is two widths on the left and one on the right.
  g.SetSharedYLabels(false);
  canvas.Draw(g);
  const RECT alternate = *g.GetGratRect(0);
  EXPECT_EQ(alternate.left, 2 * w.cx + margin);
  EXPECT_EQ(alternate.right, kViewW - w.cx - margin);
  EXPECT_TRUE(EqualRect(g.GetGratRect(2), &alternate)) << "one grid for the view";
  // Without Y labels no column and no X-label row.
  g.SetGratAxisState(false, -1);
  canvas.Draw(g);
  EXPECT_EQ(g.GetGratRect(0)->left, margin);
  EXPECT_GT(g.GetGratRect(0)->bottom, alternate.bottom);
}

TEST(ViewBackground, AViewWithoutDisplaySetsIsOnlyBackground) {
  CGraphMgr g(1, 10, 1);
  g.SetRect(RECT{0, 0, kViewW, kViewH});
  g.SetBkColor(PALETTERGB(0, 0, 80));
  g.SetViewGrid(2, 1);
  g.UpdateViews();
  g.EnableTrace(0, true);
  GraphCanvas canvas(kViewW, kViewH);
  canvas.Draw(g);
  // The right view has no trace, so all 200 x 240 = 48000 of its pixels must be background. The
  // left view holds a grid and must have fewer.
  EXPECT_EQ(CountColour(canvas.screen, RGB(0, 0, 80), RECT{kViewW / 2, 0, kViewW, kViewH}), kViewW / 2 * kViewH);
  EXPECT_LT(CountColour(canvas.screen, RGB(0, 0, 80), RECT{0, 0, kViewW / 2, kViewH}), kViewW / 2 * kViewH);
}

TEST_F(GridCache, PersistenceKeepsDimmedCopiesUntilTheNextFullRedraw) {
  // The dimmed copies use the colour GetTraceColor gives for false, so counting the two colours
  // tells old curves from the current one.
  const COLORREF data = g_.GetTraceColor(0, true) & 0xFFFFFF;
  const COLORREF dimmed = g_.GetTraceColor(0, false) & 0xFFFFFF;
  const RECT view0{0, 0, kViewW / 2, kViewH};
  g_.SetTracePersistence(0, true);
  EXPECT_TRUE(g_.GetTracePersistence(0));
  canvas_.Draw(g_);
  // At this draw the dimmed copy exists only in the back buffer. The screen still shows just the
  // live curve, which the next line checks.
  EXPECT_GT(CountColour(canvas_.back, dimmed, view0), 0) << "the sweep went into the kept image";
  EXPECT_EQ(CountColour(canvas_.screen, dimmed, view0), 0);
  // The next sweep shows the old curve dimmed beside the new one.
  inst_.Sweep(0, Stimulus(11, 0, 100), std::vector<double>(11, 0.9));
  canvas_.Draw(g_);
  EXPECT_GT(CountColour(canvas_.screen, dimmed, view0), 0);
  EXPECT_GT(CountColour(canvas_.screen, data, view0), 0);
  // Invalidating the view rebuilds its kept image, and the dimmed curves collected there go with
  // it.
  g_.InvalidateView(0);
  canvas_.Draw(g_);
  EXPECT_EQ(CountColour(canvas_.screen, dimmed, view0), 0);
}

TEST(ViewAnnotation, BoxShowsTheActiveTracesTextLines) {
  TestInstrument inst(1);
  CGraphMgr& g = inst.graph;
  g.SetRect(RECT{0, 0, kViewW, kViewH});
  g.EnableTrace(0, true);
  g.SetScale(0, 0, 100, true);
  g.SetScale(0, 0, 1, false);
  // The curve stays at 0.02 on a scale of 0 to 1, well below the box, so pixels in the trace
  // colour inside the box can only come from the text.
  inst.Sweep(0, Stimulus(11, 0, 100), std::vector<double>(11, 0.02));  // along the bottom
  g.SetMkrAnnotPos(0, 50, 0);
  g.SetTraceTextLines(0, {"Mean -93.2 dB", "Sdev 1.4 dB"}, true);
  g.SetTraceTextLines(0, {"memory text"}, false);
  GraphCanvas canvas(kViewW, kViewH);
  canvas.Draw(g);
  // Each line, the last one included, ends with a line break.
  EXPECT_EQ(g.GetAnnotationText(0), "Mean -93.2 dB\nSdev 1.4 dB\n");
  const RECT grid = *g.GetGratRect(0);
  // The upper right quarter of the grid, where the annotation is expected.
  const RECT box{(grid.left + grid.right) / 2, grid.top, grid.right, (grid.top + grid.bottom) / 2};
  const COLORREF data = g.GetTraceColor(0, true) & 0xFFFFFF;
  EXPECT_GT(CountColour(canvas.screen, data, box), 20);
  // With the first annotation text chosen (empty here) the box stays empty.
  g.SetUseAltTitle(false);
  canvas.Draw(g);
  EXPECT_EQ(CountColour(canvas.screen, data, box), 0);
  // The memory trace's lines, in its colour, once it is the active one.
  g.SetUseAltTitle(true);
  // Hiding the data trace makes the memory trace the active one, so both the text and its colour
  // change over.
  g.SetTraceVisible(0, false, true);
  canvas.Draw(g);
  EXPECT_EQ(g.GetAnnotationText(0), "memory text\n");
  EXPECT_GT(CountColour(canvas.screen, g.GetTraceColor(0, false) & 0xFFFFFF, box), 20);
  EXPECT_FALSE(g.IsTraceVisible(0, true));
  EXPECT_TRUE(g.IsTraceVisible(0, false));
  EXPECT_FALSE(g.IsDataTraceActive(0));
}

}  // namespace
