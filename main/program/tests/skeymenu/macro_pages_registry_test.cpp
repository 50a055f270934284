// The Macro Setup page and the macro selection dialog in the program's own
// registry over the macro runtime: the keys a running macro enables and
// labels, the sorted selection list and its typed name, the question
// about unsaved changes answered through the box and dialog hooks, and
// what the Load & Run, Application, VBA Editor Menu and Echo Window Menu
// pages' keys do, read back over SCPI and from the macro host.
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
#include "vba/host/runtime.h"
#include "win/commdlg.h"
#include "win/paint_hooks.h"

namespace {

using apptest::RegistryFixture;
using menutest::MenuDriver;
using menutest::Send;

using apptest::InsideDispatch;
using apptest::OpenProjectWith;
using apptest::RuntimeClasses;
using apptest::WriteProjectFile;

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
  // The labels live in the command tree, which the process keeps from case
  // to case: the label goes back to its first text for the cases after.
  Send("PROG:SKEY:ITEM3:LAB \"User Label 3\"");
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

// A macro whose run shows: it sets the integer variable 3.
constexpr char kSets31[] = "    SCPI.PROGram.VARiable.INTeger(3) = 31\n";

// The answer of the file dialog: the path given, or a cancel; what it
// offered and whether it saved.
struct FileDialogScript {
  explicit FileDialogScript(std::optional<std::wstring> answer)
      : previous(compat_win::SetFileDialogHook(
            [this, answer](bool save, const OPENFILENAMEW& ofn) -> std::optional<compat_win::FileDialogAnswer> {
              saves.push_back(save);
              offered.push_back(ofn.lpstrFile ? std::wstring(ofn.lpstrFile) : std::wstring());
              if (!answer) return std::nullopt;
              return compat_win::FileDialogAnswer{*answer, 1};
            })) {}
  ~FileDialogScript() { compat_win::SetFileDialogHook(previous); }
  FileDialogScript(const FileDialogScript&) = delete;
  FileDialogScript& operator=(const FileDialogScript&) = delete;
  compat_win::FileDialogFn previous;
  std::vector<bool> saves;
  std::vector<std::wstring> offered;
};

// The macro editor's window while it is shown.
HWND ShownEditor() {
  for (HWND top : compat_win::VisibleTopLevelWindows()) {
    char caption[64] = {};
    GetWindowText(top, caption, sizeof caption);
    if (std::string(caption) == std::string("Torva") + compat_vba::kEditorCaption) return top;
  }
  return nullptr;
}

// Load & Run lists the project files of F:\vba by name; a key loads its
// file and runs Torva.Module1.Main. A file without that macro is loaded,
// its name refused on the status line, and nothing runs.
TEST_F(MacroPages, LoadAndRunLoadsTheFileAndRunsItsMainMacro) {
  const std::filesystem::path folder = f.home.Path() / "F" / "vba";
  std::filesystem::create_directories(folder);
  WriteProjectFile(folder / "Setter.vba", "Torva", {{"Module1", "Main", kSets31}});
  WriteProjectFile(folder / "NoMain.vba", "Torva", {{"Other", "Main", kSets31}});
  Send("PROG:VAR:INT3 0");
  MenuDriver menus(f);
  menutest::BoxRecorder unsaved({IDNO});  // the imported module is not saved
  menus.Hardkey(67);
  menus.Click("Load & Run");
  ASSERT_EQ(menus.Title(), "Load & Run");
  menus.Click("Setter");
  RegistryFixture::Pump();  // the run request
  EXPECT_EQ(unsaved.Shown().size(), 1u);
  EXPECT_EQ(vba->ListMacros(), std::vector<std::string>{"Torva.Module1.Main"});
  EXPECT_EQ(menutest::Ask("PROG:SEL:NAME?"), "\"Torva.Module1.Main\"");
  EXPECT_EQ(menutest::Ask("PROG:VAR:INT3?"), "+31");

  Send("PROG:VAR:INT3 0");
  Send(":DISP:MESS:CLE");
  menus.Click("NoMain");
  RegistryFixture::Pump();
  EXPECT_EQ(unsaved.Shown().size(), 1u);  // the loaded project had no changes
  EXPECT_EQ(vba->ListMacros(), std::vector<std::string>{"Torva.Other.Main"});
  EXPECT_NE(menus.StatusText().find("Illegal program name"), std::string::npos) << menus.StatusText();
  EXPECT_EQ(menutest::Ask("PROG:VAR:INT3?"), "+0");
}

// An application key is usable only while its file is there (F:\VBA); it
// runs the file's main macro and leaves the project path as it was, so a
// later plain save goes where the previous project came from.
TEST_F(MacroPages, AnApplicationKeyRunsItsFileAndKeepsTheProjectPath) {
  std::filesystem::create_directories(f.home.Path() / "F" / "VBA");
  WriteProjectFile(f.home.Path() / "F" / "VBA" / "MxlmmWave.vba", "Torva", {{"Module1", "Main", kSets31}});
  Send("PROG:VAR:INT3 0");
  apptest::Ask("PROG:SEL:path \"F:\\kept.vba\"");
  MenuDriver menus(f);
  menutest::BoxRecorder unsaved({IDNO});
  menus.Hardkey(67);
  menus.Click("Application");
  EXPECT_TRUE(menus.Key("mmWave").enabled);
  EXPECT_FALSE(menus.Key("Jitter").enabled);
  menus.Click("mmWave");
  RegistryFixture::Pump();
  EXPECT_EQ(menutest::Ask("PROG:VAR:INT3?"), "+31");
  EXPECT_EQ(vba->ListMacros(), std::vector<std::string>{"Torva.Module1.Main"});
  EXPECT_EQ(apptest::Ask("PROG:SEL:path?"), "\"F:\\kept.vba\"");
}

// Save Project asks for a name (offering "untitled" for a project never
// saved) and stores there; Load Project loads the file chosen; New
// Project on a saved project asks nothing and starts the new one.
TEST_F(MacroPages, TheEditorPageSavesLoadsAndStartsProjects) {
  MenuDriver menus(f);
  menus.Hardkey(67);
  menus.Click("VBA Editor Menu");
  {
    apptest::Ask("PROG:SEL:path \"untitled.vba\"");
    FileDialogScript dialog(L"F:\\stored.vba");
    menus.Click("Save Project ...");
    EXPECT_EQ(dialog.saves, std::vector<bool>{true});
    ASSERT_EQ(dialog.offered.size(), 1u);
    EXPECT_EQ(dialog.offered[0], L"untitled");
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(f.home.Path() / "F" / "stored.vba"));
  EXPECT_FALSE(vba->IsDirty());

  WriteProjectFile(f.home.Path() / "F" / "other.vba", "Torva", {{"Tools", "Tidy", kSets31}});
  {
    FileDialogScript dialog(L"F:\\other.vba");
    menus.Click("Load Project ...");
    EXPECT_EQ(dialog.saves, std::vector<bool>{false});
  }
  EXPECT_EQ(vba->ListMacros(), std::vector<std::string>{"Torva.Tools.Tidy"});

  {
    menutest::BoxRecorder none;
    menus.Click("New Project");
    EXPECT_TRUE(none.Shown().empty());
  }
  EXPECT_EQ(vba->ListMacros(), std::vector<std::string>{"Torva.Module1.Main"});
  EXPECT_EQ(apptest::Ask("PROG:SEL:path?"), "\"untitled.vba\"");
}

// Open Editor shows the runtime's editor window in front, Close Editor
// hides it again.
TEST_F(MacroPages, TheEditorKeysShowAndHideTheEditorWindow) {
  MenuDriver menus(f);
  menus.Hardkey(67);
  menus.Click("VBA Editor Menu");
  ASSERT_EQ(ShownEditor(), nullptr);
  menus.Click("Open Editor");
  HWND editor = ShownEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(compat_win::VisibleTopLevelWindows().back(), editor);
  EXPECT_EQ(GetForegroundWindow(), editor);
  menus.Click("Close Editor");
  EXPECT_EQ(ShownEditor(), nullptr);
  EXPECT_FALSE(IsWindowVisible(editor));
}

// The echo window's keys: shown and hidden, cleared, and its font size
// entered on the panel's number keys.
TEST_F(MacroPages, TheEchoWindowKeysShowClearAndSizeIt) {
  MenuDriver menus(f);
  Send("DISP:ECHO:STAT OFF");
  Send("DISP:ECHO:DATA \"from a macro\"");
  menus.Hardkey(67);
  menus.Click("Echo Window Menu");
  menus.Click("Echo Window");
  EXPECT_EQ(menutest::Ask("DISP:ECHO:STAT?"), "1");
  menus.Click("Clear Echo");
  EXPECT_EQ(menutest::Ask("DISP:ECHO:DATA?"), "\"\"");
  menus.Click("Echo Font Size");
  menus.Type("14");
  EXPECT_EQ(menutest::Ask("DISP:ECHO:FSIZ?"), "+14");
  menus.Click("Echo Window");
  EXPECT_EQ(menutest::Ask("DISP:ECHO:STAT?"), "0");
}

}  // namespace
