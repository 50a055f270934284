#include "support/fault_matrix.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <utility>

#include "anapci/sim/anapci_sim.h"

namespace apptest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kSystemError = "-310,\"System error\"";
// An operation not ended by then never ends: the longest time-out of a
// mode scaled to the simulation is well below it.
constexpr auto kOperationLimit = 60s;
// The simulated carrier at the boards' input (torva_conf's default) and
// through the downconverter.
const AnapciSim::SimCarrier kDirectCarrier{};
const AnapciSim::SimCarrier kDownconverterCarrier{10.0002e9, -10.0};

// The other carrier: shifted and 3 dB lower, so that what a mode shows
// differs also where a setting changes only the time axis.
AnapciSim::SimCarrier Other(AnapciSim::SimCarrier carrier, double shiftHz) {
  carrier.hz += shiftHz;
  carrier.dbm -= 3.0;
  return carrier;
}

// The board reads a sweep's monitor repeats while it waits for the DSP:
// how often depends on how soon the DSP answers.
bool PolledUntilAnswered(const BoardCommand& command) {
  return command.family == BoardCommand::Family::kBoardAccess &&
         (command.operation == "GetEventFlags" || command.operation == "ReadMailbox");
}

// The registers whose events and conditions an operation may change; an
// event register is cleared as it is read, so each read holds what came
// since the one before.
const std::vector<std::string>& StatusQueries() {
  static const std::vector<std::string> queries = {"*ESR?", ":STAT:OPER:EVEN?", ":STAT:QUES:EVEN?",
                                                   ":STAT:QUES:COND?"};
  return queries;
}

std::string Count(size_t n, const char* what) { return std::to_string(n) + " " + what; }

// Up to 60 characters of text from where it starts to differ (a few
// before that, to place it in a list of values).
std::string Clipped(const std::string& text, size_t differs) {
  const size_t from = differs > 20 ? differs - 20 : 0;
  return (from > 0 ? "..." : "") + text.substr(from, 60) + (text.size() > from + 60 ? "..." : "");
}

// The first query whose answers differ, with both answers from where they
// part.
std::string Difference(const std::vector<std::string>& queries, const std::vector<std::string>& a,
                       const std::vector<std::string>& b) {
  for (size_t i = 0; i < queries.size() && i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    const size_t differs = std::mismatch(a[i].begin(), a[i].end(), b[i].begin(), b[i].end()).first - a[i].begin();
    return " (" + queries[i] + " answered " + Clipped(a[i], differs) + ", then " + Clipped(b[i], differs) + ")";
  }
  return "";
}

// The first board register whose values differ (slot and register as the
// boards number them), with both values.
std::string RegisterDifference(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) {
      char text[96];
      std::snprintf(text, sizeof text, " (slot %zu register %zu: 0x%04x, then 0x%04x)",
                    i / AnapciSim::kRegisters + 1, i % AnapciSim::kRegisters, a[i], b[i]);
      return text;
    }
  return "";
}

}  // namespace

void PrintTo(const MatrixRow& row, std::ostream* out) { *out << row.name; }

MatrixStep Message(std::string text, bool otherCarrier) {
  return {MatrixStep::Kind::kMessage, std::move(text), otherCarrier};
}
MatrixStep Sweep(const char* mode, bool otherCarrier) { return {MatrixStep::Kind::kSweep, mode, otherCarrier}; }
MatrixStep Continuous(const char* mode) { return {MatrixStep::Kind::kContinuous, mode, false}; }

std::string SweepOnce(const std::string& mode) {
  return ":TRIG:SOPC ON;:TRIG:MODE " + mode + "1;:INIT:" + mode + ":CONT OFF;:INIT:" + mode + ":IMM;*OPC?";
}

