#pragma once
// A scrolling list of coloured text lines drawn into a rectangle of its
// owner window, with an optional vertical scroll-bar control over the
// rectangle's right edge. It owns no window: the owner sets the rectangle,
// passes its DC (with the font selected) and its scroll bar, and maps keys
// to the scroll operations. UI thread only.
#include <string>
#include <string_view>
#include <vector>

#include "gdi/gdi.h"

namespace TextView {

class CTextView {
 public:
  struct Line {
    std::string text;
    int colour;  // COLORREF
  };

  CTextView() = default;
  virtual ~CTextView() = default;
  CTextView(const CTextView&) = delete;
  CTextView& operator=(const CTextView&) = delete;

  // Every piece of text followed by "\n" becomes a line (also when empty);
  // a non-empty rest after the last "\n" becomes one more.
  void AppendText(COLORREF colour, std::string_view text);
  // Removes the lines; the first visible line is held at the next move.
  void Clear();

  void SetRect(const RECT& rect) { m_rect = rect; }
  const RECT& GetRect() const { return m_rect; }

  // Lays out (lines per page from the height of " "), sets and places the
  // scroll bar when one is given, and draws the visible lines.
  void UpdateScroll(HDC hdc, HWND scrollBar);

  // Every move is held within 0 .. line count - lines per page.
  void SetTop(int n);
  void LineScroll(bool up);
  void PageScroll(bool up);
  // WM_VSCROLL codes; others are ignored.
  void OnScroll(int code, int pos);

  int GetTop() const { return m_top; }
  int GetPerPage() const { return m_perPage; }
  const std::vector<Line>& GetLines() const { return m_lines; }

 private:
  std::vector<Line> m_lines;
  int m_top = 0;
  int m_perPage = 1;
  RECT m_rect{};
};

}  // namespace TextView
