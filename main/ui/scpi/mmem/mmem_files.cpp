// MMEMory's file management: CATalog? lists a folder, COPY, DELete and
// MDIRectory copy, delete and make, DATA and TRANsfer move whole files as
// byte blocks, and LOAD:CORRection:POWer imports the power-correction
// table. Every name passes the path rule (CheckMmemPath) and is resolved
// beneath the home by the file gateway, so these commands see and change
// nothing outside the instrument home. A file a macro holds is neither
// deleted nor replaced; what a client writes leaves the free space the
// reserve setting keeps for the instrument's own saves.
//
// What is written goes through a temporary beside the target and a
// rename: a failed COPY, DATA or TRANsfer leaves no partial file and keeps
// the one that was there.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiVar.h"
#include "fs/beneath.h"
#include "fs/home.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/ana_status.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/WaitCursor.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/mmem/MmemLeaves.h"
#include "ui/scpi/mmem/MmemTree.h"

namespace MMEM {
namespace {


// A method's text parameter or result.
class TextParam : public brell_ScpiVar<ScpiVar_STR> {
 public:
  void Init() override {}
  void Hold(std::string text) { value_ = std::move(text); }
};

// The catalogue: as long as the folder's names make it, and the names as
// the file system holds them.
class Listing final : public TextParam {
 public:
  void Validate(std::string&) override {}
};

// A whole file as a definite-length block; more than 8 MiB is -223.
using FileBlock = BrellScpiCommon::HeldBlock;

// The marks every method of the subtree shares; its children inherit them.
void FileMethodInit(ScpiMethod& method, const char* help, std::initializer_list<int> errors) {
  method.SetDescription(help);
  for (int number : errors) method.AddErrorNumber(number);
  method.SetNoPreset();
  method.SetNoSave();
}

// Whether anything (a file, a folder, a link) has the name the path rule
// has accepted, its last part not followed.
bool Exists(const std::string& path) {
  torva_fs::Root root;
  std::string relative;
  struct stat info {};
  std::error_code error;
  return OpenHome(root, path, relative) && root.Stat(relative, info, false, error);
}

// ---- CATalog? ------------------------------------------------------------------------

// ",name,,size" of one folder entry: a folder as "name\" of size 0. Left
// out: an entry that leads out of the home (a link), which no command could
// reach, and a name with a comma, which the list has no way to quote (its
// fields are separated by commas; other commands still reach the file by
// its name).
void CatalogEntry(const std::string& name, bool isFolder, uintmax_t size, std::string& text) {
  if (name.find(',') != std::string::npos) return;
  char number[32];
  std::snprintf(number, sizeof number, "%" PRIuMAX, isFolder ? uintmax_t{0} : size);
  text += "," + name + (isFolder ? "\\" : "") + ",," + number;
}

// "<used>,<free>{,<name>,,<size>}" of a folder, "." and ".." first, then
// the entries in the order the file system gives them. The folder's name
// passes the path rule of every file command (a host path "/..." is -257);
// the empty name is the data drive.
std::string CatalogText(ScpiItem& item, std::string dir) {
  if (dir.empty()) dir = kDataDrive;
  if (!CheckMmemPath(dir)) ThrowScpiError(scpi_errors::kFileNameError, &item);
  torva_fs::Root root;
  std::string relative;
  std::error_code error;
  if (!OpenHome(root, dir, relative)) ThrowScpiError(scpi_errors::kFileNameError, &item);
  const torva_fs::UniqueFd folder = root.OpenFolder(relative, error);
  struct statvfs space {};
  if (!folder || ::fstatvfs(folder.Get(), &space) != 0) ThrowScpiError(scpi_errors::kFileNameError, &item);
  const uintmax_t unit = space.f_frsize;
  char head[64];
  std::snprintf(head, sizeof head, "%" PRIuMAX ",%" PRIuMAX, (uintmax_t{space.f_blocks} - space.f_bfree) * unit,
                uintmax_t{space.f_bavail} * unit);
  std::string text = head;
  CatalogEntry(".", true, 0, text);
  CatalogEntry("..", true, 0, text);
  if (!root.List(relative, [&](const torva_fs::FolderEntry& entry) {
        CatalogEntry(entry.name, S_ISDIR(entry.info.st_mode), static_cast<uintmax_t>(entry.info.st_size), text);
      }, error))
    ThrowScpiError(scpi_errors::kFileNameError, &item);
  return text;
}

class Catalog final : public ScpiMethod {
 public:
  void Init() override {
    FileMethodInit(*this,
                   "Catalog directory. The return data will be in the format: <storage_used>,<storage_free>{,<file_"
                   "listing>}. Each <file listing> indicates the name and size in bytes of one file in the directory "
                   "list in the form: <file_name>,,<file_size> Directories are indicated by following back slash.",
                   {scpi_errors::kFileNameError});
    dir_ = &Add<TextParam>("dir");
    MarkParametersSetOnly();
    list_ = &Add<Listing>("list");
  }
  void PostInit() override {
    ScpiMethod::PostInit();
    SetQueryOnly();
  }
  void Update() override { list_->Hold(CatalogText(*this, dir_->GetValue())); }

