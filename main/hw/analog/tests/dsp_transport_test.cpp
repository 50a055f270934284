/*
 * Covers the transports that carry a DSP command from the host: one runs the handler in this
 * process, the other goes through the board's DSP memory. A caller takes the command mutex with
 * Lock, pushes parameters, calls Execute, pops the results and then calls Unlock; the next Lock
 * starts the counters at zero. The host tests replace the handlers with one scripted through a
 * static object, while the counter tests replace the transport's hooks to see which are called.
 * The last test checks how the configuration selects a transport.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/IInstrEvent.h"
#include "board_sim.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/DspHostExecution.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "testing/temp_home.h"

namespace {

using torva::test::BoardSim;

constexpr uint32_t kTestCommand = 0x1120005;

// The result words the test group's dispatcher writes, and the parameter
// words it read.
struct Script {
  std::vector<int32_t> results;
  std::vector<int32_t> params;
  // How many words the handler pops. It has to match what the test pushes and be set before
  // Execute.
  uint32_t paramCount = 0;
  int32_t result = 0;
  std::vector<uint32_t> raise;  // event words the command raises
};
// A group row holds a plain function pointer without user data, so the handler reaches the test's
// settings through this static object.
Script& TheScript() {
  static Script script;
  return script;
}

AnaHw::Status ScriptedGroup(AnaHw::DspHostParts& parts, uint32_t, CDspParamBuf& buffer) {
  Script& s = TheScript();
  // Sized first, because PopInts writes through the raw pointer. The parameters are read before
  // the results are pushed, as both use the same words of the buffer.
  s.params.assign(s.paramCount, 0);
  buffer.PopInts(s.paramCount, s.params.data());
  buffer.PushInts(static_cast<uint32_t>(s.results.size()), s.results.data());
  for (uint32_t word : s.raise)
    AnaHw::IgnoreResult(parts.DspEvents().Raise(static_cast<int32_t>(word)), AnaHw::Unchecked::kAlwaysOk);
  return s.result;
}

constexpr DspGroup kScriptedGroups[] = {{0x1120000, "A2", &ScriptedGroup, nullptr}};

class HostTransportTest : public ::testing::Test {
 protected:
  // The script outlives a test, so results, counts and events of the previous one are wiped here.
  void SetUp() override { TheScript() = {}; }
  BoardSim sim_;
  // Declared before published_ and host_, which are built from it; they are also destroyed before
  // it.
  AnaHw::CDspHostExecution scripted_{kScriptedGroups};
  // The scripted execution is the published one: the event source drains
  // the events its commands raise.
  AnaHw::DspHostScope published_{sim_.Context(), scripted_};
  CDmyDspCmdIf host_{scripted_};
};

TEST_F(HostTransportTest, ResultsComeBackInTheOrderTheHandlerWroteThem) {
  // The first two words are the double 1.0, then comes the int 7, and 2 stands for true.
  TheScript().results = {0, 0x3FF00000, 7, 2};
  host_.Lock();
  EXPECT_EQ(host_.Execute(kTestCommand, true, 0, 0), 0);
  double value = 0;
  int32_t i = 0;
  bool b = false;
  // The results are popped before Unlock, because once the mutex is free another command may reset
  // the counters.
  EXPECT_TRUE(host_.PopDouble(value));
  EXPECT_TRUE(host_.PopInt(i));
  EXPECT_TRUE(host_.PopBool(b));
  host_.Unlock();
  EXPECT_EQ(value, 1.0) << "least significant word first";
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(b) << "any non-zero word is true";
}

TEST_F(HostTransportTest, ParametersTravelAsWholeZeroExtendedWords) {
  TheScript().paramCount = 4;
  host_.Lock();
  host_.PushShort(0xFFFF);
  host_.PushBool(true);
  host_.PushDouble(1.0);
  AnaHw::IgnoreResult(host_.Execute(kTestCommand, true, 0, 0), AnaHw::Unchecked::kStep);
  host_.Unlock();
  // The short 0xFFFF arrives as 65535 and not as -1. With one word for the bool and two for the
  // double, low word first, that makes the four words of paramCount.
  EXPECT_EQ(TheScript().params, (std::vector<int32_t>{0x0000FFFF, 1, 0, 0x3FF00000}));
}

TEST_F(HostTransportTest, TheHandlersReturnWordIsTheCommandsResult) {
  TheScript().result = static_cast<int32_t>(0x80070057u);
  host_.Lock();
  // The word has its top bit set and is negative as an int32_t. It must come back unchanged, not
  // replaced by a general failure code.
  EXPECT_EQ(host_.Execute(kTestCommand, true, 0, 0), static_cast<int32_t>(0x80070057u));
  host_.Unlock();
}

// The event a command raises reaches the sink before Execute returns, on
// the command's own thread.
struct RecordingSink final : IInstrEvent {
  void OnEvent(unsigned code) override {
    words.push_back(code);
    threads.push_back(std::this_thread::get_id());
  }
  void OnDcPowerOverload() override {}
  void OnDcControlOverload() override {}
  void OnInvalidSyscalData(const wchar_t*, const char*) override {}
  void OnInvalidPowerOnTestData(const char*) override {}
  void OnDownconverterStatus(int) override {}
  std::vector<unsigned> words;
  std::vector<std::thread::id> threads;
};

TEST_F(HostTransportTest, EventsTheCommandRaisesAreDeliveredInsideExecuteOnItsThread) {
  RecordingSink sink;
  IAnlgEvent* source = nullptr;
  AnaHw::IgnoreResult(GetAnlgEvent(&source), AnaHw::Unchecked::kStep);
  source->Start(&sim_.Access(), nullptr, &sink);
  TheScript().raise = {0x4310, 0x4310, 0x4080};
  std::thread worker([&] {
    host_.Lock();
    AnaHw::IgnoreResult(host_.Execute(kTestCommand, true, 0, 0), AnaHw::Unchecked::kStep);
    // Checked while the command mutex is still held, which shows that no later poll was needed.
    // The two equal words 0x4310 arrive as one.
    EXPECT_EQ(sink.words, (std::vector<unsigned>{0x4310, 0x4080}));
    host_.Unlock();
    // Two ids for the two delivered words; get_id is called inside the worker, so both must be its
    // own.
    EXPECT_EQ(sink.threads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
  });
  worker.join();
  // Stops the source before the local sink it was started with goes out of scope.
  source->Stop();
}

// Counts the calls of the transport's hooks.
class RecordingTransport final : public CDspCmdIfBase {
 public:
  bool SetAnaAccess(IanaAccess*) override { return true; }
  int writes = 0, reads = 0, execs = 0, execsEx = 0;

 protected:
  // Words keep their place, whichever order a real transport would use within a double.
  uint32_t WordIndex(uint32_t i, uint32_t) override { return i; }
  bool ReadWords(uint32_t, uint32_t count, int32_t* dst) override {
    ++reads;
    // The destination is filled so that a pop after a fetch reads a defined value.
    std::fill(dst, dst + count, 1);
    return true;
  }
  bool WriteParams(uint32_t, const int32_t*) override {
    ++writes;
    return true;
  }
  AnaHw::Status ExecCmd(uint32_t, uint32_t, uint32_t, bool) override {
    ++execs;
    return 0;
  }
  AnaHw::Status ExecCmdEx(uint32_t, uint32_t, const int32_t*, uint32_t, int32_t*, bool) override {
    ++execsEx;
    // Differs from the 0 of ExecCmd, so a test can tell which hook's result came back.
    return 5;
  }
};

class TransportCountersTest : public ::testing::Test {
 protected:
  BoardSim sim_;
  RecordingTransport transport_;
};

TEST_F(TransportCountersTest, NoParametersNoWriteAndUnpoppedResultsNoRead) {
  transport_.Lock();
  EXPECT_EQ(transport_.Execute(kTestCommand, true, 0, 0), 0);
  transport_.Unlock();
  EXPECT_EQ(transport_.writes, 0);
  EXPECT_EQ(transport_.reads, 0);
  EXPECT_EQ(transport_.execs, 1);

  transport_.Lock();
  transport_.PushInt(3);
  // The counts run on from the first command: one write now belongs to the pushed value and one
  // read to the two pops.
  AnaHw::IgnoreResult(transport_.Execute(kTestCommand, true, 0, 0), AnaHw::Unchecked::kStep);
  int32_t value = 0;
  transport_.PopInt(value);
  transport_.PopInt(value);
  transport_.Unlock();
  EXPECT_EQ(transport_.writes, 1);
  EXPECT_EQ(transport_.reads, 1) << "the first pop fetches 16 values ahead";
}

TEST_F(TransportCountersTest, ExecuteExNeedsNoLockAndLeavesTheCounters) {
  transport_.Lock();
  transport_.PushInt(1);
  transport_.PushInt(2);
  std::thread other([&] {  // the mutex is held by this test's thread
    int32_t results[2] = {};
    // Called while the mutex is held elsewhere: if ExecuteEx took it, the join below would not
    // return.
    EXPECT_EQ(transport_.ExecuteEx(0x1400000, 0, nullptr, 2, results, true), 5);
  });
  other.join();
  // The two values pushed before the call are still counted, so an extended command may run
  // between another command's pushes and its Execute.
  EXPECT_EQ(transport_.Pushed(), 2u);
  EXPECT_EQ(transport_.Popped(), 0u);
  EXPECT_EQ(transport_.Fetched(), 0u);
  EXPECT_EQ(transport_.execsEx, 1);
  transport_.Unlock();
}

TEST_F(TransportCountersTest, LockStartsTheCountersAtZeroAfterABuilderThatFailedHalfway) {
  transport_.Lock();
  transport_.PushInt(1);
  // One value is pushed and one popped around this call, so the counters are not zero when the
  // mutex is given back.
  AnaHw::IgnoreResult(transport_.Execute(kTestCommand, true, 4, 0), AnaHw::Unchecked::kStep);
  int32_t value = 0;
  transport_.PopInt(value);
  transport_.Unlock();  // the builder's guard, after a throw
  transport_.Lock();
  EXPECT_EQ(transport_.Pushed(), 0u);
  EXPECT_EQ(transport_.Popped(), 0u);
  EXPECT_EQ(transport_.Fetched(), 0u);
  transport_.Unlock();
}

// A thread that gives the command mutex back and asks for it at once
// queues behind the thread already waiting: the waiter's command runs
// first. An unfair mutex lets the releasing thread take it straight back.
TEST_F(TransportCountersTest, TheCommandMutexGoesToTheThreadThatWaitedFirst) {
  // Needs no lock of its own, as both threads append while they hold the command mutex.
  std::vector<std::string> order;
  transport_.Lock();
  std::thread waiter([&] {
    transport_.Lock();
    order.push_back("waiter");
    transport_.Unlock();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until the other thread is really queued. Otherwise this thread could release and retake
  // the mutex before the waiter had asked, and the order would prove nothing. The deadline bounds
  // the wait.
  while (transport_.CommandMutex().Waiting() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(transport_.CommandMutex().Waiting(), 1);
  transport_.Unlock();
  transport_.Lock();
  order.push_back("poller");
  transport_.Unlock();
  waiter.join();
  EXPECT_EQ(order, (std::vector<std::string>{"waiter", "poller"}));
}

// The board transport over the simulated board: parameters into the DSP's
// memory, results out of it, a double's most significant word first. The
// simulated DSP refuses the command itself (the commands run on the host).
class BoardTransportTest : public ::testing::Test {
 protected:
  BoardSim sim_{BoardSim::Commands::kOnBoard};
  CA21DspCmdIf board_;
  // The transport has no board of its own, so it gets the simulated one's access before a test
  // executes anything.
  void SetUp() override { board_.SetAnaAccess(&sim_.Access()); }
};

TEST_F(BoardTransportTest, ParametersReachTheDspMemoryAndResultsComeFromIt) {
  // The results are put in place beforehand, since no handler will write them. 0x3FF00000 followed
  // by 0 is 1.0 with the high word first, and 2 is true.
  sim_.Board().SetDspMemory(0, {0x3FF00000, 0, 2});
  board_.Lock();
  EXPECT_EQ(board_.Execute(kTestCommand, true, 0, 0), ANA_E_FAIL) << "no command runs on the simulated DSP";
  double value = 0;
  bool flag = false;
  // A failed command does not block the pops; they still fetch from the DSP's memory.
  EXPECT_TRUE(board_.PopDouble(value));
  EXPECT_TRUE(board_.PopBool(flag));
  board_.Unlock();
  EXPECT_EQ(value, 1.0) << "the first word is the high half";
  EXPECT_TRUE(flag);

  board_.Lock();
  board_.PushShort(0xFFFF);
  board_.PushDouble(1.0);
  AnaHw::IgnoreResult(board_.Execute(kTestCommand, true, 0, 0), AnaHw::Unchecked::kStep);
  board_.Unlock();
  // The double lies in memory high word first, the reverse of the host transport, while the short
  // is zero-extended in both.
  EXPECT_EQ(sim_.Board().DspMemory(0, 3), (std::vector<int32_t>{0x0000FFFF, 0x3FF00000, 0}));
}

TEST_F(BoardTransportTest, ACommandWithoutParametersLeavesTheDspMemory) {
  // 42 sits in word 0, where the first parameter would land, so a write made without parameters
  // would show.
  sim_.Board().SetDspMemory(0, {42});
  board_.Lock();
  AnaHw::IgnoreResult(board_.Execute(kTestCommand, true, 0, 0), AnaHw::Unchecked::kStep);
  board_.Unlock();
  EXPECT_EQ(sim_.Board().DspMemory(0, 1), std::vector<int32_t>{42});
}

// The transport follows ANA_DSPCMD_TEST_MODE of ana_cfg.xml, read anew on
// every call.
TEST(CreateDspCmdIfTest, TheKeyChoosesTheBoardOrTheHostTransport) {
  struct Case {
    const char* file;
    bool host;
  };
  // Without a file the board transport is the default, and the value 0 selects it as well.
  const Case cases[] = {
      {nullptr, false},
      {"<xml_db><ANA_DSPCMD_TEST_MODE><d>0</d></ANA_DSPCMD_TEST_MODE></xml_db>", false},
      {"<xml_db><ANA_DSPCMD_TEST_MODE><d>1</d></ANA_DSPCMD_TEST_MODE></xml_db>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    // A new home for each case keeps one case's file from reaching the next. It is declared first,
    // so it outlives the context and the store built after it.
    torva::test::TempHome home;
    if (c.file) std::ofstream(home / "ana_cfg.xml") << c.file;
    BrellContext::ProgramContext context;
    BrellContext::ContextScope scope(context);
    AnaConfig::CStore store(context);
    IDspCmdIf* first = nullptr;
    IDspCmdIf* second = nullptr;
    AnaHw::IgnoreResult(CreateDspCmdIf(&first), AnaHw::Unchecked::kStep);
    AnaHw::IgnoreResult(CreateDspCmdIf(&second), AnaHw::Unchecked::kStep);
    // Two calls under the same setting give the same object, so callers share one transport and
    // its command mutex.
    EXPECT_EQ(first, second);
    EXPECT_EQ(dynamic_cast<CDmyDspCmdIf*>(first) != nullptr, c.host);
    EXPECT_EQ(dynamic_cast<CA21DspCmdIf*>(first) != nullptr, !c.host);
  }
}

}  // namespace
