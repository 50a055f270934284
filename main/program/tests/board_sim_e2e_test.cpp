// The instrument on the simulated boards (board_sim=1) as a person uses it:
// started in a fresh home on SDL's offscreen window, alone and beside the
// simulated downconverter. It takes the simulated boards' factory data,
// passes its power-on test, sweeps every mode without a box, and measures
// the simulated source: the spectrum, frequency and power, the narrow
// transient and the noise traces show its carrier, and the AFC tunes it.
// A home's own calibration files stay as they are (a broken one is still
// reported), and a box that a sweep raises while remote clients wait keeps
// none of them waiting.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scpi_client.h"
#include "testing/torva_program.h"

namespace {

namespace fs = std::filesystem;
using torva::test::Boards;
using torva::test::ScpiClient;
using Instrument = torva::test::SimulatedInstrument;

constexpr const char* kModes[] = {"PN", "AM", "BB", "SP", "FP", "TR"};
// The simulated source unless a home sets another (torva_conf's defaults).
constexpr double kCarrierHz = 1e9;
constexpr double kCarrierDbm = -10;

// The programs started while one lives show their screen in a window of
// SDL's offscreen driver.
class OffscreenWindow {
 public:
  OffscreenWindow() {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  ~OffscreenWindow() { ::unsetenv("SDL_VIDEODRIVER"); }
  OffscreenWindow(const OffscreenWindow&) = delete;
  OffscreenWindow& operator=(const OffscreenWindow&) = delete;
};

std::unique_ptr<Instrument> OnScreen(const std::vector<std::string>& settings,
                                     const std::function<void(const fs::path&)>& prepare = {}) {
  OffscreenWindow window;
  return std::make_unique<Instrument>(settings, prepare, Boards::kSimulatedBoards);
}

// What the program wrote on its error stream besides where its screen
// goes: every box it raised (a box on the screen is on record there too)
// and every report.
std::vector<std::string> ErrorLines(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("torva: display: ")) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// One single sweep of the mode to its end, as a remote client waits for
// it (session sync on): the *OPC? answer, "<no answer>" after the limit.
std::string Sweep(ScpiClient& c, const std::string& mode) {
  constexpr std::chrono::seconds kSweepLimit{60};
  if (!c.Send(":TRIG:SOPC ON;:TRIG:MODE " + mode + "1;:INIT:" + mode + ":CONT OFF;:INIT:" + mode + ":IMM;*OPC?\n"))
    return "<not sent>";
  std::optional<std::string> answer = c.ReadLine(kSweepLimit);
  if (answer && !answer->empty() && answer->back() == '\n') answer->pop_back();
  return answer.value_or("<no answer>");
}

// Every n-th value of a list of n-value records.
std::vector<double> Column(const std::vector<double>& records, size_t n, size_t which) {
  std::vector<double> column;
  for (size_t i = which; i < records.size(); i += n) column.push_back(records[i]);
  return column;
}

// One single SP sweep's largest point: its frequency and level, and the
// spacing of the trace's points.
struct Peak {
  double hz = 0;
  double dbm = 0;
  double step = 0;
};

void SweepSpectrumPeak(ScpiClient& c, Peak* peak) {
  ASSERT_EQ(Sweep(c, "SP"), "+1");
  const std::vector<double> trace = c.Values(":CALC:SP:TRAC:DATA:FDAT?");
  const std::vector<double> x = c.Values(":CALC:SP:DATA:XDAT?");
  ASSERT_EQ(trace.size(), x.size());
  ASSERT_GT(x.size(), 2u);
  const auto largest = std::max_element(trace.begin(), trace.end());
  *peak = {x[static_cast<size_t>(std::distance(trace.begin(), largest))], *largest, x[1] - x[0]};
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the instrument on the screen --------------------------------------------------

struct Variant {
  const char* name;
  std::vector<std::string> settings;
  // What puts the input on the analyzer's own connector (the simulated
  // downconverter stays in front of it: its direct port passes the input
  // through).
  const char* direct;
};

void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

const Variant kVariants[] = {
    {"Boards", {"socket_stat=1"}, "*RST;*OPC?"},
    {"BoardsAndDownconverter",
     {"socket_stat=1", "kelvo_sim=1"},
     "*RST;:SENS:DCON:INP DIR;STAT OFF;:SENS:SP:FREQ:CENT 1e9;:SENS:TR:NARR:FREQ:TARG 1e9;PREF 1e9;*OPC?"},
};

class OnScreenBoards : public ::testing::TestWithParam<Variant> {
 protected:
  static void TearDownTestSuite() {
    for (auto& [name, instrument] : instruments_) EXPECT_EQ(instrument->Stop(), 0) << name;
    instruments_.clear();
  }
  Instrument& Program() {
    std::unique_ptr<Instrument>& slot = instruments_[GetParam().name];
    if (!slot) slot = OnScreen(GetParam().settings);
    return *slot;
  }
  ScpiClient Client() {
    ScpiClient c(Program().Port());
    EXPECT_TRUE(c.IsOpen()) << Program().Problem();
    return c;
  }
  // A client whose instrument is preset, its input on the direct path.
  ScpiClient Preset() {
    ScpiClient c = Client();
    EXPECT_EQ(c.Ask(GetParam().direct), "+1");
    return c;
  }
  void ExpectNothingOnTheErrorStream() {
    const std::vector<std::string> lines = ErrorLines(Program().Process().Errors());
    EXPECT_TRUE(lines.empty()) << Joined(lines);
  }

 private:
  static inline std::map<std::string, std::unique_ptr<Instrument>> instruments_;
};

// A fresh home gets the factory data (calibration and self-test limits),
// the owner's to change; no report of invalid data and a power-on test
// whose lists all pass.
TEST_P(OnScreenBoards, StartsAndPresetsOnTheFactoryDataAndPassesItsPowerOnTest) {
  ScpiClient c = Client();
  for (const char* file : {"D/syscal/a2/a2_cfg.xml", "D/syscal/a4/a4ccPfd_ch1.csv", "D/syscal/sys/ifcal_ch2.xml",
                           "D/limit/selftest.xml"}) {
    const fs::path path = Program().Home() / file;
    ASSERT_TRUE(fs::is_regular_file(path)) << file;
    EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none) << file;
  }
  for (int list = 1; list <= 6; ++list) EXPECT_EQ(c.Ask(":DIAG:SERV:TEST:STAT" + std::to_string(list) + "?"), "+0");
  c.Expect({{"*RST;*OPC?", "+1"}, {":DIAG:SERV:TEST:EXEC", nullptr, "+0"}, {"*RST;*OPC?", "+1"}});
  ExpectNothingOnTheErrorStream();
}

// One single sweep of every mode answers its *OPC? with no error and no
// box.
TEST_P(OnScreenBoards, EveryModeSweepsToItsEndWithoutABox) {
  ScpiClient c = Client();
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Sweep(c, mode), "+1");
    EXPECT_EQ(c.NextError(), "+0,\"No error\"");
  }
  ExpectNothingOnTheErrorStream();
}

