// The port manager: the operation-complete gate, the broadcast of status
// happenings through the tee slots, the gate codes and the texts of
// happenings, the gate wait of the *OPC? handlers, a session's gate, a
// session's status preset, the end of a session's message and the port
// worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiBridge.h"
#include "kpx/opcgate.h"
#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx/portdriver.h"
#include "kpx/reporter.h"
#include "kpx/rlock.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "port_testkit.h"
#include "portmgr/ScpiPort.h"
#include "portmgr/ScpiSessionMgr.h"
#include "test_language.h"

namespace {

using namespace std::chrono_literals;

using BrellScpi::kGateClose;
using BrellScpi::kGateOpen;
using BrellScpi::kGateOpenDeliver;

// A bare session with a tee slot, as the LAN sessions hold one.
class Session : public ScpiPort {
 public:
  explicit Session(ScpiSessionMgr& sessions, const char* name = "TEST", bool remote = true)
      : ScpiPort(sessions, 65536, name, remote) {
    sessions.AcquireTeeSlot(Reporter());
  }

  uint16_t Read(uint16_t reg, bool event) {
    uint16_t value = 0;
    if (event)
      Reporter()->ReadEvent(Shr_ProgramRegister(reg), &value);
    else
      Reporter()->GetCondition(Shr_ProgramRegister(reg), &value);
    return value;
  }
  bool OperationComplete() { return (Read(shr_regStandardEvent, true) & 1) != 0; }
  uint16_t OperationCondition() { return Read(shr_regOperation, false); }
};

class SessionMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = std::make_unique<Session>(sessions_);
    b_ = std::make_unique<Session>(sessions_);
    ASSERT_TRUE(a_->IsBuilt() && b_->IsBuilt());
    a_->Read(shr_regStandardEvent, true);
    b_->Read(shr_regStandardEvent, true);
  }

  ScpiSessionMgr sessions_{port_test::PortLanguage()};
  std::unique_ptr<Session> a_;
  std::unique_ptr<Session> b_;
};

// ---- The gate ----------------------------------------------------------------------

struct GateCase {
  const char* name;
  std::vector<int> steps;  // codes; 0 stands for *OPC under session sync
  bool delivered;          // operation complete reached the sessions
  bool open;               // the gate at the end
};

TEST_F(SessionMgrTest, TheGateDeliversOperationCompleteAsTheCodesSay) {
  const GateCase cases[] = {
      {"armed while open: at once", {0}, true, true},
      {"armed while closed: held", {kGateClose, 0}, false, false},
      {"open-deliver delivers what is held", {kGateClose, 0, kGateOpenDeliver}, true, true},
      {"open drops what is held", {kGateClose, 0, kGateOpen}, false, true},
      {"open then open-deliver: nothing left", {kGateClose, 0, kGateOpen, kGateOpenDeliver}, false, true},
      {"open-deliver on an open gate does nothing", {kGateClose, kGateOpen, 0, kGateClose, kGateOpen, kGateOpenDeliver}, true, true},
      {"closed twice, held once", {kGateClose, kGateClose, 0, kGateOpenDeliver}, true, true},
      {"open-deliver without *OPC delivers nothing", {kGateClose, kGateOpenDeliver}, false, true},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int code : c.steps) code ? sessions_.Notify(code) : sessions_.ArmOperationComplete();
    EXPECT_EQ(a_->OperationComplete(), c.delivered);
    EXPECT_EQ(b_->OperationComplete(), c.delivered);
    EXPECT_EQ(sessions_.GateOpen(), c.open);
    sessions_.Notify(kGateOpen);
  }
}

// Whether `count` sessions wait at the gate within a generous deadline:
// a wait that has not begun yet cannot be ended by a clear sent now.
bool GateWaitersReach(const ScpiSessionMgr& sessions, int count) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (sessions.GateWaiters() != count)
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    else
      std::this_thread::sleep_for(1ms);
  return true;
}

