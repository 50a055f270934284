#pragma once
// What the commands that write files share: the extension test, which
// ignores case (the wait cursor is `BrellScpiCommon::WaitCursor`).
//
// Thread: UI thread.
#include <filesystem>
#include <string>

namespace BrellFileCommand {

// The extension with its dot in capitals (".PNG"); empty without one.
std::string UpperExtension(const std::filesystem::path& path);

}  // namespace BrellFileCommand
