// The mouse on a graph window, end to end: button and move messages are
// posted to a real window whose procedure hands them to the graph manager,
// and the loop runs them and the repaints they cause.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graph_window.h"
#include "graphmgr/MkrMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "readout_action.h"
#include "test_instrument.h"

namespace {

using namespace graphmgr_test;
using GraphMgr::CGraphMgr;
using GraphUtil::CMkrMgr;
using GraphUtil::CRngMkrMgr;

// Builds a small graph with known data, drives it through a real window and then reads back marker
// indices, band limits, scale, cursor and capture. Because stimulus, response and point index
// share the same numbers 0 to 100 in the main fixture, an expected index can be read straight off
// a pointer position. Pixel positions come from the graph's own conversions and from the graticule
// rectangle, so nothing depends on a fixed layout. Each gesture has been dispatched by the time
// its helper returns, so the checks follow directly.
constexpr int kWindowW = 400;
constexpr int kWindowH = 300;

// One trace of 101 points, stimulus 0 .. 100 on a linear axis, response
// rising from 0 to 100 on a divided axis of 10 per division around 50.
// Markers 0 (at point 20) and 1 (at point 60, active) are on.
class GraphMouse : public testing::Test {
 protected:
  // The sweep comes before the markers are placed, as they are placed by point index. The
  // graticule is copied after the repaint, so the tests aim at the layout that was painted.
  void SetUp() override {
    g_.SetRect(RECT{0, 0, kWindowW, kWindowH});
    g_.EnableTrace(0, true);
    g_.SetAxisType(0, 0, true);
    g_.SetScale(0, 0, 100, true);
    g_.SetScalePerDiv(0, 10);
    g_.SetRefLevel(0, 50);
    const auto x = Stimulus(101, 0, 100);
    inst_.Sweep(0, x, x);
    m_.SetMkrState(true, 0, 0);
    m_.SetActiveMkr(1, 0);
    m_.PlaceMkr(20, 0, 0);
    m_.PlaceMkr(60, 1, 0);
    window_.Repaint();
    grid_ = *g_.GetGratRect(0);
  }
  POINT At(double x, double y) { return g_.GetValuePixelClamped(0, x, y); }
  // Goes through the marker's index rather than its stimulus, so it follows the marker wherever an
  // earlier step has put it.
  POINT MarkerPoint(int iMkr) { return g_.GetPosPixelClamped(0, m_.GetMkrIndex(iMkr, 0), true); }
  // X pixel of a stimulus value, Y pixel of a response value.
  int XOf(double x) { return At(x, 50).x; }
  int YOf(double y) { return At(50, y).y; }

  // Declaration order matters: the graph lives in the instrument, the marker manager is fetched
  // from the graph, and the window holds a reference to the graph. Destruction runs in reverse, so
  // the window goes while the graph still exists.
  TestInstrument inst_{2};
  CGraphMgr& g_ = inst_.graph;
  CMkrMgr& m_ = *g_.GetMkrMgr();
  GraphWindow window_{g_, kWindowW, kWindowH};
  RECT grid_{};
};

// Marker 1 is active at the start, so the press has to pick marker 0 and activate it as well as
// take the capture. Two moves show that the last one decides. The tolerance of 0.5 allows for
// pixel rounding: at most 400 pixels span 100 points, so one pixel is worth at least a quarter of
// a point.
TEST_F(GraphMouse, DraggingAMarkerMovesItToThePointUnderThePointer) {
  const POINT p = MarkerPoint(0);
  window_.Press(p.x, p.y + 3);  // on the symbol below the point
  EXPECT_EQ(m_.GetActiveMkr(0), 0);
  EXPECT_EQ(GetCapture(), window_.hwnd());
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZEWE));
  window_.Move(XOf(30), p.y);
  window_.Move(XOf(45), p.y);
  window_.Release(XOf(45), p.y);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_NEAR(m_.GetMkrIndex(0, 0), 45, 0.5);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(1, 0), 60) << "the other marker stays";
  // After the release a move drags nothing.
  window_.Move(XOf(80), p.y, false);
  EXPECT_NEAR(m_.GetMkrIndex(0, 0), 45, 0.5);
}

// The press lies just under the graticule at the marker's x, while a response of 100 puts the
// symbol at the very top, so only the foot can be what was hit.
TEST_F(GraphMouse, TheFootBelowTheGraticulePicksTheMarker) {
  m_.PlaceMkr(100, 0, 0);  // symbol at the top right, far from the foot
  const POINT p = MarkerPoint(0);
  window_.Drag(POINT{p.x, grid_.bottom + 1}, POINT{XOf(10), grid_.bottom + 1});
  EXPECT_NEAR(m_.GetMkrIndex(0, 0), 10, 0.5);
}

