/*
 * Runs the framed numeric entry window: a title, the edit, a fine and a coarse pair of step
 * buttons and a close button in one strip. The step buttons do not touch the value; they post
 * arrow and page keys to the focused window, so a held button takes the same path as a held key,
 * timed by a replaceable repeat clock. Layout computes the rectangles that painting and mouse
 * handling then rely on, and the colours come from a gradient table whose offset depends on the
 * focus.
 */
#include "EntryWnd/NumEntryWnd.h"

#include <map>
#include <string>
#include <utility>

#include "EntryWindows.h"
#include "graphicutil/g_util_win32.h"

namespace EntryWnd {
namespace {

using GraphicUtil::DrawBevelRect;
using GraphicUtil::DrawShadowText;
using GraphicUtil::GradientTable;

GradientTable FrameTable(int offset) {
  GradientTable t;
  t.Init(offset);
  return t;
}

RECT Grown(RECT r, int by) {
  InflateRect(&r, by, by);
  return r;
}

// The sunken frame around the edit and the button groups.
void DrawSunken(HDC hdc, const GradientTable& t, const RECT& r) {
  DrawBevelRect(t.GetColor(2), t.GetColor(-2), t.GetColor(12), t.GetColor(8), hdc, Grown(r, 1), true, false);
}

// The step keys go to the window with the focus, as the keyboard's would;
// a key-down while the key is held carries the repeat bit.
void PostStepKey(WPARAM vk, bool down, bool repeat) {
  HWND target = GetFocus();
  if (!target) return;
  // The low word is the repeat count. Bit 30 marks a key that was already down, which the edit
  // reads as auto-repeat, and a key-up sets bits 30 and 31.
  LPARAM lParam = 1;
  if (repeat) lParam |= 0x40000000;
  if (!down) lParam |= static_cast<LPARAM>(0xC0000000u);
  PostMessage(target, down ? WM_KEYDOWN : WM_KEYUP, vk, lParam);
}

// Thread timers of the UI thread, each with its tick.
class CThreadTimerClock final : public IRepeatClock {
 public:
  ~CThreadTimerClock() override { Stop(); }
  void Start(unsigned periodMs, std::function<void()> tick) override {
    Stop();
    // A timer without a window gets its id from the system, and the static map leads the plain
    // callback from that id back to its tick.
    id_ = SetTimer(nullptr, 0, periodMs, &OnTimer);
    Ticks()[id_] = std::move(tick);
  }
  void Stop() override {
    if (!id_) return;
    KillTimer(nullptr, id_);
    Ticks().erase(std::exchange(id_, 0));
  }
  // The stand-in has no keyboard settings: the system's default speed.
  int KeyboardSpeed() override { return 31; }

 private:
  static std::map<UINT_PTR, std::function<void()>>& Ticks() {
    static std::map<UINT_PTR, std::function<void()>> ticks;
    return ticks;
  }
  static void OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = Ticks().find(id);
    // A timer message still queued when Stop ran finds no entry and is ignored.
    if (it == Ticks().end()) return;
    std::function<void()> tick = it->second;  // the tick may re-arm
    tick();
  }
  UINT_PTR id_ = 0;
};

}  // namespace

std::unique_ptr<IRepeatClock> MakeThreadTimerClock() { return std::make_unique<CThreadTimerClock>(); }

// ---- buttons ----------------------------------------------------------------------

class CNumEntryFrm::CNumEntryFrmBtn : public BtnMgr::CBtnItem {
 public:
  CNumEntryFrmBtn(CNumEntryFrm& frame, const char* glyph) : frame_(frame), glyph_(glyph) {}
  ~CNumEntryFrmBtn() override {
    if (font_) DeleteObject(font_);
  }
  void SetRect(const RECT& rect) override {
    rect_ = rect;
    // The glyph font follows the button's height, so a new rectangle brings a new font.
    SwapFont(font_, MakeMarlett(rect.bottom - rect.top - 2));
  }
  void Draw(HDC hdc, bool hot, bool pressed, bool) override {
    // Restoring the DC deselects font_, which a later SetRect will delete.
    const int saved = SaveDC(hdc);
    SelectObject(hdc, font_);
    const int offset = frame_.Offset() + (hot ? 1 : 0);
    const GradientTable t = FrameTable(offset);
    RECT area = rect_;
    InflateRect(&area, -1, -1);
    // The frame's offset is 0 without and 7 with the focus, plus 1 when hot, so this test
    // separates 0 and 1 from 7 and 8.
    const COLORREF glyph = offset <= 3 ? t.GetColor(16) : t.GetColor(-1);
    const int shift = pressed ? 1 : 0;
    DrawShadowText(glyph_, glyph, t.GetColor(6), t.GetColor(8), hdc, area, DT_CENTER | DT_NOCLIP, shift, shift);
    if (!pressed) DrawBevelRect(t.GetColor(12), t.GetColor(8), t.GetColor(4), t.GetColor(0), hdc, rect_, true, false);
    RestoreDC(hdc, saved);
  }

