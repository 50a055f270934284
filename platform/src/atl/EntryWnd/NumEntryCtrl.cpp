/*
 * Runs a numeric entry field: a subclassed EDIT control inside a host window whose frame lays it
 * out and paints around it. Typed and pasted characters pass through a small number grammar, and
 * the text becomes a value on commit, through the info object given to SetInfo, after which it is
 * shown again with its unit. The arrow and page keys step the value directly. The edit reports
 * Enter and key presses to the host by WM_NOTIFY; the host passes a commit on to its own parent,
 * then hides if asked and returns the focus. Losing the focus drops whatever was not committed.
 */
#include "EntryWnd/NumEntryCtrl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "EntryWindows.h"
#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "graphicutil/g_util_win32.h"
#include "stx/assert.h"
#include "win/dialog.h"
#include "win/win.h"

namespace EntryWnd {
namespace {

constexpr const char* kCtrlClass = "EntryWnd.NumEntryCtrl";
// The SI prefix keys; the one at position p stands for 1000^(p - 8), the
// blank for 1.
constexpr std::string_view kPrefixKeys = "yzafpnum kMGTPEZY";
// With 17 keys the blank sits at index 8, so k at 9 stands for 1000^1 and m at 7 for 1000^-1.
static_assert(kPrefixKeys.size() == 17);

// The Control characters the edit itself takes: select all, copy, cut,
// undo. Control+V (0x16) is pasted through the grammar.
bool IsEditCommand(WPARAM ch) { return ch == 0x01 || ch == 0x03 || ch == 0x18 || ch == 0x1A; }
constexpr WPARAM kPasteChar = 0x16;

// The case matters: a small e belongs to the number, while a capital E is the prefix key for
// 1000^6.
bool IsEntryChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == MathUtil::kMicroSign; }
// Bit 30 of a key message's lParam: the key was already down (auto-repeat).
bool IsRepeat(LPARAM lParam) { return (static_cast<uintptr_t>(lParam) & 0x40000000u) != 0; }

struct Selection {
  int start;
  int end;
};

Selection GetSelection(HWND edit) {
  DWORD start = 0;
  DWORD end = 0;
  SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {static_cast<int>(start), static_cast<int>(end)};
}

}  // namespace

// ---- edit -------------------------------------------------------------------------

CNumEdit::~CNumEdit() {
  // An edit control does not own the font it gets by WM_SETFONT, so the one made in WM_SIZE is
  // deleted here.
  if (font_) DeleteObject(font_);
}

