// The access-code dialog and the two protected pages of the Service Menu:
// "Service Function" (the way to the Service Functions page) and
// "Administrator Menu" (the pages that end or restart the program). A
// correct code unlocks its page for the rest of the run; a locked page is
// shown with its keys disabled.
#include "ui/skeymenu/service/PasswordDlg.h"

#include <string>

#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "base/brell_ver.h"
#include "ui/UiUtil.h"
#include "ui/skeymenu/SystemPages.h"
#include "ui/skeymenu/service/ServicePages.h"
#include "win/dialog.h"
#include "win/paint_hooks.h"

namespace SkeyMenu::Service {
namespace password {
namespace {

// Dialog units of the 8-point font in pixels (4 units across are 6
// pixels, 8 units down 13 pixels).
int PasswordAcross(int units) { return units * 6 / 4; }
int PasswordDown(int units) { return units * 13 / 8; }

struct PasswordControl {
  int id;
  const char* className;
  const char* text;
  int x, y, width, height;
  DWORD style;
};

constexpr PasswordControl kPasswordControls[] = {
    {CPasswordDlg::kEdit, "EDIT", "", 7, 8, 173, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {IDOK, "BUTTON", "OK", 37, 29, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "Cancel", 100, 29, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
};

// The unlock flags of the two pages: false at start, set by a correct
// code and never cleared while the program runs (one program context).
struct ServiceLocks {
  bool serviceUnlocked = false;
  bool adminUnlocked = false;
};
ServiceLocks& Locks() { return BrellContext::Current().Part<ServiceLocks>(); }

// The code is read from the settings at every prompt, so a changed
// setting applies at the next one.
bool PromptFor(CPasswordDlg::Checker matches) {
  DialogUtil::UseDialogBox_ modal;
  CPasswordDlg dialog(matches);
  return dialog.DoModal(MainWindow()) == IDOK;
}

// A revision-A model asks for the administrator code; this model is
// revision B, so its Administrator page is always open.
bool AdminNeedsCode() { return !brell_ver_is_model_rev_b() && !Locks().adminUnlocked; }

class ServiceFuncMenu final : public brell_ScpiMenuPage {
 public:
  ServiceFuncMenu() : brell_ScpiMenuPage("Service Function") { AddChild(MakeServiceFunctionsMenu()); }
  void OnEnter() override {
    if (!Locks().serviceUnlocked && PromptFor(&brell_conf_service_code_matches)) Locks().serviceUnlocked = true;
  }
  void OnChildUpdateCmdUI(int, MenuMgr::ICmdUI& ui) override {
    if (!Locks().serviceUnlocked) ui.Enable(false);
  }
};

// "Exit <model>" and "Restart <model>": one "OK" key that runs the
// command; the return key reads "Cancel".
class EndProgramMenu final : public brell_ScpiMenuPage {
 public:
  EndProgramMenu(const char* verb, std::string command)
      : brell_ScpiMenuPage(std::string(verb) + " " + brell_ver_get_model()), command_(std::move(command)) {
    AddPlainKey("OK");
    SetBackLabel("Cancel");
  }
  void OnChildCommand(int key) override {
    if (key == 0) Command(command_);
  }

 private:
  std::string command_;
};

class AdminstratorMenu final : public brell_ScpiMenuPage {
 public:
  AdminstratorMenu() : brell_ScpiMenuPage("Administrator Menu") {
    AddPage<EndProgramMenu>("Exit", "SYST:QUIT");
    AddPage<EndProgramMenu>("Restart", "SYST:RESTart");
  }
  void OnEnter() override {
    if (AdminNeedsCode() && PromptFor(&brell_conf_admin_code_matches)) Locks().adminUnlocked = true;
  }
  void OnChildUpdateCmdUI(int, MenuMgr::ICmdUI& ui) override {
    if (AdminNeedsCode()) ui.Enable(false);
  }
};

}  // namespace
}  // namespace password

INT_PTR CPasswordDlg::DoModal(HWND owner) {
  const INT_PTR result = compat_win::RunOwnDialog(*this, owner, "Password", password::PasswordAcross(187),
                                                  password::PasswordDown(50) + compat_win::kDialogCaptionHeight,
                                                  [this](HWND dialog) { CreateControls(dialog); });
  edit_ = nullptr;
  return result;
}

void CPasswordDlg::CreateControls(HWND dialog) {
  for (const password::PasswordControl& row : password::kPasswordControls) {
    const int top = compat_win::kDialogCaptionHeight + password::PasswordDown(row.y);
    compat_win::AddControl(dialog, row.className, row.text, row.style,
                           RECT{password::PasswordAcross(row.x), top, password::PasswordAcross(row.x + row.width),
                                top + password::PasswordDown(row.height)},
                           row.id);
  }
  edit_ = GetDlgItem(dialog, kEdit);
  SendMessage(edit_, EM_SETPASSWORDCHAR, static_cast<WPARAM>('*'), 0);
}

// A wrong code (an empty one too) keeps the dialog open for another try.
void CPasswordDlg::Check(HWND dialog) {
  typed_ = compat_win::WindowText(edit_);
  if (matches_(typed_)) {
    EndDialog(dialog, IDOK);
    return;
  }
  MessageBox(dialog, "The password you typed is incorrect.", "Error", MB_ICONERROR);
  SetWindowText(edit_, "");
  SetFocus(edit_);
}

void CPasswordDlg::OnCommand(HWND dialog, int id, WORD code, HWND /*control*/) {
  if (code != 0) return;
  if (id == IDOK) Check(dialog);
  if (id == IDCANCEL) EndDialog(dialog, IDCANCEL);
}

HWND CPasswordDlg::FirstFocus(HWND /*dialog*/) { return edit_; }

PagePtr MakeAdministratorMenu() { return std::make_unique<password::AdminstratorMenu>(); }
PagePtr MakeServiceFuncMenu() { return std::make_unique<password::ServiceFuncMenu>(); }

}  // namespace SkeyMenu::Service
