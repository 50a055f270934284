#include "ui/WindowUtil.h"

namespace BrellUi {

// The window system keeps the classes: registering a class it already has
// fails and changes nothing, so the first registration of a name stays.
HWND CreateChildWindow(const char* className, WNDPROC proc, DWORD style, HWND parent, void* object) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, className, "", style, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
  if (hwnd) SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
  return hwnd;
}

void DestroyChildWindow(HWND& hwnd) {
  if (hwnd && IsWindow(hwnd)) {
    SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  hwnd = nullptr;
}

void PaintBuffered(HWND hwnd, const std::function<void(HDC dc, const RECT& client)>& paint) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (rc.right > 0 && rc.bottom > 0) {
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    paint(mem, rc);
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
  }
  EndPaint(hwnd, &ps);
}

bool OnTextPaneMessage(HWND hwnd, TextView::CTextView& text, UINT msg, WPARAM wParam,
                       const std::function<void()>& repaint) {
  if (msg == WM_VSCROLL) {
    SetFocus(hwnd);
    text.OnScroll(LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
  } else if (msg != WM_KEYDOWN) {
    return false;
  } else if (wParam == VK_PRIOR || wParam == VK_NEXT) {
    text.PageScroll(wParam == VK_PRIOR);
  } else if (wParam == VK_UP || wParam == VK_DOWN) {
    text.LineScroll(wParam == VK_UP);
  } else {
    return false;
  }
  repaint();
  return true;
}

}  // namespace BrellUi
