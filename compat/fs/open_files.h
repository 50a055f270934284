#pragma once
// The files macros hold open, shared by every run and by the file
// commands, as the host system's sharing rules would keep them: a file
// open for writing is not opened for writing by another run, and the file
// commands neither replace nor read it while it is open (they answer their
// file error instead of a half-written file). A file is known by its
// device and inode, so that every name of it is the same file.
//
// Thread: any; one lock guards the table.
#include <cstdint>
#include <filesystem>

namespace torva_fs {

struct OpenFileClaim {
  uint64_t dev = 0, ino = 0;
  uintptr_t owner = 0;     // the run's table of files
  bool reads = false;
  bool writes = false;
  bool exclusive = false;  // no other opener at all (sequential output)
  bool denyRead = false;   // others may not read (a Lock clause)
  bool denyWrite = false;  // others may not write
};

enum class ClaimResult { Granted, AlreadyOpen, Locked };

// Adds the claim unless it conflicts with one already held: AlreadyOpen
// for an exclusive claim against any other, or a writer against a writer
// of another owner; Locked for a claim a Lock clause denies.
ClaimResult ClaimOpenFile(const OpenFileClaim& claim);
// Takes back one claim made with these values.
void ReleaseOpenFile(const OpenFileClaim& claim);

// Whether a macro holds the file at path (links followed) open for
// writing, or open at all.
bool HeldForWriting(const std::filesystem::path& path);
bool HeldOpen(const std::filesystem::path& path);
// The same of the file with this identity (st_dev, st_ino).
bool HeldForWriting(uint64_t dev, uint64_t ino);
bool HeldOpen(uint64_t dev, uint64_t ino);

}  // namespace torva_fs
