#pragma once
// The common open and save dialogs over OPENFILENAMEW. File names are
// instrument paths ("F:\lim\up1.csv"): the drives are the home's letter
// folders, and a name that leaves the home is refused. The flags hold on
// every answer: OFN_FILEMUSTEXIST refuses a missing file, OFN_PATHMUSTEXIST
// a missing folder, OFN_NOREADONLYRETURN a read-only file,
// OFN_OVERWRITEPROMPT asks (MessageBox, Yes/No) before naming an existing
// file. A name without extension gets the extension of the chosen filter
// ("*.png": png), or lpstrDefExt when that filter names none; with no
// lpstrDefExt it gets none, as the system's dialog does. The process's
// current directory never changes.
//
// Who answers: a hook (tests, automation) sees the structure as the dialog
// opens and gives a name and filter index, or cancels; a name the flags
// refuse declines. Without a hook, while a screen shows the program
// (compat_win::ScreenShown), the dialog is a modal window of the caller's
// thread over the owner: the folder line, a list of the folder's folders
// ("[name]", "[..]" for the one above), drives ("[-F-]") and files that
// match the chosen filter, the name field, the list of filters, and the
// Open (Save) and Cancel buttons. Choosing a file puts its name in the
// field; a double click or OK on a folder opens it; OK on a name the flags
// refuse says why in a message box and leaves the dialog open. With
// neither a hook nor a screen the dialog is declined at once (FALSE), so
// a modal loop that nobody can see never blocks the UI thread.
//
// Thread: the UI thread (the hook runs on the caller's thread).
#include <functional>
#include <optional>
#include <string>

#include "win/win.h"

using WCHAR = wchar_t;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_LONGNAMES = 0x00200000;

// The fields the callers fill; the others stay zero.
struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  void* hInstance;
  LPCWSTR lpstrFilter;  // pairs of description and pattern, NUL-separated, an extra NUL at the end
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based
  LPWSTR lpstrFile;    // in: the proposed name; out: the chosen path
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
};

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);

namespace compat_win {

// A user's answer: the typed or chosen name (relative names start at the
// initial folder) and the filter index.
struct FileDialogAnswer {
  std::wstring name;
  DWORD filterIndex = 1;
};
// Sees the structure as a dialog opens (save: the save dialog); no answer
// cancels.
using FileDialogFn = std::function<std::optional<FileDialogAnswer>(bool save, const OPENFILENAMEW& ofn)>;
// Replaces the dialog's answerer (an empty function restores the
// default: declined); returns the previous.
FileDialogFn SetFileDialogHook(FileDialogFn answer);

}  // namespace compat_win
