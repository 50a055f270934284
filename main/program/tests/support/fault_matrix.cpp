#include "support/fault_matrix.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <exception>
#include <sched.h>
#include <sstream>
#include <thread>
#include <utility>

#include "anapci/sim/anapci_sim.h"
#include "base/BrellEvent.h"
#include "base/EventLog.h"
#include "program/StartupScript.h"

namespace apptest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// An operation not ended by then never ends: the longest time-out of a
// mode scaled to the simulation is well below it.
constexpr auto kOperationLimit = 60s;
// The simulated carrier at the boards' input (torva_conf's default) and
// through the downconverter.
const AnapciSim::SimCarrier kDirectCarrier{};
const AnapciSim::SimCarrier kDownconverterCarrier{10.0002e9, -10.0};
// The questionable event of a power-on test that failed, and its message.
constexpr int kPowerOnTestFailedEvent = 4096;
constexpr const char* kPowerOnTestFailed = "Power on test failed";

// The other carrier: shifted and 3 dB lower, so that what a mode shows
// differs also where a setting changes only the time axis.
AnapciSim::SimCarrier Other(AnapciSim::SimCarrier carrier, double shiftHz) {
  carrier.hz += shiftHz;
  carrier.dbm -= 3.0;
  return carrier;
}
// The carrier of a continuous run's second sweep: neither the row's nor
// the other one, so that it shows what neither the run's first sweep nor
// the steps before it showed.
AnapciSim::SimCarrier Third(AnapciSim::SimCarrier carrier, double shiftHz) {
  carrier.hz -= shiftHz;
  carrier.dbm -= 1.5;
  return carrier;
}

// The registers whose events and conditions an operation may change; an
// event register is cleared as it is read, so each read holds what came
// since the one before.
const std::vector<std::string>& StatusQueries() {
  static const std::vector<std::string> queries = {"*ESR?", ":STAT:OPER:EVEN?", ":STAT:QUES:EVEN?",
                                                   ":STAT:QUES:COND?"};
  return queries;
}
constexpr size_t kQuestionableEvents = 2;  // in StatusQueries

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

// The first command two recordings of one operation disagree on: a part
// one of them lacks, or a command called otherwise in a part.
std::string RecordingDifference(const Recording& a, const Recording& b) {
  for (size_t i = 0; i < a.parts.size() || i < b.parts.size(); ++i) {
    if (i >= a.parts.size() || i >= b.parts.size() || a.parts[i].first != b.parts[i].first)
      return "the parts " + (i < a.parts.size() ? PartName(a.parts[i].first) : std::string("(none)")) + " and " +
             (i < b.parts.size() ? PartName(b.parts[i].first) : std::string("(none)"));
    std::map<BoardCommand, int> all = a.parts[i].second;
    all.insert(b.parts[i].second.begin(), b.parts[i].second.end());
    for (const auto& [command, ignored] : all) {
      const auto calls = [&command](const std::map<BoardCommand, int>& part) {
        const auto at = part.find(command);
        return at == part.end() ? 0 : at->second;
      };
      const int first = calls(a.parts[i].second), second = calls(b.parts[i].second);
      if (first != second)
        return command.Name() + " in " + PartName(a.parts[i].first) + ": " + std::to_string(first) + " calls, then " +
               std::to_string(second);
    }
  }
  return "";
}

// The CPUs the test may run on (its affinity), at least one.
unsigned AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return std::max(1, CPU_COUNT(&set));
}