TEST_F(SessionMgrTest, AGateWaitReturnsWhenTheGateOpens) {
  sessions_.Notify(kGateClose);
  auto waiter = std::async(std::launch::async, [this] { return sessions_.WaitOperationComplete(); });
  ASSERT_TRUE(GateWaitersReach(sessions_, 1));
  sessions_.Notify(kGateOpen);
  EXPECT_EQ(waiter.get(), 1);
}

// A continuous measurement's sweep end opens the gate and its next sweep
// closes it again at once: a wait that began before the opening ends,
// whether it was asleep then or is scheduled only after the closing.
TEST_F(SessionMgrTest, AnOpeningEndsAGateWaitThoughTheGateClosesAgainAtOnce) {
  sessions_.Notify(kGateClose);
  auto asleep = std::async(std::launch::async, [this] { return sessions_.WaitOperationComplete(); });
  ASSERT_TRUE(GateWaitersReach(sessions_, 1));
  const uint64_t openings = sessions_.Openings();
  sessions_.Notify(kGateOpenDeliver);
  sessions_.Notify(kGateClose);
  auto late = std::async(std::launch::async, [&] { return sessions_.WaitGate(nullptr, 0, openings); });
  const bool asleepEnded = asleep.wait_for(10s) == std::future_status::ready;
  const bool lateEnded = late.wait_for(10s) == std::future_status::ready;
  EXPECT_FALSE(sessions_.GateOpen());
  sessions_.Notify(kGateOpen);  // frees a wait that missed the opening
  EXPECT_TRUE(asleepEnded);
  EXPECT_TRUE(lateEnded);
  EXPECT_EQ(asleep.get(), 1);
  EXPECT_EQ(late.get(), hap_success);
}

// ---- Broadcast and slots --------------------------------------------------------------

TEST_F(SessionMgrTest, StatusHappeningsReachEverySessionWithASlotAndNoOther) {
  sessions_.Notify(25005);  // OPERation bit 4 set
  EXPECT_EQ(a_->OperationCondition(), 0x10);
  EXPECT_EQ(b_->OperationCondition(), 0x10);
  sessions_.ReleaseTeeSlot(b_->Reporter());
  sessions_.ReleaseTeeSlot(b_->Reporter());  // holds none now: nothing happens
  sessions_.Notify(25020);                   // cleared
  EXPECT_EQ(a_->OperationCondition(), 0);
  EXPECT_EQ(b_->OperationCondition(), 0x10);
}

class CountingSink final : public Kpx_HappeningSink {
 public:
  int Version() const override { return 0; }
  void Destroy() override {}
  bool Report(Kpx_Happening) override {
    ++count;
    return false;
  }
  bool ReportTextV(Kpx_Happening h, const char*, va_list) override { return Report(h); }
  bool ReportCatalogueV(Kpx_Happening h, int, va_list) override { return Report(h); }
  int count = 0;
};

TEST_F(SessionMgrTest, TwentySlotsAtMostAndAReleasedSlotIsTakenAgain) {
  a_.reset();
  b_.reset();
  std::vector<CountingSink> sinks(21);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(sessions_.AcquireTeeSlot(&sinks[i])) << i;
  EXPECT_FALSE(sessions_.AcquireTeeSlot(&sinks[20]));
  EXPECT_FALSE(sessions_.AcquireTeeSlot(&sinks[3]));  // one slot per reporter
  sessions_.Notify(25005);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(sinks[i].count, 1) << i;
  EXPECT_EQ(sinks[20].count, 0);
  sessions_.ReleaseTeeSlot(&sinks[7]);
  EXPECT_TRUE(sessions_.AcquireTeeSlot(&sinks[20]));
  sessions_.Notify(25020);
  EXPECT_EQ(sinks[7].count, 1);
  EXPECT_EQ(sinks[20].count, 1);
  for (CountingSink& s : sinks) sessions_.ReleaseTeeSlot(&s);
}

// ---- What the program hands to the rest of the application --------------------------------

// The application posts the gate states by the names of the bridge's
// header: they are the codes the manager acts on.
TEST_F(SessionMgrTest, TheNamedGateStatesMoveTheManagersGate) {
  sessions_.Notify(BrellScpi::kGateClose);
  const bool closed = !sessions_.GateOpen();
  sessions_.ArmOperationComplete();
  sessions_.Notify(BrellScpi::kGateOpenDeliver);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(sessions_.GateOpen());
  EXPECT_TRUE(a_->OperationComplete());
}

