#pragma once
// A run's files: the table of the files a macro opened (numbers 1 to 511),
// the folders it works in and its Dir search. A macro reaches its drives
// only: "F:\x" is <home>/F/x, a rooted name without a drive ("\x") is the
// current drive's root, a relative name starts at the drive's current
// folder (F:\ at a run's start). Each drive is a root of the file gateway
// (fs/beneath.h), held open for the run, so every name is resolved beneath
// it by the kernel: ".." above a drive, a host path, a link out (also a
// dangling one, or a folder swapped for a link while the macro runs) and
// a file with a second name are Path/File access error, and the program
// folder beside the drives is never reached. A drive's root is never
// removed, renamed or given attributes.
//
// A file is shared with other runs and with the file commands through
// torva_fs's table of open files: a file open for writing is not opened
// for writing again (File already open) nor replaced, removed or read by
// the file commands while it is open.
//
// Writes go to the file at once, one statement's bytes in one piece: a
// failed write (the disk full, a device error) leaves the file as it was
// before the statement. A run's writes are bounded by its budget, which
// counts what a statement adds to the disk (a file's growth, a new file or
// folder a block, a copy its size) before anything is written (Disk full
// past it), and by the reserve: no write leaves the home's file system
// less free space than the reserve, across runs, so that the instrument's
// own files always find room. The texts reads build (Line Input #, Input
// #, Input, Get, Dir) are the run's values, charged to its memory budget,
// and reading counts its steps on the run's meter, so that a stop ends it.
// The table closes every file when the run ends, however it ends.
//
// Text is written and read in code page 1253, the instrument's text files'
// code page; a macro's strings are UTF-8.
//
// Thread: the UI thread (the run's).
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fs/beneath.h"
#include "vba/values/value.h"

namespace compat_vba {

enum class FileMode : uint8_t { Input, Output, Append, Binary, Random };
enum class FileAccess : uint8_t { Default, Read, Write, ReadWrite };
enum class FileLock : uint8_t { Default, Shared, Read, Write, ReadWrite };

// Open's mode, access and lock in StmtTail::fileMode.
constexpr uint8_t PackOpenMode(FileMode mode, FileAccess access, FileLock lock) {
  return static_cast<uint8_t>(static_cast<unsigned>(mode) | static_cast<unsigned>(access) << 3 |
                              static_cast<unsigned>(lock) << 5);
}
constexpr FileMode ModeOf(uint8_t packed) { return static_cast<FileMode>(packed & 7); }
constexpr FileAccess AccessOf(uint8_t packed) { return static_cast<FileAccess>(packed >> 3 & 3); }
constexpr FileLock LockOf(uint8_t packed) { return static_cast<FileLock>(packed >> 5 & 7); }

// A Print # item (StmtTail::separators): its kind in the low bits and the
// separator after it.
enum PrintItem : uint8_t { kPrintValue = 0, kPrintSpc = 1, kPrintTab = 2, kPrintTabZone = 3 };
inline constexpr uint8_t kPrintKindMask = 3;
inline constexpr uint8_t kAfterSemicolon = 4;
inline constexpr uint8_t kAfterComma = 8;

// The bytes a run may add to the disk when its host sets no budget of its
// own; a host that sets no reserve keeps none.
inline constexpr uint64_t kDefaultFileWriteBudget = uint64_t{64} << 20;
// Files one run holds open at once; one more is Too many files.
inline constexpr size_t kMaxOpenFiles = 64;
// File numbers: FreeFile gives 1 to 255, or 256 to 511 with range 1.
inline constexpr int32_t kMaxFileNumber = 511;
// Random mode's record length when Open gives none.
inline constexpr int32_t kDefaultRecordLength = 128;

struct OpenFile {
  int fd = -1;
  FileMode mode = FileMode::Input;
  bool canRead = false;
  bool canWrite = false;
  int32_t recordLength = kDefaultRecordLength;
  uint64_t pos = 0;         // the next byte's offset
  uint64_t lastByte = 0;    // Loc of Binary: the last byte read or written (1-based)
  int64_t lastRecord = 0;   // Loc of Random: the last record read or written
  bool shortGet = false;    // the last Get read less than a whole value
  int32_t column = 0;       // Print #: characters since the line's start
  int32_t width = 0;        // Width #: the line's length (0: any)
  uint64_t dev = 0, ino = 0;  // the file's identity in the table of open files
  bool sharedWrite = false, exclusive = false, denyRead = false, denyWrite = false;
  // Bytes read ahead from offset bufferAt (sequential input).
  std::string buffer;
  uint64_t bufferAt = 0;
};

class RunFiles {
 public:
  // writeBudget: the bytes a run may add to the disk; reserve: the free
  // space no write of it may eat into.
  RunFiles(uint64_t writeBudget, uint64_t reserve);
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // Open name For mode As number; Len (0: none given).
  void Open(std::string_view name, int32_t number, uint8_t packedMode, int32_t recordLength);
  // A number that is not open is left as it is: closing it is no error,
  // as the language has it (a number out of range is refused before).
  void Close(int32_t number);
  void CloseAll() noexcept;
  OpenFile& Get(int32_t number);
  // The lowest free number of the range (0: 1 to 255, 1: 256 to 511).
  int32_t FreeNumber(int32_t range) const;

