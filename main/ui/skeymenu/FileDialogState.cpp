/*
 * Runs the common file dialog and remembers the last chosen path and filter, from which the next
 * dialog takes its starting folder, name and extension. Show derives these proposals from the
 * stored path, falls back on the caller's defaults, and replaces the path only after a file was
 * chosen. ChooseCsvFile wraps it for the soft-key pages, whose shared states live in the program
 * context.
 */
#include "ui/skeymenu/FileDialogState.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "fs/beneath.h"
#include "fs/home.h"
#include "stx/string.h"
#include "ui/UiUtil.h"
#include "win/commdlg.h"

namespace SkeyMenu {
namespace {

constexpr long kOk = 0;
// Compare results with kOk rather than testing the sign, which depends on the width of long.
constexpr long kFail = static_cast<long>(0x80004005L);
constexpr size_t kMaxPath = 260;

size_t LeafStart(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  if (cut != std::wstring::npos) return cut + 1;
  return path.size() > 1 && path[1] == L':' ? 2 : 0;
}

// The folder is an instrument path, so it is looked up relative to the instrument's home. A path
// that does not map, a home that cannot be opened and a failed lookup all count as not existing.
bool FolderExists(const std::wstring& folder) {
  if (folder.empty()) return false;
  const torva_fs::HomeName beneath = torva_fs::InstrumentRelative(stx::WideToUtf8(folder));
  torva_fs::Root home;
  struct stat info {};
  std::error_code ec;
  return beneath && home.Open(torva_fs::InstrumentHome(), ec) && home.Stat(beneath.relative, info, true, ec) &&
         S_ISDIR(info.st_mode);
}

}  // namespace

std::wstring FileDialogState::GetFolder() const { return path_.substr(0, LeafStart(path_)); }

// Only the last dot separates the extension: "up1.v2.csv" gives "up1.v2". Without a dot the whole
// leaf is kept.
std::wstring FileDialogState::GetFileTitle() const {
  const std::wstring leaf = path_.substr(LeafStart(path_));
  return leaf.substr(0, leaf.find_last_of(L'.'));
}

std::wstring FileDialogState::GetExtension() const {
  const std::wstring leaf = path_.substr(LeafStart(path_));
  const size_t dot = leaf.find_last_of(L'.');
  return dot == std::wstring::npos ? std::wstring() : leaf.substr(dot + 1);
}

long FileDialogState::Show(bool save, HWND owner, const std::wstring& folder, const std::wstring& defaultName,
                           const std::wstring& defaultExt, const std::wstring& filter, int defaultFilterIndex) {
  std::wstring initial = GetFolder();
  // Covers the first use, when the path is empty, and a remembered folder that has since been
  // removed.
  if (!FolderExists(initial)) initial = folder;
  std::wstring name = GetFileTitle();
  if (name.empty() || name.size() > kMaxPath) name = defaultName;
  std::wstring ext = GetExtension();
  if (ext.empty()) ext = defaultExt;
  // Zero means no index is held yet; the dialog's own indices start at 1.
  if (filterIndex_ == 0) filterIndex_ = defaultFilterIndex;

  // The buffer is both the proposed name and the result. It is zero-filled because copy adds no
  // terminator, and the copy stops at 259 characters to leave room for one.
  std::vector<wchar_t> file(kMaxPath, L'\0');
  name.copy(file.data(), std::min(name.size(), kMaxPath - 1));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = 76;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(filterIndex_);
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = kMaxPath;
  ofn.lpstrInitialDir = initial.c_str();
  ofn.lpstrDefExt = ext.c_str();
  ofn.Flags = save ? OFN_LONGNAMES | OFN_NOREADONLYRETURN | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT
                   : OFN_LONGNAMES | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  std::error_code ec;
  // The directory is restored before the result is tested, so a cancelled dialog restores it too.
  // If it could not be read, nothing is restored.
  const std::filesystem::path current = std::filesystem::current_path(ec);
  const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!ec) std::filesystem::current_path(current, ec);
  if (!chosen) return kFail;
  path_ = file.data();
  filterIndex_ = static_cast<int>(ofn.nFilterIndex);
  return kOk;
}

FileDialogStates& DialogStates() { return BrellContext::Current().Part<FileDialogStates>(); }

std::string ChooseCsvFile(FileDialogState& state, const wchar_t* description) {
  Ibrell_instances* registry = BrellContext::Registry();
  HWND owner = registry ? registry->GetMainHwnd() : nullptr;
  // The NULs are appended one by one because a literal holding them would be cut at the first. The
  // string's own terminator supplies the extra NUL that ends the list.
  std::wstring filter = description;
  filter += L'\0';
  filter += L"*.csv";
  filter += L'\0';
  long result = kFail;
  {
    DialogUtil::UseDialogBox_ modal;
    result = state.Show(false, owner, L"F:\\", L"", L"csv", filter, 1);
  }
  return result == kOk ? stx::WideToUtf8(state.GetPath()) : std::string();
}

}  // namespace SkeyMenu
