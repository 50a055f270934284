#pragma once
// The real program as the end-to-end tests run it: started with its
// arguments and a working folder, its standard output and error collected
// as it writes them, its exit awaited with a deadline, signals sent to it.
// A process still running when the object goes is killed.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace torvatest {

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

// A TCP client of the instrument on the loopback interface.
class LanClient {
 public:
  explicit LanClient(int port);
  ~LanClient();
  LanClient(const LanClient&) = delete;
  LanClient& operator=(const LanClient&) = delete;
  bool Connected() const { return fd_ >= 0; }
  void Send(std::string_view text);
  // Reads until the received bytes hold text; everything received, or
  // nullopt after the limit.
  std::optional<std::string> ReadUntil(std::string_view text, std::chrono::milliseconds limit);
  // True once the instrument has closed the connection (what came before
  // is dropped); false when it is still open after the limit.
  bool ClosedByServer(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
  std::string received_;
};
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

// The simulated instrument as a suite shares it: a fresh home whose
// settings (such as "socket_stat=1") the settings tool writes, then
// "torva -s" on ports the system chooses. Port() is the raw socket port
// once it listens, 0 when the program did not start (Problem() says why).
// Stop() ends it with SIGTERM and answers its exit status.
class SimulatedInstrument {
 public:
  // prepare, when given, fills the fresh home before the program starts.
  explicit SimulatedInstrument(const std::vector<std::string>& settings,
                               const std::function<void(const std::filesystem::path& home)>& prepare = {});
  int Port() const { return port_; }
  const std::filesystem::path& Home() const { return home_.Path(); }
  const std::string& Problem() const { return problem_; }
  TorvaProcess& Process() { return *torva_; }
  std::optional<int> Stop();

 private:
  TempFolder home_;
  std::unique_ptr<TorvaProcess> torva_;
  int port_ = 0;
  std::string problem_;
};

}  // namespace torvatest