  // One statement's bytes at the file's position, which moves past them.
  void Write(OpenFile& file, std::string_view bytes);
  // Up to n bytes from the file's position into out, which moves past
  // them; how many there were.
  size_t ReadInto(OpenFile& file, char* out, size_t n);
  // Up to n bytes appended to text (a macro's value: charged as it grows,
  // the reading counted on the run's meter).
  void ReadText(OpenFile& file, size_t n, VString& text);
  // Appends the bytes up to the first of stops (or the file's end) to text,
  // leaving the position at that byte; the byte or -1.
  int ReadUntil(OpenFile& file, std::string_view stops, VString& text);
  // The next byte without taking it; -1 at the end.
  int PeekByte(OpenFile& file);
  uint64_t Size(const OpenFile& file) const;

  // The statements and functions that take names (Name, Kill, FileCopy,
  // MkDir, RmDir, SetAttr). Kill's last part may hold * and ?.
  void Rename(std::string_view from, std::string_view to);
  void Kill(std::string_view pattern);
  void Copy(std::string_view from, std::string_view to);
  void MakeFolder(std::string_view name);
  void RemoveFolder(std::string_view name);
  void SetReadOnly(std::string_view name, bool readOnly);
  // What the name is, links beneath its drive followed (File not found
  // when nothing is there); hidden: its last part starts with ".".
  struct stat Stat(std::string_view name, bool* hidden = nullptr);

  // The current folder ("F:\", "F:\logs") of the drive (0: the current one).
  std::string CurrentFolder(char drive = 0) const;
  void ChangeFolder(std::string_view name);
  void ChangeDrive(std::string_view drive);

  // Dir: the names that match (a search of its own), then the next at each
  // call; "" once there is none.
  VString DirFirst(std::string_view pattern, int32_t attributes);
  VString DirNext();

  // What the run has added to the disk, as its budget counts it.
  uint64_t Written() const { return written_; }

 private:
  // A macro's name taken apart: its drive and its parts beneath the
  // drive's root joined by "/" ("" the root itself).
  struct DrivePath {
    char drive = 0;
    std::string relative;
  };
  DrivePath Resolve(std::string_view name, bool pattern = false) const;
  // The drive's root, opened beneath the home at its first use in the run.
  const torva_fs::Root& Drive(char letter);
  torva_fs::Root* OpenDrive(char letter, std::error_code& error);
  // Disk full unless bytes more fit the budget and leave the reserve free
  // (space: a descriptor on the file system written to).
  void CheckRoom(int space, uint64_t bytes) const;
  [[noreturn]] void RaiseFailure(const std::error_code& error, const DrivePath& where);
  std::unique_ptr<OpenFile> OpenDescriptor(const DrivePath& where, FileMode mode, FileAccess access);
  void Release(OpenFile& file) noexcept;
  bool FillBuffer(OpenFile& file);
  void ForgetReadAhead(const OpenFile& written);

  std::map<int32_t, std::unique_ptr<OpenFile>> open_;
  uint64_t budget_;
  uint64_t reserve_;
  uint64_t written_ = 0;
  char drive_ = 'F';
  std::map<char, std::string> folders_;  // per drive: the folder below its root ("" the root)
  torva_fs::Root home_;
  std::array<torva_fs::Root, 26> drives_;
  std::vector<std::string> found_;  // Dir's names still to give, the next last
  std::optional<ChargedBytes> foundCharge_;  // what they hold, on the run's memory budget
  bool searched_ = false;
};

// The number of a file statement's or function's argument: 1 to 511, else
// Bad file name or number.
int32_t FileNumberOf(const Value& v);

// The bytes Put writes of a record: Len of a user-type variable, the
// length its Random file's records need.
size_t RecordLength(const Value& record);

// A macro's text in the files' code page, and back.
std::string ToFileText(std::string_view text);
VString FromFileText(std::string_view bytes);
// The same of bytes read into a macro's text: the text itself when they
// are ASCII, so that a long line is not held twice.
VString FromFileText(VString&& bytes);

// Tests: the nth read or write of a file from now on (1: the next) fails
// with the system error given (ENOSPC, EIO); 0 lets every one through.
// The thread's own, as the runs on it are.
void RefuseFileOperation(int nth, int systemError);
// The file operations counted since the last RefuseFileOperation.
int FileOperationsCounted();

}  // namespace compat_vba
