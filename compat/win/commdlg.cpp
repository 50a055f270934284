// The common file dialogs: the answer of the hook checked against the
// flags in instrument paths, the dialog on the screen, or a decline.
#include "win/commdlg.h"

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "commdlg_internal.h"
#include "fs/beneath.h"
#include "fs/home.h"
#include "stx/string.h"

namespace compat_win {
namespace {

// RunDialog serves both entry points: it takes an answer from the hook or from the dialog window,
// and StoreAnswer writes it into the caller's structure. A hook's answer first passes through
// FullName, which makes it a full path with an extension, and CheckChosenFile, which holds it
// against the flags and the files in the home. The hook is the one piece of shared state, kept
// behind a mutex.
struct DialogHook {
  std::mutex mutex;
  // Empty while no hook is set; RunDialog tests for that.
  FileDialogFn answer;
};

DialogHook& Hook() {
  static DialogHook hook;
  return hook;
}

// The extension the filter of that index (1-based) names with its first
// pattern ("*.png" gives "png"); empty for a pattern of any extension
// ("*.*", "*.p?g"), a pattern without one, or an index past the list.
std::wstring FilterExtension(const wchar_t* filters, DWORD index) {
  // Steps over two NUL-ended strings a round until an empty description. With "Images",
  // "*.png;*.jpg", "All", "*.*", index 1 gives "png" and index 2 gives nothing, as "*" is left
  // after the cut. Index 0 matches no pair.
  for (DWORD i = 1; filters && *filters; ++i) {
    const std::wstring description = filters;
    filters += description.size() + 1;
    const std::wstring patterns = filters;
    if (patterns.empty()) break;  // a description without patterns ends the list
    filters += patterns.size() + 1;
    if (i != index) continue;
    const std::wstring first = patterns.substr(0, patterns.find(L';'));
    if (!first.starts_with(L"*.")) return {};
    const std::wstring ext = first.substr(2);
    // A second dot also disqualifies the pattern, so "*.tar.gz" gives nothing.
    return ext.find_first_of(L"*?.") == std::wstring::npos ? ext : std::wstring();
  }
  return {};
}


// Writes the chosen path into the caller's buffer; false when it does not fit.
bool StoreAnswer(OPENFILENAMEW& ofn, const std::wstring& full, DWORD filterIndex) {
  // One more than the length, for the NUL. The test comes before any write, so a refused path
  // leaves the structure as it was.
  if (full.size() + 1 > ofn.nMaxFile) return false;
  full.copy(ofn.lpstrFile, full.size());
  ofn.lpstrFile[full.size()] = L'\0';
  ofn.nFilterIndex = filterIndex;
  const size_t leaf = full.find_last_of(L"\\/");
  ofn.nFileOffset = static_cast<WORD>(leaf == std::wstring::npos ? 0 : leaf + 1);
  const size_t dot = full.find_last_of(L'.');
  ofn.nFileExtension = static_cast<WORD>(dot == std::wstring::npos || dot < ofn.nFileOffset ? full.size() : dot + 1);
  return true;
}

// The hook's answer, checked against the flags; a refusal declines.
BOOL AnswerByHook(bool save, OPENFILENAMEW& ofn, const FileDialogFn& answer) {
  const std::optional<FileDialogAnswer> chosen = answer(save, ofn);
  if (!chosen || chosen->name.empty()) return FALSE;
  const std::wstring full =
      FullName(ofn, chosen->filterIndex, FolderOf(ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L""), chosen->name);
  // The length is tested first, since CheckChosenFile may ask about replacing a file, and that
  // question would be pointless for a path that can't be returned.
  if (full.size() + 1 > ofn.nMaxFile || CheckChosenFile(save, ofn, full) != FileVerdict::Accepted) return FALSE;
  return StoreAnswer(ofn, full, chosen->filterIndex) ? TRUE : FALSE;
}

// A hook answers first; else the dialog is drawn while a screen shows
// the program, and declined at once while none does.
BOOL RunDialog(bool save, OPENFILENAMEW* ofn) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  FileDialogFn answer;
  {
    // The hook is copied under the lock and called after its release, so it may itself call
    // SetFileDialogHook or open another dialog without a deadlock.
    std::scoped_lock lock(Hook().mutex);
    answer = Hook().answer;
  }
  if (answer) return AnswerByHook(save, *ofn, answer);
  if (!ScreenShown()) return FALSE;
  const std::optional<FileDialogAnswer> chosen = RunFileDialogWindow(save, *ofn);
  // The window's name is stored as it comes, without FullName or CheckChosenFile here, so it has
  // to be a complete, checked path already.
  return chosen && StoreAnswer(*ofn, chosen->name, chosen->filterIndex) ? TRUE : FALSE;
}

}  // namespace

// Adds the closing separator unless there is one. An empty folder stays empty, and a second pass
// changes nothing, which matters because AnswerByHook and FullName both apply it.
std::wstring FolderOf(const std::wstring& folder) {
  std::wstring out = folder;
  if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
  return out;
}

