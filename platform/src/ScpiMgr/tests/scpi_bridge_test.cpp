// The bridges end to end: a UI thread that grows the tree from registered
// roots, owns the executor window and runs its message loop, and port-like
// threads that call SendScpiCmd / SendScpiQry, report parser errors and
// device clears, as the remote-control ports do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiWnd.h"
#include "scpi_test_support.h"
#include "testing/asserts.h"

namespace {

using namespace scpitest;
using namespace std::chrono_literals;

// Long enough never to run out in a passing test; a bridge that waits when
// it must not would hold the test until the test runner's time-out.
constexpr auto kPatience = 30s;

// What the tree sees, from whichever thread touches it.
struct TreeWitness {
  std::atomic<DWORD> uiThread{0};
  std::atomic<int> accesses{0};
  std::atomic<int> offThread{0};  // accesses not made on the UI thread
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};  // accesses while another was under way
  long increments = 0;           // changed on the UI thread only
  std::atomic<DWORD> deviceClearThread{0};
  // SYSTem:ERRor reads the session's error queue under this lock.
  std::mutex errorQueue;
  std::promise<void> errorReaderWaiting;
  // Parser errors the front panel has shown, and how many it had when
  // COUNter:INCRement last ran.
  std::atomic<int> errorsShown{0};
  std::atomic<int> errorsShownAtIncrement{-1};
  // The bridged call SYSTem:REFuse last ran under.
  std::atomic<uint64_t> refusedUnder{0};

  void Reset() {
    accesses = offThread = inside = overlaps = 0;
    errorsShown = 0;
    errorsShownAtIncrement = -1;
    increments = 0;
    deviceClearThread = 0;
    errorReaderWaiting = std::promise<void>();
  }
};
TreeWitness g_tree;

// Marks one access to the tree for as long as it lives.
class Access {
 public:
  Access() {
    ++g_tree.accesses;
    if (GetCurrentThreadId() != g_tree.uiThread) ++g_tree.offThread;
    if (g_tree.inside++ != 0) ++g_tree.overlaps;
  }
  ~Access() { --g_tree.inside; }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
};

class WitnessedInt : public IntLeaf {
 public:
  void Set(ScpiArgs& args) override {
    Access a;
    IntLeaf::Set(args);
  }
  void Query(ScpiArgs& args) override {
    Access a;
    IntLeaf::Query(args);
  }
  void Apply() override {
    Access a;
    IntLeaf::Apply();
  }
};

class Increment : public Method {
  void Apply() override {
    Access a;
    ++g_tree.increments;
    g_tree.errorsShownAtIncrement = g_tree.errorsShown.load();
  }
};

class DeviceClear : public Method {
  void Apply() override {
    Access a;
    g_tree.deviceClearThread = GetCurrentThreadId();
  }
};

// Reads the error queue: tells the test it is about to wait for the lock.
class ErrorReader : public IntLeaf {
  void Update() override {
    g_tree.errorReaderWaiting.set_value();
    std::scoped_lock lock(g_tree.errorQueue);
  }
};

class Broken : public IntLeaf {
  void Apply() override { throw std::runtime_error("bug in a command class"); }
};

// A command that fails with an error of the instrument's own.
constexpr int kRefusal = scpi_errors::kLoadVbaProgramFailed;
class Refuses : public Method {
  void Apply() override {
    g_tree.refusedUnder = BrellScpi::RunningBridgedCall();
    throw ScpiException(kRefusal);
  }
};

class PortRoot : public Node {
  void Init() override { Add<WitnessedInt>("VALue"); }
};
class CounterRoot : public Node {
  void Init() override { Add<Increment>("INCRement"); }
};
class Ieee4882Root : public Node {
  void Init() override { Add<DeviceClear>("dcas"); }
};
class SystemRoot : public Node {
  void Init() override {
    Add<ErrorReader>("ERRor");
    Add<Broken>("BROKen");
    Add<Refuses>("REFuse");
  }
};