 private:
  TextParam* dir_ = nullptr;
  Listing* list_ = nullptr;
};

// ---- COPY, DELete, MDIRectory --------------------------------------------------------

// Copies src to dst, never onto anything that exists: -257 for a refused
// name, -256 without src, 72 when the copy fails (dst exists, its folder
// is missing, src is a folder, writing fails).
class Copy final : public ScpiMethod {
 public:
  void Init() override {
    FileMethodInit(*this, "Copy file",
                   {scpi_errors::kFileNameError, scpi_errors::kFileNameNotFound, scpi_errors::kFailedToCopyFile});
    src_ = &Add<TextParam>("src");
    dst_ = &Add<TextParam>("dst");
    MarkParametersSetOnly();
  }
  void PostInit() override {
    ScpiMethod::PostInit();
    SetSetOnly();
  }
  void Apply() override {
    BrellScpiCommon::WaitCursor wait;
    std::string src = src_->GetValue(), dst = dst_->GetValue();
    if (!CheckMmemPath(src) || !CheckMmemPath(dst)) ThrowScpiError(scpi_errors::kFileNameError, this);
    // One root of the home for the look and the copy: both names beneath it.
    torva_fs::Root root;
    std::string from;
    struct stat info {};
    std::error_code error;
    if (!OpenHome(root, src, from, Writer::Client) || !root.Stat(from, info, false, error))
      ThrowScpiError(scpi_errors::kFileNameNotFound, this);
    const torva_fs::HomeName to = torva_fs::InstrumentRelative(dst);
    if (!to || !root.CopyAtomic(from, root, to.relative, false, error))
      ThrowScpiError(scpi_errors::kFailedToCopyFile, this);
  }

