/*
 * Shows a borderless popup and paints it in one colour on request. WM_CREATE, handled while
 * CreateWindowEx is still running, stretches the window from zero size to the screen; Fill then
 * paints directly instead of waiting for WM_PAINT.
 */
#include "ui/scpi/diag/SolidColorWnd.h"

#include "gdi/gdi.h"

namespace BrellDiag {
namespace {
constexpr const char* kClassName = "SolidColorWnd";
}

SolidColorWnd::SolidColorWnd() {
  WNDCLASS wc{};
  wc.lpfnWndProc = &SolidColorWnd::WndProc;
  wc.lpszClassName = kClassName;
  RegisterClass(&wc);  // 0 once the class exists: it stays registered
  hwnd_ = CreateWindowEx(0, kClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

SolidColorWnd::~SolidColorWnd() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void SolidColorWnd::Fill(COLORREF colour) {
  if (!hwnd_) return;
  // BeginPaint clips drawing to the invalid region, so without this a repeated Fill could leave
  // the old colour standing.
  InvalidateRect(hwnd_, nullptr, FALSE);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &client, brush);
  EndPaint(hwnd_, &ps);
  DeleteObject(brush);
  UpdateWindow(hwnd_);
}

// On creation the window covers the screen; it paints only when filled.
LRESULT SolidColorWnd::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    MoveWindow(hwnd, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), FALSE);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace BrellDiag
