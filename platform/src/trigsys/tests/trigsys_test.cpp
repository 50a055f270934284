// The trigger state machine driven the way the instrument drives it: the
// INITiate, TRIGger, ABORt and source commands, the instrument container's
// holds and the sweep machinery's SweepDone, checked against what the
// instrument is told after every request.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/asserts.h"
#include "trigsys/TrigSys.h"

namespace {

// The instrument's side: records every notification, with what the
// instrument reads at that moment (the aborting flag at idle entry, the
// averaging counter at a sweep start).
class RecordingInstrument : public ITrigCallback {
 public:
  // The system has to exist first, as its reference is stored here; Init then hands this object
  // back to it as the callback.
  explicit RecordingInstrument(const CTrigSys& sys) : sys_(sys) {}
  bool OnTrigAbort() override {
    // The "!" marks an idle entry caused by an Abort request. A sweep that ends normally or a
    // channel switched off gives a plain "abort", so the table can tell the two apart.
    Note(sys_.IsAborting() ? "abort!" : "abort");
    return true;
  }
  bool OnTrigWait() override {
    Note("wait");
    return true;
  }
  bool OnTrigStart() override {
    // Putting the counter into the event shows its value at the start itself; by the end of the
    // request it may have changed.
    Note("start" + std::to_string(sys_.GetAverageCounter()));
    return true;
  }
  // Events since the last call, blank-separated.
  std::string Take() { return std::exchange(events_, std::string()); }

