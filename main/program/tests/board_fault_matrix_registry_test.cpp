// The fault matrix of the sweeps: every command a mode's sweep sends to
// the hardware, found by recording a sweep on boards that answer every
// command (the DSP commands the host execution runs, the board access's
// operations and the downconverter controller's), is failed in turn, on
// every call and on its second call only, and answered short where its
// answer has a count to cut; each time the mode's sweep runs as a remote
// client runs it, in the program's own registry over the simulated boards
// and downconverter. Before each cell the mode sweeps once with another
// setting, so that the hardware holds another set-up (as after a start or
// another mode's sweep) and the mode shows other values.
//
// Each cell must end its sweep (its *OPC? answered) in one of two ways:
// failed (one System error queued, nothing else, no sweep left running,
// what the mode shows as the sweep before left it: no value of the sweep
// shown as measured) or as if nothing had happened (no error, what the
// mode shows the same as the sweep on boards that answer). After a cell
// that did not end as if nothing had happened, a sweep on boards that
// answer again measures as before: the fault left nothing behind.
//
// Each mode's table (mode, command, fault, how the cell ended, its time)
// is printed and written to the build's fault_matrix folder, where
// scripts/test reads the summaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "support/simulated_boards.h"
#include "testing/scpi_client.h"

namespace {

using apptest::BoardCommand;
using apptest::CellFault;
using apptest::CommandFaults;
using apptest::FaultCalls;
using apptest::FaultKind;
using apptest::SimulatedBoards;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kSystemError = "-310,\"System error\"";
// A sweep not ended by then never ends: the longest time-out of a mode
// scaled to the simulation is well below it.
constexpr auto kSweepLimit = 60s;
// The input path without the downconverter, and the simulated carrier
// through it (torva_conf's default) and through the downconverter.
constexpr const char* kDirect = "*RST;:ABOR;:SENS:DCON:INP DIR;STAT OFF";
constexpr const char* kThroughDownconverter = "*RST;:ABOR;:SENS:DCON:INP DCON";
const AnapciSim::SimCarrier kDirectCarrier{};
const AnapciSim::SimCarrier kDownconverterCarrier{10.0002e9, -10.0};
// The carrier of the sweep before a cell: shifted and 3 dB lower, so that
// what the mode shows differs from the cell's sweep also where a setting
// changes only the time axis.
AnapciSim::SimCarrier Other(AnapciSim::SimCarrier carrier, double shiftHz) {
  carrier.hz += shiftHz;
  carrier.dbm -= 3.0;
  return carrier;
}

// A mode as the matrix sweeps it: its set-up, then its sweeps with the
// setting leaf at the set-up's value; the sweep before each cell has the
// leaf at the other value and the carrier shifted. Through the
// downconverter the other value asks for another LO where the mode plans
// its own (the carrier follows it), so that each sweep sets its LO.
struct ModeRow {
  const char* name;
  const char* mode;  // the mode's mnemonic
  bool continuous;   // two sweeps of a continuous run, then the run stopped
  bool downconverter;
  std::string setup;               // sent first
  const char* leaf;                // a setting of the mode
  const char* other;               // its value in the sweep before a cell
  std::vector<std::string> shown;  // queries of what the mode shows
  double otherShiftHz = 1e5;       // the carrier's shift in that sweep
};

void PrintTo(const ModeRow& row, std::ostream* out) { *out << row.name; }

std::vector<std::string> Traces(const char* mode, int count) {
  std::vector<std::string> queries;
  for (int t = 1; t <= count; ++t)
    queries.push_back(":CALC:" + std::string(mode) + ":TRAC" + std::to_string(t) + ":DATA:FDAT?");
  queries.push_back(":CALC:" + std::string(mode) + (std::string(mode) == "TR" ? ":NARR" : "") + ":DATA:RDAT?");
  if (std::string(mode) == "TR") queries.push_back(":CALC:TR:WIDE:DATA:RDAT?");
  return queries;
}

std::string Direct(const std::string& more) { return std::string(kDirect) + (more.empty() ? "" : ";" + more); }
std::string ThroughDownconverter(const std::string& more) {
  return std::string(kThroughDownconverter) + (more.empty() ? "" : ";" + more);
}

const ModeRow kModes[] = {
    {"Sp", "SP", false, false, Direct(":SENS:SP:FREQ:CENT 1e9"), ":SENS:SP:FREQ:CENT", "1.0003e9", Traces("SP", 1)},
    {"SpContinuous", "SP", true, false, Direct(":SENS:SP:FREQ:CENT 1e9"), ":SENS:SP:FREQ:CENT", "1.0003e9",
     Traces("SP", 1)},
    {"SpDownconverter", "SP", false, true, ThroughDownconverter(":SENS:SP:FREQ:CENT 10.0002e9"), ":SENS:SP:FREQ:CENT",
     "10.2002e9", Traces("SP", 1)},
    {"TrWide", "TR", false, false, Direct(":SENS:TR:NARR:FREQ:TARG 1e9;PREF 1e9;:TRIG:TR:SOUR INT"),
     ":SENS:TR:WIDE:TIME:SPAN", "0.0005", Traces("TR", 4)},
    {"TrNarrow", "TR", false, false, Direct(":SENS:TR:NARR:FREQ:TARG 1e9;PREF 1e9;:TRIG:TR:SOUR NVID"),
     ":SENS:TR:NARR:TIME:SPAN", "0.0005", Traces("TR", 4)},
    {"TrWideDownconverter", "TR", false, true,
     ThroughDownconverter(":SENS:TR:NARR:FREQ:TARG 10.0002e9;PREF 10.0002e9;:TRIG:TR:SOUR INT"),
     ":SENS:TR:WIDE:TIME:SPAN", "0.0005", Traces("TR", 4)},
    {"TrNarrowDownconverter", "TR", false, true,
     ThroughDownconverter(":SENS:TR:NARR:FREQ:TARG 10.0002e9;PREF 10.0002e9;:TRIG:TR:SOUR NVID"),
     ":SENS:TR:NARR:TIME:SPAN", "0.0005", Traces("TR", 4)},
    {"Pn", "PN", false, false, Direct(""), ":SENS:PN:FREQ:STOP", "2e6", Traces("PN", 1)},
    {"PnDownconverter", "PN", false, true, ThroughDownconverter(":SENS:PN:DCON:FREQ 10e9"), ":SENS:PN:DCON:FREQ",
     "10.2e9", Traces("PN", 1), 2e8},
    {"Am", "AM", false, false, Direct(""), ":SENS:AM:FREQ:STOP", "2e6", Traces("AM", 1)},
    {"AmDownconverter", "AM", false, true, ThroughDownconverter(":SENS:AM:DCON:FREQ 10e9"), ":SENS:AM:DCON:FREQ",
     "10.2e9", Traces("AM", 1), 2e8},
    {"Bb", "BB", false, false, Direct(""), ":SENS:BB:FREQ:STOP", "2e6", Traces("BB", 1)},
    {"Fp", "FP", false, false, Direct(""), ":SOUR:FP:SWE:POIN", "11", Traces("FP", 4)},
    {"FpDownconverter", "FP", false, true, ThroughDownconverter(":SENS:FP:DCON:FREQ 10e9"), ":SENS:FP:DCON:FREQ",
     "10.2e9", Traces("FP", 4), 2e8},
};

// What the mode shows: the answers of its queries, in order.
using Shown = std::vector<std::string>;

// How a cell ended.
struct Cell {
  CellFault fault;
  bool met = false;     // the fault met a call
  std::string ended;    // "failed", "identical" or what went wrong
  bool sound = false;   // one of the two ways a cell may end
  long long ms = 0;     // from the sweep's start to its *OPC? answer
};

std::string FaultName(const CellFault& f) {
  std::string name = f.kind == FaultKind::kFail ? "fail" : "short";
  return f.calls == FaultCalls::kSecond ? name + " 2nd" : name;
}

// The sweeps of one mode and its cells, on one registry.
class ModeMatrix {
 public:
  ModeMatrix(SimulatedBoards& boards, CommandFaults& faults, const ModeRow& row)
      : boards_(boards), faults_(faults), row_(row) {}

