#include "TextView/TextView.h"

namespace TextView {

namespace {
constexpr int kScrollBarWidth = 15;
}

void CTextView::AppendText(COLORREF colour, std::string_view text) {
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      m_lines.push_back({std::string(text.substr(start)), static_cast<int>(colour)});
      return;
    }
    m_lines.push_back({std::string(text.substr(start, end - start)), static_cast<int>(colour)});
    start = end + 1;
  }
}

void CTextView::Clear() { m_lines.clear(); }

void CTextView::SetTop(int n) {
  const int last = static_cast<int>(m_lines.size()) - m_perPage;
  if (n > last) n = last;
  if (n < 0) n = 0;
  m_top = n;
}

void CTextView::LineScroll(bool up) { SetTop(up ? m_top - 1 : m_top + 1); }

void CTextView::PageScroll(bool up) { SetTop(up ? m_top - m_perPage : m_top + m_perPage); }

void CTextView::OnScroll(int code, int pos) {
  switch (code) {
    case SB_LINEUP: LineScroll(true); break;
    case SB_LINEDOWN: LineScroll(false); break;
    case SB_PAGEUP: PageScroll(true); break;
    case SB_PAGEDOWN: PageScroll(false); break;
    case SB_THUMBTRACK: SetTop(pos); break;
    case SB_TOP: SetTop(0); break;
    case SB_BOTTOM: SetTop(static_cast<int>(m_lines.size())); break;
    default: break;
  }
}

void CTextView::UpdateScroll(HDC hdc, HWND scrollBar) {
  SIZE blank{};
  GetTextExtentPoint32(hdc, " ", 1, &blank);
  const int h = blank.cy > 0 ? blank.cy : 1;
  const int height = m_rect.bottom - m_rect.top;
  m_perPage = height / h;
  if (m_perPage == 0) m_perPage = 1;
  if (scrollBar) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, static_cast<int>(m_lines.size()) - 1,
                  static_cast<UINT>(m_perPage), m_top, m_top};
    SetScrollInfo(scrollBar, SB_CTL, &si, FALSE);
    MoveWindow(scrollBar, m_rect.right - kScrollBarWidth, m_rect.top, kScrollBarWidth, height, TRUE);
  }
  SetTop(m_top);
  SaveDC(hdc);
  int y = m_rect.top;
  for (size_t i = static_cast<size_t>(m_top); i < m_lines.size() && y < m_rect.bottom; ++i) {
    const Line& line = m_lines[i];
    int advance = 0;
    if (!line.text.empty()) {
      SetTextColor(hdc, static_cast<COLORREF>(line.colour));
      RECT r{m_rect.left, y, m_rect.right, m_rect.bottom};
      advance = DrawText(hdc, line.text.c_str(), static_cast<int>(line.text.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
    }
    y += advance > 0 ? advance : h;
  }
  RestoreDC(hdc, -1);
}

}  // namespace TextView
