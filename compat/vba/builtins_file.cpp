// The file functions: FreeFile, EOF, LOF, Loc, Seek, Input, and those of
// files and folders by name (Kill, Dir, FileCopy, MkDir, RmDir, FileLen,
// FileDateTime, GetAttr, SetAttr, CurDir, ChDir, ChDrive). Every name goes
// through the run's table (RunFiles::Map): only the instrument's drives
// are reached.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "builtins.h"
#include "dates.h"
#include "files.h"
#include "fs/home.h"

namespace compat_vba {

namespace fsys = std::filesystem;

namespace {

constexpr int32_t kReadOnly = 1, kHidden = 2, kSystem = 4, kDirectory = 16, kArchive = 32;

std::string NameArg(const Args& a, size_t k) {
  VString scratch;
  return std::string(TextOf(a[k], scratch));
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// The existing file or folder a name gives; File not found when there is
// none, Bad file name or number for a pattern.
fsys::path Existing(Interp& in, const Args& a, size_t k) {
  const std::string name = NameArg(a, k);
  if (HasWildcard(name)) Raise(VbaError::kBadFileNameOrNumber);
  const fsys::path path = in.Files().Map(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Raise(VbaError::kFileNotFound);
  return path;
}

OpenFile& FileArg(Interp& in, const Args& a, size_t k) { return in.Files().Get(FileNumberOf(a[k])); }

}  // namespace

Value FreeFile(Interp& in, Args& a) { return Value::Int(in.Files().FreeNumber(a.Has(0) ? ToLong(a[0]) : 0)); }

// Input mode: whether the file's end is reached; Binary and Random:
// whether the last Get found less than it read; output modes: True.
Value Eof(Interp& in, Args& a) {
  OpenFile& file = FileArg(in, a, 0);
  switch (file.mode) {
    case FileMode::Input: return Value::Bool(in.Files().PeekByte(file) < 0);
    case FileMode::Binary:
    case FileMode::Random: return Value::Bool(file.shortGet);
    default: return Value::Bool(true);
  }
}

Value Lof(Interp& in, Args& a) {
  OpenFile& file = FileArg(in, a, 0);
  return Value::Long(static_cast<int64_t>(std::min<uint64_t>(in.Files().Size(file), INT32_MAX)));
}

// Random: the last record read or written; Binary: the last byte;
// sequential modes: the position in blocks of 128 bytes.
Value Loc(Interp& in, Args& a) {
  OpenFile& file = FileArg(in, a, 0);
  int64_t at = 0;
  switch (file.mode) {
    case FileMode::Random: at = file.lastRecord; break;
    case FileMode::Binary: at = static_cast<int64_t>(file.lastByte); break;
    default: at = static_cast<int64_t>((file.pos + 127) / 128); break;
  }
  return Value::Long(std::min<int64_t>(at, INT32_MAX));
}

// The next record (Random) or byte (other modes) a read or write takes.
Value SeekOf(Interp& in, Args& a) {
  OpenFile& file = FileArg(in, a, 0);
  const uint64_t at = file.mode == FileMode::Random ? file.pos / static_cast<uint64_t>(file.recordLength) + 1
                                                    : file.pos + 1;
  return Value::Long(static_cast<int64_t>(std::min<uint64_t>(at, INT32_MAX)));
}

// Input(n, #f): the next n characters as they are, line ends too.
Value InputChars(Interp& in, Args& a) {
  const int32_t n = ToLong(a[0]);
  if (n < 0) Raise(VbaError::kInvalidCall);
  OpenFile& file = FileArg(in, a, 1);
  if (file.mode != FileMode::Input && file.mode != FileMode::Binary) Raise(VbaError::kBadFileMode);
  const std::string bytes = in.Files().Read(file, static_cast<size_t>(n));
  if (bytes.size() < static_cast<size_t>(n)) Raise(VbaError::kInputPastEnd);
  return Value::Str(FromFileText(bytes));
}

// Kill removes the files that match; none is File not found, one that is
// open Path/File access error (nothing is removed then).
Value Kill(Interp& in, Args& a) {
  const std::string pattern = NameArg(a, 0);
  const size_t cut = pattern.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? std::string(".") : pattern.substr(0, cut + 1);
  const std::string namePattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  if (HasWildcard(folder) || namePattern.empty()) Raise(VbaError::kBadFileNameOrNumber);
  RunFiles& files = in.Files();
  const fsys::path dir = files.Map(folder.size() == 2 && folder[1] == ':' ? files.CurrentFolder(folder[0]) : folder);
  std::vector<fsys::path> matched;
  std::error_code ec;
  for (fsys::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind) && torva_fs::MatchesWildcard(it->path().filename().string(), namePattern))
      matched.push_back(it->path());
  }
  if (matched.empty()) Raise(VbaError::kFileNotFound);
  for (const fsys::path& path : matched)
    if (RunFiles::HeldOpen(path)) Raise(VbaError::kPathFileAccess);
  for (const fsys::path& path : matched)
    if (::unlink(path.c_str()) != 0) Raise(VbaError::kPathFileAccess);
  return Value();
}

// Dir(pattern[, attributes]) starts a search and gives its first name;
// Dir() the next; "" when there is none left.
Value Dir(Interp& in, Args& a) {
  if (!a.Has(0)) return Value::Str(in.Files().DirNext());
  const int32_t attributes = a.Has(1) ? ToLong(a[1]) : 0;
  return Value::Str(in.Files().DirFirst(NameArg(a, 0), attributes));
}

// FileCopy source, destination: a copy through a temporary, counted on
// the run's write budget; an open source or destination is refused.
Value FileCopy(Interp& in, Args& a) {
  RunFiles& files = in.Files();
  const fsys::path from = Existing(in, a, 0);
  const std::string toName = NameArg(a, 1);
  if (HasWildcard(toName)) Raise(VbaError::kBadFileNameOrNumber);
  const fsys::path to = files.Map(toName);
  std::error_code ec;
  if (!fsys::is_regular_file(from, ec)) Raise(VbaError::kPathFileAccess);
  if (!fsys::is_directory(to.parent_path(), ec)) Raise(VbaError::kPathNotFound);
  if (RunFiles::HeldOpen(from) || RunFiles::HeldOpen(to)) Raise(VbaError::kPermissionDenied);
  files.ChargeWrite(fsys::file_size(from, ec));
  if (!torva_fs::CopyFileAtomic(from, to, true, ec)) {
    if (ec == std::errc::no_space_on_device) Raise(VbaError::kDiskFull);
    if (ec == std::errc::device_or_resource_busy) Raise(VbaError::kPermissionDenied);
    Raise(VbaError::kPathFileAccess);
  }
  return Value();
}

Value MkDir(Interp& in, Args& a) {
  const std::string name = NameArg(a, 0);
  if (HasWildcard(name)) Raise(VbaError::kBadFileNameOrNumber);
  const fsys::path path = in.Files().Map(name);
  std::error_code ec;
  if (!fsys::is_directory(path.parent_path(), ec)) Raise(VbaError::kPathNotFound);
  if (::mkdir(path.c_str(), 0755) != 0) Raise(VbaError::kPathFileAccess);
  return Value();
}

Value RmDir(Interp& in, Args& a) {
  const std::string name = NameArg(a, 0);
  if (HasWildcard(name)) Raise(VbaError::kBadFileNameOrNumber);
  const fsys::path path = in.Files().Map(name);
  std::error_code ec;
  if (!fsys::is_directory(fsys::symlink_status(path, ec))) Raise(VbaError::kPathNotFound);
  if (path == torva_fs::InstrumentHome() || ::rmdir(path.c_str()) != 0) Raise(VbaError::kPathFileAccess);
  return Value();
}

Value FileLen(Interp& in, Args& a) {
  const fsys::path path = Existing(in, a, 0);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Raise(VbaError::kFileNotFound);
  return Value::Long(std::min<int64_t>(st.st_size, INT32_MAX));
}

// The time the file was last written, in the instrument's local time.
Value FileDateTime(Interp& in, Args& a) {
  const fsys::path path = Existing(in, a, 0);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Raise(VbaError::kFileNotFound);
  std::tm local{};
  const std::time_t when = st.st_mtime;
  double date = 0;
  if (!::localtime_r(&when, &local) || !DateOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                               local.tm_min, std::min(local.tm_sec, 59), date))
    Raise(VbaError::kDeviceIo);
  return Value::Date(date);
}

