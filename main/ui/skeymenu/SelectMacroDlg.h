#pragma once
// The macro selection dialog of the Macro Setup page: the selected macro's
// name in an edit field over the project's macros in a sorted list.
// Choosing an entry copies it into the field; typing selects the entry
// that equals the text exactly (letter case counts), else none. OK returns
// the field's text, whatever it holds.
//
// Thread: the UI thread (the dialog's modal loop serves remote commands).
#include <string>
#include <vector>

#include "win/dialog.h"
#include "win/win.h"

namespace SkeyMenu {

class CSelectMacroDlg final : public compat_win::ModalDialog {
 public:
  enum Control : int { kEdit = 240, kList = 241, kLabel = 242 };

  CSelectMacroDlg(std::string name, std::vector<std::string> names);
  CSelectMacroDlg(const CSelectMacroDlg&) = delete;
  CSelectMacroDlg& operator=(const CSelectMacroDlg&) = delete;

  // Runs the dialog modally over owner: 1 after OK, 0 after Cancel or
  // Escape (-1 when the window could not be made or a quit ended it).
  INT_PTR DoModal(HWND owner);
  std::string GetMacroName() const { return name_; }

  void OnCommand(HWND dialog, int id, WORD code, HWND control) override;
  HWND FirstFocus(HWND dialog) override;
  // The names in the list's order (sorted once the dialog ran).
  const std::vector<std::string>& Names() const { return names_; }

 private:
  void CreateControls(HWND dialog);
  void FillList();
  void OnListSelectionChanged();
  void OnEditChanged();

  std::string name_;
  std::vector<std::string> names_;
  HWND edit_ = nullptr;
  HWND list_ = nullptr;
};

}  // namespace SkeyMenu
