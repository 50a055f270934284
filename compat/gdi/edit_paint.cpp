// The painter of a multi-line edit: the lines shown from the view's first
// line and column (tabs expanded), the selection or else the caret, the scroll
// bars its style asks for; it moves the view to show the caret when the
// control asks, and reports what it measured back to the control.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "gdi_internal.h"
#include "win/paint_hooks.h"

namespace torva_gdi {
namespace {

constexpr uint32_t kField = 0xFFFFFF;
constexpr uint32_t kDisabledField = 0xD4D0C8;
constexpr uint32_t kHighlight = 0x000080;
constexpr uint32_t kTrack = 0xE0E0E0;
constexpr uint32_t kThumb = 0xA0A0A0;

std::string_view LineText(const std::string& text, const compat_win::EditLine& line) {
  return std::string_view(text).substr(static_cast<size_t>(line.start), static_cast<size_t>(line.end - line.start));
}

int LineOfOffset(const std::vector<compat_win::EditLine>& lines, int at) {
  int line = 0;
  while (line + 1 < static_cast<int>(lines.size()) && lines[static_cast<size_t>(line + 1)].start <= at) ++line;
  return line;
}

// The measures of one paint: the text area, its lines and columns, and
// the x of a column of a shown (tab-expanded) line.
struct Frame {
  HDC hdc = nullptr;
  Target target;
  RECT area{};
  compat_win::EditLayout layout;

