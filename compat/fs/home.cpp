#include "fs/home.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "fs/open_files.h"
#include "fs/regular_file.h"
#include "stx/string.h"

namespace fsys = std::filesystem;

namespace torva_fs {
namespace {

// The instrument home chosen for this process (--home or a test's own);
// empty: the one the environment names. mutex guards home.
// Thread: any thread.
struct HomeState {
  std::mutex mutex;
  fsys::path home;
};

HomeState& Home() {
  static HomeState state;
  return state;
}

// mkstemp's six characters at the end of a temporary's name.
constexpr size_t kUniqueLength = 6;

// The temporary of an atomic write: ".<target name>.<writer's pid>.XXXXXX"
// beside the target, so that a writer that dies before its rename leaves a
// file whose writer can be told.
std::string TemporaryName(const fsys::path& target) {
  return "." + target.filename().string() + "." + std::to_string(::getpid()) + "." + std::string(kUniqueLength, 'X');
}

// The writer's pid of a temporary's name; 0 for any other name.
pid_t WriterOfTemporary(const std::string& name) {
  if (name.size() < 1 + 1 + 1 + 1 + 1 + kUniqueLength || name[0] != '.') return 0;
  const size_t unique = name.size() - kUniqueLength;
  if (name[unique - 1] != '.') return 0;
  for (size_t i = unique; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return 0;
  const size_t pidEnd = unique - 1;
  size_t pidStart = pidEnd;
  while (pidStart > 0 && std::isdigit(static_cast<unsigned char>(name[pidStart - 1]))) --pidStart;
  // a target name of at least one character before the pid's dot
  if (pidStart == pidEnd || pidEnd - pidStart > 9 || pidStart < 3 || name[pidStart - 1] != '.') return 0;
  return static_cast<pid_t>(std::stol(name.substr(pidStart, pidEnd - pidStart)));
}

bool IsRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

fsys::path HomeFromEnvironment() {
  if (const char* h = std::getenv("TORVA_HOME"); h && *h) return h;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fsys::path(x) / "torva";
  if (const char* h = std::getenv("HOME"); h && *h) return fsys::path(h) / ".local/share/torva";
  return fsys::current_path() / "torva-home";
}

// Splits on "\" and "/", dropping empty parts and ".".
bool SplitParts(std::string_view text, std::vector<std::string>& parts) {
  std::string part;
  auto flush = [&] {
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  };
  for (char c : text) {
    if (c == '\\' || c == '/') {
      flush();
    } else if (c == '\0' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
      return false;
    } else {
      part += c;
    }
  }
  flush();
  return true;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Resolves "..": false when a part climbs above the first `floor` parts.
bool Collapse(std::vector<std::string>& parts, size_t floor) {
  std::vector<std::string> out;
  for (auto& p : parts) {
    if (p != "..") {
      out.push_back(std::move(p));
    } else if (out.size() > floor) {
      out.pop_back();
    } else {
      return false;
    }
  }
  parts = std::move(out);
  return true;
}

// Fills parts with the folders a name starts from and the name's own parts:
// the drive folder for "X:...", nothing for a rooted name, base's parts for
// a relative one. floor = how many leading parts ".." may not climb over
// (the drive folder).
PathError Anchor(std::string_view name, std::string_view base, std::vector<std::string>& parts, size_t& floor) {
  if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') {
    parts.emplace_back(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
    floor = 1;
    return SplitParts(name.substr(2), parts) ? PathError::None : PathError::Invalid;
  }
  if (name.starts_with("/")) return PathError::HostAbsolute;
  if (name.starts_with("\\\\")) return PathError::HostAbsolute;
  if (!name.starts_with("\\") && !base.empty()) {
    PathError e = Anchor(base, {}, parts, floor);
    if (e != PathError::None) return e;
  }
  return SplitParts(name, parts) ? PathError::None : PathError::Invalid;
}

// True when every existing prefix of p resolves inside home.
bool StaysInside(const fsys::path& home, const fsys::path& p) {
  std::error_code ec;
  fsys::path realHome = fsys::weakly_canonical(home, ec);
  if (ec) return false;
  fsys::path real = fsys::weakly_canonical(p, ec);
  if (ec) return false;
  auto [h, r] = std::mismatch(realHome.begin(), realHome.end(), real.begin(), real.end());
  return h == realHome.end();
}

}  // namespace

HomeName InstrumentRelative(std::string_view name, std::string_view base) {
  if (name.empty()) return {{}, PathError::Empty};
  std::vector<std::string> parts;
  size_t floor = 0;
  if (PathError e = Anchor(name, base, parts, floor); e != PathError::None) return {{}, e};
  if (!Collapse(parts, floor)) return {{}, PathError::Escapes};
  HomeName out;
  for (const auto& p : parts) out.relative += (out.relative.empty() ? "" : "/") + p;
  return out;
}

fsys::path InstrumentHome() {
  HomeState& state = Home();
  std::scoped_lock lock(state.mutex);
  return state.home.empty() ? HomeFromEnvironment() : state.home;
}

void SetInstrumentHome(const fsys::path& home) {
  HomeState& state = Home();
  std::scoped_lock lock(state.mutex);
  state.home = home.empty() ? home : fsys::absolute(home);
}

MappedPath MapInstrumentPath(std::string_view name, std::string_view base) {
  const HomeName beneath = InstrumentRelative(name, base);
  if (!beneath) return {{}, beneath.error};
  const fsys::path home = InstrumentHome();
  const fsys::path mapped = beneath.relative.empty() ? home : home / beneath.relative;
  if (!StaysInside(home, mapped)) return {{}, PathError::LinkOut};
  return {mapped, PathError::None};
}

namespace {

// Writes everything to fd; false with the reason in error.
bool WriteAll(int fd, const char* p, size_t left, std::error_code& error) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error.assign(errno, std::generic_category());
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Moves from onto to; without replace an existing to stays and the move
// fails with EEXIST (also for a file that appears meanwhile).
bool MoveIntoPlace(const std::string& from, const fsys::path& to, bool replace, std::error_code& error) {
  if (replace) {
    fsys::rename(from, to, error);
    return !error;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    error.assign(errno, std::generic_category());
    return false;
  }
  // A file system without the no-replace move: a hard link refuses an
  // existing name just as well.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

// The temporary beside path, filled by fill(fd), given mode, flushed and
// moved into place; removed whenever anything fails.
template <class Fill>
bool WriteThroughTemporary(const fsys::path& path, mode_t mode, bool replace, std::error_code& error, Fill&& fill) {
  std::string tmpl = (path.parent_path() / TemporaryName(path)).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  fill(fd);
  if (!error && ::fchmod(fd, mode) != 0) error.assign(errno, std::generic_category());
  if (!error && ::fsync(fd) != 0) error.assign(errno, std::generic_category());
  if (::close(fd) != 0 && !error) error.assign(errno, std::generic_category());
  if (!error) MoveIntoPlace(tmpl, path, replace, error);
  if (error) {
    std::error_code ignored;
    fsys::remove(tmpl, ignored);
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileAtomic(const fsys::path& path, std::string_view data, std::error_code& error) {
  error.clear();
  // A macro writing the file holds it: it is not replaced under the macro.
  if (HeldForWriting(path)) {
    error = std::make_error_code(std::errc::device_or_resource_busy);
    return false;
  }
  if (path.has_parent_path()) {
    fsys::create_directories(path.parent_path(), error);
    if (error) return false;
  }
  return WriteThroughTemporary(path, 0644, true, error,
                               [&](int fd) { WriteAll(fd, data.data(), data.size(), error); });
}

bool CopyFileAtomic(const fsys::path& from, const fsys::path& to, bool replace, std::error_code& error) {
  RegularFileReader source;
  if (!source.Open(from, error)) return false;
  if (HeldForWriting(to)) {
    error = std::make_error_code(std::errc::device_or_resource_busy);
    return false;
  }
  if (!replace && fsys::exists(fsys::symlink_status(to, error))) {
    error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  error.clear();
  const int in = source.Descriptor();
  return WriteThroughTemporary(to, source.Permissions(), replace, error, [&](int out) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error.assign(errno, std::generic_category());
      if (n <= 0 || !WriteAll(out, buffer.data(), static_cast<size_t>(n), error)) break;
    }
  });
}

int RemoveStaleTemporaries(const fsys::path& folder) {
  int removed = 0;
  std::error_code error;
  fsys::recursive_directory_iterator entries(folder, fsys::directory_options::skip_permission_denied, error);
  for (; !error && entries != fsys::recursive_directory_iterator(); entries.increment(error)) {
    std::error_code e;
    if (!entries->is_regular_file(e) || entries->is_symlink(e)) continue;
    const pid_t writer = WriterOfTemporary(entries->path().filename().string());
    if (writer <= 0 || IsRunning(writer)) continue;
    if (fsys::remove(entries->path(), e)) ++removed;
  }
  return removed;
}

bool ReadWholeFile(const fsys::path& path, std::string& data) {
  RegularFileReader file;
  std::error_code error;
  return file.Open(path, error) && ReadRest(file, data);
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || stx::UpperAscii(pattern[p]) == stx::UpperAscii(name[n]))) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++, starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1, n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace torva_fs
