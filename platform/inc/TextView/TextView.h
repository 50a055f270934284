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

// How a line wider than the rectangle (less the scroll bar) is shown.
enum class Overflow {
  kClip,  // cut at the right edge
  // Broken into lines that fit at blanks, never between a number ("12",
  // "-3.5", ".5", or "****" where the display security hides one) and the
  // word after it, its unit: a read-out's value stays whole with its
  // unit. The lines after the first are indented by two blanks. When a
  // piece is still too wide, or the lines are more than the rectangle
  // holds (without a scroll bar), every line is drawn in the DC's font
  // made smaller, one pixel at a time down to two thirds of its height
  // (not below 8 pixels), the first size at which all fit; what then still
  // does not fit is cut at the right edge, and a line the rectangle's
  // bottom would cut is not drawn.
  kWrapKeepingValues,
};

// The pieces a line is shown as in a width of pixels with the DC's font
// (the one piece itself when it fits), each the longest head that fits.
std::vector<std::string> WrapKeepingValues(HDC hdc, const std::string& line, int width);

class CTextView {
 public:
  struct Line {
    std::string text;
    int colour;  // COLORREF
  };

  explicit CTextView(Overflow overflow = Overflow::kClip) : m_overflow(overflow) {}
  virtual ~CTextView();
  CTextView(const CTextView&) = delete;
  CTextView& operator=(const CTextView&) = delete;

  // Every piece of text followed by "\n" becomes a line (also when empty);
  // a non-empty rest after the last "\n" becomes one more.
  void AppendText(COLORREF colour, std::string_view text);
  // Removes the lines; the first visible line is held at the next move.
  void Clear();

  void SetRect(const RECT& rect) { m_rect = rect; }
  const RECT& GetRect() const { return m_rect; }

  // Lays out (lines per page from the height of " ", the lines too wide
  // for the rectangle as the overflow rule shows them), sets and places
  // the scroll bar when one is given, and draws the visible lines.
  void UpdateScroll(HDC hdc, HWND scrollBar);
  // Whether the lines, laid out as UpdateScroll without a scroll bar lays
  // them out, fit the rectangle whole; draws nothing.
  bool Fits(HDC hdc);

  // Every move is held within 0 .. shown line count - lines per page; the
  // shown lines are those of the last layout (the lines themselves before
  // one), a line broken in two counting as two.
  void SetTop(int n);
  void LineScroll(bool up);
  void PageScroll(bool up);
  // WM_VSCROLL codes; others are ignored.
  void OnScroll(int code, int pos);

  int GetTop() const { return m_top; }
  int GetPerPage() const { return m_perPage; }
  const std::vector<Line>& GetLines() const { return m_lines; }
  // The lines as the last layout showed them.
  const std::vector<Line>& GetShownLines() const { return m_shown; }

 private:
  // Fills m_shown by the overflow rule with the DC's font; true when every
  // shown line fits the width and, unless height is 0, all of them the
  // height.
  bool Layout(HDC hdc, int width, int height);
  // Layout, with a smaller font selected into the DC when the DC's one
  // leaves the lines too large (the caller restores the DC); true when the
  // last layout fits.
  bool LayoutToFit(HDC hdc, int width, int height);
  // The font of lf, made on first use and kept for the next layouts.
  HFONT FontOf(const LOGFONT& lf);

  struct MadeFont {
    LOGFONT lf;
    HFONT font;  // owned
  };
  std::vector<MadeFont> m_fonts;
  Overflow m_overflow;
  std::vector<Line> m_lines;
  std::vector<Line> m_shown;  // m_lines as laid out; a copy of them until the first layout
  int m_top = 0;
  int m_perPage = 1;
  RECT m_rect{};
};

}  // namespace TextView