// Both feet share one pixel column, so position cannot decide between them. Marker 1 is active
// from the setup and must move to 75, leaving marker 0 exactly on 60.
TEST_F(GraphMouse, OfTwoMarkersOnOnePointTheActiveOneIsPicked) {
  m_.PlaceMkr(60, 0, 0);
  const POINT p = MarkerPoint(1);
  window_.Drag(POINT{p.x, grid_.bottom + 1}, POINT{XOf(75), grid_.bottom + 1});
  EXPECT_NEAR(m_.GetMkrIndex(1, 0), 75, 0.5);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(0, 0), 60);
}

// The active marker is gripped 3 pixels above its point, where the inactive one in the first test
// was gripped below. The index is compared exactly, since a limited drag ends on the last index,
// 100, with no pixel rounding left in it.
TEST_F(GraphMouse, DraggingBeyondTheGraticuleStopsAtTheLastPoint) {
  const POINT p = MarkerPoint(1);
  window_.Drag(POINT{p.x, p.y - 3}, POINT{grid_.right + 40, p.y});
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(1, 0), 100);
}

// The target 33.4 lies between two points, so a continuous marker would normally end on a
// fraction. The tolerance of 1 leaves the choice of neighbour open; the floor comparison is what
// demands a whole index.
TEST_F(GraphMouse, DiscreteMarkersSnapToPointsWhileDragged) {
  m_.SetContinuous(false, 0);
  const POINT p = MarkerPoint(1);
  window_.Drag(POINT{p.x, p.y - 3}, POINT{XOf(33.4), p.y});
  const double index = m_.GetMkrIndex(1, 0);
  EXPECT_EQ(index, std::floor(index));
  EXPECT_NEAR(index, 33, 1);
}

class BandMouse : public GraphMouse {
 protected:
  // Sets band marker 0 of trace 0 and repaints, so that the drag which follows meets the band as
  // it is shown. bX picks the manager: true for a band along the stimulus, false for one along the
  // response.
  void SetBand(bool bX, double start, double stop) {
    CRngMkrMgr& b = *g_.GetRngMkrMgr(bX);
    b.SetMkrState(true, 0, 0);
    b.SetStop(stop, 0, 0);
    b.SetStart(start, 0, 0);
    window_.Repaint();
  }
  CRngMkrMgr& x_ = *g_.GetRngMkrMgr(true);
  CRngMkrMgr& y_ = *g_.GetRngMkrMgr(false);
};

// The knobs sit in the row just above the graticule. Moving the centre from 30 to 60 should give
// 50 to 70; the span is held to 1e-9 because a pure shift must not let pixel rounding into the
// width.
TEST_F(BandMouse, CentreKnobMovesTheWholeBand) {
  SetBand(true, 20, 40);
  window_.Drag(POINT{XOf(30), grid_.top - 1}, POINT{XOf(60), grid_.top - 1});
  EXPECT_NEAR(x_.GetCenter(0, 0), 60, 0.5);
  EXPECT_NEAR(x_.GetSpan(0, 0), 20, 1e-9);
}

// With the centre fixed at 30, a start of 27 leaves 3 on each side, hence a span of 6. A pixel
// error in the start counts twice in the span, which is why the tolerance is wider here.
TEST_F(BandMouse, StartKnobWidensOrNarrowsTheBandAboutItsCentre) {
  SetBand(true, 20, 40);
  window_.Drag(POINT{XOf(20), grid_.top - 1}, POINT{XOf(27), grid_.top - 1});
  EXPECT_NEAR(x_.GetCenter(0, 0), 30, 1e-9);
  EXPECT_NEAR(x_.GetSpan(0, 0), 6, 0.7);
}

// Gripped at mid height, away from the knobs, the line moves one end alone: the start goes to 10
// and the stop must still equal 40 exactly.
TEST_F(BandMouse, ALineMovesItsEndOnly) {
  SetBand(true, 20, 40);
  const int midY = (grid_.top + grid_.bottom) / 2;
  window_.Drag(POINT{XOf(20), midY}, POINT{XOf(10), midY});
  EXPECT_NEAR(x_.GetStart(0, 0), 10, 0.5);
  EXPECT_EQ(x_.GetStop(0, 0), 40);
}

// The upper line, the stop, goes from 40 to 60 and the start stays exactly 20. The cursor is read
// after the release, so the vertical shape has to outlast the drag.
TEST_F(BandMouse, YBandLinesAreDraggedUpAndDown) {
  SetBand(false, 20, 40);
  const int midX = (grid_.left + grid_.right) / 2;
  window_.Drag(POINT{midX, YOf(40)}, POINT{midX, YOf(60)});
  EXPECT_EQ(y_.GetStart(0, 0), 20);
  EXPECT_NEAR(y_.GetStop(0, 0), 60, 0.5);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZENS));
}

