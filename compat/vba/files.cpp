// A run's table of open files, its folders and its Dir search (files.h).
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "errors.h"
#include "fs/home.h"
#include "fs/open_files.h"
#include "interp_internal.h"
#include "stx/cp1253.h"
#include "text.h"

namespace compat_vba {

namespace fsys = std::filesystem;

uint64_t IRunHost::FileWriteBudget() { return kDefaultFileWriteBudget; }

void RunFilesDeleter::operator()(RunFiles* files) const noexcept { delete files; }

Interp::~Interp() = default;

RunFiles& Interp::Files() {
  if (!files_) files_.reset(new RunFiles(host.FileWriteBudget()));
  return *files_;
}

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

[[noreturn]] void RaiseWriteFailure(int error) {
  Raise(error == ENOSPC || error == EDQUOT || error == EFBIG ? VbaError::kDiskFull : VbaError::kDeviceIo);
}

// What a failed open or folder operation is to the macro.
[[noreturn]] void RaiseOpenFailure(int error, const fsys::path& path) {
  switch (error) {
    case ENOENT: {
      std::error_code ec;
      Raise(fsys::is_directory(path.parent_path(), ec) ? VbaError::kFileNotFound : VbaError::kPathNotFound);
    }
    case ENOTDIR: Raise(VbaError::kPathNotFound);
    case EMFILE:
    case ENFILE: Raise(VbaError::kTooManyFiles);
    case ENOSPC:
    case EDQUOT: Raise(VbaError::kDiskFull);
    case EIO: Raise(VbaError::kDeviceIo);
    default: Raise(VbaError::kPathFileAccess);
  }
}

int OpenFlags(FileMode mode, FileAccess access) {
  constexpr int kAlways = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case FileMode::Input: return O_RDONLY | kAlways;
    case FileMode::Output:
    case FileMode::Append: return (access == FileAccess::ReadWrite ? O_RDWR : O_WRONLY) | O_CREAT | kAlways;
    default: break;
  }
  switch (access) {
    case FileAccess::Read: return O_RDONLY | kAlways;
    case FileAccess::Write: return O_WRONLY | O_CREAT | kAlways;
    default: return O_RDWR | O_CREAT | kAlways;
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

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void RefuseFileOperation(int nth, int systemError) {
  Faults() = FileFaults{nth, systemError, 0};
}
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

RunFiles::RunFiles(uint64_t writeBudget) : budget_(writeBudget) {}

RunFiles::~RunFiles() { CloseAll(); }

fsys::path RunFiles::Map(std::string_view name) const {
  const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(name, CurrentFolder());
  switch (mapped.error) {
    case torva_fs::PathError::None: return mapped.path;
    case torva_fs::PathError::Empty:
    case torva_fs::PathError::Invalid: Raise(VbaError::kBadFileNameOrNumber);
    default: Raise(VbaError::kPathFileAccess);
  }
}

bool RunFiles::HeldOpen(const fsys::path& path) { return torva_fs::HeldOpen(path); }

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
  const fsys::path path = Map(name);
  const int fd = ::open(path.c_str(), OpenFlags(mode, access), 0644);
  if (fd < 0) RaiseOpenFailure(errno, path);
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Raise(VbaError::kPathFileAccess);
  }
  const int flags = OpenFlags(mode, access) & O_ACCMODE;
  file->mode = mode;
  file->canRead = flags != O_WRONLY;
  file->canWrite = flags != O_RDONLY;
  file->exclusive = mode == FileMode::Output || mode == FileMode::Append;
  file->denyRead = lock == FileLock::Read || lock == FileLock::ReadWrite;
  file->denyWrite = lock == FileLock::Write || lock == FileLock::ReadWrite;
  file->dev = static_cast<uint64_t>(st.st_dev);
  file->ino = static_cast<uint64_t>(st.st_ino);
  file->recordLength = mode == FileMode::Random && recordLength > 0 ? recordLength : kDefaultRecordLength;
  switch (torva_fs::ClaimOpenFile(ClaimOf(*file, this))) {
    case torva_fs::ClaimResult::Granted: break;
    case torva_fs::ClaimResult::AlreadyOpen: ::close(fd); Raise(VbaError::kFileAlreadyOpen);
    case torva_fs::ClaimResult::Locked: ::close(fd); Raise(VbaError::kPermissionDenied);
  }
  if (mode == FileMode::Output && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    Release(*file);
    RaiseOpenFailure(error, path);
  }
  if (mode == FileMode::Append) file->pos = static_cast<uint64_t>(st.st_size);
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

// What the statement overwrites is kept, so that a write that fails puts
// it back and cuts what it added: the file is as it was before.
void RunFiles::Write(OpenFile& file, std::string_view bytes) {
  if (!file.canWrite) Raise(VbaError::kPathFileAccess);
  if (bytes.empty()) return;
  if (bytes.size() > budget_ - std::min(budget_, written_)) Raise(VbaError::kDiskFull);
  const uint64_t size = Size(file);
  std::string before;
  if (file.pos < size) {
    before.resize(static_cast<size_t>(std::min<uint64_t>(size - file.pos, bytes.size())));
    if (::pread(file.fd, before.data(), before.size(), static_cast<off_t>(file.pos)) !=
        static_cast<ssize_t>(before.size()))
      Raise(VbaError::kDeviceIo);
  }
  file.buffer.clear();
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
    if (file.pos + bytes.size() > size) (void)!::ftruncate(file.fd, static_cast<off_t>(size));
    RaiseWriteFailure(error);
  }
  written_ += bytes.size();
  file.pos += bytes.size();
  file.lastByte = file.pos;
}