// The spectrum around the carrier: its largest point within two points of
// the centre, at the carrier's level.
TEST_P(OnScreenBoards, TheSpectrumPeaksAtTheCarrier) {
  ScpiClient c = Preset();
  ASSERT_EQ(Sweep(c, "SP"), "+1");
  EXPECT_EQ(c.Number(":SENS:SP:FREQ:CENT?"), kCarrierHz);
  const std::vector<double> trace = c.Values(":CALC:SP:TRAC:DATA:FDAT?");
  ASSERT_GT(trace.size(), 100u);
  const auto peak = std::max_element(trace.begin(), trace.end());
  const auto centre = static_cast<long>(trace.size() / 2);
  EXPECT_LE(std::labs(std::distance(trace.begin(), peak) - centre), 2);
  EXPECT_NEAR(*peak, kCarrierDbm, 2.0);
  EXPECT_LT(*std::min_element(trace.begin(), trace.end()), kCarrierDbm - 50) << "the floor lies far below";
}

// Every FP point reads the carrier: its frequency within the counter's
// resolution (the divided carrier over a 1 ms gate: 64 kHz), its power
// within half a decibel.
TEST_P(OnScreenBoards, FrequencyAndPowerReadTheCarrier) {
  ScpiClient c = Preset();
  ASSERT_EQ(Sweep(c, "FP"), "+1");
  const std::vector<double> records = c.Values(":CALC:FP:DATA:RDAT?");
  ASSERT_EQ(records.size() % 3, 0u);
  ASSERT_FALSE(records.empty());
  for (double f : Column(records, 3, 0)) EXPECT_NEAR(f, kCarrierHz, 64e3);
  for (double p : Column(records, 3, 1)) EXPECT_NEAR(p, kCarrierDbm, 0.5);
}

// The narrow transient record reads the carrier's frequency and power all
// along, its phase steady.
TEST_P(OnScreenBoards, TheNarrowTransientReadsTheCarrier) {
  ScpiClient c = Preset();
  ASSERT_EQ(Sweep(c, "TR"), "+1");
  const std::vector<double> records = c.Values(":CALC:TR:NARR:DATA:RDAT?");
  ASSERT_EQ(records.size(), 3 * static_cast<size_t>(c.Number(":SENS:TR:NARR:SWE:POIN?")));
  for (double f : Column(records, 3, 0)) EXPECT_NEAR(f, kCarrierHz, 1e3);
  for (double p : Column(records, 3, 1)) EXPECT_NEAR(p, kCarrierDbm, 0.5);
  const std::vector<double> phase = Column(records, 3, 2);
  const auto [low, high] = std::minmax_element(phase.begin(), phase.end());
  EXPECT_LT(*high - *low, 1.0) << "degrees";
}

