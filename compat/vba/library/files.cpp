// A run's table of open files, its drives and folders, the statements that
// take names, and its Dir search (files.h).
#include "vba/library/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <system_error>

#include "fs/home.h"
#include "fs/open_files.h"
#include "stx/cp1253.h"
#include "stx/string.h"
#include "vba/host/errors.h"
#include "vba/interp/interp_internal.h"
#include "vba/library/text.h"

namespace compat_vba {

uint64_t IRunHost::FileWriteBudget() { return kDefaultFileWriteBudget; }
uint64_t IRunHost::FileReserve() { return 0; }

void RunFilesDeleter::operator()(RunFiles* files) const noexcept { delete files; }

namespace {

// The test seam of RefuseFileOperation: the thread's runs only.
struct FileFaults {
  int refuseAt = 0;
  int error = 0;
  int counted = 0;
};
FileFaults& Faults() {
  thread_local FileFaults faults;
  return faults;
}

// 0, or the system error a test has this operation fail with.
int PlannedFailure() {
  FileFaults& faults = Faults();
  ++faults.counted;
  return faults.refuseAt != 0 && faults.counted == faults.refuseAt ? faults.error : 0;
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

[[noreturn]] void RaiseWriteFailure(int error) { Raise(IsDiskFull(error) ? VbaError::kDiskFull : VbaError::kDeviceIo); }

// What a failed operation of the file system is to the macro; ENOENT is
// the caller's to tell (a file or a folder missing).
VbaError ErrorOf(int error) {
  switch (error) {
    case ENOTDIR: return VbaError::kPathNotFound;
    case EMFILE:
    case ENFILE: return VbaError::kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return VbaError::kDiskFull;
    case EIO: return VbaError::kDeviceIo;
    // EXDEV (a link out), EMLINK, EPERM (a drive's root), EBUSY (held),
    // EISDIR, ENXIO, EEXIST, ENOTEMPTY, EACCES and the rest.
    default: return VbaError::kPathFileAccess;
  }
}

// A failure whose name (or a folder on its way) is not there is missing;
// any other is what ErrorOf says.
[[noreturn]] void RaiseMissingAs(const std::error_code& error, VbaError missing) {
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) Raise(missing);
  Raise(ErrorOf(error.value()));
}

int AccessFlags(FileMode mode, FileAccess access) {
  switch (mode) {
    case FileMode::Input: return O_RDONLY;
    case FileMode::Output:
    case FileMode::Append: return access == FileAccess::ReadWrite ? O_RDWR : O_WRONLY;
    default: break;
  }
  switch (access) {
    case FileAccess::Read: return O_RDONLY;
    case FileAccess::Write: return O_WRONLY;
    default: return O_RDWR;
  }
}

torva_fs::OpenFileClaim ClaimOf(const OpenFile& file, const RunFiles* owner) {
  torva_fs::OpenFileClaim claim;
  claim.dev = file.dev;
  claim.ino = file.ino;
  claim.owner = reinterpret_cast<uintptr_t>(owner);
  claim.reads = file.canRead;
  claim.writes = file.canWrite;
  claim.exclusive = file.exclusive;
  claim.denyRead = file.denyRead;
  claim.denyWrite = file.denyWrite;
  return claim;
}

bool IsLetter(char c) { return stx::UpperAscii(c) >= 'A' && stx::UpperAscii(c) <= 'Z'; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A character the language refuses in a file name (Bad file name or
// number); * and ? only where a pattern may stand.
bool Refused(char c, bool pattern) {
  if (static_cast<unsigned char>(c) < 0x20 || c == ':' || c == '<' || c == '>' || c == '|' || c == '"') return true;
  return (c == '*' || c == '?') && !pattern;
}

// The folder part of a relative name and its last part.
std::string_view FolderOf(std::string_view relative) {
  const size_t cut = relative.rfind('/');
  return cut == std::string_view::npos ? std::string_view() : relative.substr(0, cut);
}
std::string_view LeafOf(std::string_view relative) {
  const size_t cut = relative.rfind('/');
  return cut == std::string_view::npos ? relative : relative.substr(cut + 1);
}

std::string Joined(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

}  // namespace

void RefuseFileOperation(int nth, int systemError) { Faults() = FileFaults{nth, systemError, 0}; }
int FileOperationsCounted() { return Faults().counted; }

int32_t FileNumberOf(const Value& v) {
  const int32_t n = ToLong(v);
  if (n < 1 || n > kMaxFileNumber) Raise(VbaError::kBadFileNameOrNumber);
  return n;
}

std::string ToFileText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (IsAscii(text)) return out.assign(text);
  for (char32_t cp : CodePoints(text)) {
    const int byte = stx::UnicodeToCp1253(cp);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

VString FromFileText(std::string_view bytes) {
  VString out;
  if (IsAscii(bytes)) return out.assign(bytes.data(), bytes.size());
  for (char c : bytes) {
    const char32_t cp = stx::Cp1253ToUnicode(static_cast<unsigned char>(c));
    AppendUtf8(out, cp == 0 ? U'?' : cp);
  }
  return out;
}

VString FromFileText(VString&& bytes) {
  if (IsAscii(bytes)) return std::move(bytes);
  return FromFileText(std::string_view(bytes));
}

RunFiles::RunFiles(uint64_t writeBudget, uint64_t reserve) : budget_(writeBudget), reserve_(reserve) {}

RunFiles::~RunFiles() { CloseAll(); }

// ---- Names and drives ------------------------------------------------------------------

RunFiles::DrivePath RunFiles::Resolve(std::string_view name, bool pattern) const {
  if (name.empty()) Raise(VbaError::kBadFileNameOrNumber);
  DrivePath out{drive_, {}};
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!IsLetter(rest[0])) Raise(VbaError::kBadFileNameOrNumber);
    out.drive = stx::UpperAscii(rest[0]);
    rest.remove_prefix(2);
  } else if (rest[0] == '/' || (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1]))) {
    Raise(VbaError::kPathFileAccess);  // a host path, another computer's share
  }
  std::vector<std::string_view> parts;
  std::string_view current;
  if (rest.empty() || !IsSeparator(rest[0])) {
    const auto it = folders_.find(out.drive);
    if (it != folders_.end()) current = it->second;
    for (size_t start = 0; start < current.size();) {
      const size_t end = std::min(current.find('/', start), current.size());
      parts.push_back(current.substr(start, end - start));
      start = end + 1;
    }
  }
  for (size_t start = 0; start <= rest.size();) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    const bool last = end >= rest.size();
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) Raise(VbaError::kPathFileAccess);  // above the drive's root
      parts.pop_back();
      continue;
    }
    for (char c : part)
      if (Refused(c, pattern && last)) Raise(VbaError::kBadFileNameOrNumber);
    parts.push_back(part);
  }
  for (std::string_view part : parts) out.relative += (out.relative.empty() ? "" : "/") + std::string(part);
  return out;
}