// A folder is vbDirectory; a file vbArchive, with vbReadOnly when it may
// not be written; a name starting with "." is vbHidden.
Value GetAttr(Interp& in, Args& a) {
  const fsys::path path = Existing(in, a, 0);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Raise(VbaError::kFileNotFound);
  int32_t attributes = S_ISDIR(st.st_mode) ? kDirectory : kArchive;
  if (!(st.st_mode & S_IWUSR)) attributes |= kReadOnly;
  if (path.filename().string().starts_with('.')) attributes |= kHidden;
  return Value::Int(attributes);
}

// Only vbReadOnly changes the file (its write permission); the other
// attributes are accepted.
Value SetAttr(Interp& in, Args& a) {
  const fsys::path path = Existing(in, a, 0);
  const int32_t attributes = ToLong(a[1]);
  if (attributes & ~(kReadOnly | kHidden | kSystem | kArchive)) Raise(VbaError::kInvalidCall);
  if (RunFiles::HeldOpen(path)) Raise(VbaError::kPathFileAccess);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Raise(VbaError::kFileNotFound);
  const mode_t mode = (attributes & kReadOnly) ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
  if (::chmod(path.c_str(), mode & 07777) != 0) Raise(VbaError::kPathFileAccess);
  return Value();
}

Value CurDir(Interp& in, Args& a) {
  char drive = 0;
  if (a.Has(0)) {
    const std::string name = NameArg(a, 0);
    if (!name.empty()) drive = name[0];
    if (drive && !std::isalpha(static_cast<unsigned char>(drive))) Raise(VbaError::kDeviceUnavailable);
  }
  std::string folder = in.Files().CurrentFolder(drive);
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return Value::Str(folder);
}

Value ChDir(Interp& in, Args& a) {
  in.Files().ChangeFolder(NameArg(a, 0));
  return Value();
}

Value ChDrive(Interp& in, Args& a) {
  in.Files().ChangeDrive(NameArg(a, 0));
  return Value();
}

}  // namespace compat_vba
