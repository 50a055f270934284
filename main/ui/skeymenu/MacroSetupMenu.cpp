// The Macro Setup page and its sub-pages: user keys, the editor and the
// project, load and run, the application macros, the echo window; the
// project save and the unsaved-changes question.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PageKit.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "base/brell_ver.h"
#include "fs/home.h"
#include "stx/assert.h"
#include "stx/string.h"
#include "ui/UiUtil.h"
#include "ui/skeymenu/FileDialogState.h"
#include "ui/skeymenu/MacroMenus.h"
#include "ui/skeymenu/SelectMacroDlg.h"
#include "SystemPages.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// The macro selected and run after a macro file is loaded from a page.
constexpr char kDefaultMacro[] = "Torva.Module1.Main";
// The path of a project that was never saved.
constexpr char kUntitled[] = "untitled.vba";
constexpr char kSaveQuestion[] = "The program has not been saved,\nWould you like to save the changes?";
constexpr int kUserKeys = 8;

BrellParts::IBrellVba* Vba() {
  Ibrell_instances* registry = BrellContext::Registry();
  return registry ? registry->GetVba() : nullptr;
}

std::string QueryText(const std::string& path) {
  std::string value;
  Scpi(path).Query() >> value;
  return value;
}

void CommandText(const std::string& path, const std::string& value) { (Scpi(path) << value).Command(); }

bool MacroRuns() { return IsMnemonic(QueryMnemonic("PROG:SEL:STAT"), "RUN"); }

// The project file dialog, starting from the current project's file: its
// folder when that exists (else the data folder) and its name.
std::string ChooseProjectFile(bool save, const std::string& current) {
  const std::filesystem::path shown = current;
  std::string folder = current.substr(0, current.find_last_of('\\') + 1);
  const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(folder);
  if (folder.empty() || !mapped || !std::filesystem::is_directory(mapped.path)) folder = "F:\\";
  std::string name = shown.stem().string();
  if (name.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos)
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::wstring filter = L"VBA Project Files (*.vba)";
  filter += L'\0';
  filter += L"*.vba";
  filter += L'\0';
  filter += L"All Files (*.*)";
  filter += L'\0';
  filter += L"*.*";
  filter += L'\0';
  FileDialogState state;
  long result = 0;
  {
    DialogUtil::UseDialogBox_ modal;
    result = state.Show(save, MainWindow(), stx::Utf8ToWide(folder), stx::Utf8ToWide(name), L"vba", filter, 1);
  }
  return result == 0 ? stx::WideToUtf8(state.GetPath()) : std::string();
}

// Loads a macro file and runs its default macro; an error is shown and
// ends the steps.
void LoadAndRun(const std::string& file) {
  try {
    CommandText("MMEM:LOAD:PROG", file);
    CommandText("PROG:SEL:NAME", kDefaultMacro);
    CommandEnum("PROG:SEL:STAT", "RUN");
  } catch (const ScpiException& e) {
    ShowErrorMessage(e.code);
  }
}

class UserMenu final : public brell_ScpiMenuPage {
 public:
  UserMenu() : brell_ScpiMenuPage("User Menu") {
    for (int n = 1; n <= kUserKeys; ++n) {
      char label[32];
      std::snprintf(label, sizeof label, "User Label %d", n);
      AddScpiKey(Item(n, "IMM"), label, kAutoKey);
    }
  }
  // The keys follow what a macro does to them at once.
  void OnEnter() override { BrellEvent::SetSoftkeyRefreshOnEvent(true); }
  void OnPageLeave() override { BrellEvent::SetSoftkeyRefreshOnEvent(false); }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const int n = key + 1;
    ui.SetText(QueryText(Item(n, "LAB")));
    if (BrellEvent::IsFiringEvent() || !QueryBool(Item(n, "ENAB")) || !QueryBool("PROG:COM:EVEN") || !MacroRuns())
      ui.Enable(false);
  }

 private:
  static std::string Item(int n, const char* leaf) {
    return "PROG:SKEY:ITEM" + std::to_string(n) + ":" + leaf;
  }
};

class EchoWindowMenu final : public brell_ScpiMenuPage {
 public:
  EchoWindowMenu() : brell_ScpiMenuPage("Echo Window Menu") {
    AddScpiKey("DISP:ECHO:STAT", "Echo Window", kAutoKey);
    AddScpiKey("DISP:ECHO:CLE", "Clear Echo", kAutoKey);
    AddScpiKey("DISP:ECHO:FSIZ", "Echo Font Size", kEntryKey);
  }
};

class VbaEditorMenu final : public brell_ScpiMenuPage {
 public:
  enum Key { kOpen, kClose, kNew, kLoad, kSave };
  VbaEditorMenu() : brell_ScpiMenuPage("VBA Editor Menu") {
    AddPlainKey("Open Editor");
    AddPlainKey("Close Editor");
    EndGroup();
    AddPlainKey("New Project");
    AddPlainKey("Load Project ...");
    AddPlainKey("Save Project ...");
  }
  void OnChildCommand(int key) override {
    BrellParts::IBrellVba* vba = Vba();
    if (!vba) return;
    if (key == kOpen || key == kClose) vba->ShowEditor(key == kOpen);
    if (key == kNew && AskSaveMacroChanges()) Command("PROG:SEL:reset");
    if (key == kLoad && AskSaveMacroChanges()) LoadProject();
    if (key == kSave) MacroSaveAs(true);
  }

