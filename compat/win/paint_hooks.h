#pragma once
// What the drawing layer (compat/gdi) needs of the window code beyond the
// Win32 calls: taking a window's update rectangle for BeginPaint, what the
// built-in controls show, and their painters (one per kind of control).
#include <string>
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
// the caret), whether it has the focus, its font (an HFONT, null: the
// system's) and margins, and the first character shown (the control
// scrolls so that the caret stays in view; the painter measures).
struct EditView {
  std::string text;
  int selStart = 0;
  int selEnd = 0;
  bool focused = false;
  void* font = nullptr;
  int leftMargin = 0;
  int rightMargin = 0;
  int firstVisible = 0;
};
bool GetEditView(HWND hwnd, EditView& view);
// The painter keeps the first visible character it chose.
void SetEditFirstVisible(HWND hwnd, int first);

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
