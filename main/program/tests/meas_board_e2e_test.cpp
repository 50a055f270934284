// The program measuring through its measurement controller over the
// simulated board server (board_sim=1, the DSP commands on the host),
// without the simulation switch, with and without the simulated
// downconverter; the same rows run on "torva -s" (the dummies). Each
// variant is one program, started when its first row runs and ended with
// SIGTERM when the suite ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/scpi_client.h"
#include "testing/temp_home.h"
#include "testing/torva_process.h"
#include "testing/torva_program.h"

namespace {

using torva::test::ScpiClient;

using torva::test::Boards;
using Instrument = torva::test::SimulatedInstrument;

struct Variant {
  const char* name;
  Boards boards;
  std::vector<std::string> settings;
};

const Variant kVariants[] = {
    {"Dummies", Boards::kDummies, {"socket_stat=1"}},
    {"Boards", Boards::kSimulatedBoards, {"socket_stat=1"}},
    {"BoardsAndDownconverter", Boards::kSimulatedBoards, {"socket_stat=1", "kelvo_sim=1"}},
};

// Every mode sweeps to its end in every variant.
constexpr const char* kModes[] = {"PN", "AM", "BB", "SP", "FP", "TR"};

// The home's own analog configuration, which leaves the DSP commands'
// execution to the simulated boards' default (on the host).
void WriteAnaConfig(const std::filesystem::path& home, bool lockInLog) {
  std::ofstream(home / "ana_cfg.xml") << "<xml_db><OUTPUT_LOCKIN_LOG><d>" << (lockInLog ? 1 : 0)
                                      << "</d></OUTPUT_LOCKIN_LOG></xml_db>";
}

// One program of a variant in a fresh home (the kit's simulated
// instrument), with the lock-in log switched on or off.
std::unique_ptr<Instrument> Launch(const Variant& v, bool lockInLog = false) {
  return std::make_unique<Instrument>(
      v.settings, [lockInLog](const std::filesystem::path& home) { WriteAnaConfig(home, lockInLog); }, v.boards);
}

std::string Sweep(const std::string& mode) {
  return ":TRIG:SOPC ON;:TRIG:MODE " + mode + "1;:INIT:" + mode + ":CONT OFF;:INIT:" + mode + ":IMM;*OPC?";
}

// A single sweep of the mode and its *OPC? answer, with a sweep's patience.
std::string SweepToEnd(ScpiClient& c, const std::string& mode) {
  constexpr std::chrono::seconds kSweepLimit{60};
  if (!c.Send(Sweep(mode) + "\n")) return "<not sent>";
  std::optional<std::string> answer = c.ReadLine(kSweepLimit);
  if (answer && !answer->empty() && answer->back() == '\n') answer->pop_back();
  return answer.value_or("<no answer>");
}

class MeasBoardTest : public ::testing::TestWithParam<Variant> {
 protected:
  static void TearDownTestSuite() {
    for (auto& [name, instrument] : instruments_) {
      const std::string errors = instrument->Process().Errors();
      EXPECT_EQ(instrument->Stop(), 0) << name << ": " << errors;
      EXPECT_EQ(instrument->Process().Errors().find("Assertion failed"), std::string::npos) << name;
    }
    instruments_.clear();
  }
  Instrument& Program() {
    std::unique_ptr<Instrument>& slot = instruments_[GetParam().name];
    if (!slot) slot = Launch(GetParam());
    return *slot;
  }
  ScpiClient Client() {
    ScpiClient c(Program().Port());
    EXPECT_TRUE(c.IsOpen()) << Program().Problem();
    return c;
  }

 private:
  static inline std::map<std::string, std::unique_ptr<Instrument>> instruments_;
};

TEST_P(MeasBoardTest, EveryModeSweepsToItsEnd) {
  ScpiClient c = Client();
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(SweepToEnd(c, mode), "+1");
    EXPECT_EQ(c.NextError(), "+0,\"No error\"");
  }
  const std::string errors = Program().Process().Errors();
  EXPECT_EQ(errors.find("No analog hardware was found"), std::string::npos) << errors;
}

