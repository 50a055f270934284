#pragma once
// The gateway for every file name that comes from outside the program
// (macros, the file commands, automation, the file dialogs). A Root holds
// a folder open, and every name is resolved beneath it by the kernel:
// openat2 with RESOLVE_BENEATH, or, where the kernel has none, a walk that
// opens one component at a time without following links and follows them
// itself. Every operation then acts on the last component through the
// handle of the folder that holds it (unlinkat, mkdirat, renameat2,
// fstatat, fchmodat; a listing reads an opened folder), so no name is
// checked and later used again by name: a link planted or a folder swapped
// for a link while the program runs leads nowhere outside the root.
//
// Names are relative to the root: parts joined by "/", none of them empty,
// "." or ".." (InstrumentParts and the macros' drive names make them); ""
// is the root itself. Links that stay beneath the root are followed as the
// system follows them (an absolute link too, when it leads below the
// root's own path); ".." inside a link's target goes to the real parent.
//
// Errors, as std::error_code of the generic category:
//   EXDEV   the name leads out of the root: an absolute link, a link that
//           climbs above it, a dangling link where a file would be made
//   EMLINK  a file with more than one name (a hard link, maybe from
//           outside) that would be written or changed
//   EPERM   the root itself removed, renamed or changed
//   EBUSY   a file a macro holds open (fs/open_files.h) removed, renamed,
//           replaced or, when held for writing, read whole or copied
//   ENOSPC  the write would leave less free space than the root's reserve
//   others  the system's own (ENOENT, ENOTDIR, EEXIST, EISDIR, ...)
//
// Thread: a Root is used by one thread at a time; Roots of one folder on
// any threads.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace torva_fs {

// A file descriptor owned.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) noexcept;
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// How names are resolved: by the kernel (openat2), or by the walk, which
// the kernel's lack of openat2 also chooses; tests run both.
enum class Resolver : uint8_t { Kernel, Walk };

// What OpenFile opens: a regular file for reading, writing or both, made
// when create is set and nothing has the name.
struct OpenRequest {
  int access = 0;  // O_RDONLY, O_WRONLY or O_RDWR
  bool create = false;
  bool exclusive = false;  // with create: EEXIST when the name is there
  mode_t mode = 0644;
};

// A folder's entry as List gives it: its name and what it is, a link
// beneath the root taken as what it leads to.
struct FolderEntry {
  std::string name;
  struct stat info {};
  bool link = false;  // the entry itself is a link
};

// The bytes a new file or folder is charged at least: the file system's
// block that it takes whatever it holds.
inline constexpr uint64_t kNewEntryBytes = 4096;

// False with ENOSPC when bytes more written to the file system that fd
// lies on would leave it less free space than reserve (0: no reserve).
bool HasRoomFor(int fd, uint64_t reserve, uint64_t bytes, std::error_code& error);

class Root {
 public:
  Root() = default;
  Root(Root&&) noexcept = default;
  Root& operator=(Root&&) noexcept = default;

  // The folder (a path of the program's own, such as the home) as a root.
  bool Open(const std::filesystem::path& folder, std::error_code& error, Resolver resolver = Resolver::Kernel);
  // A folder beneath outer (a drive beneath the home) as a root of its own.
  bool OpenBeneath(const Root& outer, std::string_view name, std::error_code& error);
  bool IsOpen() const { return static_cast<bool>(fd_); }
  int Descriptor() const { return fd_.Get(); }

  // The free space a write through this root leaves at least (0: none):
  // writes that would leave less fail with ENOSPC, so that the program's
  // own saves find room whatever macros and clients write.
  void SetReserve(uint64_t bytes) { reserve_ = bytes; }
  uint64_t Reserve() const { return reserve_; }
  // False with ENOSPC when bytes more would leave less than the reserve.
  bool HasRoom(uint64_t bytes, std::error_code& error) const;

  // A regular file (EISDIR for a folder, ENXIO for anything else; the open
  // never waits). A file opened for writing has one name (EMLINK). created
  // tells whether the open made it.
  UniqueFd OpenFile(std::string_view name, const OpenRequest& request, std::error_code& error,
                    bool* created = nullptr) const;
  // A folder open for reading its entries (ENOTDIR for anything else).
  UniqueFd OpenFolder(std::string_view name, std::error_code& error) const;
  // What the name is: follow takes a link beneath the root as what it
  // leads to (a dangling one is ENOENT); without it a link is itself.
  bool Stat(std::string_view name, struct stat& info, bool follow, std::error_code& error) const;
  // Each entry but "." and "..", in the order the file system gives them;
  // an entry that leads out of the root (or nowhere) is left out.
  bool List(std::string_view folder, const std::function<void(const FolderEntry&)>& each,
            std::error_code& error) const;

  // Removes a file or link (folder false) or an empty folder (folder
  // true); a link is removed itself, never what it leads to.
  bool Remove(std::string_view name, bool folder, std::error_code& error) const;
  bool MakeFolder(std::string_view name, std::error_code& error) const;
  // Moves from to to, both beneath this root; without replace an existing
  // to (also one that appears meanwhile) fails with EEXIST.
  bool Rename(std::string_view from, std::string_view to, bool replace, std::error_code& error) const;
  // The read-only attribute of a file or folder, not through a link
  // (ELOOP): every write permission taken away, or the owner's given back.
  bool SetReadOnly(std::string_view name, bool readOnly, std::error_code& error) const;

  // Writes data to a temporary beside the name and renames it into place,
  // so that the old file stays whole when anything fails. The temporary
  // is ".<name>.<writer's process id>.XXXXXX" (RemoveStaleTemporaries).
  bool WriteAtomic(std::string_view name, std::string_view data, std::error_code& error) const;
  // Copies the regular file from to to (beneath target) the same way,
  // keeping from's permission bits; without replace an existing to stays.
  bool CopyAtomic(std::string_view from, const Root& target, std::string_view to, bool replace,
                  std::error_code& error) const;

  // Tests: the name resolved as this root resolves it, opened with flags
  // (O_PATH and the like; never O_CREAT).
  UniqueFd Resolve(std::string_view name, int flags, std::error_code& error) const;

 private:
  // The folder that holds the name's last component, and that component;
  // EPERM for the root itself.
  UniqueFd Parent(std::string_view name, std::string& leaf, std::error_code& error) const;

  UniqueFd fd_;
  std::string path_;  // the folder's own path, which absolute links inside it start with
  uint64_t reserve_ = 0;
  Resolver resolver_ = Resolver::Kernel;
};

}  // namespace torva_fs
