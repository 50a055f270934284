#pragma once
// A parser session for tests: the real parser, language module, list
// builder, unit manager and string driver, wired to a stand-in reporter
// (error queue with the library's catalogue) and a stand-in evaluator that
// records every unit and answers queries with what was last set.
//
//   kpx_test::KpxSession s;
//   EXPECT_EQ(s.Send("TEST:REAL 1000;REAL?"), "+1.00000000000E+003\n");
//   EXPECT_EQ(s.Errors(), std::vector<std::string>{});
//
// Thread: one test thread.
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kpx/driver.h"
#include "kpx/evaluator.h"
#include "kpx/reporter.h"
#include "test_language.h"

class Kpx_MemMgr;
class Kpx_StringDriver;
class Lp_ListBuilder;
class Scpi_Language;
class Scpi_Parser;
class Scum_UnitManager;

namespace kpx_test {

// The SCPI error a happening queues, from the library's part of the
// catalogue; 30000 + n queues -n and 1..999 queue themselves.
struct ScpiError {
  int number = 0;  // 0: the happening queues nothing
  const char* text = "";
};
ScpiError ErrorOf(Kpx_Happening happening);

class TestReporter final : public Shr_Reporter {
 public:
  struct Entry {
    int number;
    std::string text;
  };

  explicit TestReporter(Kpx_MemMgr& mm) : mm_(mm) {}
  int Version() const override { return 312; }
  void Destroy() override;
  bool Report(Kpx_Happening happening) override;
  bool ReportTextV(Kpx_Happening happening, const char* format, va_list args) override;
  bool ReportCatalogueV(Kpx_Happening happening, int message, va_list args) override;
  bool IsCommandError(Kpx_Happening happening) const override;

  // Every happening reported, in order (also those that queue nothing).
  std::vector<Kpx_Happening> reported;
  std::vector<Entry> queue;

 private:
  ~TestReporter() override = default;
  Kpx_MemMgr& mm_;
};

class TestEvaluator final : public Se_Evaluator {
 public:
  using Handler = std::function<Kpx_Happening(const Se_SubopcodeInfo& unit, Kpx_Value* const* results)>;

  TestEvaluator(Kpx_MemMgr& mm, TestReporter& reporter);
  int Version() const override { return 320; }
  void Destroy() override;
  Kpx_Happening Evaluate(const Se_SubopcodeInfo* unit, Kpx_Value* const* results, bool endOfMessage) override;

  void SetParser(Scpi_Parser* parser) { parser_ = parser; }
  // Replaces the built-in behaviour of one command.
  void SetHandler(int32_t fcod, Handler handler);

  // Calls as "SENS:FREQ:CENT 1000" or "CALC:MARK:X?{2,3}", with the
  // end-of-message flag as " <EOM>"; off for allocation-free runs.
  bool record = true;
  std::vector<std::string> calls;
  int endOfMessageUnits = 0;

 private:
  struct Stored;
  ~TestEvaluator() override;
  Kpx_Happening Builtin(const Se_SubopcodeInfo& unit, Kpx_Value* const* results);
  void Store(const Se_SubopcodeInfo& unit);
  Kpx_Happening Echo(const Se_SubopcodeInfo& unit, Kpx_Value* const* results);
  char* ScratchCopy(std::string_view text);

  Kpx_MemMgr& mm_;
  TestReporter& reporter_;
  Scpi_Parser* parser_ = nullptr;
  std::vector<Handler> handlers_;
  std::vector<Stored> stored_;
};

// The string driver with the parser's control calls recorded and the result
// of control(7) chosen by the test.
class RecordingDriver final : public Kpx_Driver {
 public:
  RecordingDriver(Kpx_MemMgr& mm, Kpx_StringDriver* inner) : mm_(mm), inner_(inner) {}
  int Version() const override { return 310; }
  void Destroy() override;

  Kpx_Happening Open() override;
  Kpx_Happening Close() override;
  Kpx_Code ReadCode() override;
  void PushBackCode() override;
  size_t ReadBlock(uint8_t* buffer, size_t n) override;
  Kpx_Happening WriteCode(Kpx_Code code) override;
  Kpx_Happening WriteBlock(const uint8_t* data, size_t n) override;
  Kpx_Happening WriteBlock2(const uint8_t* data, size_t n) override;
  Kpx_Happening Call(CallFunction function, void* user) override;
  Kpx_Happening Flush() override;
  Kpx_Happening Control(uint32_t item) override;
  int32_t Status(uint32_t item) override;
  void SetStatusBits(uint8_t mask) override;
  void ClearStatusBits(uint8_t mask) override;
  uint8_t ReadStatusByte() override;
  void SetServiceRequestEnable(uint8_t mask) override;
  uint8_t ReadServiceRequestEnable() override;

  Kpx_StringDriver& Inner() { return *inner_; }
  // Control items in call order, and what control(7) returns.
  std::vector<uint32_t> controls;
  Kpx_Happening messageDoneResult = 0;

 private:
  ~RecordingDriver() override;
  Kpx_MemMgr& mm_;
  Kpx_StringDriver* inner_;
};

class KpxSession {
 public:
  // Over its own memory manager, or over `mm` (which must outlive it).
  explicit KpxSession(Kpx_MemMgr* mm = nullptr);
  ~KpxSession();
  KpxSession(const KpxSession&) = delete;
  KpxSession& operator=(const KpxSession&) = delete;

  // Runs the parser over the message bytes followed by newline-with-END and
  // gives the output: each newline sent with END as "\n", every other cell
  // as its byte.
  std::string Send(std::string_view message);
  // Runs the parser over exactly these input cells (stream events included).
  std::string SendCells(const std::u16string& cells);
  // As SendCells, leaving the output in RawOutput(); allocates nothing once
  // the output has been as long before.
  void Run(const std::u16string& cells);
  // The output cells of the last run, as written.
  const std::u16string& RawOutput() const { return raw_; }

  // The queued errors as "-113,\"Undefined header\"", oldest first; empties
  // the queue.
  std::vector<std::string> Errors();

  Scpi_Parser& Parser() { return *parser_; }
  TestEvaluator& Evaluator() { return *evaluator_; }
  TestReporter& Reporter() { return *reporter_; }
  RecordingDriver& Driver() { return *driver_; }
  Lp_ListBuilder& ListBuilder() { return *lists_; }
  Kpx_MemMgr& Memory() { return *mm_; }

  int runResult = 0;
  Kpx_Happening runStatus = 0;
  std::vector<Kpx_Happening> messageEnds;  // PMTNotify calls
  Kpx_Happening notifyResult = 0;          // what PMTNotify returns
  int deviceClears = 0;

 private:
  std::unique_ptr<Kpx_MemMgr, void (*)(Kpx_MemMgr*)> ownMm_;
  Kpx_MemMgr* mm_;
  Scpi_Parser* parser_ = nullptr;
  Scpi_Language* language_ = nullptr;
  Lp_ListBuilder* lists_ = nullptr;
  Scum_UnitManager* scum_ = nullptr;
  TestReporter* reporter_ = nullptr;
  TestEvaluator* evaluator_ = nullptr;
  RecordingDriver* driver_ = nullptr;
  std::u16string input_;
  std::vector<char16_t> output_;
  std::u16string raw_;
};

}  // namespace kpx_test
