// The files the real program reads for the service commands and for its
// boards at start-up, with a FIFO in place of the file: each reader refuses
// it at once with its own failure instead of waiting for a writer, so the
// command answers and every session goes on being served.
//
// A program that did wait would hold its UI thread until someone opened
// the FIFO for writing. A test that catches it must still end: the FIFOs'
// writing ends are opened (without waiting) when each test ends, which
// lets such a program go on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/program_fixtures.h"
#include "testing/scpi_client.h"
#include "testing/torva_program.h"

namespace {

namespace fs = std::filesystem;

// FIFOs made in a home and let go when the test ends: a reader still
// blocked in opening one gets its writer, then an empty file.
class Fifos {
 public:
  Fifos() = default;
  Fifos(const Fifos&) = delete;
  Fifos& operator=(const Fifos&) = delete;
  ~Fifos() {
    for (const fs::path& fifo : made_) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  // A FIFO at path, its folder made when missing.
  void Make(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
    made_.push_back(path);
  }

 private:
  std::vector<fs::path> made_;
};

// A service command that reads a file, the FIFO that stands in for it
// (under the data drive's folder "fifo\<row>") and the command's error.
struct FifoRead {
  const char* name;
  const char* fifo;
  const char* command;
  const char* error;
};

const FifoRead kFifoReads[] = {
    {"DownconverterLogic", "logic/measctrl.xsvf", ":DIAG:SERV:KELVO:CPLD:LOAD \"F:\\fifo\\logic\\measctrl.xsvf\"",
     "-200"},
    {"DownconverterCorrections", "corr/a4_corr_ch1.xml", ":DIAG:SERV:KELVO:CORR:LOAD:XML \"F:\\fifo\\corr\"",
     "-200"},
    {"DownconverterTestLimits", "limits/test_limits.xml", ":DIAG:SERV:KELVO:TEST:LIM:LOAD:XML \"F:\\fifo\\limits\"",
     "-200"},
};

class FifoReadE2e : public torva::test::ProgramSuite, public ::testing::WithParamInterface<FifoRead> {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
};

TEST_P(FifoReadE2e, TheCommandAnswersAtOnceAndEverySessionIsServed) {
  const FifoRead& row = GetParam();
  Fifos fifos;
  fifos.Make(Data(std::string("fifo/") + row.fifo));
  Expect({{(std::string(row.command) + ";*OPC?").c_str(), "+1", row.error}});
  if (HasFailure()) return;  // a program that waits is let go at once
  EXPECT_EQ(Session().Ask("*OPC?"), "+1");
  EXPECT_EQ(c_.Ask("*OPC?"), "+1");
}

INSTANTIATE_TEST_SUITE_P(Rows, FifoReadE2e, ::testing::ValuesIn(kFifoReads),
                         [](const ::testing::TestParamInfo<FifoRead>& row) { return row.param.name; });

// The board files the program reads at start-up over the simulated boards
// (the A1 and A4 FPGA bit files, a program file of the A3 set): FIFOs in
// their place let the program start and answer; the boards they configure
// stay as they are.
TEST(StartUpFifos, TheProgramStartsAndAnswersWithFifosInPlaceOfItsBoardFiles) {
  Fifos fifos;
  torva::test::SimulatedInstrument instrument(
      torva::test::kSocketOn,
      [&fifos](const fs::path& home) {
        for (const char* file : {"a1/main2.rbt", "a4/pllctrl.rbt", "a3/boot.txt"}) fifos.Make(home / file);
      },
      torva::test::Boards::kSimulatedBoards);
  ASSERT_GT(instrument.Port(), 0) << instrument.Problem();
  ASSERT_TRUE(torva::test::StartedUp(instrument.Home()));
  torva::test::ScpiClient c(instrument.Port());
  c.Expect({{"*IDN?", "Maxtrel Technologies,Torvax,----------,A.03.04"}, {":DIAG:SIM?", "0"}});
  // The simulated A3's own set went in around the FIFO.
  EXPECT_TRUE(fs::is_regular_file(instrument.Home() / "a3" / "a31cfg.ini"));
  EXPECT_EQ(instrument.Stop(), 0);
}

}  // namespace
