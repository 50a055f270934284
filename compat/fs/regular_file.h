#pragma once
// Reading a file whose name came from outside (SCPI, automation, macros,
// settings): only a regular file is ever opened for reading. The open does
// not wait (O_NONBLOCK) and anything that is not a regular file (a FIFO,
// socket, device or folder) is closed again at once and refused. A FIFO
// without a writer would otherwise hold the reading thread, for the file
// commands the UI thread and with it every session, until another program
// opened its other end.
//
//   torva_fs::RegularFileReader file;
//   std::error_code error;
//   if (!file.Open(path, error)) return false;
//   std::istream in(&file);                  // read a block at a time
//
// Readers written with C stdio (fscanf and the like) take the same rule
// through OpenRegularFile.
//
// Thread: whoever owns the reader.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ios>
#include <memory>
#include <streambuf>
#include <string_view>
#include <system_error>

namespace torva_fs {

class Root;

class RegularFileReader : public std::streambuf {
 public:
  RegularFileReader();
  ~RegularFileReader() override;
  RegularFileReader(const RegularFileReader&) = delete;
  RegularFileReader& operator=(const RegularFileReader&) = delete;

  // Opens the file (links followed) for reading, closing any file open
  // before. False with the reason in error: the open's own, EISDIR for a
  // folder, ENXIO for any other file that is not a regular one.
  bool Open(const std::filesystem::path& path, std::error_code& error);
  // The same for a name from outside, resolved beneath root (fs/beneath.h).
  bool Open(const Root& root, std::string_view name, std::error_code& error);
  bool IsOpen() const { return fd_ >= 0; }
  // The descriptor while open, for reading by hand; the reader keeps and
  // closes it.
  int Descriptor() const { return fd_; }
  // Size in bytes and permission bits (07777) when it was opened.
  std::uintmax_t Size() const { return size_; }
  unsigned Permissions() const { return permissions_; }
  // A read failed; the buffer then ends there.
  bool ReadFailed() const { return failed_; }

 protected:
  int_type underflow() override;
  // Only the position is told (tellg): offset 0 from the current place;
  // every other seek fails.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;

 private:
  void Close();
  // Takes the open descriptor of a regular file; false (closed) for a file
  // a macro is writing.
  bool Adopt(int fd, std::error_code& error);

  int fd_ = -1;
  std::uintmax_t size_ = 0;
  unsigned permissions_ = 0;
  bool failed_ = false;
  std::uintmax_t consumed_ = 0;  // bytes read from the file so far
  std::unique_ptr<char[]> block_;
};

// What is left of an open file, whole; false when a read fails.
bool ReadRest(RegularFileReader& file, std::string& data);
// The whole regular file of a name beneath root, under the reader's rule;
// false when it cannot be read.
bool ReadWholeFile(const Root& root, std::string_view name, std::string& data);

struct FileCloser {
  void operator()(std::FILE* file) const noexcept;
};
using RegularFile = std::unique_ptr<std::FILE, FileCloser>;

// The file (links followed) open for reading as a C stream, under the
// reader's rule: null, with the reason in error as Open gives it, for
// anything that is not a regular file.
RegularFile OpenRegularFile(const std::filesystem::path& path, std::error_code& error);

}  // namespace torva_fs
