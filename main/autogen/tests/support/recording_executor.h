#pragma once
// An executor for the generated handlers that records every command and
// query they send (header text and the values pushed, in order) and answers
// queries with values the test chooses. The published program context's
// executor while it lives; any thread may send.
//
// Values are written as "<kind>:<value>": b:1, i:-7, r:1.5, e:2 (the
// choice's position), s:text, a:1.5,2.5 (a real list), k:bytes (a block).
//
// The header names no ScpiArgs type, so tests that also include the parser
// headers can use it.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace autogen {
struct ScpiExecutor;
}

namespace autogen_test {

struct SentCall {
  std::string header;
  bool query = false;
  std::vector<std::string> pushed;
};

// One value of an answer.
struct AnswerValue {
  enum Kind { kBoolean, kInteger, kReal, kEnum, kMnemonic, kString, kReals, kBlock };
  Kind kind = kInteger;
  long number = 0;  // the boolean, the integer, the enumeration's index
  double real = 0;
  std::string text;  // string, mnemonic, block bytes
  std::vector<double> values;

  static AnswerValue Make(Kind k) {
    AnswerValue a;
    a.kind = k;
    return a;
  }
  static AnswerValue Bool(bool v) { AnswerValue a = Make(kBoolean); a.number = v ? 1 : 0; return a; }
  static AnswerValue Int(long v) { AnswerValue a = Make(kInteger); a.number = v; return a; }
  static AnswerValue Real(double v) { AnswerValue a = Make(kReal); a.real = v; return a; }
  static AnswerValue Enum(long index) { AnswerValue a = Make(kEnum); a.number = index; return a; }
  static AnswerValue Mnemonic(std::string m) { AnswerValue a = Make(kMnemonic); a.text = std::move(m); return a; }
  static AnswerValue Str(std::string s) { AnswerValue a = Make(kString); a.text = std::move(s); return a; }
  static AnswerValue Reals(std::vector<double> v) { AnswerValue a = Make(kReals); a.values = std::move(v); return a; }
  static AnswerValue Block(std::string bytes) { AnswerValue a = Make(kBlock); a.text = std::move(bytes); return a; }
};

struct Reply {
  int status = 0;
  std::vector<AnswerValue> values;  // appended to a query's list when status is 0
  bool throwSomething = false;      // throws a std::runtime_error instead
  int answerError = 0;              // raised after the answer (ScpiArgs::RaiseAfterAnswer)
};

class RecordingExecutor {
 public:
  RecordingExecutor();
  ~RecordingExecutor();
  RecordingExecutor(const RecordingExecutor&) = delete;
  RecordingExecutor& operator=(const RecordingExecutor&) = delete;

  // What the next sends get; `reply` (when set) chooses per call instead.
  void SetReply(Reply r);
  void SetReplyFunction(std::function<Reply(const SentCall&)> f);

  std::vector<SentCall> Calls() const;
  void Clear();

  // Used by the executor functions.
  int Record(SentCall call, std::vector<AnswerValue>* answer, bool* throwIt, int* answerError);

 private:
  const autogen::ScpiExecutor* previous_;
  mutable std::mutex mutex_;
  std::vector<SentCall> calls_;
  Reply reply_;
  std::function<Reply(const SentCall&)> replyFunction_;
};

}  // namespace autogen_test
