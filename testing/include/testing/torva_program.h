#pragma once
// The real program as the end-to-end tests start it: its settings written
// with the settings tool into a home of the test's, "torva -s" started
// there, its start-up awaited (the start-up log's last step) and the ports
// its servers report on the standard output.
//
// Thread: the test's thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/torva_process.h"

namespace torva::test {

// Long enough for a start or an end on a loaded machine; a passing test
// never waits that long.
inline constexpr std::chrono::seconds kStartLimit{60};
inline constexpr std::chrono::seconds kEndLimit{30};

// Both LAN servers on ports the system chooses (a server is only started
// when its setting enables it).
inline const std::vector<std::string> kFreeLanPorts = {"--telnet-port", "0", "--socket-port", "0"};

// The start-up log of a home.
std::filesystem::path InitLogOf(const std::filesystem::path& home);

// torva_conf --home <home> key=value ...: true when it wrote them.
bool WriteSettings(const std::filesystem::path& home, const std::vector<std::string>& settings);

// How the program meets the analog boards: with "-s" it runs the dummy
// controllers; kSimulatedBoards starts it without "-s" on the simulated
// board server (setting board_sim=1, which runs the DSP commands on the
// host), so the real controllers drive the simulated boards.
enum class Boards { kDummies, kSimulatedBoards };

// The setting kSimulatedBoards needs in a home, written as a user writes
// it (torva_conf board_sim=1): true when written.
bool PrepareSimulatedBoards(const std::filesystem::path& home);

// "torva -s --home <home> <extra>" ("-s" left out for kSimulatedBoards),
// started without waiting for anything.
std::unique_ptr<TorvaProcess> LaunchSimulation(const std::filesystem::path& home,
                                               const std::vector<std::string>& extra = {},
                                               Boards boards = Boards::kDummies);
// Whether the program of the home finished its start-up within kStartLimit.
bool StartedUp(const std::filesystem::path& home);
// LaunchSimulation, then the start-up awaited; a program that does not get
// there fails the test (with what it wrote on its error stream) and is
// still returned, so that the test can end it.
std::unique_ptr<TorvaProcess> StartSimulation(const std::filesystem::path& home,
                                              const std::vector<std::string>& extra = {});

// The port of "SCPI <server> server listening on port N" ("socket",
// "telnet", "VXI-11"); -1 when the program does not report one.
int ListeningPortOf(TorvaProcess& torva, const std::string& server);

// The simulated instrument as a suite shares it: a fresh home with its
// settings (such as "socket_stat=1"), then "torva -s" (or the simulated
// boards) on ports the system chooses. Port() is the raw socket port once it listens, 0 when the
// program did not start (Problem() says why). Stop() ends it with SIGTERM
// and answers its exit status.
class SimulatedInstrument {
 public:
  // prepare, when given, fills the fresh home before the program starts.
  explicit SimulatedInstrument(const std::vector<std::string>& settings,
                               const std::function<void(const std::filesystem::path& home)>& prepare = {},
                               Boards boards = Boards::kDummies);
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

}  // namespace torva::test
