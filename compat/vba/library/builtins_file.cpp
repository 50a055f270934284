// The file functions: FreeFile, EOF, LOF, Loc, Seek, Input, and those of
// files and folders by name (Kill, Dir, FileCopy, MkDir, RmDir, FileLen,
// FileDateTime, GetAttr, SetAttr, CurDir, ChDir, ChDrive). Every name goes
// through the run's table (RunFiles), which reaches the macro's drives
// only.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "vba/library/builtins.h"
#include "vba/library/dates.h"
#include "vba/library/files.h"

namespace compat_vba {

namespace {

constexpr int32_t kReadOnly = 1, kHidden = 2, kSystem = 4, kDirectory = 16, kArchive = 32;

std::string NameArg(const Args& a, size_t k) {
  VString scratch;
  return std::string(TextOf(a[k], scratch));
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
  VString bytes;
  in.Files().ReadText(file, static_cast<size_t>(n), bytes);
  if (bytes.size() < static_cast<size_t>(n)) Raise(VbaError::kInputPastEnd);
  return Value::Str(FromFileText(std::move(bytes)));
}

// Kill removes the files that match; none is File not found, one that is
// open Path/File access error (nothing is removed then).
Value Kill(Interp& in, Args& a) {
  in.Files().Kill(NameArg(a, 0));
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
  in.Files().Copy(NameArg(a, 0), NameArg(a, 1));
  return Value();
}

Value MkDir(Interp& in, Args& a) {
  in.Files().MakeFolder(NameArg(a, 0));
  return Value();
}

Value RmDir(Interp& in, Args& a) {
  in.Files().RemoveFolder(NameArg(a, 0));
  return Value();
}

Value FileLen(Interp& in, Args& a) {
  const struct stat info = in.Files().Stat(NameArg(a, 0));
  return Value::Long(std::min<int64_t>(info.st_size, INT32_MAX));
}

// The time the file was last written, in the instrument's local time.
Value FileDateTime(Interp& in, Args& a) {
  const struct stat info = in.Files().Stat(NameArg(a, 0));
  std::tm local{};
  const std::time_t when = info.st_mtime;
  double date = 0;
  if (!::localtime_r(&when, &local) || !DateOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                               local.tm_min, std::min(local.tm_sec, 59), date))
    Raise(VbaError::kDeviceIo);
  return Value::Date(date);
}

// A folder is vbDirectory; a file vbArchive, with vbReadOnly when it may
// not be written; a name starting with "." is vbHidden.
Value GetAttr(Interp& in, Args& a) {
  bool hidden = false;
  const struct stat info = in.Files().Stat(NameArg(a, 0), &hidden);
  int32_t attributes = S_ISDIR(info.st_mode) ? kDirectory : kArchive;
  if (!(info.st_mode & S_IWUSR)) attributes |= kReadOnly;
  if (hidden) attributes |= kHidden;
  return Value::Int(attributes);
}

// Only vbReadOnly changes the file (its write permission); the other
// attributes are accepted.
Value SetAttr(Interp& in, Args& a) {
  const std::string name = NameArg(a, 0);
  const int32_t attributes = ToLong(a[1]);
  if (attributes & ~(kReadOnly | kHidden | kSystem | kArchive)) Raise(VbaError::kInvalidCall);
  in.Files().SetReadOnly(name, (attributes & kReadOnly) != 0);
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
