#pragma once
// The file helpers of the memory commands and their neighbours (state
// files, *LRN?, SYSTem:SET, trace CSV files, the CSV imports).
//
// Every name these functions take is an instrument file name that
// CheckMmemPath has accepted ("F:\dir\a.sta"); they resolve it beneath
// the instrument home through the file gateway (fs/beneath.h), so nothing
// outside the home is ever read or written, whatever links are planted or
// folders swapped meanwhile. They report failures by their result and
// never throw.
//
// Thread: the UI thread (SCPI execution); no state of their own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace torva_fs {
class RegularFileReader;
class Root;
}

namespace MMEM {

// The drive a rooted name without a drive letter is put on.
inline constexpr const char* kDataDrive = "F:\\";

// The rule every file name of the memory commands passes. Refused (false,
// the name unchanged): an empty or relative name ("a.sta", "..\a.sta"), a
// UNC or host name ("\\server\share\a", "/etc/a"), a ".." above the drive,
// and a name that leads out of the home through a link. Accepted: the name
// in its normal form written back: a rooted name without a drive goes on
// the data drive, "." and ".." are resolved, "/" becomes "\"
// ("\a\..\b.sta" gives "F:\b.sta").
bool CheckMmemPath(std::string& path);

// The host path of an accepted name, for messages only (every use goes
// through the gateway); empty when it has none.
std::filesystem::path HostPath(std::string_view path);

// Who writes: the instrument's own saves (states, traces, images, logs),
// or a remote client's bytes (DATA, TRANsfer, COPY, MDIRectory), which
// leave the reserve of free space the setting file_reserve_mib asks.
enum class Writer { Instrument, Client };

// The home as a root of the gateway and the accepted name's parts beneath
// it; false when the home cannot be opened.
bool OpenHome(torva_fs::Root& root, std::string_view path, std::string& relative, Writer writer = Writer::Instrument);

// Text after the last dot of the last name component, without the dot;
// empty when there is none.
std::string GetFileExtension(std::string_view path);
bool StrEqualNoCase(std::string_view a, std::string_view b);
// True when the name's extension is ext (case-insensitive).
bool HasExtension(std::string_view path, std::string_view ext);

// Opens the regular file for reading (a FIFO, socket or device is never
// opened, nor a file a macro is writing); false when it cannot be.
bool OpenForReading(std::string_view path, torva_fs::RegularFileReader& reader);

// 0 and the size in bytes; 70 and size 0 when the file cannot be opened.
int GetFileSizeBytes(std::string_view path, uint64_t& size);
// Appends the whole file: 0; 70 when it cannot be opened or is not a
// regular file (bytes as they were; a FIFO, socket or device is never
// opened, torva_fs::RegularFileReader) or is read short (bytes emptied).
int ReadFileToBytes(std::string_view path, std::vector<unsigned char>& bytes);
// The read-only attribute: every write permission of the file or folder
// taken away, or the owner's given back. False when the name has no file.
bool SetReadOnlyAttribute(std::string_view path, bool readOnly);
// The same on a folder, then (recursive) on everything in it, stopping at
// the first failure; false when the path does not exist.
bool SetReadOnlyRecursive(std::string_view path, bool readOnly, bool recursive);
// The name has a file or folder its owner may not write.
bool IsReadOnly(std::string_view path);

// A new empty file in the instrument's temporary folder "C:\Temp" of the
// home, its name "tmpXXXXXX.tmp"; empty when none can be made.
std::string MakeTempFileName();
// The same with the given extension ("sta"): "C:\Temp\tmpXXXXXX.sta".
std::string MakeTempFileNameLike(std::string_view extension);
// Removes a file (a temporary); false when nothing was removed.
bool RemoveFile(std::string_view path);
bool FileExists(std::string_view path);
bool FolderExists(std::string_view path);

// Whether a write may replace or make the file: not a folder, not
// read-only, its folder exists (the drive's own folder is made when
// missing).
bool CanReplace(std::string_view path);
// Replaces the file with data through a temporary beside it and a rename,
// so a failed write keeps the old file. 0, or 71 when the target is
// read-only or a folder, its folder does not exist (the drive's own folder
// is made when missing), or writing fails.
int ReplaceFile(std::string_view path, std::string_view data, Writer writer = Writer::Instrument);

}  // namespace MMEM