 private:
  TextParam* src_ = nullptr;
  TextParam* dst_ = nullptr;
};

// A drive's own folder ("F:\") is never deleted.
bool IsDriveFolder(std::string_view path) { return path.size() == 3 && path.ends_with(":\\"); }

// A file, a link or an empty folder goes; a read-only one stays (73), as
// do a folder with contents, the drive itself and a file a macro holds.
void DeletePath(ScpiItem& leaf, std::string& path) {
  torva_fs::Root root;
  std::string relative;
  struct stat info {};
  std::error_code error;
  if (!OpenHome(root, path, relative) || !root.Stat(relative, info, false, error))
    ThrowScpiError(scpi_errors::kFileNameNotFound, &leaf);
  if (IsDriveFolder(path) || IsReadOnly(path) || !root.Remove(relative, S_ISDIR(info.st_mode), error))
    ThrowScpiError(scpi_errors::kFailedToDeleteFile, &leaf);
}

// One folder level; 74 when it exists or its parent does not.
void MakeDirectory(ScpiItem& leaf, std::string& path) {
  torva_fs::Root root;
  std::string relative;
  std::error_code error;
  if (!OpenHome(root, path, relative, Writer::Client) || !root.HasRoom(torva_fs::kNewEntryBytes, error) ||
      !root.MakeFolder(relative, error))
    ThrowScpiError(scpi_errors::kFailedToCreateDirectory, &leaf);
}

// ---- DATA and TRANsfer ---------------------------------------------------------------

// Set: the block becomes the file (TRANsfer replaces one that exists,
// DATA refuses it with 71). Query: the file's bytes (70 when it cannot be
// read). No wait cursor: the transfer is the client's own.
class FileTransfer final : public ScpiMethod {
 public:
  explicit FileTransfer(bool replace) : replace_(replace) {}
  void Init() override {
    FileMethodInit(*this, "file transfer through SCPI",
                   {scpi_errors::kFileNameError, scpi_errors::kFailedToReadFile, scpi_errors::kFailedToWriteFile});
    file_ = &Add<TextParam>("file");
    MarkParametersSetOnly();
    data_ = &Add<FileBlock>("data");
  }
  void Apply() override {
    const ScpiBlock bytes = data_->Take();
    const std::string path = CheckedPath();
    if (!replace_ && Exists(path)) ThrowScpiError(scpi_errors::kFailedToWriteFile, this);
    if (ReplaceFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, Writer::Client) != 0)
      ThrowScpiError(scpi_errors::kFailedToWriteFile, this);
  }
  void Update() override {
    const std::string path = CheckedPath();
    std::vector<unsigned char> bytes;
    if (ReadFileToBytes(path, bytes) != 0) ThrowScpiError(scpi_errors::kFailedToReadFile, this);
    data_->Hold(ScpiBlock(bytes.data(), bytes.size()));
  }
  void Query(ScpiArgs& args) override {
    ScpiMethod::Query(args);
    data_->Release();
  }

 private:
  std::string CheckedPath() {
    std::string path = file_->GetValue();
    if (!CheckMmemPath(path)) ThrowScpiError(scpi_errors::kFileNameError, this);
    return path;
  }

  bool replace_;
  TextParam* file_ = nullptr;
  FileBlock* data_ = nullptr;
};

// ---- LOAD:CORRection:POWer -----------------------------------------------------------

// The table of a CSV file, loaded while the measurement is paused: -257
// for another extension, -256 without the file, 70 when the controller
// refuses it.
void LoadPowerCorrection(ScpiItem& leaf, std::string& path) {
  BrellScpiMeas::WithRestart(leaf, nullptr, [&] {
    if (!HasExtension(path, "CSV")) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
    if (!FileExists(path)) ThrowScpiError(scpi_errors::kFileNameNotFound, &leaf);
    if (BrellScpiMeas::MeasCtrl().LoadPowerCorr(path.c_str()) != ANA_S_OK)
      ThrowScpiError(scpi_errors::kFailedToReadFile, &leaf);
  });
}

}  // namespace

void AddFileCommands(ScpiNode& root, ScpiNode& load) {
  root.Add<Catalog>("CATalog");
  root.Add<Copy>("COPY");
  root.Add<MmemFileLeaf>("DELete", "Delete file/directory",
                         std::initializer_list<int>{scpi_errors::kFileNameError, scpi_errors::kFileNameNotFound,
                                                    scpi_errors::kFailedToDeleteFile},
                         &DeletePath);
  root.Add<MmemFileLeaf>("MDIRectory", "Create directory",
                         std::initializer_list<int>{scpi_errors::kFileNameError, scpi_errors::kFailedToCreateDirectory},
                         &MakeDirectory);
  root.Add<FileTransfer>("DATA", false);
  root.Add<FileTransfer>("TRANsfer", true).SetHidden();
  load.Add<BrellScpiMeas::FnNode>("CORRection", [](ScpiNode& correction) {
    correction.Add<MmemFileLeaf>("POWer", "import power correction table",
                                 std::initializer_list<int>{scpi_errors::kFileNameError, scpi_errors::kFileNameNotFound,
                                                            scpi_errors::kFailedToReadFile},
                                 &LoadPowerCorrection, MmemFileLeaf::kNoWaitCursor | MmemFileLeaf::kMeasRestart);
  });
}

}  // namespace MMEM
