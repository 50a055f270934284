// The instrument on simulated boards that fail, as a remote user meets
// them: a receiver that delivers no data (board_sim_a3_data=0), a board
// whose DSP never starts (the home's own analog configuration sends the
// DSP commands to the simulated board's DSP, which runs no program) and
// boards of which one read fails or answers short (board_sim_fail_cmd,
// board_sim_short_cmd), on every call or on its Nth only ("NAME@N").
// What the boards did not do reaches the user as an error, never as
// success: a sweep whose set-up or read failed still ends (its *OPC? is
// answered, no sweep stays running) but with a System error queued and
// its traces as they were, nothing invented shown as measured; a setting
// the hardware refuses answers a System error and reads back as its
// command gave it. What the boards did do is measured as ever. A long FP
// sweep shows its points as they come; when it fails after some of them it
// takes them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/scpi_client.h"
#include "testing/torva_program.h"

namespace {

namespace fs = std::filesystem;
using torva::test::Boards;
using torva::test::ScpiClient;
using Instrument = torva::test::SimulatedInstrument;

constexpr const char* kSystemError = "-310,\"System error\"";
// The simulated source, as torva_conf's defaults give it.
constexpr double kCarrierHz = 1e9;
constexpr double kCarrierDbm = -10;

// ---- the boards ---------------------------------------------------------------------

struct Board {
  const char* name;
  std::vector<std::string> settings;
  const char* analogConfig;  // the home's own ana_cfg.xml; nullptr: none
};

const Board kReceiverWithoutData{"ReceiverWithoutData", {"socket_stat=1", "board_sim_a3_data=0"}, nullptr};
const Board kDspThatNeverStarts{"DspThatNeverStarts",
                                {"socket_stat=1"},
                                "<xml_db><ANA_DSPCMD_TEST_MODE><d>0</d></ANA_DSPCMD_TEST_MODE></xml_db>"};

std::unique_ptr<Instrument> StartOn(const Board& board) {
  return std::make_unique<Instrument>(
      board.settings,
      [&board](const fs::path& home) {
        if (board.analogConfig) std::ofstream(home / "ana_cfg.xml") << board.analogConfig;
      },
      Boards::kSimulatedBoards);
}

// Every error the queue holds, oldest first.
std::vector<std::string> Errors(ScpiClient& c) {
  std::vector<std::string> errors;
  for (std::string e = c.Ask("SYST:ERR?"); e.rfind("+0,", 0) != 0 && errors.size() < 100; e = c.Ask("SYST:ERR?"))
    errors.push_back(e);
  return errors;
}

// What a failed sweep or reset queues: its one System error and nothing
// else.
const std::vector<std::string> kOneSystemError = {kSystemError};

// The two boards' instruments, each started once for a suite's whole
// table.
template <class Row>
class OnFailingBoards : public ::testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
    receiver_ = StartOn(kReceiverWithoutData);
    dsp_ = StartOn(kDspThatNeverStarts);
  }
  static void TearDownTestSuite() {
    for (std::unique_ptr<Instrument>* instrument : {&receiver_, &dsp_}) {
      if (*instrument) {
        EXPECT_EQ((*instrument)->Stop(), 0);
      }
      instrument->reset();
    }
  }

  static std::unique_ptr<Instrument> receiver_;
  static std::unique_ptr<Instrument> dsp_;
};

template <class Row>
std::unique_ptr<Instrument> OnFailingBoards<Row>::receiver_;
template <class Row>
std::unique_ptr<Instrument> OnFailingBoards<Row>::dsp_;

// ---- sweeps -------------------------------------------------------------------------

// A mode as the table sweeps it: what chooses it, its shown power trace (a
// level in dB) and, for a board that measures it, the value that shows it
// was measured.
struct ModeRow {
  const char* name;
  const char* mode;
  const char* setup;       // sent before the sweep; nullptr: none
  const char* powerTrace;  // the trace of levels the sweep feeds
  const char* measured;    // a query of a measured value
  double expected;         // its value on the simulated source
  bool measuresWithoutReceiverData;
};

void PrintTo(const ModeRow& row, std::ostream* out) { *out << row.name; }

const ModeRow kModeRows[] = {
    {"PN", "PN", nullptr, ":CALC:PN:TRAC1:DATA:FDAT?", nullptr, 0, false},
    {"AM", "AM", nullptr, ":CALC:AM:TRAC1:DATA:FDAT?", nullptr, 0, false},
    {"BB", "BB", nullptr, ":CALC:BB:TRAC1:DATA:FDAT?", nullptr, 0, false},
    {"SP", "SP", nullptr, ":CALC:SP:TRAC:DATA:FDAT?", nullptr, 0, false},
    // FP measures through the frequency counter and power detector, not
    // the receiver's data.
    {"FP", "FP", nullptr, ":CALC:FP:TRAC2:DATA:FDAT?", ":CALC:FP:TRAC2:DATA:FDAT?", kCarrierDbm, true},
    {"TrWide", "TR", ":TRIG:TR:SOUR INT", ":CALC:TR:TRAC3:DATA:FDAT?", nullptr, 0, false},
    {"TrNarrow", "TR", ":TRIG:TR:SOUR NVID", ":CALC:TR:TRAC3:DATA:FDAT?", nullptr, 0, false},
};

