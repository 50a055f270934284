#pragma once
// Dialogs built of the window code's own parts: a dialog window (drawn by
// the dialog painter, its caption bar on top) whose commands and focus go
// to a ModalDialog, its child controls, and its modal run, or the window
// alone for a dialog that stays open beside the program's windows. The
// message box and the file dialog are made this way; so may a program's
// own dialog.
//
// Thread: the thread that runs the dialog.
#include <functional>
#include <string>

#include "win/win.h"

namespace compat_win {

class ModalDialog {
 public:
  virtual ~ModalDialog() = default;
  // A WM_COMMAND: a control's notification (control non-null) or a key
  // the modal loop turned into IDOK / IDCANCEL (control null).
  virtual void OnCommand(HWND dialog, int id, WORD code, HWND control) = 0;
  // The child that takes the focus when the dialog gets it.
  virtual HWND FirstFocus(HWND dialog) = 0;
};

// Makes a dialog of width x height centred over the owner's top-level
// window (the screen without one), runs it modal (disabling that window
// when it belongs to the calling thread) and returns its result.
// build adds the children once the window exists.
INT_PTR RunOwnDialog(ModalDialog& dialog, HWND owner, const char* caption, int width, int height,
                     const std::function<void(HWND)>& build);
// A dialog that is not modal: made hidden at place (screen coordinates),
// drawn and handled like RunOwnDialog's, with build adding its children.
// Whoever made it shows, hides and destroys it, and the handler outlives
// the window. Its WM_CLOSE (Alt+F4) reaches the handler as IDCANCEL; its
// keys reach the focused child as they are (Tab, Return and Escape too).
// Null when the window cannot be made.
HWND CreateOwnDialog(ModalDialog& dialog, const char* caption, RECT place, const std::function<void(HWND)>& build);
// A child control of a dialog, visible, at place in the dialog's client
// area (the caption bar is its top kDialogCaptionHeight pixels).
HWND AddControl(HWND dialog, const char* className, const char* text, DWORD style, RECT place, int id);
// The whole text of a window or control (an edit's, a label's); empty for
// a window that is gone.
std::string WindowText(HWND hwnd);

}  // namespace compat_win
