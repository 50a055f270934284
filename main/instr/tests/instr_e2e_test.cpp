// The real program measuring: "torva -s" sweeps the phase-noise instrument
// continuously from its start on, as its MEASuring status bit shows over
// the raw socket, and ends cleanly when told to in the middle of a sweep.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/scpi_client.h"
#include "testing/torva_program.h"

namespace {

using torva::test::kStartLimit;
using torva::test::ScpiClient;
using torva::test::TempFolder;
using torva::test::TorvaProcess;
using namespace std::chrono_literals;

constexpr int kMeasuring = 16;

// One instrument with its raw socket port enabled in a fresh home, started
// without waiting (several start at once).
struct Instrument {
  Instrument() {
    EXPECT_TRUE(torva::test::WriteSettings(home.Path(), {"socket_stat=1"}));
    torva = torva::test::LaunchSimulation(home.Path(), torva::test::kFreeLanPorts);
  }
  // Waits for the port, connects and reads the power-on event away.
  bool Connect() {
    const int port = torva::test::ListeningPortOf(*torva, "socket");
    if (port <= 0) return false;
    client = ScpiClient(port);
    return client.IsOpen() && client.Ask("*ESR?") == "+128";
  }
  int Query(const std::string& query) { return std::stoi(client.Ask(query)); }

  TempFolder home;
  std::unique_ptr<TorvaProcess> torva;
  ScpiClient client;
};

// MEASuring is set again after a read of the operation event register: a
// sweep starts again. How soon depends on the machine's load, so the wait
// is for the condition, bounded only by the kit's patience with the program.
bool MeasuresAgain(Instrument& instrument) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (instrument.Query("STAT:OPER?") & kMeasuring) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(TorvaMeasuring, SweepsThePhaseNoiseInstrumentContinuouslyFromItsStartAndEveryModeOnRequest) {
  Instrument instrument;
  ASSERT_TRUE(instrument.Connect()) << instrument.torva->Errors();
  EXPECT_EQ(instrument.client.Query("TRIG:MODE?\n"), "PN1\n");
  for (int read = 0; read < 10; ++read) {
    SCOPED_TRACE(read);
    EXPECT_TRUE(MeasuresAgain(instrument));
  }
  // The simulator's noise is off at the start and survives a reset.
  EXPECT_EQ(instrument.Query("DIAG:DUMM:NOIS:STAT?"), 0);
  EXPECT_EQ(instrument.Query("DIAG:DUMM:NOIS:STAT ON;*RST;:DIAG:DUMM:NOIS:STAT?"), 1);
  // *RST leaves every instrument idle; the preset measures continuously.
  EXPECT_EQ(instrument.Query("INIT:PN:CONT?"), 0);
  EXPECT_EQ(instrument.Query("SYST:PRES;*OPC?"), 1);
  EXPECT_TRUE(MeasuresAgain(instrument)) << "measuring after the preset";

  // Every mode the trigger chooses measures in its turn.
  for (const char* mode : {"SP1", "FP1", "TR1", "AM1", "BB1", "PN1"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(instrument.client.Query(std::string("TRIG:MODE ") + mode + ";MODE?\n"), std::string(mode) + "\n");
    instrument.Query("STAT:OPER?");
    EXPECT_TRUE(MeasuresAgain(instrument));
  }
  EXPECT_EQ(instrument.client.Query("SYST:ERR?\n"), "+0,\"No error\"\n");

  instrument.torva->Signal(SIGTERM);
  EXPECT_EQ(instrument.torva->WaitExit(kStartLimit), 0);
  EXPECT_EQ(instrument.torva->Errors().find("Assertion failed"), std::string::npos) << instrument.torva->Errors();
}

// Told to end in the middle of a sweep, by signal or by SYSTem:QUIT, the
// program stops measuring, joins its monitors and ends with success
// within five seconds and without a broken invariant. Twenty runs, a few
// at a time.
TEST(TorvaMeasuring, EndsCleanlyMidSweepOnSigtermAndSystemQuit) {
  constexpr int kRuns = 20;
  constexpr int kAtOnce = 5;
  for (int batch = 0; batch < kRuns / kAtOnce; ++batch) {
    std::vector<std::unique_ptr<Instrument>> instruments;
    for (int i = 0; i < kAtOnce; ++i) instruments.push_back(std::make_unique<Instrument>());
    for (int i = 0; i < kAtOnce; ++i) {
      Instrument& instrument = *instruments[static_cast<size_t>(i)];
      SCOPED_TRACE(batch * kAtOnce + i);
      ASSERT_TRUE(instrument.Connect()) << instrument.torva->Errors();
      ASSERT_TRUE(MeasuresAgain(instrument));
      if (i % 2 == 0)
        instrument.torva->Signal(SIGTERM);
      else
        instrument.client.Send("SYST:QUIT\n");
    }
    for (int i = 0; i < kAtOnce; ++i) {
      Instrument& instrument = *instruments[static_cast<size_t>(i)];
      SCOPED_TRACE(batch * kAtOnce + i);
      EXPECT_EQ(instrument.torva->WaitExit(5s), 0) << instrument.torva->Errors();
      EXPECT_EQ(instrument.torva->Errors().find("Assertion failed"), std::string::npos)
          << instrument.torva->Errors();
    }
  }
}

}  // namespace