// The home, then the drive's folder beneath it, each opened once in the
// run (the home with the run's reserve, which its drives take over); null
// with the reason, ENOENT when the home itself cannot be opened.
torva_fs::Root* RunFiles::OpenDrive(char letter, std::error_code& error) {
  if (!home_.IsOpen()) {
    if (!home_.Open(torva_fs::InstrumentHome(), error)) {
      error = std::make_error_code(std::errc::no_such_file_or_directory);
      return nullptr;
    }
    home_.SetReserve(reserve_);
  }
  torva_fs::Root& drive = drives_[static_cast<size_t>(letter - 'A')];
  if (!drive.IsOpen() && !drive.OpenBeneath(home_, std::string(1, letter), error)) return nullptr;
  return &drive;
}

const torva_fs::Root& RunFiles::Drive(char letter) {
  std::error_code error;
  torva_fs::Root* drive = OpenDrive(letter, error);
  if (!drive) Raise(error == std::errc::no_such_file_or_directory ? VbaError::kPathNotFound : ErrorOf(error.value()));
  return *drive;
}

// A missing name: File not found when its folder is there, else Path not
// found.
void RunFiles::RaiseFailure(const std::error_code& error, const DrivePath& where) {
  if (error != std::errc::no_such_file_or_directory) Raise(ErrorOf(error.value()));
  struct stat info {};
  std::error_code folderError;
  const bool folder = Drive(where.drive).Stat(FolderOf(where.relative), info, true, folderError) &&
                      S_ISDIR(info.st_mode);
  Raise(folder ? VbaError::kFileNotFound : VbaError::kPathNotFound);
}

