#pragma once
// Test harness for the graph manager: a top-level window that paints a
// graph the way an instrument's graph window does (label font selected,
// grids kept in a back buffer of the window's size, annotation font for the
// read-outs) and hands it the left-button messages. The mouse is driven by
// posting the messages into the window's queue and running the loop.
#include <string>

#include "gdi/gdi.h"
#include "gdi/image.h"
#include "graphmgr/GraphMgr.h"

namespace graphmgr_test {

class GraphWindow {
 public:
  GraphWindow(GraphMgr::CGraphMgr& graph, int width, int height);
  ~GraphWindow();
  GraphWindow(const GraphWindow&) = delete;
  GraphWindow& operator=(const GraphWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  HDC back() const { return back_; }
  // Invalidates the window and runs the loop until it is painted.
  void Repaint();
  // Runs every message that is queued now (paints included).
  void Pump();
  void Press(int x, int y);
  void Move(int x, int y, bool buttonHeld = true);
  void Release(int x, int y);
  void DoubleClick(int x, int y);
  // Press, move in steps to the end, release.
  void Drag(POINT from, POINT to, int steps = 4);
  torva_gdi::Image Capture() const { return torva_gdi::CaptureWindow(hwnd_); }
  int paints() const { return paints_; }

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Post(UINT msg, WPARAM flags, int x, int y);

  GraphMgr::CGraphMgr& graph_;
  HWND hwnd_ = nullptr;
  HDC back_ = nullptr;
  HBITMAP backBitmap_ = nullptr;
  HFONT labelFont_ = nullptr;
  HFONT annotFont_ = nullptr;
  int paints_ = 0;
};

// Compares with tests/data/<name>.png; on a mismatch writes
// <name>.actual.png into the test's build folder and returns the reason.
std::string CompareWithReference(const torva_gdi::Image& actual, const std::string& name);

}  // namespace graphmgr_test
