// The open and save dialog drawn on the screen, made of the window code's
// controls over the instrument paths of the home.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "commdlg_internal.h"
#include "fs/home.h"
#include "queue_internal.h"
#include "stx/string.h"
#include "win/dialog.h"
#include "win/paint_hooks.h"

namespace compat_win {
namespace {

// The ids of the dialog's controls (OK and Cancel are IDOK and IDCANCEL).
constexpr int kFolderLine = 1091;
constexpr int kFileList = 1120;
constexpr int kTypeList = 1136;
constexpr int kNameField = 1152;
constexpr int kWidth = 420;
constexpr int kHeight = 268;

struct Filter {
  std::string description;
  std::vector<std::string> patterns;  // "*.csv", split at ';'
};

// The list is pairs of NUL-ended strings, description then patterns, closed by an empty
// description. "Tables\0*.csv;*.txt\0\0" gives one filter named "Tables" with the patterns "*.csv"
// and "*.txt"; a null list gives none.
std::vector<Filter> FiltersOf(const wchar_t* list) {
  std::vector<Filter> filters;
  while (list && *list) {
    const std::wstring description = list;
    list += description.size() + 1;
    const std::wstring pattern = list;
    list += pattern.size() + 1;
    Filter filter{stx::WideToUtf8(description), {}};
    std::vector<std::string> patterns;
    stx::SplitText(patterns, stx::WideToUtf8(pattern), ";");
    for (const std::string& p : patterns)
      if (!p.empty()) filter.patterns.push_back(p);
    filters.push_back(std::move(filter));
    // An empty pattern string may be the list's own end: after "Text\0\0" the pointer already
    // stands past the last NUL, so another round would read beyond the list.
    if (pattern.empty()) break;
  }
  return filters;
}

// True for "\" and for a drive such as "F:\", the folders that get no "[..]" entry.
bool IsRoot(const std::string& folder) { return folder == "\\" || (folder.size() == 3 && folder[1] == ':'); }

// A row the list does not have, such as the -1 of no selection, gives a negative length and so an
// empty string. The buffer has one byte more for the NUL that LB_GETTEXT writes, cut off again
// afterwards.
std::string ListText(HWND list, int row) {
  const LRESULT length = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (length < 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

bool IsFolder(const std::string& folder) {
  struct stat info {};
  return StatInHome(folder, info) && S_ISDIR(info.st_mode);
}

// The folder and the filter number are the state behind the list: whatever changes one of them
// must call Refill. Only Open ends the dialog with IDOK.
class FileDialogWindow final : public ModalDialog {
 public:
  FileDialogWindow(bool save, const OPENFILENAMEW& ofn)
      : save_(save), ofn_(ofn), filters_(FiltersOf(ofn.lpstrFilter)) {
    // The filter number counts from 1, so 0 becomes 1 and a number past the last filter becomes
    // the last. Without filters the upper bound is still 1, which keeps the range valid for clamp.
    filter_ = std::clamp(static_cast<int>(ofn.nFilterIndex), 1, std::max(1, static_cast<int>(filters_.size())));
    folder_ = stx::WideToUtf8(FolderOf(ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L""));
    if (folder_.empty() || !IsFolder(folder_)) folder_ = IsFolder("F:\\") ? "F:\\" : "\\";
  }

  // The answer carries the filter number as it stands at the end, since the user may have changed
  // it in the type list.
  std::optional<FileDialogAnswer> Run() {
    const char* caption = save_ ? "Save As" : "Open";
    const std::string title = ofn_.lpstrTitle ? stx::WideToUtf8(ofn_.lpstrTitle) : caption;
    const INT_PTR result = RunOwnDialog(*this, ofn_.hwndOwner, title.c_str(), kWidth, kHeight,
                                        [this](HWND dialog) { Build(dialog); });
    if (result != IDOK) return std::nullopt;
    return FileDialogAnswer{chosen_, static_cast<DWORD>(filter_)};
  }

  void OnCommand(HWND dialog, int id, WORD code, HWND control) override {
    if (id == kFileList && code == LBN_SELCHANGE) ShowChoice();
    if (id == kFileList && code == LBN_DBLCLK) Open(dialog, true);
    if (id == kTypeList && code == LBN_SELCHANGE) {
      // Rows count from 0 and filters from 1, so the third row gives filter 3.
      filter_ = static_cast<int>(SendMessage(types_, LB_GETCURSEL, 0, 0)) + 1;
      Refill();
    }
    // The button's click comes with its control handle, while Return in the modal loop comes with
    // code 0 and no control. The list's entry counts only while the list has the focus; otherwise
    // the name field decides.
    if (id == IDOK && (control || code == 0)) Open(dialog, GetFocus() == files_);
    if (id == IDCANCEL) EndDialog(dialog, IDCANCEL);
  }
  HWND FirstFocus(HWND) override { return name_; }

 private:
  void Build(HWND dialog) {
    const int top = kDialogCaptionHeight;
    AddControl(dialog, "STATIC", "Look in:", SS_LEFT, RECT{10, top + 8, 70, top + 24}, -1);
    folderLine_ = AddControl(dialog, "STATIC", "", SS_LEFT, RECT{75, top + 8, 410, top + 24}, kFolderLine);
    files_ = AddControl(dialog, "LISTBOX", "", LBS_SORT | LBS_NOTIFY | WS_TABSTOP, RECT{10, top + 28, 410, top + 172},
                        kFileList);
    AddControl(dialog, "STATIC", "File name:", SS_LEFT, RECT{10, top + 182, 90, top + 198}, -1);
    name_ = AddControl(dialog, "EDIT", stx::WideToUtf8(ofn_.lpstrFile).c_str(), WS_TABSTOP,
                       RECT{95, top + 180, 315, top + 200}, kNameField);
    AddControl(dialog, "BUTTON", save_ ? "Save" : "Open", BS_DEFPUSHBUTTON | WS_TABSTOP,
               RECT{325, top + 178, 410, top + 201}, IDOK);
    AddControl(dialog, "STATIC", "Files of type:", SS_LEFT, RECT{10, top + 212, 90, top + 228}, -1);
    // Unlike the file list this one is not sorted, because a row's position must stay the filter's
    // position in filters_.
    types_ = AddControl(dialog, "LISTBOX", "", LBS_NOTIFY | WS_TABSTOP, RECT{95, top + 208, 315, top + 240}, kTypeList);
    AddControl(dialog, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, RECT{325, top + 208, 410, top + 231}, IDCANCEL);
    for (const Filter& filter : filters_) SendMessage(types_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(filter.description.c_str()));
    SendMessage(types_, LB_SETCURSEL, static_cast<WPARAM>(filter_ - 1), 0);
    // Selects the whole name, so that typing replaces it.
    SendMessage(name_, EM_SETSEL, 0, -1);
    // Comes last, as it writes to the folder line and the file list made above.
    Refill();
  }

  // Without filters every file is shown; a filter with no patterns shows none.
  bool Shown(const std::string& file) const {
    if (filters_.empty()) return true;
    for (const std::string& pattern : filters_[static_cast<size_t>(filter_ - 1)].patterns)
      if (torva_fs::MatchesWildcard(file, pattern)) return true;
    return false;
  }

  // Lists the folder again: "[..]" below a root, its folders, the home's
  // drives and the files of the filter; names beginning with a dot (the
  // temporaries of atomic writes) are left out.
  void Refill() {
    SetWindowText(folderLine_, folder_.c_str());
    SendMessage(files_, LB_RESETCONTENT, 0, 0);
    auto add = [this](const std::string& text) { SendMessage(files_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())); };
    if (!IsRoot(folder_)) add("[..]");
    std::vector<std::string> names;
    ListInHome(folder_, [&](const std::string& name, const struct stat& info) {
      if (name[0] == '.') return;
      if (S_ISDIR(info.st_mode))
        names.push_back("[" + name + "]");
      else if (S_ISREG(info.st_mode) && Shown(name))
        names.push_back(name);
    });
    ListInHome("\\", [&](const std::string& name, const struct stat& info) {
      // A drive is a folder with a one-letter upper-case name directly under "\": "F" is listed as
      // "[-F-]", whichever folder is open. The cast keeps bytes above 0x7F from reaching isupper
      // as negative values.
      if (name.size() == 1 && std::isupper(static_cast<unsigned char>(name[0])) && S_ISDIR(info.st_mode))
        names.push_back("[-" + name + "-]");
    });
    for (const std::string& name : names) add(name);
  }

  void ShowChoice() {
    const std::string text = ListText(files_, static_cast<int>(SendMessage(files_, LB_GETCURSEL, 0, 0)));
    // Only a file's name goes into the field; choosing a bracketed entry leaves what was typed
    // there.
    if (!text.empty() && text[0] != '[') SetWindowText(name_, text.c_str());
  }

  // The folder an entry of the list opens ("" for a file).
  std::string FolderOfEntry(const std::string& entry) const {
    if (entry.size() < 3 || entry.front() != '[' || entry.back() != ']') return {};
    const std::string inner = entry.substr(1, entry.size() - 2);
    if (inner == "..") {
      // The search starts before the closing backslash, so "F:\data\logs\" is cut after "data\"
      // and gives "F:\data\".
      const size_t cut = folder_.find_last_of('\\', folder_.size() - 2);
      return cut == std::string::npos ? folder_ : folder_.substr(0, cut + 1);
    }
    // Must come before the plain folder case, which would turn "[-F-]" into a subfolder "-F-"
    // instead of "F:\".
    if (inner.size() == 3 && inner.front() == '-' && inner.back() == '-') return inner.substr(1, 1) + ":\\";
    return folder_ + inner + "\\";
  }

  void Enter(const std::string& folder) {
    folder_ = folder;
    // The old name goes, or the next OK would apply it to the new folder.
    SetWindowText(name_, "");
    Refill();
  }

  // OK, Return or a double click: a folder chosen in the list or named in
  // the field opens; a file name is checked and, when the flags allow it,
  // ends the dialog; a refusal is shown and the dialog stays.
  void Open(HWND dialog, bool fromList) {
    if (fromList) {
      // A file or no selection gives an empty folder, and the name field is used instead.
      const std::string folder =
          FolderOfEntry(ListText(files_, static_cast<int>(SendMessage(files_, LB_GETCURSEL, 0, 0))));
      if (!folder.empty()) return Enter(folder);
    }
    const std::wstring typed = stx::Utf8ToWide(WindowText(name_));
    if (typed.empty()) return;
    // A name with a drive or a leading slash stands alone; any other is taken below the open
    // folder, so "logs" in "F:\data\" is tried as "F:\data\logs".
    const bool rooted = (typed.size() > 1 && typed[1] == L':') || typed[0] == L'\\' || typed[0] == L'/';
    const std::string asFolder = stx::WideToUtf8(rooted ? typed : stx::Utf8ToWide(folder_) + typed);
    // Tested before the file check, so that naming an existing folder opens it instead of ending
    // the dialog.
    if (IsFolder(asFolder)) return Enter(stx::WideToUtf8(FolderOf(stx::Utf8ToWide(asFolder))));
    const std::wstring full = FullName(ofn_, static_cast<DWORD>(filter_), stx::Utf8ToWide(folder_), typed);
    const FileVerdict verdict = CheckChosenFile(save_, ofn_, full);
    if (verdict == FileVerdict::Accepted) {
      // Set before the dialog ends, because Run reads it once the result is IDOK.
      chosen_ = full;
      EndDialog(dialog, IDOK);
    } else if (verdict != FileVerdict::NotReplaced) {
      MessageBox(dialog, RefusalText(verdict, full).c_str(), save_ ? "Save As" : "Open", MB_OK | MB_ICONWARNING);
    }
  }

  bool save_;
  // Held by reference, so the caller's structure must outlive the dialog.
  const OPENFILENAMEW& ofn_;
  std::vector<Filter> filters_;
  // Counts from 1; the filter in use is filters_[filter_ - 1].
  int filter_ = 1;
  // Must end in a backslash, since entry names and typed names are appended to it directly.
  std::string folder_;
  std::wstring chosen_;
  HWND folderLine_ = nullptr;
  HWND files_ = nullptr;
  HWND name_ = nullptr;
  HWND types_ = nullptr;
};

}  // namespace

std::optional<FileDialogAnswer> RunFileDialogWindow(bool save, const OPENFILENAMEW& ofn) {
  FileDialogWindow dialog(save, ofn);
  return dialog.Run();
}

}  // namespace compat_win
