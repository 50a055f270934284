#pragma once
// Analog debug output: named log files in the folder "log" at the top of
// the instrument home ("init_log.txt" for the start-up of the analog
// hardware, "lockin_log.txt" for the PN lock-in diagnostics, board tests).
// GetDbgOut hands out the sink of a name; each file starts empty at its
// first use in a run and collects everything written to it until the
// program exits. A sink whose file cannot be made discards what it is
// given, and a later GetDbgOut of that name tries again.
//
// Threads: the writers (start-up, measurement controller, boards) run on
// the UI thread; there is no lock.
#include <fstream>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace AnaDbgOut {

class IAnaDbgOut {
 public:
  virtual ~IAnaDbgOut() = default;
  // Appends the number in general notation with 6 significant digits.
  virtual IAnaDbgOut& Write(double value) = 0;
  // Appends the text unchanged (callers add "\n" themselves).
  virtual IAnaDbgOut& Write(const std::string& text) = 0;
  virtual void Flush() = 0;
};

class CFileDbgOut : public IAnaDbgOut {
 public:
  // Opens (and truncates) the file.
  explicit CFileDbgOut(const std::filesystem::path& path);
  IAnaDbgOut& Write(double value) override;
  IAnaDbgOut& Write(const std::string& text) override;
  void Flush() override;

 private:
  std::ofstream out_;
};

class CNullDbgOut : public IAnaDbgOut {
 public:
  IAnaDbgOut& Write(double) override { return *this; }
  IAnaDbgOut& Write(const std::string&) override { return *this; }
  void Flush() override {}
};

class IDbgOutSet {
 public:
  virtual ~IDbgOutSet() = default;
  virtual IAnaDbgOut& GetOut(const std::string& name) = 0;
};

// File sinks in one folder, made on first use of a name. A name must be a
// plain file name: one with a folder part, or "." or "..", gets the
// discarding sink, so a name from a service command cannot write elsewhere.
class CFileDbgOutSet : public IDbgOutSet {
 public:
  explicit CFileDbgOutSet(std::filesystem::path folder);
  IAnaDbgOut& GetOut(const std::string& name) override;

 private:
  std::map<std::string, std::unique_ptr<CFileDbgOut>> outs_;
  CNullDbgOut null_;
  std::filesystem::path folder_;
};

class CNullDbgOutSet : public IDbgOutSet {
 public:
  IAnaDbgOut& GetOut(const std::string&) override { return null_; }

 private:
  CNullDbgOut null_;
};

}  // namespace AnaDbgOut

// The sink of a log name in "<home>/log"; the folder is fixed by the first
// call. The sink lives until the process exits. The set of these sinks is
// the process's own, not a part of a registry: the start-up log is written
// before the registry and its context exist and after they are gone, and a
// second set would truncate the files the first has written.
AnaDbgOut::IAnaDbgOut& GetDbgOut(const std::string& name);

// printf-style text of at most 1023 characters (longer results are cut).
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