 private:
  static void LoadProject() {
    const std::string file = ChooseProjectFile(false, QueryText("PROG:SEL:path"));
    if (file.empty()) return;
    try {
      CommandText("MMEM:LOAD:PROG", file);
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }
};

// The macro files of F:\vba, rescanned at each entry.
class LoadAndRunMenu final : public brell_ScpiMenuPage {
 public:
  LoadAndRunMenu() : brell_ScpiMenuPage("Load & Run"), files_("vba", "vba") {
    for (int k = 0; k < UiUtil::FileNameList::kMaxFiles; ++k) AddPlainKey("");
  }
  void OnEnter() override { files_.Scan(); }
  int GetKeyCount() override { return static_cast<int>(files_.GetFileNames().size()); }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key < GetKeyCount()) ui.SetText(files_.GetKeyLabels()[static_cast<size_t>(key)]);
  }
  void OnChildCommand(int key) override {
    if (!AskSaveMacroChanges()) return;
    if (!STX_VERIFY_MSG(key >= 0 && key < GetKeyCount(), "macro key outside the page's keys")) return;
    LoadAndRun(files_.GetFolder() + files_.GetFileNames()[static_cast<size_t>(key)]);
  }

 private:
  UiUtil::FileNameList files_;
};

// The application macros, in the folder VBA of the data drive: the file
// commands load only names with a drive inside the instrument's home, so
// they cannot reach the program's own folder, and the key's test for its
// file and the load name the same file. Running one keeps the previous
// project's path, so a later plain save goes there.
class ApplicationMenu final : public brell_ScpiMenuPage {
 public:
  ApplicationMenu() : brell_ScpiMenuPage("Application") {
    AddPlainKey("mmWave");
    AddPlainKey("Jitter");
  }
  void OnChildCommand(int key) override {
    if (key < 0 || key >= 2 || !AskSaveMacroChanges()) return;
    const std::string kept = QueryText("PROG:SEL:path");
    LoadAndRun(kFiles[key]);
    CommandText("PROG:SEL:path", kept);
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key < 0 || key >= 2) return;
    const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(kFiles[key]);
    std::error_code error;
    ui.Enable(mapped && std::filesystem::is_regular_file(mapped.path, error));
  }

 private:
  static constexpr const char* kFiles[] = {"F:\\VBA\\MxlmmWave.vba", "F:\\VBA\\MxlJitter.vba"};
};

class MacroSetupMenu final : public brell_ScpiMenuPage {
 public:
  MacroSetupMenu() : brell_ScpiMenuPage("Macro Setup") {
    AddPage<UserMenu>();
    EndGroup();
    AddPage<VbaEditorMenu>();
    EndGroup();
    AddPage<LoadAndRunMenu>();
    selectKey_ = AddPlainKey("Select Macro ...");
    stopKey_ = AddPlainKey("Stop");
    EndGroup();
    AddPage<ApplicationMenu>();
    EndGroup();
    AddPage<EchoWindowMenu>();
    EndGroup();
    AddScpiKey("PROG:COM:EVEN", "Torva Event", kAutoKey);
  }
  void OnChildCommand(int key) override {
    if (key == selectKey_) SelectAndRun();
    if (key == stopKey_) Stop();
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (!Vba()) {
      ui.Enable(false);
      return;
    }
    if (key != selectKey_ && key != stopKey_) return;
    const bool runs = MacroRuns();
    ui.Enable(key == selectKey_ ? !runs : runs);
  }

 private:
  static void SelectAndRun() {
    BrellParts::IBrellVba* vba = Vba();
    if (!vba) return;
    CSelectMacroDlg dialog(QueryText("PROG:SEL:NAME"), vba->ListMacros());
    INT_PTR chosen = 0;
    {
      DialogUtil::UseDialogBox_ modal;
      HWND owner = GetForegroundWindow();
      chosen = dialog.DoModal(owner ? owner : MainWindow());
    }
    if (chosen != 1) return;
    try {
      CommandText("PROG:SEL:NAME", dialog.GetMacroName());
      CommandEnum("PROG:SEL:STAT", "RUN");
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }
  // A failure to stop says nothing.
  static void Stop() {
    try {
      CommandEnum("PROG:SEL:STAT", "STOP");
    } catch (const ScpiException&) {
    }
  }

  int selectKey_ = -1;
  int stopKey_ = -1;
};

}  // namespace

std::unique_ptr<MenuMgr::MenuPage> CreateMacroSetupMenu() { return std::make_unique<MacroSetupMenu>(); }

bool MacroSaveAs(bool saveAs) {
  if (!Vba()) return false;
  std::string path = QueryText("PROG:SEL:path");
  if (saveAs || path == kUntitled) {
    path = ChooseProjectFile(true, path);
    if (path.empty()) return false;
  }
  try {
    CommandText("MMEM:STOR:PROG", path);
  } catch (const ScpiException& e) {
    ShowErrorMessage(e.code);
    return false;
  }
  return true;
}

bool AskSaveMacroChanges() {
  BrellParts::IBrellVba* vba = Vba();
  if (!vba || !vba->IsDirty()) return true;
  for (;;) {
    int answer = IDCANCEL;
    {
      DialogUtil::UseDialogBox_ modal;
      answer = MessageBox(MainWindow(), kSaveQuestion, brell_ver_get_model(),
                          MB_YESNOCANCEL | MB_ICONINFORMATION);
    }
    if (answer == IDNO) return true;
    if (answer != IDYES) return false;
    if (MacroSaveAs(true)) return true;
  }
}

}  // namespace SkeyMenu
