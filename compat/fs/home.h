#pragma once
// The instrument home: one folder that stands for the program folder and the
// drive letters of the instrument's file system.
//
//   <home>/torvacfg.xml, init_log.txt, log/ ...   program-folder files
//   <home>/F/state.sta                             F:\state.sta
//   <home>/syscal, <home>/limit                    \syscal, \limit
//
// File names from outside (SCPI, automation, macros) go through
// MapInstrumentPath, which keeps them inside the home.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace torva_fs {

// The home in use: the one set explicitly, else $TORVA_HOME, else
// $XDG_DATA_HOME/torva, else ~/.local/share/torva. Any thread.
std::filesystem::path InstrumentHome();
// Set once at start-up from --home (and by tests); empty returns to the
// environment's choice.
void SetInstrumentHome(const std::filesystem::path& home);

enum class PathError {
  None,
  Empty,         // no name at all
  Invalid,       // a character or form the instrument does not accept
  HostAbsolute,  // a path of the host system ("/etc/...", "\\server\share")
  Escapes,       // ".." above the drive or the home
  LinkOut,       // a link inside the home that leads out of it
};

struct MappedPath {
  std::filesystem::path path;  // valid when error is None
  PathError error = PathError::None;
  explicit operator bool() const { return error == PathError::None; }
};

// Maps an instrument file name ("F:\dir\a.sta", "\syscal\x.csv", "a.csv")
// to a host path under the home. "\" and "/" both separate; a drive letter
// maps to the folder of that letter in upper case; a rooted name without a
// drive starts at the home; a relative name starts at base (an instrument
// folder name, the home when empty).
MappedPath MapInstrumentPath(std::string_view name, std::string_view base = {});

// The same name's parts beneath the home joined by "/" ("F:\a\b.sta" gives
// "F/a/b.sta"), for a Root of the home (fs/beneath.h), which resolves its
// links; error as MapInstrumentPath gives it, never LinkOut.
struct HomeName {
  std::string relative;
  PathError error = PathError::None;
  explicit operator bool() const { return error == PathError::None; }
};
HomeName InstrumentRelative(std::string_view name, std::string_view base = {});

// Writes data to a temporary file beside path and renames it into place, so
// the old file stays intact when anything fails. Creates missing parent
// folders. Returns false with the reason in error. The temporary is
// ".<name>.<writer's process id>.XXXXXX".
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view data, std::error_code& error);

// Copies the regular file from to to through a temporary beside to (the
// same name rule) and a rename, keeping from's permission bits; to's folder
// must exist. Without replace an existing to is never touched, also one
// that appears during the copy. False with the reason in error; a failed
// copy leaves neither a partial to nor its temporary.
bool CopyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to, bool replace,
                    std::error_code& error);

// Removes the temporaries of atomic writes, in folder and below it (links
// are not followed), whose writer is no longer running: what a program
// killed in the middle of a write leaves. A writer that still runs keeps
// its temporary. Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& folder);

// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& data);

// Whether a file name matches a pattern's * (any run) and ? (one
// character), letters in any case, as the instrument's file names are
// compared. Linear in the name and the pattern.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

}  // namespace torva_fs
