#pragma once
// A parser session for tests, wired as a port session is: the real parser,
// language module, list builder, unit manager, semantic evaluator, resource
// lock module, happening reporter (with this program's catalogue and
// registers) and response block pool over the string driver. The command
// table's handlers (the stand-in for the generated handler layer) record
// every call and answer queries with what was last set; the status, format
// and error commands of the test language work on the session's reporter
// and the data-format settings.
//
//   kpx_test::KpxSession s;
//   EXPECT_EQ(s.Send("TEST:REAL 1000;REAL?"), "+1.00000000000E+003\n");
//   EXPECT_EQ(s.Errors(), std::vector<std::string>{});
//
// Thread: one thread per session (sessions may run on different threads).
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kpx/driver.h"
#include "kpx/evaluator.h"
#include "kpx/statusbyte.h"
#include "test_language.h"

class Kpx_MemMgr;
class Kpx_StringDriver;
class Lp_ListBuilder;
class Rlock_Module;
class Scpi_Language;
class Scpi_Parser;
class Scpi_ResponseBlockPool;
class Scum_UnitManager;
class Semeval;
class Shr_HappeningReporter;

namespace kpx_test {

// The handlers of the test language's command table.
class TestHandlers {
 public:
  using Handler = std::function<Kpx_Happening(const Se_SubopcodeInfo& unit, Kpx_Value* const* results)>;

  TestHandlers(Scpi_Parser& parser, Shr_HappeningReporter& reporter);
  ~TestHandlers();

  // Replaces the built-in behaviour of one command.
  void SetHandler(int32_t fcod, Handler handler);

  // Calls as "SENS:FREQ:CENT 1000" or "CALC:MARK:X?{2,3}", with the
  // end-of-message flag as " <EOM>"; off for allocation-free runs.
  bool record = true;
  std::vector<std::string> calls;
  int endOfMessageUnits = 0;  // empty units that only ended a message
  // The port array the last handler was given.
  Kpx_Module* const* lastPorts = nullptr;

  // Called by the command table's entry and the evaluator's "startFcode".
  Kpx_Happening Run(const Se_CallRecord& call, Kpx_Value* const* results, Kpx_Module* const* ports);
  void Starting(const Se_OpcodeRecord* opcode, bool endOfMessage);

 private:
  struct Stored;
  Kpx_Happening Builtin(const Se_SubopcodeInfo& unit, Kpx_Value* const* results);
  Kpx_Happening Status(const Se_SubopcodeInfo& unit, Kpx_Value* const* results);
  void Store(const Se_SubopcodeInfo& unit);
  Kpx_Happening Echo(const Se_SubopcodeInfo& unit, Kpx_Value* const* results);
  char* ScratchCopy(std::string_view text);

  Scpi_Parser& parser_;
  Shr_HappeningReporter& reporter_;
  bool endOfMessage_ = false;
  std::vector<Handler> handlers_;
  std::vector<Stored> stored_;
};

// The string driver with the parser's control calls recorded, the result
// of control(7) chosen by the test, and the status byte the reporter sets
// (with its service requests counted).
class RecordingDriver final : public Kpx_Driver {
 public:
  // Takes the string driver it records over; it goes with this one.
  RecordingDriver(Kpx_MemMgr& mm, Kpx_Ptr<Kpx_StringDriver> inner);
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
  void SetStatusBits(uint8_t mask) override { statusByte.Set(mask); }
  void ClearStatusBits(uint8_t mask) override { statusByte.Clear(mask); }
  uint8_t ReadStatusByte() override { return statusByte.Read(); }
  void SetServiceRequestEnable(uint8_t mask) override { statusByte.SetEnable(mask); }
  uint8_t ReadServiceRequestEnable() override { return statusByte.Enable(); }

  Kpx_StringDriver& Inner() { return *inner_; }
  // Control items in call order, and what control(7) returns.
  std::vector<uint32_t> controls;
  Kpx_Happening messageDoneResult = 0;
  // What status item 13 reports: 1 makes a line feed end a message as on
  // the LAN ports.
  int32_t newlineIsEnd = 0;
  Kpx_StatusByte statusByte;
  int serviceRequests = 0;

 private:
  ~RecordingDriver() override;
  Kpx_MemMgr& mm_;
  Kpx_Ptr<Kpx_StringDriver> inner_;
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

  // The queued errors as "-113,\"Undefined header\"", oldest first; reads
  // the reporter's queue empty.
  std::vector<std::string> Errors();

  Scpi_Parser& Parser() { return *parser_; }
  Semeval& Evaluator() { return *evaluator_; }
  TestHandlers& Handlers() { return *handlers_; }
  Shr_HappeningReporter& Reporter() { return *reporter_; }
  RecordingDriver& Driver() { return *driver_; }
  Lp_ListBuilder& ListBuilder() { return *lists_; }
  Rlock_Module& Locks() { return *rlock_; }
  Scpi_ResponseBlockPool& BlockPool() { return *pool_; }
  Kpx_MemMgr& Memory() { return *mm_; }

  int runResult = 0;
  Kpx_Happening runStatus = 0;
  std::vector<Kpx_Happening> messageEnds;  // PMTNotify calls
  Kpx_Happening notifyResult = 0;          // what PMTNotify returns
  int deviceClears = 0;

 private:
  // Destroyed in reverse order: the driver first, the memory manager last.
  Kpx_Ptr<Kpx_MemMgr> ownMm_;
  Kpx_MemMgr* mm_;
  Kpx_Ptr<Rlock_Module> rlock_;
  Kpx_Ptr<Shr_HappeningReporter> reporter_;
  Kpx_Ptr<Semeval> evaluator_;
  Kpx_Ptr<Scum_UnitManager> scum_;
  Kpx_Ptr<Scpi_Parser> parser_;
  Kpx_Ptr<Scpi_Language> language_;
  Kpx_Ptr<Lp_ListBuilder> lists_;
  Kpx_Ptr<RecordingDriver> driver_;
  std::unique_ptr<Scpi_ResponseBlockPool> pool_;
  std::unique_ptr<TestHandlers> handlers_;
  std::u16string input_;
  std::vector<char16_t> output_;
  std::u16string raw_;
};

}  // namespace kpx_test
