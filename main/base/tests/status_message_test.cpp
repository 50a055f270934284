// Status messages end to end: each condition raised as the hardware layers
// raise it, seen where the user and the remote clients see it: the status
// line, the error log, the warning beep (through the SCPI tree's beeper
// commands) and the status happenings of the sessions.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ScpiMgr/ScpiWnd.h"
#include "app_test_support.h"
#include "base/Beeper.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/EventLog.h"
#include "base/ProgramContext.h"
#include "base/UiDispatch.h"
#include "testing/asserts.h"

namespace {

// Gives each test its own dispatcher and host, published in the current context, so a raised
// condition ends in objects the test can read. SetUp also empties the shared records, which is why
// tests can expect absolute log sizes and lists of happenings.
class StatusMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::EnsureBeeperTree();
    apptest::InstallSessionHooks();
    BrellEvent::ResetAppState();
    // A fatal failure here makes the test framework skip the test body, so no test runs without a
    // working queue.
    ASSERT_TRUE(dispatcher_.Create());
    BrellContext::Current().dispatcher = &dispatcher_;
    BrellContext::Current().events = &host_;
    apptest::SetWarningBeep(true);
    apptest::Happenings().clear();
    // The count of beeper calls runs on from test to test, so each test measures from this
    // starting value.
    beepsBefore_ = apptest::BeepNoWaitCalls();
  }
  void TearDown() override {
    // The context outlives the fixture, so its pointers are taken back before the dispatcher is
    // destroyed and the host goes. The kelvo pointer is set by one test only, but clearing it here
    // covers a test that ends early.
    BrellContext::Current().kelvo = nullptr;
    BrellContext::Current().events = nullptr;
    BrellContext::Current().dispatcher = nullptr;
    dispatcher_.Destroy();
  }

  int Beeps() const { return apptest::BeepNoWaitCalls() - beepsBefore_; }
  static size_t LogSize() { return BrellEvent::GetErrorLog().Size(); }
  // Needs at least one line in the log, since back() on an empty container is undefined.
  static std::string LastLogLine() { return BrellEvent::GetErrorLog().Lines().back(); }
  const std::string& Line() const { return host_.status.GetText(); }

  apptest::Host host_;
  BrellEvent::CUiDispatcher dispatcher_;
  int beepsBefore_ = 0;
};