HWND CNumEdit::Create(HWND parent, int id) {
  hwnd_ = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  if (!hwnd_) return nullptr;
  // The object pointer goes in before the procedure is swapped, because Proc looks it up there and
  // would bypass the edit's own procedure if it found null.
  SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  base_ = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  SendMessage(hwnd_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  UpdateText();
  return hwnd_;
}

void CNumEdit::SetInfo(EntryMgr::INumEntryInfo* info, bool applyOnStep) {
  info_ = info;
  applyOnStep_ = applyOnStep;
  Reload();
}

std::string CNumEdit::Text() const { return compat_win::WindowText(hwnd_); }

void CNumEdit::SetText(const std::string& text, int selStart, int selEnd) {
  SetWindowText(hwnd_, text.c_str());
  SendMessage(hwnd_, EM_SETSEL, static_cast<WPARAM>(selStart), selEnd);
  SendMessage(hwnd_, EM_SCROLLCARET, 0, 0);
}

// Overwrites value_ with the stored value, which is how typed text and unapplied steps are
// discarded when the focus leaves. Without an info the present text is kept and selected.
void CNumEdit::Reload() {
  if (info_) {
    value_ = info_->GetValue();
    if (hwnd_) SendMessage(hwnd_, EM_SETPASSWORDCHAR, info_->IsSecured() ? '*' : 0, 0);
  }
  UpdateText();
}

void CNumEdit::UpdateText() {
  if (!hwnd_) return;
  const std::string text = info_ ? info_->FormatValue(value_) + info_->GetUnit() : Text();
  // Selects the whole text, so the next digit typed replaces the old number.
  SetText(text, 0, -1);
}

void CNumEdit::Commit() {
  if (!hwnd_ || !info_) return;
  // A field without a digit (emptied, or a lone sign or point) holds no
  // number: the value stays and is shown again.
  const std::string text = Text();
  if (std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    value_ = info_->ParseValue(text);
    info_->SetValue(value_);
  }
  // Reads the value back from the info, so an adjustment made there becomes visible before the
  // parent hears of the commit.
  Reload();
  HWND parent = GetParent(hwnd_);
  if (STX_VERIFY_MSG(IsWindow(parent), "numeric edit committed without a parent window"))
    NotifyParent(hwnd_, NM_RETURN);
}

// Text with a blank or a letter in it already carries a unit, a prefix or an exponent, so it is
// committed as it stands. Otherwise the key is appended, so 2.5 and k are parsed as 2.5k. The
// result has to go into the field first, because Commit reads the text and not value_. An empty
// field counts as 0 here, whereas a plain Commit would leave the value alone.
void CNumEdit::CommitWithSuffix(char prefix) {
  const std::string text = Text();
  const bool formatted =
      std::any_of(text.begin(), text.end(), [](char c) { return c == ' ' || IsLetter(c); });
  if (!formatted && info_) {
    value_ = text.empty() ? 0.0 : MathUtil::ParseEngNumber(text + prefix);
    UpdateText();
  }
  Commit();
}

// Reduces the text to the characters of a number and moves the selection along. It also reports
// whether the removal already did the work of a Backspace or Delete. Take "12 mV" with unit "V"
// and the caret at 5: cutting the unit sets backspaceDone and moves the caret to 4, then the blank
// and the m go, which leaves "12" with the caret at 2.
CNumEdit::Stripped CNumEdit::StripToNumber() {
  Stripped done;
  if (!info_) return done;
  std::string text = Text();
  Selection sel = GetSelection(hwnd_);
  const bool hadSelection = sel.start != sel.end;
  const std::string unit = info_->GetUnit();
  // The unit is cut as a whole before the loop below, which would keep any number character in it:
  // "deg" would leave its e behind.
  if (!unit.empty() && text.size() >= unit.size() && text.compare(text.size() - unit.size(), unit.size(), unit) == 0) {
    text.resize(text.size() - unit.size());
    const int end = static_cast<int>(text.size());
    if (!hadSelection && sel.start > end) {
      done.backspaceDone = true;
      sel = {end, end};
    } else {
      sel = {std::min(sel.start, end), std::min(sel.end, end)};
    }
  }
  for (size_t i = 0; i < text.size();) {
    if (IsEntryChar(text[i])) {
      ++i;
      continue;
    }
    const int at = static_cast<int>(i);
    // A stray character right after the caret is the one Delete would take, and one right before
    // it is the one Backspace would take.
    if (sel.start == sel.end) {
      if (at == sel.start) done.deleteDone = true;
      if (at + 1 == sel.start) done.backspaceDone = true;
    }
    // Positions beyond the erased character move down by one, while i stays, since the next
    // character has slid into its place.
    if (sel.start > at) --sel.start;
    if (sel.end > at) --sel.end;
    text.erase(i, 1);
  }
  SetText(text, sel.start, sel.end);
  // A selection that has collapsed covered nothing but stripped characters, so the stripping was
  // the deletion.
  if (hadSelection && sel.start == sel.end) done.backspaceDone = done.deleteDone = true;
  return done;
}

// Deletes the selected text, as typing over it would, then adds or removes the leading minus and
// keeps the caret beside the same digit: "12" with the caret at 2 becomes "-12" with the caret at
// 3.
void CNumEdit::ToggleSign() {
  std::string text = Text();
  const Selection sel = GetSelection(hwnd_);
  text.erase(static_cast<size_t>(sel.start), static_cast<size_t>(sel.end - sel.start));
  int caret = sel.start;
  if (!text.empty() && text[0] == '-') {
    text.erase(0, 1);
    caret = std::max(caret - 1, 0);
  } else {
    text.insert(0, 1, '-');
    ++caret;
  }
  SetText(text, caret, caret);
}

// A character the grammar has no place for is refused where the user
// sees it (the status line says why), so that no typed character is lost
// without a word while the rest of the number goes in.
void CNumEdit::Refuse() {
  if (ScpiMgr::IEntryCtrl* ctrl = ScpiEntry::GetEntryCtrl())
    ctrl->OnValueRefused(scpi_errors::ScpiErrorCode(scpi_errors::kInvalidCharacterInNumber));
}

bool CNumEdit::AfterExponent() {
  const Selection sel = GetSelection(hwnd_);
  const std::string text = Text();
  return sel.start == sel.end && sel.start > 0 && text[static_cast<size_t>(sel.start) - 1] == 'e';
}

// "e" starts the exponent once the number has a digit; "+" and "-" right
// after it are its sign. Anywhere else "+" makes the number positive.
LRESULT CNumEdit::OnExponentChar(char ch, LPARAM lParam) {
  // Stripping comes first so that an e found below belongs to the number and not to its unit.
  StripToNumber();
  const std::string text = Text();
  const Selection sel = GetSelection(hwnd_);
  if (ch == 'e') {
    const size_t e = text.find('e');
    // A second e is accepted if the selection it will overwrite covers the first. The first digit
    // must also lie before the insertion point: in "12" the digit at 0 allows an e at caret 2 but
    // not at caret 0.
    const bool replaced = e != std::string::npos && static_cast<int>(e) >= sel.start && static_cast<int>(e) < sel.end;
    const auto digit = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if ((e != std::string::npos && !replaced) || digit == text.end() || digit - text.begin() >= sel.start) {
      Refuse();
      return 0;
    }
    return Default(WM_CHAR, static_cast<WPARAM>(ch), lParam);
  }
  if (AfterExponent()) return Default(WM_CHAR, static_cast<WPARAM>(ch), lParam);
  if (!text.empty() && text[0] == '-') ToggleSign();
  return 0;
}

// The clipboard's first line, typed; a prefix key in it commits, and ends
// the paste.
void CNumEdit::Paste(LPARAM lParam) {
  for (const char c : compat_win::ClipboardText()) {
    // A character may commit, and the parent may destroy the window in response; hwnd_ is then
    // null and the paste must stop.
    if (c == '\r' || c == '\n' || !hwnd_) break;
    OnChar(static_cast<unsigned char>(c), lParam);
    // Pasting "2.5kHz" types 2.5 and commits at the k, so the rest is not reached.
    if (kPrefixKeys.find(c) != std::string_view::npos) break;
  }
}

// Sorts a typed character. Edit commands go straight to the base control, a prefix key commits, e
// and + go to OnExponentChar, and other printable characters outside the grammar are refused.
// Digits, Backspace, minus and point continue to the lower half, where the unit is stripped before
// the base control changes the text.
LRESULT CNumEdit::OnChar(WPARAM wParam, LPARAM lParam) {
  if (IsEditCommand(wParam)) return Default(WM_CHAR, wParam, lParam);
  if (wParam == kPasteChar) {
    Paste(lParam);
    return 0;
  }
  const char ch = static_cast<char>(wParam);
  const bool digit = ch >= '0' && ch <= '9';
  if (!digit && wParam != VK_BACK && ch != '-' && ch != '.') {
    if (kPrefixKeys.find(ch) != std::string_view::npos) {
      CommitWithSuffix(ch);
    } else if (ch == 'e' || ch == '+') {
      return OnExponentChar(ch, lParam);
    } else if (static_cast<unsigned char>(ch) >= ' ') {
      // Characters above 0x7F arrive here too, since the unsigned cast keeps them from comparing
      // as negative.
      Refuse();  // control characters (Enter, Escape, Tab) come as keys
    }
    return 0;
  }
  const Stripped done = StripToNumber();
  // The character Backspace was aimed at is already gone; passing the key on would take a digit as
  // well.
  if (wParam == VK_BACK && done.backspaceDone) return 0;
  // Right after an e the minus is inserted as the exponent's sign. Elsewhere it flips the sign of
  // the number, wherever the caret stands.
  if (ch == '-' && AfterExponent()) return Default(WM_CHAR, wParam, lParam);
  if (ch == '-' || (wParam == VK_BACK && GetSelection(hwnd_).start == 0)) {
    ToggleSign();
    return 0;
  }
  if (ch == '.') {
    const std::string text = Text();
    const size_t dot = text.find('.');
    const size_t e = text.find('e');
    const Selection sel = GetSelection(hwnd_);
    // A second point passes if the selection covers the first. A point behind the exponent mark is
    // refused: in "1e3" with the caret at 3, the e at 1 lies before it.
    const bool replaced = dot != std::string::npos && static_cast<int>(dot) >= sel.start && static_cast<int>(dot) < sel.end;
    if ((dot != std::string::npos && !replaced) || (e != std::string::npos && static_cast<int>(e) < sel.start)) {
      Refuse();
      return 0;
    }
  }
  return Default(WM_CHAR, wParam, lParam);
}

// Keeps the minus in front when a character is typed before it. Typing 5 at the start of "-2"
// gives "5-2", which is turned into "-52" with the caret behind the 5. In "1e-3" the minus is at
// index 2 and stays. After the swap it is at 0, so a change notice raised by SetText ends at the
// test.
void CNumEdit::OnTextChanged() {
  std::string text = Text();
  const size_t minus = text.find('-');
  if (minus != 1) return;
  std::swap(text[0], text[1]);
  SetText(text, 2, 2);
}

LRESULT CNumEdit::OnKeyDown(WPARAM key, LPARAM lParam) {
  NMKEY nm{{hwnd_, static_cast<UINT_PTR>(GetWindowLongPtr(hwnd_, GWLP_ID)), NM_KEYDOWN}, static_cast<UINT>(key),
           HIWORD(static_cast<uintptr_t>(lParam))};
  // The parent sees the key before the edit acts on it and may destroy the window while handling
  // it, hence the IsWindow test that follows.
  if (HWND parent = GetParent(hwnd_)) SendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
  if (!IsWindow(hwnd_)) return 0;
  switch (key) {
    case VK_RETURN: Commit(); return 0;
    case VK_PRIOR: StepCoarse(true); return 0;
    case VK_NEXT: StepCoarse(false); return 0;
    case VK_UP:
    case VK_DOWN: {
      repeatCount_ = IsRepeat(lParam) ? repeatCount_ + 1 : 0;
      // Holding the key speeds up the steps: counts 0 to 19 use mode 0, 20 to 60 mode 1 and later
      // ones mode 2, which StepFine turns into the factors 1, 2 and 5. A fresh press starts again
      // at 0.
      const int mode = repeatCount_ < 20 ? 0 : repeatCount_ <= 60 ? 1 : 2;
      StepFine(key == VK_UP, mode, 1);
      return 0;
    }
    case VK_DELETE:
      if (StripToNumber().deleteDone) return 0;
      return Default(WM_KEYDOWN, key, lParam);
    default: return Default(WM_KEYDOWN, key, lParam);
  }
}

void CNumEdit::TakeFocus() {
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
}

void CNumEdit::StepCoarse(bool up) {
  TakeFocus();
  if (!info_) return;
  // Steps start from value_ and not from the text, so digits typed but not committed are replaced
  // by the stepped value.
  value_ = info_->StepValue(value_, up);
  ApplyStep();
  UpdateText();
}

void CNumEdit::StepFine(bool up, int mode, int count) {
  TakeFocus();
  if (!info_) return;
  static constexpr unsigned char kFactors[] = {1, 2, 5};
  if (!STX_VERIFY_MSG(mode >= 0 && mode <= 2, "step mode outside 0..2")) return;
  for (int i = 0; i < count; ++i) {
    const double next = info_->StepValueEx(value_, up, kFactors[mode]);
    // The step no longer moves the value, so the rest of the count is dropped.
    if (next == value_) break;
    value_ = next;
  }
  // Applied once after the loop, so the info gets the final value and none of the intermediate
  // ones.
  ApplyStep();
  UpdateText();
}

// With applyOnStep_ the value goes to the info at once and is read back as stored there. Otherwise
// it stays pending in value_: a commit of the displayed text stores it, and losing the focus drops
// it.
void CNumEdit::ApplyStep() {
  if (applyOnStep_ && info_) {
    info_->SetValue(value_);
    value_ = info_->GetValue();
  } else {
    value_ = MathUtil::ClampRound(value_, -1e18, 1e18, 1e-18);
  }
}

LRESULT CNumEdit::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProc(base_, hwnd_, msg, wParam, lParam);
}

