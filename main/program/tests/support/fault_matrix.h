#pragma once
// The board fault matrix of one operation a user starts (a sweep, a mode
// switch, a signal search, an AFC, a carrier measurement): every command
// the operation sends to the hardware, found by recording it twice on
// boards that answer every command, is failed in turn, on every call and
// (where the row asks) on its second call only, and answered short where
// its answer has a count to cut; each time the operation runs as a remote client runs it,
// in the program's own registry over the simulated boards (SimulatedBoards).
// Before each run, steps of the row bring the instrument to the state the
// operation starts from (another setting swept with another carrier, a
// reset, another mode's sweep), which must show the same each time.
//
// Each cell must meet its fault and end the operation (its *OPC?
// answered) in one of two ways: failed (one System error queued, nothing
// else, no sweep left running, what the operation shows as it was before:
// no value of it shown as measured) or as if nothing had happened (what
// the operation shows, the error queue and the status registers' events
// and conditions and what the boards were set to as on boards that
// answer: a command that failed on every call yet changed nothing is one
// whose failure the program dropped). After a cell that did not end
// as if nothing had happened, the operation on boards that answer again
// ends as before: the fault left nothing behind.
//
// Thread: the test's thread (the UI thread).
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/simulated_boards.h"

namespace apptest {

// A step as a remote client sends it: a message (ended by *OPC?), one
// sweep of a mode to its end, or two sweeps of a mode's continuous run and
// its stop; with the matrix's carrier at the input, or another one.
struct MatrixStep {
  enum class Kind { kMessage, kSweep, kContinuous };
  Kind kind = Kind::kMessage;
  std::string text;  // the message, or the mode's mnemonic
  bool otherCarrier = false;
};

MatrixStep Message(std::string text, bool otherCarrier = false);
MatrixStep Sweep(const char* mode, bool otherCarrier = false);
MatrixStep Continuous(const char* mode);
// The message of one sweep of a mode ("PN", "FP", …) to its end: the
// sweep's sync on, so that its *OPC? is answered when the sweep ends.
std::string SweepOnce(const std::string& mode);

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
  // Whether a command called twice is also failed on its second call only
  // (a row whose commands a sweep row fails on their second calls
  // already leaves them out: its own are the first calls).
  bool secondCalls = true;
  // The error an operation other than a sweep ends with when a board
  // fails it ("+111,..." for a search that found nothing), besides the
  // System error; nullptr: the System error only.
  const char* ownError = nullptr;
};

// A row by its name (GoogleTest's names of the row's test).
void PrintTo(const MatrixRow& row, std::ostream* out);

// How a cell ended.
struct MatrixCell {
  CellFault fault;
  bool met = false;    // the fault met a call
  std::string ended;   // "failed", "identical" or what went wrong
  bool sound = false;  // met, and one of the two ways a cell may end
  long long ms = 0;    // from the operation's start to its *OPC? answer
};

// The matrix of one row on one registry.
class OperationMatrix {
 public:
  OperationMatrix(SimulatedBoards& boards, CommandFaults& faults, const MatrixRow& row)
      : boards_(boards), faults_(faults), row_(row) {}

  // Sets the row up and runs its operation twice after its steps,
  // recording its commands: what it shows before and after (the same
  // both times). Empty when it all went well; else why not.
  std::string Prepare();
  // The commands both runs sent, with their calls (1 where the runs
  // called one a different number of times).
  const std::map<BoardCommand, int>& Recorded() const { return recorded_; }
  // The cells of every recorded command.
  std::vector<CellFault> Faults() const;
  // One cell; false when the operation never ended (the cells after it
  // cannot run: an answer that did not come may still come).
  bool Run(const CellFault& fault, MatrixCell& cell);

 private:
  std::optional<std::string> Ask(const std::string& query);
  // Runs a step; "+1" when it ended.
  std::optional<std::string> Do(const MatrixStep& step);
  // The steps before the operation, each ended without an error; false
  // when one did not.
  bool Before();
  std::vector<std::string> Errors();
  std::vector<std::string> Read();
  std::vector<std::string> Status();
  // The boards' registers that both fault-free runs left the same (the
  // others count or time, and say nothing of the set-up).
  std::vector<std::uint16_t> BoardState();
  void Judge(MatrixCell& cell, const std::vector<std::string>& before);
  void Recover(MatrixCell& cell);

  SimulatedBoards& boards_;
  CommandFaults& faults_;
  const MatrixRow& row_;
  std::string own_;  // the leaf at the set-up's value, as a message
  std::map<BoardCommand, int> recorded_;
  std::vector<std::string> before_;     // shown when the operation starts
  std::vector<std::string> reference_;  // shown after it
  std::vector<std::string> errors_;     // queued by it
  std::vector<std::string> status_;     // the status registers after it
  std::vector<std::uint16_t> hardware_;  // the boards' registers after it
  std::vector<bool> settled_;            // those both runs left the same
};

// The cell's fault: "fail", "fail 2nd", "short".
std::string FaultName(const CellFault& fault);

// The table of a row: a line per cell, then its summary line
// ("fault matrix | row | operation | mode | N cells | M commands | …").
std::string MatrixTable(const MatrixRow& row, const std::map<BoardCommand, int>& recorded,
                        const std::vector<MatrixCell>& cells, double seconds);

}  // namespace apptest