TEST_F(SessionMgrTest, ErrorTextsAreTheCataloguesAndNullForNone) {
  EXPECT_STREQ(sessions_.ErrorText(30113), "Undefined header");
  EXPECT_STREQ(sessions_.ErrorText(30222), "Data out of range");
  EXPECT_EQ(sessions_.ErrorText(12345), nullptr);
}

// Two instruments in one process: each manager's gate, broadcasts and sync
// flag reach only its own sessions.
TEST_F(SessionMgrTest, TwoManagersKeepTheirSessionsApart) {
  ScpiSessionMgr other(port_test::PortLanguage());
  Session stranger(other);
  stranger.Read(shr_regStandardEvent, true);
  other.SetSessionSync(true);
  other.Notify(kGateClose);
  sessions_.Notify(25005);
  sessions_.ArmOperationComplete();
  EXPECT_EQ(a_->OperationCondition(), 0x10);
  EXPECT_EQ(stranger.OperationCondition(), 0);
  EXPECT_TRUE(a_->OperationComplete());
  EXPECT_FALSE(stranger.OperationComplete());
  EXPECT_TRUE(sessions_.GateOpen());
  EXPECT_FALSE(other.GateOpen());
  EXPECT_FALSE(ScpiGateOf(a_->Parser())->SessionSyncEnabled());
  EXPECT_TRUE(ScpiGateOf(stranger.Parser())->SessionSyncEnabled());
}

// The handlers find a session's gate, and through it its port, from the
// session alone; the STRING port's session is not held by the gate.
TEST_F(SessionMgrTest, ASessionsGateIsItsPortsAndOnlyRemoteSessionsAreHeld) {
  Session internal(sessions_, "STRING", false);
  EXPECT_EQ(ScpiPort::Of(a_->Parser()), a_.get());
  EXPECT_EQ(ScpiPort::Of(internal.Parser()), &internal);
  EXPECT_EQ(ScpiPort::Of(nullptr), nullptr);
  sessions_.SetSessionSync(true);
  EXPECT_TRUE(ScpiGateHolds(a_->Parser()));
  EXPECT_FALSE(ScpiGateHolds(internal.Parser()));
  sessions_.SetSessionSync(false);
  EXPECT_FALSE(ScpiGateHolds(a_->Parser()));
}

// ---- The gate wait of *OPC? and *WAI -------------------------------------------------------

// Holds the command lock as the evaluator does around a handler, and waits
// for the gate from inside it.
std::future<Kpx_Happening> WaitInHandler(ScpiSessionMgr& sessions, Scpi_Parser* parser,
                                         std::atomic<bool>& heldAfter) {
  return std::async(std::launch::async, [&sessions, parser, &heldAfter] {
    Rlock_Module* locks = sessions.Locks();
    locks->Lock(&rlock_defaultResource);
    const Kpx_Happening h = ScpiOpcWait(parser);
    heldAfter = locks->Unlock(&rlock_defaultResource) == 0;
    return h;
  });
}

bool LockIsFree(ScpiSessionMgr& sessions) {
  return std::async(std::launch::async, [&sessions] {
           Rlock_Module* locks = sessions.Locks();
           if (locks->TryLock(&rlock_defaultResource) != 0) return false;
           locks->Unlock(&rlock_defaultResource);
           return true;
         })
      .get();
}

TEST_F(SessionMgrTest, AGateWaitGivesUpTheCommandLockAndTakesItBack) {
  sessions_.Notify(kGateClose);
  std::atomic<bool> heldAfter{false};
  auto waiter = WaitInHandler(sessions_, a_->Parser(), heldAfter);
  ASSERT_TRUE(GateWaitersReach(sessions_, 1));
  EXPECT_TRUE(LockIsFree(sessions_));  // other sessions go on meanwhile
  sessions_.Notify(kGateOpenDeliver);
  EXPECT_EQ(waiter.get(), hap_success);
  EXPECT_TRUE(heldAfter);
}

