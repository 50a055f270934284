#pragma once
// The numeric entry control: an edit field in which the user types or
// steps one value of an entry description (EntryMgr::INumEntryInfo), laid
// out and painted by a frame. The edit implements the entry grammar:
// digits, "-" (toggles the sign), "+" (makes it positive), "." (once, in
// the mantissa), "e" (once, after a digit: the exponent, whose sign "-"
// or "+" right after it types), backspace, the SI prefix keys
// "yzafpnum kMGTPEZY" (commit the number times the prefix; a blank
// commits it as typed), Enter (commit; a field without a digit leaves the
// value), Up/Down (fine steps, faster while a key is held), Page Up/Page
// Down (coarse steps), Escape (closes). Any other printable character is
// refused: the text stays and the entry control (ScpiEntry's) is told
// "Invalid character in number" through OnValueRefused. Control+A, +C,
// +X and +Z select, copy, cut and undo as in every edit; Control+V (and
// WM_PASTE) types the clipboard's first line as if its characters were
// typed one by one, so the grammar takes or refuses each.
//
// What other parts call: Open (bind a description and show), Step (the
// knob), HasFocus, Refresh (the value may have changed elsewhere),
// GetTitle. Keys and characters reach the edit as WM_KEYDOWN / WM_CHAR to
// GetEditHwnd() (the window with the focus while the user works in it).
// The parent window gets WM_NOTIFY NM_RETURN after a commit by Enter, and
// NM_SETFOCUS / NM_KILLFOCUS when the edit gains or loses the focus.
//
// Thread: the UI thread only.
#include <memory>
#include <string>

#include "gdi/gdi.h"
#include "graphicutil/g_util_win32.h"

namespace EntryMgr {
class INumEntryInfo;
}

namespace EntryWnd {

class CNumEntryCtrl;

// The control ids of the edit inside the control.
constexpr int kNumEditId = 3000;

// The edit field with the entry grammar. It keeps the value shown; the
// description it edits is bound by the control's Open.
class CNumEdit {
 public:
  CNumEdit() = default;
  ~CNumEdit();
  CNumEdit(const CNumEdit&) = delete;
  CNumEdit& operator=(const CNumEdit&) = delete;

  // Makes the edit window (class "EDIT", subclassed) inside parent.
  HWND Create(HWND parent, int id);
  HWND GetHwnd() const { return hwnd_; }
  // Binds the description (not owned) and reloads.
  void SetInfo(EntryMgr::INumEntryInfo* info, bool applyOnStep);
  EntryMgr::INumEntryInfo* GetInfo() const { return info_; }
  double GetValue() const { return value_; }

  // Value from the description, masking, display.
  void Reload();
  // Shows the value and its unit, all selected (the next digit replaces it).
  void UpdateText();
  // Enter: the typed text goes to the description, which is read back.
  void Commit();
  // A prefix key: the typed number times the prefix, committed.
  void CommitWithSuffix(char prefix);
  // Page keys: one StepValue. Up/Down keys and the knob: count StepValueEx
  // at factor 1, 2 or 5 for mode 0, 1 or 2, stopping where a step changes
  // nothing.
  void StepCoarse(bool up);
  void StepFine(bool up, int mode, int count);
  // The text changed: a sign typed behind a digit moves to the front.
  void OnTextChanged();

 private:
  struct Stripped {
    bool backspaceDone = false;
    bool deleteDone = false;
  };
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnChar(WPARAM ch, LPARAM lParam);
  LRESULT OnExponentChar(char ch, LPARAM lParam);
  void Paste(LPARAM lParam);
  // The caret stands right after an "e" (the exponent's sign comes next).
  bool AfterExponent();
  void Refuse();
  LRESULT OnKeyDown(WPARAM key, LPARAM lParam);
  LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);
  Stripped StripToNumber();
  void ToggleSign();
  void ApplyStep();
  void TakeFocus();
  std::string Text() const;
  void SetText(const std::string& text, int selStart, int selEnd);

  HWND hwnd_ = nullptr;
  WNDPROC base_ = nullptr;
  EntryMgr::INumEntryInfo* info_ = nullptr;
  double value_ = 0;
  bool applyOnStep_ = false;
  int repeatCount_ = 0;
  HFONT font_ = nullptr;
};

// Lays out and paints the control around its edit. The base places the
// edit over the whole client area and draws nothing.
class CNumEntryFrmBase {
 public:
  virtual ~CNumEntryFrmBase() = default;
  virtual void Layout();
  virtual void Paint(HDC hdc);
  virtual void OnLButtonDown(POINT pt);
  virtual void OnMouseMove(POINT pt);
  virtual void OnLButtonUp(POINT pt);
  virtual void OnMouseLeave();

  void SetCtrl(CNumEntryCtrl* ctrl) { ctrl_ = ctrl; }
  CNumEntryCtrl* Ctrl() const { return ctrl_; }

 private:
  CNumEntryCtrl* ctrl_ = nullptr;
};

class CNumEntryCtrl {
 public:
  // spinWidth1/2: room kept at the right of the edit for a fine and a
  // coarse step control (negative: from the edit's height); frame: the
  // frame to use (borrowed), else the plain one.
  CNumEntryCtrl(int spinWidth1, int spinWidth2, CNumEntryFrmBase* frame = nullptr);
  virtual ~CNumEntryCtrl();
  CNumEntryCtrl(const CNumEntryCtrl&) = delete;
  CNumEntryCtrl& operator=(const CNumEntryCtrl&) = delete;

  // The control's window (hidden until Open) as a child of parent.
  HWND Create(HWND parent, int id);
  void Destroy();
  HWND GetHwnd() const { return hwnd_; }
  HWND GetEditHwnd() const { return edit_.GetHwnd(); }
  CNumEdit& Edit() { return edit_; }

  virtual void Show();
  virtual void Hide() {}
  virtual void ReturnFocus() {}
  virtual void Relayout();

  // Binds the description (borrowed; it stays until the next Open), then
  // shows the control with the focus. applyOnStep: every step is set at
  // once; closeOnEnter: Enter hides the control.
  void Open(EntryMgr::INumEntryInfo* info, bool applyOnStep, bool closeOnEnter);
  // Knob steps: mode 0, 1, 2 (factor 1, 2, 5), count steps.
  void Step(bool up, int mode, int count);
  bool HasFocus() const;
  // Reads the value again unless the user is typing (force: anyway).
  void Refresh(bool force);
  std::string GetTitle() const;

  void SetSpinWidths(int w1, int w2);
  // The edit gets rect less the step controls' room at its right.
  void PlaceChildren(const RECT& rect);
  HFONT GetEditFont() const;

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnNotify(const NMHDR& hdr);
  void OnPaint();
  void NotifyParent(UINT code);

  HWND hwnd_ = nullptr;
  int id_ = 0;
  int spinWidth1_;
  int spinWidth2_;
  CNumEdit edit_;
  CNumEntryFrmBase defaultFrame_;
  CNumEntryFrmBase* frame_;
  bool closeOnEnter_ = false;
  GraphicUtil::CPalMemDC buffers_;  // the window's back buffer
};

}  // namespace EntryWnd
