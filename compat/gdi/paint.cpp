// Window framebuffers, window DCs, the paint cycle, the painters of the
// built-in controls and copies of pixels for the display and for tests.
#include <algorithm>
#include <map>
#include <mutex>

#include "gdi/controls.h"
#include "gdi/image.h"
#include "gdi_internal.h"
#include "win/paint_hooks.h"

namespace torva_gdi {
namespace {

// The framebuffers of the top-level windows, by window; an entry whose
// window is gone is dropped on the next lookup. mutex guards surfaces; a
// surface handed out stays alive with its DCs after it leaves the table.
// Thread: any thread.
struct SurfaceState {
  std::mutex mutex;
  std::map<HWND, std::shared_ptr<WindowSurface>> surfaces;
};

SurfaceState& Surfaces() {
  static SurfaceState state;
  return state;
}

// The framebuffer of a top-level window at its present size; what was
// drawn survives a resize where the sizes overlap.
std::shared_ptr<WindowSurface> SurfaceOf(HWND root, int width, int height) {
  SurfaceState& state = Surfaces();
  std::scoped_lock lock(state.mutex);
  auto& surfaces = state.surfaces;
  std::erase_if(surfaces, [](const auto& entry) { return !IsWindow(entry.first); });
  // A window seen for the first time gets a null entry here, hence the null tests below.
  auto& slot = surfaces[root];
  if (slot && slot->width == width && slot->height == height) return slot;
  // A new surface replaces the old one instead of resizing it, because DCs made earlier still
  // refer to the old pixels and their size. What they draw from now on stays in the old surface.
  auto fresh = std::make_shared<WindowSurface>();
  fresh->root = root;
  fresh->width = width;
  fresh->height = height;
  fresh->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // Going from 100x50 to 80x60 copies 50 rows of 80 pixels; the 10 new rows stay black.
  if (slot)
    for (int y = 0; y < std::min(height, slot->height); ++y)
      std::copy_n(slot->pixels.begin() + static_cast<std::ptrdiff_t>(y) * slot->width, std::min(width, slot->width),
                  fresh->pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
  slot = fresh;
  return fresh;
}

// The window's place on its top-level framebuffer: where its client origin
// lies and the part not cut off by an ancestor.
struct Placement {
  HWND root = nullptr;
  // In screen coordinates, unlike origin and area, which are relative to the framebuffer.
  RECT rootRect{};
  POINT origin{};
  RECT area{};
};

bool PlaceWindow(HWND hwnd, Placement& p) {
  p.root = GetAncestor(hwnd, GA_ROOT);
  RECT wr;
  if (!p.root || !GetWindowRect(p.root, &p.rootRect) || !GetWindowRect(hwnd, &wr)) return false;
  // With the root at (100, 100) on the screen and the window at (130, 140), the origin becomes
  // (30, 40).
  OffsetRect(&wr, -p.rootRect.left, -p.rootRect.top);
  p.origin = POINT{wr.left, wr.top};
  p.area = wr;
  // The window's own rectangle is already in area, so the walk starts at the parent and cuts at
  // each ancestor. The origin is not cut, which keeps device (0, 0) at the window's corner even
  // when that corner is hidden.
  for (HWND a = GetParent(hwnd); a; a = GetParent(a)) {
    RECT ar;
    GetWindowRect(a, &ar);
    OffsetRect(&ar, -p.rootRect.left, -p.rootRect.top);
    IntersectRect(&p.area, &p.area, &ar);
  }
  return true;
}

// The update rectangle, if given, is in client coordinates and narrows the area further. A null
// window gives a screen DC, which has no surface.
HDC MakeWindowDc(HWND hwnd, const RECT* update) {
  auto dc = std::make_unique<DcObj>();
  InitDcState(dc->cur);
  if (!hwnd) {
    dc->type = DcObj::Type::Screen;
    return static_cast<HDC>(AddObject(std::move(dc)));
  }
  Placement p;
  // The DC is not in the handle table yet, so returning here just frees it.
  if (!PlaceWindow(hwnd, p)) return nullptr;
  dc->type = DcObj::Type::Window;
  dc->hwnd = hwnd;
  dc->surface = SurfaceOf(p.root, p.rootRect.right - p.rootRect.left, p.rootRect.bottom - p.rootRect.top);
  dc->origin = p.origin;
  // A hidden window still gets a valid DC, but with an empty area, so drawing has no effect and
  // ReleaseDC reports nothing as painted.
  dc->area = IsWindowVisible(hwnd) ? p.area : RECT{};
  if (update) {
    RECT u = *update;
    OffsetRect(&u, p.origin.x, p.origin.y);
    IntersectRect(&dc->area, &dc->area, &u);
  }
  return static_cast<HDC>(AddObject(std::move(dc)));
}

// A plain scroll bar: a light track (or the parent's brush, asked with
// WM_CTLCOLORSCROLLBAR) and a grey thumb sized by the page.
void PaintScrollBar(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, SB_CTL, &si);
  HWND parent = GetParent(hwnd);
  auto* track = parent ? reinterpret_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLORSCROLLBAR,
                                                              reinterpret_cast<WPARAM>(hdc),
                                                              reinterpret_cast<LPARAM>(hwnd)))
                       : nullptr;
  DcObj* dc = FindDc(hdc);
  const Target t = ResolveTarget(*dc);
  if (track)
    FillRect(hdc, &rc, track);
  else
    FillPixels(t, rc, 0xE0E0E0);
  // The direction is taken from the shape alone; a square bar counts as vertical.
  const bool vertical = rc.bottom - rc.top >= rc.right - rc.left;
  const int length = vertical ? rc.bottom - rc.top : rc.right - rc.left;
  // Both ends count, so 0 to 99 is a range of 100. The wider type keeps extreme limits from
  // overflowing.
  const long long range = static_cast<long long>(si.nMax) - si.nMin + 1;
  // If the page covers the whole range there is nothing to scroll, and only the track is shown.
  if (range > 0 && si.nPage < range) {
    // A bar 200 long with page 10 and range 100 gets a thumb of 20. The minimum of 8 keeps it
    // visible for very long ranges.
    const int thumb = std::max(8, static_cast<int>(length * static_cast<long long>(si.nPage) / range));
    // The number of steps the position can move, 90 in the same example. Position 45 then puts the
    // thumb at 180 * 45 / 90 = 90.
    const long long travel = range - std::max<long long>(si.nPage, 1);
    const int from = travel > 0 ? static_cast<int>((length - thumb) * (si.nPos - si.nMin) / travel) : 0;
    RECT th = vertical ? RECT{rc.left + 1, from, rc.right - 1, from + thumb} : RECT{from, rc.top + 1, from + thumb, rc.bottom - 1};
    FillPixels(t, th, 0xA0A0A0);
  }
  EndPaint(hwnd, &ps);
}

