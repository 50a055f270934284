// The semantic evaluator: units dispatched by command number to their
// handlers under the default lock, through a session the way a port runs
// them; and the walk's hooks (trace, remap, end of message, deferred
// evaluation) on a small table of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx/rlock.h"
#include "kpx/semeval.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "kpx_session.h"

namespace evaluator_test {

using Strings = std::vector<std::string>;

// Whether another thread can take the default lock right now (it lets go
// again at once).
bool DefaultLockFreeElsewhere(Rlock_Module& locks) {
  // Anything but 0 will do as a start: only a TryLock that succeeds may make the answer true.
  Kpx_Happening tried = -1;
  // The question is put from a second thread because the caller may hold the lock itself, and what
  // matters is whether others are kept out.
  std::thread other([&] {
    tried = locks.TryLock(&rlock_defaultResource);
    if (tried == 0) locks.Unlock(&rlock_defaultResource);
  });
  // The join comes before tried is read, so the two threads never touch it at the same time.
  other.join();
  return tried == 0;
}

// ---- Through a session --------------------------------------------------------------

TEST(EvaluatorDispatch, HandlerGetsItsUnitAndTheSessionsPorts) {
  kpx_test::KpxSession s;
  const Se_SubopcodeInfo* seen = nullptr;
  std::string values;
  s.Handlers().SetHandler(kpx_test::kSystDate, [&](const Se_SubopcodeInfo& unit, Kpx_Value* const* results) {
    // The address is only compared with null later, to show that the handler ran. It is not
    // followed once the call is over.
    seen = &unit;
    for (uint16_t i = 0; i < unit.paramCount; ++i) values += std::to_string(unit.params[i]->int32) + " ";
    // A date query has three results, and the handler has to fill each of them. They come back
    // joined by commas.
    if (unit.query) results[0]->int32 = results[1]->int32 = results[2]->int32 = 7;
    return hap_success;
  });
  EXPECT_EQ(s.Send("SYST:DATE 2026,12,13"), "");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(values, "2026 12 13 ");
  EXPECT_EQ(s.Send("SYST:DATE?"), "+7,+7,+7\n");

  // The port array is indexed by the language's port-name list.
  Kpx_Module* const* ports = s.Handlers().lastPorts;
  ASSERT_NE(ports, nullptr);
  // The slot numbers follow the same order as kPorts further down: 0 is the evaluator itself, 2
  // the locks, 3 the memory manager. The reporter appears twice, at 4 and at 6, under two names.
  EXPECT_EQ(ports[0], &s.Evaluator());
  EXPECT_EQ(ports[2], &s.Locks());
  EXPECT_EQ(ports[3], &s.Memory());
  EXPECT_EQ(ports[4], &s.Reporter());
  EXPECT_EQ(ports[6], &s.Reporter());  // "scpiHr"
  EXPECT_EQ(ports[kpx_test::kScpiSlot], &s.Parser());
  EXPECT_EQ(ports[8], &s.Evaluator());  // "se"
  EXPECT_EQ(s.Evaluator().Get("scpi"), &s.Parser());
  EXPECT_STREQ(s.Evaluator().Name(), "TEST");
}

TEST(EvaluatorDispatch, LevelValuesAndDirectionReachTheHandler) {
  kpx_test::KpxSession s;
  EXPECT_EQ(s.Send("CALC:PN:TRAC2:MARK3:Y?;X 5"), "+2.00300000000E+003\n");
  // The second unit, "X 5", names neither trace nor marker. It continues from the header before it
  // and so gets the same level values {2,3}.
  EXPECT_EQ(s.Handlers().calls, (Strings{"CALC:MARK:Y?{2,3}", "CALC:MARK:X{2,3} 5 <EOM>"}));
  EXPECT_EQ(s.Errors(), Strings{});
}

TEST(EvaluatorDispatch, MissingHandlerOrForeignRecordIsASystemError) {
  struct Case {
    const char* message;
    Strings calls;
    Strings errors;
  };
  const Case cases[] = {
      // TEST:HALF has a query form but its record no query handler.
      {"TEST:HALF?", {}, {"-310,\"System error\""}},
      {"TEST:HALF 1", {"TEST:HALF 1 <EOM>"}, {}},
      // Not a command error: the rest of the message still runs.
      {"TEST:HALF?;:TEST:INT 5", {"TEST:INT 5 <EOM>"}, {"-310,\"System error\""}},
      // TEST:ORPHan's record is not the one the table holds at its FCOD.
      {"TEST:ORPH 1", {}, {"-310,\"System error\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case has a session of its own, so its calls and errors start empty.
    kpx_test::KpxSession s;
    // A query that fails this way writes nothing, not even a line end.
    EXPECT_EQ(s.Send(c.message), "");
    EXPECT_EQ(s.Handlers().calls, c.calls);
    EXPECT_EQ(s.Errors(), c.errors);
  }
}

TEST(EvaluatorDispatch, WithoutAReporterNothingRuns) {
  kpx_test::KpxSession s;
  // Connecting null is accepted and takes the reporter away from the evaluator only. The parser
  // keeps its own connection, which is how an error can still be queued.
  ASSERT_EQ(s.Evaluator().Connect("hapreporter", nullptr), 0);
  s.Send("TEST:INT 5");
  EXPECT_EQ(s.Handlers().calls, Strings{});
  EXPECT_EQ(s.Errors(), Strings{"-310,\"System error\""});  // the parser reports the refusal
}

TEST(EvaluatorLocks, HandlerRunsUnderTheDefaultLock) {
  kpx_test::KpxSession s;
  // Starts as true, so the test fails if the handler never asks.
  bool freeInside = true;
  s.Handlers().SetHandler(kpx_test::kTestReal, [&](const Se_SubopcodeInfo&, Kpx_Value* const*) {
    freeInside = DefaultLockFreeElsewhere(s.Locks());
    return hap_success;
  });
  s.Send("TEST:REAL 1");
  EXPECT_EQ(s.Handlers().calls.size(), 1u);
  EXPECT_FALSE(freeInside);
  EXPECT_TRUE(DefaultLockFreeElsewhere(s.Locks()));
}

TEST(EvaluatorLocks, AHandlerAnsweringKeepLockHasReleasedItItself) {
  kpx_test::KpxSession s;
  s.Handlers().SetHandler(kpx_test::kTestReal, [&](const Se_SubopcodeInfo& unit, Kpx_Value* const* results) {
    // The query leaves the lock to the evaluator and answers success. Only the command releases
    // the lock itself, and it has to say so with hap_keepLock, or the evaluator would release it a
    // second time.
    if (unit.query) {
      results[0]->float64 = 1;
      return hap_success;
    }
    s.Locks().Unlock(&rlock_defaultResource);
    return hap_keepLock;
  });
  // The second unit can run only if the lock was properly given back after the first, so one
  // message covers both ways of ending a handler.
  EXPECT_EQ(s.Send("TEST:REAL 1;REAL?"), "+1.00000000000E+000\n");
  EXPECT_EQ(s.Errors(), Strings{});  // -105 queues nothing
  EXPECT_TRUE(DefaultLockFreeElsewhere(s.Locks()));

  // One that keeps the lock really keeps it: the evaluator does not release
  // it behind its back.
  s.Handlers().SetHandler(kpx_test::kTestReal, [](const Se_SubopcodeInfo&, Kpx_Value* const*) { return hap_keepLock; });
  s.Send("TEST:REAL 2");
  EXPECT_FALSE(DefaultLockFreeElsewhere(s.Locks()));
  // The handler ran on this thread, so the lock it kept is given back from here.
  EXPECT_EQ(s.Locks().Unlock(&rlock_defaultResource), 0);
  EXPECT_TRUE(DefaultLockFreeElsewhere(s.Locks()));
}

TEST(EvaluatorLocks, SessionsOnTwoThreadsNeverRunHandlersAtOnce) {
  constexpr int kMessages = 300;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> handled{0};
  auto busyHandler = [&](const Se_SubopcodeInfo&, Kpx_Value* const*) {
    // fetch_add returns the count before the increment. Anything but 0 means that another handler
    // was already inside.
    if (inside.fetch_add(1) != 0) overlapped = true;
    // Yielding stretches the time spent inside, which gives the other thread a real chance to
    // overlap if the lock does not hold it off.
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    inside.fetch_sub(1);
    ++handled;
    return hap_success;
  };
  auto run = [&] {
    // Each thread builds its own session, so the handlers are kept apart only if both sessions
    // lock the same default resource.
    kpx_test::KpxSession s;
    s.Handlers().record = false;
    s.Handlers().SetHandler(kpx_test::kTestReal, busyHandler);
    for (int i = 0; i < kMessages; ++i) s.Send("TEST:REAL 1");
  };
  std::thread a(run);
  std::thread b(run);
  a.join();
  b.join();
  // All 600 handlers must have run. Otherwise the absence of an overlap would prove nothing.
  EXPECT_EQ(handled, 2 * kMessages);
  EXPECT_FALSE(overlapped);
}

// ---- On a table of its own -----------------------------------------------------------------

constexpr int32_t kFirst = 1540;
// Entry i of kRecords, kTable and kNamesOfTable stands for FCOD 1540 + i, so the three have to
// keep the same length and order.
constexpr int kCount = 5;

// What the handlers below saw and what they are to answer. A test sets the two answers before it
// evaluates and reads the vectors afterwards.
struct Calls {
  std::vector<int32_t> fcods;
  std::vector<uint16_t> params;
  Kpx_Happening answer = 0;
  Kpx_Happening endOfMessage = 0;
};

// Slot 0 of the port array is the evaluator, and its user value is the fixture's Calls. Open()
// must have set that value before any handler runs.
Calls* CallsOf(Kpx_Module* const* ports) { return static_cast<Calls*>(static_cast<Semeval*>(ports[0])->UserValue()); }

// Notes the FCOD of the record it is run with, not the one the unit named, so a remap shows up in
// the list.
Kpx_Happening Record(Kpx_Module*, Kpx_Module* const* ports, const Se_CallRecord* call, Kpx_Value* const*) {
  Calls* calls = CallsOf(ports);
  calls->fcods.push_back(call->opcode->fcod);
  calls->params.push_back(call->paramCount);
  return calls->answer;
}

Kpx_Happening EndOfMessage(Kpx_Module*, Kpx_Module* const* ports) { return CallsOf(ports)->endOfMessage; }

// Direct calls, and one record of kind 4 (simple call), which this program
// does not offer.
const Se_HandlerRecord kDirect{se_kindDirect, Record, &rlock_defaultLockList};
// Differs from kDirect in its kind alone, so a refusal can only be due to the kind.
const Se_HandlerRecord kSimple{se_kindSimple, Record, &rlock_defaultLockList};
extern const Se_OpcodeRecord kRecords[kCount];
const Se_OpcodeRecord kRecords[kCount] = {
    {&kDirect, &kDirect, 1540, &kRecords[0]}, {&kDirect, &kDirect, 1541, &kRecords[1]},
    {&kDirect, &kDirect, 1542, &kRecords[2]}, {&kDirect, &kDirect, 1543, &kRecords[3]},
    {&kSimple, &kSimple, 1544, &kRecords[4]},
};
const Se_OpcodeRecord* const kTable[kCount] = {&kRecords[0], &kRecords[1], &kRecords[2], &kRecords[3], &kRecords[4]};
// The entry for 1542 has no name on purpose of the table's users: the trace then falls back to the
// number.
const char* const kNamesOfTable[kCount] = {"ZERO", "ONE", nullptr, "THREE", "FOUR"};
const char* const kPorts[] = {"",       "istate", "rlock", "memmgr",            "hapreporter", "scpiDebug",
                              "scpiHr", "scpi",   "se",    "listBuilderHandle", "name"};

// Returning the record unchanged means no remap, and 1541 is the one FCOD that is sent elsewhere.
const Se_OpcodeRecord* RemapOneToTwo(const Se_OpcodeRecord* record, int32_t fcod) {
  return fcod == 1541 ? &kRecords[2] : record;
}

// The descriptor holds a plain function pointer, which cannot carry a value, so each version
// number gets a function of its own.
template <int V>
int VersionIs(const void*) {
  return V;
}
Kpx_Happening NoSecond(const void*) { return hap_badArgument; }

// A language of five commands from FCOD 1540, with or without names, remap
// and end-of-message function.
struct Language {
  // The descriptor points at the chunk in the same object. A copy of a Language would still refer
  // to the chunk of the original.
  Se_OpcodeChunk chunk{kFirst, kCount, nullptr, kTable, nullptr};
  // The last number is the count of entries in kPorts, including the empty first one, and has to
  // change with that list.
  Se_LanguageDescriptor descriptor{{VersionIs<320>, NoSecond}, nullptr, &chunk, {0, 1, 2, 3, 4, 5}, nullptr, kPorts, 11};
};

class EvaluatorWalk : public ::testing::Test {
 protected:
  // Called by each test itself and not from SetUp, so that a test can change the language before
  // the evaluator is created.
  void Open() {
    evaluator_ = Semeval::Create(*mm_, &language_.descriptor);
    ASSERT_TRUE(evaluator_);
    evaluator_->SetUserValue(&calls_);
    evaluator_->Connect("rlock", rlock_.get());
    evaluator_->Connect("hapreporter", reporter_.get());
  }
  // A unit without parameters for record i of kRecords, as query or as command.
  Se_SubopcodeInfo Unit(int i, bool query) const {
    return Se_SubopcodeInfo{&kRecords[i], query ? 1 : 0, kLevels, 0, nullptr, nullptr, 0};
  }
  // Takes the errors out of the reporter, so each call returns just those queued since the last
  // one.
  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    while (reporter_->ErrorCount()) {
      char text[128];
      int16_t n = 0;
      reporter_->NextError(sizeof text, &n, text);
      errors.push_back(std::to_string(n) + " " + text);
    }
    return errors;
  }

  static constexpr int16_t kLevels[1] = {0};
  // The memory manager comes first because the modules after it are created from it. Members are
  // destroyed in reverse order, so the evaluator goes before the language, the reporter and the
  // locks it was given.
  Kpx_Ptr<Kpx_MemMgr> mm_ = Kpx_MemMgr::Create();
  Kpx_Ptr<Rlock_Module> rlock_{Rlock_Module::Create(*mm_, &rlock_defaultDescriptor)};
  Kpx_Ptr<Shr_HappeningReporter> reporter_{Shr_HappeningReporter::Create(*mm_, &Shr_ProgramDescriptor())};
  Language language_;
  Kpx_Ptr<Semeval> evaluator_;
  Calls calls_;
};

TEST_F(EvaluatorWalk, TraceNamesTheCommandByNumberOrName) {
  std::string trace;
  // The function cannot capture the string, so it receives it through the user pointer registered
  // with it.
  auto collect = [](void* user, const char* text) { *static_cast<std::string*>(user) += text; };
  Open();
  evaluator_->RegisterFunction("verbose", Semeval::VerboseFunction(collect), &trace);
  const Se_SubopcodeInfo query = Unit(3, true);
  EXPECT_EQ(evaluator_->Evaluate(&query, nullptr, true), 0);
  EXPECT_EQ(trace, "se_evaluateSomeOrAll(SE_QUERY,FCOD_#1543,eomFlag=TRUE)\n");

  // With a name table, and with a remap that runs another record instead.
  language_.chunk.names = kNamesOfTable;
  // The evaluator is already open here. The change still takes effect because it works from the
  // descriptor it was pointed at.
  language_.descriptor.remap = RemapOneToTwo;
  trace.clear();
  const Se_SubopcodeInfo command = Unit(1, false);
  EXPECT_EQ(evaluator_->Evaluate(&command, nullptr, false), 0);
  // 1541 is shown by its name and its replacement 1542, which has none, by its number.
  EXPECT_EQ(trace, "se_evaluateSomeOrAll(SE_COMMAND,FCOD_ONE ==> FCOD_#1542,eomFlag=FALSE)\n");
  EXPECT_EQ(calls_.fcods, (std::vector<int32_t>{1543, 1542}));
  // Asked directly, a record without a name gives an empty string, with no fallback to the number.
  EXPECT_STREQ(evaluator_->OpcodeName(&kRecords[2]), "");
  EXPECT_STREQ(evaluator_->OpcodeName(nullptr), "null");
  EXPECT_EQ(evaluator_->OpcodeByName("THREE"), &kRecords[3]);
  EXPECT_EQ(evaluator_->OpcodeByName("SEVEN"), nullptr);
}

TEST_F(EvaluatorWalk, EndOfMessageFunctionFailureIsReportedAndBecomesMinus104) {
  language_.descriptor.endOfMessage = EndOfMessage;
  Open();
  calls_.endOfMessage = 30200;
  // A unit without an opcode runs no handler, but at the end of a message the end-of-message
  // function is still called.
  const Se_SubopcodeInfo empty{};
  EXPECT_EQ(evaluator_->Evaluate(&empty, nullptr, true), hap_endOfMessageFailed);
  EXPECT_EQ(Errors(), Strings{"-200 Execution error"});
  // Only at the end of a message; and a handler's own failure wins.
  const Se_SubopcodeInfo unit = Unit(0, false);
  EXPECT_EQ(evaluator_->Evaluate(&unit, nullptr, false), 0);
  // Now both fail. The caller gets the handler's 30222 and not the end-of-message code, while one
  // more -200 is queued.
  calls_.answer = 30222;
  EXPECT_EQ(evaluator_->Evaluate(&unit, nullptr, true), 30222);
  EXPECT_EQ(Errors(), Strings{"-200 Execution error"});
  calls_.endOfMessage = 0;
  calls_.answer = 0;
  // With both answers back at 0 the result is 0, so no earlier failure sticks to the evaluator.
  EXPECT_EQ(evaluator_->Evaluate(&unit, nullptr, true), 0);
}

TEST_F(EvaluatorWalk, DeferredEvaluationRunsNoHandlerAndRefusesQueries) {
  Open();
  const Se_SubopcodeInfo command = Unit(0, false);
  const Se_SubopcodeInfo query = Unit(0, true);
  EXPECT_EQ(evaluator_->EvaluateDeferred(&command), 0);
  EXPECT_EQ(evaluator_->EvaluateDeferred(&query), hap_badArgument);
  // Holds for both calls above: the accepted command did not reach its handler either.
  EXPECT_TRUE(calls_.fcods.empty());
}

TEST_F(EvaluatorWalk, KindsOtherThanDirectCallsAreRefused) {
  Open();
  const Se_SubopcodeInfo simple = Unit(4, false);
  EXPECT_EQ(evaluator_->Evaluate(&simple, nullptr, false), hap_notSupported);
  EXPECT_TRUE(calls_.fcods.empty());
  // The refusal must not leave the lock taken, or handlers on other threads would wait for it.
  EXPECT_TRUE(DefaultLockFreeElsewhere(*rlock_));
}

TEST_F(EvaluatorWalk, OpcodeListRunsSetHandlersUntilOneFails) {
  Open();
  // The list has no count and ends at the null entry.
  const Se_OpcodeRecord* const list[] = {&kRecords[0], &kRecords[3], nullptr};
  EXPECT_EQ(evaluator_->ExecuteOpcodeList(list), 0);
  EXPECT_EQ(calls_.fcods, (std::vector<int32_t>{1540, 1543}));
  EXPECT_EQ(calls_.params, (std::vector<uint16_t>{0, 0}));

  // The FCODs pile up over a test, so the record of the first run is cleared to see the second by
  // itself.
  calls_ = Calls{};
  calls_.answer = 30200;
  EXPECT_EQ(evaluator_->ExecuteOpcodeList(list), 30200);
  // The first handler's failure ends the run, and 1543 is not reached.
  EXPECT_EQ(calls_.fcods, std::vector<int32_t>{1540});

  // Its FCOD lies within the table, but the table holds another record at that place. Carrying a
  // known number is not enough.
  const Se_OpcodeRecord foreign{&kDirect, nullptr, 1541, nullptr};
  const Se_OpcodeRecord* const bad[] = {&foreign, nullptr};
  const Se_OpcodeRecord* const simple[] = {&kRecords[4], nullptr};
  EXPECT_EQ(evaluator_->ExecuteOpcodeList(bad), hap_badArgument);
  EXPECT_EQ(evaluator_->ExecuteOpcodeList(simple), hap_badArgument);
}

TEST_F(EvaluatorWalk, PortsFunctionsAndVersions) {
  Open();
  EXPECT_EQ(evaluator_->Connect("nosuch", mm_.get()), hap_badArgument);
  EXPECT_EQ(evaluator_->Connect("", mm_.get()), hap_badArgument);        // the evaluator's own cell
  EXPECT_EQ(evaluator_->Connect("rlock", mm_.get()), hap_badArgument);   // not a lock module
  EXPECT_EQ(evaluator_->Connect("hapreporter", rlock_.get()), hap_badArgument);
  // The refused connection above left the earlier one in place.
  EXPECT_EQ(evaluator_->Get("rlock"), rlock_.get());
  EXPECT_EQ(evaluator_->Get("memmgr"), mm_.get());
  EXPECT_EQ(evaluator_->Get("nosuch"), nullptr);
  EXPECT_EQ(evaluator_->RegisterFunction("other", Semeval::VerboseFunction(nullptr), nullptr), hap_notSupported);
  EXPECT_EQ(evaluator_->SetBumpFlag(&kRecords[0]), hap_notSupported);
  EXPECT_EQ(evaluator_->Fcod(&kRecords[2]), 1542);

  // The descriptor's major version must be 3.
  language_.descriptor.header.version = VersionIs<305>;
  // 305 still counts as major version 3, just as the usual 320 does, while 400 is major version 4
  // and gives no evaluator.
  EXPECT_TRUE(Kpx_Ptr<Semeval>(Semeval::Create(*mm_, &language_.descriptor)));
  language_.descriptor.header.version = VersionIs<400>;
  EXPECT_FALSE(Kpx_Ptr<Semeval>(Semeval::Create(*mm_, &language_.descriptor)));
}

TEST_F(EvaluatorWalk, LockForOpcodeTakesTheHandlersLocks) {
  Open();
  const Se_SubopcodeInfo unit = Unit(0, true);
  // Takes the locks without running the handler. The caller has to release them with the matching
  // call for the same unit and direction.
  EXPECT_EQ(evaluator_->LockForOpcode(&unit, true), 0);
  EXPECT_FALSE(DefaultLockFreeElsewhere(*rlock_));
  EXPECT_EQ(evaluator_->UnlockForOpcode(&unit, true), 0);
  EXPECT_TRUE(DefaultLockFreeElsewhere(*rlock_));
  // Has a query handler only, and is not the record the table holds at 1540. Locking it for a
  // command is refused.
  const Se_OpcodeRecord queryOnly{nullptr, &kDirect, 1540, nullptr};
  const Se_SubopcodeInfo foreign{&queryOnly, 0, kLevels, 0, nullptr, nullptr, 0};
  EXPECT_EQ(evaluator_->LockForOpcode(&foreign, false), hap_badArgument);
}

}  // namespace evaluator_test