// Start, centre and stop share one x here. Had an end knob been picked, the band would have opened
// about 50 instead of moving to 70 with both ends equal.
TEST_F(BandMouse, ZeroSpanBandIsPickedByItsCentreKnob) {
  SetBand(true, 50, 50);
  window_.Drag(POINT{XOf(50), grid_.top - 1}, POINT{XOf(70), grid_.top - 1});
  EXPECT_NEAR(x_.GetStart(0, 0), 70, 0.5);
  EXPECT_EQ(x_.GetStart(0, 0), x_.GetStop(0, 0));
}

// Positions count divisions up from the bottom. With a graticule 250 pixels high, q is 25 and the
// halfway mark 112.5: a drop 113 pixels up is 4.52 divisions and gives 5, one 111 pixels up is
// 4.44 and gives 4.
TEST_F(GraphMouse, ReferencePositionFollowsInWholeDivisionsRoundingHalvesUp) {
  const double q = (grid_.bottom - grid_.top) / 10.0;
  const int refY = YOf(50);
  auto dragTo = [&](int y) {
    window_.Drag(POINT{grid_.left - 1, refY}, POINT{grid_.left - 1, y});
    return g_.GetRefPosition(0);
  };
  // This drag must come first: it leaves the line at position 5, where it began, so the second can
  // grip it at refY again.
  EXPECT_EQ(dragTo(grid_.bottom - static_cast<int>(std::ceil(4.5 * q))), 5);
  EXPECT_EQ(dragTo(grid_.bottom - static_cast<int>(std::floor(4.5 * q)) + 1), 4);
  EXPECT_EQ(g_.GetRefLevel(0), 50) << "the reference value stays, its line moves";
}

// Dragging up by two divisions, 20 units, carries the labels along, so the value at the fixed
// reference line falls from 50 to 30 and the response range from 0 .. 100 to -20 .. 80.
TEST_F(GraphMouse, DraggingTheLabelsMovesTheScaleUnderThePointer) {
  const int y = YOf(50);
  const int twoDivisions = YOf(50) - YOf(70);
  window_.Drag(POINT{grid_.left - 20, y}, POINT{grid_.left - 20, y - twoDivisions});
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZENS));
  EXPECT_NEAR(g_.GetRefLevel(0), 30, 1e-9);
  EXPECT_NEAR(g_.GetStimulusRange(0, false).first, -20, 1e-9);
  EXPECT_NEAR(g_.GetStimulusRange(0, false).second, 80, 1e-9);
}

// The second spot, stimulus 90 and response 10, is far from both the markers and the rising trace,
// so the arrow must return.
TEST_F(GraphMouse, HoverShowsWhatCanBeDragged) {
  const POINT p = MarkerPoint(1);
  window_.Move(p.x, p.y - 3, false);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZEWE));
  window_.Move(XOf(90), YOf(10), false);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
  EXPECT_EQ(GetCapture(), nullptr);
}

// The capture is taken by the test, not by a press, so the graph has no drag to end. It is given
// back at the end because capture belongs to the thread and would reach later tests.
TEST_F(GraphMouse, ButtonUpWithoutAPressLeavesTheCaptureAlone) {
  SetCapture(window_.hwnd());
  window_.Release(XOf(50), YOf(50));
  EXPECT_EQ(GetCapture(), window_.hwnd());
  ReleaseCapture();
}

// The graph fills only 300 of the 400 pixels, so x = 350 is in the window but outside the graph.
// The direct call is needed for the return value, which the window procedure drops. At (100, 100)
// the click falls in the left view, which then stands alone until the second double click.
TEST(GraphMouseViews, DoubleClickInsideTheGraphTogglesMaximize) {
  TestInstrument inst(2);
  CGraphMgr& g = inst.graph;
  g.SetRect(RECT{0, 0, 300, kWindowH});
  g.SetViewGrid(2, 1);
  g.UpdateViews();
  g.EnableTrace(1, true);
  GraphWindow window(g, kWindowW, kWindowH);
  window.DoubleClick(350, 10);
  EXPECT_FALSE(g.IsMaximize());
  EXPECT_FALSE(g.OnLButtonDblClk(0, POINT{350, 10}, window.hwnd()));
  const int paints = window.paints();
  window.DoubleClick(100, 100);
  EXPECT_TRUE(g.IsMaximize());
  EXPECT_GT(window.paints(), paints) << "the window was invalidated";
  EXPECT_EQ(g.GetViewOrder(), (std::vector<int>{0}));
  window.DoubleClick(100, 100);
  EXPECT_FALSE(g.IsMaximize());
  EXPECT_EQ(g.GetViewOrder(), (std::vector<int>{0, 1}));
}

