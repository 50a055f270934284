#pragma once
// The echo window (view "echo"): a scrolling pane of text written by the
// display commands, white on black in a fixed-pitch font, in a bevelled
// frame that brightens while the window has the keyboard focus. It holds
// one pending text and rebuilds its lines from it at every paint; the
// first visible line survives repaints.
//
// Thread: the UI thread only.
#include <memory>
#include <string>

#include "StatArea/StatArea.h"
#include "TextView/TextView.h"
#include "gdi/gdi.h"

namespace TextWnd {

// The bevelled border strips: a status area without items.
class CFrameLine : public StatArea::CStatAreaBase {
 public:
  CFrameLine() : CStatAreaBase(1, false, false) {}

 protected:
  void AddItems() override {}
};

// Paints the bevelled frame of strips of width 0 round rect (changed in
// place to what is inside): a row at the bottom and at the top, then open
// columns at the left and right that join them.
void PaintFrame(CFrameLine& frame, HDC dc, RECT& rect, int colourOffset);

class CTextWnd {
 public:
  static constexpr const char* kClassName = "MaxtrelZQACTextWindow";

  CTextWnd();
  ~CTextWnd();
  CTextWnd(const CTextWnd&) = delete;
  CTextWnd& operator=(const CTextWnd&) = delete;

  HWND Create(HWND parent);
  void Destroy();
  HWND GetHwnd() const { return hwnd_; }

  // Shown at the next paint.
  void SetPendingText(const std::string& text);
  void SetFontHeight(int height);
  // The pane's background; the text takes its complement. Shown at the
  // next paint.
  void SetBkColor(COLORREF colour);
  COLORREF GetBkColor() const { return background_; }
  const TextView::CTextView& GetTextView() const { return textView_; }

  // What a paint draws, into dc over rect.
  void PaintTo(HDC dc, const RECT& rect, bool focused);

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  void InvalidateText();

  HFONT font_ = nullptr;  // owned
  TextView::CTextView textView_;
  std::string text_;
  HWND hwnd_ = nullptr;
  HWND scrollBar_ = nullptr;
  CFrameLine frame_;
  COLORREF background_ = PALETTERGB(0, 0, 0);
};

}  // namespace TextWnd