 private:
  void Note(const std::string& e) { events_ += events_.empty() ? e : " " + e; }
  const CTrigSys& sys_;
  std::string events_;
};

// Compares state pointers with the system's own three; '?' matches no row of the table, so an
// unknown state fails the step.
char StateOf(const CTrigSys& sys) {
  if (sys.GetCurrentState() == sys.GetIdleState()) return 'I';
  if (sys.GetCurrentState() == sys.GetWaitState()) return 'W';
  return sys.GetCurrentState() == sys.GetRunState() ? 'R' : '?';
}

// One request as the callers make it.
bool Request(CTrigSys& sys, const std::string& op) {
  std::istringstream words(op);
  std::string verb, arg;
  // "avg 3" splits into the verb "avg" and the argument "3"; a verb on its own leaves the argument
  // empty.
  words >> verb >> arg;
  if (verb == "init") return sys.Initiate(0);                         // INIT:IMM
  // The words after "chan" and "src" are not validated: anything but "on" means off, and anything
  // but "int" means the bus source.
  if (verb == "chan") return sys.SetChannelContinuous(arg == "on", 0);  // INIT:CONT
  if (verb == "src") return sys.SetContinuous(arg == "int");          // TRIG:SOUR
  if (verb == "trig") return sys.Trigger();                           // *TRG, TRIG:IMM, external
  if (verb == "abort") return sys.Abort();
  if (verb == "hold") return sys.Hold();
  if (verb == "release") return sys.Release();
  if (verb == "done") return sys.SweepDone();
  if (verb == "avg") {  // averaging on with a count, or off
    sys.SetAverageState(arg != "off");
    // Switching averaging off leaves the count as it was.
    if (arg != "off") sys.SetAverageCount(std::stoi(arg));
    return true;
  }
  // A misspelt request in the table fails the test instead of passing as a refusal.
  ADD_FAILURE() << "unknown request " << op;
  return false;
}

// Gives the bare true in a row's fifth column a readable name.
constexpr bool kRefused = true;  // the step reports "!\"Invalid State\""

// The defaults let plain rows stop after the state letter. The counter comes after the asserts
// column, so a row that checks it must spell out false first, as in 'R', false, 2.
struct Step {
  const char* op;
  bool result;
  const char* events;  // what the instrument is told during the request
  char state;          // I, W or R after it
  bool asserts = false;
  int counter = 0;  // averaging counter after it; 0: not checked
};

// The steps share one system and run in order, so each row starts from the state the row above
// ended in.
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// A row such as {"done", true, "wait start2", 'R', false, 2} says that the sweep end is accepted,
// the instrument hears of the wait and then of a start with the counter at 2, the system is
// running afterwards, no check is reported and the counter still reads 2. Two events in one row
// mean that the request passed through wait without stopping there.
const Scenario kScenarios[] = {
    {"SingleInitiateWaitsForABusTrigger",
     {{"init", true, "wait", 'W'},
      {"trig", true, "start1", 'R'},
      {"trig", false, "", 'R'},
      {"done", true, "abort", 'I'},
      {"trig", false, "", 'I'}}},
    {"ASecondInitiateBeforeTheTriggerIsRefused",
     {{"init", true, "wait", 'W'}, {"init", false, "", 'W'}, {"trig", true, "start1", 'R'}, {"init", false, "", 'R'}}},
    {"InternalTriggerStartsTheSweepWithinTheInitiate",
     {{"src int", true, "", 'I'}, {"init", true, "wait start1", 'R'}, {"done", true, "abort", 'I'}}},
    {"SwitchingToTheInternalTriggerWhileWaitingStartsTheSweep",
     {{"init", true, "wait", 'W'}, {"src int", true, "start1", 'R'}, {"src bus", true, "", 'R'}, {"done", true, "abort", 'I'}}},
    {"ContinuousChannelWaitsForATriggerBeforeEverySweep",
     {{"chan on", true, "wait", 'W'},
      {"init", false, "", 'W'},
      {"trig", true, "start1", 'R'},
      {"done", true, "wait", 'W'},
      {"trig", true, "start1", 'R'},
      {"chan off", true, "", 'R'},
      {"done", true, "abort", 'I'}}},
    {"FreeRunSweepsAgainAtEveryEnd",
     {{"src int", true, "", 'I'},
      {"chan on", true, "wait start1", 'R'},
      {"done", true, "wait start1", 'R'},
      {"done", true, "wait start1", 'R'}}},
    {"ContinuousOffWhileWaitingGoesIdleAsANormalEnd", {{"chan on", true, "wait", 'W'}, {"chan off", true, "abort", 'I'}}},
    {"SweepDoneOutsideARunChangesNothing",
     {{"done", true, "", 'I'}, {"init", true, "wait", 'W'}, {"done", true, "", 'W'}}},

    // Averaging: N sweeps per initiate, the counter at each start.
    {"AveragingCountThreeWithTheInternalTriggerRunsThreeSweeps",
     {{"avg 3", true, "", 'I', false, 1},
      {"src int", true, "", 'I'},
      {"init", true, "wait start1", 'R', false, 1},
      {"done", true, "wait start2", 'R', false, 2},
      {"done", true, "wait start3", 'R', false, 3},
      {"done", true, "abort", 'I', false, 1}}},
    {"AveragingWithABusTriggerNeedsATriggerPerSweep",
     {{"avg 2", true, "", 'I'},
      {"init", true, "wait", 'W'},
      {"trig", true, "start1", 'R'},
      {"done", true, "wait", 'W', false, 2},
      {"trig", true, "start2", 'R'},
      {"done", true, "abort", 'I', false, 1}}},
    {"AContinuousChannelIsNeverRearmedAndItsCounterStopsAboveTheCount",
     {{"avg 2", true, "", 'I'},
      {"src int", true, "", 'I'},
      {"chan on", true, "wait start1", 'R'},
      {"done", true, "wait start2", 'R'},
      {"done", true, "wait start3", 'R', false, 3},
      {"done", true, "wait start3", 'R', false, 3},
      {"abort", true, "abort! wait start1", 'R', false, 1}}},
    {"AveragingOffEndsASingleInitiateAfterOneSweep",
     {{"avg off", true, "", 'I'}, {"src int", true, "", 'I'}, {"init", true, "wait start1", 'R'}, {"done", true, "abort", 'I'}}},

    // Holds: the moves out of idle and wait wait for the last release.
    {"InitiateWhileHeldWaitsForTheRelease",
     {{"hold", true, "", 'I'}, {"init", true, "", 'I'}, {"release", true, "wait", 'W'}, {"trig", true, "start1", 'R'}}},
    {"ReleaseWithTheInternalTriggerGoesOnToRun",
     {{"src int", true, "", 'I'}, {"hold", true, "", 'I'}, {"init", true, "", 'I'}, {"release", true, "wait start1", 'R'}}},
    {"OnlyTheLastReleaseMoves",
     {{"hold", true, "", 'I'},
      {"hold", true, "", 'I'},
      {"chan on", true, "", 'I'},
      {"release", true, "", 'I'},
      {"release", true, "wait", 'W'}}},
    {"AHeldRunStillEndsItsSweepAndStaysWaiting",
     {{"src int", true, "", 'I'},
      {"chan on", true, "wait start1", 'R'},
      {"hold", true, "", 'R'},
      {"done", true, "wait", 'W'},
      {"release", true, "start1", 'R'}}},
    {"TriggerWhileHeldIsRefused",
     {{"init", true, "wait", 'W'}, {"hold", true, "", 'W'}, {"trig", false, "", 'W', kRefused}, {"release", true, "", 'W'}}},
    {"ReleaseWithoutHoldIsRefused", {{"release", false, "", 'I', kRefused}, {"init", true, "wait", 'W'}}},
    {"AHeldWaitWithTheInternalTriggerRefusesAnAbort",
     {{"init", true, "wait", 'W'},
      {"hold", true, "", 'W'},
      {"src int", true, "", 'W'},
      {"abort", false, "", 'W', kRefused},
      {"release", true, "start1", 'R'}}},

    // Abort in every state.
    {"AbortWhenIdleHasNothingToAbort", {{"abort", true, "", 'I'}}},
    {"AbortWhileWaitingGoesIdle", {{"init", true, "wait", 'W'}, {"abort", true, "abort!", 'I'}, {"trig", false, "", 'I'}}},
    {"AbortWhileRunningGoesIdle",
     {{"init", true, "wait", 'W'}, {"trig", true, "start1", 'R'}, {"abort", true, "abort!", 'I'}, {"done", true, "", 'I'}}},
    {"AbortOfAContinuousChannelRestartsAtOnce",
     {{"chan on", true, "wait", 'W'}, {"trig", true, "start1", 'R'}, {"abort", true, "abort! wait", 'W'}}},
    {"ContinuousOffThenAbortStaysIdle",
     {{"src int", true, "", 'I'},
      {"chan on", true, "wait start1", 'R'},
      {"chan off", true, "", 'R'},
      {"abort", true, "abort!", 'I'}}},
    {"AbortWhenHeldAndIdleDropsThePendingInitiate",
     {{"hold", true, "", 'I'}, {"init", true, "", 'I'}, {"abort", true, "", 'I'}, {"release", true, "", 'I'}}},
    {"AbortWhenHeldAndRunningGoesIdleAndStaysThere",
     {{"src int", true, "", 'I'},
      {"chan on", true, "wait start1", 'R'},
      {"hold", true, "", 'R'},
      {"abort", true, "abort!", 'I'},
      {"release", true, "wait start1", 'R'}}},
};

// GoogleTest finds this by argument lookup and prints the scenario's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class TrigScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(TrigScenario, EveryRequestAnswersNotifiesAndMovesAsTheTableSays) {
  // A new system for each scenario keeps holds, averaging settings and channel flags from leaking
  // into the next.
  CTrigSys sys;
  RecordingInstrument instrument(sys);
  sys.Init(1, &instrument);
  for (size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    // Names the failing step, counted from 1, since the expectations below are the same lines for
    // each row.
    SCOPED_TRACE(testing::Message() << "step " << i + 1 << ": " << step.op);
    // Created anew before each request, so the count compared below belongs to this step.
    torva::test::ExpectAsserts asserts;
    EXPECT_EQ(Request(sys, step.op), step.result);
    // Take also empties the record, so the next step sees only its own events.
    EXPECT_EQ(instrument.Take(), step.events);
    EXPECT_EQ(StateOf(sys), step.state);
    // Separates two kinds of refusal: "trig" in idle returns false quietly, while "trig" under a
    // hold returns false and reports the invalid state once.
    EXPECT_EQ(asserts.Count(), step.asserts ? 1u : 0u);
    if (step.asserts) {
      EXPECT_TRUE(asserts.Saw("!\"Invalid State\""));
    }
    // The counter starts at 1, so 0 is free to mean that the row does not check it.
    if (step.counter) {
      EXPECT_EQ(sys.GetAverageCounter(), step.counter);
    }
    // The flag may be seen only from inside an abort; once the request has returned it must be
    // down again, refused or not.
    EXPECT_FALSE(sys.IsAborting());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TrigScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& scenario) { return std::string(scenario.param.name); });

