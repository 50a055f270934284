#include "ui/filegen/FileGen.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <tuple>

#include "ScpiGen/ScpiTraverser.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/DebugOut.h"
#include "base/brell_ver.h"
#include "fs/home.h"
#include "ui/scpi/StatusDescription.h"

namespace BrellFileGen {
namespace {

void Append(ScpiGen::GenFailures& all, ScpiGen::GenFailures more) {
  all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void WriteText(const std::filesystem::path& path, const std::string& text, ScpiGen::GenFailures& failures) {
  std::error_code error;
  if (!torva_fs::WriteFileAtomic(path, text, error))
    failures.push_back("cannot write " + path.string() + ": " + error.message());
}

ScpiGen::GenFailures ScpiErs(const std::filesystem::path& folder, MenuMgr::MenuPage* menuRoot) {
  return ScpiGen::OutputScpiErsCsv(folder, ScpiMgr::GetRoot(), ScpiGen::kVisible, menuRoot);
}

// The DIAGnostic list; without that node nothing is written (the root's
// list would take the place of ScpiCmd's).
ScpiGen::GenFailures DiagErs(const std::filesystem::path& folder, MenuMgr::MenuPage* menuRoot) {
  ScpiItem* diag = FindScpiNodeByPath("DIAG");
  if (!diag) return {"DiagCmd.csv not written: the tree has no DIAGnostic node"};
  return ScpiGen::OutputScpiErsCsv(folder, diag, ScpiGen::kVisible | ScpiGen::kHidden, menuRoot);
}

// Each failure to the debug output and the standard error stream.
void Report(const ScpiGen::GenFailures& failures) {
  for (const std::string& failure : failures) {
    BrellDebug::OutputDebugText("File generator: " + failure + "\n");
    std::cerr << "torva: " << failure << "\n";
  }
}

// Each file of a folder by name: which file it is (device, inode) and when
// it was last changed.
using FolderFiles = std::map<std::string, std::tuple<dev_t, ino_t, time_t, long>>;

FolderFiles FilesOf(const std::filesystem::path& folder) {
  FolderFiles files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    struct stat info{};
    if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
      files[entry.path().filename().string()] = {info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  }
  return files;
}

// Runs one part of the run and tells written of the files it wrote. Every
// generator writes through a temporary file renamed into place, so a file
// written is one whose name is new in the folder or now names another
// file; a file that could not be written keeps its old one.
void RunPart(const std::filesystem::path& folder, const std::function<ScpiGen::GenFailures()>& part,
             const WrittenReporter& written, ScpiGen::GenFailures& failures) {
  if (!written) {
    Append(failures, part());
    return;
  }
  const FolderFiles before = FilesOf(folder);
  Append(failures, part());
  for (const auto& [name, identity] : FilesOf(folder)) {
    const auto old = before.find(name);
    if (old == before.end() || old->second != identity) written(folder / name);
  }
}

ScpiGen::GenFailures WriteAll(const std::filesystem::path& folder, MenuMgr::MenuPage* menuRoot,
                              const WrittenReporter& written) {
  ScpiItem* root = ScpiMgr::GetRoot();
  const std::function<ScpiGen::GenFailures()> parts[] = {
      [&] { return ScpiErs(folder, menuRoot); },
      [&] { return DiagErs(folder, menuRoot); },
      [&] { return ScpiGen::OutputJebErrors(folder); },
      [&] { return ScpiGen::OutputJebSrc(folder, root); },
      [&] { return ScpiGen::OutputComSrc(folder, root); },
      [&] { return ScpiGen::OutputMenuDoc(folder, menuRoot); },
      [&] {
        ScpiGen::GenFailures failures;
        WriteText(folder / "inst_rename.bat", InstallerRenameScript(brell_ver_get_firmware_version()), failures);
        WriteText(folder / "StatRep.txt", BrellScpiCommon::StatusReportingDescription(), failures);
        return failures;
      },
      [&] { return ScpiGen::OutputMeasAbortErs(folder); },
      [&] { return ScpiGen::OutputSaveRecallDataArrayErs(folder); },
  };
  ScpiGen::GenFailures failures;
  for (const auto& part : parts) RunPart(folder, part, written, failures);
  return failures;
}

}  // namespace

ScpiGen::GenFailures GenerateAllFiles(const std::filesystem::path& folder, MenuMgr::MenuPage* menuRoot,
                                      const WrittenReporter& written) {
  ScpiGen::GenFailures failures =
      ScpiMgr::GetRoot() ? WriteAll(folder, menuRoot, written) : ScpiGen::GenFailures{"no SCPI tree to write from"};
  Report(failures);
  return failures;
}

ScpiGen::GenFailures RunGeneratorStep(GenStep step, const std::filesystem::path& folder, MenuMgr::MenuPage* menuRoot,
                                      const FileOpener& open) {
  if (step == GenStep::kAllFiles) return GenerateAllFiles(folder, menuRoot);
  ScpiGen::GenFailures failures;
  std::filesystem::path list;
  if (step == GenStep::kScpiErs) {
    failures = ScpiErs(folder, menuRoot);
    list = folder / "ScpiCmd.csv";
  } else if (step == GenStep::kDiagErs) {
    failures = DiagErs(folder, menuRoot);
    list = folder / "DiagCmd.csv";
  } else {
    failures = ScpiGen::OutputMenuDoc(folder, menuRoot);
  }
  Report(failures);
  const bool listWritten = !list.empty() && failures.empty();
  if (listWritten && open && !open(list)) Report({"cannot open " + list.string()});
  return failures;
}

std::filesystem::path DerivedFilesFolder() { return torva_fs::InstrumentHome() / "autogen"; }

std::string InstallerName(std::string_view version) {
  long whole = 0, fraction = 0;
  size_t at = 0;
  for (; at < version.size() && std::isdigit(static_cast<unsigned char>(version[at])); ++at)
    whole = whole * 10 + (version[at] - '0');
  if (at < version.size() && version[at] == '.') ++at;
  // Six places of the fraction: the version's number times one million.
  for (int place = 0; place < 6; ++place, ++at) {
    const bool digit = at < version.size() && std::isdigit(static_cast<unsigned char>(version[at]));
    fraction = fraction * 10 + (digit ? version[at] - '0' : 0);
    if (!digit) at = version.size();
  }
  char name[32];
  std::snprintf(name, sizeof name, "%08ld.msi", whole * 1000000 + fraction);
  return name;
}

std::string InstallerRenameScript(std::string_view version) {
  return "if exist timestamp.txt del /Q /F timestamp.txt\n"
         "copy /Y installer.msi " +
         InstallerName(version) +
         "\n"
         "if errorlevel 1 exit 1\n"
         "echo done > timestamp.txt\n";
}

}  // namespace BrellFileGen