  // Sets the mode up, sweeps it once with the other setting and once with
  // its own, and records a second such pair: what the sweeps show (what a
  // cell must leave, or show) and the commands of the sweep with the own
  // setting. Empty when it all went well; else why not.
  std::string Prepare() {
    if (Ask(row_.setup + ";*OPC?") != "+1") return "the set-up did not complete";
    own_ = std::string(row_.leaf) + " " + Ask(std::string(row_.leaf) + "?").value_or("");
    if (const std::vector<std::string> e = Errors(); !e.empty()) return "the set-up queued " + e.front();
    for (int pass = 0; pass < 2; ++pass) {
      if (!SweepWith(row_.other)) return "the sweep with the other setting did not end without an error";
      if (pass == 1 && Read() != other_) return "the sweeps with the other setting showed different values";
      other_ = Read();
      if (Ask(own_ + ";*OPC?") != "+1") return "the own setting was refused";
      if (Read() == reference_) return "the setting shows the sweep's values before it sweeps";
      if (pass == 1) faults_.StartRecording();
      const bool swept = SweepWith(own_);
      recorded_ = faults_.StopRecording();
      if (!swept) return "the sweep did not end without an error";
      if (pass == 1 && Read() != reference_) return "the sweeps showed different values";
      reference_ = Read();
    }
    if (other_ == reference_) return "the other setting shows the same as the sweep";
    return "";
  }

