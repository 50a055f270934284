#include "ui/scpi/MmemFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <iterator>
#include <system_error>

#include "ScpiMgr/ScpiErrorTable.h"
#include "fs/home.h"
#include "fs/regular_file.h"
#include "stx/string.h"

namespace fsys = std::filesystem;

namespace MMEM {
namespace {

constexpr const char* kTempFolder = "C:\\Temp";
constexpr auto kWriteBits = fsys::perms::owner_write | fsys::perms::group_write | fsys::perms::others_write;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsDrive(std::string_view p) {
  return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// The drive's own folder in the home ("<home>/F" for "F:\..."): it exists
// on every instrument, so it is made when missing.
fsys::path DriveFolder(std::string_view path) {
  if (!IsDrive(path)) return {};
  return torva_fs::InstrumentHome() / std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
}

// A new file of the name template (mkstemps' "XXXXXX" then suffix) in the
// temporary folder; its instrument name or empty.
std::string MakeTemp(std::string_view extension) {
  const fsys::path folder = HostPath(kTempFolder);
  std::error_code error;
  if (folder.empty() || (fsys::create_directories(folder, error), error)) return {};
  const std::string suffix = "." + std::string(extension);
  std::string name = (folder / ("tmpXXXXXX" + suffix)).string();
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return {};
  ::close(fd);
  return std::string(kTempFolder) + "\\" + fsys::path(name).filename().string();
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
  if (!torva_fs::MapInstrumentPath(normal)) return false;
  path = normal;
  return true;
}

fsys::path HostPath(std::string_view path) {
  torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(path);
  return mapped ? mapped.path : fsys::path();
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
  std::error_code error;
  const fsys::path host = HostPath(path);
  if (host.empty() || !fsys::is_regular_file(host, error)) return scpi_errors::kFailedToReadFile;
  const uintmax_t bytes = fsys::file_size(host, error);
  if (error) return scpi_errors::kFailedToReadFile;
  size = bytes;
  return 0;
}

int ReadFileToBytes(std::string_view path, std::vector<unsigned char>& bytes) {
  const fsys::path host = HostPath(path);
  torva_fs::RegularFileReader file;
  std::error_code error;
  if (host.empty() || !file.Open(host, error)) return scpi_errors::kFailedToReadFile;
  bytes.reserve(bytes.size() + file.Size());
  bytes.insert(bytes.end(), std::istreambuf_iterator<char>(&file), std::istreambuf_iterator<char>());
  if (file.ReadFailed()) {
    bytes.clear();
    return scpi_errors::kFailedToReadFile;
  }
  return 0;
}

bool IsReadOnly(const fsys::path& host) {
  std::error_code error;
  const fsys::file_status status = fsys::status(host, error);
  return !error && fsys::exists(status) && (status.permissions() & fsys::perms::owner_write) == fsys::perms::none;
}

bool SetReadOnlyAttribute(std::string_view path, bool readOnly) {
  const fsys::path host = HostPath(path);
  std::error_code error;
  if (host.empty() || !fsys::exists(host, error)) return false;
  if (readOnly)
    fsys::permissions(host, kWriteBits, fsys::perm_options::remove, error);
  else
    fsys::permissions(host, fsys::perms::owner_write, fsys::perm_options::add, error);
  return !error;
}

bool SetReadOnlyRecursive(std::string_view path, bool readOnly, bool recursive) {
  const fsys::path host = HostPath(path);
  std::error_code error;
  if (host.empty() || !fsys::exists(host, error)) return false;
  bool result = SetReadOnlyAttribute(path, readOnly);
  if (!result || !recursive || !fsys::is_directory(host, error)) return result;
  fsys::directory_iterator entries(host, error);
  if (error) return false;
  for (const fsys::directory_entry& entry : entries) {
    const std::string child = std::string(path) + "\\" + entry.path().filename().string();
    result = entry.is_directory(error) && !entry.is_symlink(error) ? SetReadOnlyRecursive(child, readOnly, true)
                                                                   : SetReadOnlyAttribute(child, readOnly);
    if (!result) break;
  }
  return result;
}

std::string MakeTempFileName() { return MakeTemp("tmp"); }
std::string MakeTempFileNameLike(std::string_view extension) { return MakeTemp(extension); }

bool RemoveFile(std::string_view path) {
  const fsys::path host = HostPath(path);
  std::error_code error;
  return !host.empty() && fsys::remove(host, error);
}

bool FileExists(std::string_view path) {
  const fsys::path host = HostPath(path);
  std::error_code error;
  return !host.empty() && fsys::is_regular_file(host, error);
}

bool CanReplace(std::string_view path) {
  const fsys::path host = HostPath(path);
  std::error_code error;
  if (host.empty() || fsys::is_directory(host, error) || IsReadOnly(host)) return false;
  const fsys::path drive = DriveFolder(path);
  if (host.parent_path() == drive) fsys::create_directories(drive, error);
  return fsys::is_directory(host.parent_path(), error);
}

int ReplaceFile(std::string_view path, std::string_view data) {
  std::error_code error;
  if (!CanReplace(path)) return scpi_errors::kFailedToWriteFile;
  return torva_fs::WriteFileAtomic(HostPath(path), data, error) ? 0 : scpi_errors::kFailedToWriteFile;
}

}  // namespace MMEM
