#include "EntryWindows.h"

#include <cstring>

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
  SendMessage(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

namespace {

HFONT MakeFont(int height, BYTE charset, const char* face) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = charset;
  std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
  return CreateFontIndirect(&lf);
}

}  // namespace

HFONT MakeTahoma(int height) { return MakeFont(height, GREEK_CHARSET, "Tahoma"); }
HFONT MakeMarlett(int height) { return MakeFont(height, SYMBOL_CHARSET, "Marlett"); }

}  // namespace EntryWnd