TEST_F(SessionMgrTest, ADeviceClearOrCloseOfTheSessionEndsItsGateWait) {
  struct Case {
    const char* name;
    void (*end)(ScpiPort& session);
    Kpx_Happening expected;
  };
  const Case cases[] = {
      {"device clear", [](ScpiPort& s) { s.InterruptWaits(hap_deviceClear); }, hap_deviceClear},
      {"close", [](ScpiPort& s) { s.TerminateInput(); }, hap_endOfFile},
  };
  sessions_.Notify(kGateClose);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> heldAfter{false};
    auto waiter = WaitInHandler(sessions_, a_->Parser(), heldAfter);
    ASSERT_TRUE(GateWaitersReach(sessions_, 1));
    b_->InterruptWaits(hap_deviceClear);  // another session's clear: still waiting
    ASSERT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
    c.end(*a_);
    EXPECT_EQ(waiter.get(), c.expected);
    EXPECT_TRUE(heldAfter);
    EXPECT_FALSE(sessions_.GateOpen());
  }
}

// A session that closed before its handler began to wait (the command was
// read, its worker was slow) does not wait for the gate: nothing would end
// that wait but the gate, and the port's end would wait for it.
TEST_F(SessionMgrTest, AGateWaitThatBeginsAfterTheSessionClosedEndsAtOnce) {
  sessions_.Notify(kGateClose);
  a_->TerminateInput();
  std::atomic<bool> heldAfter{false};
  auto waiter = WaitInHandler(sessions_, a_->Parser(), heldAfter);
  const bool ended = waiter.wait_for(30s) == std::future_status::ready;
  sessions_.Notify(kGateOpen);  // lets a wrong wait go before the test ends
  ASSERT_TRUE(ended);
  EXPECT_EQ(waiter.get(), hap_endOfFile);
  EXPECT_TRUE(heldAfter);
  sessions_.Notify(kGateClose);  // the other session still waits
  auto other = WaitInHandler(sessions_, b_->Parser(), heldAfter);
  EXPECT_TRUE(GateWaitersReach(sessions_, 1));
  sessions_.Notify(kGateOpen);
  EXPECT_EQ(other.get(), hap_success);
}

// ---- A session's status preset --------------------------------------------------------------

TEST_F(SessionMgrTest, ResetStatusPresetsEveryRegisterClearsTheQueueAndReportsPowerOn) {
  Shr_HappeningReporter& r = *a_->Reporter();
  const Shr_RegisterDescriptor* operation = Shr_ProgramRegister(shr_regOperation);
  const Shr_RegisterDescriptor* standard = Shr_ProgramRegister(shr_regStandardEvent);
  r.SetEnable(operation, 0x7FFF);
  r.SetPositiveFilter(operation, 0);
  r.SetEnable(standard, 0xFF);
  r.Report(30113);
  ASSERT_EQ(r.ErrorCount(), 1);
  a_->ResetStatus();
  uint16_t value = 0;
  r.GetEnable(operation, &value);
  EXPECT_EQ(value, operation->enable);
  r.GetPositiveFilter(operation, &value);
  EXPECT_EQ(value, operation->positiveFilter);
  r.GetEnable(standard, &value);
  EXPECT_EQ(value, standard->enable);
  EXPECT_EQ(r.ErrorCount(), 0);
  r.ReadEvent(standard, &value);
  EXPECT_EQ(value, 0x80);  // power on, and the command error is gone
}

TEST_F(SessionMgrTest, APortWithoutLanguageStaysUnbuilt) {
  ScpiSessionMgr speechless{ScpiPortLanguage{}};
  ScpiPort port(speechless, 65536, "NONE");
  EXPECT_FALSE(port.IsBuilt());
  EXPECT_EQ(port.Parser(), nullptr);
  EXPECT_EQ(port.Reporter(), nullptr);
}

// ---- The session loop ----------------------------------------------------------------------------

// What a scripted driver saw, kept by the test: the driver itself goes with
// the port that closes it.
struct DriverLog {
  std::mutex mutex;
  std::condition_variable changed;
  bool reading = false;  // the parser has asked for input
  bool ended = false;    // the port's end-of-run step ran
  bool finished = false; // the test ended the input
};

