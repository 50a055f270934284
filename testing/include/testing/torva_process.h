#pragma once
// A program as the end-to-end tests run it (the real torva, its settings
// tool, any other): started with its arguments and a working folder, its
// standard output and error collected as it writes them, its exit awaited
// with a deadline, signals sent to it. A process still running when the
// object goes is killed.
//
// Thread: the test's thread; the object's own threads read the output.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace torva::test {

using namespace std::chrono_literals;

// build/bin/torva, from TORVA_BIN_DIR.
std::filesystem::path TorvaProgram();

class TorvaProcess {
 public:
  TorvaProcess(std::vector<std::string> args, const std::filesystem::path& workingFolder = {},
               const std::filesystem::path& program = TorvaProgram());
  ~TorvaProcess();
  TorvaProcess(const TorvaProcess&) = delete;
  TorvaProcess& operator=(const TorvaProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  void Signal(int signal);
  // The exit status (or 128 + the signal that ended it); nullopt when it
  // did not end within the limit.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);
  bool Running();
  // Waits until the standard output holds a line containing text; that
  // line, or nullopt after the limit.
  std::optional<std::string> WaitForOutput(std::string_view text, std::chrono::milliseconds limit);
  // The same for the standard error.
  std::optional<std::string> WaitForError(std::string_view text, std::chrono::milliseconds limit);
  std::string Output();
  std::string Errors();

 private:
  // Shared with the reader threads, which may outlive the object when a
  // program the process started keeps its output open.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::string out;
    std::string err;
    std::optional<int> status;
    int pumpsAtEnd = 0;  // output streams read to their end (of 2)
  };
  std::optional<std::string> WaitForLine(std::string State::*stream, std::string_view text,
                                         std::chrono::milliseconds limit);
  static void Pump(std::shared_ptr<State> state, int fd, std::string State::*into);

  pid_t pid_ = -1;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread outReader_;
  std::thread errReader_;
  std::thread waiter_;
};

// Waits until the file holds text (watching its folder for changes); with
// a count, until it holds it that many times.
bool WaitForFileText(const std::filesystem::path& file, std::string_view text, std::chrono::milliseconds limit,
                     int count = 1);
// Waits until a process that is not this one's child has ended.
bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds limit);

// The whole text of a file; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& file);

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace torva::test
