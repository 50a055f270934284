// The common file dialogs: the answer of the hook checked against the
// flags in instrument paths, or a decline.
#include "win/commdlg.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "fs/home.h"
#include "stx/string.h"

namespace compat_win {
namespace {

struct DialogHook {
  std::mutex mutex;
  FileDialogFn answer;
};

DialogHook& Hook() {
  static DialogHook hook;
  return hook;
}

std::wstring Folder(const OPENFILENAMEW& ofn) {
  std::wstring folder = ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L"";
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

// A name with a drive or a leading separator stands alone; any other
// starts at the initial folder. The default extension goes to a name
// without one.
std::wstring FullName(const OPENFILENAMEW& ofn, const std::wstring& name) {
  const bool rooted = (name.size() > 1 && name[1] == L':') || (!name.empty() && (name[0] == L'\\' || name[0] == L'/'));
  std::wstring full = rooted ? name : Folder(ofn) + name;
  const size_t leaf = full.find_last_of(L"\\/");
  const bool hasExt = full.find(L'.', leaf == std::wstring::npos ? 0 : leaf) != std::wstring::npos;
  if (!hasExt && ofn.lpstrDefExt && *ofn.lpstrDefExt) full += std::wstring(L".") + ofn.lpstrDefExt;
  return full;
}

bool IsReadOnly(const std::filesystem::path& path) {
  std::error_code ec;
  const auto perms = std::filesystem::status(path, ec).permissions();
  return !ec && (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

// The flags' checks on a chosen file; false refuses it.
bool Acceptable(bool save, const OPENFILENAMEW& ofn, const std::wstring& full) {
  const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(stx::WideToUtf8(full));
  if (!mapped) return false;
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(mapped.path, ec);
  if (std::filesystem::is_directory(mapped.path, ec)) return false;
  const bool folderExists = std::filesystem::is_directory(mapped.path.parent_path(), ec);
  if ((ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !folderExists) return false;
  if ((ofn.Flags & OFN_FILEMUSTEXIST) && !exists) return false;
  if (!save) return true;
  if (exists && (ofn.Flags & OFN_NOREADONLYRETURN) && IsReadOnly(mapped.path)) return false;
  if (exists && (ofn.Flags & OFN_OVERWRITEPROMPT)) {
    const std::string text = stx::WideToUtf8(full) + " already exists.\nDo you want to replace it?";
    return MessageBox(ofn.hwndOwner, text.c_str(), "Save As", MB_YESNO | MB_ICONWARNING) == IDYES;
  }
  return true;
}

BOOL RunDialog(bool save, OPENFILENAMEW* ofn) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  FileDialogFn answer;
  {
    std::scoped_lock lock(Hook().mutex);
    answer = Hook().answer;
  }
  if (!answer) return FALSE;  // nobody can see the dialog: declined
  const std::optional<FileDialogAnswer> chosen = answer(save, *ofn);
  if (!chosen || chosen->name.empty()) return FALSE;
  const std::wstring full = FullName(*ofn, chosen->name);
  if (full.size() + 1 > ofn->nMaxFile || !Acceptable(save, *ofn, full)) return FALSE;
  full.copy(ofn->lpstrFile, full.size());
  ofn->lpstrFile[full.size()] = L'\0';
  ofn->nFilterIndex = chosen->filterIndex;
  const size_t leaf = full.find_last_of(L"\\/");
  ofn->nFileOffset = static_cast<WORD>(leaf == std::wstring::npos ? 0 : leaf + 1);
  const size_t dot = full.find_last_of(L'.');
  ofn->nFileExtension = static_cast<WORD>(dot == std::wstring::npos || dot < ofn->nFileOffset ? full.size() : dot + 1);
  return TRUE;
}

}  // namespace

FileDialogFn SetFileDialogHook(FileDialogFn answer) {
  std::scoped_lock lock(Hook().mutex);
  return std::exchange(Hook().answer, std::move(answer));
}

}  // namespace compat_win

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return compat_win::RunDialog(false, ofn); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return compat_win::RunDialog(true, ofn); }
