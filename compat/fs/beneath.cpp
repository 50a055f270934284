#include "fs/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fs/open_files.h"

namespace torva_fs {
namespace {

// Links followed in one resolution before it is ELOOP, as the system has it.
constexpr int kMostLinks = 40;
// Tries of a resolution that a rename elsewhere interrupted (openat2's
// EAGAIN) or of a create that another process raced.
constexpr int kMostTries = 8;
constexpr int kAlways = O_CLOEXEC | O_NOCTTY;

void Fail(std::error_code& error, int number) { error.assign(number, std::generic_category()); }
bool FailWith(std::error_code& error, int number) {
  Fail(error, number);
  return false;
}

bool IsLink(const struct stat& info) { return S_ISLNK(info.st_mode); }

int Openat2(int dir, const char* name, int flags) {
#ifdef SYS_openat2
  // openat2 refuses the flags that mean nothing to an O_PATH open.
  if (flags & O_PATH) flags &= O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, name, &how, sizeof how));
#else
  (void)dir, (void)name, (void)flags;
  errno = ENOSYS;
  return -1;
#endif
}

// The target of the link name in dir; false when it is none (any more).
bool ReadLink(int dir, const std::string& name, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      target.assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Puts a link's target in front of the parts still to walk; an absolute
// target below the root's own path (rootPath, empty when unknown) starts
// again at the root (restart); any other absolute target leads out of the
// root: false.
bool Splice(std::string target, const std::string& rootPath, std::deque<std::string>& parts, bool& restart) {
  restart = false;
  if (target.empty()) return false;
  if (target[0] == '/') {
    if (rootPath.empty() || target.compare(0, rootPath.size(), rootPath) != 0 ||
        (target.size() > rootPath.size() && target[rootPath.size()] != '/'))
      return false;
    target.erase(0, rootPath.size());
    restart = true;
  }
  std::vector<std::string> split;
  size_t start = 0;
  while (start <= target.size()) {
    const size_t end = std::min(target.find('/', start), target.size());
    if (end > start) split.emplace_back(target, start, end - start);
    start = end + 1;
  }
  parts.insert(parts.begin(), split.begin(), split.end());
  return true;
}

std::deque<std::string> PartsOf(std::string_view name) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (end > start) parts.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The walk: each component opened without following links from the folder
// before it, the folders walked kept so that ".." goes back to the real
// parent, never above the root; a link's target is walked in its place.
int WalkOpen(int root, const std::string& rootPath, std::string_view name, int flags, int& failure) {
  std::vector<UniqueFd> folders;
  std::deque<std::string> parts = PartsOf(name);
  int links = 0;
  auto here = [&] { return folders.empty() ? root : folders.back().Get(); };
  if (parts.empty()) {
    const int fd = ::openat(root, ".", flags | kAlways);
    if (fd < 0) failure = errno;
    return fd;
  }
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (folders.empty()) return failure = EXDEV, -1;
      folders.pop_back();
      continue;
    }
    const bool last = parts.empty();
    UniqueFd fd(last ? ::openat(here(), part.c_str(), flags | O_NOFOLLOW | kAlways)
                     : ::openat(here(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | kAlways));
    int opened = errno;
    // O_PATH with O_NOFOLLOW opens a link itself: it is followed here.
    struct stat info {};
    if (fd && (flags & O_PATH) && last && ::fstat(fd.Get(), &info) == 0 && IsLink(info)) {
      fd.Reset();
      opened = ELOOP;
    }
    if (fd) {
      if (last) return fd.Release();
      folders.push_back(std::move(fd));
      continue;
    }
    std::string target;
    // O_NOFOLLOW's ELOOP (or O_DIRECTORY's ENOTDIR) on a link: walk its
    // target instead; anything else is the open's own failure.
    if ((opened != ELOOP && opened != ENOTDIR) || !ReadLink(here(), part, target)) return failure = opened, -1;
    if (++links > kMostLinks) return failure = ELOOP, -1;
    bool restart = false;
    if (!Splice(target, rootPath, parts, restart)) return failure = EXDEV, -1;
    if (restart) folders.clear();
  }
  // The name ended in ".." or a link to a folder above: the folder reached.
  const int fd = ::openat(here(), ".", flags | kAlways);
  if (fd < 0) failure = errno;
  return fd;
}

// A unique temporary's name beside leaf: ".<leaf>.<pid>.XXXXXX".
std::string TemporaryName(const std::string& leaf) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    for (size_t k = 0; k < sizeof random; ++k) random[k] = static_cast<unsigned char>(::rand());
  std::string name = "." + leaf + "." + std::to_string(::getpid()) + ".";
  for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