// A graph of one view has nothing to maximise: a double click anywhere is
// left to its window.
TEST(GraphMouseViews, DoubleClickOnAGraphOfOneViewIsLeftToTheWindow) {
  TestInstrument inst(2);
  CGraphMgr& g = inst.graph;
  g.SetRect(RECT{0, 0, 300, kWindowH});
  g.EnableTrace(1, true);
  GraphWindow window(g, kWindowW, kWindowH);
  EXPECT_FALSE(g.OnLButtonDblClk(0, POINT{100, 100}, window.hwnd()));
  EXPECT_FALSE(g.IsMaximize());
}

TEST(GraphMouseTitles, PressOnATitleLineActivatesItsTrace) {
  TestInstrument inst(2);
  CGraphMgr& g = inst.graph;
  g.SetRect(RECT{0, 0, kWindowW, kWindowH});
  g.EnableTrace(1, true);
  GraphWindow window(g, kWindowW, kWindowH);
  HDC dc = GetDC(nullptr);
  // Must match the label font the window paints with, since the title line height is worked out
  // from its metrics. With a height of 13, an internal leading of 2 and no external leading, a
  // line is 12 rows and the presses land at y = 13, 1 and 25.
  HFONT font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
  SelectObject(dc, font);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  const int line = tm.tmHeight - tm.tmInternalLeading - tm.tmExternalLeading + 1;
  window.Press(200, line + 1);
  window.Release(200, line + 1);
  EXPECT_EQ(g.GetActiveTrace(), 1);
  EXPECT_EQ(GetCapture(), nullptr);
  window.Press(200, 1);
  window.Release(200, 1);
  EXPECT_EQ(g.GetActiveTrace(), 0);
  // A third line in a view of two sets: nothing there; the topmost (active)
  // trace stays active.
  window.Press(200, 2 * line + 1);
  window.Release(200, 2 * line + 1);
  EXPECT_EQ(g.GetActiveTrace(), 0);
}

// Points are 5 stimulus units apart, so marker 0 goes from point 20 (stimulus 100) to point 60
// (stimulus 300). The band 400 .. 500 is gripped at its centre 450 and dropped at 700, giving 650
// .. 750. Only x is taken from the knob conversions, so their response value of 0 has no effect.
TEST(GraphMouseRendering, DraggedMarkerAndBandShowTheirNewReadOuts) {
  TestInstrument inst(1);
  CGraphMgr& g = inst.graph;
  g.SetRect(RECT{0, 0, kWindowW, kWindowH});
  g.EnableTrace(0, true);
  g.SetMouseAction(CGraphMgr::kActMarker, std::make_unique<ReadoutMkrAct>(g.GetMkrMgr()));
  g.SetAxisType(0, 0, true);
  g.SetScale(0, 0, 1000, true);
  g.SetScalePerDiv(0, 10);
  g.SetRefLevel(0, -40);
  g.SetTraceTitle(0, "SP1 Tr1");
  g.SetTraceUnit(0, "dBm");
  g.SetTraceUnit2(0, "dB");
  g.SetMkrAnnotPos(0, 50, 0);
  const auto x = Stimulus(201, 0, 1000);
  inst.Sweep(0, x, Spectrum(201, -80, {{60, 50}, {170, 35}}, 4));
  CMkrMgr& m = *g.GetMkrMgr();
  m.SetActiveMkr(0, 0);
  m.SetMkrState(true, 1, 0);
  m.PlaceMkr(20, 0, 0);
  m.PlaceMkr(170, 1, 0);
  CRngMkrMgr& band = *g.GetRngMkrMgr(true);
  band.SetMkrState(true, 0, 0);
  band.SetStop(500, 0, 0);
  band.SetStart(400, 0, 0);
  GraphWindow window(g, kWindowW, kWindowH);
  const RECT grid = *g.GetGratRect(0);
  const POINT mk = g.GetPosPixelClamped(0, 20, true);
  window.Drag(POINT{mk.x, mk.y - 3}, g.GetValuePixelClamped(0, 300, -40));
  const int knobY = grid.top - 1;
  window.Drag(POINT{g.GetValuePixelClamped(0, 450, 0).x, knobY}, POINT{g.GetValuePixelClamped(0, 700, 0).x, knobY});
  const std::string problem = CompareWithReference(window.Capture(), "dragged_marker_and_band");
  EXPECT_TRUE(problem.empty()) << problem;
}

}  // namespace