// A driver whose input stays open (nothing arrives) until the test or the
// port ends it; it tells the test once the parser waits for input.
class ScriptedDriver final : public Kpx_PortDriver {
 public:
  ScriptedDriver(Kpx_MemMgr& mm, DriverLog& log) : Kpx_PortDriver(mm, {"DCASNotify"}), log_(log) {}
  int Version() const override { return 100; }
  Kpx_Code ReadCode() override {
    std::unique_lock lock(log_.mutex);
    log_.reading = true;
    log_.changed.notify_all();
    log_.changed.wait(lock, [this] { return log_.finished; });
    return kpx_codeEndOfFile;
  }
  void PushBackCode() override {}
  size_t ReadBlock(uint8_t*, size_t) override { return 0; }
  Kpx_Happening WriteCode(Kpx_Code) override { return 0; }
  Kpx_Happening WriteBlock(const uint8_t*, size_t) override { return 0; }
  Kpx_Happening ControlWith(uint32_t item, intptr_t) override {
    if (item == kpx_controlTerminateInput) Finish(log_);
    return 0;
  }
  static void Finish(DriverLog& log) {
    std::scoped_lock lock(log.mutex);
    log.finished = true;
    log.changed.notify_all();
  }
  static void EndOfRun(Kpx_PortDriver* driver) {
    DriverLog& log = static_cast<ScriptedDriver*>(driver)->log_;
    std::scoped_lock lock(log.mutex);
    log.ended = true;
  }

 private:
  ~ScriptedDriver() override = default;
  DriverLog& log_;
};

struct LoopRow {
  const char* name;
  SessionRun run;
};

void PrintTo(const LoopRow& row, std::ostream* out) { *out << row.name; }

const LoopRow kLoopRows[] = {
    {"Lan", {.presetStatus = true, .teeSlotForLife = true, .endOfRun = &ScriptedDriver::EndOfRun}},
    {"Vxi11", {.presetStatus = true, .teeSlotForLife = true, .endOfRun = nullptr}},
    {"Bus", {.presetStatus = false, .teeSlotForLife = false, .endOfRun = nullptr}},
};

class SessionLoopTest : public ::testing::TestWithParam<LoopRow> {
 protected:
  uint16_t Read(uint16_t reg, bool event) {
    uint16_t value = 0;
    if (event)
      port_.Reporter()->ReadEvent(Shr_ProgramRegister(reg), &value);
    else
      port_.Reporter()->GetCondition(Shr_ProgramRegister(reg), &value);
    return value;
  }
  uint16_t OperationEnable() {
    uint16_t value = 0;
    port_.Reporter()->GetEnable(Shr_ProgramRegister(shr_regOperation), &value);
    return value;
  }

  ScpiSessionMgr sessions_{port_test::PortLanguage()};
  ScpiPort port_{sessions_, 65536, "LOOP"};
  DriverLog log_;
};

// The one loop with each port's differences: the status preset or power on
// alone, the broadcast status happenings for the port's life or only while
// a run lasts, and the end-of-run step with the run's driver.
TEST_P(SessionLoopTest, ARunFollowsItsPortsDifferences) {
  const SessionRun& run = GetParam().run;
  ASSERT_TRUE(port_.IsBuilt());
  port_.StartSessions(run);
  port_.Reporter()->SetEnable(Shr_ProgramRegister(shr_regOperation), 0x7FFF);
  sessions_.Notify(shr_hapOperationSet + 4);  // before any run
  EXPECT_EQ(Read(shr_regOperation, false), run.teeSlotForLife ? 0x10 : 0);

  port_.AttachDriver(Kpx_New<ScriptedDriver>(sessions_.Memory(), sessions_.Memory(), log_));
  {
    std::unique_lock lock(log_.mutex);
    ASSERT_TRUE(log_.changed.wait_for(lock, 30s, [this] { return log_.reading; }));
  }
  EXPECT_EQ(Read(shr_regStandardEvent, true) & 0x80, 0x80);  // power on, either way
  EXPECT_EQ(OperationEnable(), run.presetStatus ? Shr_ProgramRegister(shr_regOperation)->enable : 0x7FFF);
  sessions_.Notify(shr_hapOperationSet + 5);  // while the run lasts
  EXPECT_EQ(Read(shr_regOperation, false) & 0x20, 0x20);

  ScriptedDriver::Finish(log_);
  port_.Close();  // waits for the run's end
  EXPECT_EQ(log_.ended, run.endOfRun != nullptr);
  sessions_.Notify(shr_hapOperationClear + 5);  // after the run
  EXPECT_EQ(Read(shr_regOperation, false) & 0x20, run.teeSlotForLife ? 0 : 0x20);
}

