#include "hw/analog/kelvo/CMsgWnd.h"

#include "gdi/gdi.h"
#include "win/win.h"

namespace Kelvo {
namespace {

constexpr const char* kClassName = "KelvoMsgWnd";
constexpr int kWidth = 300;
constexpr int kHeight = 80;
constexpr DWORD kGreekCharset = 161;
// The classic inactive-border grey.
constexpr COLORREF kInactiveBorder = RGB(192, 192, 192);

LRESULT MsgWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CMsgWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (msg == WM_PAINT && self) {
    self->Paint();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterMsgWndClass() {
  WNDCLASS wc{};
  wc.lpfnWndProc = &MsgWndProc;
  wc.lpszClassName = kClassName;
  RegisterClass(&wc);  // fails harmlessly when registered before
}

}  // namespace

CMsgWnd::CMsgWnd(const std::string& message, const std::string& title) : message_(message) {
  font_ = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, kGreekCharset, 0, 0, 0, 0, "Tahoma");
  RegisterMsgWndClass();
  RECT work{0, 0, kWidth, kHeight};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + (work.right - work.left - kWidth) / 2;
  const int y = work.top + (work.bottom - work.top - kHeight) / 2;
  hwnd_ = CreateWindowEx(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, kClassName, title.c_str(), WS_CAPTION | WS_THICKFRAME,
                         x, y, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd_) return;
  SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  Redraw();
}

CMsgWnd::~CMsgWnd() {
  if (hwnd_) {
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (font_) DeleteObject(font_);
}

void CMsgWnd::SetMessage(const std::string& text) {
  message_ = text;
  Redraw();
}

void CMsgWnd::Redraw() {
  if (!hwnd_) return;
  InvalidateRect(hwnd_, nullptr, TRUE);
  UpdateWindow(hwnd_);
}

void CMsgWnd::Paint() {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  HGDIOBJ old = SelectObject(hdc, font_);
  SetTextColor(hdc, RGB(0, 0, 0));
  SetBkColor(hdc, kInactiveBorder);
  DrawText(hdc, message_.c_str(), -1, &client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SelectObject(hdc, old);
  EndPaint(hwnd_, &ps);
}

}  // namespace Kelvo
