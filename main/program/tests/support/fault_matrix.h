#pragma once
// The board fault matrix of one operation a user starts (a sweep, a mode
// switch, a reset, a preset, a recall, the start, a search, a test, a
// correction, a setting that reaches the boards): every command the
// operation sends to the hardware, found by recording it twice on boards
// that answer every command (the second time with every CPU kept busy),
// is failed in turn, on every call and (where the row asks) on its second
// and its last call, a polled read on a later poll, and answered short
// where its answer has a count to cut; a continuous run's commands are
// also failed from its second sweep on. Each time the operation runs as a
// remote client runs it, in the program's own registry over the simulated
// boards (SimulatedBoards). Before each run, steps of the row bring the
// instrument to the state the operation starts from (another setting swept
// with another carrier, a reset, another mode's sweep), which must show the
// same each time.
//
// The two recordings must agree: the same commands, called as often, in
// the same part of the operation (before its sweeps, in one of the start's
// steps, in its first or second sweep), a polled read counted once. So the
// cells are the same on an idle and on a loaded machine.
//
// Each cell must meet its fault and end the operation (its *OPC?
// answered) in one of two ways: failed, or as if nothing had happened.
// Failed: exactly the errors the parts the fault met report (the row's own
// error for a part before any sweep, one System error for a sweep, and for
// the start one System error for its resets and preset together, one for
// the downconverter's own test and the power-on test's failed event for
// its test), no sweep left running and no
// sweep started after the one that failed, and what the operation shows as
// the row says a failure shows it: as before it, or as after its last
// sweep that measured (nothing of the failed one shown), or, for an
// operation that goes through to its end (a reset, a preset, a recall, a
// setting that reads back as given), what it shows when it succeeds; a
// test that failed shows its failure. As if nothing had happened: what the
// operation shows, the error queue, the status registers' events and
// conditions and what the boards were set to as on boards that answer, and
// only for a command the row declares unchanged with the reason its failure
// cannot change what the user is told: any other such cell is a failure
// the program dropped. After a cell that did not end as if nothing had
// happened, the operation on boards that answer again ends as before: the
// fault left nothing behind.
//
// Thread: the test's thread (the UI thread).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/simulated_boards.h"

