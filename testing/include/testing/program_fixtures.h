#pragma once
// The GoogleTest fixtures of the end-to-end tests of the real program.
// ProgramTest: a fresh home per test, the program started in it on request
// and told to end (SIGTERM, status 0) after the test. ProgramSuite: one
// simulated instrument for a whole test suite, set up as the suite needs,
// and a raw socket connection of each test's own, whose error queue the
// test must leave empty.
//
// Thread: the test's thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/scpi_client.h"
#include "testing/torva_program.h"

namespace torva::test {

class ProgramTest : public ::testing::Test {
 protected:
  // Starts "torva -s" (or, with kSimulatedBoards, torva on the simulated
  // boards) in the home with the extra arguments and waits for its
  // start-up.
  void Start(const std::vector<std::string>& extra = {}, Boards boards = Boards::kDummies);
  void TearDown() override;

  TempFolder home_;
  std::unique_ptr<TorvaProcess> torva_;
};

// Queries that run one PN sweep to its end and then make SP the measuring
// mode: nothing sweeps afterwards, so every trace stays as the tests write
// it.
inline const std::vector<std::string> kOnePnSweepThenHold = {":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?",
                                                            "TRIG:MODE SP1;*OPC?"};

// The raw socket port on, the setting of most suites.
inline const std::vector<std::string> kSocketOn = {"socket_stat=1"};

class ProgramSuite : public ::testing::Test {
 protected:
  // From the suite's SetUpTestSuite: the instrument with its settings, set
  // up for every test by the queries (each must answer "+1"); prepare,
  // when given, fills the home (its settings written) before the start.
  static void StartProgram(const std::vector<std::string>& settings = kSocketOn,
                           const std::vector<std::string>& queries = {}, Boards boards = Boards::kDummies,
                           const std::function<void(const std::filesystem::path& home)>& prepare = {});
  // SIGTERM; the program must end with status 0 and no broken invariant.
  static void TearDownTestSuite();
  static int Port() { return port_; }
  // The port another of the program's servers reports ("telnet", "VXI-11"),
  // -1 when it reports none.
  static int ServerPort(const std::string& server);
  static std::filesystem::path Home() { return instrument_->Home(); }
  // A file of the data drive F.
  static std::filesystem::path Data(const std::string& name) { return Home() / "F" / name; }
  // The program's process: its error stream.
  static TorvaProcess& Process() { return instrument_->Process(); }

  void SetUp() override;
  void TearDown() override;

  std::string Ask(const std::string& query) { return c_.Ask(query); }
  double Number(const std::string& query) { return c_.Number(query); }
  std::vector<double> Values(const std::string& query) { return c_.Values(query); }
  std::string ErrorOf(const std::string& command) { return c_.ErrorOf(command); }
  std::optional<std::string> AskBlock(const std::string& query) { return c_.AskBlock(query); }
  void Expect(std::initializer_list<Exchange> rows) { c_.Expect(rows); }

  // A session of its own that has answered: its power-on event read away.
  static ScpiClient Session();

  ScpiClient c_;

 private:
  static inline std::unique_ptr<SimulatedInstrument> instrument_;
  static inline int port_ = 0;
};

}  // namespace torva::test