void RunFiles::ChargeWrite(uint64_t bytes) {
  if (bytes > budget_ - std::min(budget_, written_)) Raise(VbaError::kDiskFull);
  written_ += bytes;
}

std::string RunFiles::Read(OpenFile& file, size_t n) {
  if (!file.canRead) Raise(VbaError::kPathFileAccess);
  std::string out;
  while (out.size() < n) {
    const int c = PeekByte(file);
    if (c < 0) break;
    const size_t offset = static_cast<size_t>(file.pos - file.bufferAt);
    const size_t take = std::min(n - out.size(), file.buffer.size() - offset);
    out.append(file.buffer, offset, take);
    file.pos += take;
  }
  if (!out.empty()) file.lastByte = file.pos;
  return out;
}

int RunFiles::PeekByte(OpenFile& file) {
  if (!file.canRead) Raise(VbaError::kPathFileAccess);
  if (file.pos < file.bufferAt || file.pos >= file.bufferAt + file.buffer.size()) {
    constexpr size_t kBlock = 4096;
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
    if (n == 0) return -1;
  }
  return static_cast<unsigned char>(file.buffer[static_cast<size_t>(file.pos - file.bufferAt)]);
}

std::string RunFiles::CurrentFolder(char drive) const {
  const char letter = drive ? UpperLetter(drive) : drive_;
  const auto it = folders_.find(letter);
  std::string folder(1, letter);
  folder += ":\\";
  if (it != folders_.end()) folder += it->second;
  return folder;
}

// The folder becomes its drive's current one; the current drive stays.
void RunFiles::ChangeFolder(std::string_view name) {
  const fsys::path path = Map(name);
  std::error_code ec;
  if (!fsys::is_directory(path, ec)) Raise(VbaError::kPathNotFound);
  const fsys::path inside = path.lexically_relative(torva_fs::InstrumentHome());
  auto part = inside.begin();
  if (part == inside.end() || part->string().size() != 1 || part->string()[0] < 'A' || part->string()[0] > 'Z')
    Raise(VbaError::kPathNotFound);
  const char letter = part->string()[0];
  std::string rest;
  for (++part; part != inside.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    if (!rest.empty()) rest += '\\';
    rest += part->string();
  }
  folders_[letter] = rest;
}

void RunFiles::ChangeDrive(std::string_view drive) {
  if (drive.empty()) Raise(VbaError::kInvalidCall);
  const char letter = UpperLetter(drive[0]);
  std::error_code ec;
  if (letter < 'A' || letter > 'Z' || !fsys::is_directory(torva_fs::InstrumentHome() / std::string(1, letter), ec))
    Raise(VbaError::kDeviceUnavailable);
  drive_ = letter;
}

// The pattern's folder is mapped; its last part may hold * and ?.
std::string RunFiles::DirFirst(std::string_view pattern, int32_t attributes) {
  constexpr int32_t kHidden = 2, kVolume = 8, kDirectory = 16;
  found_.clear();
  searched_ = true;
  const size_t cut = pattern.find_last_of("\\/:");
  std::string_view folderPart = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  std::string_view namePart = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  if (folderPart.find_first_of("*?") != std::string_view::npos) Raise(VbaError::kBadFileNameOrNumber);
  if (namePart.empty()) namePart = "*";
  std::string folderName(folderPart.empty() ? std::string_view(".") : folderPart);
  if (folderName.size() == 2 && folderName[1] == ':') folderName = CurrentFolder(folderName[0]);
  const fsys::path folder = Map(folderName);
  if (attributes & kVolume) return DirNext();
  std::error_code ec;
  fsys::directory_iterator it(folder, ec), end;
  if (ec) return DirNext();
  const bool dirs = (attributes & kDirectory) != 0;
  if (dirs && namePart == "*" && !fsys::equivalent(folder.parent_path(), torva_fs::InstrumentHome(), ec)) {
    found_.push_back(".");
    found_.push_back("..");
  }
  std::vector<std::string> names;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!torva_fs::MatchesWildcard(name, namePart)) continue;
    if (name[0] == '.' && !(attributes & kHidden)) continue;
    std::error_code kind;
    const bool isDir = it->is_directory(kind);
    if (isDir ? !dirs : !it->is_regular_file(kind)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CompareFolded(a, b) < 0 || (CompareFolded(a, b) == 0 && a < b);
  });
  found_.insert(found_.end(), names.begin(), names.end());
  std::reverse(found_.begin(), found_.end());
  return DirNext();
}

std::string RunFiles::DirNext() {
  if (!searched_) Raise(VbaError::kInvalidCall);
  if (found_.empty()) {
    searched_ = false;
    return {};
  }
  std::string name = std::move(found_.back());
  found_.pop_back();
  return name;
}

}  // namespace compat_vba
