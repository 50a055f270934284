// The fault matrix of every operation a user starts that sends board
// commands (support/fault_matrix.h): each mode's sweep after another
// setting of it, repeated, the first after a reset and after a mode
// switch, continuous, through the downconverter and the external mixer and
// in the modes' other forms; the mode switches, the signal search, the AFC
// and the SP carrier measurement; *RST, the preset with its first sweep, a
// state recall, the start (its resets, power-on tests, preset and first
// measurement), the power-on self test, the FP one-point test, the
// control-voltage correction, the manual downconverter settings, the
// external mixer and the downconverter's automatic connection check. Each
// row is a test of its own, on a registry of its own, so that the rows run
// in parallel.
//
// Each row's table (row, command, fault, how the cell ended, its time) is
// printed and written to the build's fault_matrix folder, where scripts/test
// reads the summaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "kernel/kelvox_firmware.h"
#include "support/fault_matrix.h"
#include "support/simulated_boards.h"
#include "testing/scpi_client.h"

namespace {

using apptest::BoardCommand;
using apptest::CellFault;
using apptest::CommandFaults;
using apptest::Continuous;
using apptest::FailedShows;
using apptest::FaultCalls;
using apptest::FaultKind;
using apptest::MatrixCell;
using apptest::MatrixRow;
using apptest::MatrixStep;
using apptest::kSystemError;
using apptest::Message;
using apptest::MessageSweeping;
using apptest::OperationMatrix;
using apptest::SimulatedBoards;
using apptest::Startup;
using apptest::Sweep;
using apptest::Unchanged;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A sweep not ended by then never ends.
constexpr auto kSweepLimit = 60s;
// The input path without the downconverter, through it, and through it
// with the external mixer.
constexpr const char* kDirect = "*RST;:ABOR;:SENS:DCON:INP DIR;STAT OFF";
constexpr const char* kThroughDownconverter = "*RST;:ABOR;:SENS:DCON:INP DCON";
constexpr const char* kMixer = "*RST;:ABOR;:SENS:DCON:INP DCON;MEXT ON";

std::string With(const char* path, const std::string& more) {
  return std::string(path) + (more.empty() ? "" : ";" + more);
}
std::string Direct(const std::string& more) { return With(kDirect, more); }
std::string ThroughDownconverter(const std::string& more) { return With(kThroughDownconverter, more); }
std::string ThroughMixer(const std::string& more) { return With(kMixer, more); }

// A marker on the mode's first trace, whose read-outs the rows show.
std::string Marked(const std::string& mode) { return ":CALC:" + mode + ":TRAC1:MARK1:STAT ON"; }

// What a mode's sweep shows: its traces, its raw data, its marker and the
// carrier it measured.
std::vector<std::string> Shown(const std::string& mode, int traces) {
  std::vector<std::string> queries;
  for (int t = 1; t <= traces; ++t)
    queries.push_back(":CALC:" + mode + ":TRAC" + std::to_string(t) + ":DATA:FDAT?");
  queries.push_back(":CALC:" + mode + (mode == "TR" ? ":NARR" : "") + ":DATA:RDAT?");
  if (mode == "TR") queries.push_back(":CALC:TR:WIDE:DATA:RDAT?");
  queries.push_back(":CALC:" + mode + ":TRAC1:MARK1:X?");
  queries.push_back(":CALC:" + mode + ":TRAC1:MARK1:Y?");
  if (mode == "PN" || mode == "AM") queries.push_back(":CALC:" + mode + ":DATA:CARR?");
  return queries;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The modes' set-ups (a marker on), what their sweeps show, and a setting
// of each with another value.
struct ModeSetup {
  const char* mode;
  std::string setup;
  std::vector<std::string> shown;
  const char* leaf;
  const char* other;
};
const std::string kTrSetup = ":SENS:TR:NARR:FREQ:TARG 1e9;PREF 1e9";
const ModeSetup kPn{"PN", Direct(Marked("PN")), Shown("PN", 1), ":SENS:PN:FREQ:STOP", "2e6"};
const ModeSetup kSp{"SP", Direct(":SENS:SP:FREQ:CENT 1e9;" + Marked("SP")), Shown("SP", 1), ":SENS:SP:FREQ:CENT",
                    "1.0003e9"};
const ModeSetup kFp{"FP", Direct(Marked("FP")), Shown("FP", 4), ":SOUR:FP:SWE:POIN", "11"};
const ModeSetup kTr{"TR", Direct(kTrSetup + ";:TRIG:TR:SOUR INT;" + Marked("TR")), Shown("TR", 4),
                    ":SENS:TR:WIDE:TIME:SPAN", "0.0005"};
const ModeSetup kAm{"AM", Direct(Marked("AM")), Shown("AM", 1), ":SENS:AM:FREQ:STOP", "2e6"};
const ModeSetup kBb{"BB", Direct(Marked("BB")), Shown("BB", 1), ":SENS:BB:FREQ:STOP", "2e6"};

// The set-up's commands after the reset and input path.
std::string Own(const ModeSetup& m) { return m.setup.substr(std::string(kDirect).size() + 1); }

// A sweep after the mode swept another value of a setting.
MatrixRow SweepRow(const char* name, const char* mode, std::string setup, const char* leaf, const char* other,
                   bool downconverter = false, double otherShiftHz = 1e5) {
  const int traces = std::string(mode) == "FP" || std::string(mode) == "TR" ? 4 : 1;
  return {name,        "sweep",     mode, downconverter, std::move(setup) + ";" + Marked(mode), leaf, other, {},
          Sweep(mode), Shown(mode, traces), true, otherShiftHz, true, true, {kSystemError}, FailedShows::kOperation};
}

// A sweep row through the external mixer: its commands' second calls are
// the downconverter row's.
MatrixRow MixerRow(const char* name, const char* mode, std::string setup, const char* leaf, const char* other) {
  MatrixRow row = SweepRow(name, mode, std::move(setup), leaf, other, true, 2e8);
  row.laterPolls = false;
  return row;
}

MatrixRow ContinuousRow(MatrixRow row, const char* name) {
  row.name = name;
  row.operation = "continuous sweep";
  row.run = Continuous(row.mode);
  row.laterPolls = false;
  return row;
}

// The same sweep again, only the carrier moved since the one before.
MatrixRow RepeatedRow(const char* name, const ModeSetup& m) {
  return {name, "repeated sweep", m.mode, false, m.setup, nullptr, nullptr, {Sweep(m.mode, true)},
          Sweep(m.mode), m.shown, true, 1e5, false, true, {kSystemError}, FailedShows::kOperation};
}

// The first sweep after a reset (which the set-up starts with).
MatrixRow AfterResetRow(const char* name, const ModeSetup& m) {
  return {name, "first sweep after *RST", m.mode, false, m.setup, m.leaf, m.other, {Message(m.setup)},
          Sweep(m.mode), m.shown, true, 1e5, false, true, {kSystemError}, FailedShows::kOperation};
}

// The first sweep of a mode after another mode swept.
MatrixRow AfterSwitchRow(const char* name, const ModeSetup& from, const ModeSetup& to) {
  return {name,           "first sweep after a mode switch",
          to.mode,        false,
          Direct(Own(from) + ";" + Own(to)),
          to.leaf,        to.other,
          {Sweep(from.mode)},
          Sweep(to.mode), Joined(to.shown, from.shown),
          true,           1e5,
          false,          true,
          {kSystemError}, FailedShows::kOperation};
}

// The switch itself, from a mode that swept last; it changes the
// hardware's set-up only. Only the switches into PN and SP send commands.
MatrixRow SwitchRow(const char* name, const ModeSetup& from, const ModeSetup& to) {
  return {name, "mode switch", to.mode, false, Direct(Own(from) + ";" + Own(to)), nullptr, nullptr,
          {Sweep(to.mode), Sweep(from.mode)}, Message(":TRIG:MODE " + std::string(to.mode) + "1"),
          Joined(to.shown, from.shown), false};
}

const MatrixRow kSweeps[] = {
    SweepRow("Sp", "SP", Direct(":SENS:SP:FREQ:CENT 1e9"), ":SENS:SP:FREQ:CENT", "1.0003e9"),
    SweepRow("SpDownconverter", "SP", ThroughDownconverter(":SENS:SP:FREQ:CENT 10.0002e9"), ":SENS:SP:FREQ:CENT",
             "10.2002e9", true),
    MixerRow("SpMixer", "SP", ThroughMixer(":SENS:SP:FREQ:CENT 10.0002e9"), ":SENS:SP:FREQ:CENT", "10.2002e9"),
    SweepRow("SpBaseband", "SP", Direct(":DIAG:SERV:SP:BAS ON"), ":SENS:SP:FREQ:STOP", "5e6"),
    SweepRow("TrWide", "TR", Direct(kTrSetup + ";:TRIG:TR:SOUR INT"), ":SENS:TR:WIDE:TIME:SPAN", "0.0005"),
    SweepRow("TrNarrow", "TR", Direct(kTrSetup + ";:TRIG:TR:SOUR NVID"), ":SENS:TR:NARR:TIME:SPAN", "0.0005"),
    SweepRow("TrExternal", "TR", Direct(kTrSetup + ";:TRIG:TR:SOUR EXT"), ":SENS:TR:WIDE:TIME:SPAN", "0.0005"),
    SweepRow("TrWideDownconverter", "TR",
             ThroughDownconverter(":SENS:TR:NARR:FREQ:TARG 10.0002e9;PREF 10.0002e9;:TRIG:TR:SOUR INT"),
             ":SENS:TR:WIDE:TIME:SPAN", "0.0005", true),
    SweepRow("TrNarrowDownconverter", "TR",
             ThroughDownconverter(":SENS:TR:NARR:FREQ:TARG 10.0002e9;PREF 10.0002e9;:TRIG:TR:SOUR NVID"),
             ":SENS:TR:NARR:TIME:SPAN", "0.0005", true),
    SweepRow("Pn", "PN", Direct(""), ":SENS:PN:FREQ:STOP", "2e6"),
    SweepRow("PnWideCapture", "PN", Direct(":SENS:PN:CRAN WIDE"), ":SENS:PN:FREQ:STOP", "2e6"),
    SweepRow("PnDownconverter", "PN", ThroughDownconverter(":SENS:PN:DCON:FREQ 10e9"), ":SENS:PN:DCON:FREQ",
             "10.2e9", true, 2e8),
    MixerRow("PnMixer", "PN", ThroughMixer(":SENS:PN:DCON:FREQ 10e9"), ":SENS:PN:DCON:FREQ", "10.2e9"),
    SweepRow("Am", "AM", Direct(""), ":SENS:AM:FREQ:STOP", "2e6"),
    SweepRow("AmFast", "AM", Direct(":SENS:AM:FAST ON"), ":SENS:AM:FREQ:STOP", "2e6"),
    SweepRow("AmDownconverter", "AM", ThroughDownconverter(":SENS:AM:DCON:FREQ 10e9"), ":SENS:AM:DCON:FREQ",
             "10.2e9", true, 2e8),
    SweepRow("Bb", "BB", Direct(""), ":SENS:BB:FREQ:STOP", "2e6"),
    SweepRow("Fp", "FP", Direct(""), ":SOUR:FP:SWE:POIN", "11"),
    // Tester mode: each sweep measures one point, shown as the tester's data.
    {"FpOnePoint", "sweep", "FP", false, Direct(":TRIG:FP:MODE TEST;" + Marked("FP")), nullptr, nullptr,
     {Sweep("FP", true)}, Sweep("FP"), Joined({":CALC:FP:DATA:TDAT?"}, Shown("FP", 4)), true, 1e5, true, false,
     {kSystemError}, FailedShows::kOperation},
    SweepRow("FpDownconverter", "FP", ThroughDownconverter(":SENS:FP:DCON:FREQ 10e9"), ":SENS:FP:DCON:FREQ",
             "10.2e9", true, 2e8),
    MixerRow("FpMixer", "FP", ThroughMixer(":SENS:FP:DCON:FREQ 10e9"), ":SENS:FP:DCON:FREQ", "10.2e9"),
};

const MatrixRow& SweepOf(std::string_view name) {
  return *std::find_if(std::begin(kSweeps), std::end(kSweeps), [name](const MatrixRow& r) { return r.name == name; });
}

// Every mode that sweeps continuously, as its sweep row.
const MatrixRow kContinuous[] = {
    ContinuousRow(SweepOf("Sp"), "SpContinuous"), ContinuousRow(SweepOf("TrWide"), "TrContinuous"),
    ContinuousRow(SweepOf("Pn"), "PnContinuous"), ContinuousRow(SweepOf("Am"), "AmContinuous"),
    ContinuousRow(SweepOf("Bb"), "BbContinuous"), ContinuousRow(SweepOf("Fp"), "FpContinuous"),
};

// The mode switches go round PN, SP, FP, TR, AM, BB.
const MatrixRow kFirstSweeps[] = {
    RepeatedRow("SpRepeated", kSp),        RepeatedRow("PnRepeated", kPn),        RepeatedRow("TrRepeated", kTr),
    AfterResetRow("SpAfterReset", kSp),    AfterResetRow("PnAfterReset", kPn),    AfterResetRow("TrAfterReset", kTr),
    AfterResetRow("FpAfterReset", kFp),    AfterResetRow("AmAfterReset", kAm),    AfterResetRow("BbAfterReset", kBb),
    AfterSwitchRow("PnAfterBb", kBb, kPn), AfterSwitchRow("SpAfterPn", kPn, kSp), AfterSwitchRow("FpAfterSp", kSp, kFp),
    AfterSwitchRow("TrAfterFp", kFp, kTr), AfterSwitchRow("AmAfterTr", kTr, kAm), AfterSwitchRow("BbAfterAm", kAm, kBb),
};

const MatrixRow kSwitches[] = {
    SwitchRow("BbToPn", kBb, kPn), SwitchRow("TrToPn", kTr, kPn), SwitchRow("PnToSp", kPn, kSp),
    SwitchRow("PnToFp", kPn, kFp), SwitchRow("PnToTr", kPn, kTr), SwitchRow("PnToAm", kPn, kAm),
    SwitchRow("PnToBb", kPn, kBb), SwitchRow("AmToPn", kAm, kPn),
};

// What the search (and the SP carrier measurement, which searches) and AFC
// answer when a board fails them: their own error, nothing applied.
constexpr const char* kNoSignalFound = "+111,\"No signal found\"";
constexpr const char* kAfcFailed = "+120,\"AFC failed\"";

// A search from the nominal frequency; it changes the downconverter's
// set-up, which the next sweep uses.
MatrixRow SearchRow(const char* name, const char* mode, int traces) {
  const std::string m = mode;
  const std::string nominal = ":SENS:" + m + ":DCON:FREQ";
  return {name, "signal search", mode, true, ThroughDownconverter(nominal + " 10e9;" + Marked(m)), nullptr, nullptr,
          {Sweep(mode, true)}, Message(":SENS:" + m + ":DCON:SSE:EXEC"), Joined({nominal + "?"}, Shown(m, traces)),
          false, 1e5, true, true, {kNoSignalFound}};
}

const MatrixRow kOperations[] = {
    SearchRow("PnSignalSearch", "PN", 1),
    SearchRow("AmSignalSearch", "AM", 1),
    SearchRow("FpSignalSearch", "FP", 4),
    // The source tuned 3 V up, 10 MHz a volt: the AFC finds its target
    // at 2 V.
    {"PnAfc", "AFC", "PN", false,
     Direct(":SOUR:VOLT:CONT:LEV:AMPL 3;STAT ON;:SOUR:VOLT:CONT:AFC:TARG 1.02e9;" + Marked("PN")), nullptr, nullptr,
     {Message(":SOUR:VOLT:CONT:LEV:AMPL 3")}, Message(":SOUR:VOLT:CONT:AFC:IMM"),
     Joined({":SOUR:VOLT:CONT:LEV:AMPL?"}, Shown("PN", 1)), true, 1e5, true, true, {kAfcFailed}},
    // From a span off the carrier, and the carrier's nominal frequency
    // elsewhere, as before the first measurement.
    {"SpCarrier", "carrier measurement", "SP", false, kSp.setup, nullptr, nullptr,
     {Message(":SENS:SP:FREQ:CENT 1.0003e9;:SENS:SP:CARR:FREQ 3e9")}, Message(":SENS:SP:CARR:SET:CENT 1"),
     Joined({":SENS:SP:FREQ:CENT?", ":SENS:SP:CARR:FREQ?"}, kSp.shown), true, 1e5, true, true, {kNoSignalFound}},
};

// What a reset, a preset, a recall and the start set: a PN set-up other
// than the preset's and settings that reach the boards, on the direct
// input (a reset turns the downconverter on when it is connected).
const std::string kChanged =
    ":SENS:DCON:INP DIR;STAT OFF;:SENS:PN:FREQ:STOP 2e6;:SENS:ATT:LEV 10;:SOUR:VOLT:CONT:LEV:AMPL 2";
const std::vector<std::string> kChangedShown = {":SENS:PN:FREQ:STOP?", ":SENS:ATT:LEV?", ":SOUR:VOLT:CONT:LEV:AMPL?",
                                                 ":TRIG:MODE?"};
// What a preset's first sweep (and the start's first measurement) shows:
// the PN trace, which a reset keeps, and its raw data.
const std::vector<std::string> kFirstMeasurement = {":CALC:PN:TRAC1:DATA:FDAT?", ":CALC:PN:DATA:RDAT?"};
// The state a recall brings back, stored by the set-up.
constexpr const char* kStateFile = "\"F:\\fault.sta\"";

MatrixRow ResetRow() {
  MatrixRow row{"Reset", "*RST", "PN", false, Direct(Marked("PN")), nullptr, nullptr, {Message(kChanged)},
                Message("*RST"), kChangedShown};
  row.failedShows = FailedShows::kOperation;
  return row;
}

MatrixRow PresetRow() {
  MatrixRow row{"Preset", "preset", "PN", false, Direct(Marked("PN")), nullptr, nullptr,
                {Message(kChanged), Sweep("PN", true)}, MessageSweeping(":SYST:PRES", 1), kFirstMeasurement};
  // Its commands' later calls are the reset's and the first PN sweep's
  // after a reset.
  row.laterPolls = false;
  row.failedShows = FailedShows::kOperation;
  return row;
}

MatrixRow RecallRow() {
  MatrixRow row{"Recall", "state recall", "PN", false,
                Direct(kChanged + ";:MMEM:STOR:STAT " + kStateFile), nullptr, nullptr, {Message("*RST")},
                Message(std::string(":MMEM:LOAD:STAT ") + kStateFile), kChangedShown};
  row.failedShows = FailedShows::kOperation;
  return row;
}

MatrixRow StartRow() {
  MatrixRow row{"Start", "start-up", "PN", false, Direct(Marked("PN")), nullptr, nullptr,
                {Message(kChanged), Sweep("PN", true)}, Startup(), kFirstMeasurement};
  // Its commands' later calls are the reset's, the preset's and the tests'.
  // The downconverter's own power-on test and its check of the stored data
  // answer a refusal with their System error.
  row.laterPolls = false;
  row.failedShows = FailedShows::kOperation;
  return row;
}

constexpr const char* kInternalTestFailed = "+50,\"Internal test failed\"";

// The power-on test's result: each group's failed elements.
MatrixRow SelfTestRow() {
  std::vector<std::string> shown;
  for (int group = 1; group <= 6; ++group) shown.push_back(":DIAG:SERV:TEST:STAT" + std::to_string(group) + "?");
  MatrixRow row{"SelfTest", "self test", "-", false, Direct(""), nullptr, nullptr,
                {Message(":DIAG:SERV:TEST:EXEC")}, Message(":DIAG:SERV:TEST:EXEC"), shown, false};
  row.errors = {kInternalTestFailed};
  row.failedShows = FailedShows::kFailure;
  return row;
}

// The point's value of each FP trace (frequency, power, current,
// frequency).
MatrixRow FpPointRow() {
  std::vector<std::string> shown;
  for (int t = 1; t <= 4; ++t) shown.push_back(":DIAG:FPP:DATA" + std::to_string(t) + "?");
  return {"FpPoint", "FP one-point measurement", "FP", false, Direct(":TRIG:MODE FP1"), nullptr, nullptr,
          {Message(":DIAG:FPP:MEAS", true)}, Message(":DIAG:FPP:MEAS"), shown};
}

MatrixRow CorrectionAcquireRow() {
  return {"CorrectionAcquire", "control-voltage correction", "-", false, Direct(""), nullptr, nullptr,
          {Message(":SOUR:VOLT:CONT:CORR:STAT OFF")}, Message(":SOUR:VOLT:CONT:CORR:COLL:ACQ"),
          {":SOUR:VOLT:CONT:CORR:STAT?"}};
}

// A setting that reaches the boards: refused, it reads back as given.
MatrixRow SettingRow(const char* name, const char* operation, std::string setup, const char* leaf, const char* from,
                     const char* to) {
  MatrixRow row{name, operation, "-", true, std::move(setup), nullptr, nullptr,
                {Message(std::string(leaf) + " " + from)}, Message(std::string(leaf) + " " + to),
                {std::string(leaf) + "?"}};
  row.failedShows = FailedShows::kOperation;
  return row;
}

// A setting that reads back what the hardware holds when refused.
MatrixRow Refused(MatrixRow row) {
  row.failedShows = FailedShows::kBefore;
  return row;
}

// A later connection check finds another accessory: its EEPROM header's
// last byte (no record's) is not the one the controller read, so the check
// re-initialises it.
MatrixStep AnotherAccessory() {
  return apptest::Simulation("the accessory's EEPROM header changes", [](SimulatedBoards& boards) {
    KelvoxSim::DownconverterFirmware* firmware = boards.Downconverter();
    if (!firmware) return;
    constexpr std::size_t kHeaderEnd = 255;
    const std::vector<std::uint8_t> last = firmware->Eeprom(kHeaderEnd, 1);
    firmware->WriteEeprom(kHeaderEnd, std::vector<std::uint8_t>{static_cast<std::uint8_t>(last.at(0) ^ 1)});
  });
}

// The automatic connection check switched on (which runs a check) or run
// once from off: refused, it stays off.
MatrixRow ConnectionCheckRow(const char* name, const char* value, bool changesShown) {
  const std::string check = ":DIAG:SERV:KELVO:CCH:AUTO";
  MatrixRow row{name, "downconverter connection check", "-", true, ThroughDownconverter(""), nullptr, nullptr,
                {Message(check + " OFF"), AnotherAccessory()}, Message(check + " " + value), {check + "?"},
                changesShown};
  return row;
}

// The manual settings reach the downconverter through the external mixer.
const std::string kManual = ThroughMixer(":SENS:DCON:MAN:MEXT1:BIAS:STAT ON");

const MatrixRow kUserOperations[] = {
    ResetRow(),
    PresetRow(),
    RecallRow(),
    StartRow(),
    SelfTestRow(),
    FpPointRow(),
    CorrectionAcquireRow(),
    // Measured once by the set-up: the state sends itself only; refused,
    // it reads back what the DSP holds.
    Refused(SettingRow("CorrectionState", "control-voltage correction", Direct(":SOUR:VOLT:CONT:CORR:COLL:ACQ"),
                       ":SOUR:VOLT:CONT:CORR:STAT", "OFF", "ON")),
    SettingRow("ManualLoFrequency", "downconverter manual setting", kManual, ":SENS:DCON:MAN:LO1:FREQ", "3e9", "4e9"),
    SettingRow("ManualLoLevel", "downconverter manual setting", kManual, ":SENS:DCON:MAN:LO1:LEV", "10", "12"),
    SettingRow("ManualIfGain", "downconverter manual setting", kManual, ":SENS:DCON:MAN:IFG1", "0", "10"),
    SettingRow("ManualBiasState", "downconverter manual setting", ThroughMixer(""),
               ":SENS:DCON:MAN:MEXT1:BIAS:STAT", "OFF", "ON"),
    SettingRow("ManualBiasCurrent", "downconverter manual setting", kManual, ":SENS:DCON:MAN:MEXT1:BIAS:CURR",
               "0.001", "0.002"),
    SettingRow("ExternalMixer", "downconverter manual setting", ThroughDownconverter(""), ":SENS:DCON:MEXT", "OFF",
               "ON"),
    ConnectionCheckRow("ConnectionCheckOnce", "ONCE", false),
    ConnectionCheckRow("ConnectionCheckOn", "ON", true),
};

void WriteTable(const MatrixRow& row, const std::string& table) {
  const std::filesystem::path folder = TORVA_FAULT_MATRIX_DIR;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::ofstream(folder / (std::string(row.name) + ".txt")) << table;
}

class BoardFaultMatrix : public ::testing::TestWithParam<MatrixRow> {};

TEST_P(BoardFaultMatrix, EveryCommandFailingEndsTheOperationFailedOrAsIfItHadNotFailed) {
  const MatrixRow& row = GetParam();
  // A table of an earlier run is no table of this one.
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(TORVA_FAULT_MATRIX_DIR) / (std::string(row.name) + ".txt"), ignored);
  const Clock::time_point start = Clock::now();
  CommandFaults faults;
  SimulatedBoards boards(faults);
  ASSERT_EQ(boards.Problem(), "");
  OperationMatrix matrix(boards, faults, row);
  std::string problem = matrix.Prepare();
  if (problem.empty() && matrix.Recorded().empty()) problem = "the operation sent no command";
  const std::vector<CellFault> faultsOfCells = problem.empty() ? matrix.Faults() : std::vector<CellFault>{};
  std::vector<MatrixCell> cells;
  for (const CellFault& fault : faultsOfCells) {
    cells.emplace_back();
    if (!matrix.Run(fault, cells.back())) break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::vector<std::string> findings = problem.empty() ? std::vector<std::string>{} : std::vector{problem};
  const std::string table =
      apptest::MatrixTable(row, matrix.Recorded(), cells, seconds, matrix.PartWayCells(), findings);
  std::fputs(table.c_str(), stdout);
  WriteTable(row, table);
  ASSERT_EQ(problem, "");
  const std::string replay = apptest::SampleOfThisRun().Describe();
  EXPECT_EQ(cells.size(), faultsOfCells.size()) << "the instrument stopped answering; " << replay;
  for (const MatrixCell& c : cells) {
    EXPECT_TRUE(c.met) << c.fault.command.Name() << " " << apptest::FaultName(c.fault) << ": the fault met no call; "
                       << replay;
    EXPECT_TRUE(c.sound) << c.fault.command.Name() << " " << apptest::FaultName(c.fault) << ": " << c.ended << "; "
                         << replay;
  }
}

// FP through the downconverter asks the host for the LO of the carrier it
// finds; the host answers on its UI thread, whose time is its own, not the
// boards' (which the simulation shortens). An answer that comes late is
// still taken: the sweep measures with it as with one that came at once.
TEST(FpLoRequest, AnAnswerOfTheHostThatComesLateIsTaken) {
  CommandFaults faults;
  SimulatedBoards boards(faults);
  ASSERT_EQ(boards.Problem(), "");
  boards.SetSource({10.2002e9, -13.0});
  ASSERT_EQ(boards.Ask(ThroughDownconverter(":SENS:FP:DCON:FREQ 10.2e9;" + Marked("FP")) + ";*OPC?"), "+1");
  const std::string sweep = apptest::SweepOnce("FP");
  const BoardCommand answer{BoardCommand::Family::kBoardAccess, 0, false, "WriteMailbox"};
  faults.StartRecording();
  ASSERT_EQ(boards.Ask(sweep, kSweepLimit), "+1");
  ASSERT_EQ(faults.StopRecording().Total().count(answer), 1u) << "the sweep asked the host for no LO";
  const std::string measured = boards.Ask(":CALC:FP:TRAC1:DATA:FDAT?").value_or("");
  ASSERT_NE(measured, "");
  EXPECT_EQ(measured.find("9.9E37"), std::string::npos) << "a point measured nothing: " << measured;
  faults.Arm({answer, FaultKind::kLate, FaultCalls::kEvery});
  ASSERT_EQ(boards.Ask(sweep, kSweepLimit), "+1");
  EXPECT_TRUE(faults.Disarm().Met()) << "the host answered no LO request";
  EXPECT_EQ(boards.Ask(":CALC:FP:TRAC1:DATA:FDAT?"), measured);
  EXPECT_EQ(boards.Ask("SYST:ERR?"), "+0,\"No error\"");
}

std::string RowName(const ::testing::TestParamInfo<MatrixRow>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Sweeps, BoardFaultMatrix, ::testing::ValuesIn(kSweeps), RowName);
INSTANTIATE_TEST_SUITE_P(ContinuousSweeps, BoardFaultMatrix, ::testing::ValuesIn(kContinuous), RowName);
INSTANTIATE_TEST_SUITE_P(FirstSweeps, BoardFaultMatrix, ::testing::ValuesIn(kFirstSweeps), RowName);
INSTANTIATE_TEST_SUITE_P(ModeSwitches, BoardFaultMatrix, ::testing::ValuesIn(kSwitches), RowName);
INSTANTIATE_TEST_SUITE_P(Operations, BoardFaultMatrix, ::testing::ValuesIn(kOperations), RowName);
INSTANTIATE_TEST_SUITE_P(UserOperations, BoardFaultMatrix, ::testing::ValuesIn(kUserOperations), RowName);

// The number of the error a line run in the tree raised (the soft keys'
// way in); 0 for none.
int ErrorOf(const std::string& line) {
  try {
    ExecuteScpiLine(line);
    return 0;
  } catch (const ScpiException& e) {
    return ScpiErrorNumber(e.code);
  }
}

// TR's long record (the soft keys' store) is read window by window after
// its sweep: a window the controller cannot read (the channel state that
// names its corrections) writes no file and raises one System error, and
// nothing else is queued; the shown data are stale then, and once the
// board answers again the next sweep's record is written whole.
TEST(TransientLongRecord, AWindowTheControllerCannotReadWritesNoFile) {
  CommandFaults faults;
  SimulatedBoards boards(faults);
  ASSERT_EQ(boards.Problem(), "");
  const std::string setup = Direct(":SENS:TR:NARR:FREQ:TARG 1e9;PREF 1e9;:TRIG:TR:SOUR NVID;:SENS:TR:NARR:AMOD ON;"
                                   ":SENS:TR:NARR:TIME:RES 1e-6;:SENS:TR:NARR:TIME:SPAN 1e-2");
  const std::string sweep = apptest::SweepOnce("TR");
  ASSERT_EQ(boards.Ask(setup + ";*OPC?"), "+1");
  ASSERT_EQ(boards.Ask(sweep, kSweepLimit), "+1");
  ASSERT_EQ(boards.Ask("SYST:ERR?"), "+0,\"No error\"");
  const std::filesystem::path file = boards.Home() / "F" / "long.csv";
  const std::string store = "MMEMory:TR1:TRACe2:STORe:long_data \"F:\\long.csv\"";
  BoardCommand channelState;
  channelState.id = 0x1400058;
  faults.Arm({channelState, FaultKind::kFail, FaultCalls::kEvery});
  EXPECT_EQ(ErrorOf(store), ScpiErrorNumber(ScpiErrorCode(scpi_errors::kSystemError)));
  EXPECT_TRUE(faults.Disarm().Met());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(boards.Ask("SYST:ERR?"), "+0,\"No error\"");
  ASSERT_EQ(boards.Ask(sweep, kSweepLimit), "+1");
  EXPECT_EQ(ErrorOf(store), 0);
  std::ifstream in(file);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, 10002u) << "a heading and the record's 10001 points";
  EXPECT_EQ(boards.Ask("SYST:ERR?"), "+0,\"No error\"");
}

}  // namespace
