// The handler connector's internal test over the simulated connector with
// its fixture (healthy, or with a stuck line) and over a scripted object
// that changes single readings: the port word's text, the checks'
// messages, the run's stop at the first failure and the result store.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anapci/sim/io24_sim.h"
#include "ui/scpi/diag/PortTest.h"

namespace {

using AnapciSim::Io24Port;
using BrellDiag::EtResults;
using BrellDiag::PortTest;
using BrellDiag::PortWord;

// The one is widened to PortWord before the shift because words reach past bit 31: Bit(38), used
// below, would be undefined on a 32-bit int.
constexpr PortWord Bit(int n) { return PortWord{1} << n; }

// The simulated connector; a hook may replace the answer of a reading,
// given its name and how many readings of that name came before.
class ScriptedIo24 final : public IAnapciIo24 {
 public:
  using Hook = std::function<std::optional<long>(const std::string& name, int nth)>;
  // port_ is passed to MakeSimIo24 here, so it must stay declared above inner_: members are
  // initialised in declaration order, whatever order this list has. Test and simulated connector
  // then share one Io24Port.
  explicit ScriptedIo24(Hook hook = {}) : inner_(AnapciSim::MakeSimIo24(port_)), hook_(std::move(hook)) {}
  // Gives back the reference the factory returned. The body runs before the members are destroyed,
  // so port_ still exists at this point.
  ~ScriptedIo24() override { inner_->Release(); }
  // Settings made through the port bypass the wrapper, so they leave no trace in Calls() and do
  // not advance a hook's count.
  Io24Port& Port() { return *port_; }
  const std::vector<std::string>& Calls() const { return calls_; }

  // The object lives on a test's stack, so reference counting must never delete it; both calls
  // answer a constant.
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 1; }
  // This call and Initialize go straight through and are not logged, so Calls() holds only what
  // passes Set, Do or Get.
  HRESULT AttachBoard(IAnapciBoard* b, long r) override { return inner_->AttachBoard(b, r); }
  HRESULT Initialize() override { return inner_->Initialize(); }
  // The string is both the log entry and the name a hook compares, so it has to match the spelling
  // the tests use. The member pointer is called on inner_, where virtual dispatch reaches the
  // simulation.
  HRESULT SetReset(long v) override { return Set("SetReset", &IAnapciIo24::SetReset, v); }
  HRESULT GetInput1(long* v) override { return Get("GetInput1", &IAnapciIo24::GetInput1, v); }
  HRESULT GetInput1Event(long* v) override { return Get("GetInput1Event", &IAnapciIo24::GetInput1Event, v); }
  HRESULT SetInput1Polarity(long v) override { return Set("SetInput1Polarity", &IAnapciIo24::SetInput1Polarity, v); }
  HRESULT SetControl13(long v) override { return Set("SetControl13", &IAnapciIo24::SetControl13, v); }
  HRESULT GetOutput1(long* v) override { return Get("GetOutput1", &IAnapciIo24::GetOutput1, v); }
  HRESULT SetOutput1(long v) override { return Set("SetOutput1", &IAnapciIo24::SetOutput1, v); }
  HRESULT GetOutput2(long* v) override { return Get("GetOutput2", &IAnapciIo24::GetOutput2, v); }
  HRESULT SetOutput2(long v) override { return Set("SetOutput2", &IAnapciIo24::SetOutput2, v); }
  HRESULT SetPortA(long v) override { return Set("SetPortA", &IAnapciIo24::SetPortA, v); }
  HRESULT SetPortB(long v) override { return Set("SetPortB", &IAnapciIo24::SetPortB, v); }
  HRESULT SetPortCMode(long v) override { return Set("SetPortCMode", &IAnapciIo24::SetPortCMode, v); }
  HRESULT SetPortDMode(long v) override { return Set("SetPortDMode", &IAnapciIo24::SetPortDMode, v); }
  HRESULT GetPortE(long* v) override { return Get("GetPortE", &IAnapciIo24::GetPortE, v); }
  HRESULT SetPortE(long v) override { return Set("SetPortE", &IAnapciIo24::SetPortE, v); }
  HRESULT PulseSweepEnd() override { return Do("PulseSweepEnd", &IAnapciIo24::PulseSweepEnd); }
  HRESULT SetSendPassSwap(long v) override { return Set("SetSendPassSwap", &IAnapciIo24::SetSendPassSwap, v); }
  HRESULT SetPassFail(long v) override { return Set("SetPassFail", &IAnapciIo24::SetPassFail, v); }
  HRESULT PulsePassFailStrobe() override { return Do("PulsePassFailStrobe", &IAnapciIo24::PulsePassFailStrobe); }
  HRESULT PulseDataStrobe() override { return Do("PulseDataStrobe", &IAnapciIo24::PulseDataStrobe); }
  HRESULT GetResetEvent(long* v) override { return Get("GetResetEvent", &IAnapciIo24::GetResetEvent, v); }

