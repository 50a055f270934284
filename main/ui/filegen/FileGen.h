#pragma once
// The program's derived files: the command lists, the parser grammar and
// error tables, the automation sources and documents, the soft-key menu
// documents, the status-reporting description and the installer's
// renaming script, written from the live tree and menus into one folder.
// `torva -update` writes them all into the home's "autogen" folder; the
// Generator Menu's keys write all or one part of them there.
//
// Every file is written whole or not at all (its old content stays); a
// file that was not written is reported (debug output and the standard
// error stream) and the run goes on with the next.
//
// Thread: the UI thread (the tree and the menus are read without locks).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ScpiGen/ScpiGen.h"

namespace MenuMgr {
class MenuPage;
}

namespace BrellFileGen {

// What one key of the Generator Menu writes.
enum class GenStep {
  kAllFiles,     // everything GenerateAllFiles writes
  kScpiErs,      // the command list of the whole tree, then opened
  kDiagErs,      // the command list of DIAGnostic, then opened
  kSoftkeyTree,  // the soft-key menu documents
};

// Opens a written file in the desktop's viewer (UiUtil::OpenWithDesktop in
// the program); false when it could not.
using FileOpener = std::function<bool(const std::filesystem::path&)>;

// Told the full path of each file written, once that file's part of the
// run is done (`torva -update` prints them).
using WrittenReporter = std::function<void(const std::filesystem::path&)>;

// Writes every derived file into folder (made when missing), in order:
// ScpiCmd lists, DiagCmd lists, ScpiErr tables, ScpiCmd.jeb, ScpiCom
// sources and documents, MenuDoc.csv and MenuTree.txt of menuRoot (the
// root soft-key page; null when the menus hold none yet), inst_rename.bat,
// StatRep.txt, the measurement-restart and the data-array lists. Returns
// one message per file not written; written, when given, hears of each
// file that was.
ScpiGen::GenFailures GenerateAllFiles(const std::filesystem::path& folder, MenuMgr::MenuPage* menuRoot,
                                      const WrittenReporter& written = {});

// The files of one step into folder; the two command-list steps then hand
// their list (ScpiCmd.csv, DiagCmd.csv) to open when it was written.
ScpiGen::GenFailures RunGeneratorStep(GenStep step, const std::filesystem::path& folder, MenuMgr::MenuPage* menuRoot,
                                      const FileOpener& open);

// The folder the program writes its derived files into: <home>/autogen.
std::filesystem::path DerivedFilesFolder();

// The installer's versioned name: the firmware version's number times one
// million, eight digits: "03.04" gives "03040000.msi".
std::string InstallerName(std::string_view firmwareVersion);
// The four lines of inst_rename.bat for that version.
std::string InstallerRenameScript(std::string_view firmwareVersion);

}  // namespace BrellFileGen