LRESULT CNumEdit::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CFpStatusGuard fp;
  auto* self = reinterpret_cast<CNumEdit*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  return self ? self->OnMessage(msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CNumEdit::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CHAR: return OnChar(wParam, lParam);
    // Caught here so that a paste that does not come from Control+V obeys the grammar too; 1 is
    // the repeat count handed on with the characters.
    case WM_PASTE: Paste(1); return 0;
    case WM_KEYDOWN: return OnKeyDown(wParam, lParam);
    // Breaks instead of returning, because the base control must also see the message to give up
    // its caret.
    case WM_KILLFOCUS: Reload(); break;
    case WM_SIZE: {
      RECT rc;
      GetClientRect(hwnd_, &rc);
      HFONT fresh = MakeTahoma(rc.bottom - rc.top);
      // The edit switches to the new font before SwapFont deletes the old one, so it does not hold
      // a deleted handle.
      SendMessage(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(fresh), TRUE);
      SwapFont(font_, fresh);
      break;
    }
    case WM_NCDESTROY: {
      // Default passes hwnd_ to the base procedure for its final cleanup, so the handle is cleared
      // afterwards.
      const LRESULT r = Default(msg, wParam, lParam);
      hwnd_ = nullptr;
      return r;
    }
    default: break;
  }
  return Default(msg, wParam, lParam);
}