 private:
  // Logs the argument with the name, for example "SetControl13(0)", so a test can count calls with
  // one particular value.
  HRESULT Set(const char* name, HRESULT (IAnapciIo24::*set)(long), long v) {
    calls_.push_back(std::string(name) + "(" + std::to_string(v) + ")");
    return (inner_->*set)(v);
  }
  HRESULT Do(const char* name, HRESULT (IAnapciIo24::*op)()) {
    calls_.push_back(name);
    return (inner_->*op)();
  }
  // The simulated reading is taken first even when a hook replaces its value, so any effect it has
  // on the connector still happens. The HRESULT passed back is the simulation's own; a hook can
  // change only the value.
  HRESULT Get(const char* name, HRESULT (IAnapciIo24::*get)(long*), long* v) {
    calls_.push_back(name);
    const HRESULT hr = (inner_->*get)(v);
    if (hook_) {
      // The count starts at 0 for each name and goes up after use, so nth 0 is the first reading.
      // It runs for the life of the object, across several test runs, and stands still without a
      // hook.
      if (std::optional<long> replaced = hook_(name, reads_[name]++)) *v = *replaced;
    }
    return hr;
  }

  std::shared_ptr<Io24Port> port_ = std::make_shared<Io24Port>();
  IAnapciIo24* inner_;
  Hook hook_;
  std::map<std::string, int> reads_;
  std::vector<std::string> calls_;
};

