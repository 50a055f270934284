#pragma once
// The title bar (view "title"): the program's icon and the instrument's
// identity on a gradient, bright while the program is the foreground
// application and dimmed otherwise.
//
// Thread: the UI thread only.
#include <string>

#include "gdi/gdi.h"

class IKelvoCtrl;

namespace BrellUi {
// "Maxtrel <model> <product>", and the downconverter after " && " while it is
// connected (the text is drawn with prefix processing: "&&" shows one "&").
// The instrument's identity, and the downconverter's while it is present.
std::string TitleBarText(IKelvoCtrl* downconverter);
}  // namespace BrellUi

class CTitleWnd {
 public:
  static constexpr int kIconSize = 19;

  CTitleWnd();
  ~CTitleWnd();
  CTitleWnd(const CTitleWnd&) = delete;
  CTitleWnd& operator=(const CTitleWnd&) = delete;

  HWND Create(HWND parent);
  void Destroy();
  HWND GetHwnd() const { return hwnd_; }

  // What a paint draws, into dc over rect.
  void PaintTo(HDC dc, const RECT& rect, bool active, const std::string& text);

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  // The program's icon, lit or dimmed.
  static void DrawIcon(HDC dc, int x, int y, bool active);

  HFONT font_ = nullptr;  // owned
  HWND hwnd_ = nullptr;
};
