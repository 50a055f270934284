/*
 * Keeps one process-wide table of claims on open files, keyed by device and inode. A new claim is
 * compared with the held claims of the same file and added under a single lock, so two conflicting
 * openers cannot both pass the check. The Held queries scan the same table, the path forms after
 * turning the name into its identity with stat.
 */
#include "fs/open_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace torva_fs {
namespace {

// The operating-system state this stands in for: the claims of every
// open file. Guarded by lock; any thread.
struct OpenFilesState {
  std::mutex lock;
  std::vector<OpenFileClaim> claims;
};

OpenFilesState& State() {
  static OpenFilesState state;
  return state;
}

bool SameFile(const OpenFileClaim& a, uint64_t dev, uint64_t ino) { return a.dev == dev && a.ino == ino; }

// The order of the tests decides the answer: an exclusive side gives AlreadyOpen even to the same
// owner and even when a Lock clause would refuse too. The deny flags are tested both ways, so a
// held denyWrite refuses a later writer, and a new denyWrite is refused while a writer holds the
// file.
ClaimResult Conflict(const OpenFileClaim& held, const OpenFileClaim& claim) {
  if (held.exclusive || claim.exclusive) return ClaimResult::AlreadyOpen;
  if (held.writes && claim.writes && held.owner != claim.owner) return ClaimResult::AlreadyOpen;
  if ((held.denyRead && claim.reads) || (held.denyWrite && claim.writes)) return ClaimResult::Locked;
  if ((claim.denyRead && held.reads) || (claim.denyWrite && held.writes)) return ClaimResult::Locked;
  return ClaimResult::Granted;
}

template <class Test>
bool AnyClaim(uint64_t dev, uint64_t ino, Test test) {
  OpenFilesState& state = State();
  // The mutex is not recursive, so test must not call back into this table.
  const std::scoped_lock guard(state.lock);
  return std::any_of(state.claims.begin(), state.claims.end(),
                     [&](const OpenFileClaim& c) { return SameFile(c, dev, ino) && test(c); });
}

template <class Test>
bool AnyClaim(const std::filesystem::path& path, Test test) {
  struct stat st {};
  // A name that cannot be looked up, such as a target not created yet, counts as not held.
  if (::stat(path.c_str(), &st) != 0) return false;
  return AnyClaim(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), test);
}

bool Writes(const OpenFileClaim& c) { return c.writes; }
bool Any(const OpenFileClaim&) { return true; }

}  // namespace

ClaimResult ClaimOpenFile(const OpenFileClaim& claim) {
  OpenFilesState& state = State();
  const std::scoped_lock guard(state.lock);
  for (const OpenFileClaim& held : state.claims) {
    if (!SameFile(held, claim.dev, claim.ino)) continue;
    const ClaimResult result = Conflict(held, claim);
    if (result != ClaimResult::Granted) return result;
  }
  state.claims.push_back(claim);
  return ClaimResult::Granted;
}

void ReleaseOpenFile(const OpenFileClaim& claim) {
  OpenFilesState& state = State();
  const std::scoped_lock guard(state.lock);
  const auto it = std::find_if(state.claims.begin(), state.claims.end(), [&](const OpenFileClaim& c) {
    return SameFile(c, claim.dev, claim.ino) && c.owner == claim.owner && c.reads == claim.reads &&
           c.writes == claim.writes && c.exclusive == claim.exclusive;
  });
  // One entry goes per call, so equal claims made twice need two releases; a claim that is not
  // found is ignored.
  if (it != state.claims.end()) state.claims.erase(it);
}

bool HeldForWriting(const std::filesystem::path& path) { return AnyClaim(path, Writes); }
bool HeldOpen(const std::filesystem::path& path) { return AnyClaim(path, Any); }
bool HeldForWriting(uint64_t dev, uint64_t ino) { return AnyClaim(dev, ino, Writes); }
bool HeldOpen(uint64_t dev, uint64_t ino) { return AnyClaim(dev, ino, Any); }

}  // namespace torva_fs