 protected:
  CNumEntryFrm& frame_;

 private:
  const char* glyph_;
  HFONT font_ = nullptr;
};

namespace {

class CFrameCloseBtn final : public CNumEntryFrm::CNumEntryFrmBtn {
 public:
  explicit CFrameCloseBtn(CNumEntryFrm& frame) : CNumEntryFrmBtn(frame, "r") {}
  void OnClick() override {
    CNumEntryCtrl* ctrl = frame_.Ctrl();
    ctrl->Hide();
    ctrl->ReturnFocus();
  }
};

// A step button: holds its key down while pressed, with the repeat.
class CStepBtn final : public CNumEntryFrm::CNumEntryFrmBtn {
 public:
  CStepBtn(CNumEntryFrm& frame, const char* glyph, WPARAM vk) : CNumEntryFrmBtn(frame, glyph), vk_(vk) {}
  void OnPress() override {
    frame_.Clock().Start(500, [this] { FirstTick(); });
    PostStepKey(vk_, true, false);
  }
  void OnRelease() override {
    // The clock stops before the key-up is posted, so no repeat follows it.
    frame_.Clock().Stop();
    PostStepKey(vk_, false, false);
  }

 private:
  void FirstTick() {
    // At speed 31 this gives 1000 / 33, a repeat every 30 ms after the first wait of 500 ms.
    const unsigned period = 1000u / static_cast<unsigned>(frame_.Clock().KeyboardSpeed() + 2);
    // Starting again from inside the running tick erases its map entry, which is why OnTimer calls
    // a copy.
    frame_.Clock().Start(period, [this] { PostStepKey(vk_, true, true); });
    PostStepKey(vk_, true, true);
  }
  WPARAM vk_;
};

}  // namespace

// ---- frame ------------------------------------------------------------------------

CNumEntryFrm::CNumEntryFrm(CNumEntryCtrl& ctrl) : clock_(MakeThreadTimerClock()) {
  SetCtrl(&ctrl);
  buttons_.SetHoverTracking(true);
  auto add = [this](Button b, std::unique_ptr<CNumEntryFrmBtn> button) {
    // buttons_ owns the buttons, and these plain pointers hold as long as nothing is removed from
    // it.
    btn_[b] = button.get();
    buttons_.AddItem(std::move(button));
  };
  add(kClose, std::make_unique<CFrameCloseBtn>(*this));
  // Marlett draws 5 and 6 as up and down arrows.
  add(kCoarseUp, std::make_unique<CStepBtn>(*this, "5", VK_PRIOR));
  add(kCoarseDown, std::make_unique<CStepBtn>(*this, "6", VK_NEXT));
  add(kFineUp, std::make_unique<CStepBtn>(*this, "5", VK_UP));
  add(kFineDown, std::make_unique<CStepBtn>(*this, "6", VK_DOWN));
}

// A pending tick refers to a step button, so the clock is stopped before the buttons are
// destroyed.
CNumEntryFrm::~CNumEntryFrm() { clock_->Stop(); }

void CNumEntryFrm::SetRepeatClock(std::unique_ptr<IRepeatClock> clock) {
  // The new clock must not be null, as the destructor calls it unchecked.
  clock_->Stop();
  clock_ = std::move(clock);
}

RECT CNumEntryFrm::GetButtonRect(Button b) const { return *btn_[b]->GetData(); }

int CNumEntryFrm::Offset() const { return Ctrl()->HasFocus() ? 7 : 0; }