// A wait notification can tell a fresh arm from the end of a sweep.
TEST(TrigSys, ThePreviousStateIsReadableInTheWaitNotification) {
  struct Sink : ITrigCallback {
    explicit Sink(const CTrigSys& s) : sys(s) {}
    bool OnTrigAbort() override { return true; }
    bool OnTrigWait() override {
      // The current state is already wait when this runs, so only the previous state tells where
      // the move came from.
      fromIdle.push_back(sys.GetPreviousState() == sys.GetIdleState());
      return true;
    }
    bool OnTrigStart() override { return true; }
    const CTrigSys& sys;
    std::vector<bool> fromIdle;
  };
  CTrigSys sys;
  Sink sink(sys);
  sys.Init(1, &sink);
  sys.SetChannelContinuous(true, 0);
  sys.Trigger();
  sys.SweepDone();
  // The first wait follows the channel being switched on in idle, the second follows the end of a
  // sweep, hence true and then false.
  EXPECT_EQ(sink.fromIdle, (std::vector<bool>{true, false}));
}

TEST(TrigSys, ChannelFlagsFollowTheSweep) {
  CTrigSys sys;
  RecordingInstrument instrument(sys);
  sys.Init(1, &instrument);
  // The reference points into the system's channel list and stays good because Init, which sizes
  // the list, is not called again.
  const CTrigSys::CChanState& chan = sys.GetChannel(0);
  EXPECT_FALSE(sys.IsAnyChannelActive());
  sys.Initiate(0);
  EXPECT_TRUE(chan.m_bPending);
  EXPECT_TRUE(sys.IsAnyChannelActive());
  sys.Trigger();
  EXPECT_TRUE(chan.m_bRunning);
  EXPECT_FALSE(chan.m_bPending);
  // A running single channel is no longer active: its pending flag was used up at the start. That
  // is what lets the end of the sweep lead to idle.
  EXPECT_FALSE(sys.IsAnyChannelActive());
  // Running blocks a new initiate until the sweep has ended.
  EXPECT_FALSE(sys.Initiate(0));
  sys.SweepDone();
  EXPECT_FALSE(chan.m_bRunning);
  EXPECT_TRUE(sys.IsIdle());
  // Idle entry cleared the running flag, so the channel can be armed afresh.
  EXPECT_TRUE(sys.Initiate(0));
}