// Every row on a preset instrument.
class FailingBoardSweeps : public OnFailingBoards<ModeRow> {
 protected:
  // The instrument preset with nothing queued and nothing sweeping.
  static ScpiClient Preset(Instrument& instrument) {
    ScpiClient c(instrument.Port());
    EXPECT_TRUE(c.IsOpen()) << instrument.Problem();
    // A reset leaves every mode single.
    c.Ask("*RST;:ABOR;*OPC?");
    Errors(c);
    return c;
  }

  // The row's sweep on a board that cannot make it: the sweep ends, with
  // its one System error and nothing else queued, nothing left running and the
  // power trace as it was (no level shown as measured), none of it below
  // -300 dB (the level of no power at all). The switch to the row's mode
  // comes first, on its own: its error (the board refuses the mode's
  // references) is the switch's, not the sweep's.
  static void SweepFails(Instrument& instrument, const ModeRow& row) {
    ScpiClient c = Preset(instrument);
    EXPECT_EQ(c.Ask(std::string(":TRIG:MODE ") + row.mode + "1;*OPC?"), "+1");
    Errors(c);
    if (row.setup) c.Expect({{row.setup}});
    const std::vector<double> before = c.Values(row.powerTrace);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(c.SweepOnce(row.mode), "+1");
    EXPECT_EQ(Errors(c), kOneSystemError);
    EXPECT_EQ(c.Ask(":STAT:OPER:COND?"), "+0") << "no sweep runs";
    const std::vector<double> after = c.Values(row.powerTrace);
    EXPECT_EQ(after, before) << "the trace shows nothing new";
    for (double v : after) ASSERT_GT(v, -300) << "a level of no power shown";
  }

};

TEST_P(FailingBoardSweeps, OnAReceiverWithoutDataOnlyWhatNeedsNoDataIsMeasured) {
  const ModeRow& row = GetParam();
  ASSERT_NE(receiver_, nullptr);
  if (!row.measuresWithoutReceiverData) {
    SweepFails(*receiver_, row);
    return;
  }
  ScpiClient c = Preset(*receiver_);
  EXPECT_EQ(c.SweepOnce(row.mode), "+1");
  EXPECT_EQ(Errors(c), std::vector<std::string>{});
  for (double v : c.Values(row.measured)) EXPECT_NEAR(v, row.expected, 0.5);
}

