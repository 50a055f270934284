/*
 * Opens regular files for reading and serves them a block at a time as a stream buffer, or as a C
 * stream. Both Open forms end in Adopt, which owns the descriptor from then on and refuses a file
 * held for writing; underflow then refills the buffer until the end or a failure. A read error
 * looks like end of file to a stream, so callers tell the two apart with ReadFailed, as ReadRest
 * does.
 */
#include "fs/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <utility>

#include "fs/beneath.h"
#include "fs/open_files.h"

namespace torva_fs {
namespace {

constexpr size_t kBlock = 64 * 1024;

// A descriptor of the regular file, for blocking reads; -1 with the reason
// in error for anything else. The open itself never waits (O_NONBLOCK): a
// FIFO without a writer is refused at once instead of holding the caller.
int OpenRegular(const std::filesystem::path& path, std::error_code& error, struct stat& info) {
  error.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return -1;
  }
  const bool known = ::fstat(fd, &info) == 0;
  if (!known || !S_ISREG(info.st_mode)) {
    // The reason is stored before close, which may change errno.
    error.assign(!known ? errno : S_ISDIR(info.st_mode) ? EISDIR : ENXIO, std::generic_category());
    ::close(fd);
    return -1;
  }
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

RegularFileReader::RegularFileReader() : block_(std::make_unique<char[]>(kBlock)) {}

RegularFileReader::~RegularFileReader() { Close(); }

void RegularFileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  permissions_ = 0;
  failed_ = false;
  consumed_ = 0;
  // Dropping the get area keeps leftover bytes of this file from being read after the next Open.
  setg(nullptr, nullptr, nullptr);
}

bool RegularFileReader::Open(const std::filesystem::path& path, std::error_code& error) {
  Close();
  struct stat info {};
  const int fd = OpenRegular(path, error, info);
  return fd >= 0 && Adopt(fd, error);
}

bool RegularFileReader::Open(const Root& root, std::string_view name, std::error_code& error) {
  Close();
  UniqueFd fd = root.OpenFile(name, {O_RDONLY}, error);
  return fd && Adopt(fd.Release(), error);
}

bool RegularFileReader::Adopt(int fd, std::error_code& error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error.assign(errno, std::generic_category());
    ::close(fd);
    return false;
  }
  // A file a macro is writing is not read half-written.
  if (HeldForWriting(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino))) {
    error = std::make_error_code(std::errc::device_or_resource_busy);
    ::close(fd);
    return false;
  }
  // The members are set only once nothing more can fail, so a refused file leaves the reader
  // closed.
  fd_ = fd;
  size_ = static_cast<std::uintmax_t>(info.st_size);
  permissions_ = info.st_mode & 07777;
  return true;
}

RegularFileReader::int_type RegularFileReader::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (fd_ < 0 || failed_) return traits_type::eof();
  ssize_t n = 0;
  do {
    n = ::read(fd_, block_.get(), kBlock);
  } while (n < 0 && errno == EINTR);
  // A failure sticks until Close, whereas after an end of file a later call reads again.
  if (n < 0) failed_ = true;
  if (n <= 0) return traits_type::eof();
  consumed_ += static_cast<std::uintmax_t>(n);
  setg(block_.get(), block_.get(), block_.get() + n);
  return traits_type::to_int_type(*gptr());
}

RegularFileReader::pos_type RegularFileReader::seekoff(off_type off, std::ios_base::seekdir dir,
                                                       std::ios_base::openmode which) {
  if (fd_ < 0 || off != 0 || dir != std::ios_base::cur || !(which & std::ios_base::in))
    return pos_type(off_type(-1));
  // consumed_ counts to the end of the buffered block, so the unread bytes come off: after one
  // block of 65536 with 100 taken, 65536 - 65436 gives 100.
  return pos_type(static_cast<off_type>(consumed_) - (egptr() - gptr()));
}

bool ReadRest(RegularFileReader& file, std::string& data) {
  // Collected apart from data, which so keeps its old contents when a read fails.
  std::string text;
  // The size is only a hint from open time: a file that grew since is still read to its end.
  text.reserve(file.Size());
  text.assign(std::istreambuf_iterator<char>(&file), std::istreambuf_iterator<char>());
  if (file.ReadFailed()) return false;
  data = std::move(text);
  return true;
}

bool ReadWholeFile(const Root& root, std::string_view name, std::string& data) {
  RegularFileReader file;
  std::error_code error;
  return file.Open(root, name, error) && ReadRest(file, data);
}

void FileCloser::operator()(std::FILE* file) const noexcept {
  if (file) std::fclose(file);
}

RegularFile OpenRegularFile(const std::filesystem::path& path, std::error_code& error) {
  if (HeldForWriting(path)) {
    error = std::make_error_code(std::errc::device_or_resource_busy);
    return nullptr;
  }
  struct stat info {};
  const int fd = OpenRegular(path, error, info);
  if (fd < 0) return nullptr;
  RegularFile file(::fdopen(fd, "r"));
  if (!file) {
    // No stream took the descriptor, so it is closed by hand here; otherwise fclose closes it.
    error.assign(errno, std::generic_category());
    ::close(fd);
  }
  return file;
}

}  // namespace torva_fs