bool WriteAll(int fd, const char* data, size_t left, std::error_code& error) {
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FailWith(error, n < 0 ? errno : EIO);
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Moves from onto to inside their folders; without replace an existing to
// stays (EEXIST), also on a file system without renameat2's flag, where a
// hard link refuses an existing name as well (files only).
bool MoveAt(int fromDir, const std::string& from, int toDir, const std::string& to, bool replace,
            std::error_code& error) {
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0) return true;
  if (replace || (errno != EINVAL && errno != ENOSYS)) return FailWith(error, errno);
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return FailWith(error, errno);
  ::unlinkat(fromDir, from.c_str(), 0);
  return true;
}

// Whether a file a macro holds stands at leaf in dir (no link followed).
bool Held(int dir, const std::string& leaf, bool writingOnly) {
  struct stat info {};
  if (::fstatat(dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto dev = static_cast<uint64_t>(info.st_dev), ino = static_cast<uint64_t>(info.st_ino);
  return writingOnly ? HeldForWriting(dev, ino) : HeldOpen(dev, ino);
}

// The temporary beside leaf in dir, filled by fill(fd), given mode,
// flushed and moved onto leaf; removed whenever anything fails.
template <class Fill>
bool WriteThroughTemporary(int dir, const std::string& leaf, mode_t mode, bool replace, std::error_code& error,
                           Fill&& fill) {
  std::string temporary;
  UniqueFd fd;
  for (int tries = 0; !fd && tries < kMostTries; ++tries) {
    temporary = TemporaryName(leaf);
    fd.Reset(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kAlways, 0600));
    if (!fd && errno != EEXIST) return FailWith(error, errno);
  }
  if (!fd) return FailWith(error, EEXIST);
  fill(fd.Get());
  if (!error && ::fchmod(fd.Get(), mode) != 0) Fail(error, errno);
  if (!error && ::fsync(fd.Get()) != 0) Fail(error, errno);
  if (::close(fd.Release()) != 0 && !error) Fail(error, errno);
  if (!error) MoveAt(dir, temporary, dir, leaf, replace, error);
  if (error) ::unlinkat(dir, temporary.c_str(), 0);
  return !error;
}

// The path the system gives the folder open as fd (empty without /proc):
// what an absolute link inside it starts with.
std::string PathOf(int fd) {
  std::string path;
  if (!ReadLink(AT_FDCWD, "/proc/self/fd/" + std::to_string(fd), path) || path.empty() || path[0] != '/') return {};
  return path == "/" ? std::string() : path;
}

}  // namespace

void UniqueFd::Reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool Root::Open(const std::filesystem::path& folder, std::error_code& error, Resolver resolver) {
  error.clear();
  resolver_ = resolver;
  fd_.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | kAlways));
  if (!fd_) return FailWith(error, errno);
  path_ = PathOf(fd_.Get());
  return true;
}

bool Root::OpenBeneath(const Root& outer, std::string_view name, std::error_code& error) {
  UniqueFd fd = outer.Resolve(name, O_PATH | O_DIRECTORY, error);
  if (!fd) return false;
  fd_ = std::move(fd);
  path_ = PathOf(fd_.Get());
  resolver_ = outer.resolver_;
  reserve_ = outer.reserve_;
  return true;
}

UniqueFd Root::Resolve(std::string_view name, int flags, std::error_code& error) const {
  error.clear();
  if (!fd_) return Fail(error, EBADF), UniqueFd();
  const std::string text(name.empty() ? std::string_view(".") : name);
  if (resolver_ == Resolver::Kernel) {
    int failure = EAGAIN;
    for (int tries = 0; tries < kMostTries && failure != ENOSYS; ++tries) {
      const int fd = Openat2(fd_.Get(), text.c_str(), flags | kAlways);
      if (fd >= 0) return UniqueFd(fd);
      failure = errno;
      // The kernel takes every absolute link for one that leads out; the
      // walk follows one that leads below the root's own path.
      if (failure == EXDEV && !path_.empty()) break;
      if (failure != EAGAIN && failure != EINTR && failure != ENOSYS) return Fail(error, failure), UniqueFd();
    }
    // A kernel without openat2 walks instead.
    if (failure != ENOSYS && failure != EXDEV) return Fail(error, EAGAIN), UniqueFd();
  }
  int failure = 0;
  const int fd = WalkOpen(fd_.Get(), path_, text, flags, failure);
  if (fd < 0) Fail(error, failure);
  return UniqueFd(fd);
}