// Every CPU the test may run on kept busy while it lives (one spinning
// thread per CPU of its affinity, which the threads inherit), so that a
// recording made meanwhile sees the program's threads scheduled late.
class BusyCpus {
 public:
  BusyCpus() {
    const unsigned n = AllowedCpus();
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~BusyCpus() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  BusyCpus(const BusyCpus&) = delete;
  BusyCpus& operator=(const BusyCpus&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The bits of a status register's answer; none for an answer that is no
// number.
int Bits(const std::string& answer) {
  try {
    return std::stoi(answer);
  } catch (const std::exception&) {
    return 0;
  }
}

// The message of an error as the queue answers it ("-310,\"System
// error\"") or as the error log holds it (a time stamp, then the message
// in double quotes): the text between its first and last quote.
std::string Quoted(const std::string& text) {
  const size_t first = text.find('"');
  const size_t last = text.rfind('"');
  return first == std::string::npos || last <= first ? text : text.substr(first + 1, last - first - 1);
}

// The messages the error log (which the status line feeds) holds.
std::vector<std::string> LoggedErrors() {
  std::vector<std::string> texts;
  for (const std::string& line : BrellEvent::GetErrorLog().Lines()) texts.push_back(Quoted(line));
  return texts;
}

bool IsStartStep(const OperationPart& part, BrellStartup::StartupStep step) {
  return part.kind == OperationPart::Kind::kStartStep && part.number == static_cast<int>(step);
}

}  // namespace

void PrintTo(const MatrixRow& row, std::ostream* out) { *out << row.name; }

std::vector<size_t> CellSample::Pick(const std::string& operation, size_t n, size_t count) const {
  std::vector<size_t> picked(n);
  for (size_t i = 0; i < n; ++i) picked[i] = i;
  if (all || n <= count) return picked;
  // A partial Fisher-Yates shuffle on the generator's raw output (no
  // distribution, whose draws the library decides), so that a seed draws
  // the same cells again.
  std::mt19937 draw(seed ^ static_cast<std::uint32_t>(std::hash<std::string>{}(operation)));
  for (size_t i = 0; i < count; ++i) std::swap(picked[i], picked[i + draw() % (n - i)]);
  picked.resize(count);
  std::sort(picked.begin(), picked.end());
  return picked;
}

std::string CellSample::Describe() const {
  if (all) return "all";
  const std::string s = std::to_string(seed);
  return "a sample drawn by seed " + s + " (TORVA_FAULT_MATRIX_SEED=" + s + " replays it)";
}

const CellSample& SampleOfThisRun() {
  static const CellSample sample = [] {
    CellSample made;
    const char* cells = std::getenv("TORVA_FAULT_MATRIX_CELLS");
    made.all = cells && std::string(cells) == "all";
    const char* seed = std::getenv("TORVA_FAULT_MATRIX_SEED");
    made.seed = seed && *seed ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : std::random_device{}();
    return made;
  }();
  return sample;
}

MatrixStep Message(std::string text, bool otherCarrier) {
  return {MatrixStep::Kind::kMessage, std::move(text), otherCarrier, 0, {}};
}
MatrixStep MessageSweeping(std::string text, int sweeps) {
  return {MatrixStep::Kind::kMessage, std::move(text), false, sweeps, {}};
}
MatrixStep Sweep(const char* mode, bool otherCarrier) {
  return {MatrixStep::Kind::kSweep, mode, otherCarrier, 1, {}};
}
MatrixStep Continuous(const char* mode) { return {MatrixStep::Kind::kContinuous, mode, false, 2, {}}; }
MatrixStep Startup() { return {MatrixStep::Kind::kStartup, "", false, 1, {}}; }
MatrixStep Simulation(std::string what, std::function<void(SimulatedBoards&)> change) {
  return {MatrixStep::Kind::kSimulation, std::move(what), false, 0, std::move(change)};
}

std::string SweepOnce(const std::string& mode) {
  return ":TRIG:SOPC ON;:TRIG:MODE " + mode + "1;:INIT:" + mode + ":CONT OFF;:INIT:" + mode + ":IMM;*OPC?";
}

std::string OperationMatrix::Prepare() {
  if (Ask(row_.setup + ";*OPC?") != "+1") return "the set-up did not complete";
  if (row_.leaf) own_ = std::string(row_.leaf) + " " + Ask(std::string(row_.leaf) + "?").value_or("");
  if (const std::vector<std::string> e = Errors(); !e.empty()) return "the set-up queued " + e.front();
  for (int pass = 0; pass < 2; ++pass) {
    if (!Before()) return "a step before the operation did not end without an error";
    const std::vector<std::string> before = Read();
    if (pass == 1 && before != before_)
      return "the steps before the operation showed different values" + Difference(row_.shown, before_, before);
    before_ = before;
    Status();
    faults_.StartRecording();
    bool ended = false;
    if (pass == 0) {
      ended = Do(row_.run) == "+1";
    } else {
      BusyCpus busy;
      ended = Do(row_.run) == "+1";
    }
    const Recording recording = faults_.StopRecording();
    if (!ended) return "the operation did not end";
    const std::vector<std::string> errors = Errors();
    const std::vector<std::string> shown = Read();
    const std::vector<std::string> status = Status();
    const std::vector<std::uint16_t> hardware = boards_.Registers();
    if (!errors.empty()) return "the operation queued " + errors.front() + " on boards that answer";
    if (pass == 0) {
      hardware_ = hardware;
      recorded_ = recording;
    } else {
      for (const auto& [command, calls] : recording.polls)
        recorded_.polls[command] = std::max(recorded_.polls[command], calls);
      settled_.resize(hardware.size());
      for (size_t i = 0; i < hardware.size(); ++i) settled_[i] = hardware[i] == hardware_[i];
      if (const std::string d = RecordingDifference(recorded_, recording); !d.empty())
        return "the two runs sent other commands: " + d;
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
  }
  if (row_.changesShown && before_ == reference_) return "the operation shows what was shown before it";
  if (Ask(":STAT:OPER:COND?") != "+0") return "the operation left a sweep running";
  return PrepareSweeps();
}

// What a run shows after its first sweep, and before its first sweep
// measures; "" when both could be seen.
std::string OperationMatrix::PrepareSweeps() {
  if (row_.run.sweeps >= 2) {
    // What the first sweep of the run shows, its second not started.
    if (!Before() || Do(row_.run, 1) != "+1" || !Errors().empty()) return "the run's first sweep alone failed";
    firstSweep_ = Read();
  }
  beforeSweep_ = before_;
  if (row_.run.kind == MatrixStep::Kind::kStartup || (row_.run.kind == MatrixStep::Kind::kMessage && row_.run.sweeps > 0)) {
    // What the operation shows before its first sweep measures: that sweep
    // aborted as it starts.
    if (!Before() || Do(row_.run, 1, true) != "+1" || !Errors().empty())
      return "the operation with its first sweep aborted failed";
    beforeSweep_ = Read();
  }
  return "";
}

std::vector<CellFault> PartWayFaults(const std::map<BoardCommand, int>& total) {
  std::vector<CellFault> cells;
  for (const auto& [command, calls] : total)
    if (!IsPolled(command))
      for (int n = 1; n <= calls; ++n) cells.push_back({command, FaultKind::kFail, FaultCalls::kNth, n});
  return cells;
}

namespace {

// The part-way cells of a row a sample runs.
constexpr size_t kPartWayPerRow = 6;

}  // namespace

size_t OperationMatrix::PartWayCells() const { return PartWayFaults(recorded_.Total()).size(); }

std::vector<CellFault> OperationMatrix::Faults() const {
  std::vector<CellFault> cells;
  for (const auto& [command, calls] : recorded_.Total()) {
    cells.push_back({command, FaultKind::kFail, FaultCalls::kEvery});
    // A later poll comes: a read repeated until the boards answer after
    // "not yet", a sweep's read per block after a first block of one
    // point, the downconverter's corrections of the points (two or more).
    const auto polls = recorded_.polls.find(command);
    const bool later = RepeatsUntilAnswered(command)  ? true
                       : IsReadPerBlock(command)      ? row_.blocks
                                                      : polls != recorded_.polls.end() && polls->second >= 2;
    if (row_.laterPolls && IsPolled(command) && later)
      cells.push_back({command, FaultKind::kFail, FaultCalls::kLaterPoll});
    if (command.CanAnswerShort()) cells.push_back({command, FaultKind::kShort, FaultCalls::kEvery});
  }
  if (row_.run.sweeps >= 2)
    for (const auto& [command, calls] : recorded_.Of({OperationPart::Kind::kSweep, 2}))
      cells.push_back({command, FaultKind::kFail, FaultCalls::kFromSweep, 2});
  const std::vector<CellFault> partWay = PartWayFaults(recorded_.Total());
  for (size_t i : SampleOfThisRun().Pick(row_.name, partWay.size(), kPartWayPerRow)) cells.push_back(partWay[i]);
  return cells;
}

bool OperationMatrix::Run(const CellFault& fault, MatrixCell& cell) {
  cell.fault = fault;
  cell.partWay = fault.calls == FaultCalls::kNth;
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
  // The start's failures reach the status line and its error log.
  if (row_.run.kind == MatrixStep::Kind::kStartup) BrellEvent::ClearErrorLog();
  faults_.Arm(fault);
  const Clock::time_point start = Clock::now();
  // A run whose second sweep fails may start a third (the watch turns
  // continuous sweeping off only then), so that one that does shows.
  const std::optional<std::string> ended =
      Do(row_.run, fault.calls == FaultCalls::kFromSweep ? fault.n + 1 : 0);
  cell.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const Encounter encounter = faults_.Disarm();
  cell.met = encounter.Met();
  if (ended != "+1") {
    cell.ended = "never ended";
    return false;
  }
  Judge(cell, encounter, before);
  if (!cell.identical) Recover(cell);
  return true;
}

std::optional<std::string> OperationMatrix::Ask(const std::string& query) {
  return boards_.Ask(query, torva::test::kPatience);
}

std::optional<std::string> OperationMatrix::Do(const MatrixStep& step, int sweeps, bool abort) {
  const AnapciSim::SimCarrier carrier = row_.downconverter ? kDownconverterCarrier : kDirectCarrier;
  boards_.SetSource(step.otherCarrier ? Other(carrier, row_.otherShiftHz) : carrier);
  // A continuous run's second sweep measures a third carrier.
  boards_.WatchSweeps(
      sweeps > 0 ? sweeps : step.sweeps,
      [this, &step, third = Third(carrier, row_.otherShiftHz)](int sweep) {
        if (step.kind == MatrixStep::Kind::kContinuous && sweep == 2) boards_.SetSource(third);
      },
      abort);
  const std::string m = step.text;
  // With the sweep's sync on, each *OPC? is answered at a sweep's end.
  const std::string trigger = ":TRIG:SOPC ON;:TRIG:MODE " + m + "1;";
  std::optional<std::string> ended;
  switch (step.kind) {
    case MatrixStep::Kind::kMessage:
      // The sweep's sync (kept by a preset) on before the message: set
      // while a sweep runs, it would start the sweep again.
      ended = boards_.Ask((step.sweeps > 0 ? ":TRIG:SOPC ON;" : "") + m + ";*OPC?", kOperationLimit);
      break;
    case MatrixStep::Kind::kSweep:
      ended = boards_.Ask(SweepOnce(m), kOperationLimit);
      break;
    case MatrixStep::Kind::kContinuous:
      ended = boards_.Ask(trigger + ":INIT:" + m + ":CONT ON;*OPC?", kOperationLimit);
      if (ended == "+1") ended = boards_.Ask("*OPC?", kOperationLimit);
      if (ended == "+1") ended = boards_.Ask(":INIT:" + m + ":CONT OFF;:ABOR;*OPC?", kOperationLimit);
      break;
    case MatrixStep::Kind::kStartup:
      ended = boards_.Ask(":TRIG:SOPC ON;*OPC?", kOperationLimit);
      if (ended != "+1") break;
      boards_.RunStartupScript();
      ended = boards_.Ask("*OPC?", kOperationLimit);
      break;
    case MatrixStep::Kind::kSimulation:
      if (step.change) step.change(boards_);
      ended = "+1";
      break;
  }
  boards_.WatchSweeps(0);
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

const Unchanged* OperationMatrix::UnchangedOf(const BoardCommand& command) const {
  const std::string name = command.Name();
  for (const Unchanged& u : row_.unchanged)
    if (name == u.command) return &u;
  return nullptr;
}

// What the parts a fault met report: the operation's own error, the
// start's one System error for its resets and preset together and its
// power-on test's event, a sweep's System error (the first that failed
// ends the run: no other starts, and what it showed of itself is taken
// back).
OperationMatrix::Report OperationMatrix::ReportOf(const Encounter& encounter) const {
  Report report;
  bool startReported = false;
  for (const OperationPart& part : encounter.parts) {
    switch (part.kind) {
      case OperationPart::Kind::kOwn:
        report.errors.insert(report.errors.end(), row_.errors.begin(), row_.errors.end());
        break;
      case OperationPart::Kind::kStartStep:
        if (IsStartStep(part, BrellStartup::StartupStep::kPowerOnTest)) report.powerOnTest = true;
        // The downconverter's own test answers its refusal itself.
        if (IsStartStep(part, BrellStartup::StartupStep::kDownconverterTest)) report.errors.push_back(kSystemError);
        if ((IsStartStep(part, BrellStartup::StartupStep::kReset) ||
             IsStartStep(part, BrellStartup::StartupStep::kPreset)) &&
            !std::exchange(startReported, true))
          report.errors.push_back(kSystemError);
        break;
      case OperationPart::Kind::kSweep:
        if (report.failedSweep == 0) {
          report.failedSweep = part.number;
          report.errors.push_back(kSystemError);
        }
        break;
    }
  }
  return report;
}

// A failed sweep shows what was shown when it started; a start whose
// power-on test failed measures nothing (its sweeping is switched off);
// else the row says.
bool OperationMatrix::ShowsAsFailed(const Report& report, const std::vector<std::string>& shown,
                                    const std::vector<std::string>& before) const {
  if (report.failedSweep == 1 || report.powerOnTest) return shown == beforeSweep_;
  if (report.failedSweep == 2) return shown == firstSweep_;
  if (report.failedSweep > 2) return false;
  switch (row_.failedShows) {
    case FailedShows::kBefore: return shown == before;
    case FailedShows::kOperation: return shown == reference_;
    case FailedShows::kFailure: break;
  }
  return shown != reference_;
}

// The start's failures also reach the status line and its error log, each
// once, the power-on test's failure too.
bool OperationMatrix::Logged(const Report& report) const {
  if (row_.run.kind != MatrixStep::Kind::kStartup) return true;
  std::vector<std::string> texts;
  for (const std::string& e : report.errors) texts.push_back(Quoted(e));
  if (report.powerOnTest) texts.push_back(kPowerOnTestFailed);
  const std::vector<std::string> log = LoggedErrors();
  return std::all_of(texts.begin(), texts.end(), [&](const std::string& t) {
    return std::count(log.begin(), log.end(), t) == std::count(texts.begin(), texts.end(), t);
  });
}

// before: what the operation's queries showed when it started.
void OperationMatrix::Judge(MatrixCell& cell, const Encounter& encounter, const std::vector<std::string>& before) {
  const std::vector<std::string> errors = Errors();
  const bool idle = Ask(":STAT:OPER:COND?") == "+0";
  const std::vector<std::string> shown = Read();
  const std::vector<std::string> status = Status();
  const std::vector<std::uint16_t> registers = BoardState();
  const bool set = registers == hardware_;
  const Report report = ReportOf(encounter);
  const bool shows = ShowsAsFailed(report, shown, before);
  const bool ended = report.powerOnTest ? encounter.sweeps == 0
                                        : report.failedSweep == 0 || encounter.sweeps == report.failedSweep;
  const bool event =
      !report.powerOnTest || (Bits(status[kQuestionableEvents]) & kPowerOnTestFailedEvent) != 0;
  const bool logged = Logged(report);
  const bool reported =
      (!report.errors.empty() || report.powerOnTest) && errors == report.errors && event && logged;
  const Unchanged* unchanged = UnchangedOf(cell.fault.command);
  if (reported && idle && shows && ended) {
    cell.ended = "failed";
  } else if (unchanged && errors == errors_ && idle && shown == reference_ && status == status_ && set) {
    cell.ended = std::string("identical (") + unchanged->why + ")";
    cell.identical = true;
  } else {
    std::string what = errors.empty() ? "no error" : Count(errors.size(), "errors") + ", " + errors.front();
    if (errors != report.errors) what += " (" + Count(report.errors.size(), "expected") + ")";
    if (!event) what += ", no failed power-on test event";
    if (!logged) what += ", the error log holds it otherwise";
    what += shown == reference_ ? ", shows the operation's values"
            : shown == before   ? ", shows what was shown"
                                : ", shows other values" + Difference(row_.shown, reference_, shown);
    if (errors == errors_ && shown == reference_ && status != status_) what += ", other status events";
    if (errors == errors_ && shown == reference_ && !set)
      what += ", the boards set otherwise" + RegisterDifference(hardware_, registers);
    if (!idle) what += ", still sweeping";
    if (!ended) what += ", " + Count(static_cast<size_t>(encounter.sweeps), "sweeps started");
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
  const std::vector<std::string> values = Read();
  const bool shown = values == reference_;
  const std::vector<std::uint16_t> registers = BoardState();
  const bool set = registers == hardware_;
  if (ended == "+1" && errors == errors_ && shown && set) return;
  cell.sound = false;
  cell.ended += "; then " + std::string(!stepped  ? "a step before it did not end without an error"
                                        : !before ? "the steps before it measured otherwise" +
                                                        Difference(row_.shown, before_, seen)
                                        : ended != "+1"     ? "the operation never ended"
                                        : errors != errors_ ? "the operation queued " +
                                                                  (errors.empty() ? "no error" : errors.front())
                                        : !shown            ? "the operation showed other values" +
                                                                  Difference(row_.shown, reference_, values)
                                                            : "the operation set the boards otherwise" +
                                                                  RegisterDifference(hardware_, registers));
}

std::string FaultName(const CellFault& fault) {
  const std::string name = fault.kind == FaultKind::kFail    ? "fail"
                           : fault.kind == FaultKind::kShort ? "short"
                                                             : "late";
  switch (fault.calls) {
    case FaultCalls::kEvery: break;
    case FaultCalls::kNth: return name + " #" + std::to_string(fault.n);
    case FaultCalls::kLaterPoll: return name + " later poll";
    case FaultCalls::kFromSweep: return name + " sweep " + std::to_string(fault.n);
  }
  return name;
}

std::string MatrixSummary(const std::string& row, const std::string& operation, const std::string& mode,
                          const MatrixCounts& counts, double seconds) {
  const size_t other = counts.cells - counts.failed - counts.identical;
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  std::ostringstream out;
  out << "fault matrix | " << row << " | " << operation << " | " << mode << " | " << Count(counts.cells, "cells")
      << " | " << Count(counts.commands, "commands") << " | " << Count(counts.failed, "failed") << " | "
      << Count(counts.identical, "identical") << " | " << Count(other, "otherwise") << " | "
      << Count(counts.unmet, "not met") << " | " << time << " | " << Count(counts.partWay, "part-way") << " | "
      << Count(counts.partWayInAll, "part-way in all") << " | " << Count(counts.findings, "findings") << "\n";
  return out.str();
}

std::string MatrixTable(const MatrixRow& row, const std::map<BoardCommand, int>& recorded,
                        const std::vector<MatrixCell>& cells, double seconds, size_t partWayInAll,
                        const std::vector<std::string>& findings) {
  std::ostringstream out;
  size_t failed = 0, identical = 0, unmet = 0, partWay = 0;
  for (const MatrixCell& c : cells) {
    failed += c.sound && !c.identical;
    identical += c.sound && c.identical;
    unmet += !c.met;
    partWay += c.partWay;
    char line[768];
    std::snprintf(line, sizeof line, "%-24s %-44s %-15s %6lld ms  %s%s\n", row.name,
                  c.fault.command.Name().c_str(), FaultName(c.fault).c_str(), c.ms, c.ended.c_str(),
                  c.met ? "" : " (fault not met)");
    out << line;
  }
  out << MatrixSummary(row.name, row.operation, row.mode,
                       {cells.size(), recorded.size(), failed, identical, unmet, partWay, partWayInAll, findings.size()},
                       seconds);
  for (const std::string& f : findings) out << "fault matrix finding | " << row.name << " | " << f << "\n";
  out << "fault matrix sample | " << row.name << " | " << SampleOfThisRun().Describe() << "\n";
  return out.str();
}

}  // namespace apptest
