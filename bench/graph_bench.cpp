// Drawing a graph: the cost of one sweep's redraw on a full-screen
// graticule. Traces are redrawn on every sweep, so their cost must stay
// linear in the points and in the pixels they cover. The marker searches
// run after every sweep when markers track, over the trace's points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "gdi/gdi.h"
#include "graphmgr/Axis.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/GratType.h"
#include "graphmgr/MkrMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "graphmgr/ScaleInfo.h"
#include "graphmgr/TraceMgr.h"

namespace {

using namespace GraphUtil;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
const std::vector<COLORREF> kColours{0x0200FFFF, 0x02007F7F, 0x027F7F7F, 0x023F3F3F};

// A 1024 x 768 memory DC with a laid-out graticule: log X 10 Hz .. 10 MHz,
// Y 10 per division around -100.
struct Screen {
  HDC dc;
  HBITMAP bitmap;
  HFONT font;
  CScaleInfo scale;
  CRectGrat grat;

  Screen() {
    dc = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    ReleaseDC(nullptr, screen);
    SelectObject(dc, bitmap);
    font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    scale.SetAxisType(CScaleInfo::kLog, true)->SetRange(10, 1e7);
    auto* y = static_cast<CDivAxis*>(scale.GetYAxis());
    y->SetPerDiv(10);
    y->SetRefLevel(-100);
    RECT area{0, 0, kWidth, kHeight - 5};
    grat.LayoutLabels(dc, area, 10, true, true);
    InflateRect(&area, -10, -10);
    grat.SetRect(area);
    grat.SetMargin(10);
  }
  ~Screen() {
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(font);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Clear() {
    const RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
};

// n log-spaced points of a noisy falling response that crosses the scale.
std::vector<double> PhaseNoiseTrace(int n, double ripple) {
  std::vector<double> pts(2 * static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double f = 10 * std::pow(10.0, 6.0 * k / (n - 1));
    pts[static_cast<size_t>(k)] = f;
    pts[static_cast<size_t>(n + k)] = -50 - 18 * std::log10(f / 10) + ripple * std::sin(k * 0.7);
  }
  return pts;
}

// One full frame: background, grid with labels, data and memory trace.
void BM_FullFrame1601(benchmark::State& state) {
  Screen s;
  const std::vector<double> data = PhaseNoiseTrace(1601, 3);
  const std::vector<double> memory = PhaseNoiseTrace(1601, 0);
  for (auto _ : state) {
    s.Clear();
    s.grat.DrawGrid(s.dc, &s.scale, kColours, false);
    s.grat.DrawTrace(s.dc, &s.scale, memory, kColours[1], -1);
    s.grat.DrawTraceEx(s.dc, &s.scale, data, kColours[0], 800, 0);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullFrame1601)->Unit(benchmark::kMillisecond);

// The trace alone over the kept grid image, as every sweep redraws it.
void BM_Trace1601(benchmark::State& state) {
  Screen s;
  const std::vector<double> data = PhaseNoiseTrace(1601, 3);
  for (auto _ : state) s.grat.DrawTrace(s.dc, &s.scale, data, kColours[0], -1);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Trace1601)->Unit(benchmark::kMicrosecond);

// Trace cost against the number of points: O(n).
void BM_TracePoints(benchmark::State& state) {
  Screen s;
  const std::vector<double> data = PhaseNoiseTrace(static_cast<int>(state.range(0)), 3);
  for (auto _ : state) s.grat.DrawTrace(s.dc, &s.scale, data, kColours[0], -1);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TracePoints)->RangeMultiplier(4)->Range(101, 25600)->Complexity(benchmark::oN);

// Trace cost against the pixels a segment covers: a zigzag whose swing
// grows, at a fixed number of points: O(pixels).
void BM_TracePixels(benchmark::State& state) {
  Screen s;
  const int n = 401;
  const double swing = static_cast<double>(state.range(0));  // in grid units of 10 per division
  std::vector<double> pts(2 * n);
  for (int k = 0; k < n; ++k) {
    pts[static_cast<size_t>(k)] = 10 * std::pow(10.0, 6.0 * k / (n - 1));
    pts[static_cast<size_t>(n + k)] = -100 + ((k % 2) ? swing : -swing) / 2;
  }
  const RECT grid = s.grat.GetRect();
  const double pixelsPerUnit = (grid.bottom - grid.top - 1) / 100.0;
  for (auto _ : state) s.grat.DrawTrace(s.dc, &s.scale, pts, kColours[0], -1);
  state.SetComplexityN(static_cast<int64_t>(swing * pixelsPerUnit * (n - 1)));
}
BENCHMARK(BM_TracePixels)->RangeMultiplier(2)->Range(2, 64)->Complexity(benchmark::oN);

}  // namespace

// The graph manager ---------------------------------------------------------------

namespace {

using GraphMgr::CGraphMgr;

// A phase-noise style trace of n points with a ripple that gives it many
// small peaks, written into trace iTrace as an instrument does.
void FillTrace(CGraphMgr& g, int iTrace, int n, double offset) {
  g.ResizeTraceData(iTrace, n, true);
  const std::vector<double> pts = PhaseNoiseTrace(n, 3);
  for (int k = 0; k < n; ++k)
    g.SetTracePoint(iTrace, k, pts[static_cast<size_t>(k)], pts[static_cast<size_t>(n + k)] + offset, true, true);
}

// One search of marker 0 over a 1601-point trace: 0 maximum, 1 minimum,
// 2 highest peak, 3 next peak right of the marker, 4 target crossing.
void BM_MarkerSearch1601(benchmark::State& state) {
  CGraphMgr g(1, 10, 1);
  FillTrace(g, 0, 1601, 0);
  GraphUtil::CMkrMgr& m = *g.GetMkrMgr();
  m.SetActiveMkr(0, 0);
  const int kind = static_cast<int>(state.range(0));
  const int types[] = {GraphUtil::SEARCH_MAX, GraphUtil::SEARCH_MIN, GraphUtil::SEARCH_PEAK, GraphUtil::SEARCH_PEAK,
                       GraphUtil::SEARCH_TARGET};
  m.SetSearchType(types[kind], 0, 0);
  m.SetPeakExcursion(2, 0, 0);
  m.SetTargetValue(-120, 0, 0);
  m.SetTargetTransition(GraphUtil::TRANSITION_EITHER, 0, 0);
  const int direction = kind == 3 ? GraphUtil::SEARCH_RIGHT : GraphUtil::SEARCH_BEST;
  for (auto _ : state) {
    m.PlaceMkr(100, 0, 0);
    benchmark::DoNotOptimize(m.Search(0, 0, direction));
  }
}
BENCHMARK(BM_MarkerSearch1601)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// Ten markers put on the highest peaks of a 1601-point trace at once.
void BM_MarkerSearchAll1601(benchmark::State& state) {
  CGraphMgr g(1, 10, 1);
  FillTrace(g, 0, 1601, 0);
  GraphUtil::CMkrMgr& m = *g.GetMkrMgr();
  for (int i = 0; i < 10; ++i) m.SetMkrState(true, i, 0);
  m.SetSearchType(GraphUtil::SEARCH_PEAK, 0, 0);
  m.SetPeakExcursion(2, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(m.SearchAll(0));
}
BENCHMARK(BM_MarkerSearchAll1601)->Unit(benchmark::kMicrosecond);

// A 1024 x 768 graph window: four traces of 1601 points on a 2 x 1 view
// grid, three markers and a band marker per trace; the screen and the kept
// grid images are memory DCs.
struct GraphScreen {
  HDC dc;
  HDC back;
  HBITMAP bitmap;
  HBITMAP backBitmap;
  HFONT font;
  CGraphMgr graph{4, 10, 1};

  GraphScreen() {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    back = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    backBitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    ReleaseDC(nullptr, screen);
    SelectObject(dc, bitmap);
    SelectObject(back, backBitmap);
    font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
    SelectObject(dc, font);
    graph.SetRect(RECT{0, 0, kWidth, kHeight});
    graph.SetViewGrid(2, 1);
    graph.UpdateViews();
    GraphUtil::CMkrMgr& m = *graph.GetMkrMgr();
    for (int t = 0; t < 4; ++t) {
      graph.EnableTrace(t, true);
      graph.SetAxisType(t, 1, true);
      graph.SetScale(t, 10, 1e7, true);
      graph.SetScalePerDiv(t, 10);
      graph.SetRefLevel(t, -100);
      FillTrace(graph, t, 1601, -5.0 * t);
      for (int i = 0; i < 3; ++i) {
        m.SetMkrState(true, i, t);
        m.PlaceMkr(400.0 * (i + 1), i, t);
      }
      graph.GetRngMkrMgr(true)->SetMkrState(true, 0, t);
      graph.GetRngMkrMgr(true)->SetStop(1e5, 0, t);
      graph.GetRngMkrMgr(true)->SetStart(1e3, 0, t);
    }
    graph.Draw(dc, back, nullptr);
  }
  ~GraphScreen() {
    DeleteDC(dc);
    DeleteDC(back);
    DeleteObject(bitmap);
    DeleteObject(backBitmap);
    DeleteObject(font);
  }
  GraphScreen(const GraphScreen&) = delete;
  GraphScreen& operator=(const GraphScreen&) = delete;
};

// Every view draws its grid again (a scale changed everywhere).
void BM_GraphRedrawFull(benchmark::State& state) {
  GraphScreen s;
  for (auto _ : state) {
    s.graph.InvalidateView(-1);
    s.graph.Draw(s.dc, s.back, nullptr);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GraphRedrawFull)->Unit(benchmark::kMillisecond);

// A new sweep on an unchanged graph: the kept grids are copied, traces,
// markers and texts drawn on top.
void BM_GraphRedrawSweep(benchmark::State& state) {
  GraphScreen s;
  for (auto _ : state) s.graph.Draw(s.dc, s.back, nullptr);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GraphRedrawSweep)->Unit(benchmark::kMillisecond);

}  // namespace