namespace apptest {

inline constexpr const char* kSystemError = "-310,\"System error\"";

// Which of an operation's part-way cells (one call of a command failed
// alone, FaultCalls::kNth) run: all of them with TORVA_FAULT_MATRIX_CELLS=all,
// else a sample drawn by a seed: TORVA_FAULT_MATRIX_SEED's, or a fresh one.
// The seed is printed with every table, so that a failed sample replays.
// The cells that fail a command on every call always run.
struct CellSample {
  bool all = false;
  std::uint32_t seed = 0;
  // The part-way cells of an operation to run: up to count of its n, drawn
  // by the seed and the operation's name (so that operations draw apart);
  // indices ascending. All n when all is set.
  std::vector<size_t> Pick(const std::string& operation, size_t n, size_t count) const;
  // Which part-way cells run: "all", or "a sample drawn by seed S
  // (TORVA_FAULT_MATRIX_SEED=S replays it)".
  std::string Describe() const;
};
// The sample the environment asks for (read once per process).
const CellSample& SampleOfThisRun();

// Each call of a command that is not polled, failed alone (FaultCalls::kNth;
// a polled read's calls follow the boards' pace, not the operation's):
// command by command, calls ascending.
std::vector<CellFault> PartWayFaults(const std::map<BoardCommand, int>& total);

// A step as a remote client sends it: a message (ended by *OPC?), one
// sweep of a mode to its end, the two sweeps of a mode's continuous run
// and its stop, or the program's start-up script on the registry; with the
// matrix's carrier at the input, or another one. Or a change of the
// simulations themselves (an accessory whose EEPROM changed), named by
// text.
struct MatrixStep {
  enum class Kind { kMessage, kSweep, kContinuous, kStartup, kSimulation };
  Kind kind = Kind::kMessage;
  std::string text;  // the message, or the mode's mnemonic
  bool otherCarrier = false;
  // kMessage: the sweeps the message starts (a preset starts continuous
  // sweeping) that the step runs to their end; continuous sweeping stops
  // as the last of them starts. kContinuous: 2 (the second with a third
  // carrier); kStartup: 1 (the first measurement).
  int sweeps = 0;
  std::function<void(SimulatedBoards&)> change{};  // kSimulation's
};

MatrixStep Message(std::string text, bool otherCarrier = false);
// A message that starts continuous sweeping, with the sweeps it runs.
MatrixStep MessageSweeping(std::string text, int sweeps);
MatrixStep Sweep(const char* mode, bool otherCarrier = false);
MatrixStep Continuous(const char* mode);
MatrixStep Startup();
MatrixStep Simulation(std::string what, std::function<void(SimulatedBoards&)> change);
// The message of one sweep of a mode ("PN", "FP", …) to its end: the
// sweep's sync on, so that its *OPC? is answered when the sweep ends.
std::string SweepOnce(const std::string& mode);

// What an operation whose command failed shows when no sweep of it failed.
enum class FailedShows {
  kBefore,     // as before it: nothing of it applied
  kOperation,  // what it shows when it succeeds: it goes through to its end
  kFailure,    // not that: a test shows that it failed
};

// A command whose failure the operation cannot be told from its success,
// and why.
struct Unchanged {
  const char* command;  // BoardCommand::Name()
  const char* why;
};

// An operation as the matrix runs it.
struct MatrixRow {
  const char* name;       // the test's and the table's
  const char* operation;  // what the user starts, as the table names it
  const char* mode;       // the mode it is of, as the table names it
  bool downconverter;     // the input path through the downconverter
  std::string setup;      // sent once, first
  // A setting of the mode swept at its other value (with the other
  // carrier) before each run and then set back to the set-up's value;
  // nullptr: none.
  const char* leaf;
  const char* other;
  std::vector<MatrixStep> before;  // then these steps
  MatrixStep run;                  // the operation
  std::vector<std::string> shown;  // queries of what it shows
  // Whether the operation changes what the queries show (a mode switch
  // changes the hardware's set-up only).
  bool changesShown = true;
  double otherShiftHz = 1e5;  // the other carrier's shift
  // Whether a polled read is also failed on a later poll (a row whose
  // commands another row fails so already leaves them out: its own are
  // the first calls).
  bool laterPolls = true;
  // Whether its sweep comes in blocks, each reading the DSP's status and
  // the block again (not a one-point sweep).
  bool blocks = true;
  // What the operation answers when a board fails a command of it before
  // any sweep it starts: its own error ("+111,..." for a search that found
  // nothing), else one System error.
  std::vector<std::string> errors = {kSystemError};
  FailedShows failedShows = FailedShows::kBefore;
  std::vector<Unchanged> unchanged = {};
};

// A row by its name (GoogleTest's names of the row's test).
void PrintTo(const MatrixRow& row, std::ostream* out);

// How a cell ended.
struct MatrixCell {
  CellFault fault;
  bool partWay = false;  // one call failed alone (FaultCalls::kNth)
  bool met = false;    // the fault met a call
  std::string ended;   // "failed", "identical (why)" or what went wrong
  bool sound = false;  // met, and one of the two ways a cell may end
  bool identical = false;
  long long ms = 0;  // from the operation's start to its *OPC? answer
};

// The matrix of one row on one registry.
class OperationMatrix {
 public:
  OperationMatrix(SimulatedBoards& boards, CommandFaults& faults, const MatrixRow& row)
      : boards_(boards), faults_(faults), row_(row) {}

