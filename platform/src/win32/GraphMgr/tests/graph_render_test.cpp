// A whole graph as an instrument window shows it: four traces on a 2 x 1
// view grid, markers with read-outs, X and Y band markers, painted through
// the window's paint cycle and compared with a reference image.
#include <gtest/gtest.h>

#include <memory>

#include "graph_window.h"
#include "graphmgr/MkrMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "readout_action.h"
#include "test_instrument.h"

namespace {

using namespace graphmgr_test;
using GraphMgr::CGraphMgr;

constexpr int kWidth = 800;
constexpr int kHeight = 480;

// Traces 0 and 2: phase noise on a log axis (view 0); traces 1 and 3:
// spectra on a linear axis (view 1).
struct FourTraceScene {
  TestInstrument inst{4, 10, 2};
  CGraphMgr& g = inst.graph;

  FourTraceScene() {
    g.SetRect(RECT{0, 0, kWidth, kHeight});
    g.SetMouseAction(CGraphMgr::kActMarker, std::make_unique<ReadoutMkrAct>(g.GetMkrMgr()));
    g.SetViewGrid(2, 1);
    g.UpdateViews();
    for (int i = 0; i < 4; ++i) g.EnableTrace(i, true);
    g.SetActiveTrace(0);

    const auto f = Stimulus(201, 10, 1e6, true);
    for (int t : {0, 2}) {
      g.SetAxisType(t, 1, true);
      g.SetScale(t, 10, 1e6, true);
      g.SetScalePerDiv(t, 10);
      g.SetRefLevel(t, -100);
      g.SetTraceUnit(t, "dB");
      g.SetTraceUnit2(t, "dB");
    }
    g.SetTraceTitle(0, "PN1 Tr1");
    g.SetStatusText(0, "[AVG]");
    g.SetTraceTitle(2, "PN1 Tr3");
    inst.Sweep(0, f, PhaseNoise(f, 150));
    inst.Sweep(2, f, PhaseNoise(f, -1, 12));
    inst.Sweep(0, f, PhaseNoise(f, -1, -6), false);  // memory trace
    g.SetBottomTexts(0, "Start 10Hz", "", "Stop 1MHz");

    const auto x = Stimulus(401, 0, 1e6);
    for (int t : {1, 3}) {
      g.SetAxisType(t, 0, true);
      g.SetScale(t, 0, 1e6, true);
      g.SetScalePerDiv(t, 10);
      g.SetRefLevel(t, -50);
      g.SetTraceUnit(t, "dBm");
      g.SetTraceUnit2(t, "dB");
    }
    g.SetTraceTitle(1, "SP1 Tr2");
    g.SetTraceTitle(3, "SP1 Tr4");
    inst.Sweep(1, x, Spectrum(401, -90, {{80, 55}, {200, 40}, {320, 30}}));
    inst.Sweep(3, x, Spectrum(401, -100, {{140, 35}}, 8));
    g.SetMkrAnnotPos(1, 55, 2);
    g.SetMkrAnnotPos(0, 45, 2);

    GraphUtil::CMkrMgr& m = *g.GetMkrMgr();
    // Trace 0: a reference marker on the spur and marker 2 at 1 kHz.
    m.SetActiveMkr(0, 0);
    m.SetSearchType(GraphUtil::SEARCH_PEAK, 0, 0);
    m.SetPeakExcursion(6, 0, 0);
    m.Search(0, 0, GraphUtil::SEARCH_BEST);
    m.SetRefMkr(0, 0);
    m.SetRefMkrState(true, 0);
    m.SetActiveMkr(1, 0);
    m.SetMkrPos(1e3, 1, 0, GraphUtil::POS_ABS);
    // Trace 1: three markers on the three peaks.
    for (int i = 0; i < 3; ++i) m.SetMkrState(true, i, 1);
    m.SetActiveMkr(0, 1);
    m.SetSearchType(GraphUtil::SEARCH_PEAK, 0, 1);
    m.SetPeakExcursion(10, 0, 1);
    m.SearchAll(1);

    // A Y band on trace 0, two X bands on trace 3 (the second one active).
    GraphUtil::CRngMkrMgr& y = *g.GetRngMkrMgr(false);
    y.SetMkrState(true, 0, 0);
    y.SetStart(-125, 0, 0);
    y.SetStop(-95, 0, 0);
    GraphUtil::CRngMkrMgr& xb = *g.GetRngMkrMgr(true);
    xb.SetMkrState(true, 0, 3);
    xb.SetStart(150e3, 0, 3);
    xb.SetStop(250e3, 0, 3);
    xb.SetMkrState(true, 1, 3);
    xb.SetStart(600e3, 1, 3);
    xb.SetStop(800e3, 1, 3);
    xb.SetActiveMkr(1, 3);
  }
};

TEST(GraphRendering, FourTracesWithMarkersAndBandsMatchTheReference) {
  FourTraceScene scene;
  GraphWindow window(scene.g, kWidth, kHeight);
  const std::string problem = CompareWithReference(window.Capture(), "four_traces");
  EXPECT_TRUE(problem.empty()) << problem;
}

}  // namespace
