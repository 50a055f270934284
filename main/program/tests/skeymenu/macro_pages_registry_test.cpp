// The Macro Setup page and the macro selection dialog in the program's own
// registry over the macro runtime: the keys a running macro enables and
// labels, the sorted selection list and its typed name, and the question
// about unsaved changes answered through the box and dialog hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com/registrar.h"
#include "program/ServerRegistration.h"
#include "skeymenu/menu_driver.h"
#include "support/macro_runtime.h"
#include "testing/ui_script.h"
#include "ui/skeymenu/MacroMenus.h"
#include "ui/skeymenu/SelectMacroDlg.h"
#include "vba/runtime.h"
#include "win/commdlg.h"

namespace {

using apptest::RegistryFixture;
using menutest::MenuDriver;
using menutest::Send;

using apptest::InsideDispatch;
using apptest::OpenProjectWith;
using apptest::RuntimeClasses;

constexpr char kWaitModule[] =
    "Sub WaitFlag()\n"
    "    SCPI.PROGram.VARiable.INTeger(1) = 0\n"
    "    Do: DoEvents: Loop Until SCPI.PROGram.VARiable.INTeger(1) = 1\n"
    "End Sub\n";

class MacroPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(classes.ok);
    OpenProjectWith(f, "Waits.bas", kWaitModule, vba);
  }
  // Runs the waiting macro; check runs while it waits, then it ends.
  void WhileAMacroRuns(const std::function<void()>& check) {
    InsideDispatch inside([&] {
      check();
      Send("PROG:VAR:INT1 1");
    });
    ASSERT_EQ(vba->RunMacro("Waits", "WaitFlag"), S_OK);
    EXPECT_TRUE(inside.ran);
  }
  static std::vector<bool> UserKeysEnabled(MenuDriver& menus) {
    std::vector<bool> enabled;
    for (int n = 1; n <= 8; ++n) enabled.push_back(menus.Key("User Label " + std::to_string(n)).enabled);
    return enabled;
  }

  RuntimeClasses classes;  // before the registry
  RegistryFixture f{true, 0, true, true};
  BrellParts::IBrellVba* vba = nullptr;
};

TEST_F(MacroPages, NothingRunningLeavesStopAndTheUserKeysGrey) {
  MenuDriver menus(f);
  Send("PROG:COM:EVEN ON");
  Send("PROG:SKEY:ITEM3:ENAB ON");
  menus.Hardkey(67);
  ASSERT_EQ(menus.Title(), "Macro Setup");
  EXPECT_FALSE(menus.Key("Stop").enabled);
  EXPECT_TRUE(menus.Key("Select Macro ...").enabled);
  menus.Click("User Menu");
  ASSERT_EQ(menus.Title(), "User Menu");
  EXPECT_EQ(UserKeysEnabled(menus), std::vector<bool>(8, false));
  Send("PROG:COM:EVEN OFF");
}

TEST_F(MacroPages, ARunningMacroEnablesStopAndItsLabelShowsAtOnce) {
  MenuDriver menus(f);
  Send("PROG:COM:EVEN ON");
  Send("PROG:SKEY:ITEM3:ENAB ON");
  menus.Hardkey(67);
  WhileAMacroRuns([&] {
    EXPECT_TRUE(menus.Key("Stop").enabled);
    EXPECT_FALSE(menus.Key("Select Macro ...").enabled);
  });
  EXPECT_FALSE(menus.Key("Stop").enabled);
  menus.Click("User Menu");
  WhileAMacroRuns([&] {
    Send("PROG:SKEY:ITEM3:LAB \"Go\"");
    const std::vector<menutest::ShownKey> keys = menus.Keys();
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[2].label, "Go");
    EXPECT_TRUE(keys[2].enabled);
    EXPECT_FALSE(menus.Key("User Label 4").enabled);  // its item is off
  });
  Send("PROG:COM:EVEN OFF");
}