// ---- frame ------------------------------------------------------------------------

void CNumEntryFrmBase::Layout() {
  if (!ctrl_) return;
  RECT rc;
  GetClientRect(ctrl_->GetHwnd(), &rc);
  ctrl_->PlaceChildren(rc);
}
void CNumEntryFrmBase::Paint(HDC) {}
void CNumEntryFrmBase::OnLButtonDown(POINT) {}
void CNumEntryFrmBase::OnMouseMove(POINT) {}
void CNumEntryFrmBase::OnLButtonUp(POINT) {}
void CNumEntryFrmBase::OnMouseLeave() {}

// ---- control ----------------------------------------------------------------------

CNumEntryCtrl::CNumEntryCtrl(int spinWidth1, int spinWidth2, CNumEntryFrmBase* frame)
    : spinWidth1_(spinWidth1), spinWidth2_(spinWidth2), frame_(frame ? frame : &defaultFrame_) {
  defaultFrame_.SetCtrl(this);  // a given frame may not be built yet: it knows its control itself
}

// The window's procedure holds a pointer to this object, so the window has to go while the members
// still exist.
CNumEntryCtrl::~CNumEntryCtrl() { Destroy(); }

HWND CNumEntryCtrl::Create(HWND parent, int id) {
  RegisterEntryClass(kCtrlClass, &Proc);
  id_ = id;
  // The window starts hidden and without size. Proc stores the object and hwnd_ at WM_NCCREATE, so
  // both are there when WM_CREATE builds the edit.
  return CreateWindowEx(0, kCtrlClass, "", WS_CHILD, 0, 0, 0, 0, parent,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, this);
}

