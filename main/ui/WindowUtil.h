#pragma once
// What the instrument's windows share: making a child window of a class
// whose procedure finds its object in the window's user data, painting
// through a client-sized back buffer, and the table keys of text panes.
//
// Thread: the UI thread only.
#include <functional>

#include "TextView/TextView.h"
#include "gdi/gdi.h"

namespace BrellUi {

// Registers the class on first use and makes a hidden child window of it
// with the object in its user data; null when it cannot be made.
HWND CreateChildWindow(const char* className, WNDPROC proc, DWORD style, HWND parent, void* object);
// Clears the user data (the procedure no longer reaches the object) and
// destroys the window when it still exists.
void DestroyChildWindow(HWND& hwnd);
// The object in the window's user data.
template <class T>
T* WindowObject(HWND hwnd) {
  return reinterpret_cast<T*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

// WM_PAINT through a back buffer of the client's size: paint draws the
// whole client rectangle into the buffer's DC, which is then copied.
void PaintBuffered(HWND hwnd, const std::function<void(HDC dc, const RECT& client)>& paint);

// The text pane's share of a window's messages: Page Up, Page Down, Up and
// Down (WM_KEYDOWN) and the scroll bar (WM_VSCROLL, which also takes the
// focus) scroll the text, then repaint runs. False for other messages.
bool OnTextPaneMessage(HWND hwnd, TextView::CTextView& text, UINT msg, WPARAM wParam,
                       const std::function<void()>& repaint);

}  // namespace BrellUi