  const std::map<BoardCommand, int>& Recorded() const { return recorded_; }

  // The cells of every recorded command.
  std::vector<CellFault> Faults() const {
    std::vector<CellFault> cells;
    for (const auto& [command, calls] : recorded_) {
      cells.push_back({command, FaultKind::kFail, FaultCalls::kEvery});
      if (calls >= 2) cells.push_back({command, FaultKind::kFail, FaultCalls::kSecond});
      if (command.CanAnswerShort()) cells.push_back({command, FaultKind::kShort, FaultCalls::kEvery});
    }
    return cells;
  }

  // One cell; false when a sweep never ended (the cells after it cannot
  // run: an answer that did not come may still come, and the exchanges
  // after it would read it as theirs).
  bool Run(const CellFault& fault, Cell& cell) {
    cell.fault = fault;
    if (!SweepWith(row_.other) || Read() != other_) {
      cell.ended = "the sweep before it measured otherwise";
      return true;
    }
    if (Ask(own_ + ";*OPC?") != "+1") {
      cell.ended = "the setting was refused";
      return true;
    }
    const Shown before = Read();
    faults_.Arm(fault);
    const Clock::time_point start = Clock::now();
    const std::optional<std::string> swept = Sweep();
    cell.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    cell.met = faults_.Disarm();
    if (swept != "+1") {
      cell.ended = "never ended";
      return false;
    }
    Judge(cell, before);
    if (cell.ended != "identical") Recover(cell);
    return true;
  }

 private:
  std::optional<std::string> Ask(const std::string& query, std::chrono::milliseconds limit = torva::test::kPatience) {
    return boards_.Ask(query, limit);
  }

  // One sweep as a remote client runs it: a single sweep to its end, or
  // two sweeps of a continuous run and then its stop; "+1" when it ended.
  std::optional<std::string> Sweep() {
    const std::string m = row_.mode;
    const std::string trigger = ":TRIG:SOPC ON;:TRIG:MODE " + m + "1;";
    if (!row_.continuous)
      return Ask(trigger + ":INIT:" + m + ":CONT OFF;:INIT:" + m + ":IMM;*OPC?", kSweepLimit);
    // With the sweep's sync on, each *OPC? is answered at a sweep's end.
    if (Ask(trigger + ":INIT:" + m + ":CONT ON;*OPC?", kSweepLimit) != "+1") return std::nullopt;
    if (Ask("*OPC?", kSweepLimit) != "+1") return std::nullopt;
    return Ask(":INIT:" + m + ":CONT OFF;:ABOR;*OPC?", kSweepLimit);
  }

  // A sweep with the setting leaf at a value (the leaf's whole command
  // when it has a header), of the other carrier with the other value:
  // true when it ended without an error.
  bool SweepWith(const std::string& value) {
    const bool other = value == row_.other;
    const AnapciSim::SimCarrier carrier = row_.downconverter ? kDownconverterCarrier : kDirectCarrier;
    boards_.SetSource(other ? Other(carrier, row_.otherShiftHz) : carrier);
    const std::string setting = other ? std::string(row_.leaf) + " " + value : value;
    const bool swept = Ask(setting + ";*OPC?") == "+1" && Sweep() == "+1" && Errors().empty();
    boards_.SetSource(carrier);
    return swept;
  }

  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    for (std::optional<std::string> e = Ask("SYST:ERR?"); e && e->rfind("+0,", 0) != 0 && errors.size() < 50;
         e = Ask("SYST:ERR?"))
      errors.push_back(*e);
    return errors;
  }

  Shown Read() {
    Shown shown;
    for (const std::string& query : row_.shown) shown.push_back(Ask(query).value_or("<no answer>"));
    return shown;
  }

  // before: what the mode showed when the sweep started.
  void Judge(Cell& cell, const Shown& before) {
    const std::vector<std::string> errors = Errors();
    const bool idle = Ask(":STAT:OPER:COND?") == "+0";
    const Shown shown = Read();
    // A continuous run may fail in its second sweep, its first shown.
    const bool kept = shown == before || (row_.continuous && shown == reference_);
    if (errors == std::vector<std::string>{kSystemError} && idle && kept) {
      cell.ended = "failed";
      cell.sound = true;
    } else if (errors.empty() && idle && shown == reference_) {
      cell.ended = "identical";
      cell.sound = true;
    } else {
      std::string what = errors.empty() ? "no error" : std::to_string(errors.size()) + " errors, " + errors.front();
      what += shown == reference_ ? ", shows the sweep" : kept ? ", shows what was shown" : ", shows other values";
      if (!idle) what += ", still sweeping";
      cell.ended = what;
    }
  }