void CNumEntryCtrl::Destroy() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void CNumEntryCtrl::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  SetFocus(edit_.GetHwnd());
}

void CNumEntryCtrl::Relayout() {
  if (hwnd_) frame_->Layout();
}

void CNumEntryCtrl::Open(EntryMgr::INumEntryInfo* info, bool applyOnStep, bool closeOnEnter) {
  // The info comes before the layout, because a frame may reserve room for the info's title.
  edit_.SetInfo(info, applyOnStep);
  closeOnEnter_ = closeOnEnter;
  Relayout();
  Show();
}

void CNumEntryCtrl::Step(bool up, int mode, int count) {
  if (!STX_VERIFY_MSG(mode >= 0 && mode <= 2, "step mode outside 0..2")) return;
  edit_.StepFine(up, mode, count);
}

bool CNumEntryCtrl::HasFocus() const {
  HWND focus = GetFocus();
  return focus && (focus == edit_.GetHwnd() || focus == hwnd_);
}

void CNumEntryCtrl::Refresh(bool force) {
  // OnPaint refreshes without force, so a repaint must not wipe out what the user is typing.
  if (!force && GetFocus() == edit_.GetHwnd()) return;
  edit_.Reload();
}

std::string CNumEntryCtrl::GetTitle() const {
  EntryMgr::INumEntryInfo* info = const_cast<CNumEdit&>(edit_).GetInfo();
  return info ? info->GetTitle() : std::string();
}

void CNumEntryCtrl::SetSpinWidths(int w1, int w2) {
  spinWidth1_ = w1;
  spinWidth2_ = w2;
}

