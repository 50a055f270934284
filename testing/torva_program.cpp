#include "testing/torva_program.h"

#include <gtest/gtest.h>
#include <signal.h>


namespace torva::test {

std::filesystem::path InitLogOf(const std::filesystem::path& home) { return home / "log" / "init_log.txt"; }

bool WriteSettings(const std::filesystem::path& home, const std::vector<std::string>& settings) {
  std::vector<std::string> args{"--home", home.string()};
  args.insert(args.end(), settings.begin(), settings.end());
  TorvaProcess conf(args, {}, TorvaProgram().parent_path() / "torva_conf");
  return conf.WaitExit(kEndLimit) == 0;
}

bool PrepareSimulatedBoards(const std::filesystem::path& home) { return WriteSettings(home, {"board_sim=1"}); }

std::unique_ptr<TorvaProcess> LaunchSimulation(const std::filesystem::path& home,
                                               const std::vector<std::string>& extra, Boards boards) {
  std::vector<std::string> args{"--home", home.string()};
  if (boards == Boards::kDummies) args.insert(args.begin(), "-s");
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<TorvaProcess>(args);
}

bool StartedUp(const std::filesystem::path& home) {
  return WaitForFileText(InitLogOf(home), "PreMessageLoop : time", kStartLimit);
}

std::unique_ptr<TorvaProcess> StartSimulation(const std::filesystem::path& home,
                                              const std::vector<std::string>& extra) {
  auto torva = LaunchSimulation(home, extra);
  EXPECT_TRUE(torva->Started());
  EXPECT_TRUE(StartedUp(home)) << torva->Errors();
  return torva;
}

int ListeningPortOf(TorvaProcess& torva, const std::string& server) {
  const auto line = torva.WaitForOutput("SCPI " + server + " server listening on port", kStartLimit);
  return line ? std::stoi(line->substr(line->rfind(' ') + 1)) : -1;
}

SimulatedInstrument::SimulatedInstrument(const std::vector<std::string>& settings,
                                         const std::function<void(const std::filesystem::path& home)>& prepare,
                                         Boards boards) {
  if (!WriteSettings(home_.Path(), settings) ||
      (boards == Boards::kSimulatedBoards && !PrepareSimulatedBoards(home_.Path()))) {
    problem_ = "torva_conf failed";
    return;
  }
  if (prepare) prepare(home_.Path());
  torva_ = LaunchSimulation(home_.Path(), kFreeLanPorts, boards);
  port_ = ListeningPortOf(*torva_, "socket");
  if (port_ <= 0) {
    port_ = 0;
    problem_ = torva_->Output() + torva_->Errors();
  }
}

std::optional<int> SimulatedInstrument::Stop() {
  if (!torva_) return std::nullopt;
  torva_->Signal(SIGTERM);
  return torva_->WaitExit(kStartLimit);
}

}  // namespace torva::test