  // A sweep on boards that answer again measures as before the fault.
  void Recover(Cell& cell) {
    const std::optional<std::string> swept = Sweep();
    const std::vector<std::string> errors = Errors();
    if (swept == "+1" && errors.empty() && Read() == reference_) return;
    cell.sound = false;
    cell.ended += "; the next sweep " +
                  std::string(swept != "+1" ? "never ended" : !errors.empty() ? "queued " + errors.front()
                                                                              : "measured otherwise");
  }

  SimulatedBoards& boards_;
  CommandFaults& faults_;
  const ModeRow& row_;
  std::string own_;  // the setting leaf at the set-up's value
  std::map<BoardCommand, int> recorded_;
  Shown reference_;
  Shown other_;
};

// The table of a mode: a line per cell, then its summary line.
std::string Table(const ModeRow& row, const std::map<BoardCommand, int>& recorded, const std::vector<Cell>& cells,
                  double seconds) {
  std::ostringstream out;
  int failed = 0, identical = 0;
  for (const Cell& c : cells) {
    failed += c.sound && c.ended == "failed";
    identical += c.sound && c.ended == "identical";
    char line[256];
    std::snprintf(line, sizeof line, "%-22s %-44s %-9s %6lld ms  %s%s\n", row.name, c.fault.command.Name().c_str(),
                  FaultName(c.fault).c_str(), c.ms, c.ended.c_str(), c.met ? "" : " (fault not met)");
    out << line;
  }
  const size_t other = cells.size() - static_cast<size_t>(failed + identical);
  char summary[256];
  std::snprintf(summary, sizeof summary,
                "fault matrix %s: %zu cells over %zu commands: %d failed, %d identical, %zu otherwise; %.1f s\n",
                row.name, cells.size(), recorded.size(), failed, identical, other, seconds);
  out << summary;
  return out.str();
}

void WriteTable(const ModeRow& row, const std::string& table) {
  const std::filesystem::path folder = TORVA_FAULT_MATRIX_DIR;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::ofstream(folder / (std::string(row.name) + ".txt")) << table;
}

class BoardFaultMatrix : public ::testing::TestWithParam<ModeRow> {};

TEST_P(BoardFaultMatrix, EveryCommandOfTheSweepFailingEndsItFailedOrAsIfItHadNotFailed) {
  const ModeRow& row = GetParam();
  // A table of an earlier run is no table of this one.
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(TORVA_FAULT_MATRIX_DIR) / (std::string(row.name) + ".txt"), ignored);
  const Clock::time_point start = Clock::now();
  CommandFaults faults;
  SimulatedBoards boards(faults);
  ASSERT_EQ(boards.Problem(), "");
  ModeMatrix matrix(boards, faults, row);
  const std::string problem = matrix.Prepare();
  ASSERT_EQ(problem, "");
  ASSERT_FALSE(matrix.Recorded().empty()) << "the sweep sent no command";
  std::vector<Cell> cells;
  for (const CellFault& fault : matrix.Faults()) {
    cells.emplace_back();
    if (!matrix.Run(fault, cells.back())) break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string table = Table(row, matrix.Recorded(), cells, seconds);
  std::fputs(table.c_str(), stdout);
  WriteTable(row, table);
  EXPECT_EQ(cells.size(), matrix.Faults().size()) << "the instrument stopped answering";
  for (const Cell& c : cells)
    EXPECT_TRUE(c.sound) << c.fault.command.Name() << " " << FaultName(c.fault) << ": " << c.ended;
}

INSTANTIATE_TEST_SUITE_P(Modes, BoardFaultMatrix, ::testing::ValuesIn(kModes),
                         [](const auto& row) { return std::string(row.param.name); });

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
  const std::string sweep = ":TRIG:SOPC ON;:TRIG:MODE TR1;:INIT:TR:CONT OFF;:INIT:TR:IMM;*OPC?";
  ASSERT_EQ(boards.Ask(setup + ";*OPC?"), "+1");
  ASSERT_EQ(boards.Ask(sweep, kSweepLimit), "+1");
  ASSERT_EQ(boards.Ask("SYST:ERR?"), "+0,\"No error\"");
  const std::filesystem::path file = boards.Home() / "F" / "long.csv";
  const std::string store = "MMEMory:TR1:TRACe2:STORe:long_data \"F:\\long.csv\"";
  BoardCommand channelState;
  channelState.id = 0x1400058;
  faults.Arm({channelState, FaultKind::kFail, FaultCalls::kEvery});
  EXPECT_EQ(ErrorOf(store), ScpiErrorNumber(ScpiErrorCode(scpi_errors::kSystemError)));
  EXPECT_TRUE(faults.Disarm());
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