// After a reset each noise trace holds one finite value per point.
TEST_P(MeasBoardTest, NoiseTracesHoldTheirPointCountOfFiniteValues) {
  ScpiClient c = Client();
  EXPECT_EQ(c.Ask("*RST;*OPC?"), "+1");
  for (const char* mode : {"PN", "AM", "BB"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(SweepToEnd(c, mode), "+1");
    const double points = c.Number(std::string(":SENS:") + mode + ":SWE:POIN?");
    const std::vector<double> values = c.Values(std::string(":CALC:") + mode + ":TRAC:DATA:FDAT?");
    EXPECT_EQ(values.size(), static_cast<size_t>(points));
    for (double v : values) EXPECT_TRUE(std::isfinite(v) && std::abs(v) < 9.9e37) << v;
  }
  EXPECT_EQ(c.Number(":SENS:PN:SWE:POIN?"), 517);
}

TEST_P(MeasBoardTest, FpRecordsAndTheSpAxisHaveTheirShape) {
  ScpiClient c = Client();
  EXPECT_EQ(c.Ask("*RST;*OPC?"), "+1");
  EXPECT_EQ(SweepToEnd(c, "FP"), "+1");
  EXPECT_EQ(c.Values(":CALC:FP:DATA:RDAT?").size(), 603u);
  EXPECT_EQ(SweepToEnd(c, "SP"), "+1");
  const double centre = c.Number(":SENS:SP:FREQ:CENT?"), span = c.Number(":SENS:SP:FREQ:SPAN?");
  const std::vector<double> x = c.Values(":CALC:SP:DATA:XDAT?");
  ASSERT_GT(x.size(), 2u);
  EXPECT_DOUBLE_EQ(x.front(), centre - span / 2);
  EXPECT_EQ(x.back(), centre + span / 2);
  const double step = span / static_cast<double>(x.size() - 1);
  for (size_t i = 1; i < x.size(); ++i) EXPECT_NEAR(x[i] - x[i - 1], step, step * 1e-6) << i;
}

// After a TR sweep the wide array holds one value per wide point, the
// narrow array three per narrow point.
TEST_P(MeasBoardTest, TrArraysHoldTheirPointCounts) {
  ScpiClient c = Client();
  EXPECT_EQ(c.Ask("*RST;*OPC?"), "+1");
  EXPECT_EQ(SweepToEnd(c, "TR"), "+1");
  struct Part {
    const char* name;
    size_t valuesPerPoint;
  };
  for (const Part& part : {Part{"WIDE", 1}, Part{"NARR", 3}}) {
    SCOPED_TRACE(part.name);
    const double points = c.Number(std::string(":SENS:TR:") + part.name + ":SWE:POIN?");
    EXPECT_GT(points, 0);
    EXPECT_EQ(c.Values(std::string(":CALC:TR:") + part.name + ":DATA:RDAT?").size(),
              part.valuesPerPoint * static_cast<size_t>(points));
  }
  EXPECT_EQ(c.NextError(), "+0,\"No error\"");
}

// The measurement controller in use reports the input band's carrier range,
// and the SP centre, the TR target and the AFC target stay inside it: the
// analyzer's own input to 7 GHz, the downconverter's band 3 to 26.5 GHz,
// its direct input 10 MHz to 3 GHz, the external mixer to 7 GHz.
TEST_P(MeasBoardTest, TheInputBandLimitsTheCarrierSettings) {
  ScpiClient c = Client();
  c.Expect({
      {"*RST;*OPC?", "+1"},
      {":SENS:DCON:STAT OFF;:SENS:SP:FREQ:CENT 1e15;CENT?;:SENS:TR:NARR:FREQ:TARG 1e15;TARG?",
       "+7.00000000000E+009;+7.00000000000E+009"},
      {":SENS:DCON:STAT ON;:SENS:SP:FREQ:CENT 1e15;CENT?;:SOUR:VOLT:CONT:AFC:TARG 1e15;TARG?",
       "+2.65000000000E+010;+2.65000000000E+010"},
      {":SENS:SP:FREQ:CENT 0;CENT?", "+3.00000000000E+009"},
      {":SENS:DCON:INP DIR;:SENS:SP:FREQ:CENT 1e15;CENT?;:SENS:TR:NARR:FREQ:TARG 1e15;TARG?",
       "+3.00000000000E+009;+3.00000000000E+009"},
      {":SENS:SP:FREQ:CENT 0;CENT?", "+1.00000000000E+007"},
      {":SENS:DCON:INP DCON;:SENS:DCON:MEXT ON;:SENS:SP:FREQ:CENT 1e15;CENT?", "+7.00000000000E+009"},
      {"*RST;*OPC?", "+1"},
  });
}

INSTANTIATE_TEST_SUITE_P(Variants, MeasBoardTest, ::testing::ValuesIn(kVariants),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- the lock-in log ---------------------------------------------------------------

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LogCase {
  const char* name;
  bool on;
  std::vector<std::string> lines;  // what the log holds, in order
};

class LockInLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(LockInLogTest, APnSweepWritesTheLockInLogOnlyWhileItIsOn) {
  const LogCase& c = GetParam();
  auto instrument = Launch(kVariants[1], c.on);
  ScpiClient client(instrument->Port());
  ASSERT_TRUE(client.IsOpen()) << instrument->Problem();
  EXPECT_EQ(client.Ask(Sweep("PN")), "+1");
  EXPECT_EQ(instrument->Stop(), 0);
  const std::string log = ReadText(instrument->Home() / "log" / "lockin_log.txt");
  size_t at = 0;
  for (const std::string& line : c.lines) {
    const size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in\n" << log;
    if (found != std::string::npos) at = found;
  }
  if (c.lines.empty()) {
    EXPECT_EQ(log, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LockInLogTest,
                         ::testing::Values(LogCase{"On", true,
                                                   {"---Time = ", "Lock-In & Setup PN: Return Code = 0x",
                                                    "Lock-in Mode : ", "Lock-in Execute : "}},
                                           LogCase{"Off", false, {}}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- the simulated A3 board's firmware set ---------------------------------------

// A home without an A3 set gets the simulation's, and the board starts
// from it; a home with its own ini file keeps its files as they are (this
// one names too little, so the board does not start and its DSP register
// can be neither written nor read: the System error).
struct FirmwareCase {
  const char* name;
  std::map<std::string, std::string> own;  // file of <home>/a3 -> text
};

class SimulatedFirmwareTest : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(SimulatedFirmwareTest, TheProgramWritesTheSimulationsSetOnlyWhereNoneIs) {
  const FirmwareCase& c = GetParam();
  Instrument instrument(
      {"socket_stat=1"},
      [&c](const std::filesystem::path& home) {
        WriteAnaConfig(home, false);
        std::filesystem::create_directories(home / "a3");
        for (const auto& [name, text] : c.own) std::ofstream(home / "a3" / name) << text;
      },
      Boards::kSimulatedBoards);
  ScpiClient client(instrument.Port());
  ASSERT_TRUE(client.IsOpen()) << instrument.Problem();
  // The power-on test runs first; on a DSP that did not start it waits out
  // the A3 board's timeouts before the command gets its turn.
  ASSERT_TRUE(client.Send(":DIAG:SERV:A3:DREG 16,77;:DIAG:SERV:A3:DREG? 16;:SYST:ERR?\n"));
  EXPECT_EQ(client.ReadLine(torva::test::kStartLimit).value_or("<no answer>"),
            c.own.empty() ? "+77;+0,\"No error\"\n" : "-310,\"System error\"\n");
  EXPECT_EQ(instrument.Stop(), 0);
  for (const auto& [name, text] : c.own) EXPECT_EQ(ReadText(instrument.Home() / "a3" / name), text) << name;
  const std::string errors = instrument.Process().Errors();
  EXPECT_EQ(errors.find("cannot open .ini file"), std::string::npos) << errors;
  if (!c.own.empty()) {
    EXPECT_FALSE(std::filesystem::exists(instrument.Home() / "a3" / "main.txt")) << "nothing added to the user's set";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimulatedFirmwareTest,
    ::testing::Values(FirmwareCase{"FreshHome", {}},
                      FirmwareCase{"OwnIniFile", {{"a31cfg.ini", "DspProg0 = .\\mine.txt\n"}, {"boot.txt", "mine\n"}}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- ends mid-sweep ----------------------------------------------------------------

// A program ended while a long sweep runs, by SIGTERM or by SYST:QUIT,
// still exits with status 0: five ends per row, twenty in all.
struct EndCase {
  const char* name;
  int variant;
  bool quit;
};

class MeasBoardEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(MeasBoardEndTest, EndsInTheMiddleOfASweepExitCleanly) {
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto instrument = Launch(kVariants[GetParam().variant]);
    ScpiClient c(instrument->Port());
    ASSERT_TRUE(c.IsOpen()) << instrument->Problem();
    c.Send(":INIT:PN:CONT ON;:INIT:PN:IMM\n");
    EXPECT_NE(c.Ask("*IDN?").find("Torvax"), std::string::npos);
    if (!GetParam().quit) {
      EXPECT_EQ(instrument->Stop(), 0) << instrument->Process().Errors();
    } else {
      c.Send("SYST:QUIT\n");
      EXPECT_EQ(instrument->Process().WaitExit(torva::test::kEndLimit), 0) << instrument->Process().Errors();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MeasBoardEndTest,
                         ::testing::Values(EndCase{"BoardsTerm", 1, false}, EndCase{"BoardsQuit", 1, true},
                                           EndCase{"DownconverterTerm", 2, false},
                                           EndCase{"DownconverterQuit", 2, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
