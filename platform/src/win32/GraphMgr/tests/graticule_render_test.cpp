// The graticule drawn the way a graph window paints it, in a real window
// through the paint cycle, compared pixel for pixel with a reference image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fake_traces.h"
#include "gdi/image.h"
#include "graphmgr/Axis.h"
#include "graphmgr/GratType.h"
#include "graphmgr/ScaleInfo.h"
#include "testing/png_reference.h"

namespace {

using namespace GraphUtil;
using graphmgr_test::FakeTraces;

// A phase-noise display: log X from 10 Hz to 1 MHz, Y 10 dB per division
// with the reference level -100 at the middle line, a data trace that falls
// below the scale (and runs along the bottom edge there) with a spur, its
// memory copy 6 dB higher, the sweep arrow and the trace number.
struct PhaseNoisePlot {
  CScaleInfo scale;
  CRectGrat grat;
  FakeTraces traces;

  PhaseNoisePlot() {
    scale.SetAxisType(CScaleInfo::kLog, true)->SetRange(10, 1e6);
    auto* y = static_cast<CDivAxis*>(scale.SetAxisType(CScaleInfo::kDivided, false));
    y->SetPerDiv(10);
    y->SetRefLevel(-100);
    const int n = 201;
    std::vector<double> f(n), data(n), memory(n);
    for (int k = 0; k < n; ++k) {
      f[k] = 10 * std::pow(10.0, 5.0 * k / (n - 1));
      data[k] = -60 - 22 * std::log10(f[k] / 10) + 2 * std::sin(k / 5.0);
      if (k == 150) data[k] += 18;  // a spur near 56 kHz
      memory[k] = data[k] + 6;
    }
    traces.trace[0].Set(f, data);
    traces.trace[0].sweepPos = 120;
    traces.trace[1].Set(f, memory);
    traces.numbered = true;
  }

  // Lays the view out as a graph window does and draws grid, labels and traces.
  void Draw(HDC hdc, RECT view) {
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(hdc, &view, black);
    DeleteObject(black);
    SIZE a{};
    GetTextExtentPoint32(hdc, "A", 1, &a);
    const int margin = std::clamp((std::min(view.right - view.left, view.bottom - view.top) - 100) / 50 + 7, 7, 10);
    RECT r = view;
    r.bottom -= std::max(0, static_cast<int>(a.cy) - margin);  // room for the X labels
    grat.LayoutLabels(hdc, r, margin, true, true);
    InflateRect(&r, -margin, -margin);
    grat.SetRect(r);
    grat.SetMargin(margin);
    grat.DrawGrid(hdc, &scale, traces.colours, false);
    grat.DrawTraces(hdc, &scale, &traces, traces.colours);
  }
};

PhaseNoisePlot* g_plot = nullptr;
HFONT g_font = nullptr;

LRESULT GraphWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, w, l);
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  SaveDC(hdc);
  SelectObject(hdc, g_font);
  RECT client;
  GetClientRect(hwnd, &client);
  g_plot->Draw(hdc, client);
  RestoreDC(hdc, -1);
  EndPaint(hwnd, &ps);
  return 0;
}

TEST(GraticuleRendering, PhaseNoisePlotMatchesTheReferenceImage) {
  PhaseNoisePlot plot;
  g_plot = &plot;
  g_font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
  WNDCLASS wc{};
  wc.lpfnWndProc = GraphWindowProc;
  wc.lpszClassName = "GraticuleRenderWindow";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, "GraticuleRenderWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400, nullptr, nullptr,
                             nullptr, nullptr);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  const torva_gdi::Image actual = torva_gdi::CaptureWindow(hwnd);
  DestroyWindow(hwnd);
  DeleteObject(g_font);
  g_plot = nullptr;

  EXPECT_EQ(torva::test::CompareWithReferencePng(actual, TORVA_GRAPHMGR_REFERENCE_DIR, TORVA_GRAPHMGR_OUTPUT_DIR,
                                                 "phase_noise_plot"),
            "");
}

}  // namespace
