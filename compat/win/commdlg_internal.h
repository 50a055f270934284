#pragma once
// What the common dialogs' answerers share: the full name of a typed
// name, the flags' checks on it and the dialog drawn on the screen.
//
// Thread: the UI thread (the dialog's caller).
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "win/commdlg.h"

namespace compat_win {

// The initial folder with a separator at its end ("" stays "").
std::wstring FolderOf(const std::wstring& folder);
// A name with a drive or a leading separator stands alone; any other
// starts at folder. A name without extension gets the one of the chosen
// filter (1-based filterIndex) when its first pattern names one ("*.png"),
// else lpstrDefExt; without lpstrDefExt none, as the system's dialog.
std::wstring FullName(const OPENFILENAMEW& ofn, DWORD filterIndex, const std::wstring& folder,
                      const std::wstring& name);

// What an instrument name is, resolved beneath the home by the file
// gateway (fs/beneath.h); false when nothing (or a link out) is there.
bool StatInHome(const std::string& name, struct stat& info);
// Each entry of the instrument folder that the gateway lists (links
// beneath the home taken as what they reach); false when it cannot.
bool ListInHome(const std::string& folder, const std::function<void(const std::string&, const struct stat&)>& each);

enum class FileVerdict { Accepted, NotInHome, IsFolder, NoFolder, NoFile, ReadOnly, NotReplaced };
// The flags' checks on a chosen file; an existing file to save over is
// asked about first (MessageBox, Yes/No), and No gives NotReplaced.
FileVerdict CheckChosenFile(bool save, const OPENFILENAMEW& ofn, const std::wstring& full);
// The message that tells the user why a name was refused.
std::string RefusalText(FileVerdict verdict, const std::wstring& full);

// The dialog on the screen: folders and files of the instrument paths,
// the name field and the filters; the checked full path and the filter
// index the user chose, or nothing when cancelled.
std::optional<FileDialogAnswer> RunFileDialogWindow(bool save, const OPENFILENAMEW& ofn);

}  // namespace compat_win
