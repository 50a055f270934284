#pragma once
// What the save/recall, preset, system and set-up pages share: the data
// drive's folder, the main window as the owner of their boxes, files of
// the data drive, the file dialogs and the commands that take a file, and
// the page that lists one folder's files.
//
// Thread: the UI thread only.
#include <memory>
#include <string>
#include <utility>

#include "ui/UiUtil.h"
#include "ui/skeymenu/SkeyMenuPage.h"
#include "win/win.h"

namespace SkeyMenu {

class FileDialogState;

// The instrument's data drive: the folder of the state slots, the start of
// the file dialogs and the base of the file lists.
inline constexpr char kDataFolder[] = "F:\\";
inline constexpr wchar_t kDataFolderW[] = L"F:\\";

// The main window (null without a registry): the owner of every box.
HWND MainWindow();
// True when the instrument path names an existing file of the home.
bool InstrumentFileExists(const std::string& path);

// A key whose function is a settings program of the host (printers,
// control panel, date and time, network): this system has none, so the
// key says so on the status line as information (no beep, no error log)
// and records what it would have started in the debug output.
void ShowNotAvailable(const std::string& function, const std::string& hostProgram);

// A common-dialog filter list of one description and pattern.
std::wstring OneFilter(const wchar_t* description, const wchar_t* pattern);

// One file dialog inside a modal scope: the chosen instrument path as
// UTF-8, empty when cancelled or declined.
struct FileChoice {
  const wchar_t* name;  // proposed the first time
  const wchar_t* ext;   // without the dot
  std::wstring filter;
  int filterIndex;      // 1-based
};
std::string ChooseFile(FileDialogState& state, bool save, const FileChoice& choice);

// Runs the command at path with the file as its string argument, then the
// completion beep. A ScpiException shows its message (no beep): false.
bool RunFileCommand(const std::string& path, const std::string& file);

// A page that lists the files of one folder of the data drive, one key
// per file (at most the list's 50), rescanned on every entry only: a
// file written while the page is shown appears on the next entry.
class FileListPage : public brell_ScpiMenuPage {
 public:
  // folder under the data drive ("State"), extension without the dot.
  FileListPage(std::string title, const std::string& folder, const std::string& extension);

  void OnEnter() override;
  int GetKeyCount() override;
  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) override;
  void OnChildCommand(int key) override;

 protected:
  // The key of a listed file was pressed: path is its instrument path.
  virtual void OnFile(const std::string& path) = 0;
  // Appends count keys without labels for the files; returns the page's
  // key count.
  int AddFileKeys(int count);

 private:
  UiUtil::FileNameList list_;
  int capacity_ = 0;
};

// The pages below the System page, each family in its own source.
std::unique_ptr<MenuMgr::MenuPage> CreateMiscSetupMenu();
std::unique_ptr<MenuMgr::MenuPage> CreateInstrSetupMenu();
// The Instrument Setup page's four pages.
std::unique_ptr<MenuMgr::MenuPage> CreateCorrMenu();
std::unique_ptr<MenuMgr::MenuPage> CreateDConvSetupMenu();
std::unique_ptr<MenuMgr::MenuPage> CreateUserDConvMenu();
std::unique_ptr<MenuMgr::MenuPage> CreatePrescalerMenu();

}  // namespace SkeyMenu
