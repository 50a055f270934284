#pragma once
// What the process entry checks and tidies before the instrument starts:
// the internal version, the single running instance per instrument home and
// the stale temporary files of earlier runs.
//
// Thread: the process entry (UI thread).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace BrellStartup {

// ---- internal version -----------------------------------------------------------

// The program's file version, four 16-bit parts, most significant first.
struct FileVersion {
  uint16_t parts[4];
};
FileVersion ProgramFileVersion();
// "%02d.%02d%02d%02d": 3.4.0.0 gives "03.040000".
std::string FormatFileVersion(const FileVersion& version);
// The expected text ("03.04") padded with "0" until it is at least as long
// as the formatted version, then compared with it.
bool InternalVersionMatches(std::string expected, const std::string& formatted);

// ---- single instance ------------------------------------------------------------

// One instrument per home: a lock on the file named after the instance
// mutex, "{CAC7311B-F547-4138-ACE7-1742BFD98426}.lock", in the home. The
// system drops the lock when the process ends, however it ends, so a
// crashed run never blocks the next. Programs with different homes are
// different instruments and run side by side. The file holds the process
// id of its holder.
class CInstanceGuard {
 public:
  CInstanceGuard() = default;
  ~CInstanceGuard() { Release(); }
  CInstanceGuard(const CInstanceGuard&) = delete;
  CInstanceGuard& operator=(const CInstanceGuard&) = delete;

  // False when another process holds the home's lock, or when the home
  // cannot be used (not made, not a folder, not writable): then Problem()
  // says why. The file is not inherited by programs this one starts.
  bool Acquire(const std::filesystem::path& home);
  void Release();
  bool Held() const { return fd_ >= 0; }
  // Why the last Acquire failed for a home that cannot be used; empty when
  // it succeeded or another process holds the home.
  const std::string& Problem() const { return problem_; }

 private:
  int fd_ = -1;
  std::string problem_;
};

}  // namespace BrellStartup

// ---- stale temporary files --------------------------------------------------------

// Deletes the files "~DF*.tmp" (any letter case) directly in folder whose
// time of writing lies more than 7 days before now; folders are left.
// Returns how many were deleted.
int DeleteStaleTempFiles(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
// The same in the temporary folder ($TMPDIR, else /tmp); skipped when the
// folder's name is empty or longer than 260 characters.
void DeleteStaleTempFiles();
