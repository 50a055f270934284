#include "testing/program_fixtures.h"

#include <signal.h>

namespace torva::test {

void ProgramTest::Start(const std::vector<std::string>& extra, Boards boards) {
  torva_ = LaunchSimulation(home_.Path(), extra, boards);
  ASSERT_TRUE(StartedUp(home_.Path())) << torva_->Errors();
}

void ProgramTest::TearDown() {
  if (!torva_) return;
  torva_->Signal(SIGTERM);
  EXPECT_EQ(torva_->WaitExit(kEndLimit), 0) << torva_->Errors();
}

void ProgramSuite::StartProgram(const std::vector<std::string>& settings, const std::vector<std::string>& queries,
                                Boards boards, const std::function<void(const std::filesystem::path& home)>& prepare) {
  instrument_ = std::make_unique<SimulatedInstrument>(settings, prepare, boards);
  ASSERT_GT(instrument_->Port(), 0) << instrument_->Problem();
  port_ = instrument_->Port();
  ScpiClient c(port_);
  for (const std::string& query : queries) EXPECT_EQ(c.Ask(query), "+1") << query;
}

int ProgramSuite::ServerPort(const std::string& server) {
  return instrument_ ? ListeningPortOf(instrument_->Process(), server) : -1;
}

void ProgramSuite::TearDownTestSuite() {
  if (instrument_ && instrument_->Port() > 0) {
    EXPECT_EQ(instrument_->Stop(), 0) << instrument_->Process().Errors();
    const std::string errors = instrument_->Process().Errors();
    EXPECT_EQ(errors.find("Assertion failed"), std::string::npos) << errors;
  }
  instrument_.reset();
  port_ = 0;
}

void ProgramSuite::SetUp() {
  ASSERT_GT(port_, 0) << "the program did not start";
  c_.Connect(port_);
}

void ProgramSuite::TearDown() { EXPECT_EQ(c_.NextError(), "+0,\"No error\""); }

ScpiClient ProgramSuite::Session() {
  ScpiClient c(port_);
  EXPECT_EQ(c.Ask("*ESR?"), "+128");
  return c;
}

}  // namespace torva::test