std::string RunFiles::CurrentFolder(char drive) const {
  const char letter = drive ? stx::UpperAscii(drive) : drive_;
  std::string folder(1, letter);
  folder += ":\\";
  const auto it = folders_.find(letter);
  if (it != folders_.end())
    for (char c : it->second) folder += c == '/' ? '\\' : c;
  return folder;
}

// The folder becomes its drive's current one; the current drive stays.
void RunFiles::ChangeFolder(std::string_view name) {
  const DrivePath where = Resolve(name);
  struct stat info {};
  std::error_code error;
  if (!Drive(where.drive).Stat(where.relative, info, true, error) || !S_ISDIR(info.st_mode))
    Raise(error && error != std::errc::no_such_file_or_directory ? ErrorOf(error.value()) : VbaError::kPathNotFound);
  folders_[where.drive] = where.relative;
}

// "" leaves the drive as it is; a letter whose drive has no folder is
// Device unavailable.
void RunFiles::ChangeDrive(std::string_view drive) {
  if (drive.empty()) return;
  const char letter = stx::UpperAscii(drive[0]);
  if (!IsLetter(letter)) Raise(VbaError::kDeviceUnavailable);
  std::error_code error;
  if (!OpenDrive(letter, error)) Raise(VbaError::kDeviceUnavailable);
  drive_ = letter;
}

// ---- Room on the disk ------------------------------------------------------------------

void RunFiles::CheckRoom(int space, uint64_t bytes) const {
  if (bytes > budget_ - std::min(budget_, written_)) Raise(VbaError::kDiskFull);
  if (reserve_ == 0 || bytes == 0) return;
  std::error_code error;
  if (!torva_fs::HasRoomFor(space, reserve_, bytes, error)) Raise(VbaError::kDiskFull);
}

// ---- Open and close --------------------------------------------------------------------

std::unique_ptr<OpenFile> RunFiles::OpenDescriptor(const DrivePath& where, FileMode mode, FileAccess access) {
  const torva_fs::Root& root = Drive(where.drive);
  const int flags = AccessFlags(mode, access);
  const bool create = flags != O_RDONLY;
  if (create) {
    // A file the open would make is a block of the budget, refused before.
    struct stat info {};
    std::error_code missing;
    if (!root.Stat(where.relative, info, false, missing)) CheckRoom(root.Descriptor(), torva_fs::kNewEntryBytes);
  }
  std::error_code error;
  bool created = false;
  torva_fs::UniqueFd fd = root.OpenFile(where.relative, {flags, create}, error, &created);
  if (!fd) RaiseFailure(error, where);
  if (created) written_ += torva_fs::kNewEntryBytes;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) Raise(VbaError::kDeviceIo);
  auto file = std::make_unique<OpenFile>();
  file->mode = mode;
  file->canRead = flags != O_WRONLY;
  file->canWrite = flags != O_RDONLY;
  file->dev = static_cast<uint64_t>(info.st_dev);
  file->ino = static_cast<uint64_t>(info.st_ino);
  if (mode == FileMode::Append) file->pos = static_cast<uint64_t>(info.st_size);
  file->fd = fd.Release();
  return file;
}