// The list sorts the names; clicking the first entry puts it in the field;
// a typed name in other letter case selects nothing and comes back as typed.
TEST_F(MacroPages, TheSelectionDialogSortsAndReturnsTheTypedName) {
  using torva::test::UiScript;
  SkeyMenu::CSelectMacroDlg dialog("Torva.M.b", {"Torva.Z.c", "Torva.M.b", "Torva.A.a"});
  std::vector<std::string> listed;
  LRESULT selectedAtStart = -2, selectedAfterClick = -2, selectedAfterTyping = -2;
  std::string fieldAfterClick;
  UiScript script({
      [&] {
        HWND list = GetDlgItem(UiScript::Dialog(), SkeyMenu::CSelectMacroDlg::kList);
        for (LRESULT k = 0; k < SendMessage(list, LB_GETCOUNT, 0, 0); ++k) {
          char text[64] = {};
          SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text));
          listed.emplace_back(text);
        }
        selectedAtStart = SendMessage(list, LB_GETCURSEL, 0, 0);
        UiScript::Click(list, 20, 8);
      },
      [&] {
        HWND dlg = UiScript::Dialog();
        selectedAfterClick = SendMessage(GetDlgItem(dlg, SkeyMenu::CSelectMacroDlg::kList), LB_GETCURSEL, 0, 0);
        char text[64] = {};
        GetWindowText(GetDlgItem(dlg, SkeyMenu::CSelectMacroDlg::kEdit), text, sizeof text);
        fieldAfterClick = text;
        HWND edit = GetDlgItem(dlg, SkeyMenu::CSelectMacroDlg::kEdit);
        SendMessage(edit, EM_SETSEL, 0, static_cast<LPARAM>(-1));
        for (char c : std::string("torva.a.A")) SendMessage(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
        selectedAfterTyping = SendMessage(GetDlgItem(dlg, SkeyMenu::CSelectMacroDlg::kList), LB_GETCURSEL, 0, 0);
        UiScript::ClickItem(IDOK);
      },
  });
  EXPECT_EQ(dialog.DoModal(f.Registry().GetMainHwnd()), 1);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(listed, (std::vector<std::string>{"Torva.A.a", "Torva.M.b", "Torva.Z.c"}));
  EXPECT_EQ(selectedAtStart, 1);
  EXPECT_EQ(selectedAfterClick, 0);
  EXPECT_EQ(fieldAfterClick, "Torva.A.a");
  EXPECT_EQ(selectedAfterTyping, LB_ERR);
  EXPECT_EQ(dialog.GetMacroName(), "torva.a.A");
}

// The answers of the unsaved-changes question, in order; then Cancel.
std::vector<int> boxAnswers;
std::vector<std::string> boxTexts;
int AnswerBox(HWND, const char* text, const char*, UINT) {
  boxTexts.emplace_back(text ? text : "");
  if (boxAnswers.empty()) return IDCANCEL;
  const int answer = boxAnswers.front();
  boxAnswers.erase(boxAnswers.begin());
  return answer;
}

// Yes with the save dialog cancelled asks again; Cancel then leaves the
// project as it was (no new project).
TEST_F(MacroPages, YesThenACancelledSaveAsksAgain) {
  MenuDriver menus(f);
  ASSERT_TRUE(vba->IsDirty());
  boxAnswers = {IDYES};
  boxTexts.clear();
  int dialogs = 0;
  const compat_win::MessageBoxFn previousBox = compat_win::SetMessageBoxHook(&AnswerBox);
  const compat_win::FileDialogFn previousDialog =
      compat_win::SetFileDialogHook([&](bool save, const OPENFILENAMEW&) -> std::optional<compat_win::FileDialogAnswer> {
        EXPECT_TRUE(save);
        ++dialogs;
        return std::nullopt;
      });
  menus.Hardkey(67);
  menus.Click("VBA Editor Menu");
  menus.Click("New Project");
  compat_win::SetMessageBoxHook(previousBox);
  compat_win::SetFileDialogHook(previousDialog);
  EXPECT_EQ(boxTexts, std::vector<std::string>(2, "The program has not been saved,\nWould you like to save the changes?"));
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(vba->ListMacros(), (std::vector<std::string>{"Torva.Module1.Main", "Torva.Waits.WaitFlag"}));
}

}  // namespace
