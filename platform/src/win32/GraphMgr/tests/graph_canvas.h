#pragma once
// Draws a graph manager into memory DCs for tests that need no window: the
// screen canvas with the label font selected, and a back buffer of the same
// size that keeps the grid images between draws.
#include "graphmgr/GraphMgr.h"
#include "testing/gdi_canvas.h"

namespace graphmgr_test {

class GraphCanvas {
 public:
  GraphCanvas(int width, int height) : screen(width, height), back(width, height) {
    font_ = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
    SelectObject(screen.dc(), font_);
  }
  ~GraphCanvas() {
    SelectObject(screen.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font_);
  }
  GraphCanvas(const GraphCanvas&) = delete;
  GraphCanvas& operator=(const GraphCanvas&) = delete;

  void Draw(GraphMgr::CGraphMgr& graph, bool withBack = true) {
    graph.Draw(screen.dc(), withBack ? back.dc() : nullptr, nullptr);
  }

  torva_gdi_test::Canvas screen;
  torva_gdi_test::Canvas back;

 private:
  HFONT font_;
};

}  // namespace graphmgr_test