// As the program's start-up registers its roots before growing the tree.
void RegisterBridgeRoots() {
  ScpiMgr::ClearScpiRootFactories();
  RegisterScpiRootFactory("PORT", 8, &ScpiMgr::CreateScpiItem<PortRoot>);
  RegisterScpiRootFactory("COUNter", 0, &ScpiMgr::CreateScpiItem<CounterRoot>);
  RegisterScpiRootFactory("IEEE4882", 0, &ScpiMgr::CreateScpiItem<Ieee4882Root>);
  RegisterScpiRootFactory("SYSTem", 0, &ScpiMgr::CreateScpiItem<SystemRoot>);
}

// A parser error as the front panel showed it.
struct Shown {
  int happening;
  DWORD thread;   // that showed it
  uint64_t call;  // whose failure it reports (0: none)
  bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "{" << shown.happening << ", thread " << shown.thread << ", call " << shown.call << "}";
}

// The front panel's display of the parser errors the executor window
// shows.
struct FrontPanel {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Shown> shown;

  static void Show(int happening, uint64_t call) {
    std::scoped_lock lock(panel.mutex);
    panel.shown.push_back({happening, GetCurrentThreadId(), call});
    ++g_tree.errorsShown;
    panel.changed.notify_all();
  }
  // The first n errors shown; fewer when they did not come in time.
  std::vector<Shown> WaitShown(size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kPatience, [&] { return shown.size() >= n; });
    return shown;
  }
  static FrontPanel panel;
};
FrontPanel FrontPanel::panel;

// The UI thread: grows the tree, makes the executor window, serves messages
// until told to quit, then destroys both on its own thread. Publishing the
// window is left to the test, as it is left to the instance registry.
class UiThread {
 public:
  ~UiThread() { Stop(); }

  HWND Start() {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    thread_ = std::thread([this, made = std::move(made)]() mutable { Run(made); });
    window_ = window.get();
    return window_;
  }
  void Stop() {
    if (!thread_.joinable()) return;
    PostThreadMessage(g_tree.uiThread, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND Window() const { return window_; }

 private:
  void Run(std::promise<HWND>& made) {
    g_tree.uiThread = GetCurrentThreadId();
    auto root = std::make_unique<Node>();
    root->SetSourceInfo(__FILE__, "SCPI");
    ScpiMgr::SetRoot(root.get());
    RegisterBridgeRoots();
    InitScpiTree();
    BrellScpi::ScpiWnd wnd(&FrontPanel::Show);
    made.set_value(wnd.Create(nullptr));
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    wnd.Destroy();
  }

  std::thread thread_;
  HWND window_ = nullptr;
};

class ScpiBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tree.Reset();
    {
      std::scoped_lock lock(FrontPanel::panel.mutex);
      FrontPanel::panel.shown.clear();
    }
    BrellScpi::ResetExecutorRegistry();
    BrellScpi::SetInstanceWaitLimit(kPatience);
  }
  void TearDown() override {
    ui_.Stop();
    BrellScpi::ResetExecutorRegistry();
    BrellScpi::SetInstanceWaitLimit(BrellScpi::kDefaultInstanceWait);
  }
  void StartAndPublish() {
    ASSERT_NE(ui_.Start(), nullptr);
    BrellScpi::PublishExecutor(ui_.Window());
  }
  // With the error queue's lock held: the UI thread runs SYSTem:ERRor and
  // waits inside it for the lock. The query's status once the lock is let go.
  static std::future<int> UiWaitingForTheErrorQueue() {
    std::future<void> waiting = g_tree.errorReaderWaiting.get_future();
    std::future<int> reader = std::async(std::launch::async, [] {
      ScpiArgs args;
      return SendScpiQry("SYSTem:ERRor", &args);
    });
    waiting.wait();
    return reader;
  }

  UiThread ui_;
};

