#pragma once
// The access-code dialog of the protected service pages: a password edit
// (id kEdit), OK and Cancel. OK ends the dialog with 1 only when the
// checker accepts the typed text (the settings compare it exactly with the
// code they keep a digest of); a wrong code shows an error box,
// empties the edit and keeps the dialog open. Cancel and the close box end
// it with 2.
//
// Thread: the UI thread only.
#include <string>

#include "win/dialog.h"

namespace SkeyMenu::Service {

class CPasswordDlg final : public compat_win::ModalDialog {
 public:
  static constexpr int kEdit = 238;

  using Checker = bool (*)(const std::string& typed);

  explicit CPasswordDlg(Checker matches) : matches_(matches) {}
  // Runs the dialog modal over owner: 1 (the code matched) or 2.
  INT_PTR DoModal(HWND owner);
  // What was typed at the last OK.
  const std::string& Typed() const { return typed_; }

  void OnCommand(HWND dialog, int id, WORD code, HWND control) override;
  HWND FirstFocus(HWND dialog) override;

 private:
  void CreateControls(HWND dialog);
  void Check(HWND dialog);

  Checker matches_;
  std::string typed_;
  HWND edit_ = nullptr;
};

}  // namespace SkeyMenu::Service
