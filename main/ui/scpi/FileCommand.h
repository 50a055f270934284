#pragma once
// What the commands that write files share: the wait cursor for the whole
// command and the extension test, which ignores case.
//
// Thread: UI thread.
#include <filesystem>
#include <string>

#include "win/win.h"

namespace BrellFileCommand {

// The wait cursor from construction; the previous cursor comes back on
// every exit.
class WaitCursor {
 public:
  WaitCursor() : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(previous_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

// The extension with its dot in capitals (".PNG"); empty without one.
std::string UpperExtension(const std::filesystem::path& path);

}  // namespace BrellFileCommand