TEST_P(FailingBoardSweeps, OnABoardWhoseDspNeverStartsEverySweepFails) {
  ASSERT_NE(dsp_, nullptr);
  SweepFails(*dsp_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, FailingBoardSweeps, ::testing::ValuesIn(kModeRows),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- one read that fails ------------------------------------------------------------

// A board whose one DSP command (or the simulated downconverter's one
// operation) fails or answers short, as the board simulation's settings
// board_sim_fail_cmd and board_sim_short_cmd make it; the sweep that meets
// it and the queries of what that sweep would show (its traces, the
// carrier, markers and values computed from the traces). An operation
// other than a sweep (a mode switch, the signal search, AFC, the SP
// carrier measurement) may meet it first: it ends with its one error and
// leaves what it would have changed (the queries of kept) as it was; the
// sweep after it then fails too.
struct ReadFaultRow {
  const char* name;
  std::vector<std::string> fault;  // settings beside the simulated boards
  const char* setup;               // sent after the reset; nullptr: none
  const char* mode;                // the mode swept; nullptr: no sweep
  std::vector<std::string> traces;
  const char* operation = nullptr;       // sent before the sweep; nullptr: none
  const char* operationError = nullptr;  // the one error it ends with
  std::vector<std::string> kept = {};    // queries that read as before it
  // A fault of one call only ("NAME@N"): the sweeps before the one that
  // meets it, each after this setting (which shows other values than the
  // setup's); they end without an error, and so does the sweep after it.
  int sweepsBefore = 0;
  const char* earlier = nullptr;
};

void PrintTo(const ReadFaultRow& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> kTrTraces = {":CALC:TR:TRAC1:DATA:FDAT?", ":CALC:TR:TRAC3:DATA:FDAT?"};

// Behind the simulated downconverter, the carrier in its band; with the
// fault of the downconverter's (or a board's) operation name.
const std::vector<std::string> kBehind = {"kelvo_sim=1", "board_sim_carrier_hz=10000200000"};
std::vector<std::string> Behind(const std::string& failing) {
  std::vector<std::string> settings = kBehind;
  settings.push_back("board_sim_fail_cmd=" + failing);
  return settings;
}
// The search's nominal frequency and IF gains differ from what a search
// that succeeds leaves: its carrier's frequency (in the band's top) and
// the lower of each gain and the search's.
constexpr const char* kPnBehind =
    ":SENS:DCON:INP DCON;:SENS:PN:DCON:FREQ 9e9;:DIAG:SERV:KELVO:CHAN1:IFG 40;:DIAG:SERV:KELVO:CHAN2:IFG 40";
constexpr const char* kSpBehind = ":SENS:DCON:INP DCON;:SENS:SP:FREQ:CENT 10.0002e9";
constexpr const char* kTrBehind = ":TRIG:TR:SOUR INT;:SENS:DCON:INP DCON";
constexpr const char* kFpBehind = ":SENS:FP:DCON:FREQ 10e9;:SENS:DCON:INP DCON";
constexpr const char* kSearch = ":SENS:PN:DCON:SSE:EXEC";
constexpr const char* kNoSignalFound = "+111,\"No signal found\"";
constexpr const char* kAfcFailed = "+120,\"AFC failed\"";
constexpr const char* kAfcBehind = ":SENS:DCON:INP DCON;:SOUR:VOLT:CONT:LEV:STAT ON;:SOUR:VOLT:CONT:AFC:TARG 10e9";
constexpr const char* kAfc = ":SOUR:VOLT:CONT:AFC:IMM";
const std::vector<std::string> kAfcKept = {":SOUR:VOLT:CONT:LEV:AMPL?", ":SOUR:VOLT:CONT:AFC:TARG?"};
const std::vector<std::string> kSearchKept = {":SENS:PN:DCON:FREQ?", ":DIAG:SERV:KELVO:CHAN1:IFG?",
                                              ":DIAG:SERV:KELVO:CHAN2:IFG?"};

const ReadFaultRow kReadFaultRows[] = {
    // The narrow sweep is primary; the wide record, read at its end, fails.
    {"TrOtherRecord", {"board_sim_fail_cmd=ReadWtrData"}, ":TRIG:TR:SOUR NVID", "TR", kTrTraces},
    {"ShortSpBlock", {"board_sim_short_cmd=ReadSpData"}, nullptr, "SP", {":CALC:SP:TRAC:DATA:FDAT?"}},
    // The transient set-up answers each record with half its points.
    {"ShortTrNarrowBlock", {"board_sim_short_cmd=GetTrSetupResult"}, ":TRIG:TR:SOUR NVID", "TR", kTrTraces},
    {"ShortTrWideBlock", {"board_sim_short_cmd=GetTrSetupResult"}, ":TRIG:TR:SOUR INT", "TR", kTrTraces},
    // Through the simulated downconverter, whose coefficient read fails.
    {"FpCoefficient",
     {"kelvo_sim=1", "board_sim_carrier_hz=10000200000", "board_sim_fail_cmd=GetCorrValueA"},
     ":SENS:FP:DCON:FREQ 10e9;:SENS:DCON:INP DCON",
     "FP",
     {":CALC:FP:TRAC2:DATA:FDAT?"}},
    {"PnCorrection", {"board_sim_fail_cmd=GetPnSetupFlag"}, nullptr, "PN", {":CALC:PN:TRAC1:DATA:FDAT?"}},
    {"AmCorrection", {"board_sim_fail_cmd=GetPnDecimationScale"}, nullptr, "AM", {":CALC:AM:TRAC1:DATA:FDAT?"}},
    {"FailedStart", {"board_sim_fail_cmd=StartMeasurement"}, nullptr, "SP", {":CALC:SP:TRAC:DATA:FDAT?"}},
    // The carrier's IF through the downconverter, which the noise set-ups
    // measure before their record: no carrier is made up of a frequency
    // the DSP did not give.
    {"PnCarrierThroughTheDownconverter",
     {"kelvo_sim=1", "board_sim_carrier_hz=10000200000", "board_sim_fail_cmd=GetPnRangeValue"},
     ":SENS:PN:DCON:FREQ 10e9;:SENS:DCON:INP DCON",
     "PN",
     {":CALC:PN:TRAC1:DATA:FDAT?"}},
    {"AmCarrierThroughTheDownconverter",
     {"kelvo_sim=1", "board_sim_carrier_hz=10000200000", "board_sim_fail_cmd=GetPnRangeValue"},
     ":SENS:AM:DCON:FREQ 10e9;:SENS:DCON:INP DCON",
     "AM",
     {":CALC:AM:TRAC1:DATA:FDAT?"}},
    // A set-up the DSP did not take: nothing is measured with another.
    {"SpSetup", {"board_sim_fail_cmd=SetupSpSweep"}, nullptr, "SP", {":CALC:SP:TRAC:DATA:FDAT?"}},
    // The second SP sweep's set-up only: the sweeps around it measure.
    {"SpSecondSetupOnly",
     {"board_sim_fail_cmd=SetupSpSweep@2"},
     ":SENS:SP:FREQ:CENT 1.0003e9",
     "SP",
     {":CALC:SP:TRAC:DATA:FDAT?"},
     nullptr,
     nullptr,
     {},
     1,
     ":SENS:SP:FREQ:CENT 1e9"},
    // A busy poll that fails says nothing of the measurement: the sweep
    // ends failed rather than polling for ever.
    {"SpBusyPoll", {"board_sim_fail_cmd=IsMeasBusy"}, nullptr, "SP", {":CALC:SP:TRAC:DATA:FDAT?"}},
    {"TrBusyPoll", {"board_sim_fail_cmd=IsMeasBusy"}, ":TRIG:TR:SOUR INT", "TR", kTrTraces},
    {"PnBusyPoll", {"board_sim_fail_cmd=IsMeasBusyEx"}, nullptr, "PN", {":CALC:PN:TRAC1:DATA:FDAT?"}},
    // The channel state names the corrections: none is chosen by zeros.
    {"SpChannelState", {"board_sim_fail_cmd=GetChannelIfState"}, nullptr, "SP", {":CALC:SP:TRAC:DATA:FDAT?"}},
    // The record read at the sweep's end fails after the set-up read the
    // carrier: the carrier shown stays the one before (written here as a
    // sweep before would have left it, apart from the simulated source's),
    // and so do the markers and the values computed with the carrier.
    {"PnRecord",
     {"board_sim_fail_cmd=ReadPnRawData"},
     ":CALC:PN:DATA:CARR 1.0001E9,-13;:CALC:PN:TRAC1:MARK1:STAT ON;:CALC:PN:TRAC1:FUNC:TYPE INT",
     "PN",
     {":CALC:PN:TRAC1:DATA:FDAT?", ":CALC:PN:DATA:CARR?", ":CALC:PN:TRAC1:MARK1:Y?", ":CALC:PN:TRAC1:FUNC:INT:DATA?",
      ":CALC:PN:TRAC1:FUNC:AVAR:DATA? 1E-3,1E6"}},
    {"AmRecord",
     {"board_sim_fail_cmd=ReadAmRawData"},
     ":CALC:AM:DATA:CARR 1.0001E9,-13;:CALC:AM:TRAC1:MARK1:STAT ON",
     "AM",
     {":CALC:AM:TRAC1:DATA:FDAT?", ":CALC:AM:DATA:CARR?", ":CALC:AM:TRAC1:MARK1:Y?"}},
    // The first sweep behind the downconverter after the reset sets its
    // reference (SP, TR, FP) and TR its LOs.
    {"SpDconvReference", Behind("SetReferenceMode"), kSpBehind, "SP", {":CALC:SP:TRAC:DATA:FDAT?"}},
    {"TrDconvReference", Behind("SetReferenceMode"), kTrBehind, "TR", kTrTraces},
    {"FpDconvReference", Behind("SetReferenceMode"), kFpBehind, "FP", {":CALC:FP:TRAC2:DATA:FDAT?"}},
    {"TrDconvLo", Behind("SetLoFrequencies"), kTrBehind, "TR", kTrTraces},
    // A mode switch whose reference selection the board does not take:
    // neither it nor a sweep of the mode it switched to measures against
    // references nobody selected.
    {"SwitchRef1", {"board_sim_fail_cmd=SetRef1External"}, nullptr, "SP", {":CALC:SP:TRAC:DATA:FDAT?"}, ":TRIG:MODE SP1",
     kSystemError},
    {"SwitchRef2", {"board_sim_fail_cmd=SetRef2External"}, nullptr, "SP", {":CALC:SP:TRAC:DATA:FDAT?"}, ":TRIG:MODE SP1",
     kSystemError},
    {"SwitchApply", {"board_sim_fail_cmd=ApplyRefSelection"}, nullptr, "SP", {":CALC:SP:TRAC:DATA:FDAT?"}, ":TRIG:MODE SP1",
     kSystemError},
    // The signal search: nothing found, the nominal frequency and the IF
    // gains as they were.
    {"SearchLockClear", Behind("ClearPnLock"), kPnBehind, nullptr, {}, kSearch, kNoSignalFound, kSearchKept},
    {"SearchTestState", Behind("GetTestpassfail"), kPnBehind, nullptr, {}, kSearch, kNoSignalFound, kSearchKept},
    {"SearchGainRead", Behind("GetChannelIfgain"), kPnBehind, nullptr, {}, kSearch, kNoSignalFound,
     {":SENS:PN:DCON:FREQ?"}},
    {"SearchGainWrite", Behind("SetIfGainBoth"), kPnBehind, nullptr, {}, kSearch, kNoSignalFound, kSearchKept},
    {"SearchIfLevel", Behind("GetChannelIflevel"), kPnBehind, nullptr, {}, kSearch, kNoSignalFound, kSearchKept},
    // AFC and the SP carrier measurement search first.
    {"AfcSearch", Behind("ClearPnLock"), kAfcBehind, nullptr, {}, kAfc, kAfcFailed, kAfcKept},
    {"AfcPoint", Behind("MeasureFpPoint"), kAfcBehind, nullptr, {}, kAfc, kAfcFailed, kAfcKept},
    // The AFC run before a sweep, on: a point it could not measure fails
    // the sweep, which is not set up.
    {"AfcBeforeSweep",
     {"board_sim_fail_cmd=MeasureFpPoint"},
     ":SOUR:VOLT:CONT:LEV:STAT ON;:SOUR:VOLT:CONT:AFC:STAT ON",
     "PN",
     {":CALC:PN:TRAC1:DATA:FDAT?"}},
    {"SpCarrierSearch", Behind("ClearPnLock"), ":SENS:DCON:INP DCON;:SENS:SP:CARR:FREQ 10e9", nullptr, {},
     ":SENS:SP:CARR:SET:CENT 1", kNoSignalFound, {":SENS:SP:FREQ:CENT?", ":SENS:SP:CARR:FREQ?"}},
    // A reset whose DSP, FP or downconverter reset the board does not take
    // goes through to its end (every setting preset) and answers one
    // System error.
    {"ResetOfTheDsp", {"board_sim_fail_cmd=ResetDsp"}, ":SENS:PN:FREQ:STOP 2e6", nullptr, {}, "*RST", kSystemError,
     {}},
    {"ResetOfTheFp", {"board_sim_fail_cmd=ResetFp"}, ":SENS:PN:FREQ:STOP 2e6", nullptr, {}, "*RST", kSystemError, {}},
    {"ResetOfTheDownconverter", Behind("SetReset"), ":SENS:PN:FREQ:STOP 2e6", nullptr, {}, "*RST", kSystemError, {}},
    // The FP one-point test the hardware did not measure keeps the point
    // before it.
    {"FpPoint", Behind("GetFpPointResult"), kFpBehind, nullptr, {}, ":DIAG:FPP:MEAS", kSystemError,
     {":DIAG:FPP:DATA1?", ":DIAG:FPP:DATA2?"}},
    // A drift correction the DSP did not acquire stays off.
    {"CorrectionAcquire", Behind("AcquireCtrlVoltCorr"), ":SOUR:VOLT:CONT:CORR:STAT OFF", nullptr, {},
     ":SOUR:VOLT:CONT:CORR:COLL:ACQ", kSystemError, {":SOUR:VOLT:CONT:CORR:STAT?"}},
};

class OneFailingRead : public ::testing::TestWithParam<ReadFaultRow> {};

// The operation ends with its one error and what it would have changed as
// it was; the sweep ends (its *OPC? answered, no sweep left running) with
// one System error queued and every trace it would have fed as it was: no
// value of either is shown as measured.
TEST_P(OneFailingRead, EndsFailedWithNothingOfItShown) {
  const ReadFaultRow& row = GetParam();
  std::vector<std::string> settings = {"socket_stat=1"};
  settings.insert(settings.end(), row.fault.begin(), row.fault.end());
  Instrument instrument(settings, {}, Boards::kSimulatedBoards);
  ScpiClient c(instrument.Port());
  ASSERT_TRUE(c.IsOpen()) << instrument.Problem();
  c.Ask("*RST;:ABOR;*OPC?");
  Errors(c);
  for (int sweep = 0; sweep < row.sweepsBefore; ++sweep) {
    EXPECT_EQ(c.Ask(std::string(row.earlier) + ";*OPC?"), "+1");
    EXPECT_EQ(c.SweepOnce(row.mode), "+1");
    EXPECT_EQ(Errors(c), std::vector<std::string>{}) << "sweep " << sweep + 1 << " is before the failing call";
  }
  if (row.setup) {
    EXPECT_EQ(c.Ask(std::string(row.setup) + ";*OPC?"), "+1");
  }
  std::vector<std::vector<double>> before;
  for (const std::string& trace : row.traces) {
    before.push_back(c.Values(trace));
    ASSERT_FALSE(before.back().empty()) << trace;
  }
  std::vector<std::string> keptBefore;
  for (const std::string& query : row.kept) keptBefore.push_back(c.Ask(query));
  if (row.operation) {
    ASSERT_NE(row.operationError, nullptr) << "an operation that fails ends with an error";
    EXPECT_EQ(c.Ask(std::string(row.operation) + ";*OPC?"), "+1");
    EXPECT_EQ(Errors(c), std::vector<std::string>{row.operationError}) << row.operation;
  }
  if (row.mode) {
    EXPECT_EQ(c.SweepOnce(row.mode), "+1");
    EXPECT_EQ(Errors(c), std::vector<std::string>{kSystemError});
  }
  EXPECT_EQ(c.Ask(":STAT:OPER:COND?"), "+0") << "no sweep runs";
  for (size_t i = 0; i < row.traces.size(); ++i) EXPECT_EQ(c.Values(row.traces[i]), before[i]) << row.traces[i];
  for (size_t i = 0; i < row.kept.size(); ++i) EXPECT_EQ(c.Ask(row.kept[i]), keptBefore[i]) << row.kept[i];
  if (row.sweepsBefore > 0) {
    // The call after the failing one runs: the next sweep measures.
    EXPECT_EQ(c.SweepOnce(row.mode), "+1");
    EXPECT_EQ(Errors(c), std::vector<std::string>{});
    for (size_t i = 0; i < row.traces.size(); ++i) EXPECT_NE(c.Values(row.traces[i]), before[i]) << row.traces[i];
  }
  EXPECT_EQ(instrument.Stop(), 0);
  const std::string errors = instrument.Process().Errors();
  EXPECT_EQ(errors.find("left out"), std::string::npos) << "the fault is the simulation's: " << errors;
}

INSTANTIATE_TEST_SUITE_P(Faults, OneFailingRead, ::testing::ValuesIn(kReadFaultRows),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- blocks as they come ------------------------------------------------------------

// An FP sweep through the simulated downconverter that takes long enough to
// be watched: many points, each after the longest dwell, its blocks coming
// as the points are measured, each spanning the points done so far (each
// point read with a correction read of the downconverter). Trace 2 shows
// the power, held at its maximum and averaged.
constexpr const char* kLongFpSweep =
    ":SENS:FP:DCON:FREQ 10e9;:SENS:DCON:INP DCON;:SOUR:FP:SWE:POIN 201;:SENS:FP:SWE:DWEL 1;"
    ":CALC:FP:TRAC2:HOLD MAX;:SENS:FP:AVER:COUN 4;:SENS:FP:AVER:STAT ON;:CALC:FP:TRAC2:MARK1:STAT ON";
constexpr size_t kLongFpPoints = 201;
// The level the traces show before the sweep, as a sweep before could
// have left it: far from the simulated source's.
constexpr double kLevelBefore = -50;

// What the FP instrument shows of its sweeps.
struct FpShown {
  std::vector<double> power;
  std::vector<double> held;
  std::vector<double> raw;
  std::vector<double> marker;
  bool operator==(const FpShown&) const = default;
};

void PrintTo(const FpShown& shown, std::ostream* out) {
  *out << "power " << torva::test::Text(shown.power) << " held " << torva::test::Text(shown.held) << " marker "
       << torva::test::Text(shown.marker);
}

FpShown FpShownBy(ScpiClient& c) {
  return {c.Values(":CALC:FP:TRAC2:DATA:FDAT?"), c.Values(":CALC:FP:TRAC2:DATA:HDAT?"), c.Values(":CALC:FP:DATA:RDAT?"),
          c.Values(":CALC:FP:TRAC2:MARK1:Y?")};
}

// The sweep, and the fault it meets (empty: none): the Nth correction read
// of the downconverter, which comes after the first blocks (the first
// blocks read fewer points than that, together).
struct BlockSweepRow {
  const char* name;
  const char* fault;
};

void PrintTo(const BlockSweepRow& row, std::ostream* out) { *out << row.name; }

const BlockSweepRow kBlockSweepRows[] = {
    {"Measured", ""},
    {"FailingAfterSomeBlocks", "board_sim_fail_cmd=GetCorrValueA@300"},
};

class BlocksAsTheyCome : public ::testing::TestWithParam<BlockSweepRow> {};

// The trace shows the first points while the sweep goes on (one answer
// shows measured points at its start and the level before at its end); a
// sweep that then fails ends with one System error and leaves everything
// as it found it (the traces, the held trace, the raw data the averaging
// holds, the marker), one that does not shows every point measured.
TEST_P(BlocksAsTheyCome, ShowTheFirstPointsBeforeTheSweepEnds) {
  const BlockSweepRow& row = GetParam();
  std::vector<std::string> settings = {"socket_stat=1", "kelvo_sim=1", "board_sim_carrier_hz=10000200000"};
  if (*row.fault) settings.emplace_back(row.fault);
  Instrument instrument(settings, {}, Boards::kSimulatedBoards);
  ScpiClient c(instrument.Port());
  ASSERT_TRUE(c.IsOpen()) << instrument.Problem();
  c.Ask("*RST;:ABOR;*OPC?");
  EXPECT_EQ(c.Ask(std::string(kLongFpSweep) + ";*OPC?"), "+1");
  const std::string before = torva::test::Text(std::vector<double>(kLongFpPoints, kLevelBefore));
  // The held trace first: writing it replays the trace against it.
  EXPECT_EQ(c.ErrorOf(":CALC:FP:TRAC2:DATA:HDAT " + before + ";:CALC:FP:TRAC2:DATA:FDAT " + before), "+0");
  Errors(c);
  const FpShown shownBefore = FpShownBy(c);
  ASSERT_EQ(shownBefore.power.size(), kLongFpPoints);

  ASSERT_TRUE(c.Send(":TRIG:MODE FP1;:INIT:FP:CONT OFF;:INIT:FP:IMM\n"));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<double> power = c.Values(":CALC:FP:TRAC2:DATA:FDAT?");
  while (!power.empty() && power.front() == kLevelBefore && std::chrono::steady_clock::now() < limit)
    power = c.Values(":CALC:FP:TRAC2:DATA:FDAT?");
  ASSERT_EQ(power.size(), kLongFpPoints);
  EXPECT_NEAR(power.front(), kCarrierDbm, 1) << "the first point is shown measured";
  EXPECT_EQ(power.back(), kLevelBefore) << "while the last one is still to come";

  EXPECT_EQ(c.AskUntil(":STAT:OPER:COND?", "+0", std::chrono::minutes(1)), "+0") << "the sweep ends";
  if (*row.fault) {
    EXPECT_EQ(Errors(c), std::vector<std::string>{kSystemError});
    EXPECT_EQ(FpShownBy(c), shownBefore) << "nothing of the failed sweep";
  } else {
    EXPECT_EQ(Errors(c), std::vector<std::string>{});
    for (double v : c.Values(":CALC:FP:TRAC2:DATA:FDAT?")) ASSERT_NEAR(v, kCarrierDbm, 1);
  }
  EXPECT_EQ(instrument.Stop(), 0);
}

// The operations of the rows that keep values, on the same boards without
// the fault: each succeeds and changes what its row keeps, so that the
// row's kept values tell a failed operation from one that went through.
TEST(FaultFreeOperations, ChangeWhatTheirRowsKeep) {
  std::vector<std::string> settings = {"socket_stat=1"};
  settings.insert(settings.end(), kBehind.begin(), kBehind.end());
  Instrument instrument(settings, {}, Boards::kSimulatedBoards);
  ScpiClient c(instrument.Port());
  ASSERT_TRUE(c.IsOpen()) << instrument.Problem();
  for (const ReadFaultRow& row : kReadFaultRows) {
    if (row.kept.empty()) continue;
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.fault.size(), kBehind.size() + 1);
    ASSERT_TRUE(std::equal(kBehind.begin(), kBehind.end(), row.fault.begin())) << "the row's boards are these";
    c.Ask("*RST;:ABOR;*OPC?");
    Errors(c);
    if (row.setup) {
      EXPECT_EQ(c.Ask(std::string(row.setup) + ";*OPC?"), "+1");
    }
    std::vector<std::string> before, after;
    for (const std::string& query : row.kept) before.push_back(c.Ask(query));
    EXPECT_EQ(c.Ask(std::string(row.operation) + ";*OPC?"), "+1");
    EXPECT_EQ(Errors(c), std::vector<std::string>{});
    for (const std::string& query : row.kept) after.push_back(c.Ask(query));
    EXPECT_NE(after, before);
  }
  EXPECT_EQ(instrument.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(FpSweeps, BlocksAsTheyCome, ::testing::ValuesIn(kBlockSweepRows),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- settings -----------------------------------------------------------------------

// A setting of the DC sources or the attenuator, the error its command
// answers on the board whose DSP never starts (the receiver's data play no
// part in them: that board takes them all) and what it reads back (as the
// command gave it: the stored setting, which the next change or reset
// sends again).
struct SettingRow {
  const char* name;
  const char* command;
  const char* query;
  const char* readBack;
  const char* errorWithoutDsp = "-310";
};

void PrintTo(const SettingRow& row, std::ostream* out) { *out << row.name; }

const SettingRow kSettingRows[] = {
    {"PowerLevel", ":SOUR:VOLT:POW:LEV:AMPL 5", ":SOUR:VOLT:POW:LEV:AMPL?", "+5.00000000000E+000"},
    {"PowerState", ":SOUR:VOLT:POW:LEV:STAT ON", ":SOUR:VOLT:POW:LEV:STAT?", "1"},
    {"ControlLevel", ":SOUR:VOLT:CONT:LEV:AMPL 2.5", ":SOUR:VOLT:CONT:LEV:AMPL?", "+2.50000000000E+000"},
    {"PowerHighLimit", ":SOUR:VOLT:POW:LIM:HIGH 12", ":SOUR:VOLT:POW:LIM:HIGH?", "+1.20000000000E+001"},
    // The controller keeps the delay until an output is driven.
    {"PowerDelay", ":SOUR:VOLT:POW:DEL 0.5", ":SOUR:VOLT:POW:DEL?", "+5.00000000000E-001", "+0"},
    {"Attenuator", ":SENS:ATT:LEV 20", ":SENS:ATT:LEV?", "+2.00000000000E+001"},
};

class FailingBoardSettings : public OnFailingBoards<SettingRow> {
 protected:
  // The setting on a preset instrument: the error it answers and its read-back.
  static void Set(Instrument& instrument, const SettingRow& row, const char* error) {
    ScpiClient c(instrument.Port());
    ASSERT_TRUE(c.IsOpen()) << instrument.Problem();
    c.Ask("*RST;:ABOR;*OPC?");
    Errors(c);
    c.Expect({{row.command, nullptr, error}, {row.query, row.readBack}});
  }

};

// The receiver's data play no part in these settings: they are taken.
TEST_P(FailingBoardSettings, AReceiverWithoutDataTakesThem) {
  ASSERT_NE(receiver_, nullptr);
  Set(*receiver_, GetParam(), "+0");
}

TEST_P(FailingBoardSettings, ABoardWhoseDspNeverStartsRefusesThemWithASystemError) {
  ASSERT_NE(dsp_, nullptr);
  Set(*dsp_, GetParam(), GetParam().errorWithoutDsp);
}

INSTANTIATE_TEST_SUITE_P(Settings, FailingBoardSettings, ::testing::ValuesIn(kSettingRows),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- service operations -------------------------------------------------------------

// A service command or diagnostic operation whose board command fails on
// every call answers the System error (and a refused set reads back as the
// board holds it); with the board answering it is taken without an error.
struct ServiceRow {
  const char* name;
  const char* fault;    // the board command failed on every call
  const char* command;  // sent after a reset
  const char* query;    // then asked, or nullptr
  const char* answer;   // its answer with the fault
};

void PrintTo(const ServiceRow& row, std::ostream* out) { *out << row.name; }

const ServiceRow kServiceRows[] = {
    {"PllThreshold", "board_sim_fail_cmd=SetPllThreshold", ":DIAG:SERV:PN:PLL:THR 50", ":DIAG:SERV:PN:PLL:THR?",
     "+1.00000000000E+002"},
    {"ReloadLoopParameters", "board_sim_fail_cmd=SetPnLoopParams", ":DIAG:ANAL:REL", nullptr, nullptr},
    {"ReloadCorrectionLevels", "board_sim_fail_cmd=SetRfCorrLevels", ":DIAG:ANAL:REL", nullptr, nullptr},
    {"PnTest", "board_sim_fail_cmd=RunPnTest", ":DIAG:MISC:PN:TEST 1", nullptr, nullptr},
};

class FailingServiceCommands : public ::testing::TestWithParam<ServiceRow> {};

TEST_P(FailingServiceCommands, AnswerTheSystemErrorOnlyWhenTheBoardRefuses) {
  const ServiceRow& row = GetParam();
  for (const bool failing : {false, true}) {
    std::vector<std::string> settings = {"socket_stat=1"};
    if (failing) settings.emplace_back(row.fault);
    Instrument instrument(settings, {}, Boards::kSimulatedBoards);
    ScpiClient c(instrument.Port());
    ASSERT_TRUE(c.IsOpen()) << instrument.Problem();
    c.Ask("*RST;:ABOR;*OPC?");
    Errors(c);
    SCOPED_TRACE(failing ? "failing" : "answering");
    EXPECT_EQ(c.ErrorOf(row.command).substr(0, 4), failing ? "-310" : "+0");
    if (row.query && failing) {
      EXPECT_EQ(c.Ask(row.query), row.answer);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Service, FailingServiceCommands, ::testing::ValuesIn(kServiceRows),
                         [](const auto& row) { return std::string(row.param.name); });

// What a reset sent that the DSP refused (the PN loop parameters) is sent
// again before the next sweep: refused again, the sweep fails with its
// System error instead of measuring on the values before the reset; with
// the DSP taking them the sweep measures.
TEST(RefusedResetSettings, AreSentAgainBeforeTheNextSweep) {
  for (const bool refusing : {false, true}) {
    SCOPED_TRACE(refusing ? "refusing" : "taking");
    std::vector<std::string> settings = {"socket_stat=1"};
    if (refusing) settings.emplace_back("board_sim_fail_cmd=SetPnLoopParams");
    Instrument instrument(settings, {}, Boards::kSimulatedBoards);
    ScpiClient c(instrument.Port());
    ASSERT_TRUE(c.IsOpen()) << instrument.Problem();
    c.Ask("*RST;:ABOR;*OPC?");
    Errors(c);
    ASSERT_EQ(c.Ask("*RST;*OPC?"), "+1");
    EXPECT_EQ(Errors(c), refusing ? std::vector<std::string>{kSystemError} : std::vector<std::string>{});
    for (int sweep = 1; sweep <= 2; ++sweep) {
      EXPECT_EQ(c.SweepOnce("PN"), "+1");
      EXPECT_EQ(Errors(c), refusing ? std::vector<std::string>{kSystemError} : std::vector<std::string>{}) << sweep;
    }
  }
}

// A reset and a preset of a board that refuses their settings go through
// to the end (every setting preset) and then answer one System error. A
// preset sweeps every mode continuously: the active one's sweep, which the
// board does not start, is stopped at once, and the board that does not
// stop it is a System error of the stop.
struct ResetRow {
  const char* reset;
  std::vector<std::string> errors;
};

TEST(FailingBoardResets, GoThroughAndThenAnswerASystemError) {
  std::unique_ptr<Instrument> instrument = StartOn(kDspThatNeverStarts);
  ScpiClient c(instrument->Port());
  ASSERT_TRUE(c.IsOpen()) << instrument->Problem();
  c.Ask("*RST;:ABOR;*OPC?");
  Errors(c);
  const ResetRow rows[] = {{"*RST", kOneSystemError}, {":SYST:PRES", {kSystemError, kSystemError}}};
  for (const ResetRow& row : rows) {
    SCOPED_TRACE(row.reset);
    c.Expect({{":SOUR:VOLT:POW:LIM:HIGH 12;:SENS:ATT:LEV 20", nullptr, "-310"}});
    Errors(c);
    EXPECT_EQ(c.Ask(std::string(row.reset) + ";:INIT:PN:CONT OFF;:ABOR;*OPC?"), "+1");
    EXPECT_EQ(Errors(c), row.errors);
    c.Expect({{":SOUR:VOLT:POW:LIM:HIGH?", "+1.60000000000E+001"}, {":SENS:ATT:LEV?", "+5.00000000000E+000"}});
  }
  EXPECT_EQ(instrument->Stop(), 0);
}

// The start's log once it holds text (the start's last step logs its time
// as the message loop begins); empty when it does not within a minute.
std::string StartLogOnceItHolds(const fs::path& home, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  do {
    std::ifstream in(home / "log" / "init_log.txt");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (log.find(text) != std::string::npos) return log;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return "";
}

// A reset setting the boards refuse at the start: the start goes on, shows
// its System error (its log says why) and queues it only for the clients
// connected while it ran, so that a client that connects once the start
// is over starts with an empty error queue.
TEST(FailingBoardStart, AClientConnectingAfterTheStartFindsNoStartError) {
  Instrument instrument({"socket_stat=1", "board_sim_fail_cmd=SetInputAttenuation"}, nullptr,
                        Boards::kSimulatedBoards);
  ASSERT_NE(instrument.Port(), 0) << instrument.Problem();
  const std::string log = StartLogOnceItHolds(instrument.Home(), "PreMessageLoop");
  ASSERT_NE(log, "") << "the start did not end";
  EXPECT_NE(log.find("The hardware refused settings of the start's preset"), std::string::npos);
  ScpiClient c(instrument.Port());
  ASSERT_TRUE(c.IsOpen());
  EXPECT_EQ(Errors(c), std::vector<std::string>{});
  EXPECT_EQ(instrument.Stop(), 0);
}

// The downconverter's automatic connection check run once from off, on a
// downconverter whose reset fails: the check's re-initialisation is
// refused, and the check ends off as it began; switched on, refused, it
// stays off too.
TEST(FailingDownconverter, ARefusedConnectionCheckLeavesTheAutomaticCheckAsItWas) {
  Instrument instrument({"socket_stat=1", "kelvo_sim=1", "board_sim_fail_cmd=SetReset"}, nullptr,
                        Boards::kSimulatedBoards);
  ScpiClient c(instrument.Port());
  ASSERT_TRUE(c.IsOpen()) << instrument.Problem();
  Errors(c);
  c.Expect({{":DIAG:SERV:KELVO:CCH:AUTO OFF"},
            {":DIAG:SERV:KELVO:CCH:AUTO ONCE", nullptr, "-310"},
            {":DIAG:SERV:KELVO:CCH:AUTO?", "OFF"},
            {":DIAG:SERV:KELVO:CCH:AUTO ON", nullptr, "-310"},
            {":DIAG:SERV:KELVO:CCH:AUTO?", "OFF"}});
  EXPECT_EQ(Errors(c), std::vector<std::string>{});
  EXPECT_EQ(instrument.Stop(), 0);
}

}  // namespace
