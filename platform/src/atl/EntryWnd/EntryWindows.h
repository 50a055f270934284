#pragma once
// What the entry windows share: their window classes, the object behind a
// window, the floating-point status cleared around every message, and
// the notifications to a parent.
#include <cfenv>
#include <functional>

#include "gdi/gdi.h"

namespace GraphicUtil {
class CPalMemDC;
}

namespace EntryWnd {

// Registers a class whose windows carry their object in GWLP_USERDATA
// (set from the creation parameter at WM_NCCREATE).
void RegisterEntryClass(const char* name, WNDPROC proc);

template <class T>
T* ObjectOf(HWND hwnd, UINT msg, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

// Clears the floating-point status before and after a message.
class CFpStatusGuard {
 public:
  CFpStatusGuard() { std::feclearexcept(FE_ALL_EXCEPT); }
  ~CFpStatusGuard() { std::feclearexcept(FE_ALL_EXCEPT); }
  CFpStatusGuard(const CFpStatusGuard&) = delete;
  CFpStatusGuard& operator=(const CFpStatusGuard&) = delete;
};

// WM_NOTIFY with code from the window to its parent.
void NotifyParent(HWND hwnd, UINT code);

// The system's WM_MOUSELEAVE.
constexpr UINT kMouseLeave = 0x02A3;

// WM_PAINT through the window's back buffer (one pane, registered at
// WM_CREATE): draw gets the pane's DC and whether its content was lost.
void PaintBuffered(HWND hwnd, GraphicUtil::CPalMemDC& buffers, const std::function<void(HDC pane, bool fresh)>& draw);

// Replaces font by fresh and deletes the old one.
void SwapFont(HFONT& font, HFONT fresh);

// A "Tahoma" (GREEK_CHARSET, for the micro sign) or "Marlett" font.
HFONT MakeTahoma(int height);
HFONT MakeMarlett(int height);

}  // namespace EntryWnd
