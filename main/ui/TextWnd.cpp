#include "ui/TextWnd.h"

#include "graphicutil/g_util_win32.h"
#include "ui/WindowUtil.h"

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
  hwnd_ = BrellUi::CreateChildWindow(kClassName, &Proc, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, parent, this);
  if (!hwnd_) return nullptr;
  scrollBar_ = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 0, 0, hwnd_, nullptr,
                              nullptr, nullptr);
  return hwnd_;
}

void CTextWnd::Destroy() {
  BrellUi::DestroyChildWindow(hwnd_);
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
  BrellUi::PaintBuffered(hwnd_, [this](HDC dc, const RECT& client) { PaintTo(dc, client, GetFocus() == hwnd_); });
}

void CTextWnd::SetBkColor(COLORREF colour) {
  background_ = colour;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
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
    case WM_VSCROLL:
      if (BrellUi::OnTextPaneMessage(hwnd_, textView_, msg, wParam, [this] { InvalidateText(); })) return 0;
      return DefWindowProc(hwnd_, msg, wParam, lParam);
    case WM_LBUTTONDOWN:
      ::SetFocus(hwnd_);
      return 0;
    default:
      return DefWindowProc(hwnd_, msg, wParam, lParam);
  }
}

LRESULT CTextWnd::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = BrellUi::WindowObject<CTextWnd>(hwnd);
  return self ? self->OnMessage(msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace TextWnd