// Each of 8 ports sets and reads back its own value, counts on a shared
// counter and sends a few commands that must fail, all at once.
TEST_F(ScpiBridgeTest, EightPortsAtOnceRunOneAtATimeOnTheUiThread) {
  StartAndPublish();
  constexpr int kPorts = 8;
  constexpr int kRounds = 100;
  std::latch start(kPorts);
  std::vector<std::vector<std::string>> faults(kPorts);
  std::vector<std::thread> ports;
  CerrCapture quiet;  // the failing commands log their errors
  for (int p = 0; p < kPorts; ++p) {
    ports.emplace_back([&, p] {
      const std::string value = "PORT" + std::to_string(p + 1) + ":VALue";
      const std::string unknown = "PORT" + std::to_string(p + 1) + ":NOPE";
      const auto expect = [&](bool ok, const std::string& what) {
        if (!ok) faults[p].push_back(what);
      };
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        const long v = 1000L * p + i;
        ScpiArgs set;
        set << v;
        expect(SendScpiCmd(value.c_str(), &set) == 0 && set.empty(), "set " + std::to_string(v));
        ScpiArgs get;
        long back = -1;
        expect(SendScpiQry(value.c_str(), &get) == 0 && get.size() == 1, "query " + std::to_string(v));
        if (!get.empty()) get >> back;
        expect(back == v, "read back " + std::to_string(back) + " for " + std::to_string(v));
        ScpiArgs none;
        expect(SendScpiCmd("COUNter:INCRement", &none) == 0, "increment");
        if (i % 25 != 0) continue;
        ScpiArgs bad;
        bad << 1L;
        expect(SendScpiQry(unknown.c_str(), &bad) == 30113 && bad.empty(), "unknown header");
        ScpiArgs two;
        two << 1L << 2L;
        expect(SendScpiCmd(value.c_str(), &two) == 30108 && two.empty(), "two values");
      }
    });
  }
  for (std::thread& t : ports) t.join();
  for (int p = 0; p < kPorts; ++p) EXPECT_EQ(faults[p], std::vector<std::string>()) << "port " << p + 1;
  ui_.Stop();
  EXPECT_EQ(g_tree.increments, kPorts * kRounds);
  EXPECT_GT(g_tree.accesses, kPorts * kRounds * 3);
  EXPECT_EQ(g_tree.offThread, 0);
  EXPECT_EQ(g_tree.overlaps, 0);
}

TEST_F(ScpiBridgeTest, ACallBeforeTheExecutorExistsWaitsAndGoesOnOncePublished) {
  std::future<int> call = std::async(std::launch::async, [] {
    ScpiArgs args;
    args << 7L;
    return SendScpiCmd("PORT3:VAL", &args);
  });
  ASSERT_NE(ui_.Start(), nullptr);
  BrellScpi::PublishExecutor(ui_.Window());
  EXPECT_EQ(call.get(), 0);
  ScpiArgs args;
  EXPECT_EQ(SendScpiQry("PORT3:VAL", &args), 0);
  long v = 0;
  args >> v;
  EXPECT_EQ(v, 7);
}

TEST_F(ScpiBridgeTest, WhenTheWaitRunsOutNothingIsSentAndTheCallFails) {
  BrellScpi::SetInstanceWaitLimit(20ms);
  ASSERT_NE(ui_.Start(), nullptr);  // the window exists but is not published yet
  ScpiArgs args;
  args << 5L;
  CerrCapture err;
  EXPECT_EQ(SendScpiCmd("PORT1:VAL", &args), 30200);
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(SendScpiQry("PORT1:VAL", &args), 30200);
  EXPECT_EQ(WaitForInstances(20ms), 30200);
  EXPECT_EQ(err.Text(), "[Scpi] \"PORT1:VAL\" - Execution error\n[Scpi] \"PORT1:VAL\" - Execution error\n");
  EXPECT_EQ(g_tree.accesses, 0);

  BrellScpi::PublishExecutor(ui_.Window());
  EXPECT_EQ(WaitForInstances(20ms), 0);
  EXPECT_EQ(SendScpiQry("PORT1:VAL", &args), 0);
  long v = -1;
  args >> v;
  EXPECT_EQ(v, 0);  // the refused command never ran
}