  int Width(const std::string& shown, int from, int to) const {
    SIZE size{};
    if (to > from) GetTextExtentPoint32(hdc, shown.c_str() + from, to - from, &size);
    return size.cx;
  }
  // Columns past the end of the line are a column's width each.
  int X(const std::string& shown, int column) const {
    const int length = static_cast<int>(shown.size());
    const int first = layout.firstColumn;
    if (column <= first) return layout.origin.x - (first - column) * layout.columnWidth;
    const int inside = std::clamp(column, first, std::max(first, length));
    return layout.origin.x + (first < length ? Width(shown, first, inside) : 0) +
           (column - std::max(inside, first)) * layout.columnWidth;
  }
};

// Moves the view as little as it takes to show the caret.
void ShowCaret(compat_win::EditLayout& l, int caretLine, int caretColumn) {
  if (caretLine < l.firstLine) l.firstLine = caretLine;
  if (caretLine >= l.firstLine + l.rows) l.firstLine = caretLine - l.rows + 1;
  if (caretColumn < l.firstColumn) l.firstColumn = caretColumn;
  if (caretColumn >= l.firstColumn + l.columns) l.firstColumn = caretColumn - l.columns + 1;
}

// One line at row y: its text, and over it the selected part (with a
// column's width for its line end when the selection goes on past it).
void PaintLine(const Frame& f, const compat_win::EditView& view, const std::string& line, int start, int end, int y) {
  const std::string shown = compat_win::EditExpandTabs(line);
  const int first = f.layout.firstColumn;
  SetTextColor(f.hdc, RGB(0, 0, 0));
  if (first < static_cast<int>(shown.size()))
    TextOut(f.hdc, f.layout.origin.x, y, shown.c_str() + first, static_cast<int>(shown.size()) - first);
  if (!view.focused || view.selStart == view.selEnd || view.selEnd < start || view.selStart > end) return;
  const int a = std::max(view.selStart, start) - start;
  const int b = std::min(view.selEnd, end) - start;
  const int colA = compat_win::EditColumnOf(line, a);
  const int colB = compat_win::EditColumnOf(line, b);
  const int xa = std::max(f.X(shown, colA), f.layout.origin.x);
  const int xb = f.X(shown, colB) + (view.selEnd > end ? f.layout.columnWidth : 0);
  if (xb <= xa) return;
  FillPixels(f.target, RECT{xa, y, std::min<int>(xb, f.area.right), y + f.layout.lineHeight}, kHighlight);
  SetTextColor(f.hdc, RGB(255, 255, 255));
  const int from = std::max(colA, first);
  const int to = std::min(colB, static_cast<int>(shown.size()));
  if (to > from) TextOut(f.hdc, f.X(shown, from), y, shown.c_str() + from, to - from);
}

void PaintScrollBars(const Frame& f, const compat_win::EditView& view, RECT client, int lineCount, int longest) {
  int from = 0, length = 0;
  if (view.verticalBar) {
    const RECT track{f.area.right, 0, client.right, f.area.bottom};
    FillPixels(f.target, track, kTrack);
    compat_win::EditScrollThumb(f.area.bottom, lineCount, f.layout.rows, f.layout.firstLine, from, length);
    FillPixels(f.target, RECT{track.left + 2, from, track.right - 2, from + length}, kThumb);
  }
  if (view.horizontalBar) {
    const RECT track{0, f.area.bottom, f.area.right, client.bottom};
    FillPixels(f.target, track, kTrack);
    compat_win::EditScrollThumb(f.area.right, longest + 1, f.layout.columns, f.layout.firstColumn, from, length);
    FillPixels(f.target, RECT{from, track.top + 2, from + length, track.bottom - 2}, kThumb);
  }
  if (view.verticalBar && view.horizontalBar)
    FillPixels(f.target, RECT{f.area.right, f.area.bottom, client.right, client.bottom}, kDisabledField);
}

}  // namespace

void PaintMultilineEdit(HWND hwnd, const compat_win::EditView& view) {
  PAINTSTRUCT ps;
  Frame f;
  f.hdc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  f.target = ResolveTarget(*FindDc(f.hdc));
  HGDIOBJ oldFont = view.font ? SelectObject(f.hdc, static_cast<HGDIOBJ>(view.font)) : nullptr;
  TEXTMETRIC tm{};
  GetTextMetrics(f.hdc, &tm);
  SIZE digit{};
  GetTextExtentPoint32(f.hdc, "0", 1, &digit);
  f.area = RECT{0, 0, client.right - (view.verticalBar ? compat_win::kEditScrollBarSize : 0),
                client.bottom - (view.horizontalBar ? compat_win::kEditScrollBarSize : 0)};
  FillPixels(f.target, f.area, view.enabled ? kField : kDisabledField);

  const std::vector<compat_win::EditLine> lines = compat_win::EditLines(view.text);
  compat_win::EditLayout& l = f.layout;
  l.lineHeight = std::max(1, static_cast<int>(tm.tmHeight));
  l.columnWidth = std::max(1, static_cast<int>(digit.cx));
  l.origin = POINT{2 + view.leftMargin, 2};
  l.rows = std::max(1, static_cast<int>(f.area.bottom - l.origin.y) / l.lineHeight);
  l.columns = std::max(1, static_cast<int>(f.area.right - l.origin.x - 2 - view.rightMargin) / l.columnWidth);
  l.firstLine = std::clamp(view.firstLine, 0, static_cast<int>(lines.size()) - 1);
  l.firstColumn = std::max(0, view.firstColumn);
  const int caretLine = LineOfOffset(lines, view.caret);
  const compat_win::EditLine& caretAt = lines[static_cast<size_t>(caretLine)];
  const int caretColumn = compat_win::EditColumnOf(LineText(view.text, caretAt), view.caret - caretAt.start);
  if (view.keepCaretShown) ShowCaret(l, caretLine, caretColumn);

  SetBkMode(f.hdc, TRANSPARENT);
  int longest = 0;
  for (const compat_win::EditLine& line : lines)
    longest = std::max(longest, compat_win::EditColumnOf(LineText(view.text, line), line.end - line.start));
  for (int row = 0; l.firstLine + row < static_cast<int>(lines.size()); ++row) {
    const int y = l.origin.y + row * l.lineHeight;
    if (y >= f.area.bottom) break;
    const compat_win::EditLine& line = lines[static_cast<size_t>(l.firstLine + row)];
    PaintLine(f, view, std::string(LineText(view.text, line)), line.start, line.end, y);
  }
  if (view.focused && view.selStart == view.selEnd && caretLine >= l.firstLine && caretLine < l.firstLine + l.rows + 1) {
    const std::string shown = compat_win::EditExpandTabs(LineText(view.text, caretAt));
    const int x = f.X(shown, caretColumn);
    const int y = l.origin.y + (caretLine - l.firstLine) * l.lineHeight;
    if (x >= l.origin.x && x < f.area.right) FillPixels(f.target, RECT{x, y, x + 1, y + l.lineHeight}, 0x000000);
  }
  PaintScrollBars(f, view, client, static_cast<int>(lines.size()), longest);
  compat_win::SetEditLayout(hwnd, l);
  if (oldFont) SelectObject(f.hdc, oldFont);
  EndPaint(hwnd, &ps);
}

}  // namespace torva_gdi