INSTANTIATE_TEST_SUITE_P(Ports, SessionLoopTest, ::testing::ValuesIn(kLoopRows),
                         [](const ::testing::TestParamInfo<LoopRow>& row) { return std::string(row.param.name); });

// ---- The end of a session's message ---------------------------------------------------------------

// Where a driver's input runs dry: the parser has read all that came and
// waits for more (not a code the parser reads).
constexpr char16_t kInputWait = 0xFFFE;

// A driver that hands the parser its codes one by one (device clear and end
// of file among them) and then ends the input; at each kInputWait it tells
// its port that the parser waits for input. The port's end-of-run step
// says that the run is over.
class CodesDriver final : public Kpx_PortDriver {
 public:
  CodesDriver(Kpx_MemMgr& mm, std::u16string codes, std::promise<void>& runEnded)
      : Kpx_PortDriver(mm, {"DCASNotify", "InputWaitNotify"}), codes_(std::move(codes)), runEnded_(runEnded) {}
  static void EndOfRun(Kpx_PortDriver* driver) { static_cast<CodesDriver*>(driver)->runEnded_.set_value(); }
  int Version() const override { return 100; }
  Kpx_Code ReadCode() override {
    for (; at_ < codes_.size() && codes_[at_] == kInputWait; ++at_) Notify("InputWaitNotify", 0, nullptr);
    return at_ < codes_.size() ? Kpx_Code{codes_[at_++]} : (++at_, kpx_codeEndOfFile);
  }
  void PushBackCode() override {
    if (at_ > 0) --at_;
  }
  size_t ReadBlock(uint8_t*, size_t) override { return 0; }
  Kpx_Happening WriteCode(Kpx_Code) override { return 0; }
  Kpx_Happening WriteBlock(const uint8_t*, size_t) override { return 0; }
  Kpx_Happening ControlWith(uint32_t, intptr_t) override { return 0; }

 private:
  ~CodesDriver() override = default;
  std::u16string codes_;
  size_t at_ = 0;
  std::promise<void>& runEnded_;
};

// What the session's TEST:INT units and the notice saw, in their order.
// TEST:INT 1 takes the mark of its message and waits for its end; TEST:INT 3
// asks after that mark again (a later message), TEST:INT 4 too (within the
// same stretch); others only say they ran.
struct MessageLog {
  std::mutex mutex;
  std::string said;
  uint64_t mark = 0;
  void Say(const std::string& what) {
    std::scoped_lock lock(mutex);
    said += said.empty() ? what : " " + what;
  }
  static void Ended(void* log) { static_cast<MessageLog*>(log)->Say("end"); }
};

struct MessageRow {
  const char* name;
  std::u16string input;
  const char* said;
};
void PrintTo(const MessageRow& row, std::ostream* out) { *out << row.name; }

constexpr char16_t kClear = kpx_codeDeviceClear;
constexpr char16_t kEndOfInput = kpx_codeEndOfFile;