// The noise traces show the simulated source's noise where it is flat,
// far from the carrier: -120 dBc/Hz of phase noise, -130 dBc/Hz of AM
// noise, -160 dB of baseband noise.
TEST_P(OnScreenBoards, TheNoiseTracesShowTheSourcesNoise) {
  ScpiClient c = Preset();
  struct Floor {
    const char* mode;
    double db;
  };
  for (const Floor& floor : {Floor{"PN", -120}, Floor{"AM", -130}, Floor{"BB", -160}}) {
    SCOPED_TRACE(floor.mode);
    ASSERT_EQ(Sweep(c, floor.mode), "+1");
    const std::vector<double> trace = c.Values(std::string(":CALC:") + floor.mode + ":TRAC:DATA:FDAT?");
    ASSERT_GT(trace.size(), 100u);
    EXPECT_NEAR(trace[trace.size() / 2], floor.db, 1.0);
  }
}

// The DC control output tunes the simulated source (10 MHz a volt): the
// AFC finds the voltage that puts it on a target 300 kHz above, and the
// spectrum then shows the carrier there (20 points of 15 kHz right of the
// centre).
TEST_P(OnScreenBoards, TheAfcTunesTheSourceOntoItsTarget) {
  ScpiClient c = Preset();
  c.Expect({{":SOUR:VOLT:CONT:LEV:STAT ON;:SOUR:VOLT:CONT:AFC:TARG 1.0003e9;:SOUR:VOLT:CONT:AFC:IMM;*OPC?", "+1"}});
  EXPECT_NEAR(c.Number(":SOUR:VOLT:CONT:LEV:AMPL?"), 0.03, 0.001);
  Peak peak;
  ASSERT_NO_FATAL_FAILURE(SweepSpectrumPeak(c, &peak));
  EXPECT_NEAR(peak.hz, 1.0003e9, 2 * peak.step);
  c.Expect({{":SOUR:VOLT:CONT:LEV:STAT OFF;*RST;*OPC?", "+1"}});
}