// True when text has the shape: '#' stands for a digit, anything else for itself.
bool MatchesShape(const std::string& text, const std::string& shape) {
  // Equal lengths are required first, which keeps shape[i] in range for every i of the loop.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast matters because isdigit is undefined for negative values, which a plain char can
    // hold.
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // At a '#' a non-digit fails; elsewhere a differing character fails. So "2x" against "##"
    // fails at the x, and "2-" against "#-" passes.
    if (shape[i] == '#' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// One condition and what it must leave behind. The function name serves only to label a failure,
// and raise is a plain function pointer, so a lambda in the table can't capture anything.
struct ConditionRow {
  const char* function;
  void (*raise)();
  const char* message;
  bool error;
  int happening;  // 0: none
};

// Errors come with a happening number, except ErrorSystem, which is shown and logged but posts
// none; warnings have 0 throughout. ErrorDcnvRefPllUnlocked takes an argument, so it is wrapped in
// a lambda that passes false and leaves out the oven check.
const ConditionRow kConditions[] = {
    {"ErrorPowerOnTestFailed", &ErrorPowerOnTestFailed, "Power on test failed", true, 25073},
    {"ErrorSystemPllUnlocked", &ErrorSystemPllUnlocked, "System PLL unlocked", true, 25106},
    {"ErrorSystemPllFreqRangeOver", &ErrorSystemPllFreqRangeOver, "System PLL frequency range over", true, 25107},
    {"ErrorSystemPllInputOverflow", &ErrorSystemPllInputOverflow, "System PLL Input overflow", true, 25108},
    {"ErrorIfAdOverflow", &ErrorIfAdOverflow, "IF A/D overflow", true, 25109},
    {"ErrorSystemFllUnlocked", &ErrorSystemFllUnlocked, "System FLL unlocked", true, 25111},
    {"ErrorSystemFllFreqRangeOver", &ErrorSystemFllFreqRangeOver, "System FLL frequency range over", true, 25112},
    {"ErrorRfFreqOutOfRange", &ErrorRfFreqOutOfRange, "RF freq out of range", true, 25066},
    {"ErrorInsufficientRfLevel", &ErrorInsufficientRfLevel, "Insufficient RF Level", true, 25091},
    {"ErrorRfLevelOverload", &ErrorRfLevelOverload, "RF level overload", true, 25092},
    {"ErrorInsufficientIfLevel", &ErrorInsufficientIfLevel, "Insufficient IF Level", true, 25093},
    {"ErrorIfLevelOverload", &ErrorIfLevelOverload, "IF Level Overload", true, 25094},
    {"ErrorDcPowerOverload", &ErrorDcPowerOverload, "DC power overload", true, 25077},
    {"ErrorDcControlOverload", &ErrorDcControlOverload, "DC control overload", true, 25076},
    {"ErrorOvenCold", &ErrorOvenCold, "Oven Cold", true, 25141},
    {"ErrorLocalUnlocked", &ErrorLocalUnlocked, "A4/A5 local unlocked", true, 25124},
    {"ErrorIfNotFound", &ErrorIfNotFound, "IF not found", true, 25123},
    {"ErrorThermometerOutOfRange", &ErrorThermometerOutOfRange, "Thermometer out of range", true, 25122},
    {"ErrorAfcOutOfLoop", &ErrorAfcOutOfLoop, "AFC out of loop", true, 25127},
    {"ErrorNoDownconverter", &ErrorNoDownconverter, "No downconverter unit connected", true, 25391},
    {"ErrorDcnvOvenCold", &ErrorDcnvOvenCold, "Downconverter Oven Cold", true, 25392},
    {"ErrorDcnvRefInputLow", &ErrorDcnvRefInputLow, "Downconverter Ref Input Level Low", true, 25393},
    {"ErrorDcnvIfNotFound", &ErrorDcnvIfNotFound, "Downconverter IF not found", true, 25394},
    {"ErrorDcnvLocalUnlocked", &ErrorDcnvLocalUnlocked, "Downconverter local unlocked", true, 25401},
    {"ErrorDcnvRefPllUnlocked", [] { ErrorDcnvRefPllUnlocked(false); }, "Downconverter Ref PLL unlocked", true,
     25402},
    {"ErrorDcnvFanStop", &ErrorDcnvFanStop, "Downconverter Fan Stop", true, 25403},
    {"ErrorDcnvPowerFail", &ErrorDcnvPowerFail, "Downconverter P5V power fail", true, 25404},
    {"ErrorDcnvTestFailed", &ErrorDcnvTestFailed, "Downconverter test failed", true, 25405},
    {"WarnSetRfAtt0", &WarnSetRfAtt0, "Set RF ATT 0dB", false, 0},
    {"WarnSetRfAtt5", &WarnSetRfAtt5, "Set RF ATT 5dB", false, 0},
    {"WarnSetRfAtt10", &WarnSetRfAtt10, "Set RF ATT 10dB", false, 0},
    {"WarnSetRfAtt15", &WarnSetRfAtt15, "Set RF ATT 15dB", false, 0},
    {"WarnSetRfAtt20", &WarnSetRfAtt20, "Set RF ATT 20dB", false, 0},
    {"WarnSetRfAtt25", &WarnSetRfAtt25, "Set RF ATT 25dB", false, 0},
    {"WarnSetRfAtt30", &WarnSetRfAtt30, "Set RF ATT 30dB", false, 0},
    {"WarnSetRfAtt35", &WarnSetRfAtt35, "Set RF ATT 35dB", false, 0},
    {"WarnMarkerTrackingFailed", &WarnMarkerTrackingFailed, "Marker tracking failed", false, 0},
    {"WarnIncompatibleRecallFile", &WarnIncompatibleRecallFile, "Incompatible recall file", false, 0},
    {"WarnDcPowerOutOfLimit", &WarnDcPowerOutOfLimit, "DC power out of limit", false, 0},
    {"WarnDcControlOutOfLimit", &WarnDcControlOutOfLimit, "DC control out of limit", false, 0},
    {"WarnDcControlOnRequiredInAfc", &WarnDcControlOnRequiredInAfc, "DC control output ON required in AFC", false,
     0},
    {"WarnHelpFileNotFound", &WarnHelpFileNotFound, "Unable to find help file", false, 0},
    {"WarnHelpFileUnreadable", &WarnHelpFileUnreadable, "Failed to read help file", false, 0},
    {"ErrorSystem", &ErrorSystem, "System error", true, 0},
};

TEST_F(StatusMessages, EveryConditionReachesLineLogBeepAndSessions) {
  for (const ConditionRow& row : kConditions) {
    SCOPED_TRACE(row.function);
    // Without this a latched message of the row before would stay on the line: "System PLL
    // unlocked" would keep a later latched condition from being shown and from beeping.
    host_.status.ClearMessage();
    apptest::Happenings().clear();
    // The log is not emptied between rows, so growth is measured. The table holds fewer than 100
    // errors, so the log's limit never hides a new line.
    const size_t logBefore = LogSize();
    const int beepsBefore = Beeps();

    row.raise();

    EXPECT_EQ(Line(), row.message);
    EXPECT_EQ(host_.status.IsError(), row.error);
    EXPECT_EQ(LogSize(), logBefore + (row.error ? 1 : 0));
    if (row.error) {
      // The stamp "####-##-## ##:##:##.### " takes 10 + 1 + 12 + 1 = 24 characters; what follows
      // is the message in quotes.
      EXPECT_EQ(LastLogLine().substr(24), std::string("\"") + row.message + "\"");
    }
    EXPECT_EQ(Beeps(), beepsBefore + (row.error ? 1 : 0));
    // The list was cleared for this row, so it must hold exactly the row's number, or nothing
    // where the number is 0.
    EXPECT_EQ(apptest::Happenings(), row.happening ? std::vector<int>{row.happening} : std::vector<int>{});
  }
}

TEST_F(StatusMessages, ScpiErrorsShowAsErrorsInEitherForm) {
  // The same error in its two forms: -310, and 30000 + 310 = 30310.
  for (int number : {30310, -310}) {
    SCOPED_TRACE(number);
    host_.status.ClearMessage();
    EXPECT_EQ(ShowErrorMessage(number), 0);
    EXPECT_EQ(Line(), "System error");
    EXPECT_TRUE(host_.status.IsError());
    EXPECT_FALSE(host_.status.IsLatched());
  }
  // Counted over both passes: each form logs one line and beeps once. Clearing the line between
  // them does not touch the log.
  EXPECT_EQ(LogSize(), 2u);
  EXPECT_EQ(Beeps(), 2);
}

// Needs no fixture, as only the number is classified. The rows sit on the borders: 499 is an error
// and 500 a warning, and 30000 is a warning while 30001 is an error. Negative numbers and 0 count
// as errors.
TEST(StatusMessageNumbers, ErrorOrWarningByNumber) {
  const struct {
    int number;
    bool error;
  } rows[] = {{-310, true}, {0, true}, {499, true}, {500, false}, {591, false}, {30000, false},
              {30001, true}, {30310, true}, {30499, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.number);
    EXPECT_EQ(IsErrorCode(r.number), r.error);
  }
}

TEST_F(StatusMessages, WarningIsAnInformationLineWithoutBeepOrLog) {
  // 503 is the number behind the text that WarnSetRfAtt0 shows. It lies in the warning range,
  // which decides that it is neither logged nor beeped.
  ShowErrorMessage(503);
  EXPECT_EQ(Line(), "Set RF ATT 0dB");
  EXPECT_FALSE(host_.status.IsError());
  EXPECT_EQ(LogSize(), 0u);
  EXPECT_EQ(Beeps(), 0);
}

// Walks through the rules of precedence on the status line. The log and the happenings take in
// every error, while the line and the beep follow only the errors that are really shown.
TEST_F(StatusMessages, ALatchedConditionStaysWhileOthersAreOnlyLogged) {
  ErrorSystemPllUnlocked();
  ASSERT_EQ(Line(), "System PLL unlocked");
  ASSERT_TRUE(host_.status.IsLatched());
  EXPECT_EQ(Beeps(), 1);

  ErrorRfLevelOverload();  // latched too: logged and posted, not shown, no beep
  EXPECT_EQ(Line(), "System PLL unlocked");
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(LogSize(), 2u);
  EXPECT_EQ(LastLogLine().substr(24), "\"RF level overload\"");

  WarnSetRfAtt30();  // information never replaces an error
  EXPECT_EQ(Line(), "System PLL unlocked");

  ErrorDcPowerOverload();  // not latched: replaces it and beeps
  EXPECT_EQ(Line(), "DC power overload");
  EXPECT_FALSE(host_.status.IsLatched());
  EXPECT_EQ(Beeps(), 2);
  // The second number belongs to the error that was never shown, so posting does not depend on the
  // line. The warning between added nothing.
  EXPECT_EQ(apptest::Happenings(), (std::vector<int>{25106, 25092, 25077}));

  ErrorSystemPllUnlocked();  // a latched one replaces a non-latched one
  EXPECT_EQ(Line(), "System PLL unlocked");
  EXPECT_EQ(Beeps(), 3);
}

// The second argument latches the message and the third forces it. "first" beeps, "second" is held
// back without a beep, and "third" is forced through with one, which makes two.
TEST_F(StatusMessages, ForceReplacesALatchedMessage) {
  ShowErrorText("first", true, false);
  ShowErrorText("second", true, false);
  EXPECT_EQ(Line(), "first");
  ShowErrorText("third", true, true);
  EXPECT_EQ(Line(), "third");
  EXPECT_EQ(Beeps(), 2);
}

TEST_F(StatusMessages, ANumberWithoutTextClearsTheLineAndAnErrorIsStillLogged) {
  ErrorSystemPllUnlocked();
  // 42 falls in the error range but has no text. The latched message goes, and the log gains a
  // line with empty quotes, but there is no second beep: the one counted below is that of the PLL
  // error.
  ShowErrorMessage(42);
  EXPECT_EQ(Line(), "");
  EXPECT_FALSE(host_.status.IsLatched());
  EXPECT_EQ(LogSize(), 2u);
  EXPECT_EQ(LastLogLine().substr(24), "\"\"");
  EXPECT_EQ(Beeps(), 1);

  ShowErrorMessage(599);  // a warning without text: cleared, not logged
  EXPECT_EQ(LogSize(), 2u);
}

TEST_F(StatusMessages, TheErrorLogKeepsTheLast100StampedLines) {
  // One more than the log holds: the 101st line pushes out "e1", so "e2" is then the oldest. The
  // messages are not latched, so each one simply replaces the one before.
  for (int i = 1; i <= 101; ++i) ShowErrorText("e" + std::to_string(i), false, false);
  const auto& lines = BrellEvent::GetErrorLog().Lines();
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_TRUE(MatchesShape(lines.front(), "####-##-## ##:##:##.### \"e2\"")) << lines.front();
  EXPECT_EQ(lines.back().substr(24), "\"e101\"");
  BrellEvent::ClearErrorLog();
  EXPECT_EQ(LogSize(), 0u);
}

TEST_F(StatusMessages, OnlyTheFirstLineOfAnEmptyLogRepaintsTheSoftKeys) {
  ErrorDcPowerOverload();
  ErrorDcControlOverload();
  // Two errors but a single repaint, since the second found the log already holding a line.
  EXPECT_EQ(host_.views, std::vector<std::string>{"invalidate soft_key"});
  BrellEvent::ClearErrorLog();
  ErrorDcPowerOverload();
  // Clearing makes the log empty again, so the next error is a first line once more and the total
  // becomes two.
  EXPECT_EQ(host_.views.size(), 2u);
}

TEST_F(StatusMessages, TheWarningBeepFollowsItsSetting) {
  apptest::SetWarningBeep(false);
  // Only the sound depends on the setting; the line and the log are written as usual.
  ErrorDcPowerOverload();
  EXPECT_EQ(Line(), "DC power overload");
  EXPECT_EQ(Beeps(), 0);
  EXPECT_EQ(LogSize(), 1u);
}

TEST_F(StatusMessages, TheWarningBeepSoundsOnTheSimulatedBeeper) {
  // Declared before the beeper so that it is destroyed after it, since the beeper holds a pointer
  // to it.
  apptest::BeepLog sink;
  CBeeper beeper(&sink);
  ASSERT_EQ(beeper.Init(nullptr, true), S_OK);
  apptest::SetTreeBeeper(&beeper);
  ErrorRfLevelOverload();
  // The sound is made on the beeper's own thread, so the test has to wait for it before looking.
  const auto beeps = sink.WaitFor(1);
  // The tree's pointer is taken back before the local beeper shuts down, and both come before the
  // first ASSERT, which would leave the function early.
  apptest::SetTreeBeeper(nullptr);
  beeper.Shutdown();
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].kind, BrellBeep::kWarning);
  EXPECT_EQ(beeps[0].frequencyHz, 2000u);
  EXPECT_EQ(beeps[0].durationMs, 200u);
  EXPECT_EQ(beeps[0].thread, "ZQA Beeper");
}