TEST_F(ScpiBridgeTest, AfterTheExecutorIsWithdrawnCallsFailAtOnce) {
  BrellScpi::SetInstanceWaitLimit(BrellScpi::kDefaultInstanceWait);
  StartAndPublish();
  BrellScpi::WithdrawExecutor();
  ScpiArgs args;
  args << 5L;
  CerrCapture quiet;
  EXPECT_EQ(SendScpiCmd("PORT1:VAL", &args), 30200);
  EXPECT_EQ(WaitForInstances(), 30200);
  EXPECT_EQ(ExecDeviceClear(), 30200);
  EXPECT_EQ(g_tree.accesses, 0);
}

TEST_F(ScpiBridgeTest, AnExceptionInACommandNeitherStrandsThePortNorStopsTheLoop) {
  StartAndPublish();
  ScpiArgs args;
  args << 1L;
  CerrCapture quiet;
  EXPECT_EQ(SendScpiCmd("SYSTem:BROKen", &args), 30200);
  EXPECT_TRUE(args.empty());
  args << 2L;
  EXPECT_EQ(SendScpiCmd("PORT2:VAL", &args), 0);
}

TEST_F(ScpiBridgeTest, ParserErrorsAreShownOnTheUiThreadByTheirLow16Bits) {
  StartAndPublish();
  PostParserError(0x10000);  // low 16 bits zero: nothing
  PostParserError(0);
  PostParserError(0x1FF8D);  // -115
  PostParserError(42);
  const auto shown = FrontPanel::panel.WaitShown(2);
  const DWORD ui = g_tree.uiThread;
  EXPECT_EQ(shown, (std::vector<Shown>{{-115, ui, 0}, {42, ui, 0}}));
}

// The port manager reports a parser error while it holds its error-queue
// lock, and the UI thread is inside a command waiting for that same lock.
TEST_F(ScpiBridgeTest, AParserErrorReportedUnderTheErrorQueueLockNeverWaitsForTheUiThread) {
  StartAndPublish();
  std::unique_lock errorQueue(g_tree.errorQueue);
  std::future<int> reader = UiWaitingForTheErrorQueue();
  PostParserError(-113);
  errorQueue.unlock();
  EXPECT_EQ(reader.get(), 0);
  EXPECT_EQ(FrontPanel::panel.WaitShown(1), (std::vector<Shown>{{-113, g_tree.uiThread, 0}}));
}

// A port reports a parser error and sends its next command while the UI
// thread is busy; the window serves the sent command ahead of the posted
// error, yet the error is shown first, as it came first.
TEST_F(ScpiBridgeTest, AParserErrorIsShownBeforeTheCommandsThatFollowIt) {
  StartAndPublish();
  std::unique_lock errorQueue(g_tree.errorQueue);
  std::future<int> reader = UiWaitingForTheErrorQueue();
  std::promise<void> reported;
  std::future<int> port = std::async(std::launch::async, [&reported] {
    PostParserError(-108);
    reported.set_value();
    ScpiArgs args;
    return SendScpiCmd("COUNter:INCRement", &args);
  });
  reported.get_future().wait();
  // Gives the port's send time to be queued behind the busy UI thread, as
  // it is under load; the order checked holds however long this is.
  std::this_thread::sleep_for(50ms);
  errorQueue.unlock();
  EXPECT_EQ(reader.get(), 0);
  EXPECT_EQ(port.get(), 0);
  EXPECT_EQ(g_tree.errorsShownAtIncrement, 1);
  EXPECT_EQ(FrontPanel::panel.WaitShown(1), (std::vector<Shown>{{-108, g_tree.uiThread, 0}}));
}