std::string OperationMatrix::Prepare() {
  if (Ask(row_.setup + ";*OPC?") != "+1") return "the set-up did not complete";
  if (row_.leaf) own_ = std::string(row_.leaf) + " " + Ask(std::string(row_.leaf) + "?").value_or("");
  if (const std::vector<std::string> e = Errors(); !e.empty()) return "the set-up queued " + e.front();
  std::map<BoardCommand, int> first;
  for (int pass = 0; pass < 2; ++pass) {
    if (!Before()) return "a step before the operation did not end without an error";
    const std::vector<std::string> before = Read();
    if (pass == 1 && before != before_)
      return "the steps before the operation showed different values" + Difference(row_.shown, before_, before);
    before_ = before;
    Status();
    faults_.StartRecording();
    const bool ended = Do(row_.run) == "+1";
    std::map<BoardCommand, int> calls = faults_.StopRecording();
    if (!ended) return "the operation did not end";
    const std::vector<std::string> errors = Errors();
    const std::vector<std::string> shown = Read();
    const std::vector<std::string> status = Status();
    const std::vector<std::uint16_t> hardware = boards_.Registers();
    if (pass == 0) {
      hardware_ = hardware;
    } else {
      settled_.resize(hardware.size());
      for (size_t i = 0; i < hardware.size(); ++i) settled_[i] = hardware[i] == hardware_[i];
    }
    if (pass == 1 && (errors != errors_ || shown != reference_ || status != status_))
      return "the operation ended otherwise the second time" + Difference(row_.shown, reference_, shown) +
             Difference(StatusQueries(), status_, status) +
             (errors != errors_
                  ? " (" + Count(errors_.size(), "errors") + ", then " + std::to_string(errors.size()) + ")"
                  : "");
    errors_ = errors;
    reference_ = shown;
    status_ = status;
    if (pass == 0) {
      first = std::move(calls);
      continue;
    }
    // A command the runs called a different number of times (a poll)
    // counts as called once: its second call may not come. So does a read
    // the sweep's monitor repeats until the DSP answers (its event flags,
    // the FP mailbox): two runs may call it as often by chance, and a
    // third once.
    for (const auto& [command, n] : calls)
      if (const auto seen = first.find(command); seen != first.end())
        recorded_[command] = n == seen->second && !PolledUntilAnswered(command) ? n : 1;
  }
  if (row_.changesShown && before_ == reference_)
    return "the operation shows what was shown before it" +
           (errors_.empty() ? std::string() : " and queued " + errors_.front());
  if (Ask(":STAT:OPER:COND?") != "+0") return "the operation left a sweep running";
  return "";
}

std::vector<CellFault> OperationMatrix::Faults() const {
  std::vector<CellFault> cells;
  for (const auto& [command, calls] : recorded_) {
    cells.push_back({command, FaultKind::kFail, FaultCalls::kEvery});
    if (row_.secondCalls && calls >= 2) cells.push_back({command, FaultKind::kFail, FaultCalls::kSecond});
    if (command.CanAnswerShort()) cells.push_back({command, FaultKind::kShort, FaultCalls::kEvery});
  }
  return cells;
}

bool OperationMatrix::Run(const CellFault& fault, MatrixCell& cell) {
  cell.fault = fault;
  if (!Before()) {
    cell.ended = "a step before it did not end without an error";
    return true;
  }
  const std::vector<std::string> before = Read();
  if (before != before_) {
    cell.ended = "the steps before it showed other values" + Difference(row_.shown, before_, before);
    return true;
  }
  Status();
  faults_.Arm(fault);
  const Clock::time_point start = Clock::now();
  const std::optional<std::string> ended = Do(row_.run);
  cell.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  cell.met = faults_.Disarm();
  if (ended != "+1") {
    cell.ended = "never ended";
    return false;
  }
  Judge(cell, before);
  if (cell.ended != "identical") Recover(cell);
  return true;
}

std::optional<std::string> OperationMatrix::Ask(const std::string& query) {
  return boards_.Ask(query, torva::test::kPatience);
}