  // Sets the row up and runs its operation twice after its steps (the
  // second time with every CPU kept busy), recording its commands: what
  // it shows before and after, and the commands it sends, the same both
  // times. Empty when it all went well; else why not.
  std::string Prepare();
  // The commands both runs sent, each with its calls.
  std::map<BoardCommand, int> Recorded() const { return recorded_.Total(); }
  // The cells of every recorded command: those that fail it on every call
  // (also later polls, short answers, a continuous run's second sweep),
  // then the part-way cells (each of its calls alone) the run's sample
  // picks (SampleOfThisRun).
  std::vector<CellFault> Faults() const;
  // The part-way cells of all the commands, sampled or not.
  size_t PartWayCells() const;
  // One cell; false when the operation never ended (the cells after it
  // cannot run: an answer that did not come may still come).
  bool Run(const CellFault& fault, MatrixCell& cell);

 private:
  std::string PrepareSweeps();
  std::optional<std::string> Ask(const std::string& query);
  // Runs a step; "+1" when it ended. sweeps: the sweeps a continuous run
  // lets start (0: the step's own); abort: the last of them is aborted as
  // it starts.
  std::optional<std::string> Do(const MatrixStep& step, int sweeps = 0, bool abort = false);
  // The steps before the operation, each ended without an error; false
  // when one did not.
  bool Before();
  std::vector<std::string> Errors();
  std::vector<std::string> Read();
  std::vector<std::string> Status();
  // The boards' registers that both fault-free runs left the same (the
  // others count or time, and say nothing of the set-up).
  std::vector<std::uint16_t> BoardState();
  // What a cell's fault makes the operation report.
  struct Report {
    std::vector<std::string> errors;  // the queue's, in their order
    bool powerOnTest = false;         // the start's power-on test failed
    int failedSweep = 0;              // the sweep that failed, from 1; 0: none
  };
  Report ReportOf(const Encounter& encounter) const;
  bool ShowsAsFailed(const Report& report, const std::vector<std::string>& shown,
                     const std::vector<std::string>& before) const;
  bool Logged(const Report& report) const;
  void Judge(MatrixCell& cell, const Encounter& encounter, const std::vector<std::string>& before);
  void Recover(MatrixCell& cell);
  const Unchanged* UnchangedOf(const BoardCommand& command) const;

  SimulatedBoards& boards_;
  CommandFaults& faults_;
  const MatrixRow& row_;
  std::string own_;  // the leaf at the set-up's value, as a message
  Recording recorded_;
  std::vector<std::string> before_;      // shown when the operation starts
  std::vector<std::string> reference_;   // shown after it
  std::vector<std::string> beforeSweep_;  // shown when the operation's first sweep starts
  std::vector<std::string> firstSweep_;   // shown after a continuous run's first sweep
  std::vector<std::string> errors_;      // queued by it
  std::vector<std::string> status_;      // the status registers after it
  std::vector<std::uint16_t> hardware_;  // the boards' registers after it
  std::vector<bool> settled_;            // those both runs left the same
};

// The cell's fault: "fail", "fail #2", "fail later poll", "fail sweep 2",
// "short".
std::string FaultName(const CellFault& fault);

// The counts of a table's summary line.
struct MatrixCounts {
  size_t cells = 0;
  size_t commands = 0;
  size_t failed = 0;     // ended failed, as they should
  size_t identical = 0;  // ended as if nothing had happened
  size_t unmet = 0;      // the fault met no call
  size_t partWay = 0;    // run of the part-way cells
  size_t partWayInAll = 0;
  size_t findings = 0;
};

// A table's summary line, which scripts/lib/common.sh sums up: "fault
// matrix | row | operation | mode | N cells | M commands | N failed | N
// identical | N otherwise | N not met | S s | N part-way | N part-way in
// all | N findings" (otherwise: the cells neither failed nor identical).
std::string MatrixSummary(const std::string& row, const std::string& operation, const std::string& mode,
                          const MatrixCounts& counts, double seconds);

// The table of a row: a line per cell, then its summary line
// (MatrixSummary, every count of the cells), a line per finding (what
// kept the row from running: its operation failing on boards that answer),
// then the sample's line.
std::string MatrixTable(const MatrixRow& row, const std::map<BoardCommand, int>& recorded,
                        const std::vector<MatrixCell>& cells, double seconds, size_t partWayInAll,
                        const std::vector<std::string>& findings);

}  // namespace apptest
