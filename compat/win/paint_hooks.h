#pragma once
// What the drawing layer (compat/gdi) needs of the window code beyond the
// Win32 calls: taking a window's update rectangle for BeginPaint, what the
// built-in controls show, and their painters (one per kind of control).
#include <string>
#include <string_view>
#include <vector>

#include "win/win.h"

namespace compat_win {

// Takes the window's update rectangle (client coordinates, empty when there
// is none) and its erase request, and leaves the window valid. False when
// hwnd is not a window.
bool TakeUpdateRegion(HWND hwnd, RECT& update, bool& erase);

// Paints a control inside its WM_PAINT (BeginPaint ... EndPaint); see
// SetControlPainter.
using ControlPainter = void (*)(HWND hwnd);

// What an "EDIT" control shows: its text (each character replaced by the
// password character when one is set), the selection (start <= end; equal:
// the caret at selEnd; caret: where it stands when the selection runs
// backwards), whether it has the focus, its font (an HFONT, null: the
// system's) and margins, and the first character shown (the control
// scrolls so that the caret stays in view; the painter measures).
// A multi-line control (ES_MULTILINE) shows lines from firstLine and
// columns from firstColumn (tabs expanded, EditColumnOf); keepCaretShown
// asks the painter to move both, when needed, so that the caret is shown.
struct EditView {
  std::string text;
  int selStart = 0;
  int selEnd = 0;
  int caret = 0;
  bool focused = false;
  void* font = nullptr;
  int leftMargin = 0;
  int rightMargin = 0;
  int firstVisible = 0;
  bool multiline = false;
  bool verticalBar = false;    // WS_VSCROLL
  bool horizontalBar = false;  // WS_HSCROLL
  bool enabled = true;
  int firstLine = 0;
  int firstColumn = 0;
  bool keepCaretShown = false;
};
bool GetEditView(HWND hwnd, EditView& view);
// The painter keeps the first visible character it chose.
void SetEditFirstVisible(HWND hwnd, int first);

// What the painter of a multi-line edit found: the view it showed (after
// keeping the caret shown), how many whole lines and columns its text area
// holds, the size of a line and of a column in pixels, and where line
// firstLine, column firstColumn starts (client coordinates). The control
// keeps it for its clicks, page keys and scrolling; until the first paint
// it assumes lines of 16 and columns of 8 pixels from (2, 2).
struct EditLayout {
  int firstLine = 0;
  int firstColumn = 0;
  int rows = 1;
  int columns = 1;
  int lineHeight = 16;
  int columnWidth = 8;
  POINT origin{2, 2};
};
void SetEditLayout(HWND hwnd, const EditLayout& layout);

// The lines of a multi-line edit's text: each line's first character and
// the end of its text (before "\r\n" or "\n"); a text ending in a line end
// has an empty last line.
struct EditLine {
  int start = 0;
  int end = 0;
};
std::vector<EditLine> EditLines(std::string_view text);
// A tab moves to the next column that is a multiple of this.
inline constexpr int kEditTabColumns = 4;
// The column at which the character at offset chars of a line starts.
int EditColumnOf(std::string_view line, int chars);
// The offset in the line of the character boundary nearest to column.
int EditOffsetAtColumn(std::string_view line, int column);
// The line with its tabs expanded to blanks, as it is shown.
std::string EditExpandTabs(std::string_view line);
// The width of a multi-line edit's scroll bars, along its right and bottom
// edges inside the client area.
inline constexpr int kEditScrollBarSize = 14;
// The thumb of a scroll bar of track pixels over total units of which
// shown are seen from first: where it starts and its length (at least 8).
void EditScrollThumb(int track, int total, int shown, int first, int& from, int& length);

// The kinds of control the window code paints through a painter: the
// "BUTTON", "STATIC" and "LISTBOX" controls, the frame of a dialog the
// window code draws (message box, file dialog), the "EDIT" control (what
// it shows: GetEditView) and the "SCROLLBAR" control (its SCROLLINFO).
enum class ControlKind { Button, Static, ListBox, Dialog, Edit, ScrollBar };
inline constexpr int kControlKindCount = 6;

// What a button, static control, list box or dialog frame shows. Text is
// the window text (a dialog's: its caption); style the window style.
struct ControlView {
  ControlKind kind = ControlKind::Static;
  std::string text;
  DWORD style = 0;
  void* font = nullptr;  // an HFONT (WM_SETFONT), null: the dialogs' font
  bool enabled = true;
  bool focused = false;
  bool pressed = false;  // a button held down
  std::vector<std::string> items;  // a list box's rows
  int selected = -1;
  int top = 0;  // the first row shown
  int itemHeight = 16;
};
// False when hwnd is not one of those controls or dialogs.
bool GetControlView(HWND hwnd, ControlView& view);
// Paints a control (or a dialog's frame and caption bar) of that kind
// inside its WM_PAINT; without a painter it only validates itself. The
// drawing layer registers one painter per kind
// (torva_gdi::RegisterControlPainters); null removes it.
void SetControlPainter(ControlKind kind, ControlPainter painter);
// The painter of a kind; null: none.
ControlPainter GetControlPainter(ControlKind kind);
// The height of a dialog's caption bar: its children lie below it.
constexpr int kDialogCaptionHeight = 18;

// The visible top-level windows in the order they lie, the bottom one
// first (windows made later lie on top). The display composes the screen
// from them.
std::vector<HWND> VisibleTopLevelWindows();

// Called on the drawing thread whenever a window's pixels may have changed:
// after a DC of the window is released (EndPaint, ReleaseDC), however the
// paint was started (a dispatched or sent WM_PAINT, UpdateWindow, GetDC).
// The display presents the screen then. One observer; null removes it.
using PaintObserver = void (*)(HWND hwnd, void* context);
void SetPaintObserver(PaintObserver observer, void* context);
// Tells the observer that hwnd's pixels changed; the drawing layer calls it.
void NotifyPainted(HWND hwnd);

}  // namespace compat_win
