#pragma once
// A window that covers the whole screen with one colour: the display test
// of the service commands. It has no state beyond its handle.
//
// Thread: the UI thread (made, filled and destroyed there).
#include "gdi/gdi.h"
#include "win/win.h"

namespace BrellDiag {

class SolidColorWnd {
 public:
  // Creates the window: no parent, no title, over the whole screen.
  SolidColorWnd();
  ~SolidColorWnd();
  SolidColorWnd(const SolidColorWnd&) = delete;
  SolidColorWnd& operator=(const SolidColorWnd&) = delete;

  HWND GetHwnd() const { return hwnd_; }
  // Paints the whole client area with colour (a COLORREF) now.
  void Fill(COLORREF colour);

 private:
  static LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
};

}  // namespace BrellDiag