int TextWidth(HDC hdc, const std::string& text, int from, int to) {
  SIZE size{};
  if (to > from) GetTextExtentPoint32(hdc, text.c_str() + from, to - from, &size);
  return size.cx;
}

// A one-line edit (a multi-line one: PaintMultilineEdit): white field, black text centred in the height, the
// selection inverted and a one-pixel caret while focused. The first
// character shown moves so that the caret stays inside the margins.
void PaintEdit(HWND hwnd) {
  compat_win::EditView view;
  if (!compat_win::GetEditView(hwnd, view)) return;
  if (view.multiline) return PaintMultilineEdit(hwnd, view);
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const Target t = ResolveTarget(*FindDc(hdc));
  FillPixels(t, rc, 0xFFFFFF);
  HGDIOBJ oldFont = view.font ? SelectObject(hdc, static_cast<HGDIOBJ>(view.font)) : nullptr;
  // Kept at 1 or more, so the loop below can still end with the caret as the first character when
  // the margins fill the field.
  const int room = std::max(1, static_cast<int>(rc.right - view.leftMargin - view.rightMargin));
  const int caret = view.selEnd;
  // A caret left of the first shown character pulls the view back to it; the loop then moves the
  // view right until the caret fits. With 8-pixel characters, room 50 and the caret at 10, it
  // stops at 4, as 6 characters take 48.
  int first = std::min(view.firstVisible, caret);
  while (first < caret && TextWidth(hdc, view.text, first, caret) >= room) ++first;
  // Stored in the control, so the next paint starts from the same scroll position.
  compat_win::SetEditFirstVisible(hwnd, first);
  TEXTMETRIC tm{};
  GetTextMetrics(hdc, &tm);
  const int y = (rc.bottom - tm.tmHeight) / 2;
  const int x0 = view.leftMargin;
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, RGB(0, 0, 0));
  const int n = static_cast<int>(view.text.size());
  TextOut(hdc, x0, y, view.text.c_str() + first, n - first);
  if (view.focused && view.selStart != view.selEnd) {
    // A selection that begins left of the view is highlighted from the first visible character on.
    const int a = std::max(view.selStart, first);
    const int xa = x0 + TextWidth(hdc, view.text, first, a);
    const int xb = x0 + TextWidth(hdc, view.text, first, view.selEnd);
    // The bar covers the black text already drawn there, so the selected part has to be drawn
    // again on top of it in white.
    FillPixels(t, RECT{xa, y, xb, y + tm.tmHeight}, 0x000080);
    SetTextColor(hdc, RGB(255, 255, 255));
    TextOut(hdc, xa, y, view.text.c_str() + a, view.selEnd - a);
  } else if (view.focused) {
    const int xc = x0 + TextWidth(hdc, view.text, first, caret);
    FillPixels(t, RECT{xc, y, xc + 1, y + tm.tmHeight}, 0x000000);
  }
  // The font belongs to the control, so the DC gets its earlier one back before it is released.
  if (oldFont) SelectObject(hdc, oldFont);
  EndPaint(hwnd, &ps);
}