TEST_F(StatusMessages, ConditionsRaisedOnOtherThreadsAreShownOnTheUiThread) {
  std::thread monitor([] {
    ErrorSystemPllUnlocked();
    WarnSetRfAtt5();
    ShowErrorMessage(-310);
  });
  // Joined before any check, so all three reports are already queued and the empty line below
  // can't be a matter of timing.
  monitor.join();
  // Nothing happens until the UI thread runs its queue.
  EXPECT_EQ(Line(), "");
  EXPECT_TRUE(apptest::Happenings().empty());
  EXPECT_EQ(LogSize(), 0u);

  apptest::PumpMessages();
  EXPECT_EQ(Line(), "System error");  // not latched: it replaced the latched one
  EXPECT_EQ(apptest::Happenings(), std::vector<int>{25106});
  // The PLL error and -310 are logged; the warning between them is not.
  ASSERT_EQ(LogSize(), 2u);
  EXPECT_EQ(BrellEvent::GetErrorLog().Lines().front().substr(24), "\"System PLL unlocked\"");
  // Two entries for three reports: the warning could not replace the latched error. Both must
  // carry the id of this thread, which made the dispatcher, and not that of the monitor.
  ASSERT_EQ(host_.status.threads.size(), 2u);
  EXPECT_EQ(host_.status.threads[0], std::this_thread::get_id());
  EXPECT_EQ(host_.status.threads[1], std::this_thread::get_id());
  EXPECT_EQ(Beeps(), 2);
}

