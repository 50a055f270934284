#include "EntryWnd/StrEntryWnd.h"

#include <cmath>
#include <utility>

#include "EntryWindows.h"
#include "ScpiMgr/ScpiEntry.h"
#include "graphicutil/g_util_win32.h"
#include "stx/assert.h"
#include "win/dialog.h"

namespace EntryWnd {
namespace {

constexpr const char* kStrEntryClass = "EntryWnd.StrEntryWnd";
constexpr int kCharKeys = 48;
constexpr const char kPlainRow[] = "abcdefghijklmnopqrstuvwxyz1234567890`-=[]\\;',./ ";
constexpr const char kShiftRow[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()~_+{}|:\"<>? ";
static_assert(sizeof kPlainRow - 1 == kCharKeys && sizeof kShiftRow - 1 == kCharKeys);

using GraphicUtil::DrawBevelRect;
using GraphicUtil::GradientTable;

GradientTable GreyTable(int offset) {
  GradientTable t;
  t.Init(offset);
  return t;
}

// A key press and release to the window with the focus; the backspace
// key also types its character, as the keyboard's translation would.
void PressKey(WPARAM vk) {
  HWND focus = GetFocus();
  if (!focus) return;
  SendMessage(focus, WM_KEYDOWN, vk, 1);
  if (vk == VK_BACK && IsWindow(focus)) SendMessage(focus, WM_CHAR, VK_BACK, 1);
  if (IsWindow(focus)) SendMessage(focus, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

}  // namespace

// ---- grid focus -------------------------------------------------------------------

CBtnFocusMgr::CBtnFocusMgr(BtnMgr::CBtnMgr& mgr) : mgr_(mgr) { ClearHot(); }

void CBtnFocusMgr::ClearHot() { mgr_.SetHot(nullptr); }

void CBtnFocusMgr::SetGrid(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  m_vBtnP.assign(static_cast<size_t>(std::max(cols * rows, 0)), nullptr);
  row_ = -1;
  col_ = 0;
}

void CBtnFocusMgr::SetCell(int index, BtnMgr::CBtnItem* button) {
  if (!STX_VERIFY_MSG(index >= 0 && index < static_cast<int>(m_vBtnP.size()),
                      "focus cell index outside the button grid"))
    return;
  m_vBtnP[static_cast<size_t>(index)] = button;
}

void CBtnFocusMgr::Reset() {
  ClearHot();
  col_ = 0;
  row_ = -1;
}

bool CBtnFocusMgr::IsHotInGrid() const {
  BtnMgr::CBtnItem* hot = mgr_.GetHot();
  return hot && std::find(m_vBtnP.begin(), m_vBtnP.end(), hot) != m_vBtnP.end();
}

void CBtnFocusMgr::Move(bool horizontal, bool forward) {
  if (cols_ <= 0) return;
  const int step = forward ? 1 : -1;
  const int cells = static_cast<int>(m_vBtnP.size());
  // A full lap of a row or column plus the text line; a lap over gaps ends
  // with no hot key.
  for (int tries = std::max(cols_, rows_ + 2); tries > 0; --tries) {
    BtnMgr::CBtnItem* hot = mgr_.GetHot();
    const auto it = hot ? std::find(m_vBtnP.begin(), m_vBtnP.end(), hot) : m_vBtnP.end();
    if (it != m_vBtnP.end()) {
      const int index = static_cast<int>(it - m_vBtnP.begin());
      row_ = index / cols_;
      col_ = index % cols_;
    }
    if (horizontal) {
      col_ += step;
      if (col_ < 0) col_ = cols_ - 1;
      if (col_ >= cols_) col_ = 0;
    } else {
      row_ += step;
      if (row_ < -1) row_ = rows_ - 1;
      if (row_ > rows_) row_ = 0;
    }
    const int index = col_ + cols_ * row_;
    if (index < 0 || index >= cells) {
      ClearHot();
      return;
    }
    BtnMgr::CBtnItem* cell = m_vBtnP[static_cast<size_t>(index)];
    if (cell && cell != hot) {
      mgr_.SetHot(cell);
      return;
    }
    ClearHot();
  }
}

// ---- keys -------------------------------------------------------------------------

class CStrEntryWnd::CCharBtn : public BtnMgr::CBtnItem {
 public:
  explicit CCharBtn(int shade = 0) : shade_(shade) {}
  void SetLabel(std::string label) { label_ = std::move(label); }
  const std::string& Label() const { return label_; }
  void OnClick() override {
    if (HWND focus = GetFocus(); focus && !label_.empty())
      SendMessage(focus, WM_CHAR, static_cast<unsigned char>(label_[0]), 1);
  }
  void Draw(HDC hdc, bool hot, bool pressed, bool) override {
    const GradientTable t = GreyTable((hot ? 5 : 1) + shade_);
    GraphicUtil::FillGradientRect(t.GetColor(15), t.GetColor(10), hdc, rect_, true, false);
    TEXTMETRIC tm{};
    GetTextMetrics(hdc, &tm);
    RECT area = rect_;
    InflateRect(&area, -2, -2);
    area.top -= tm.tmInternalLeading;
    const int shift = pressed ? 1 : 0;
    GraphicUtil::DrawShadowText(label_, t.GetColor(0), t.GetColor(12), t.GetColor(13), hdc, area,
                                DT_NOPREFIX | DT_CENTER, shift, shift);
    if (pressed)
      DrawBevelRect(t.GetColor(5), t.GetColor(0), t.GetColor(5), t.GetColor(0), hdc, rect_, true, false);
    else
      DrawBevelRect(t.GetColor(18), t.GetColor(10), t.GetColor(5), t.GetColor(0), hdc, rect_, true, false);
  }

 private:
  std::string label_ = " ";
  int shade_;
};

// "Enter", "Shift", "BS": a key press of their virtual key.
class CStrBtn final : public CStrEntryWnd::CCharBtn {
 public:
  CStrBtn(const char* label, WPARAM vk) : CCharBtn(-2), vk_(vk) { SetLabel(label); }
  void OnClick() override { PressKey(vk_); }

 private:
  WPARAM vk_;
};

// The close button: Escape.
class CCloseBtn final : public BtnMgr::CBtnItem {
 public:
  explicit CCloseBtn(const CStrEntryWnd& owner) : owner_(owner) {}
  ~CCloseBtn() override {
    if (font_) DeleteObject(font_);
  }
  void SetRect(const RECT& rect) override {
    rect_ = rect;
    SwapFont(font_, MakeMarlett(rect.bottom - rect.top - 2));
  }
  void OnClick() override { PressKey(VK_ESCAPE); }
  void Draw(HDC hdc, bool, bool pressed, bool) override {
    const int offset = owner_.HasFocus() ? 6 : 0;
    const GradientTable t = GreyTable(offset);
    GraphicUtil::FillGradientRect(t.GetColor(9), t.GetColor(6), hdc, rect_, true, false);
    const int saved = SaveDC(hdc);
    SelectObject(hdc, font_);
    const int shift = pressed ? 1 : 0;
    GraphicUtil::DrawShadowText("r", offset <= 3 ? t.GetColor(17) : t.GetColor(-1), t.GetColor(7), t.GetColor(8), hdc,
                                rect_, DT_CENTER, shift, shift);
    RestoreDC(hdc, saved);
    if (!pressed) DrawBevelRect(t.GetColor(15), t.GetColor(10), t.GetColor(5), t.GetColor(0), hdc, rect_, true, false);
  }

 private:
  const CStrEntryWnd& owner_;
  HFONT font_ = nullptr;
};

// ---- window -----------------------------------------------------------------------

CStrEntryWnd::CStrEntryWnd() : grid_(buttons_) {
  auto close = std::make_unique<CCloseBtn>(*this);
  close_ = close.get();
  buttons_.AddItem(std::move(close));
  for (int i = 0; i < kCharKeys; ++i) {
    auto key = std::make_unique<CCharBtn>();
    chars_.push_back(key.get());
    buttons_.AddItem(std::move(key));
  }
  for (auto [label, vk] : {std::pair{"Enter", VK_F8}, std::pair{"Shift", VK_F6}, std::pair{"BS", VK_BACK}}) {
    auto key = std::make_unique<CStrBtn>(label, vk);
    specials_.push_back(key.get());
    buttons_.AddItem(std::move(key));
  }
}

CStrEntryWnd::~CStrEntryWnd() {
  Destroy();
  if (font_) DeleteObject(font_);
}

BtnMgr::CBtnItem& CStrEntryWnd::CharKey(int i) { return *chars_.at(static_cast<size_t>(i)); }
BtnMgr::CBtnItem& CStrEntryWnd::SpecialKey(int i) { return *specials_.at(static_cast<size_t>(i)); }
BtnMgr::CBtnItem& CStrEntryWnd::CloseKey() { return *close_; }
std::string CStrEntryWnd::KeyLabel(int i) const { return chars_.at(static_cast<size_t>(i))->Label(); }

HWND CStrEntryWnd::Create(HWND parent, int id) {
  RegisterEntryClass(kStrEntryClass, &Proc);
  return CreateWindowEx(0, kStrEntryClass, "", WS_CHILD, 0, 0, 0, 0, parent,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, this);
}

void CStrEntryWnd::Destroy() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void CStrEntryWnd::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  SetFocus(hwnd_);
}

void CStrEntryWnd::Hide() { ShowWindow(hwnd_, SW_HIDE); }

void CStrEntryWnd::ReturnFocus() {
  if (HWND parent = GetParent(hwnd_)) SetFocus(parent);
}

void CStrEntryWnd::ShowEntry(EntryMgr::IStrEntryInfo* info, bool closeOnCommit) {
  info_ = info;
  closeOnCommit_ = closeOnCommit;
  Refresh(true);
  Show();
}

void CStrEntryWnd::Refresh(bool force) {
  if (!force && GetFocus() == edit_) return;
  if (!info_ || !edit_) return;
  SendMessage(edit_, EM_LIMITTEXT, static_cast<WPARAM>(info_->GetMaxLength()), 0);
  SetWindowText(edit_, info_->GetValue().c_str());
  SendMessage(edit_, EM_SETSEL, 0, -1);
  SendMessage(edit_, EM_SCROLLCARET, 0, 0);
}

void CStrEntryWnd::Commit() {
  if (info_) info_->SetValue(compat_win::WindowText(edit_));
  if (closeOnCommit_) Hide();
  ReturnFocus();
}

void CStrEntryWnd::ToggleShift() {
  shifted_ = !shifted_;
  const char* row = shifted_ ? kShiftRow : kPlainRow;
  for (int i = 0; i < kCharKeys; ++i) chars_[static_cast<size_t>(i)]->SetLabel(std::string(1, row[i]));
  buttons_.InvalidateAll();
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

bool CStrEntryWnd::HasFocus() const {
  HWND focus = GetFocus();
  return focus && (focus == hwnd_ || focus == edit_);
}

void CStrEntryWnd::LayoutKeys() {
  RECT client;
  GetClientRect(hwnd_, &client);
  const double W = client.right;
  const double H = client.bottom;
  constexpr int kCells = kCharKeys + 6;  // each special key takes two cells
  double best = -1;
  for (int rows = 2;; ++rows) {
    const int cols = (kCells + rows - 2) / (rows - 1);
    if (cols < 6) break;
    const double a = 0.7 * W / cols;
    const double b = H / rows;
    const double score = std::min(a, b) / std::max(a, b);
    if (score > best) {
      best = score;
      rows_ = rows;
      cols_ = cols;
    }
  }
  RECT r = client;
  InflateRect(&r, -3, -3);
  const int rowH = (r.bottom - r.top) / rows_;
  close_->SetRect(RECT{r.right - rowH + 3, r.top, r.right, r.top + rowH - 3});
  MoveWindow(edit_, r.left, r.top, r.right - rowH - r.left, rowH - 3, FALSE);
  HFONT fresh = MakeTahoma(rowH - 3);
  SendMessage(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(fresh), FALSE);
  SwapFont(font_, fresh);
  const RECT keys{r.left, r.top + rowH + 3, r.right + 3, r.bottom + 3};
  grid_.SetGrid(cols_, rows_ - 1);
  const double cw = static_cast<double>(keys.right - keys.left) / cols_ - 3;
  const double ch = static_cast<double>(keys.bottom - keys.top) / (rows_ - 1) - 3;
  std::vector<std::pair<int, RECT>> spare;
  int index = 0;
  if (cw > 0 && ch > 0) {
    for (double y = keys.top; y + 0.5 < keys.bottom; y += ch + 3)
      for (double x = keys.left; x + 0.5 < keys.right; x += cw + 3, ++index) {
        const RECT cell{static_cast<LONG>(x + 0.5), static_cast<LONG>(y + 0.5), static_cast<LONG>(x + cw + 0.5),
                        static_cast<LONG>(y + ch + 0.5)};
        if (index < kCharKeys) {
          chars_[static_cast<size_t>(index)]->SetRect(cell);
          grid_.SetCell(index, chars_[static_cast<size_t>(index)]);
        } else {
          spare.emplace_back(index, cell);
        }
      }
  }
  if (spare.size() >= 6) {
    // From the end: Enter, Shift, BS, two cells each.
    for (size_t k = 0; k < specials_.size(); ++k) {
      const auto& later = spare[spare.size() - 1 - 2 * k];
      const auto& earlier = spare[spare.size() - 2 - 2 * k];
      specials_[k]->SetRect(RECT{earlier.second.left, later.second.top, later.second.right, later.second.bottom});
      grid_.SetCell(earlier.first, specials_[k]);
      grid_.SetCell(later.first, specials_[k]);
    }
  }
  buttons_.InvalidateAll();
}

void CStrEntryWnd::Draw(HDC hdc) {
  const bool textFocus = HasFocus() && !grid_.IsHotInGrid();
  const GradientTable t = GreyTable(textFocus ? 6 : 0);
  const GradientTable g = GreyTable(0);
  const int saved = SaveDC(hdc);
  SelectObject(hdc, font_);
  RECT client;
  GetClientRect(hwnd_, &client);
  RECT edit;
  GetWindowRect(edit_, &edit);
  RECT origin;
  GetWindowRect(hwnd_, &origin);
  OffsetRect(&edit, -origin.left, -origin.top);
  if (info_) {
    const std::string title = info_->GetTitle();
    SIZE size{};
    GetTextExtentPoint32(hdc, title.c_str(), static_cast<int>(title.size()), &size);
    if (size.cx >= 1 && edit.left != client.left + size.cx + 12) {
      edit.left = client.left + size.cx + 12;
      MoveWindow(edit_, edit.left, edit.top, edit.right - edit.left, edit.bottom - edit.top, TRUE);
    }
  }
  const RECT band{client.left, client.top, client.right, edit.bottom + 3};
  GraphicUtil::FillGradientRect(t.GetColor(10), t.GetColor(5), hdc, band, true, false);
  RECT frame = edit;
  InflateRect(&frame, 1, 1);
  DrawBevelRect(t.GetColor(6), t.GetColor(1), t.GetColor(16), t.GetColor(11), hdc, frame, true, false);
  RECT closeFrame = *close_->GetData();
  InflateRect(&closeFrame, 1, 1);
  DrawBevelRect(t.GetColor(6), t.GetColor(1), t.GetColor(16), t.GetColor(11), hdc, closeFrame, true, false);
  DrawBevelRect(t.GetColor(16), t.GetColor(12), t.GetColor(6), t.GetColor(1), hdc, band, true, false);
  if (info_) {
    RECT title{band.left, band.top, frame.left + 1, band.bottom};
    InflateRect(&title, -3, -3);
    GraphicUtil::DrawShadowText(info_->GetTitle(), textFocus ? RGB(0, 0, 0) : RGB(255, 255, 255), t.GetColor(7),
                                t.GetColor(8), hdc, title, DT_CENTER, 0, 0);
  }
  const RECT keys{client.left, band.bottom, client.right, client.bottom};
  if (buttons_.IsRedrawAll()) GraphicUtil::FillGradientRect(g.GetColor(10), g.GetColor(6), hdc, keys, true, false);
  buttons_.MarkChanged(close_);
  buttons_.Draw(hdc, false);
  for (CCharBtn* key : chars_) {
    RECT r = *key->GetData();
    InflateRect(&r, 1, 1);
    GraphicUtil::DrawFrameRect(hdc, r, g.GetColor(3), g.GetColor(11));
  }
  for (CCharBtn* key : specials_) {
    RECT r = *key->GetData();
    InflateRect(&r, 1, 1);
    GraphicUtil::DrawFrameRect(hdc, r, g.GetColor(3), g.GetColor(11));
  }
  DrawBevelRect(g.GetColor(16), g.GetColor(10), g.GetColor(6), g.GetColor(1), hdc, keys, true, false);
  RestoreDC(hdc, saved);
  Refresh(false);
}

void CStrEntryWnd::OnPaint() {
  PaintBuffered(hwnd_, buffers_, [this](HDC pane, bool fresh) {
    if (fresh) buttons_.InvalidateAll();
    Draw(pane);
  });
}

LRESULT CStrEntryWnd::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CFpStatusGuard fp;
  auto* self = ObjectOf<CStrEntryWnd>(hwnd, msg, lParam);
  if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
  if (msg == WM_NCCREATE) self->hwnd_ = hwnd;
  return self->OnMessage(msg, wParam, lParam);
}

LRESULT CStrEntryWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_CREATE:
      edit_ = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 0, 0, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(kStrEditId)), nullptr, nullptr);
      if (!edit_) return -1;
      SetWindowLongPtr(edit_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      editBase_ = reinterpret_cast<WNDPROC>(SetWindowLongPtr(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc)));
      ToggleShift();
      buffers_.SetBitmap(hwnd_, std::make_unique<GraphicUtil::CDIBitmap>(1));
      return 0;
    case WM_SIZE:
      buffers_.ResizeBitmaps(hwnd_, LOWORD(static_cast<uintptr_t>(lParam)),
                                               HIWORD(static_cast<uintptr_t>(lParam)));
      LayoutKeys();
      return 0;
    case WM_SETFOCUS:
      SetFocus(edit_);
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_PAINT: OnPaint(); return 0;
    case WM_MOUSEMOVE: buttons_.OnMouseMove(hwnd_, pt); return 0;
    case WM_LBUTTONUP: buttons_.OnLButtonUp(hwnd_, pt); return 0;
    case WM_LBUTTONDOWN:
      if (!HasFocus()) SetFocus(hwnd_);
      buttons_.OnLButtonDown(hwnd_, pt);
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lParam) == edit_ && (HIWORD(wParam) == EN_SETFOCUS || HIWORD(wParam) == EN_KILLFOCUS)) {
        grid_.Reset();
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
      return 0;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      edit_ = nullptr;
      return 0;
    default: return DefWindowProc(hwnd_, msg, wParam, lParam);
  }
}

LRESULT CStrEntryWnd::EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CFpStatusGuard fp;
  auto* self = reinterpret_cast<CStrEntryWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  return self ? self->OnEditMessage(msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CStrEntryWnd::OnEditMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND edit = edit_;
  WNDPROC base = editBase_;
  if (msg == WM_KEYDOWN) {
    switch (wParam) {
      case VK_RETURN:
        if (grid_.IsHotInGrid())
          buttons_.GetHot()->OnClick();
        else
          Commit();
        return 0;
      case VK_F8: Commit(); return 0;
      case VK_ESCAPE: Hide(); return 0;
      case VK_F6: ToggleShift(); return 0;
      case VK_LEFT:
      case VK_RIGHT:
        if (!grid_.IsHotInGrid()) break;
        grid_.Move(true, wParam == VK_RIGHT);
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
      case VK_UP:
      case VK_DOWN:
        grid_.Move(false, wParam == VK_DOWN);
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
      default: break;
    }
  } else if (msg == WM_CHAR && (wParam == VK_TAB || wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    return 0;
  } else if (msg == WM_NCDESTROY) {
    edit_ = nullptr;
  }
  return CallWindowProc(base, edit, msg, wParam, lParam);
}

}  // namespace EntryWnd
