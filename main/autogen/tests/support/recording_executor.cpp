/*
 * Puts a recorder in the place of the program context's SCPI executor, so that what handlers send
 * becomes text a test can compare. The two executor functions share one send path: it drains the
 * argument list into a call, hands that to the registered recorder, and then throws, answers or
 * returns a status as the reply says. The recorder is found through one global pointer, which its
 * destructor sets to null, so one recorder is meant to live at a time.
 */
#include "recording_executor.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "ScpiMgr/ScpiArgs.h"
#include "autogen/scpi_executor.h"
#include "base/ProgramContext.h"

namespace autogen_test {
namespace {

std::atomic<RecordingExecutor*> g_recorder{nullptr};

// Seventeen significant digits tell any two different finite doubles apart. The cost is longer
// text for some values: 1.5 stays "1.5", but 0.1 becomes "0.10000000000000001".
std::string Real(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string Describe(const ScpiArg& cell) {
  switch (cell.kind()) {
    case ScpiArg::kBoolean: return std::string("b:") + (cell.boolean() ? "1" : "0");
    case ScpiArg::kInteger: return "i:" + std::to_string(cell.integer());
    case ScpiArg::kReal: return "r:" + Real(cell.real());
    case ScpiArg::kEnum:
      // The mnemonic follows the index when the cell carries one: "e:2/MAX", otherwise "e:2".
      return "e:" + std::to_string(cell.enumeration().index) +
             (cell.enumeration().mnemonic.empty() ? "" : "/" + cell.enumeration().mnemonic);
    case ScpiArg::kString: return "s:" + cell.string();
    case ScpiArg::kArray: {
      std::string text = "a:";
      for (size_t i = 0; i < cell.array().size(); ++i) text += (i ? "," : "") + Real(cell.array()[i]);
      return text;
    }
    case ScpiArg::kBlock: return "k:" + std::string(cell.block().begin(), cell.block().end());
    default: return "?:" + std::to_string(cell.kind());
  }
}

void Append(ScpiArgs& args, const AnswerValue& v) {
  switch (v.kind) {
    // The comparison yields a bool, so the value is streamed as a boolean and not as the long that
    // holds it.
    case AnswerValue::kBoolean: args << (v.number != 0); break;
    case AnswerValue::kInteger: args << v.number; break;
    case AnswerValue::kReal: args << v.real; break;
    case AnswerValue::kEnum: args << ScpiEnum(v.number); break;
    case AnswerValue::kMnemonic: args << ScpiEnum(v.text); break;
    case AnswerValue::kString: args << v.text; break;
    case AnswerValue::kReals: args << ScpiArray(v.values.data(), v.values.size()); break;
    case AnswerValue::kBlock:
      args << ScpiBlock(reinterpret_cast<const unsigned char*>(v.text.data()), v.text.size());
      break;
  }
}

int Send(const char* header, ScpiArgs* args, bool query) {
  RecordingExecutor* recorder = g_recorder.load();
  SentCall call{header ? header : "", query, {}};
  // Taking every cell out leaves the list empty, so after a query it holds the answer alone.
  while (!args->empty()) {
    ScpiArg cell;
    *args >> cell;
    call.pushed.push_back(Describe(cell));
  }
  std::vector<AnswerValue> answer;
  bool throwIt = false;
  int answerError = 0;
  // With no recorder registered nothing is recorded, and the non-zero status keeps an answer from
  // being added.
  const int status = recorder ? recorder->Record(std::move(call), &answer, &throwIt, &answerError) : 30200;
  // Thrown after Record has returned: the call is already listed and the mutex is free again.
  if (throwIt) throw std::runtime_error("executor failure");
  if (status == 0 && query) {
    for (const AnswerValue& v : answer) Append(*args, v);
    args->RaiseAfterAnswer(answerError);
  }
  return status;
}

int SendCommand(const char* header, ScpiArgs* args) { return Send(header, args, false); }
int SendQuery(const char* header, ScpiArgs* args) { return Send(header, args, true); }

const autogen::ScpiExecutor kRecordingExecutor{&SendCommand, &SendQuery};

}  // namespace

RecordingExecutor::RecordingExecutor()
    : previous_(BrellContext::Current().scpiExecutor.exchange(&kRecordingExecutor)) {
  g_recorder.store(this);
}

// Sends still running on other threads must have ended by now, as they use the recorder through a
// plain pointer.
RecordingExecutor::~RecordingExecutor() {
  BrellContext::Current().scpiExecutor.store(previous_);
  g_recorder.store(nullptr);
}

void RecordingExecutor::SetReply(Reply r) {
  std::scoped_lock lock(mutex_);
  reply_ = std::move(r);
  // A function left in place would win over the new reply in Record.
  replyFunction_ = nullptr;
}

void RecordingExecutor::SetReplyFunction(std::function<Reply(const SentCall&)> f) {
  std::scoped_lock lock(mutex_);
  replyFunction_ = std::move(f);
}

std::vector<SentCall> RecordingExecutor::Calls() const {
  std::scoped_lock lock(mutex_);
  return calls_;
}

void RecordingExecutor::Clear() {
  std::scoped_lock lock(mutex_);
  calls_.clear();
}

int RecordingExecutor::Record(SentCall call, std::vector<AnswerValue>* answer, bool* throwIt, int* answerError) {
  std::scoped_lock lock(mutex_);
  // The function runs under the mutex, so it must not call this recorder's methods. It sees the
  // call before the call is listed.
  const Reply r = replyFunction_ ? replyFunction_(call) : reply_;
  calls_.push_back(std::move(call));
  *answer = r.values;
  *throwIt = r.throwSomething;
  *answerError = r.answerError;
  return r.status;
}

}  // namespace autogen_test
