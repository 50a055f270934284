#pragma once
// The real program as the remote-port tests start it: settings written with
// torva_conf, "torva -s --home <home>" started and its start-up awaited,
// and the port a server reports on the standard output.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/torva_process.h"

namespace torvatest {

inline constexpr auto kStartLimit = std::chrono::seconds(60);
inline constexpr auto kEndLimit = std::chrono::seconds(30);

// torva_conf --home <home> key=value ...: true when it wrote them.
inline bool WriteSettings(const TempFolder& home, const std::vector<std::string>& settings) {
  std::vector<std::string> args{"--home", home.Path().string()};
  args.insert(args.end(), settings.begin(), settings.end());
  TorvaProcess conf(args, {}, TorvaProgram().parent_path() / "torva_conf");
  return conf.WaitExit(kEndLimit) == 0;
}

inline std::unique_ptr<TorvaProcess> StartSimulation(const TempFolder& home, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"-s", "--home", home.Path().string()};
  args.insert(args.end(), extra.begin(), extra.end());
  auto torva = std::make_unique<TorvaProcess>(args);
  if (!WaitForFileText(home / "log" / "init_log.txt", "PreMessageLoop : time", kStartLimit)) return nullptr;
  return torva;
}

// The port of "SCPI <server> server listening on port N"; -1 without one.
inline int ListeningPortOf(TorvaProcess& torva, const std::string& server) {
  const auto line = torva.WaitForOutput("SCPI " + server + " server listening on port", kStartLimit);
  return line ? std::stoi(line->substr(line->rfind(' ') + 1)) : -1;
}

// A fresh home and the program started in it on request; at the end
// SIGTERM, which it must obey with status 0.
class ProgramTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra = {}) {
    torva_ = StartSimulation(home_, extra);
    ASSERT_TRUE(torva_);
  }
  void TearDown() override {
    if (!torva_) return;
    torva_->Signal(SIGTERM);
    EXPECT_EQ(torva_->WaitExit(kEndLimit), 0) << torva_->Errors();
  }

  TempFolder home_;
  std::unique_ptr<TorvaProcess> torva_;
};

}  // namespace torvatest