// A port reports the status its command came back with on the thread that
// sent it, before its next command: that report, once, carries the number
// the command ran under, so what the command showed as it ran and its
// report are known as one. Every other report carries none: of another
// code, a second one, one after the thread's next command, one from
// another thread.
TEST_F(ScpiBridgeTest, TheReportOfAFailedCommandCarriesTheNumberItRanUnder) {
  StartAndPublish();
  CerrCapture quiet;  // the refusals log their errors
  const auto refuse = [] {
    ScpiArgs args;
    EXPECT_EQ(SendScpiCmd("SYSTem:REFuse", &args), kRefusal);
    return g_tree.refusedUnder.load();
  };
  const uint64_t first = refuse();
  PostParserError(-113);
  PostParserError(kRefusal);
  PostParserError(kRefusal);
  const uint64_t second = refuse();
  ScpiArgs value;
  value << 1L;
  ASSERT_EQ(SendScpiCmd("PORT1:VAL", &value), 0);
  PostParserError(kRefusal);
  const uint64_t third = refuse();
  std::async(std::launch::async, [] { PostParserError(kRefusal); }).get();
  PostParserError(kRefusal);
  EXPECT_GT(first, 0u);
  EXPECT_GT(second, first);
  EXPECT_GT(third, second);
  const DWORD ui = g_tree.uiThread;
  EXPECT_EQ(FrontPanel::panel.WaitShown(6), (std::vector<Shown>{{-113, ui, 0},
                                                                {kRefusal, ui, first},
                                                                {kRefusal, ui, 0},
                                                                {kRefusal, ui, 0},
                                                                {kRefusal, ui, 0},
                                                                {kRefusal, ui, third}}));
  EXPECT_EQ(BrellScpi::RunningBridgedCall(), 0u);  // no call runs on this thread
}

// A call run inside another (a modal loop that serves the executor) runs
// under its own number; the outer one's is back after it. Another thread
// sees none.
TEST(BridgedCallScope, NestsAndBelongsToItsThread) {
  EXPECT_EQ(BrellScpi::RunningBridgedCall(), 0u);
  {
    const BrellScpi::BridgedCallScope outer(5);
    {
      const BrellScpi::BridgedCallScope inner(9);
      EXPECT_EQ(BrellScpi::RunningBridgedCall(), 9u);
      EXPECT_EQ(std::async(std::launch::async, [] { return BrellScpi::RunningBridgedCall(); }).get(), 0u);
    }
    EXPECT_EQ(BrellScpi::RunningBridgedCall(), 5u);
  }
  EXPECT_EQ(BrellScpi::RunningBridgedCall(), 0u);
}

TEST_F(ScpiBridgeTest, ParserErrorsReportedBeforeStartUpAreShownOncePublished) {
  BrellScpi::SetInstanceWaitLimit(BrellScpi::kDefaultInstanceWait);
  PostParserError(-113);  // returns at once: no executor to wait for
  PostParserError(-222);
  StartAndPublish();
  PostParserError(-100);
  const DWORD ui = g_tree.uiThread;
  EXPECT_EQ(FrontPanel::panel.WaitShown(3), (std::vector<Shown>{{-113, ui, 0}, {-222, ui, 0}, {-100, ui, 0}}));
}

TEST_F(ScpiBridgeTest, ADeviceClearRunsItsTreeWorkOnTheUiThread) {
  {
    CerrCapture quiet;
    EXPECT_EQ(ExecDeviceClear(), 30200);  // no executor yet: nothing to clear, no wait
  }
  StartAndPublish();
  std::future<std::pair<int, DWORD>> port = std::async(std::launch::async, [] {
    return std::make_pair(ExecDeviceClear(), GetCurrentThreadId());
  });
  const auto [status, portThread] = port.get();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_tree.deviceClearThread, g_tree.uiThread);
  EXPECT_NE(g_tree.deviceClearThread, portThread);
}

}  // namespace
