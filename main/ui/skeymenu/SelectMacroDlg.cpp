#include "ui/skeymenu/SelectMacroDlg.h"

#include <algorithm>
#include <utility>

#include "base/DebugOut.h"
#include "win/dialog.h"
#include "win/paint_hooks.h"

namespace SkeyMenu {
namespace {

// The layout in dialog units (an 8-point font: 4 units are 6 pixels
// across, 8 units 13 pixels down).
int Across(int units) { return units * 6 / 4; }
int Down(int units) { return units * 13 / 8; }

struct ControlRow {
  int id;
  const char* className;
  const char* text;
  int x, y, width, height;
  DWORD style;
};

constexpr ControlRow kControls[] = {
    {CSelectMacroDlg::kEdit, "EDIT", "", 7, 18, 243, 13, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {CSelectMacroDlg::kList, "LISTBOX", "", 7, 41, 243, 81,
     LBS_NOTIFY | LBS_SORT | WS_BORDER | WS_TABSTOP},
    {IDOK, "BUTTON", "OK", 130, 130, 50, 16, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "Cancel", 200, 130, 50, 16, BS_PUSHBUTTON | WS_TABSTOP},
    {CSelectMacroDlg::kLabel, "STATIC", "Macro Name:", 7, 7, 78, 8, SS_LEFT},
};

}  // namespace

CSelectMacroDlg::CSelectMacroDlg(std::string name, std::vector<std::string> names)
    : name_(std::move(name)), names_(std::move(names)) {}

INT_PTR CSelectMacroDlg::DoModal(HWND owner) {
  const INT_PTR result = compat_win::RunOwnDialog(*this, owner, "Macros", Across(257),
                                                  Down(153) + compat_win::kDialogCaptionHeight,
                                                  [this](HWND dialog) { CreateControls(dialog); });
  edit_ = list_ = nullptr;
  return result;
}

// The controls, the names in the list's order and the name in the field.
void CSelectMacroDlg::CreateControls(HWND dialog) {
  for (const ControlRow& row : kControls) {
    const int top = compat_win::kDialogCaptionHeight + Down(row.y);
    compat_win::AddControl(dialog, row.className, row.text, row.style,
                           RECT{Across(row.x), top, Across(row.x + row.width), top + Down(row.height)}, row.id);
  }
  edit_ = GetDlgItem(dialog, kEdit);
  list_ = GetDlgItem(dialog, kList);
  FillList();
  SetWindowText(edit_, name_.c_str());
  OnEditChanged();
}

// The list sorts what it is given; the names are read back in its order,
// so a list position and a names position mean the same macro.
void CSelectMacroDlg::FillList() {
  for (const std::string& name : names_) SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  const LRESULT count = SendMessage(list_, LB_GETCOUNT, 0, 0);
  for (LRESULT k = 0; k < count && static_cast<size_t>(k) < names_.size(); ++k) {
    std::string text(static_cast<size_t>(SendMessage(list_, LB_GETTEXTLEN, static_cast<WPARAM>(k), 0)) + 1, '\0');
    SendMessage(list_, LB_GETTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text.data()));
    text.resize(text.find('\0'));
    names_[static_cast<size_t>(k)] = std::move(text);
  }
}

void CSelectMacroDlg::OnListSelectionChanged() {
  BrellDebug::OutputDebugText("OnLbnSelchangeList1\n");
  const LRESULT k = SendMessage(list_, LB_GETCURSEL, 0, 0);
  if (k >= 0 && static_cast<size_t>(k) < names_.size()) SetWindowText(edit_, names_[static_cast<size_t>(k)].c_str());
  // Setting the text programmatically reports no change here: the name
  // follows at once.
  OnEditChanged();
}

void CSelectMacroDlg::OnEditChanged() {
  BrellDebug::OutputDebugText("OnEnChangeEdit1\n");
  name_ = compat_win::WindowText(edit_);
  const auto found = std::find(names_.begin(), names_.end(), name_);
  if (found == names_.end()) {
    SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return;
  }
  const LRESULT k = found - names_.begin();
  if (SendMessage(list_, LB_GETCURSEL, 0, 0) != k) SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(k), 0);
}

// OK and Cancel (clicked, or Return and Escape) end the dialog; the list
// and the field follow each other.
void CSelectMacroDlg::OnCommand(HWND dialog, int id, WORD code, HWND /*control*/) {
  if (id == IDOK && code == 0) EndDialog(dialog, 1);
  else if (id == IDCANCEL && code == 0) EndDialog(dialog, 0);
  else if (id == kList && code == LBN_SELCHANGE) OnListSelectionChanged();
  else if (id == kEdit && code == EN_CHANGE) OnEditChanged();
}

HWND CSelectMacroDlg::FirstFocus(HWND /*dialog*/) { return edit_; }

}  // namespace SkeyMenu