TEST(TrigSys, AveragingIsPendingUntilTheGroupsLastSweepHasEnded) {
  CTrigSys sys;
  RecordingInstrument instrument(sys);
  sys.Init(1, &instrument);
  sys.SetAverageState(true);
  sys.SetAverageCount(2);
  // The source is switched first, so turning the channel on passes through wait and starts sweep 1
  // within the same call.
  sys.SetContinuous(true);
  sys.SetChannelContinuous(true, 0);
  EXPECT_TRUE(sys.IsAveragingPending());  // sweep 1 of 2 runs
  sys.SweepDone();
  EXPECT_TRUE(sys.IsAveragingPending());  // sweep 2 of 2 runs
  sys.SweepDone();
  // The second sweep end took the counter to 3, above the count of 2, while the continuous channel
  // has already started another sweep.
  EXPECT_FALSE(sys.IsAveragingPending());  // the group is complete; sweeps go on
  EXPECT_EQ(instrument.Take(), "wait start1 wait start2 wait start3");
  // With the channel off, the next sweep end finds nothing active and goes idle, which puts the
  // counter back to 1. Switching averaging on again therefore finds a whole group still to do.
  sys.SetAverageState(false);
  sys.SetChannelContinuous(false, 0);
  sys.SweepDone();
  EXPECT_TRUE(sys.IsIdle());
  sys.SetAverageState(true);
  EXPECT_TRUE(sys.IsAveragingPending());  // idle entry started a new group
}