std::optional<std::string> OperationMatrix::Do(const MatrixStep& step) {
  const AnapciSim::SimCarrier carrier = row_.downconverter ? kDownconverterCarrier : kDirectCarrier;
  boards_.SetSource(step.otherCarrier ? Other(carrier, row_.otherShiftHz) : carrier);
  const std::string m = step.text;
  // With the sweep's sync on, each *OPC? is answered at a sweep's end.
  const std::string trigger = ":TRIG:SOPC ON;:TRIG:MODE " + m + "1;";
  std::optional<std::string> ended;
  switch (step.kind) {
    case MatrixStep::Kind::kMessage:
      ended = boards_.Ask(m + ";*OPC?", kOperationLimit);
      break;
    case MatrixStep::Kind::kSweep:
      ended = boards_.Ask(SweepOnce(m), kOperationLimit);
      break;
    case MatrixStep::Kind::kContinuous:
      ended = boards_.Ask(trigger + ":INIT:" + m + ":CONT ON;*OPC?", kOperationLimit);
      if (ended == "+1") ended = boards_.Ask("*OPC?", kOperationLimit);
      if (ended == "+1") ended = boards_.Ask(":INIT:" + m + ":CONT OFF;:ABOR;*OPC?", kOperationLimit);
      break;
  }
  boards_.SetSource(carrier);
  return ended;
}

bool OperationMatrix::Before() {
  std::vector<MatrixStep> steps;
  if (row_.leaf) {
    steps.push_back(Message(std::string(row_.leaf) + " " + row_.other));
    steps.push_back(Sweep(row_.mode, true));
    steps.push_back(Message(own_));
  }
  steps.insert(steps.end(), row_.before.begin(), row_.before.end());
  return std::all_of(steps.begin(), steps.end(), [this](const MatrixStep& s) {
    return Do(s) == "+1" && Errors().empty();
  });
}

std::vector<std::string> OperationMatrix::Errors() {
  std::vector<std::string> errors;
  for (std::optional<std::string> e = Ask("SYST:ERR?"); e && e->rfind("+0,", 0) != 0 && errors.size() < 50;
       e = Ask("SYST:ERR?"))
    errors.push_back(*e);
  return errors;
}

std::vector<std::string> OperationMatrix::Read() {
  std::vector<std::string> shown;
  for (const std::string& query : row_.shown) shown.push_back(Ask(query).value_or("<no answer>"));
  return shown;
}

std::vector<std::uint16_t> OperationMatrix::BoardState() {
  std::vector<std::uint16_t> registers = boards_.Registers();
  for (size_t i = 0; i < registers.size() && i < settled_.size(); ++i)
    if (!settled_[i]) registers[i] = hardware_[i];
  return registers;
}

std::vector<std::string> OperationMatrix::Status() {
  std::vector<std::string> status;
  for (const std::string& query : StatusQueries()) status.push_back(Ask(query).value_or("<no answer>"));
  return status;
}

