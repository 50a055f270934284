#include "fs/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace torva_fs {
namespace {

constexpr size_t kBlock = 64 * 1024;

}  // namespace

RegularFileReader::RegularFileReader() : block_(std::make_unique<char[]>(kBlock)) {}

RegularFileReader::~RegularFileReader() { Close(); }

void RegularFileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  permissions_ = 0;
  failed_ = false;
  setg(nullptr, nullptr, nullptr);
}

bool RegularFileReader::Open(const std::filesystem::path& path, std::error_code& error) {
  Close();
  error.clear();
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  if (!known || !S_ISREG(info.st_mode)) {
    error.assign(!known ? errno : S_ISDIR(info.st_mode) ? EISDIR : ENXIO, std::generic_category());
    ::close(fd);
    return false;
  }
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
  if (n < 0) failed_ = true;
  if (n <= 0) return traits_type::eof();
  setg(block_.get(), block_.get(), block_.get() + n);
  return traits_type::to_int_type(*gptr());
}

}  // namespace torva_fs
