/*
 * Win32 helpers shared by the entry windows: class registration, notices to a parent, buffered
 * painting and font replacement.
 */
#include "EntryWindows.h"

#include <cstring>
#include <utility>

#include "graphicutil/g_util_win32.h"

namespace EntryWnd {

void RegisterEntryClass(const char* name, WNDPROC proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClass(&wc);  // a second registration fails harmlessly
}

void NotifyParent(HWND hwnd, UINT code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  NMHDR hdr{hwnd, static_cast<UINT_PTR>(GetWindowLongPtr(hwnd, GWLP_ID)), code};
  // SendMessage returns after the parent has handled the notice, so the header can live on the
  // stack.
  SendMessage(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

void PaintBuffered(HWND hwnd, GraphicUtil::CPalMemDC& mem, const std::function<void(HDC, bool)>& draw) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  const bool fresh = mem.IsFresh(hwnd);
  HDC pane = mem.GetPaneDC(hwnd, 0);
  draw(pane, fresh);
  RECT rc;
  GetClientRect(hwnd, &rc);
  BitBlt(hdc, 0, 0, rc.right, rc.bottom, pane, 0, 0, SRCCOPY);
  // Pops the state last saved on the pane DC, so a draw callback must balance its own SaveDC
  // calls.
  RestoreDC(pane, -1);
  DeleteDC(pane);
  EndPaint(hwnd, &ps);
}

void SwapFont(HFONT& font, HFONT fresh) {
  if (HFONT old = std::exchange(font, fresh)) DeleteObject(old);
}

namespace {

HFONT MakeFont(int height, BYTE charset, const char* face) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = charset;
  // The structure is zeroed and the copy stops one short, so a name that is cut stays terminated.
  std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
  return CreateFontIndirect(&lf);
}

}  // namespace

HFONT MakeTahoma(int height) { return MakeFont(height, GREEK_CHARSET, "Tahoma"); }
HFONT MakeMarlett(int height) { return MakeFont(height, SYMBOL_CHARSET, "Marlett"); }

}  // namespace EntryWnd