void CNumEntryCtrl::PlaceChildren(const RECT& rect) {
  if (!edit_.GetHwnd()) return;
  RECT er;
  GetClientRect(edit_.GetHwnd(), &er);
  // A negative width means automatic, taken from the edit's present height: at 20 high the widths
  // are 16 and 32, and the edit gets 48 less than the rectangle.
  const int w1 = spinWidth1_ >= 0 ? spinWidth1_ : static_cast<int>(0.809 * (er.bottom - er.top));
  const int w2 = spinWidth2_ >= 0 ? spinWidth2_ : 2 * w1;
  MoveWindow(edit_.GetHwnd(), rect.left, rect.top, std::max(0, static_cast<int>(rect.right - rect.left) - w1 - w2),
             rect.bottom - rect.top, FALSE);
}

HFONT CNumEntryCtrl::GetEditFont() const {
  return edit_.GetHwnd() ? reinterpret_cast<HFONT>(SendMessage(edit_.GetHwnd(), WM_GETFONT, 0, 0)) : nullptr;
}

void CNumEntryCtrl::NotifyParent(UINT code) { EntryWnd::NotifyParent(hwnd_, code); }

LRESULT CNumEntryCtrl::OnNotify(const NMHDR& hdr) {
  if (hdr.hwndFrom != edit_.GetHwnd()) return 0;
  if (hdr.code == NM_RETURN) {
    // The parent has dealt with the commit before the control hides and the focus moves.
    NotifyParent(NM_RETURN);
    if (closeOnEnter_) Hide();
    ReturnFocus();
  } else if (hdr.code == NM_KEYDOWN && reinterpret_cast<const NMKEY&>(hdr).nVKey == VK_ESCAPE) {
    Hide();
    ReturnFocus();
  }
  return 0;
}

void CNumEntryCtrl::OnPaint() {
  if (frame_ == &defaultFrame_) {
    // The default frame paints nothing, so the region is validated by hand; otherwise WM_PAINT
    // would keep coming.
    ValidateRect(hwnd_, nullptr);
    Refresh(false);
    return;
  }
  Relayout();
  PaintBuffered(hwnd_, buffers_, [this](HDC pane, bool) { frame_->Paint(pane); });
  Refresh(false);
}

LRESULT CNumEntryCtrl::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CFpStatusGuard fp;
  auto* self = ObjectOf<CNumEntryCtrl>(hwnd, msg, lParam);
  if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
  if (msg == WM_NCCREATE) self->hwnd_ = hwnd;
  return self->OnMessage(msg, wParam, lParam);
}

LRESULT CNumEntryCtrl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_CREATE:
      // Returning -1 makes CreateWindowEx destroy the window and return null.
      if (!edit_.Create(hwnd_, kNumEditId)) return -1;
      buffers_.SetBitmap(hwnd_, std::make_unique<GraphicUtil::CDIBitmap>(1));
      Relayout();
      return 0;
    case WM_SIZE:
      buffers_.ResizeBitmaps(hwnd_, LOWORD(static_cast<uintptr_t>(lParam)),
                                               HIWORD(static_cast<uintptr_t>(lParam)));
      Relayout();
      return 0;
    case WM_SETFOCUS: SetFocus(edit_.GetHwnd()); return 0;
    case WM_PAINT: OnPaint(); return 0;
    case WM_LBUTTONDOWN:
      // The edit needs the focus before the frame sees the click, since step buttons post their
      // keys to the focused window.
      if (!HasFocus()) SetFocus(edit_.GetHwnd());
      frame_->OnLButtonDown(pt);
      return 0;
    case WM_MOUSEMOVE: frame_->OnMouseMove(pt); return 0;
    case WM_LBUTTONUP: frame_->OnLButtonUp(pt); return 0;
    case kMouseLeave: frame_->OnMouseLeave(); return 0;
    case WM_NOTIFY: return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lParam) == edit_.GetHwnd()) {
        switch (HIWORD(wParam)) {
          // The whole control is repainted on a focus change because a frame may pick its colours
          // by focus.
          case EN_SETFOCUS: NotifyParent(NM_SETFOCUS); InvalidateRect(hwnd_, nullptr, TRUE); break;
          case EN_KILLFOCUS: NotifyParent(NM_KILLFOCUS); InvalidateRect(hwnd_, nullptr, TRUE); break;
          case EN_CHANGE: edit_.OnTextChanged(); break;
          default: break;
        }
      }
      return 0;
    case WM_NCDESTROY: hwnd_ = nullptr; return 0;
    default: return DefWindowProc(hwnd_, msg, wParam, lParam);
  }
}

}  // namespace EntryWnd