void CNumEntryFrm::Layout() {
  CNumEntryCtrl& ctrl = *Ctrl();
  ctrl.SetSpinWidths(0, 0);
  RECT r;
  GetClientRect(ctrl.GetHwnd(), &r);
  InflateRect(&r, -3, -3);
  // This first placement gives the edit its final height and so its font, with which the title is
  // measured below. The second placement changes the horizontal extent alone.
  ctrl.PlaceChildren(r);
  InflateRect(&r, 3, 3);
  const std::string title = ctrl.GetTitle();
  SIZE size{};
  if (!title.empty()) {
    HDC hdc = GetDC(ctrl.GetHwnd());
    HGDIOBJ old = SelectObject(hdc, ctrl.GetEditFont());
    GetTextExtentPoint32(hdc, title.c_str(), static_cast<int>(title.size()), &size);
    SelectObject(hdc, old);
    ReleaseDC(ctrl.GetHwnd(), hdc);
  }
  if (size.cx != 0) r.left += size.cx + 9;
  InflateRect(&r, -3, -3);
  // Places the buttons from the right. For a 300 by 26 client and a title 40 wide, h is 20: close
  // takes 277 to 297, the coarse pair 242 to 274, the fine pair 223 to 239, and the edit keeps 52
  // to 220.
  const int h = r.bottom - r.top;
  RECT place[kButtonCount];
  place[kClose] = RECT{r.right - h, r.top, r.right, r.bottom};
  r.right = place[kClose].left - 3;
  auto pair = [&](Button up, Button down, double ratio) {
    const int w = static_cast<int>(h * ratio);
    // The halves are measured from the top and from the bottom, so an odd height leaves one free
    // pixel between them.
    place[up] = RECT{r.right - w, r.top, r.right, r.top + h / 2};
    place[down] = RECT{r.right - w, r.bottom - h / 2, r.right, r.bottom};
    r.right = place[up].left - 3;
  };
  pair(kCoarseUp, kCoarseDown, 1.618);
  pair(kFineUp, kFineDown, 0.809);
  ctrl.PlaceChildren(r);
  editArea_ = r;
  for (int b = 0; b < kButtonCount; ++b) btn_[b]->SetRect(place[b]);
}

void CNumEntryFrm::Paint(HDC hdc) {
  CNumEntryCtrl& ctrl = *Ctrl();
  const bool focused = ctrl.HasFocus();
  const GradientTable t = FrameTable(Offset());
  RECT client;
  GetClientRect(ctrl.GetHwnd(), &client);
  GraphicUtil::FillGradientRect(t.GetColor(10), t.GetColor(4), hdc, client, true, false);
  DrawSunken(hdc, t, editArea_);
  RECT title{client.left, client.top, editArea_.left, client.bottom};
  // The edit's distance from the top edge serves as the title's margin on all four sides.
  const int inset = editArea_.top - client.top;
  InflateRect(&title, -inset, -inset);
  const int saved = SaveDC(hdc);
  SelectObject(hdc, ctrl.GetEditFont());
  DrawShadowText(ctrl.GetTitle(), focused ? t.GetColor(-20) : t.GetColor(17), t.GetColor(6), t.GetColor(8), hdc, title,
                 DT_CENTER, 0, 0);
  RestoreDC(hdc, saved);
  auto span = [this](Button a, Button b) {
    const RECT& ra = *btn_[a]->GetData();
    const RECT& rb = *btn_[b]->GetData();
    // Joins the top of the upper button with the bottom of the lower, so that one sunken frame
    // encloses the pair.
    return RECT{ra.left, ra.top, ra.right, rb.bottom};
  };
  DrawSunken(hdc, t, *btn_[kClose]->GetData());
  DrawSunken(hdc, t, span(kCoarseUp, kCoarseDown));
  DrawSunken(hdc, t, span(kFineUp, kFineDown));
  buttons_.Draw(hdc, true);
  DrawBevelRect(t.GetColor(16), t.GetColor(8), t.GetColor(2), t.GetColor(-2), hdc, client, true, false);
}

void CNumEntryFrm::OnLButtonDown(POINT pt) { buttons_.OnLButtonDown(Ctrl()->GetHwnd(), pt); }
void CNumEntryFrm::OnMouseMove(POINT pt) { buttons_.OnMouseMove(Ctrl()->GetHwnd(), pt); }
void CNumEntryFrm::OnLButtonUp(POINT pt) { buttons_.OnLButtonUp(Ctrl()->GetHwnd(), pt); }
void CNumEntryFrm::OnMouseLeave() { buttons_.OnMouseLeave(Ctrl()->GetHwnd()); }

// ---- window -----------------------------------------------------------------------

CNumEntryWnd::CNumEntryWnd() : CNumEntryCtrl(0, 0, &frame_), frame_(*this) {}

// Destroying the window can still send messages that use frame_, a member that is gone by the time
// the base destructor runs, so it is done here.
CNumEntryWnd::~CNumEntryWnd() { Destroy(); }

void CNumEntryWnd::Hide() { ShowWindow(GetHwnd(), SW_HIDE); }

void CNumEntryWnd::ReturnFocus() {
  if (HWND parent = GetParent(GetHwnd())) SetFocus(parent);
}

}  // namespace EntryWnd
