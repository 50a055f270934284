#include "ui/TextWnd.h"

#include "graphicutil/g_util_win32.h"

namespace TextWnd {

void PaintFrame(CFrameLine& frame, HDC dc, RECT& rect, int colourOffset) {
  frame.LayoutRowsAndPaint(dc, rect, false, colourOffset, 0, false, false);
  frame.LayoutRowsAndPaint(dc, rect, true, colourOffset, 0, false, false);
  frame.LayoutColumnAndPaint(dc, rect, true, colourOffset, 0, true, true);
  frame.LayoutColumnAndPaint(dc, rect, false, colourOffset, 0, true, true);
}

CTextWnd::CTextWnd() { SetFontHeight(11); }

CTextWnd::~CTextWnd() {
  Destroy();
  if (font_) DeleteObject(font_);
}

HWND CTextWnd::Create(HWND parent) {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = kClassName;
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  hwnd_ = CreateWindowEx(0, kClassName, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                         nullptr, nullptr, nullptr);
  if (!hwnd_) return nullptr;
  SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  scrollBar_ = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 0, 0, hwnd_, nullptr,
                              nullptr, nullptr);
  return hwnd_;
}

void CTextWnd::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  scrollBar_ = nullptr;
}

void CTextWnd::SetPendingText(const std::string& text) {
  text_ = text;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CTextWnd::SetFontHeight(int height) {
  if (font_) DeleteObject(font_);
  font_ = CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH, "Lucida Console");
}

void CTextWnd::PaintTo(HDC dc, const RECT& rect, bool focused) {
  const int saved = SaveDC(dc);
  SelectObject(dc, font_);
  RECT rest = rect;
  PaintFrame(frame_, dc, rest, focused ? 3 : -5);
  const RECT inner = GraphicUtil::DrawFrameRect(dc, rest, background_, background_);
  GraphicUtil::FillSolidRect(dc, inner, background_);
  textView_.Clear();
  textView_.AppendText(~background_ & 0xFFFFFF, text_);
  textView_.SetRect(inner);
  textView_.UpdateScroll(dc, scrollBar_);
  if (scrollBar_) InvalidateRect(scrollBar_, nullptr, TRUE);
  RestoreDC(dc, saved);
}

void CTextWnd::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
  HGDIOBJ old = SelectObject(mem, bmp);
  PaintTo(mem, rc, GetFocus() == hwnd_);
  BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  EndPaint(hwnd_, &ps);
}

void CTextWnd::InvalidateText() {
  const RECT& r = textView_.GetRect();
  InvalidateRect(hwnd_, &r, FALSE);
  if (scrollBar_) InvalidateRect(scrollBar_, nullptr, TRUE);
}

LRESULT CTextWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_CLOSE:
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_PRIOR: textView_.PageScroll(true); break;
        case VK_NEXT: textView_.PageScroll(false); break;
        case VK_UP: textView_.LineScroll(true); break;
        case VK_DOWN: textView_.LineScroll(false); break;
        default: return DefWindowProc(hwnd_, msg, wParam, lParam);
      }
      InvalidateText();
      return 0;
    case WM_VSCROLL:
      ::SetFocus(hwnd_);
      textView_.OnScroll(LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
      InvalidateText();
      return 0;
    case WM_LBUTTONDOWN:
      ::SetFocus(hwnd_);
      return 0;
    default:
      return DefWindowProc(hwnd_, msg, wParam, lParam);
  }
}

LRESULT CTextWnd::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CTextWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  return self ? self->OnMessage(msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace TextWnd