UniqueFd Root::Parent(std::string_view name, std::string& leaf, std::error_code& error) const {
  const size_t cut = name.rfind('/');
  leaf.assign(cut == std::string_view::npos ? name : name.substr(cut + 1));
  if (leaf.empty()) return Fail(error, EPERM), UniqueFd();
  if (leaf == "." || leaf == "..") return Fail(error, EINVAL), UniqueFd();
  return Resolve(cut == std::string_view::npos ? std::string_view() : name.substr(0, cut), O_PATH | O_DIRECTORY,
                 error);
}

bool HasRoomFor(int fd, uint64_t reserve, uint64_t bytes, std::error_code& error) {
  error.clear();
  if (reserve == 0) return true;
  struct statvfs space {};
  if (::fstatvfs(fd, &space) != 0) return FailWith(error, errno);
  const uint64_t free = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  if (free < reserve || free - reserve < bytes) return FailWith(error, ENOSPC);
  return true;
}

bool Root::HasRoom(uint64_t bytes, std::error_code& error) const {
  return HasRoomFor(fd_.Get(), reserve_, bytes, error);
}

UniqueFd Root::OpenFile(std::string_view name, const OpenRequest& request, std::error_code& error,
                        bool* created) const {
  if (created) *created = false;
  const int flags = request.access | O_NONBLOCK;
  UniqueFd fd;
  for (int tries = 0; !fd && tries < kMostTries; ++tries) {
    if (!request.exclusive) fd = Resolve(name, flags, error);
    if (fd || (!request.exclusive && error != std::errc::no_such_file_or_directory) || !request.create) break;
    std::string leaf;
    const UniqueFd parent = Parent(name, leaf, error);
    if (!parent) return {};
    struct stat info {};
    if (::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      // Resolving found nothing, yet the name is there: a dangling link
      // (which may point anywhere) or a file made meanwhile.
      if (IsLink(info)) return Fail(error, EXDEV), UniqueFd();
      if (request.exclusive) return Fail(error, EEXIST), UniqueFd();
      continue;
    }
    fd.Reset(::openat(parent.Get(), leaf.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | kAlways, request.mode));
    if (fd && created) *created = true;
    if (!fd && (errno != EEXIST || request.exclusive)) return Fail(error, errno), UniqueFd();
  }
  if (!fd) {
    if (!error) Fail(error, EAGAIN);
    return {};
  }
  error.clear();
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Fail(error, errno), UniqueFd();
  if (!S_ISREG(info.st_mode)) return Fail(error, S_ISDIR(info.st_mode) ? EISDIR : ENXIO), UniqueFd();
  if (request.access != O_RDONLY && info.st_nlink > 1) return Fail(error, EMLINK), UniqueFd();
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

UniqueFd Root::OpenFolder(std::string_view name, std::error_code& error) const {
  return Resolve(name, O_RDONLY | O_DIRECTORY, error);
}

bool Root::Stat(std::string_view name, struct stat& info, bool follow, std::error_code& error) const {
  if (follow || name.empty()) {
    const UniqueFd fd = Resolve(name, O_PATH, error);
    if (!fd) return false;
    return ::fstat(fd.Get(), &info) == 0 || FailWith(error, errno);
  }
  std::string leaf;
  const UniqueFd parent = Parent(name, leaf, error);
  if (!parent) return false;
  return ::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || FailWith(error, errno);
}

bool Root::List(std::string_view folder, const std::function<void(const FolderEntry&)>& each,
                std::error_code& error) const {
  UniqueFd fd = OpenFolder(folder, error);
  if (!fd) return false;
  const int dirFd = fd.Get();
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(dirFd), &::closedir);
  if (!entries) return FailWith(error, errno);
  fd.Release();  // the listing owns it now
  const std::string prefix = folder.empty() ? std::string() : std::string(folder) + "/";
  FolderEntry entry;
  while (const dirent* found = ::readdir(entries.get())) {
    entry.name = found->d_name;
    if (entry.name == "." || entry.name == "..") continue;
    if (::fstatat(dirFd, found->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::error_code ignored;
    entry.link = IsLink(entry.info);
    if (entry.link && !Stat(prefix + entry.name, entry.info, true, ignored)) continue;
    each(entry);
  }
  return true;
}

bool Root::Remove(std::string_view name, bool folder, std::error_code& error) const {
  std::string leaf;
  const UniqueFd parent = Parent(name, leaf, error);
  if (!parent) return false;
  struct stat info {};
  if (::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return FailWith(error, errno);
  // A link is no folder to remove, whatever it leads to.
  if (folder && IsLink(info)) return FailWith(error, ELOOP);
  if (folder != S_ISDIR(info.st_mode)) return FailWith(error, folder ? ENOTDIR : EISDIR);
  if (Held(parent.Get(), leaf, false)) return FailWith(error, EBUSY);
  if (::unlinkat(parent.Get(), leaf.c_str(), folder ? AT_REMOVEDIR : 0) != 0) return FailWith(error, errno);
  return true;
}

bool Root::MakeFolder(std::string_view name, std::error_code& error) const {
  std::string leaf;
  const UniqueFd parent = Parent(name, leaf, error);
  if (!parent) return false;
  return ::mkdirat(parent.Get(), leaf.c_str(), 0755) == 0 || FailWith(error, errno);
}

bool Root::Rename(std::string_view from, std::string_view to, bool replace, std::error_code& error) const {
  std::string fromLeaf, toLeaf;
  const UniqueFd fromDir = Parent(from, fromLeaf, error);
  if (!fromDir) return false;
  const UniqueFd toDir = Parent(to, toLeaf, error);
  if (!toDir) return false;
  if (Held(fromDir.Get(), fromLeaf, false) || (replace && Held(toDir.Get(), toLeaf, false)))
    return FailWith(error, EBUSY);
  return MoveAt(fromDir.Get(), fromLeaf, toDir.Get(), toLeaf, replace, error);
}

bool Root::SetReadOnly(std::string_view name, bool readOnly, std::error_code& error) const {
  std::string leaf;
  const UniqueFd parent = name.empty() ? UniqueFd() : Parent(name, leaf, error);
  if (name.empty()) return FailWith(error, EPERM);
  if (!parent) return false;
  // One handle of the entry itself, never a link's target: what is
  // checked is what is changed.
  const UniqueFd fd(::openat(parent.Get(), leaf.c_str(), O_PATH | O_NOFOLLOW | kAlways));
  struct stat info {};
  if (!fd || ::fstat(fd.Get(), &info) != 0) return FailWith(error, errno);
  if (IsLink(info)) return FailWith(error, ELOOP);
  if (!S_ISDIR(info.st_mode) && info.st_nlink > 1) return FailWith(error, EMLINK);
  if (S_ISREG(info.st_mode) && HeldOpen(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)))
    return FailWith(error, EBUSY);
  const mode_t mode = (readOnly ? info.st_mode & ~mode_t{0222} : info.st_mode | S_IWUSR) & 07777;
  const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
  if (::chmod(self.c_str(), mode) == 0) return true;
  // Without /proc: the system's own no-follow change of the entry.
  if (errno == ENOENT && ::fchmodat(parent.Get(), leaf.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
  return FailWith(error, errno);
}

bool Root::WriteAtomic(std::string_view name, std::string_view data, std::error_code& error) const {
  std::string leaf;
  const UniqueFd parent = Parent(name, leaf, error);
  if (!parent) return false;
  struct stat info {};
  if (::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
    return FailWith(error, EISDIR);
  if (Held(parent.Get(), leaf, true)) return FailWith(error, EBUSY);
  if (!HasRoom(data.size() + kNewEntryBytes, error)) return false;
  return WriteThroughTemporary(parent.Get(), leaf, 0644, true, error,
                               [&](int fd) { WriteAll(fd, data.data(), data.size(), error); });
}

bool Root::CopyAtomic(std::string_view from, const Root& target, std::string_view to, bool replace,
                      std::error_code& error) const {
  const UniqueFd source = OpenFile(from, {O_RDONLY}, error);
  if (!source) return false;
  struct stat info {};
  if (::fstat(source.Get(), &info) != 0) return FailWith(error, errno);
  if (HeldForWriting(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)))
    return FailWith(error, EBUSY);
  std::string leaf;
  const UniqueFd parent = target.Parent(to, leaf, error);
  if (!parent) return false;
  struct stat existing {};
  if (::fstatat(parent.Get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!replace) return FailWith(error, EEXIST);
    if (S_ISDIR(existing.st_mode)) return FailWith(error, EISDIR);
  }
  if (Held(parent.Get(), leaf, true)) return FailWith(error, EBUSY);
  if (!target.HasRoom(static_cast<uint64_t>(info.st_size) + kNewEntryBytes, error)) return false;
  return WriteThroughTemporary(parent.Get(), leaf, info.st_mode & 07777, replace, error, [&](int out) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(source.Get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(error, errno);
      if (n <= 0 || !WriteAll(out, buffer.data(), static_cast<size_t>(n), error)) break;
    }
  });
}

}  // namespace torva_fs