void RunFiles::Open(std::string_view name, int32_t number, uint8_t packedMode, int32_t recordLength) {
  if (number < 1 || number > kMaxFileNumber) Raise(VbaError::kBadFileNameOrNumber);
  if (open_.count(number)) Raise(VbaError::kFileAlreadyOpen);
  if (open_.size() >= kMaxOpenFiles) Raise(VbaError::kTooManyFiles);
  const FileMode mode = ModeOf(packedMode);
  const FileAccess access = AccessOf(packedMode);
  const FileLock lock = LockOf(packedMode);
  if ((mode == FileMode::Input && (access == FileAccess::Write || access == FileAccess::ReadWrite)) ||
      ((mode == FileMode::Output || mode == FileMode::Append) && access == FileAccess::Read))
    Raise(VbaError::kPathFileAccess);
  if (recordLength < 0 || recordLength > 32767) Raise(VbaError::kBadRecordLength);
  const DrivePath where = Resolve(name);
  std::unique_ptr<OpenFile> file = OpenDescriptor(where, mode, access);
  file->exclusive = mode == FileMode::Output || mode == FileMode::Append;
  file->denyRead = lock == FileLock::Read || lock == FileLock::ReadWrite;
  file->denyWrite = lock == FileLock::Write || lock == FileLock::ReadWrite;
  file->recordLength = mode == FileMode::Random && recordLength > 0 ? recordLength : kDefaultRecordLength;
  switch (torva_fs::ClaimOpenFile(ClaimOf(*file, this))) {
    case torva_fs::ClaimResult::Granted: break;
    case torva_fs::ClaimResult::AlreadyOpen: ::close(file->fd); Raise(VbaError::kFileAlreadyOpen);
    case torva_fs::ClaimResult::Locked: ::close(file->fd); Raise(VbaError::kPermissionDenied);
  }
  if (mode == FileMode::Output && ::ftruncate(file->fd, 0) != 0) {
    const int error = errno;
    Release(*file);
    Raise(ErrorOf(error));
  }
  open_.emplace(number, std::move(file));
}

void RunFiles::Release(OpenFile& file) noexcept {
  if (file.fd < 0) return;
  torva_fs::ReleaseOpenFile(ClaimOf(file, this));
  ::close(file.fd);
  file.fd = -1;
}

void RunFiles::Close(int32_t number) {
  const auto it = open_.find(number);
  if (it == open_.end()) return;
  Release(*it->second);
  open_.erase(it);
}

void RunFiles::CloseAll() noexcept {
  for (auto& [number, file] : open_) Release(*file);
  open_.clear();
}

OpenFile& RunFiles::Get(int32_t number) {
  const auto it = open_.find(number);
  if (it == open_.end()) Raise(VbaError::kBadFileNameOrNumber);
  return *it->second;
}

int32_t RunFiles::FreeNumber(int32_t range) const {
  if (range != 0 && range != 1) Raise(VbaError::kInvalidCall);
  const int32_t first = range == 0 ? 1 : 256;
  for (int32_t n = first; n < first + 255 + range; ++n)
    if (!open_.count(n)) return n;
  Raise(VbaError::kTooManyFiles);
}

uint64_t RunFiles::Size(const OpenFile& file) const {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) Raise(VbaError::kDeviceIo);
  return static_cast<uint64_t>(st.st_size);
}

// ---- Writing ---------------------------------------------------------------------------

// A write drops what the other numbers open on the file have read ahead,
// so that the next read through any of them reads the file as it now is.
void RunFiles::ForgetReadAhead(const OpenFile& written) {
  for (auto& [number, file] : open_)
    if (file->dev == written.dev && file->ino == written.ino) file->buffer.clear();
}

