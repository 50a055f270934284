#pragma once
// The remembered state of one use of the open or save dialog from a
// soft-key page: the next dialog opens in the folder of the last chosen
// file, proposes its name and extension and preselects its filter.
// Nothing is stored on disk.
//
// Thread: the UI thread only.
#include <string>

#include "win/win.h"

namespace SkeyMenu {

class FileDialogState {
 public:
  // Shows the dialog modally (owner: its owner window). folder, name and
  // extension (without dot) serve when nothing usable is remembered;
  // filter is the common-dialog list (description, NUL, pattern, NUL, ...,
  // an extra NUL); defaultFilterIndex (1-based) the first time. S_OK when
  // a file was chosen (the state holds it), E_FAIL when cancelled or
  // declined (the path stays). The current directory is kept.
  long Show(bool save, HWND owner, const std::wstring& folder, const std::wstring& defaultName,
            const std::wstring& defaultExt, const std::wstring& filter, int defaultFilterIndex);

  // The chosen path in instrument form ("F:\lim\up1.csv"); empty at first.
  const std::wstring& GetPath() const { return path_; }
  int GetFilterIndex() const { return filterIndex_; }
  // Drive and folder of the path with the trailing separator ("F:\lim\").
  std::wstring GetFolder() const;
  // The file name without folder and extension ("up1").
  std::wstring GetFileTitle() const;
  // The extension without its dot ("csv"; empty without one).
  std::wstring GetExtension() const;

 private:
  std::wstring path_;
  int filterIndex_ = 0;
};

// The four remembered states the measurement pages share for the whole
// run (a part of the program context): the upper- and lower-limit
// imports of every mode, and the spur threshold import.
struct FileDialogStates {
  FileDialogState upperLimit;
  FileDialogState lowerLimit;
  FileDialogState spurThreshold;
};
FileDialogStates& DialogStates();

// Runs an open dialog for a CSV file of the data drive inside a modal
// scope; the chosen path as UTF-8, empty when cancelled.
std::string ChooseCsvFile(FileDialogState& state, const wchar_t* description);

}  // namespace SkeyMenu