// The image has the full size of the area even where that reaches outside the source; those pixels
// stay black. An area of {-2, 0, 8, 5} gives a 10x5 image whose first two columns are black.
Image CopyArea(const uint32_t* origin, std::ptrdiff_t stride, int width, int height, RECT area, bool mono) {
  Image img;
  img.width = std::max(0, area.right - area.left);
  img.height = std::max(0, area.bottom - area.top);
  img.pixels.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 0);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const int sx = area.left + x;
      const int sy = area.top + y;
      if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
      // The top byte is dropped because callers can write any value straight into the memory of a
      // DIB section.
      uint32_t p = origin[sy * stride + sx] & 0xFFFFFF;
      if (mono) p = p ? 0xFFFFFF : 0;
      img.pixels[static_cast<size_t>(y) * static_cast<size_t>(img.width) + x] = p;
    }
  return img;
}

}  // namespace

void RegisterControlPainters() {
  compat_win::SetControlPainter(compat_win::ControlKind::ScrollBar, &PaintScrollBar);
  compat_win::SetControlPainter(compat_win::ControlKind::Edit, &PaintEdit);
  RegisterDialogPainters();
}

Image CaptureWindow(HWND hwnd) {
  Placement p;
  if (!IsWindow(hwnd) || !PlaceWindow(hwnd, p)) return {};
  // This also creates or resizes the framebuffer if the window has none of the present size yet.
  auto s = SurfaceOf(p.root, p.rootRect.right - p.rootRect.left, p.rootRect.bottom - p.rootRect.top);
  RECT wr;
  GetWindowRect(hwnd, &wr);
  OffsetRect(&wr, -p.rootRect.left, -p.rootRect.top);
  // Uses the full window rectangle, not the part left by the ancestors, so a child that is cut off
  // still gives an image of its whole size.
  return CopyArea(s->pixels.data(), s->width, s->width, s->height, wr, false);
}

Image CaptureScreen(HWND main) {
  Image screen = CaptureWindow(main);
  RECT base{};
  if (screen.pixels.empty() || !GetWindowRect(main, &base)) return screen;
  bool above = false;
  for (HWND top : compat_win::VisibleTopLevelWindows()) {
    // Turns true at main and stays so, which skips the windows listed before it. If main is not in
    // the list, nothing is laid over it.
    above = above || top == main;
    if (!above || top == main) continue;
    const Image layer = CaptureWindow(top);
    RECT at{};
    GetWindowRect(top, &at);
    for (int y = 0; y < layer.height; ++y)
      for (int x = 0; x < layer.width; ++x) {
        // Screen positions become positions on main's image: a window at 150 over a main at 100
        // puts its column 3 at 53.
        const int sx = at.left - base.left + x;
        const int sy = at.top - base.top + y;
        if (sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height)
          screen.pixels[static_cast<size_t>(sy) * static_cast<size_t>(screen.width) + static_cast<size_t>(sx)] =
              layer.At(x, y);
      }
  }
  return screen;
}

Image CaptureBitmap(HBITMAP bitmap) {
  BitmapObj* b = Find<BitmapObj>(bitmap, Kind::Bitmap);
  if (!b) return {};
  return CopyArea(b->origin, b->stride, b->width, b->height, RECT{0, 0, b->width, b->height}, b->mono);
}

Image CaptureDC(HDC hdc) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return {};
  if (dc->type == DcObj::Type::Memory) return CaptureBitmap(dc->cur.bitmap);
  if (dc->type != DcObj::Type::Window || !dc->surface) return {};
  RECT client;
  // Takes the whole client area rather than the DC's drawing area, so a DC from BeginPaint shows
  // more than its update rectangle.
  GetClientRect(dc->hwnd, &client);
  OffsetRect(&client, dc->origin.x, dc->origin.y);
  const WindowSurface& s = *dc->surface;
  return CopyArea(s.pixels.data(), s.width, s.width, s.height, client, false);
}

}  // namespace torva_gdi

using namespace torva_gdi;

HDC GetDC(HWND hwnd) { return MakeWindowDc(hwnd, nullptr); }

int ReleaseDC(HWND, HDC hdc) {
  DcObj* dc = FindDc(hdc);
  // Memory DCs are refused; they end with DeleteDC.
  if (!dc || dc->type == DcObj::Type::Memory) return 0;
  // What was drawn through a window DC is in the framebuffer now.
  const HWND drawn = dc->type == DcObj::Type::Window && !IsRectEmpty(&dc->area) ? dc->hwnd : nullptr;
  // Frees the DC, so the window has to be read from it beforehand. The notice goes out only
  // afterwards, when the DC is no longer in the table.
  RemoveObject(hdc);
  if (drawn) compat_win::NotifyPainted(drawn);
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  RECT update{};
  bool erase = false;
  // Without a region to paint the call fails, and ps stays zeroed with a null hdc.
  if (!compat_win::TakeUpdateRegion(hwnd, update, erase)) return nullptr;
  ps->hdc = MakeWindowDc(hwnd, &update);
  // The erase request is only passed on: no background is drawn here.
  ps->fErase = erase ? TRUE : FALSE;
  ps->rcPaint = update;
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  // After a failed BeginPaint the hdc is null, ReleaseDC finds no DC and the result is FALSE.
  return ReleaseDC(hwnd, ps->hdc) ? TRUE : FALSE;
}
