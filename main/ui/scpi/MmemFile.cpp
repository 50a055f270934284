#include "ui/scpi/MmemFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <system_error>

#include "ScpiMgr/ScpiErrorTable.h"
#include "base/brell_conf.h"
#include "fs/beneath.h"
#include "fs/home.h"
#include "fs/regular_file.h"
#include "stx/string.h"

namespace fsys = std::filesystem;

namespace MMEM {
namespace {

constexpr const char* kTempFolder = "C:\\Temp";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsDrive(std::string_view p) {
  return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// The home as a root of the file gateway and the name's parts beneath it;
// false for a name the path rule refuses or a home that cannot be opened.
// A client's write keeps the reserve of free space the setting asks.
bool Beneath(std::string_view path, torva_fs::Root& root, std::string& relative, Writer writer = Writer::Instrument) {
  const torva_fs::HomeName name = torva_fs::InstrumentRelative(path);
  std::error_code error;
  if (!name || !root.Open(torva_fs::InstrumentHome(), error)) return false;
  if (writer == Writer::Client) root.SetReserve(uint64_t(brell_conf_get_file_reserve_mib()) << 20);
  relative = name.relative;
  return true;
}

// What the name is, links beneath the home followed; false when nothing.
bool StatOf(std::string_view path, struct stat& info) {
  torva_fs::Root root;
  std::string relative;
  std::error_code error;
  return Beneath(path, root, relative) && root.Stat(relative, info, true, error);
}

bool ReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

// The drive's own folder ("F" of "F:\..."): it exists on every
// instrument, so it is made when missing.
void MakeDriveFolder(const torva_fs::Root& root, std::string_view path) {
  if (!IsDrive(path)) return;
  std::error_code error;
  root.MakeFolder(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))), error);
}

// CanReplace on the home already opened, with the accepted name's parts
// beneath it: one root for the check and the write that follows.
bool CanReplaceBeneath(const torva_fs::Root& root, const std::string& relative, std::string_view path) {
  struct stat info {};
  std::error_code error;
  if (root.Stat(relative, info, true, error) && (S_ISDIR(info.st_mode) || ReadOnly(info))) return false;
  const size_t cut = relative.rfind('/');
  if (cut == 1) MakeDriveFolder(root, path);
  return root.Stat(cut == std::string::npos ? std::string() : relative.substr(0, cut), info, true, error) &&
         S_ISDIR(info.st_mode);
}

// A new file of the temporary folder named "tmpXXXXXX.<extension>"; its
// instrument name or empty.
std::string MakeTemp(std::string_view extension) {
  torva_fs::Root root;
  std::string folder;
  if (!Beneath(kTempFolder, root, folder)) return {};
  std::error_code error;
  root.MakeFolder("C", error);
  root.MakeFolder(folder, error);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = "tmp";
    for (int k = 0; k < 6; ++k) name += kLetters[static_cast<size_t>(::random()) % (sizeof kLetters - 1)];
    name += "." + std::string(extension);
    const torva_fs::UniqueFd fd = root.OpenFile(folder + "/" + name, {O_WRONLY, true, true}, error);
    if (fd) return std::string(kTempFolder) + "\\" + name;
    if (error != std::errc::file_exists) return {};
  }
  return {};
}

}  // namespace

bool CheckMmemPath(std::string& path) {
  std::string_view rest = path;
  std::string drive;
  if (IsDrive(rest)) {
    drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  } else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    return false;  // UNC: another computer's share
  } else if (rest.starts_with("/")) {
    return false;  // the host's own file system
  } else if (rest.starts_with("\\")) {
    drive = std::string(kDataDrive, 2);
  } else {
    return false;  // relative (also empty)
  }
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (char c : rest) {
    if (!IsSeparator(c)) {
      part += c;
    } else if (!flush()) {
      return false;
    }
  }
  if (!flush()) return false;
  std::string normal = drive + "\\";
  for (size_t i = 0; i < parts.size(); ++i) normal += (i ? "\\" : "") + parts[i];
  // A name that leads out of the home through a link is refused here with
  // the path rule's error; every use resolves it beneath the home again.
  torva_fs::Root root;
  std::string relative;
  if (!Beneath(normal, root, relative)) return false;
  struct stat info {};
  std::error_code error;
  if (!root.Stat(relative, info, true, error) && error != std::errc::no_such_file_or_directory &&
      error != std::errc::not_a_directory)
    return false;
  path = normal;
  return true;
}