// The statement's growth of the file (a write past the end adds the gap
// too) is checked against the budget and the reserve before anything is
// written. What it overwrites is kept, so that a write that fails puts it
// back and cuts what it added: the file is as it was before.
void RunFiles::Write(OpenFile& file, std::string_view bytes) {
  if (!file.canWrite) Raise(VbaError::kPathFileAccess);
  if (bytes.empty()) return;
  const uint64_t size = Size(file);
  const uint64_t end = file.pos + bytes.size();
  const uint64_t growth = end > size ? end - size : 0;
  CheckRoom(file.fd, growth);
  std::string before;
  if (file.pos < size) {
    before.resize(static_cast<size_t>(std::min<uint64_t>(size - file.pos, bytes.size())));
    if (::pread(file.fd, before.data(), before.size(), static_cast<off_t>(file.pos)) !=
        static_cast<ssize_t>(before.size()))
      Raise(VbaError::kDeviceIo);
  }
  file.buffer.clear();
  ForgetReadAhead(file);
  size_t done = 0;
  int error = PlannedFailure();
  while (error == 0 && done < bytes.size()) {
    const ssize_t n = ::pwrite(file.fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(file.pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += static_cast<size_t>(n);
  }
  if (error != 0) {
    if (!before.empty()) (void)!::pwrite(file.fd, before.data(), before.size(), static_cast<off_t>(file.pos));
    if (end > size) (void)!::ftruncate(file.fd, static_cast<off_t>(size));
    RaiseWriteFailure(error);
  }
  written_ += growth;
  file.pos = end;
  file.lastByte = file.pos;
}

// ---- Reading ---------------------------------------------------------------------------

// Reads the block at the file's position into its buffer; false at the end.
bool RunFiles::FillBuffer(OpenFile& file) {
  if (!file.canRead) Raise(VbaError::kPathFileAccess);
  if (file.pos >= file.bufferAt && file.pos < file.bufferAt + file.buffer.size()) return true;
  constexpr size_t kBlock = 16384;
  file.buffer.resize(kBlock);
  file.bufferAt = file.pos;
  int error = PlannedFailure();
  ssize_t n = -1;
  while (error == 0) {
    n = ::pread(file.fd, file.buffer.data(), kBlock, static_cast<off_t>(file.pos));
    if (n >= 0) break;
    if (errno != EINTR) error = errno;
  }
  if (error != 0) {
    file.buffer.clear();
    Raise(VbaError::kDeviceIo);
  }
  file.buffer.resize(static_cast<size_t>(n));
  return n > 0;
}

int RunFiles::PeekByte(OpenFile& file) {
  if (!FillBuffer(file)) return -1;
  return static_cast<unsigned char>(file.buffer[static_cast<size_t>(file.pos - file.bufferAt)]);
}

size_t RunFiles::ReadInto(OpenFile& file, char* out, size_t n) {
  size_t done = 0;
  while (done < n && FillBuffer(file)) {
    const size_t offset = static_cast<size_t>(file.pos - file.bufferAt);
    const size_t take = std::min(n - done, file.buffer.size() - offset);
    std::memcpy(out + done, file.buffer.data() + offset, take);
    file.pos += take;
    done += take;
  }
  if (done > 0) file.lastByte = file.pos;
  return done;
}

void RunFiles::ReadText(OpenFile& file, size_t n, VString& text) {
  MeterOr meter(ThreadValueMemory().Meter());
  size_t done = 0;
  while (done < n && FillBuffer(file)) {
    const size_t offset = static_cast<size_t>(file.pos - file.bufferAt);
    const size_t take = std::min(n - done, file.buffer.size() - offset);
    text.append(file.buffer.data() + offset, take);
    file.pos += take;
    done += take;
    meter->Add(take);
  }
  if (done > 0) file.lastByte = file.pos;
}

int RunFiles::ReadUntil(OpenFile& file, std::string_view stops, VString& text) {
  MeterOr meter(ThreadValueMemory().Meter());
  while (FillBuffer(file)) {
    const size_t offset = static_cast<size_t>(file.pos - file.bufferAt);
    const char* begin = file.buffer.data() + offset;
    const char* end = file.buffer.data() + file.buffer.size();
    const char* stop = std::find_first_of(begin, end, stops.begin(), stops.end());
    text.append(begin, static_cast<size_t>(stop - begin));
    file.pos += static_cast<uint64_t>(stop - begin);
    meter->Add(static_cast<size_t>(stop - begin) + 1);
    if (stop != end) return static_cast<unsigned char>(*stop);
  }
  return -1;
}

// ---- Names: Name, Kill, FileCopy, MkDir, RmDir, SetAttr and the facts ------------------

void RunFiles::Rename(std::string_view from, std::string_view to) {
  const DrivePath source = Resolve(from), target = Resolve(to);
  const torva_fs::Root& root = Drive(source.drive);
  struct stat info {};
  std::error_code error;
  if (!root.Stat(source.relative, info, false, error)) {
    RaiseMissingAs(error, VbaError::kFileNotFound);
  }
  if (target.drive != source.drive) Raise(VbaError::kRenameAcrossDrives);
  if (root.Rename(source.relative, target.relative, false, error)) return;
  if (error == std::errc::file_exists || error == std::errc::directory_not_empty) Raise(VbaError::kFileAlreadyExists);
  RaiseFailure(error, target);
}

// Every matching file is checked before any goes: none is removed when
// one is open (Path/File access error) or none matches (File not found).
void RunFiles::Kill(std::string_view pattern) {
  const DrivePath where = Resolve(pattern, true);
  const torva_fs::Root& root = Drive(where.drive);
  const std::string folder(FolderOf(where.relative));
  const std::string_view leaf = LeafOf(where.relative);
  if (leaf.empty()) Raise(VbaError::kBadFileNameOrNumber);
  MeterOr meter(ThreadValueMemory().Meter());
  VVector<VString> matched;
  std::error_code error;
  root.List(folder, [&](const torva_fs::FolderEntry& entry) {
    meter->Add(entry.name.size() + 1);
    if (S_ISREG(entry.info.st_mode) && torva_fs::MatchesWildcard(entry.name, leaf))
      matched.emplace_back(entry.name.data(), entry.name.size());
  }, error);
  if (matched.empty()) Raise(error && error != std::errc::no_such_file_or_directory ? ErrorOf(error.value())
                                                                                    : VbaError::kFileNotFound);
  for (const VString& name : matched) {
    struct stat info {};
    if (root.Stat(Joined(folder, name), info, false, error) &&
        torva_fs::HeldOpen(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)))
      Raise(VbaError::kPathFileAccess);
  }
  for (const VString& name : matched)
    if (!root.Remove(Joined(folder, name), false, error)) Raise(ErrorOf(error.value()));
}

// A copy through a temporary beside the target, counted on the budget
// with the source's size; an open source or target is refused.
void RunFiles::Copy(std::string_view from, std::string_view to) {
  const DrivePath source = Resolve(from), target = Resolve(to);
  const torva_fs::Root& origin = Drive(source.drive);
  struct stat info {};
  std::error_code error;
  if (!origin.Stat(source.relative, info, true, error)) RaiseMissingAs(error, VbaError::kFileNotFound);
  if (!S_ISREG(info.st_mode)) Raise(VbaError::kPathFileAccess);
  const torva_fs::Root& into = Drive(target.drive);
  const uint64_t bytes = std::max<uint64_t>(static_cast<uint64_t>(info.st_size), torva_fs::kNewEntryBytes);
  CheckRoom(into.Descriptor(), bytes);
  if (origin.CopyAtomic(source.relative, into, target.relative, true, error)) {
    written_ += bytes;
    return;
  }
  if (error == std::errc::device_or_resource_busy) Raise(VbaError::kPermissionDenied);
  RaiseFailure(error, error == std::errc::no_such_file_or_directory ? target : source);
}

void RunFiles::MakeFolder(std::string_view name) {
  const DrivePath where = Resolve(name);
  const torva_fs::Root& root = Drive(where.drive);
  CheckRoom(root.Descriptor(), torva_fs::kNewEntryBytes);
  std::error_code error;
  if (!root.MakeFolder(where.relative, error)) RaiseMissingAs(error, VbaError::kPathNotFound);
  written_ += torva_fs::kNewEntryBytes;
}

void RunFiles::RemoveFolder(std::string_view name) {
  const DrivePath where = Resolve(name);
  std::error_code error;
  if (Drive(where.drive).Remove(where.relative, true, error)) return;
  RaiseMissingAs(error, VbaError::kPathNotFound);
}

void RunFiles::SetReadOnly(std::string_view name, bool readOnly) {
  const DrivePath where = Resolve(name);
  std::error_code error;
  if (Drive(where.drive).SetReadOnly(where.relative, readOnly, error)) return;
  RaiseMissingAs(error, VbaError::kFileNotFound);
}

struct stat RunFiles::Stat(std::string_view name, bool* hidden) {
  const DrivePath where = Resolve(name);
  struct stat info {};
  std::error_code error;
  if (!Drive(where.drive).Stat(where.relative, info, true, error)) {
    RaiseMissingAs(error, VbaError::kFileNotFound);
  }
  if (hidden) *hidden = LeafOf(where.relative).starts_with('.');
  return info;
}

// ---- Dir ---------------------------------------------------------------------------------

// The pattern's folder is resolved; its last part may hold * and ?. A
// folder below a drive's root lists "." and ".." for vbDirectory and "*";
// the root lists none, and nothing above it is reached.
VString RunFiles::DirFirst(std::string_view pattern, int32_t attributes) {
  constexpr int32_t kHidden = 2, kVolume = 8, kDirectory = 16;
  found_.clear();
  foundCharge_.reset();
  searched_ = false;
  const bool folderOnly = pattern.empty() || IsSeparator(pattern.back()) || pattern.back() == ':';
  const DrivePath where = Resolve(folderOnly ? std::string(pattern) + "*" : std::string(pattern), true);
  const std::string folder(FolderOf(where.relative));
  const std::string_view namePattern = LeafOf(where.relative);
  const torva_fs::Root& root = Drive(where.drive);
  searched_ = true;
  if (attributes & kVolume) return DirNext();
  const bool dirs = (attributes & kDirectory) != 0;
  MeterOr meter(ThreadValueMemory().Meter());
  std::vector<std::string> names;
  // The names are the run's memory: charged a block of them at a time.
  constexpr size_t kChargeBlock = size_t{1} << 16;
  size_t uncharged = 0;
  foundCharge_.emplace();
  std::error_code error;
  if (!root.List(folder, [&](const torva_fs::FolderEntry& entry) {
        meter->Add(entry.name.size() + 1);
        if (!torva_fs::MatchesWildcard(entry.name, namePattern)) return;
        if (entry.name[0] == '.' && !(attributes & kHidden)) return;
        if (S_ISDIR(entry.info.st_mode) ? !dirs : !S_ISREG(entry.info.st_mode)) return;
        uncharged += sizeof(std::string) + entry.name.size();
        if (uncharged >= kChargeBlock) foundCharge_->Add(std::exchange(uncharged, 0));
        names.push_back(entry.name);
      }, error)) {
    // A folder that is not there lists nothing; one that leads out is refused.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return DirNext();
    Raise(ErrorOf(error.value()));
  }
  if (uncharged > 0) foundCharge_->Add(uncharged);
  meter->Add(names.size() * 16);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int folded = CompareFolded(a, b);
    return folded < 0 || (folded == 0 && a < b);
  });
  if (dirs && namePattern == "*" && !folder.empty()) {
    found_.emplace_back(".");
    found_.emplace_back("..");
  }
  found_.insert(found_.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  std::reverse(found_.begin(), found_.end());
  return DirNext();
}

VString RunFiles::DirNext() {
  if (!searched_) Raise(VbaError::kInvalidCall);
  if (found_.empty()) {
    searched_ = false;
    foundCharge_.reset();
    return {};
  }
  VString name(found_.back().data(), found_.back().size());
  found_.pop_back();
  if (found_.empty()) foundCharge_.reset();
  return name;
}

}  // namespace compat_vba