TEST_F(StatusMessages, HelpFileWarningsClearAnErrorToShowThemselves) {
  ErrorSystemPllUnlocked();
  // A plain warning would leave the latched error in place, as WarnSetRfAtt30 does in the latching
  // test. This one gets through because it clears the line first.
  WarnHelpFileNotFound();
  EXPECT_EQ(Line(), "Unable to find help file");
  EXPECT_FALSE(host_.status.IsError());
}

TEST_F(StatusMessages, ClearIfShownClearsOnlyALatchedMessage) {
  ErrorDcPowerOverload();
  // The message on the line is not latched, so this call leaves it. The same call after the PLL
  // error empties the line, and ClearStatusMessage at the end clears a message that is not
  // latched.
  ClearStatusMessageIfShown();
  EXPECT_EQ(Line(), "DC power overload");
  ErrorSystemPllUnlocked();
  ClearStatusMessageIfShown();
  EXPECT_EQ(Line(), "");
  ErrorDcPowerOverload();
  ClearStatusMessage();
  EXPECT_EQ(Line(), "");
}

TEST_F(StatusMessages, ParserErrorsShowTheSessionsText) {
  ErrorSystemPllUnlocked();
  // The second argument is the number of the command the error belongs to, and 0 means none. The
  // message is not latched, so it takes the place of the latched one.
  ShowScpiErrorText(-113, 0);
  EXPECT_EQ(Line(), "parser error -113");
  EXPECT_FALSE(host_.status.IsLatched());
  EXPECT_EQ(LastLogLine().substr(24), "\"parser error -113\"");
}

