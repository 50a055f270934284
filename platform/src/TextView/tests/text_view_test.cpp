#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextView/TextView.h"
#include "gdi/image.h"
#include "testing/gdi_canvas.h"

namespace {

using TextView::CTextView;
using torva_gdi_test::Canvas;

std::vector<std::string> Texts(const CTextView& v) {
  std::vector<std::string> out;
  for (const auto& line : v.GetLines()) out.push_back(line.text);
  return out;
}

TEST(TextView, AppendSplitsAtLineBreaks) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Mkr1\nMkr2", {"Mkr1", "Mkr2"}},
      {"Mkr1\n", {"Mkr1"}},
      {"", {}},
      {"\n", {""}},
      {"a\n\nb\n", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTextView v;
    v.AppendText(RGB(1, 2, 3), c.text);
    EXPECT_EQ(Texts(v), c.lines);
    for (const auto& line : v.GetLines()) EXPECT_EQ(line.colour, static_cast<int>(RGB(1, 2, 3)));
  }
  CTextView v;
  v.AppendText(RGB(1, 1, 1), "x\n");
  v.AppendText(RGB(2, 2, 2), "y");
  EXPECT_EQ(Texts(v), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(v.GetLines()[1].colour, static_cast<int>(RGB(2, 2, 2)));
}

// A text view of n lines laid out at 10 lines per page.
struct Scrolled {
  Canvas canvas{40, 200};
  CTextView view;
  Scrolled(int lines) {
    HFONT font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Lucida Console");
    old = SelectObject(canvas.dc(), font);
    for (int i = 0; i < lines; ++i) view.AppendText(RGB(255, 255, 255), "l\n");
    view.SetRect(RECT{0, 0, 40, 13 * 10 + 5});
    view.UpdateScroll(canvas.dc(), nullptr);
  }
  ~Scrolled() { DeleteObject(SelectObject(canvas.dc(), old)); }
  HGDIOBJ old;
};

TEST(TextView, ScrollingIsHeldWithinTheLastPage) {
  struct Case {
    const char* name;
    int lines;
    int startTop;
    int code;
    int pos;
    int wantTop;
  };
  const Case cases[] = {
      {"PageDownWithFewLines", 3, 0, SB_PAGEDOWN, 0, 0},
      {"BottomOfTwentyFive", 25, 0, SB_BOTTOM, 0, 15},
      {"BottomWithoutLines", 0, 0, SB_BOTTOM, 0, 0},
      {"PageDown", 25, 0, SB_PAGEDOWN, 0, 10},
      {"PageDownNearTheEnd", 25, 10, SB_PAGEDOWN, 0, 15},
      {"PageUpAtTheTop", 25, 3, SB_PAGEUP, 0, 0},
      {"LineDown", 25, 4, SB_LINEDOWN, 0, 5},
      {"LineUpAtTheTop", 25, 0, SB_LINEUP, 0, 0},
      {"Thumb", 25, 0, SB_THUMBTRACK, 7, 7},
      {"ThumbBeyond", 25, 0, SB_THUMBTRACK, 70, 15},
      {"Top", 25, 9, SB_TOP, 0, 0},
      {"OtherCodesIgnored", 25, 9, SB_ENDSCROLL, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scrolled s(c.lines);
    ASSERT_EQ(s.view.GetPerPage(), 10);
    s.view.SetTop(c.startTop);
    s.view.OnScroll(c.code, c.pos);
    EXPECT_EQ(s.view.GetTop(), c.wantTop);
  }
}

TEST(TextView, DrawsVisibleLinesOneBelowTheOtherInTheirColours) {
  Canvas canvas(120, 60);
  HFONT font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Lucida Console");
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  SetBkMode(canvas.dc(), TRANSPARENT);
  CTextView view;
  view.AppendText(RGB(255, 0, 0), "hidden\n");
  view.AppendText(RGB(255, 255, 0), "Mkr1 1.5kHz\n\n");  // an empty line still takes a line
  view.AppendText(RGB(0, 255, 255), "&Ref\nbelow the rectangle\n");
  view.SetRect(RECT{4, 10, 120, 10 + 3 * 13 + 5});
  view.SetTop(1);
  view.UpdateScroll(canvas.dc(), nullptr);
  EXPECT_EQ(view.GetTop(), 1);
  EXPECT_EQ(GetTextColor(canvas.dc()), RGB(0, 0, 0));  // state restored

  // The same lines drawn by hand where the view should put them.
  Canvas expected(120, 60);
  SelectObject(expected.dc(), font);
  SetBkMode(expected.dc(), TRANSPARENT);
  SetTextColor(expected.dc(), RGB(255, 255, 0));
  TextOut(expected.dc(), 4, 10, "Mkr1 1.5kHz", 11);
  SetTextColor(expected.dc(), RGB(0, 255, 255));
  TextOut(expected.dc(), 4, 36, "&Ref", 4);  // no prefix processing
  RECT clip{4, 49, 120, 54};
  DrawText(expected.dc(), "below the rectangle", -1, &clip, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(canvas.Image(), expected.Image());
  SelectObject(expected.dc(), GetStockObject(SYSTEM_FONT));
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST(TextView, ScrollBarGetsTheRangeAndLiesOverTheRightEdge) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "TextViewOwner";
  RegisterClass(&wc);
  HWND owner = CreateWindowEx(0, "TextViewOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
  HWND bar = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
  HDC dc = GetDC(owner);
  HFONT font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Lucida Console");
  HGDIOBJ old = SelectObject(dc, font);
  CTextView view;
  for (int i = 0; i < 12; ++i) view.AppendText(RGB(255, 255, 255), "line\n");
  view.SetRect(RECT{10, 20, 150, 20 + 13 * 5});
  view.SetTop(3);
  view.UpdateScroll(dc, bar);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(bar, SB_CTL, &si);
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 11);
  EXPECT_EQ(si.nPage, 5u);
  EXPECT_EQ(si.nPos, 3);
  RECT barRect;
  GetWindowRect(bar, &barRect);
  EXPECT_EQ(barRect.left, 135);
  EXPECT_EQ(barRect.right, 150);
  EXPECT_EQ(barRect.top, 20);
  EXPECT_EQ(barRect.bottom, 85);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(owner, dc);
  DestroyWindow(owner);
}

// A Lucida Console font of the height selected into a canvas for a test.
class Font : public torva_gdi_test::SelectedFont {
 public:
  Font(HDC dc, int height) : SelectedFont(dc, "Lucida Console", height), dc_(dc) {}
  int Width(const std::string& text) const {
    SIZE size{};
    GetTextExtentPoint32(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  }

 private:
  HDC dc_;
};

// A read-out too wide for its width is broken at blanks, never between a
// number and its unit, into the longest heads that fit; the lines after
// the first are indented. A line that fits stays whole.
TEST(TextView, ATooWideLineWrapsAtBlanksKeepingEachValueWithItsUnit) {
  Canvas canvas(400, 40);
  Font font(canvas.dc(), 13);
  struct Case {
    const char* line;
    const char* fitting;  // the widest text that must fit
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {">1: 135.451 kHz -105.8087 dBc/Hz", ">1: 135.451 kHz -105.8087 dBc/Hz", {">1: 135.451 kHz -105.8087 dBc/Hz"}},
      {">1: 135.451 kHz -105.8087 dBc/Hz", ">1: 135.451 kHz -105.8", {">1: 135.451 kHz", "  -105.8087 dBc/Hz"}},
      {" 2: 1 kHz      .5 dB", " 2: 1 kHz   ", {" 2: 1 kHz", "  .5 dB"}},
      {"1: **** Hz ****dBc/Hz", "1: **** Hz", {"1: **** Hz", "  ****dBc/Hz"}},
      {"X: Start 10 kHz Stop 20 kHz", "X: Start 10 kHz", {"X: Start 10 kHz", "  Stop 20 kHz"}},
      {"X: Start 10 kHz", "X: Start 10 k", {"X: Start", "  10 kHz"}},
      {"no numbers at all here", "no numbers", {"no numbers", "  at all", "  here"}},
      {"Span 1.5 kHz", "Span 1.5 kHz", {"Span 1.5 kHz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " in the width of " + c.fitting);
    EXPECT_EQ(TextView::WrapKeepingValues(canvas.dc(), c.line, font.Width(c.fitting)), c.pieces);
  }
}

// A text view that breaks read-outs shows the pieces as lines of their
// own (and scrolls over them); a piece still too wide for the rectangle
// has every line drawn in a smaller font, the largest at which all fit.
TEST(TextView, BrokenLinesAreShownAndAPieceTooWideShrinksTheFont) {
  Canvas canvas(300, 200);
  SetBkMode(canvas.dc(), TRANSPARENT);
  Font font(canvas.dc(), 13);
  const std::string value = "-105.8087 dBc/Hz";
  const int narrow = font.Width(value + "  ") - 1;  // the value with its indent does not fit
  CTextView view(TextView::Overflow::kWrapKeepingValues);
  view.AppendText(RGB(255, 255, 0), ">1: 135 Hz " + value + "\n 2: 1 Hz\n");
  view.SetRect(RECT{0, 0, narrow, 200});
  view.UpdateScroll(canvas.dc(), nullptr);
  std::vector<std::string> shown;
  for (const auto& line : view.GetShownLines()) shown.push_back(line.text);
  EXPECT_EQ(shown, (std::vector<std::string>{">1: 135 Hz", "  " + value, " 2: 1 Hz"}));
  EXPECT_EQ(Texts(view).size(), 2u);
  // Drawn as the same lines in the largest smaller font that holds them.
  int height = 12;
  Canvas expected(300, 200);
  SetBkMode(expected.dc(), TRANSPARENT);
  for (; height > 8; --height) {
    Font smaller(expected.dc(), height);
    if (smaller.Width("  " + value) <= narrow) break;
  }
  Font smaller(expected.dc(), height);
  SIZE line{};
  GetTextExtentPoint32(expected.dc(), " ", 1, &line);
  SetTextColor(expected.dc(), RGB(255, 255, 0));
  for (size_t i = 0; i < shown.size(); ++i) {
    RECT box{0, static_cast<LONG>(i) * line.cy, narrow, 200};
    DrawText(expected.dc(), shown[i].c_str(), static_cast<int>(shown[i].size()), &box, DT_SINGLELINE | DT_NOPREFIX);
  }
  EXPECT_LT(height, 13);
  EXPECT_TRUE(canvas.Image() == expected.Image());
  // The same text in a plain view is cut at the edge with the DC's font.
  Canvas clipped(300, 200);
  Font same(clipped.dc(), 13);
  CTextView plain;
  plain.AppendText(RGB(255, 255, 0), ">1: 135 Hz " + value + "\n");
  plain.SetRect(RECT{0, 0, narrow, 200});
  plain.UpdateScroll(clipped.dc(), nullptr);
  EXPECT_EQ(plain.GetShownLines().size(), 1u);
}

}  // namespace