const MessageRow kMessageRows[] = {
    {"TheLastUnitEndsIt", u":TEST:INT 1;:TEST:INT 2\n:TEST:INT 3\n", "1 2 end 3 stale"},
    {"AnEmptyLastUnitEndsIt", u":TEST:INT 1;\n:TEST:INT 3\n", "1 end 3 stale"},
    {"ACommandErrorEndsIt", u":TEST:INT 1;:NOPE;:TEST:INT 2\n:TEST:INT 3\n", "1 end 3 stale"},
    {"ADeviceClearEndsIt", std::u16string(u":TEST:INT 1;:TEST:INT 2") + kClear + u":TEST:INT 3\n", "1 end 3 stale"},
    {"TheEndOfTheInputEndsIt", std::u16string(u":TEST:INT 1;:TEST:INT 2") + kEndOfInput, "1 end"},
    {"AMessageOfOneUnitEndsWithIt", u":TEST:INT 1\n:TEST:INT 2;:TEST:INT 3\n", "1 end 2 3 stale"},
    // The units received have been executed and the client says no more:
    // what waits for them goes on, wherever in the message it stopped.
    {"AWaitForInputAfterAUnitEndsItsStretch", std::u16string(u":TEST:INT 1;") + kInputWait + u":TEST:INT 3\n",
     "1 end 3 stale"},
    {"AWaitForInputInsideAUnitEndsItsStretch", std::u16string(u":TEST:INT 1;:TEST:IN") + kInputWait + u"T 3\n",
     "1 end 3 stale"},
    {"AWaitForInputBetweenMessagesEndsNothing", std::u16string(u":TEST:INT 1\n") + kInputWait + u":TEST:INT 2\n",
     "1 end 2"},
    {"AskingAgainInTheStretchAddsNoSecondNotice", u":TEST:INT 1;:TEST:INT 4\n:TEST:INT 3\n", "1 4 waits end 3 stale"},
};

class MessageEnds : public ::testing::TestWithParam<MessageRow> {
 protected:
  void TearDown() override { port_test::ClearHandlers(); }

  ScpiSessionMgr sessions_{port_test::PortLanguage()};
  ScpiPort port_{sessions_, 65536, "MESSAGES"};
  MessageLog log_;
  std::promise<void> runEnded_;
};

// A wait for the end of a session's message ends with that message,
// whatever ends it, never before its last unit and never with a later
// message; between messages there is nothing to wait for.
TEST_P(MessageEnds, TheNoticeComesOnceWhenTheMessageHasEnded) {
  ASSERT_TRUE(port_.IsBuilt());
  port_test::SetHandler(kpx_test::kTestInteger, [this](Scpi_Parser* parser, const Se_CallRecord& call,
                                                      Kpx_Value* const*) -> Kpx_Happening {
    const int32_t n = call.params[0]->int32;
    if (n == 1) {
      log_.mark = sessions_.MessageMark(parser);
      log_.Say(log_.mark != 0 && sessions_.NoticeMessageEnd(parser, log_.mark, &MessageLog::Ended, &log_)
                   ? "1"
                   : "1 without a message");
    } else if (n == 3 || n == 4) {
      const bool waits = sessions_.NoticeMessageEnd(parser, log_.mark, &MessageLog::Ended, &log_);
      log_.Say(std::to_string(n) + (waits ? " waits" : " stale"));
    } else {
      log_.Say(std::to_string(n));
    }
    return hap_success;
  });
  port_.StartSessions({.presetStatus = true, .teeSlotForLife = false, .endOfRun = &CodesDriver::EndOfRun});
  port_.AttachDriver(Kpx_New<CodesDriver>(sessions_.Memory(), sessions_.Memory(), GetParam().input, runEnded_));
  ASSERT_EQ(runEnded_.get_future().wait_for(30s), std::future_status::ready);
  port_.Close();
  EXPECT_EQ(log_.said, GetParam().said);
  EXPECT_EQ(sessions_.MessageMark(port_.Parser()), 0u);
  EXPECT_FALSE(sessions_.NoticeMessageEnd(port_.Parser(), log_.mark, &MessageLog::Ended, &log_));
}

INSTANTIATE_TEST_SUITE_P(Ports, MessageEnds, ::testing::ValuesIn(kMessageRows),
                         [](const ::testing::TestParamInfo<MessageRow>& row) { return std::string(row.param.name); });

