// The helpers of SystemPages.h and the file-list page.
#include "SystemPages.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEvent.h"
#include "base/DebugOut.h"
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "fs/home.h"
#include "stx/assert.h"
#include "stx/string.h"
#include "ui/skeymenu/FileDialogState.h"

namespace SkeyMenu {

HWND MainWindow() {
  Ibrell_instances* registry = BrellContext::Registry();
  return registry ? registry->GetMainHwnd() : nullptr;
}

// The path is an instrument path and is mapped to a host path first; one that cannot be mapped
// counts as not existing, and so does a folder.
bool InstrumentFileExists(const std::string& path) {
  const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(path);
  // Passing an error code selects the overload that does not throw, so a file system failure is
  // reported as false.
  std::error_code error;
  return mapped && std::filesystem::is_regular_file(mapped.path, error);
}

void ShowNotAvailable(const std::string& function, const std::string& hostProgram) {
  BrellDebug::OutputDebugText(function + ": no " + hostProgram + " on this host\n");
  ShowInfoText(function + " is not available on this system", false, false);
}

// Description and pattern are each closed by a null character, so results can simply be appended
// to one another. The second null that ends a whole list is the string's own terminator. L'\0' is
// added as a character because appending it as a literal string would add nothing.
std::wstring OneFilter(const wchar_t* description, const wchar_t* pattern) {
  std::wstring filter = description;
  filter += L'\0';
  filter += pattern;
  filter += L'\0';
  return filter;
}

std::string ChooseFile(FileDialogState& state, bool save, const FileChoice& choice) {
  DialogUtil::UseDialogBox_ modal;
  // Any nonzero result of Show gives the empty string that callers test for.
  if (state.Show(save, MainWindow(), kDataFolderW, choice.name, choice.ext, choice.filter, choice.filterIndex) != 0)
    return {};
  return stx::WideToUtf8(state.GetPath());
}

bool RunFileCommand(const std::string& path, const std::string& file) {
  try {
    (Scpi(path) << file).Command();
  } catch (const ScpiException& e) {
    // Other exception types are not caught here and reach the caller.
    ShowErrorMessage(e.code);
    return false;
  }
  BeepOnComplete();
  return true;
}

FileListPage::FileListPage(std::string title, const std::string& folder, const std::string& extension)
    : brell_ScpiMenuPage(std::move(title)), list_(folder, extension) {
  AddPlainKey("[File List]");
  AddFileKeys(UiUtil::FileNameList::kMaxFiles);
}

// The return value counts all children of the page, including those added earlier, and not just
// the new ones. capacity_ takes the count of the latest call.
int FileListPage::AddFileKeys(int count) {
  capacity_ = count;
  for (int i = 0; i < count; ++i) AddPlainKey("");
  return static_cast<int>(GetChildCount());
}

void FileListPage::OnEnter() { list_.Scan(); }

// Files beyond the capacity get no key: with a capacity of 50, 60 files give 50 and 3 files give
// 3.
int FileListPage::GetKeyCount() {
  const int files = static_cast<int>(list_.GetFileNames().size());
  return std::min(files, capacity_);
}

void FileListPage::OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) {
  // Key n stands for file n, both counted from 0. The bound keeps the index inside the label list.
  if (key >= 0 && key < GetKeyCount()) ui.SetText(list_.GetKeyLabels()[static_cast<size_t>(key)]);
}

void FileListPage::OnChildCommand(int key) {
  if (!STX_VERIFY_MSG(key >= 0, "negative file key") ||
      !STX_VERIFY_MSG(key < GetKeyCount(), "file key beyond the page's keys"))
    return;
  // Nothing is inserted between the two parts, so the folder has to end with its separator.
  OnFile(list_.GetFolder() + list_.GetFileNames()[static_cast<size_t>(key)]);
}

}  // namespace SkeyMenu
