// The painters of the window code's push buttons, labels, list boxes and
// dialog frames: the grey dialog face, raised buttons, a white list with
// the selected row in the caption colour, and a caption bar.
#include <algorithm>
#include <string>

#include "gdi/controls.h"
#include "gdi_internal.h"
#include "win/paint_hooks.h"

namespace torva_gdi {
namespace {

// Colours here are 0xRRGGBB, as FillPixels takes them; GDI's own text calls need ToColorRef first.
constexpr uint32_t kFace = 0xD4D0C8;
constexpr uint32_t kLight = 0xFFFFFF;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kDark = 0x404040;
constexpr uint32_t kCaption = 0x0A246A;
constexpr uint32_t kGreyText = 0x808080;

// A COLORREF keeps red in the lowest byte. kCaption 0x0A246A splits into 0A, 24 and 6A and comes
// out as 0x6A240A.
COLORREF ToColorRef(uint32_t pixel) { return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF); }

// A DC of the control's paint with its font (the dialogs' Tahoma when the
// control was given none) selected; undone by the destructor.
class ControlDc {
 public:
  // BeginPaint here pairs with EndPaint in the destructor, so a painter makes one of these per
  // paint. bold counts only when no font is given.
  ControlDc(HWND hwnd, void* font, bool bold = false) : hwnd_(hwnd) {
    hdc_ = BeginPaint(hwnd, &ps_);
    GetClientRect(hwnd, &rc_);
    // own_ is set only for a font made here; one passed in belongs to the control and is not
    // deleted.
    if (!font) font = own_ = CreateFont(13, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    old_ = SelectObject(hdc_, font);
    SetBkMode(hdc_, TRANSPARENT);
  }
  ~ControlDc() {
    // The order matters: a font still selected into a DC must not be deleted, and the DC is no
    // longer valid after EndPaint.
    SelectObject(hdc_, old_);
    if (own_) DeleteObject(own_);
    EndPaint(hwnd_, &ps_);
  }
  // A copy would end the same paint and delete the same font twice.
  ControlDc(const ControlDc&) = delete;
  ControlDc& operator=(const ControlDc&) = delete;

  HDC dc() const { return hdc_; }
  const RECT& rect() const { return rc_; }
  void Fill(RECT r, uint32_t pixel) const { FillPixels(ResolveTarget(*FindDc(hdc_)), r, pixel); }
  // A frame one pixel wide: top and left in one colour, bottom and right in another.
  void Edge(RECT r, uint32_t topLeft, uint32_t bottomRight) const {
    // Right and bottom lie outside a RECT, hence the + 1 and - 1. The second colour is drawn last
    // and so takes the top right and bottom left corner pixels.
    Fill(RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
    Fill(RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
    Fill(RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    Fill(RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
  }
  void Text(const std::string& text, RECT r, UINT format, uint32_t pixel) const {
    SetTextColor(hdc_, ToColorRef(pixel));
    DrawText(hdc_, text.c_str(), static_cast<int>(text.size()), &r, format);
  }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC hdc_ = nullptr;
  RECT rc_{};
  HFONT own_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

void PaintButton(HWND hwnd) {
  compat_win::ControlView view;
  // Without a view the painter leaves before BeginPaint, so nothing needs undoing.
  if (!compat_win::GetControlView(hwnd, view)) return;
  ControlDc c(hwnd, view.font);
  RECT r = c.rect();
  c.Fill(r, kFace);
  // The black frame takes one pixel all round, and r shrinks so that the bevel fits inside it.
  if ((view.style & BS_DEFPUSHBUTTON) || view.focused) {
    c.Edge(r, 0x000000, 0x000000);
    InflateRect(&r, -1, -1);
  }
  if (view.pressed) {
    c.Edge(r, kShadow, kShadow);
  } else {
    c.Edge(r, kLight, kDark);
    c.Edge(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kFace, kShadow);
  }
  RECT text = r;
  // The label moves one pixel right and down with the pressed face.
  if (view.pressed) OffsetRect(&text, 1, 1);
  // Without DT_NOPREFIX an ampersand underlines the next letter as the access key; the other
  // painters show it as it is.
  c.Text(view.text, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE, view.enabled ? 0x000000 : kGreyText);
}

// The mark of a message-box icon on a square of its colour.
void PaintIcon(const ControlDc& c, const std::string& mark) {
  // A mark other than "x" or "!" gets the blue square.
  const uint32_t colour = mark == "x" ? 0xC00000 : mark == "!" ? 0xE0B000 : 0x0040C0;
  RECT r = c.rect();
  c.Fill(r, kFace);
  InflateRect(&r, -2, -2);
  c.Fill(r, colour);
  c.Text(mark, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, mark == "!" ? 0x000000 : 0xFFFFFF);
}

void PaintStatic(HWND hwnd) {
  compat_win::ControlView view;
  if (!compat_win::GetControlView(hwnd, view)) return;
  const DWORD kind = view.style & 0x3;
  ControlDc c(hwnd, view.font, kind == SS_ICON);
  // The early return still ends the paint through c's destructor.
  if (kind == SS_ICON) return PaintIcon(c, view.text);
  c.Fill(c.rect(), kFace);
  const UINT align = kind == SS_CENTER ? DT_CENTER : kind == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  c.Text(view.text, c.rect(), align | DT_NOPREFIX, view.enabled ? 0x000000 : kGreyText);
}

void PaintListBox(HWND hwnd) {
  compat_win::ControlView view;
  if (!compat_win::GetControlView(hwnd, view)) return;
  ControlDc c(hwnd, view.font);
  const RECT r = c.rect();
  c.Fill(r, kLight);
  // Only whole rows count: 100 pixels at 16 each give 6, with 4 left over. The inner max avoids
  // dividing by zero, the outer one keeps at least one row.
  const int rows = std::max(1, static_cast<int>(r.bottom) / std::max(1, view.itemHeight));
  for (int i = 0; i < rows && view.top + i < static_cast<int>(view.items.size()); ++i) {
    const int at = view.top + i;
    const RECT row{1, i * view.itemHeight, r.right - 1, (i + 1) * view.itemHeight};
    const bool selected = at == view.selected;
    if (selected) c.Fill(row, view.focused ? kCaption : kShadow);
    RECT text = row;
    text.left += 3;
    c.Text(view.items[static_cast<size_t>(at)], text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
           selected ? kLight : (view.enabled ? 0x000000 : kGreyText));
  }
  // Drawn last, because the first row starts at y 0 and its selection bar would cover the top
  // border.
  c.Edge(r, kShadow, kLight);
}

void PaintDialog(HWND hwnd) {
  compat_win::ControlView view;
  if (!compat_win::GetControlView(hwnd, view)) return;
  ControlDc c(hwnd, nullptr, true);
  const RECT r = c.rect();
  c.Fill(r, kFace);
  c.Edge(r, kFace, kDark);
  c.Edge(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kLight, kShadow);
  // The bar starts inside the two edge lines. The caption height is its bottom coordinate, so the
  // bar itself is two pixels lower than that.
  const RECT bar{2, 2, r.right - 2, compat_win::kDialogCaptionHeight};
  c.Fill(bar, kCaption);
  c.Text(view.text, RECT{bar.left + 4, bar.top, bar.right, bar.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
         kLight);
}

}  // namespace

// The painters keep nothing between calls; each asks for the control's current view when it
// paints.
void RegisterDialogPainters() {
  compat_win::SetControlPainter(compat_win::ControlKind::Button, &PaintButton);
  compat_win::SetControlPainter(compat_win::ControlKind::Static, &PaintStatic);
  compat_win::SetControlPainter(compat_win::ControlKind::ListBox, &PaintListBox);
  compat_win::SetControlPainter(compat_win::ControlKind::Dialog, &PaintDialog);
}

}  // namespace torva_gdi