fsys::path HostPath(std::string_view path) {
  const torva_fs::HomeName name = torva_fs::InstrumentRelative(path);
  return name ? torva_fs::InstrumentHome() / name.relative : fsys::path();
}

std::string GetFileExtension(std::string_view path) {
  const size_t name = path.find_last_of("\\/");
  const std::string_view last = name == std::string_view::npos ? path : path.substr(name + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot + 1));
}

bool StrEqualNoCase(std::string_view a, std::string_view b) { return stx::EqualsNoCase(a, b); }

bool HasExtension(std::string_view path, std::string_view ext) { return StrEqualNoCase(GetFileExtension(path), ext); }

int GetFileSizeBytes(std::string_view path, uint64_t& size) {
  size = 0;
  struct stat info {};
  if (!StatOf(path, info) || !S_ISREG(info.st_mode)) return scpi_errors::kFailedToReadFile;
  size = static_cast<uint64_t>(info.st_size);
  return 0;
}

bool OpenForReading(std::string_view path, torva_fs::RegularFileReader& reader) {
  torva_fs::Root root;
  std::string relative;
  std::error_code error;
  return Beneath(path, root, relative) && reader.Open(root, relative, error);
}

int ReadFileToBytes(std::string_view path, std::vector<unsigned char>& bytes) {
  torva_fs::RegularFileReader file;
  if (!OpenForReading(path, file)) return scpi_errors::kFailedToReadFile;
  bytes.reserve(bytes.size() + file.Size());
  bytes.insert(bytes.end(), std::istreambuf_iterator<char>(&file), std::istreambuf_iterator<char>());
  if (file.ReadFailed()) {
    bytes.clear();
    return scpi_errors::kFailedToReadFile;
  }
  return 0;
}

bool IsReadOnly(std::string_view path) {
  struct stat info {};
  return StatOf(path, info) && ReadOnly(info);
}

bool SetReadOnlyAttribute(std::string_view path, bool readOnly) {
  torva_fs::Root root;
  std::string relative;
  std::error_code error;
  return Beneath(path, root, relative) && root.SetReadOnly(relative, readOnly, error);
}

bool SetReadOnlyRecursive(std::string_view path, bool readOnly, bool recursive) {
  torva_fs::Root root;
  std::string relative;
  struct stat info {};
  std::error_code error;
  if (!Beneath(path, root, relative) || !root.Stat(relative, info, false, error)) return false;
  bool result = root.SetReadOnly(relative, readOnly, error);
  if (!result || !recursive || !S_ISDIR(info.st_mode)) return result;
  std::vector<std::pair<std::string, bool>> children;  // name, a folder to go into
  if (!root.List(relative, [&](const torva_fs::FolderEntry& entry) {
        // A link has no attribute of its own to change.
        if (!entry.link) children.emplace_back(entry.name, S_ISDIR(entry.info.st_mode));
      }, error))
    return false;
  for (const auto& [name, folder] : children) {
    const std::string child = std::string(path) + "\\" + name;
    result = folder ? SetReadOnlyRecursive(child, readOnly, true) : SetReadOnlyAttribute(child, readOnly);
    if (!result) break;
  }
  return result;
}

std::string MakeTempFileName() { return MakeTemp("tmp"); }
std::string MakeTempFileNameLike(std::string_view extension) { return MakeTemp(extension); }

bool RemoveFile(std::string_view path) {
  torva_fs::Root root;
  std::string relative;
  std::error_code error;
  return Beneath(path, root, relative) && root.Remove(relative, false, error);
}

bool FileExists(std::string_view path) {
  struct stat info {};
  return StatOf(path, info) && S_ISREG(info.st_mode);
}

bool FolderExists(std::string_view path) {
  struct stat info {};
  return StatOf(path, info) && S_ISDIR(info.st_mode);
}

bool CanReplace(std::string_view path) {
  torva_fs::Root root;
  std::string relative;
  return Beneath(path, root, relative) && CanReplaceBeneath(root, relative, path);
}

int ReplaceFile(std::string_view path, std::string_view data, Writer writer) {
  torva_fs::Root root;
  std::string relative;
  std::error_code error;
  if (!Beneath(path, root, relative, writer) || !CanReplaceBeneath(root, relative, path))
    return scpi_errors::kFailedToWriteFile;
  return root.WriteAtomic(relative, data, error) ? 0 : scpi_errors::kFailedToWriteFile;
}

bool OpenHome(torva_fs::Root& root, std::string_view path, std::string& relative, Writer writer) {
  return Beneath(path, root, relative, writer);
}

}  // namespace MMEM