TEST(TrigSys, AverageCountIsAtLeastOneAndLeavesTheCounterAlone) {
  // Zero and negative counts are stored as 1, while 16 is kept. The counter is checked as well,
  // because changing the count must not move the position within a group.
  const struct {
    int given, stored;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {16, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    CTrigSys sys;
    sys.SetAverageCount(c.given);
    EXPECT_EQ(sys.GetAverageCount(), c.stored);
    EXPECT_EQ(sys.GetAverageCounter(), 1);
  }
}

TEST(TrigSys, AChannelOutOfRangeThrowsAndChangesNothing) {
  CTrigSys sys;
  RecordingInstrument instrument(sys);
  sys.Init(1, &instrument);
  // With one channel only index 0 is valid. The lookup throws before a flag is written or a state
  // is told, which the checks at the end confirm: still idle, nothing active, no events.
  EXPECT_THROW(sys.Initiate(1), std::out_of_range);
  EXPECT_THROW(sys.SetChannelContinuous(true, 1), std::out_of_range);
  EXPECT_THROW(sys.GetChannel(1), std::out_of_range);
  try {
    sys.Initiate(7);
  } catch (const std::out_of_range& e) {
    // The text is part of the contract too, so a change of wording fails here.
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
  }
  EXPECT_TRUE(sys.IsIdle());
  EXPECT_FALSE(sys.IsAnyChannelActive());
  EXPECT_EQ(instrument.Take(), "");
}

TEST(TrigSys, InitRunsOnceWithAtLeastOneChannelAndNotifiesNobody) {
  CTrigSys sys;
  RecordingInstrument instrument(sys);
  {
    torva::test::ExpectAsserts asserts;
    // A refused Init must not count as the one allowed, or the call with two channels below would
    // be turned down as well.
    sys.Init(0, &instrument);
    EXPECT_TRUE(asserts.Saw("nNumOfChan > 0"));
  }
  EXPECT_EQ(sys.GetChannelCount(), 0u);
  sys.Init(2, &instrument);
  EXPECT_EQ(sys.GetChannelCount(), 2u);
  {
    torva::test::ExpectAsserts asserts;
    // The second Init is refused as a whole: the channel count stays 2 rather than growing to 3.
    sys.Init(3, &instrument);
    EXPECT_TRUE(asserts.Saw("!m_bInit"));
  }
  EXPECT_EQ(sys.GetChannelCount(), 2u);
  EXPECT_TRUE(sys.IsIdle());
  EXPECT_EQ(instrument.Take(), "");

  // Two channels share one trigger: one sweep serves both.
  sys.Initiate(0);
  EXPECT_EQ(instrument.Take(), "wait");
  // The system is already waiting for the first channel, so this one joins without another wait
  // notification.
  sys.Initiate(1);
  EXPECT_EQ(instrument.Take(), "");
  sys.Trigger();
  // The start marks each active channel as running, so one trigger is enough for both.
  EXPECT_TRUE(sys.GetChannel(0).m_bRunning);
  EXPECT_TRUE(sys.GetChannel(1).m_bRunning);
  sys.SweepDone();
  // One start and one idle entry for two initiates: the sweep used up both pending flags, leaving
  // nothing to wait for.
  EXPECT_EQ(instrument.Take(), "start1 abort");
}

}  // namespace