std::wstring FullName(const OPENFILENAMEW& ofn, DWORD filterIndex, const std::wstring& folder,
                      const std::wstring& name) {
  const bool rooted = (name.size() > 1 && name[1] == L':') || (!name.empty() && (name[0] == L'\\' || name[0] == L'/'));
  std::wstring full = rooted ? name : FolderOf(folder) + name;
  const size_t leaf = full.find_last_of(L"\\/");
  // The search starts at the last separator, so a dot in a folder's name doesn't count. A name
  // ending in a dot counts as having an extension and stays as typed.
  const bool hasExt = full.find(L'.', leaf == std::wstring::npos ? 0 : leaf) != std::wstring::npos;
  // A null or empty lpstrDefExt switches off the filter's extension too.
  if (hasExt || !ofn.lpstrDefExt || !*ofn.lpstrDefExt) return full;
  const std::wstring chosen = FilterExtension(ofn.lpstrFilter, filterIndex);
  return full + L"." + (chosen.empty() ? std::wstring(ofn.lpstrDefExt) : chosen);
}

// The && chain sets the order: the name must lie in the home and the home must open before Stat
// runs. The error code is dropped, so the caller sees one false for every cause.
bool StatInHome(const std::string& name, struct stat& info) {
  const torva_fs::HomeName beneath = torva_fs::InstrumentRelative(name);
  torva_fs::Root home;
  std::error_code error;
  return beneath && home.Open(torva_fs::InstrumentHome(), error) && home.Stat(beneath.relative, info, true, error);
}

bool ListInHome(const std::string& folder, const std::function<void(const std::string&, const struct stat&)>& each) {
  const torva_fs::HomeName beneath = torva_fs::InstrumentRelative(folder);
  torva_fs::Root home;
  std::error_code error;
  return beneath && home.Open(torva_fs::InstrumentHome(), error) &&
         home.List(beneath.relative, [&](const torva_fs::FolderEntry& entry) { each(entry.name, entry.info); },
                   error);
}

// The verdicts run from the broadest obstacle to the narrowest, and the question to the user comes
// last, when nothing else stands against the name.
FileVerdict CheckChosenFile(bool save, const OPENFILENAMEW& ofn, const std::wstring& full) {
  const std::string name = stx::WideToUtf8(full);
  const torva_fs::HomeName beneath = torva_fs::InstrumentRelative(name);
  torva_fs::Root home;
  std::error_code ec;
  if (!beneath || !home.Open(torva_fs::InstrumentHome(), ec)) return FileVerdict::NotInHome;
  struct stat info {}, folder {};
  const bool found = home.Stat(beneath.relative, info, true, ec);
  // Must be read before the folder's Stat below, which reuses ec.
  if (ec == std::errc::cross_device_link) return FileVerdict::NotInHome;  // a link out
  if (found && S_ISDIR(info.st_mode)) return FileVerdict::IsFolder;
  // Something that is neither a folder nor a regular file, such as a device, counts as not
  // existing.
  const bool exists = found && S_ISREG(info.st_mode);
  const size_t cut = beneath.relative.rfind('/');
  const bool folderExists = home.Stat(cut == std::string::npos ? std::string() : beneath.relative.substr(0, cut),
                                      folder, true, ec) &&
                            S_ISDIR(folder.st_mode);
  // OFN_FILEMUSTEXIST includes the folder test, so a missing folder is reported as such and not as
  // a missing file.
  if ((ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !folderExists) return FileVerdict::NoFolder;
  if ((ofn.Flags & OFN_FILEMUSTEXIST) && !exists) return FileVerdict::NoFile;
  if (!save) return FileVerdict::Accepted;
  // Looks at the owner's write bit, not at whether this process may write.
  if (exists && (ofn.Flags & OFN_NOREADONLYRETURN) && !(info.st_mode & S_IWUSR)) return FileVerdict::ReadOnly;
  if (exists && (ofn.Flags & OFN_OVERWRITEPROMPT)) {
    const std::string text = stx::WideToUtf8(full) + " already exists.\nDo you want to replace it?";
    if (MessageBox(ofn.hwndOwner, text.c_str(), "Save As", MB_YESNO | MB_ICONWARNING) != IDYES)
      return FileVerdict::NotReplaced;
  }
  return FileVerdict::Accepted;
}

// Accepted and NotReplaced give an empty text: the first is no refusal, and in the second the user
// has just answered No.
std::string RefusalText(FileVerdict verdict, const std::wstring& full) {
  const std::string name = stx::WideToUtf8(full);
  switch (verdict) {
    case FileVerdict::NotInHome: return name + "\nThe name is not a file of the instrument.";
    case FileVerdict::IsFolder: return name + "\nThe name is a folder.";
    case FileVerdict::NoFolder: return name + "\nThe folder does not exist.";
    case FileVerdict::NoFile: return name + "\nFile not found.\nCheck the file name and try again.";
    case FileVerdict::ReadOnly: return name + "\nThis file is read-only.\nUse a different name.";
    default: return {};
  }
}

// Returning the previous hook lets a caller put it back later. A dialog already under way keeps
// the copy it took.
FileDialogFn SetFileDialogHook(FileDialogFn answer) {
  std::scoped_lock lock(Hook().mutex);
  return std::exchange(Hook().answer, std::move(answer));
}

}  // namespace compat_win

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return compat_win::RunDialog(false, ofn); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return compat_win::RunDialog(true, ofn); }