// A remote command that reports its error in detail ("text: detail") on
// the UI thread is followed by its port's bare report of the same error,
// posted from the port thread after the command: that report, whatever
// came between, never takes the detail's place. It is bound to its
// command: a report of any other command, or of none, is an error of its
// own, shown with its beep, however long after and whatever detail was
// shown and never followed. A soft key that reports the error its command
// threw right after the detail leaves the detail too.
TEST_F(StatusMessages, TheReportOfADetailedErrorIsMetOnlyByItsOwnCommand) {
  constexpr int kRefused = 77;
  const std::string bare = "parser error 77";  // the sessions' text of its happening
  const std::string detail = bare + ": Syntax error (line 3) in Bad";
  const std::string other = "parser error -222";
  const std::string macro = "Macro: Division by zero";
  // Each row numbers its commands from its own base, so no row meets an
  // awaited report of another.
  uint64_t base = 0;
  using Step = std::function<void()>;
  // Shows the detail while command base + n is marked as running; the mark ends with the step. n
  // is copied because it is gone once detailOf returns, while base is read by reference when the
  // step runs, after the row has raised it.
  const auto detailOf = [&](uint64_t n) -> Step {
    return [&, n] {
      const BrellScpi::BridgedCallScope running(base + n);
      ShowErrorText(detail, false, false);
    };
  };
  // The port's bare report, carrying the same command number as detailOf(n). That number ties the
  // two together, so reportOf(2) never counts as the report of detailOf(1).
  const auto reportOf = [&](uint64_t n) -> Step { return [&, n] { ShowScpiErrorText(kRefused, base + n); }; };
  const Step otherError = [] { ShowScpiErrorText(-222, 0); };
  const Step clear = [] { ClearStatusMessage(); };
  const Step latched = [] { ErrorSystemPllUnlocked(); };
  // A soft key runs no numbered command, so no scope is opened and only the text and the order can
  // link its two messages.
  const Step keyDetail = [&] { ShowErrorText(detail, false, false); };
  const Step keyReport = [&] { ShowErrorText(bare, false, false); };
  const Step macroError = [&] { ShowErrorText(macro, false, false); };
  const Step macroHead = [] { ShowErrorText("Macro", false, false); };
  struct Row {
    const char* name;
    std::vector<Step> steps;
    std::string line;
    int beeps;
  };
  // The beeps count the messages shown as new. In the row with 4, the early bare report, the other
  // error, the detail and the later command's report each beep once, and the clear is silent. In
  // the last row "Macro" is the head of the earlier text, yet after the clear it is shown as an
  // error of its own.
  const Row rows[] = {
      {"the detail, then its command's report", {detailOf(1), reportOf(1)}, detail, 1},
      {"a clear between", {detailOf(1), clear, reportOf(1)}, "", 1},
      {"a latched condition between", {detailOf(1), latched, reportOf(1)}, "System PLL unlocked", 2},
      {"another error between", {detailOf(1), otherError, reportOf(1)}, other, 2},
      {"two failed loads one after the other", {detailOf(1), reportOf(1), detailOf(2), reportOf(2)}, detail, 2},
      {"two failed loads, both reports after them", {detailOf(1), detailOf(2), reportOf(1), reportOf(2)}, detail, 2},
      {"a later command's error while the line details the first",
       {detailOf(1), reportOf(1), reportOf(2)},
       bare,
       2},
      {"a detail never followed, then a later command's error", {detailOf(1), clear, reportOf(2)}, bare, 2},
      {"the bare report before its detail with a message between, then a later command's error",
       {reportOf(1), otherError, detailOf(1), clear, reportOf(2)},
       bare,
       4},
      {"a soft key's report right after its detail", {keyDetail, keyReport}, detail, 1},
      {"a macro's run-time error, then an error of its head", {macroError, clear, macroHead}, "Macro", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows use the numbers 1 and 2, so the first row runs commands 101 and 102, the next 201 and
    // 202, and no number comes twice.
    base += 100;
    host_.status.ClearMessage();
    // Taken after the clear and before the first step, so the difference covers this row's steps
    // alone.
    const int before = Beeps();
    for (const Step& step : row.steps) step();
    EXPECT_EQ(Line(), row.line);
    EXPECT_EQ(Beeps() - before, row.beeps);
  }
}

TEST_F(StatusMessages, WithoutAStatusWindowTheErrorIsStillLogged) {
  // The log and the happening do not depend on the window, but the beep does: it goes with a
  // message that is shown. The expected assertion is caught by the object below, which must exist
  // before the error is raised.
  host_.hasStatusWnd = false;
  torva::test::ExpectAsserts asserts;
  ErrorDcPowerOverload();
  EXPECT_TRUE(asserts.Saw("no status window to show the message on"));
  EXPECT_EQ(LogSize(), 1u);
  EXPECT_EQ(Beeps(), 0);
  EXPECT_EQ(apptest::Happenings(), std::vector<int>{25077});
}

// The downconverter as the reference-PLL report asks it.
class Kelvo : public BrellEvent::IKelvoStatus {
 public:
  int GetReferenceModeValue(int& m) override {
    m = mode;
    return 0;
  }
  int KelvoCtrlOp106(int& f, bool refresh) override {
    // Counts the reads and keeps the refresh argument, so the test can check when the flags are
    // asked for and not only what comes of them.
    ++reads;
    refreshed = refresh;
    f = flags;
    return 0;
  }
  int mode = 0;
  int flags = 0;
  int reads = 0;
  bool refreshed = false;
};

TEST_F(StatusMessages, AColdDownconverterOvenTakesThePlaceOfTheReferencePll) {
  // Either bit, 0x10 or 0x20, is enough for a cold oven, while 0x0F has neither. The last two rows
  // set both bits and still report the PLL, once because the mode is 1 and once because no check
  // was asked.
  const struct {
    bool check;
    int mode;
    int flags;
    const char* message;
    int happening;
  } rows[] = {
      {true, 0, 0x10, "Downconverter Oven Cold", 25392},
      {true, 0, 0x20, "Downconverter Oven Cold", 25392},
      {true, 0, 0x0F, "Downconverter Ref PLL unlocked", 25402},
      {true, 1, 0x30, "Downconverter Ref PLL unlocked", 25402},
      {false, 0, 0x30, "Downconverter Ref PLL unlocked", 25402},
  };
  Kelvo kelvo;
  BrellContext::Current().kelvo = &kelvo;
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.check << " " << r.mode << " " << r.flags);
    host_.status.ClearMessage();
    apptest::Happenings().clear();
    kelvo.mode = r.mode;
    kelvo.flags = r.flags;
    ErrorDcnvRefPllUnlocked(r.check);
    EXPECT_EQ(Line(), r.message);
    EXPECT_EQ(apptest::Happenings(), std::vector<int>{r.happening});
  }
  // Each read overwrites this, so it tells of the last read, made for the third row.
  EXPECT_TRUE(kelvo.refreshed);
  EXPECT_EQ(kelvo.reads, 3);  // only in internal-reference mode, only when checking
}

}  // namespace
