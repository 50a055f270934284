#include "program/ProcessChecks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fsys = std::filesystem;

namespace {

constexpr BrellStartup::FileVersion kProgramFileVersion{{3, 4, 0, 0}};
constexpr const char* kInstanceLockName = "{CAC7311B-F547-4138-ACE7-1742BFD98426}.lock";
constexpr auto kStaleAge = std::chrono::hours(24 * 7);

bool IsTempFileName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.size() >= 7 && name.starts_with("~df") && name.ends_with(".tmp");
}

}  // namespace

namespace BrellStartup {

FileVersion ProgramFileVersion() { return kProgramFileVersion; }

std::string FormatFileVersion(const FileVersion& v) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d%02d%02d", v.parts[0], v.parts[1], v.parts[2], v.parts[3]);
  return text;
}

bool InternalVersionMatches(std::string expected, const std::string& formatted) {
  while (expected.size() < formatted.size()) expected += '0';
  return expected == formatted;
}

bool CInstanceGuard::Acquire(const fsys::path& home) {
  Release();
  problem_.clear();
  std::error_code error;
  fsys::create_directories(home, error);
  if (error) {
    problem_ = error.message();
    return false;
  }
  // Everything the instrument keeps is written there.
  if (::access(home.c_str(), W_OK) != 0) {
    problem_ = std::strerror(errno);
    return false;
  }
  const fsys::path file = home / kInstanceLockName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    problem_ = std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) problem_ = std::strerror(errno);
    ::close(fd);
    return false;
  }
  // The holder's process id, for whoever wants to know who holds the home.
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool written =
      ::ftruncate(fd, 0) == 0 && ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
  (void)written;  // the lock holds whether or not the id could be written
  fd_ = fd;
  return true;
}

void CInstanceGuard::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

}  // namespace BrellStartup

int DeleteStaleTempFiles(const fsys::path& folder, std::chrono::system_clock::time_point now) {
  int deleted = 0;
  std::error_code error;
  for (const fsys::directory_entry& entry : fsys::directory_iterator(folder, error)) {
    std::error_code e;
    if (!entry.is_regular_file(e) || !IsTempFileName(entry.path().filename().string())) continue;
    const auto written = entry.last_write_time(e);
    if (e || now - fsys::file_time_type::clock::to_sys(written) <= kStaleAge) continue;
    if (fsys::remove(entry.path(), e)) ++deleted;
  }
  return deleted;
}

void DeleteStaleTempFiles() {
  std::error_code error;
  const fsys::path folder = fsys::temp_directory_path(error);
  const std::string name = folder.string();
  if (error || name.empty() || name.size() > 260) return;
  DeleteStaleTempFiles(folder, std::chrono::system_clock::now());
}