// A tag that is no session of the manager (a list made inside the program)
// has no message: nothing waits.
TEST_F(SessionMgrTest, ATagOfNoSessionHasNoMessage) {
  ScpiSessionMgr other{port_test::PortLanguage()};
  Session elsewhere(other);
  MessageLog log;
  EXPECT_EQ(sessions_.MessageMark(nullptr), 0u);
  EXPECT_EQ(sessions_.MessageMark(elsewhere.Parser()), 0u);
  EXPECT_FALSE(sessions_.NoticeMessageEnd(elsewhere.Parser(), 1, &MessageLog::Ended, &log));
  EXPECT_EQ(sessions_.MessageMark(a_->Parser()), 0u) << "no message yet";
  EXPECT_EQ(log.said, "");
  EXPECT_EQ(sessions_.ClientOf(nullptr), 0u);
  EXPECT_EQ(sessions_.ClientOf(elsewhere.Parser()), 0u);
}

// Each driver handed over is a new client of the session, from the moment
// it is handed over (its device clear may come before the worker has
// switched to it) to the next hand-over: its run's end changes nothing.
TEST_F(SessionMgrTest, EachDriverHandedOverIsANewClient) {
  ScpiPort port{sessions_, 65536, "CLIENTS"};
  ASSERT_TRUE(port.IsBuilt());
  port.StartSessions({.presetStatus = true, .teeSlotForLife = false, .endOfRun = &CodesDriver::EndOfRun});
  EXPECT_EQ(sessions_.ClientOf(port.Parser()), 0u) << "no client yet";
  std::promise<void> firstEnded, secondEnded;
  port.AttachDriver(Kpx_New<CodesDriver>(sessions_.Memory(), sessions_.Memory(), u"", firstEnded));
  const uint64_t first = sessions_.ClientOf(port.Parser());
  EXPECT_NE(first, 0u);
  ASSERT_EQ(firstEnded.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(sessions_.ClientOf(port.Parser()), first);
  port.AttachDriver(Kpx_New<CodesDriver>(sessions_.Memory(), sessions_.Memory(), u"", secondEnded));
  const uint64_t second = sessions_.ClientOf(port.Parser());
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  ASSERT_EQ(secondEnded.get_future().wait_for(30s), std::future_status::ready);
  port.Close();
  EXPECT_EQ(sessions_.ClientOf(port.Parser()), second);
  EXPECT_EQ(sessions_.ClientOf(a_->Parser()), 0u) << "a session no driver was handed";
}

// ---- The worker ---------------------------------------------------------------------------------

// A runner whose runs wait until the test lets them end.
class GatedRunner : public PortRunner {
 public:
  uint32_t Run(uint32_t) override {
    std::unique_lock lock(mutex);
    const int n = ++runs;
    changed.notify_all();
    changed.wait(lock, [&] { return released >= n; });
    return static_cast<uint32_t>(n);
  }
  void WaitStarted(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return runs >= n; });
  }
  void Release() {
    {
      std::scoped_lock lock(mutex);
      ++released;
    }
    changed.notify_all();
  }
  int runs = 0;
  std::mutex mutex;
  std::condition_variable changed;
  int released = 0;
};

TEST(PortWorkerTest, AWaitingIdleRequestReturnsOnlyAfterTheCurrentRun) {
  GatedRunner runner;
  PortWorker worker("TESTWORK", runner);
  worker.Request(PortWorker::kRunOnce, false);
  runner.WaitStarted(1);
  auto idle = std::async(std::launch::async, [&] { worker.Request(PortWorker::kIdle, true); });
  EXPECT_EQ(idle.wait_for(20ms), std::future_status::timeout);
  runner.Release();
  idle.get();
  EXPECT_EQ(runner.runs, 1);
  EXPECT_EQ(worker.LastResult(), 1u);
}

TEST(PortWorkerTest, RunOnceRunsOnceAndARequestDuringARunGivesOneMoreRun) {
  GatedRunner runner;
  PortWorker worker("TESTWORK", runner);
  worker.Request(PortWorker::kRunOnce, false);
  runner.WaitStarted(1);
  worker.Request(PortWorker::kRunOnceFromIdle, false);  // asked for while running
  runner.Release();
  runner.WaitStarted(2);
  runner.Release();
  worker.Request(PortWorker::kIdle, true);  // both runs are over
  EXPECT_EQ(runner.runs, 2);
  EXPECT_EQ(worker.LastResult(), 2u);
}

}  // namespace