// before: what the operation's queries showed when it started.
void OperationMatrix::Judge(MatrixCell& cell, const std::vector<std::string>& before) {
  const std::vector<std::string> errors = Errors();
  const bool idle = Ask(":STAT:OPER:COND?") == "+0";
  const std::vector<std::string> shown = Read();
  const std::vector<std::string> status = Status();
  const std::vector<std::uint16_t> registers = BoardState();
  const bool set = registers == hardware_;
  // A continuous run may fail in its second sweep, its first shown.
  const bool continuous = row_.run.kind == MatrixStep::Kind::kContinuous;
  const bool kept = shown == before || (continuous && shown == reference_);
  // A sweep's message switches the trigger's mode before it sweeps: a
  // reference selection the board refuses fails the switch and then the
  // sweep, each with its System error.
  const size_t commands = row_.run.kind == MatrixStep::Kind::kMessage ? 1 : 2;
  const bool systemErrors =
      !errors.empty() && errors.size() <= commands &&
      std::all_of(errors.begin(), errors.end(), [](const std::string& e) { return e == kSystemError; });
  const bool oneError = systemErrors || (row_.ownError && errors == std::vector<std::string>{row_.ownError});
  if (oneError && idle && kept) {
    cell.ended = "failed";
  } else if (errors == errors_ && idle && shown == reference_ && status == status_ && set) {
    cell.ended = "identical";
  } else {
    std::string what = errors.empty() ? "no error" : Count(errors.size(), "errors") + ", " + errors.front();
    what += shown == reference_ ? ", shows the operation's values" : kept ? ", shows what was shown"
                                                                          : ", shows other values";
    if (errors == errors_ && shown == reference_ && status != status_) what += ", other status events";
    if (errors == errors_ && shown == reference_ && !set)
      what += ", the boards set otherwise" + RegisterDifference(hardware_, registers);
    if (!idle) what += ", still sweeping";
    cell.ended = what;
    return;
  }
  cell.sound = cell.met;
}

// The operation on boards that answer again ends as before the fault.
void OperationMatrix::Recover(MatrixCell& cell) {
  const bool stepped = Before();
  const std::vector<std::string> seen = stepped ? Read() : std::vector<std::string>{};
  const bool before = stepped && seen == before_;
  const std::optional<std::string> ended = before ? Do(row_.run) : std::nullopt;
  const std::vector<std::string> errors = Errors();
  const bool shown = Read() == reference_;
  // A continuous run stopped after a fault's run stops where its sweep
  // happens to be: only what it shows must be as before.
  const std::vector<std::uint16_t> registers = BoardState();
  const bool set = row_.run.kind == MatrixStep::Kind::kContinuous || registers == hardware_;
  if (ended == "+1" && errors == errors_ && shown && set) return;
  cell.sound = false;
  cell.ended += "; then " + std::string(!stepped  ? "a step before it did not end without an error"
                                        : !before ? "the steps before it measured otherwise" +
                                                        Difference(row_.shown, before_, seen)
                                        : ended != "+1"     ? "the operation never ended"
                                        : errors != errors_ ? "the operation queued " +
                                                                  (errors.empty() ? "no error" : errors.front())
                                        : !shown            ? "the operation showed other values"
                                                            : "the operation set the boards otherwise" +
                                                                  RegisterDifference(hardware_, registers));
}

std::string FaultName(const CellFault& fault) {
  std::string name = fault.kind == FaultKind::kFail ? "fail" : fault.kind == FaultKind::kShort ? "short" : "late";
  return fault.calls == FaultCalls::kSecond ? name + " 2nd" : name;
}

std::string MatrixTable(const MatrixRow& row, const std::map<BoardCommand, int>& recorded,
                        const std::vector<MatrixCell>& cells, double seconds) {
  std::ostringstream out;
  size_t failed = 0, identical = 0, unmet = 0;
  for (const MatrixCell& c : cells) {
    failed += c.sound && c.ended == "failed";
    identical += c.sound && c.ended == "identical";
    unmet += !c.met;
    char line[512];
    std::snprintf(line, sizeof line, "%-24s %-44s %-9s %6lld ms  %s%s\n", row.name, c.fault.command.Name().c_str(),
                  FaultName(c.fault).c_str(), c.ms, c.ended.c_str(), c.met ? "" : " (fault not met)");
    out << line;
  }
  const size_t other = cells.size() - failed - identical;
  out << "fault matrix | " << row.name << " | " << row.operation << " | " << row.mode << " | "
      << Count(cells.size(), "cells") << " | " << Count(recorded.size(), "commands") << " | "
      << Count(failed, "failed") << " | " << Count(identical, "identical") << " | " << Count(other, "otherwise")
      << " | " << Count(unmet, "not met") << " | ";
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s\n", seconds);
  out << time;
  return out.str();
}

}  // namespace apptest