// Compares whole entries: a setter is found only with its argument, a getter or pulse by its bare
// name.
int CountOf(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Ten digits show bits 0 to 39. Bit 25 is bit 1 of the byte that starts at bit 24, hence 02 in the
// second pair; bit 28 is bit 4 of the same byte, hence 10.
TEST(PortWord, FormatHexGroupsTenDigitsByTwo) {
  EXPECT_EQ(PortTest::FormatHex(Bit(25)), "0x00_02_00_00_00");
  EXPECT_EQ(PortTest::FormatHex(Bit(28)), "0x00_10_00_00_00");
  EXPECT_EQ(PortTest::FormatHex(0xAB12345678ULL), "0xab_12_34_56_78");
  EXPECT_EQ(PortTest::FormatHex(0), "0x00_00_00_00_00");
}

// Ports A, B and E fill bits 0 to 23, S0 to S5 bits 24 to 29, S6 and S7 bits 30 and 31, and X bits
// 32 to 38. The last check names only X0, X1, X5 and X6: 0x63 is bits 0, 1, 5 and 6 of that field.
TEST(PortWord, TheFieldsCoverTheirBits) {
  const BrellDiag::ETPortConst c;
  EXPECT_EQ(c.maskA | c.maskB | c.maskE, PortWord{0xFFFFFF});
  EXPECT_EQ(c.maskS, PortWord{0x3F000000});
  EXPECT_EQ(c.maskS0 | c.maskS1 | c.maskS2 | c.maskS3 | c.maskS4 | c.maskS5, c.maskS);
  EXPECT_EQ(c.maskS6S7, PortWord{0xC0000000});
  EXPECT_EQ(c.maskX, PortWord{0x7F} << 32);
  EXPECT_EQ(c.maskX0 | c.maskX1 | c.maskX5 | c.maskX6, (PortWord{0x63} << 32));
}

// A healthy fixture passes all five tests whatever the connector held
// before: the run starts with a reset.
TEST(InternalTest, AHealthyFixturePassesEveryTestAfterAnyEarlierSettings) {
  ScriptedIo24 io;
  io.Port().SetPortCMode(1);
  io.Port().SetOutputEventData(1, 0);
  io.Port().SetSendMask(1);
  io.Port().SetInput1Polarity(1);
  EtResults results;
  // The store is filled as if an earlier run had failed: a passing run must reset the verdict, yet
  // leave the collected word and messages alone.
  results.failed = true;
  results.failWord = Bit(3);
  results.messages.push_back("earlier");
  BrellDiag::RunInternalTest(io, results);
  EXPECT_FALSE(results.failed);
  EXPECT_EQ(results.failWord, Bit(3));
  EXPECT_EQ(results.messages, std::deque<std::string>{"earlier"});
  // Every test ran: the walking test's last step drives SetControl13.
  EXPECT_EQ(CountOf(io.Calls(), "SetControl13(0)"), 2);
  // The log keeps growing, so the count above has to be taken before this second run. It also
  // shows that a run leaves the connector in a state the next one can pass from.
  BrellDiag::RunInternalTest(io, results);
  EXPECT_FALSE(results.failed);
}

TEST(InternalTest, AFailingStepQueuesItsSummaryFirstAndStopsTheRun) {
  // OUTPUT1's second reading is BasicSioTest's first step (InitTest reads
  // it once).
  ScriptedIo24 armed([](const std::string& name, int nth) -> std::optional<long> {
    if (name == "GetOutput1" && nth == 1) return 1;
    return std::nullopt;
  });
  EtResults results;
  BrellDiag::RunInternalTest(armed, results);
  EXPECT_TRUE(results.failed);
  // Bit 28 is the 10 in the second pair of the summary's portFail text.
  EXPECT_EQ(results.failWord, Bit(28));
  EXPECT_EQ(results.messages,
            (std::deque<std::string>{
                "BasicSioTest FAILED; portFail=0x00_10_00_00_00",
                "BasicSioTest FAILED, verify OUTPUT1 high at the beginning of test; read=1, expect=0"}));
  EXPECT_EQ(CountOf(armed.Calls(), "SetSendPassSwap(0)"), 0) << "SwapSendPass ran";
  EXPECT_EQ(CountOf(armed.Calls(), "SetControl13(0)"), 0) << "WalkPortTest ran";
}

TEST(InternalTest, APortCheckWritesBothBitStrings) {
  // Test 3 is run alone, so the first GetPortE is its own and not one of InitTest's. The reading
  // 0x13 is 00010011 against the expected 00010010; they differ in bit 0, which for port A is
  // Bit(0) of the word.
  ScriptedIo24 io([](const std::string& name, int nth) -> std::optional<long> {
    if (name == "GetPortE" && nth == 0) return 0x13;
    return std::nullopt;
  });
  std::vector<std::unique_ptr<PortTest>> tests = BrellDiag::MakePortTests();
  ASSERT_EQ(tests[3]->GetName(), "BasicPortTest");
  BrellDiag::EtMessages messages;
  EXPECT_EQ(tests[3]->Run(io, messages), Bit(0));
  // Run by itself queues just the step's text; the summary line with portFail appears in the tests
  // that go through RunInternalTest.
  EXPECT_EQ(messages, (BrellDiag::EtMessages{
                          "BasicPortTest FAILED, port A; port A: read=00010011, expect=00010010"}));
}

// A port B line stuck high after the reset: InitTest's step with the text
// of port E routes port B, so the fault carries that step's text and mask.
TEST(InternalTest, AStuckLineFailsTheFirstTestThatSeesIt) {
  ScriptedIo24 io;
  // Lines count from port A, so 8 + 2 is bit 2 of port B, held at 1.
  io.Port().SetStuckLine(8 + 2, 1);
  EtResults results;
  BrellDiag::RunInternalTest(io, results);
  // Port E reads 00000100 instead of 0, and its bit 2 is bit 18 of the word. With bits 26 to 29
  // (3c) and bit 38 (40) the text becomes 0x40_3c_04_00_00.
  const PortWord expected = Bit(16 + 2) | Bit(26) | Bit(27) | Bit(28) | Bit(29) | Bit(38);
  EXPECT_EQ(results.failWord, expected);
  EXPECT_EQ(results.messages,
            (std::deque<std::string>{"InitTest FAILED; portFail=" + PortTest::FormatHex(expected),
                                     "InitTest FAILED, initial states of port E; port E: read=00000100, "
                                     "expect=00000000"}));
}

TEST(InternalTest, FailingRunsUniteTheirWordsAndTheQueueKeepsTheOldestTwenty) {
  EtResults results;
  {
    // Each run gets a new connector in its own scope, so the first stuck line is gone when the
    // second is set and only results carries over.
    ScriptedIo24 io;
    io.Port().SetStuckLine(8 + 2, 1);
    BrellDiag::RunInternalTest(io, results);
  }
  // The index at which the second run's summary must land, since new messages go behind the old
  // ones.
  const size_t first = results.messages.size();
  {
    ScriptedIo24 io;
    io.Port().SetStuckLine(0, 1);  // port A bit 0
    BrellDiag::RunInternalTest(io, results);
  }
  // Bit 18 comes from the first run and bit 0 from the second, so both are present only if the
  // words are ORed together. Other bits the steps add are masked out.
  EXPECT_EQ(results.failWord & (Bit(0) | Bit(18)), Bit(0) | Bit(18));
  ASSERT_GT(results.messages.size(), first);
  EXPECT_EQ(results.messages[0].rfind("InitTest FAILED; portFail=", 0), 0u);
  EXPECT_EQ(results.messages[first].rfind("InitTest FAILED; portFail=", 0), 0u);
  // Every reading wrong: each run queues more than the room left.
  for (int run = 0; run < 3; ++run) {
    ScriptedIo24 io([](const std::string&, int) -> std::optional<long> { return 0x5A; });
    BrellDiag::RunInternalTest(io, results);
  }
  // A full queue drops the new messages, not the old: the size stops at the limit and the front is
  // still the first run's summary.
  EXPECT_EQ(results.messages.size(), BrellDiag::kEtMaxMessages);
  EXPECT_EQ(results.messages[0].rfind("InitTest FAILED; portFail=", 0), 0u);
  EXPECT_TRUE(results.failed);
}

TEST(InternalTest, ClearEmptiesTheReportButKeepsTheVerdict) {
  EtResults results;
  ScriptedIo24 io;
  io.Port().SetStuckLine(0, 1);
  BrellDiag::RunInternalTest(io, results);
  // Without a failed run first, the check that the verdict outlives the clearing would prove
  // nothing.
  ASSERT_TRUE(results.failed);
  BrellDiag::ClearEtReport(results);
  EXPECT_TRUE(results.failed);
  EXPECT_EQ(results.failWord, 0u);
  // Taking from an empty queue answers this text and leaves the queue empty.
  EXPECT_EQ(BrellDiag::TakeEtMessage(results), "No Error");
  EXPECT_TRUE(results.messages.empty());
}

}  // namespace
