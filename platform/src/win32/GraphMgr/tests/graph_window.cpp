/*
 * Hosts a graph in a visible popup window and turns test gestures into posted mouse messages. The
 * constructor passes the object to the window, whose procedure then finds it in the user data and
 * forwards mouse and paint messages to the graph. Posting is followed by emptying the queue on the
 * same thread, so a gesture and its repaints are over on return.
 */
#include "graph_window.h"

#include <filesystem>

#include "testing/png_reference.h"

namespace graphmgr_test {

namespace {
constexpr const char* kClassName = "GraphMgrTestWindow";
}

GraphWindow::GraphWindow(GraphMgr::CGraphMgr& graph, int width, int height) : graph_(graph) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &GraphWindow::Proc;
  wc.lpszClassName = kClassName;
  RegisterClass(&wc);  // a second registration fails harmlessly
  labelFont_ = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
  annotFont_ = CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Lucida Console");
  HDC screen = GetDC(nullptr);
  back_ = CreateCompatibleDC(screen);
  // Made from the screen, as a new memory context holds a monochrome bitmap and would yield
  // another.
  backBitmap_ = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  SelectObject(back_, backBitmap_);
  hwnd_ =
      CreateWindowEx(0, kClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr, this);
  Pump();
}

// The window goes first so nothing can paint with freed objects, and the context before the bitmap
// selected into it.
GraphWindow::~GraphWindow() {
  DestroyWindow(hwnd_);
  DeleteDC(back_);
  DeleteObject(backBitmap_);
  DeleteObject(labelFont_);
  DeleteObject(annotFont_);
}

LRESULT GraphWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    return TRUE;
  }
  auto* self = reinterpret_cast<GraphWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  // Some messages arrive before WM_NCCREATE has stored the pointer.
  if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
  // The signed macros keep negative coordinates, which occur when a drag leaves the window.
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const UINT flags = static_cast<UINT>(wParam);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint validates the window; otherwise WM_PAINT would keep coming and Pump would never
      // finish.
      HDC hdc = BeginPaint(hwnd, &ps);
      SaveDC(hdc);
      SelectObject(hdc, self->labelFont_);
      self->graph_.Draw(hdc, self->back_, self->annotFont_);
      RestoreDC(hdc, -1);
      EndPaint(hwnd, &ps);
      ++self->paints_;
      return 0;
    }
    case WM_LBUTTONDOWN: self->graph_.OnLButtonDown(flags, pt, hwnd); return 0;
    case WM_MOUSEMOVE: self->graph_.OnMouseMove(flags, pt, hwnd); return 0;
    case WM_LBUTTONUP: self->graph_.OnLButtonUp(flags, pt, hwnd); return 0;
    case WM_LBUTTONDBLCLK: self->graph_.OnLButtonDblClk(flags, pt, hwnd); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void GraphWindow::Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

void GraphWindow::Repaint() {
  InvalidateRect(hwnd_, nullptr, TRUE);
  Pump();
}

void GraphWindow::Post(UINT msg, WPARAM flags, int x, int y) {
  PostMessage(hwnd_, msg, flags, MAKELPARAM(x, y));
  Pump();
}

void GraphWindow::Press(int x, int y) { Post(WM_LBUTTONDOWN, MK_LBUTTON, x, y); }
void GraphWindow::Move(int x, int y, bool buttonHeld) { Post(WM_MOUSEMOVE, buttonHeld ? MK_LBUTTON : 0, x, y); }
void GraphWindow::Release(int x, int y) { Post(WM_LBUTTONUP, 0, x, y); }
void GraphWindow::DoubleClick(int x, int y) { Post(WM_LBUTTONDBLCLK, MK_LBUTTON, x, y); }

void GraphWindow::Drag(POINT from, POINT to, int steps) {
  Press(from.x, from.y);
  // Multiplying before dividing makes the last step hit the target exactly: 10 to 21 in 4 steps
  // gives 12, 15, 18, 21.
  for (int i = 1; i <= steps; ++i) Move(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
  Release(to.x, to.y);
}

std::string CompareWithReference(const torva_gdi::Image& actual, const std::string& name) {
  return torva::test::CompareWithReferencePng(actual, TORVA_GRAPHMGR_REFERENCE_DIR, TORVA_GRAPHMGR_OUTPUT_DIR, name);
}

}  // namespace graphmgr_test
