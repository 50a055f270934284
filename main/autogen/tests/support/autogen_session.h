#pragma once
// A parser session over the generated tables, wired as a port session is:
// the real parser, language module, list builder, semantic evaluator,
// resource locks, happening reporter (this program's catalogue) and
// response block pool over the string driver. Commands reach whatever
// executor is installed (a RecordingExecutor, or the bridges).
//
//   autogen_test::AutogenSession s;
//   s.Send("CALC:AM1:TRAC:MARK3:X 1.5E6");
//   EXPECT_EQ(s.Errors(), std::vector<std::string>{});
//
// The header names no parser type (only forward declarations), so it can be
// used beside the SCPI tree's headers.
//
// Thread: one thread at a time per session; sessions may run on different
// threads.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Scpi_Parser;
class Semeval;

namespace autogen_test {

class AutogenSession {
 public:
  explicit AutogenSession(size_t scratchSize = 65536);
  ~AutogenSession();
  AutogenSession(const AutogenSession&) = delete;
  AutogenSession& operator=(const AutogenSession&) = delete;

  // Runs the parser over the message followed by newline-with-END; gives
  // the output with each newline sent with END as "\n".
  std::string Send(std::string_view message);
  // Runs the parser over exactly these input cells (stream events such as
  // 258 GET and 259 device clear included).
  std::string SendCells(const std::u16string& cells);

  // The queued errors as "-113,\"Undefined header\"", oldest first; reads
  // the queue empty.
  std::vector<std::string> Errors();
  // The evaluator's result for every command unit since the last call, in
  // order (the handler's status, or -78 and the like of the evaluator).
  std::vector<int> TakeResults();

  Scpi_Parser& Parser();
  Semeval& Evaluator();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace autogen_test
