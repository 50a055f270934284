#pragma once
// Diagnostics of the program itself: the debugger output (timing lines of
// the start-up and of long operations, the board-open reports), the timing
// scope CDebugTimer and the program's own path.
//
// There is no debugger output stream on this platform: the text goes to the
// sink the program installs (the start-up log, "init_log.txt") and nowhere
// before that. The sink is the process's, like a logger's, not a part of the
// program context: it is written from any thread and also before the
// registry and its context exist and after they are gone (the start-up's
// and the shutdown's timing lines), and it holds no instrument state.
//
// Thread: any; the sink is called under a lock, one text at a time.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace BrellDebug {

// Writes text to the debugger output as it is (callers end lines with "\n").
void OutputDebugText(const std::string& text);
// Installs the sink (empty: none). Start-up and tests.
void SetDebugOutput(std::function<void(const std::string&)> sink);

// A step's label: "<file>(<line>) : <step>", with the file's name only.
std::string DebugLabel(const char* file, int line, const char* step);

}  // namespace BrellDebug

#define BRELL_DEBUG_LABEL(step) ::BrellDebug::DebugLabel(__FILE__, __LINE__, step)

// Times a scope: on destruction writes "<label> : time = <ms> msec\n".
class CDebugTimer {
 public:
  explicit CDebugTimer(std::string label);
  ~CDebugTimer();
  CDebugTimer(const CDebugTimer&) = delete;
  CDebugTimer& operator=(const CDebugTimer&) = delete;

 private:
  std::string label_;
  std::chrono::steady_clock::time_point start_;
};

// The full path of the running program; empty when it cannot be read.
std::filesystem::path GetModuleFilePath();