INSTANTIATE_TEST_SUITE_P(Variants, OnScreenBoards, ::testing::ValuesIn(kVariants),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- a source of the home's own ---------------------------------------------------

// The source's frequency and level as the home sets them: the spectrum
// shows it 200 kHz right of the centre (13 points of 15 kHz), the FP and
// the narrow transient read it.
TEST(OwnSource, TheInstrumentMeasuresTheSourceTheHomeSets) {
  auto instrument = OnScreen({"socket_stat=1", "board_sim_carrier_hz=1000200000", "board_sim_carrier_dbm=-17"});
  ScpiClient c(instrument->Port());
  ASSERT_TRUE(c.IsOpen()) << instrument->Problem();
  Peak peak;
  ASSERT_NO_FATAL_FAILURE(SweepSpectrumPeak(c, &peak));
  EXPECT_NEAR(peak.hz, 1.0002e9, 2 * peak.step);
  EXPECT_NEAR(peak.dbm, -17, 2.0);
  ASSERT_EQ(Sweep(c, "FP"), "+1");
  const std::vector<double> records = c.Values(":CALC:FP:DATA:RDAT?");
  for (double f : Column(records, 3, 0)) EXPECT_NEAR(f, 1.0002e9, 64e3);
  for (double p : Column(records, 3, 1)) EXPECT_NEAR(p, -17, 0.5);
  ASSERT_EQ(Sweep(c, "TR"), "+1");
  for (double f : Column(c.Values(":CALC:TR:NARR:DATA:RDAT?"), 3, 0)) EXPECT_NEAR(f, 1.0002e9, 1e3);
  EXPECT_EQ(instrument->Stop(), 0);
  EXPECT_EQ(Joined(ErrorLines(instrument->Process().Errors())), "");
}

// ---- through the downconverter ----------------------------------------------------

// A carrier in the downconverter's band reaches the boards as the
// downconverter's IF: FP plans the LO for the nominal frequency and reads
// the carrier back from the IF and the LO (the counter's resolution on the
// divided IF over a 1 ms gate: 64 kHz); its direct port shows the carrier
// itself.
TEST(ThroughTheDownconverter, FpReadsACarrierInItsBandFromTheIf) {
  constexpr double kBandCarrierHz = 10.0002e9;
  auto instrument = OnScreen({"socket_stat=1", "kelvo_sim=1", "board_sim_carrier_hz=10000200000"});
  ScpiClient c(instrument->Port());
  ASSERT_TRUE(c.IsOpen()) << instrument->Problem();
  c.Expect({{":SENS:FP:DCON:FREQ 10e9;:SENS:FP:DCON:FREQ?", "+1.00000000000E+010"}});
  for (const char* input : {"DCON", "DIR"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(c.Ask(std::string(":SENS:DCON:INP ") + input + ";*OPC?"), "+1");
    ASSERT_EQ(Sweep(c, "FP"), "+1");
    const std::vector<double> records = c.Values(":CALC:FP:DATA:RDAT?");
    ASSERT_FALSE(records.empty());
    for (double f : Column(records, 3, 0)) EXPECT_NEAR(f, kBandCarrierHz, 64e3);
    EXPECT_EQ(c.NextError(), "+0,\"No error\"");
  }
  EXPECT_EQ(instrument->Stop(), 0);
  EXPECT_EQ(Joined(ErrorLines(instrument->Process().Errors())), "");
}

// ---- the home's own calibration -----------------------------------------------------

// The factory set fills only what a home lacks: a file of the user's stays
// as it is, a broken one is reported as it always was.
struct HomeFile {
  const char* name;
  const char* file;  // below the home's data root D
  const char* text;  // nullptr: none of the user's
  const char* report;
};

void PrintTo(const HomeFile& row, std::ostream* out) { *out << row.name; }

const HomeFile kHomeFiles[] = {
    {"OwnA2Calibration", "syscal/a2/a2_cfg.xml",
     "<xml_db><Kp><d>1.01</d></Kp><Vop><d>0</d></Vop><Kic><d>1</d></Kic><Ioc><d>0</d></Ioc><Vzero><d>0</d></Vzero>"
     "<Kc1><d>1</d></Kc1><Kc2><d>-1</d></Kc2><Voc><d>0</d></Voc><Vocpos><d>0</d></Vocpos><Vocneg><d>0</d></Vocneg>"
     "</xml_db>",
     nullptr},
    {"BrokenA2Calibration", "syscal/a2/a2_cfg.xml", "<xml_db><Vop><d>0</d></Vop></xml_db>",
     "Invalid syscal data: Invalid syscal data\n  file=\"\\D\\syscal\\a2\\a2_cfg.xml\"\n  tag=\"Kp\"\n"},
    {"BrokenLimits", "limit/selftest.xml", "<xml_db><A1_DCBUS_GND><d>1</d><d>0</d></A1_DCBUS_GND></xml_db>",
     "Invalid power on test data: Invalid power on test data\nA1_DCBUS_GND\n"},
};

class HomeFiles : public ::testing::TestWithParam<HomeFile> {};

TEST_P(HomeFiles, TheUsersFileStaysAndIsReadAsItIs) {
  const HomeFile& row = GetParam();
  Instrument instrument(
      {"socket_stat=1"},
      [&row](const fs::path& home) {
        fs::create_directories((home / "D" / row.file).parent_path());
        std::ofstream(home / "D" / row.file) << row.text;
      },
      Boards::kSimulatedBoards);
  ScpiClient c(instrument.Port());
  ASSERT_TRUE(c.IsOpen()) << instrument.Problem();
  EXPECT_EQ(c.Ask("*RST;*OPC?"), "+1");
  EXPECT_EQ(instrument.Stop(), 0);
  EXPECT_EQ(ReadText(instrument.Home() / "D" / row.file), row.text);
  EXPECT_TRUE(fs::is_regular_file(instrument.Home() / "D" / "syscal" / "a1" / "a1corr.xml")) << "the rest is filled";
  const std::string errors = instrument.Process().Errors();
  if (row.report) {
    EXPECT_NE(errors.find(row.report), std::string::npos) << errors;
  } else {
    EXPECT_EQ(Joined(ErrorLines(errors)), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, HomeFiles, ::testing::ValuesIn(kHomeFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- a box in a sweep ------------------------------------------------------------------

// A board whose receiver delivers nothing makes every trace read raise its
// box ("FetchDdfData Failed"). While remote clients wait for the sweeps
// (session sync), each box is shown (on record on the error stream) and
// waits for a person, but no sweep waits for it: every *OPC? is answered.
TEST(BoxInASweep, ABoxASweepRaisesKeepsNoRemoteClientWaiting) {
  auto instrument = OnScreen({"socket_stat=1", "board_sim_a3_data=0"});
  ScpiClient c(instrument->Port());
  ASSERT_TRUE(c.IsOpen()) << instrument->Problem();
  for (const char* mode : {"SP", "PN", "SP"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Sweep(c, mode), "+1");
  }
  EXPECT_TRUE(instrument->Process().WaitForError("FetchDdfData: FetchDdfData Failed, nwords = 0, nparts = 0",
                                                 torva::test::kStartLimit))
      << instrument->Process().Errors();
  EXPECT_NE(c.Ask("*IDN?").find("Torvax"), std::string::npos);
  EXPECT_EQ(instrument->Stop(), 0);
}

}  // namespace
