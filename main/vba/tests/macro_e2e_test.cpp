// Macros in the real program over its raw socket: files put with
// MMEM:DATA, loaded and imported with MMEM:LOAD:PROG, listed, run and
// stopped with the PROGram commands, fed with automation events, and the
// start-up's automatic load; runs asked for by several sessions at once,
// over raw sockets and VXI-11, with clients gone silent, device clears and
// a flood of RUNs. A macro runs on the program's UI thread: the
// macros here yield (DoEvents, MsgBox) so that the socket is served while
// they run.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/program_fixtures.h"
#include "testing/scpi_client.h"
#include "vxi11_client.h"

namespace {

using torva::test::Block;

constexpr char kDemo[] = "Sub SetAvg()\r\n    SCPI.SENSe.PN(1).AVERage.COUNt = 8\r\nEnd Sub\r\n";

// Each says in INTeger 3 that it has started (a RUN reads RUN from the
// moment it is accepted, before the macro starts).
constexpr char kWait[] =
    "Sub WaitFlag()\n"
    "    SCPI.PROGram.VARiable.INTeger(1) = 0\n"
    "    SCPI.PROGram.VARiable.INTeger(3) = 1\n"
    "    Do: DoEvents: Loop Until SCPI.PROGram.VARiable.INTeger(1) = 1\n"
    "End Sub\n"
    "Sub Ask()\n"
    "    SCPI.PROGram.VARiable.INTeger(3) = 1\n"
    "    MsgBox \"Hello World.\"\n"
    "    SCPI.PROGram.VARiable.INTeger(2) = 5\n"
    "End Sub\n";

constexpr char kEvents[] =
    "Public Sub Application_OnEvent(ByVal ReasonStr As String, ByVal OptionStr As String)\n"
    "    SCPI.PROGram.VARiable.STRing(1) = ReasonStr & \" \" & OptionStr\n"
    "End Sub\n";

constexpr char kGood[] = "Sub Go()\n    SCPI.PROGram.VARiable.INTeger(1) = 5\nEnd Sub\n";

// Modules that do not compile: a statement that does not parse, nesting
// beyond the parser's bound, a jump to a label that is not there.
constexpr char kDoubleEquals[] = "Sub Broken()\n    Dim x\n    x = = 1\nEnd Sub\n";
constexpr char kUndefinedLabel[] = "Sub Jumps()\n    On Error GoTo Nowhere\nEnd Sub\n";
std::string DeepParentheses() {
  return "Sub Deep()\n    x = " + std::string(1000, '(') + "1" + std::string(1000, ')') + "\nEnd Sub\n";
}
// Types T0 to T200, each but the first two fields of the one before: T64,
// at line 257, is the first that nests too deeply.
std::string DoublingTypes() {
  std::string out = "Type T0\n x As Long\n y As Long\nEnd Type\n";
  for (int k = 1; k <= 200; ++k) {
    const std::string inner = "T" + std::to_string(k - 1);
    out += "Type T" + std::to_string(k) + "\n x As " + inner + "\n y As " + inner + "\nEnd Type\n";
  }
  return out + "Sub Go()\nEnd Sub\n";
}

// Names the language refuses when the module compiles: a procedure nothing
// declares, and under Option Explicit a variable nothing declares.
constexpr char kUnknownSub[] = "Sub Calls()\n    x = 1\n    Foo 1\nEnd Sub\n";
constexpr char kUndeclared[] = "Option Explicit\nSub Go()\n    Dim x\n    y = 1\nEnd Sub\n";

// Macros whose runs the sequences follow. Each says in STRing 1 that it
// starts (lower case) and that it ends (upper case), yielding in between:
// runs that nested, ran out of order, ran twice or not at all show there.
// Hold yields until INTeger 1 is 1.
constexpr char kQueue[] =
    "Sub Say(t As String)\n"
    "    SCPI.PROGram.VARiable.STRing(1) = SCPI.PROGram.VARiable.STRing(1) & t\n"
    "End Sub\n"
    "Sub Pause()\n"
    "    Dim i As Long\n"
    "    For i = 1 To 20: DoEvents: Next\n"
    "End Sub\n"
    "Sub A()\n"
    "    Say \"a\"\n"
    "    Pause\n"
    "    Say \"A\"\n"
    "End Sub\n"
    "Sub B()\n"
    "    Say \"b\"\n"
    "    Pause\n"
    "    Say \"B\"\n"
    "End Sub\n"
    "Sub Hold()\n"
    "    Say \"h\"\n"
    "    Do: DoEvents: Loop Until SCPI.PROGram.VARiable.INTeger(1) = 1\n"
    "    Say \"H\"\n"
    "End Sub\n";

// Counts its runs in INTeger 2.
constexpr char kCount[] =
    "Sub Count()\n    SCPI.PROGram.VARiable.INTeger(2) = SCPI.PROGram.VARiable.INTeger(2) + 1\nEnd Sub\n";

// Debug.Print's lines go to the program's error stream.
constexpr char kPrints[] = "Sub Go()\n    Debug.Print \"torva says\"; 5; \"and\", 2.5\nEnd Sub\n";

// Saves a state file to say that it runs, then never yields.
constexpr char kSpin[] = "Sub Spin()\n    SCPI.MMEMory.STORe.STATe = \"F:\\spinning.sta\"\n    Do: Loop\nEnd Sub\n";

// How long a poll waits for the program to get somewhere; a passing test
// never waits that long.
constexpr std::chrono::seconds kPollLimit{60};

class MacroProgram : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartWith(torva::test::kSocketOn); }
  // The program with the settings, its start-up's project stored and the
  // macro files put.
  static void StartWith(const std::vector<std::string>& settings) {
    StartProgram(settings, {"*RST;*OPC?"});
    if (HasFatalFailure()) return;
    torva::test::ScpiClient c = Session();
    // The start-up's project, to go back to before each test.
    ASSERT_EQ(c.ErrorOf(":MMEM:STOR:PROG \"F:\\fresh.vba\""), "+0");
    // The macro files (the data drive keeps a file it has).
    const std::string deep = DeepParentheses();
    const std::string types = DoublingTypes();
    const std::pair<const char*, const char*> files[] = {
        {"Demo.bas", kDemo},         {"Wait.bas", kWait},           {"Events.bas", kEvents},
        {"Good.bas", kGood},         {"Bad.bas", kDoubleEquals},    {"Deep.bas", deep.c_str()},
        {"Label.bas", kUndefinedLabel}, {"bad.vba", "this is no project file"},
        {"Unknown.bas", kUnknownSub},   {"Explicit.bas", kUndeclared}, {"Q.bas", kQueue},
        {"Prints.bas", kPrints},        {"Count.bas", kCount},         {"Types.bas", types.c_str()}};
    for (const auto& [name, text] : files)
      ASSERT_EQ(c.ErrorOf(":MMEM:DATA \"F:\\" + std::string(name) + "\"," + Block(text)), "+0") << name;
  }
  void SetUp() override {
    ProgramSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ask(":PROG:SEL:STAT?"), "STOP");
    ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\fresh.vba\""), "+0");
  }
  void TearDown() override {
    EXPECT_EQ(ErrorOf(":PROG:SEL:STAT STOP;:PROG:COM:EVEN OFF;:PROG:SEL:NAME \"Torva.Module1.Main\""), "+0");
    ProgramSuite::TearDown();
  }

  void Load(const std::string& name) { ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\" + name + "\""), "+0") << name; }
  void Run(const std::string& macro) {
    ASSERT_EQ(ErrorOf(":PROG:SEL:NAME \"" + macro + "\";:PROG:SEL:STAT RUN"), "+0") << macro;
  }
  // The query's answer once it is the expected one; the last answer when
  // the program does not get there.
  std::string Await(const std::string& query, const std::string& expected) {
    const auto end = std::chrono::steady_clock::now() + kPollLimit;
    std::string answer = Ask(query);
    while (answer != expected && std::chrono::steady_clock::now() < end) answer = Ask(query);
    return answer;
  }
  // What the macros said in STRing 1 once no run runs or waits: the state
  // reads STOP only then. Polled with a pause, which leaves the program's
  // CPU to it.
  std::string SaidOnceAllEnded() {
    const auto end = std::chrono::steady_clock::now() + kPollLimit;
    std::string answer = Ask(":PROG:SEL:STAT?;:PROG:VAR:STR1?");
    while (answer.rfind("STOP;", 0) != 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      answer = Ask(":PROG:SEL:STAT?;:PROG:VAR:STR1?");
    }
    EXPECT_EQ(answer.substr(0, 5), "STOP;") << "runs still running or waiting";
    return answer.size() >= 7 ? answer.substr(6, answer.size() - 7) : answer;
  }
};

TEST_F(MacroProgram, AnImportedMacroIsListedAndRunsToItsEnd) {
  Expect({{":PROG:CAT?", "\"Torva.Module1.Main\""}, {":SENS:PN:AVER:COUN 2"}});
  Load("Demo.bas");
  Expect({{":PROG:CAT?", "\"Torva.Module1.Main,Torva.Demo.SetAvg\""}});
  // The macro starts after the command, when the program's loop comes to
  // its request: its effect is awaited.
  Run("Torva.Demo.SetAvg");
  EXPECT_EQ(Await(":SENS:PN:AVER:COUN?", "+8"), "+8");
  // The project part of the name is the loaded project's; letter case
  // does not count.
  Expect({{":PROG:SEL:STAT?", "STOP"},
          {":SENS:PN:AVER:COUN 3"},
          {":PROG:SEL:NAME \"Other.demo.SETAVG\";:PROG:SEL:STAT RUN"}});
  EXPECT_EQ(Await(":SENS:PN:AVER:COUN?", "+8"), "+8");
  Expect({{":PROG:SEL:NAME \"Torva.Demo.Nope\";:PROG:SEL:STAT RUN", nullptr, "-282"},
          {":PROG:SEL:NAME \"Torva.Demo\";:PROG:SEL:STAT RUN", nullptr, "-282,\"Illegal program name\""},
          {":PROG:SEL:STAT?", "STOP"}});
}

TEST_F(MacroProgram, AWaitingMacroRunsUntilStoppedAndRefusesAnotherStart) {
  Load("Wait.bas");
  ASSERT_EQ(ErrorOf(":PROG:VAR:INT3 0"), "+0");
  Run("Torva.Wait.WaitFlag");
  ASSERT_EQ(Await(":PROG:VAR:INT3?", "+1"), "+1");
  Expect({{":PROG:SEL:STAT RUN", nullptr, "-284"},
          {":MMEM:LOAD:PROG \"F:\\Demo.bas\"", nullptr, "-284"},
          {":PROG:SEL:STAT?", "RUN"},
          {":PROG:SEL:STAT STOP"},
          {":PROG:SEL:STAT?", "STOP"},
          {":PROG:CAT?", "\"Torva.Module1.Main,Torva.Wait.WaitFlag,Torva.Wait.Ask\""}});
}

// The box holds the macro; STOP closes it and the code after it never runs.
TEST_F(MacroProgram, StopClosesTheMessageBoxOfARunningMacro) {
  Load("Wait.bas");
  ASSERT_EQ(ErrorOf(":PROG:VAR:INT2 0;:PROG:VAR:INT3 0"), "+0");
  Run("Torva.Wait.Ask");
  ASSERT_EQ(Await(":PROG:VAR:INT3?", "+1"), "+1");
  Expect({{":PROG:SEL:STAT?", "RUN"}, {":PROG:SEL:STAT STOP"}, {":PROG:SEL:STAT?", "STOP"}, {":PROG:VAR:INT2?", "+0"}});
}

TEST_F(MacroProgram, EventsReachTheHandlerOfTheLoadedProject) {
  Load("Wait.bas");
  Load("Events.bas");
  // The handler takes arguments, so it is no macro of the catalogue.
  Expect({{":PROG:CAT?", "\"Torva.Module1.Main,Torva.Wait.WaitFlag,Torva.Wait.Ask\""},
          {":PROG:VAR:STR1 \"\""},
          {":INIT:PN:CONT OFF;:PROG:COM:EVEN ON;:PROG:SKEY:ITEM3:ENAB ON"}});
  Run("Torva.Wait.WaitFlag");
  ASSERT_EQ(Await(":PROG:SEL:STAT?", "RUN"), "RUN");
  ASSERT_EQ(ErrorOf(":PROG:SKEY:ITEM3:IMM"), "+0");
  EXPECT_EQ(Await(":PROG:VAR:STR1?", "\"UserLabel 3\""), "\"UserLabel 3\"");
  ASSERT_EQ(ErrorOf(":INIT:PN:IMM"), "+0");
  EXPECT_EQ(Await(":PROG:VAR:STR1?", "\"SweepEnd PN\""), "\"SweepEnd PN\"");
  Expect({{":PROG:SEL:STAT STOP"}, {":PROG:SEL:STAT?", "STOP"}, {":PROG:SKEY:ITEM3:IMM", nullptr, "+91"}});
}

TEST_F(MacroProgram, AStoredProjectLoadsBackAndAGarbageFileChangesNothing) {
  Load("Demo.bas");
  const std::string catalogue = "\"Torva.Module1.Main,Torva.Demo.SetAvg\"";
  Expect({{":MMEM:STOR:PROG \"F:\\p.vba\""}, {":PROG:CAT?", catalogue.c_str()}});
  Load("fresh.vba");
  Expect({{":PROG:CAT?", "\"Torva.Module1.Main\""}});
  Load("p.vba");
  Expect({{":PROG:CAT?", catalogue.c_str()},
          {":MMEM:LOAD:PROG \"F:\\bad.vba\"", nullptr, "+77,\"Load VBA program failed\""},
          {":PROG:CAT?", catalogue.c_str()}});
}

// A module that does not compile is refused where it comes in, naming
// itself and the line on the status line and the error stream; the
// project stays as it was: listed, running, saved. A macro the catalogue
// does not list cannot be started.
struct RefusedRow {
  const char* file;
  const char* macro;   // of the refused module
  const char* reason;  // what the program says, after "Load VBA program failed: "
};
void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.file; }

class RefusedModules : public MacroProgram, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedModules, LeaveTheProjectAsItWas) {
  const RefusedRow& row = GetParam();
  Load("Good.bas");
  const char* catalogue = "\"Torva.Module1.Main,Torva.Good.Go\"";
  const std::string said = std::string("Load VBA program failed: ") + row.reason;
  Expect({{":PROG:VAR:INT1 0"},
          {(std::string(":MMEM:LOAD:PROG \"F:\\") + row.file + "\"").c_str(), nullptr,
           "+77,\"Load VBA program failed\""}});
  EXPECT_TRUE(Process().WaitForError(said, kPollLimit)) << Process().Errors();
  // The port's report of the error and the start of a macro are posted to
  // the UI thread in that order: once the macro has run, the report has
  // been shown, and the line keeps what the refusal said.
  Run("Torva.Good.Go");
  EXPECT_EQ(Await(":PROG:VAR:INT1?", "+5"), "+5");
  EXPECT_EQ(Ask(":DISP:MESS:DATA?"), "\"" + said + "\",1");
  Expect({{":PROG:CAT?", catalogue},
          {(std::string(":PROG:SEL:NAME \"") + row.macro + "\";:PROG:SEL:STAT RUN").c_str(), nullptr, "-282"}});
  // What is saved is the project as it was, and it loads back whole.
  Expect({{":MMEM:STOR:PROG \"F:\\kept.vba\""}, {":MMEM:LOAD:PROG \"F:\\kept.vba\""}, {":PROG:CAT?", catalogue}});
}

INSTANTIATE_TEST_SUITE_P(
    Macros, RefusedModules,
    ::testing::Values(RefusedRow{"Bad.bas", "Torva.Bad.Broken", "Syntax error (line 3) in Bad"},
                      RefusedRow{"Deep.bas", "Torva.Deep.Deep", "Expression too complex (line 2) in Deep"},
                      RefusedRow{"Label.bas", "Torva.Label.Jumps",
                                 "Syntax error: label not defined (Label.Jumps, line 2)"},
                      RefusedRow{"Unknown.bas", "Torva.Unknown.Calls",
                                 "Sub or Function not defined: Foo (Unknown.Calls, line 3)"},
                      RefusedRow{"Explicit.bas", "Torva.Explicit.Go", "Variable not defined: y (Explicit.Go, line 4)"},
                      RefusedRow{"Types.bas", "Torva.Types.Go",
                                 "User-defined type not defined: T64 nests too deeply (Types, line 257)"}),
    [](const ::testing::TestParamInfo<RefusedRow>& row) {
      std::string name = row.param.file;
      return name.substr(0, name.find('.'));
    });

// Failed loads one after the other each show their own message: a refused
// module's reason stays when the port reports the command's error after
// it, and a later load that fails, with a reason or without one (a file
// that is no project), replaces what the line says of the one before. The
// session's next query runs after its port has reported the load's error.
TEST_F(MacroProgram, EachFailedLoadShowsItsOwnMessage) {
  const std::string bare = "Load VBA program failed";
  const std::string reason = bare + ": Syntax error (line 3) in Bad";
  const std::string other = bare + ": Syntax error: label not defined (Label.Jumps, line 2)";
  const std::pair<const char*, std::string> loads[] = {
      {"Bad.bas", reason}, {"bad.vba", bare},  {"Bad.bas", reason}, {"Bad.bas", reason},
      {"Label.bas", other}, {"bad.vba", bare}, {"bad.vba", bare},   {"Bad.bas", reason}};
  for (const auto& [file, line] : loads) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ErrorOf(std::string(":MMEM:LOAD:PROG \"F:\\") + file + "\""), "+77");
    EXPECT_EQ(Ask(":DISP:MESS:DATA?"), "\"" + line + "\",1");
  }
}

// A project file holding a module that does not compile is refused like
// the module itself, and the loaded project stays.
TEST_F(MacroProgram, AProjectFileWithAModuleThatDoesNotCompileLeavesTheLoadedProject) {
  const std::optional<std::string> fresh = AskBlock(":MMEM:DATA? \"F:\\fresh.vba\"");
  ASSERT_TRUE(fresh.has_value());
  std::string broken = *fresh;
  const size_t at = broken.find("'MsgBox");
  ASSERT_NE(at, std::string::npos);
  broken.replace(at, 7, "x = = 1");  // the same length: the file stays whole
  ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\broken.vba\"," + Block(broken)), "+0");
  Load("Good.bas");
  Expect({{":MMEM:LOAD:PROG \"F:\\broken.vba\"", nullptr, "+77"},
          {":PROG:CAT?", "\"Torva.Module1.Main,Torva.Good.Go\""}});
  EXPECT_TRUE(Process().WaitForError("Load VBA program failed: Syntax error (line 3) in Module1", kPollLimit));
}

TEST_F(MacroProgram, DebugPrintWritesToTheErrorStream) {
  Load("Prints.bas");
  Run("Torva.Prints.Go");
  // "," goes on at the next zone of 14 columns.
  const std::string line = "torva says 5 and" + std::string(13, ' ') + "2.5 ";
  EXPECT_TRUE(Process().WaitForError(line, kPollLimit)) << Process().Errors();
}

// ---- RUN and STOP in sequences -----------------------------------------------------

// Where the program runs: as the system places it, or with all its threads
// on one CPU that a process spinning for ever shares with them, so that
// the UI thread and the port threads are preempted at any point.
enum class Placement { kFree, kOneBusyCpu };
void PrintTo(Placement placement, std::ostream* out) {
  *out << (placement == Placement::kOneBusyCpu ? "on one busy CPU" : "placed freely");
}

// The program's threads and a child that spins for ever, all on one CPU of
// this process's set, for the life of the object; then the program's
// threads get back the set they had. Threads the program starts meanwhile
// inherit the one CPU.
class OneBusyCpu {
 public:
  explicit OneBusyCpu(pid_t program) : program_(program) {
    cpu_set_t own;
    CPU_ZERO(&own);
    sched_getaffinity(0, sizeof own, &own);
    int cpu = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &own)) cpu = c;
    CPU_ZERO(&one_);
    CPU_SET(cpu, &one_);
    CPU_ZERO(&before_);
    sched_getaffinity(program_, sizeof before_, &before_);
    PlaceThreads(one_);
    spinner_ = fork();
    if (spinner_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      sched_setaffinity(0, sizeof one_, &one_);
      for (std::atomic<unsigned long> n{0};;) n.fetch_add(1, std::memory_order_relaxed);
    }
  }
  ~OneBusyCpu() {
    if (spinner_ > 0) {
      kill(spinner_, SIGKILL);
      waitpid(spinner_, nullptr, 0);
    }
    PlaceThreads(before_);
  }
  OneBusyCpu(const OneBusyCpu&) = delete;
  OneBusyCpu& operator=(const OneBusyCpu&) = delete;
  bool Spinning() const { return spinner_ > 0; }

 private:
  void PlaceThreads(const cpu_set_t& cpus) const {
    std::error_code error;
    const std::filesystem::path tasks = std::filesystem::path("/proc") / std::to_string(program_) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
      sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())), sizeof cpus, &cpus);
  }

  pid_t program_;
  pid_t spinner_ = -1;
  cpu_set_t one_{};
  cpu_set_t before_{};
};

// A sequence of RUN, STOP and state queries, repeated: what each message
// answers and leaves in the error queue, and what the macros said once
// every run has ended.
struct SequenceRow {
  const char* name;
  const char* running;                       // started first, awaited till it says "h" (null: none)
  std::vector<torva::test::Exchange> steps;  // then these messages, one after the other
  // Sent at one moment by this session and a second one after the steps
  // (null: none): each RUN runs or is refused with -284 (a macro runs
  // then), never both refused.
  const char* together;
  // STRing 1 once every run has ended; for `together`, what each RUN that
  // ran says.
  const char* said;
};
void PrintTo(const SequenceRow& row, std::ostream* out) { *out << row.name; }

constexpr int kRepetitions = 20;

class RunSequences : public MacroProgram,
                     public ::testing::WithParamInterface<std::tuple<SequenceRow, Placement>> {
 protected:
  // The RUN of both sessions at one moment: what the macros are to say.
  std::string Together(const char* line, const std::string& each) {
    torva::test::ScpiClient other = Session();
    std::string mine, theirs;
    std::thread second([&] { theirs = other.ErrorOf(line); });
    mine = ErrorOf(line);
    second.join();
    other.Close();
    for (const std::string& answer : {mine, theirs}) EXPECT_TRUE(answer == "+0" || answer == "-284") << answer;
    EXPECT_TRUE(mine == "+0" || theirs == "+0") << "both refused";
    std::string said;
    for (const std::string& answer : {mine, theirs})
      if (answer == "+0") said += each;
    return said;
  }
};

TEST_P(RunSequences, RunInTheOrderAskedOneAfterTheOther) {
  const auto& [row, placement] = GetParam();
  Load("Q.bas");
  std::optional<OneBusyCpu> busy;
  if (placement == Placement::kOneBusyCpu) {
    busy.emplace(Process().Pid());
    ASSERT_TRUE(busy->Spinning());
  }
  for (int i = 1; i <= kRepetitions && !HasFailure(); ++i) {
    SCOPED_TRACE("repetition " + std::to_string(i));
    ASSERT_EQ(ErrorOf(":PROG:VAR:STR1 \"\";:PROG:VAR:INT1 0"), "+0");
    if (row.running) {
      Run(row.running);
      ASSERT_EQ(Await(":PROG:VAR:STR1?", "\"h\""), "\"h\"");
    }
    c_.Expect(row.steps);
    const std::string said = row.together ? Together(row.together, row.said) : row.said;
    EXPECT_EQ(SaidOnceAllEnded(), said);
  }
}

const SequenceRow kSequences[] = {
    {"TwoRunsInOneMessageRunInTheirOrder", nullptr,
     {{":PROG:SEL:NAME \"Torva.Q.A\";:PROG:SEL:STAT RUN;:PROG:SEL:NAME \"Torva.Q.B\";:PROG:SEL:STAT RUN"}}, nullptr,
     "aAbB"},
    {"TheStateReadsRunInTheMessageOfTheRun", nullptr,
     {{":PROG:SEL:NAME \"Torva.Q.A\";:PROG:SEL:STAT RUN;:PROG:SEL:STAT?;:PROG:SEL:STAT RUN", "RUN"}}, nullptr,
     "aAaA"},
    {"TheStateReadsRunInTheNextMessage", nullptr,
     {{":PROG:SEL:NAME \"Torva.Q.Hold\";:PROG:SEL:STAT RUN"}, {":PROG:SEL:STAT?", "RUN"}, {":PROG:VAR:INT1 1"}},
     nullptr, "hH"},
    {"RunsFromTwoSessionsAtOnce", nullptr, {{":PROG:SEL:NAME \"Torva.Q.A\""}}, ":PROG:SEL:STAT RUN", "aA"},
    {"StopThenRunRunsTheMacroAgain", "Torva.Q.Hold",
     {{":PROG:SEL:STAT STOP;:PROG:SEL:STAT RUN"}, {":PROG:SEL:STAT?", "RUN"}, {":PROG:VAR:INT1 1"}}, nullptr, "hhH"},
    {"StopThenRunOfAnotherMacro", "Torva.Q.Hold",
     {{":PROG:SEL:STAT STOP;:PROG:SEL:NAME \"Torva.Q.B\";:PROG:SEL:STAT RUN"}}, nullptr, "hbB"},
    {"ARunWhileOneRunsIsRefused", "Torva.Q.Hold",
     {{":PROG:SEL:STAT RUN", nullptr, "-284"}, {":PROG:SEL:STAT?", "RUN"}, {":PROG:VAR:INT1 1"}}, nullptr, "hH"},
    {"AStopDropsTheRunsThatWait", nullptr,
     {{":PROG:SEL:NAME \"Torva.Q.A\";:PROG:SEL:STAT RUN;:PROG:SEL:STAT RUN;:PROG:SEL:STAT STOP"},
      {":PROG:SEL:STAT?", "STOP"}},
     nullptr, ""},
    {"ALoadWhileARunWaitsIsRefused", nullptr,
     {{":PROG:SEL:NAME \"Torva.Q.A\";:PROG:SEL:STAT RUN;:MMEM:LOAD:PROG \"F:\\Demo.bas\"", nullptr, "-284"}},
     nullptr, "aA"},
};

INSTANTIATE_TEST_SUITE_P(
    Macros, RunSequences,
    ::testing::Combine(::testing::ValuesIn(kSequences), ::testing::Values(Placement::kFree, Placement::kOneBusyCpu)),
    [](const ::testing::TestParamInfo<std::tuple<SequenceRow, Placement>>& row) {
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) == Placement::kOneBusyCpu ? "OnOneBusyCpu" : "");
    });

// ---- Runs asked for by several sessions --------------------------------------------

// A client of one of the program's sessions: a raw socket connection, whose
// device clear goes over the session's control connection, or a VXI-11
// link (device_clear; every link drives the one VXI-11 session).
class SessionClient {
 public:
  virtual ~SessionClient() = default;
  // Program message bytes; `end`: they end the message (the socket's line
  // feed, VXI-11's END), else the message stays open.
  virtual bool Send(const std::string& bytes, bool end) = 0;
  // The answer to a query, without its line feed.
  virtual std::string Ask(const std::string& query) = 0;
  // A device clear of this session; true once it is acknowledged.
  virtual bool DeviceClear() = 0;
};

class SocketSession final : public SessionClient {
 public:
  explicit SocketSession(torva::test::ScpiClient session)
      : c_(std::move(session)), control_(std::stoi(c_.Ask("SYST:COMM:LAN:CONT?"))) {}
  bool Send(const std::string& bytes, bool end) override { return c_.Send(end ? bytes + "\n" : bytes); }
  std::string Ask(const std::string& query) override { return c_.Ask(query); }
  bool DeviceClear() override { return control_.Send("DCL\n") && control_.ReadUntil("DCL\n").has_value(); }

 private:
  torva::test::ScpiClient c_;
  torva::test::LanClient control_;
};

class Vxi11Session final : public SessionClient {
 public:
  explicit Vxi11Session(int port)
      : client_("127.0.0.1", static_cast<uint16_t>(port)), link_(client_.CreateLink("inst0")) {}
  ~Vxi11Session() override {
    if (Linked()) client_.DestroyLink(link_.lid);
  }
  bool Linked() const { return client_.Connected() && link_.error == 0; }
  bool Send(const std::string& bytes, bool end) override {
    const vxi11_test::Client::WriteResult written = client_.Write(link_.lid, bytes, end ? vxi11_test::kEnd : 0);
    return written.error == 0 && written.size == bytes.size();
  }
  std::string Ask(const std::string& query) override {
    std::string answer = client_.Query(link_.lid, query);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }
  bool DeviceClear() override { return client_.Generic(kDeviceClear, link_.lid) == 0; }

 private:
  static constexpr uint32_t kDeviceClear = 15;
  vxi11_test::Client client_;
  vxi11_test::Client::Link link_;
};

enum class Transport { kSocket, kVxi11 };

// The resident set of a process in bytes; 0 when it cannot be read.
long ResidentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * sysconf(_SC_PAGESIZE);
}

constexpr double kMiB = 1024.0 * 1024.0;

// The program with its raw socket and VXI-11 servers on, and a project of
// the queue's macros and the counter.
class SessionsProgram : public MacroProgram {
 protected:
  static void SetUpTestSuite() {
    StartWith({"socket_stat=1", "vxi11_stat=1"});
    if (HasFatalFailure()) return;
    torva::test::ScpiClient c = Session();
    ASSERT_EQ(c.ErrorOf(":MMEM:LOAD:PROG \"F:\\Q.bas\";:MMEM:LOAD:PROG \"F:\\Count.bas\";"
                        ":MMEM:STOR:PROG \"F:\\q.vba\";:MMEM:LOAD:PROG \"F:\\fresh.vba\""),
              "+0");
  }
  // A client of a new session (a socket's, its power-on event read away)
  // or a new link to the VXI-11 session (its status cleared); null when
  // it could not connect.
  std::unique_ptr<SessionClient> Connect(Transport transport) {
    if (transport == Transport::kSocket) return std::make_unique<SocketSession>(Session());
    auto link = std::make_unique<Vxi11Session>(ServerPort("VXI-11"));
    if (!link->Linked() || link->Ask("*CLS;*OPC?") != "+1") return nullptr;
    return link;
  }
  void RunWhere(Placement placement, const std::function<void()>& rows) {
    std::optional<OneBusyCpu> busy;
    if (placement == Placement::kOneBusyCpu) {
      busy.emplace(Process().Pid());
      ASSERT_TRUE(busy->Spinning());
    }
    rows();
  }
};

// A client stops in the middle of a message, after its RUN or inside a
// later unit, and says nothing more for the whole row.
struct SilentRow {
  const char* name;
  Transport silent;
  const char* begun;  // what it sends of its message
  const char* rest;   // what it sends at the row's end, with the message's end
};
void PrintTo(const SilentRow& row, std::ostream* out) { *out << row.name; }

class SilentClients : public SessionsProgram, public ::testing::WithParamInterface<std::tuple<SilentRow, Placement>> {};

// Its run runs once the units it sent have been executed; then the state
// reads STOP, a project loads and another session's run starts at once, all
// while it is silent; its message ends whole when it sends the rest. The
// slowest start of the other session's run, from its message, is reported.
TEST_P(SilentClients, HoldNoOtherSessionsRunNorTheLoad) {
  const auto& [row, placement] = GetParam();
  std::chrono::steady_clock::duration slowest{};
  RunWhere(placement, [&] {
    for (int i = 1; i <= kRepetitions && !HasFailure(); ++i) {
      SCOPED_TRACE("repetition " + std::to_string(i));
      const std::unique_ptr<SessionClient> silent = Connect(row.silent);
      ASSERT_TRUE(silent);
      ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\q.vba\";:PROG:VAR:STR1 \"\";:PROG:VAR:STR2 \"\""), "+0");
      ASSERT_TRUE(silent->Send(row.begun, false));
      // Nothing answers what it sent: its run is awaited.
      ASSERT_EQ(Await(":PROG:VAR:STR1?", "\"aA\""), "\"aA\"") << "the silent client's own run";
      EXPECT_EQ(SaidOnceAllEnded(), "aA");
      EXPECT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\q.vba\""), "+0");
      const auto asked = std::chrono::steady_clock::now();
      ASSERT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva.Q.B\";:PROG:SEL:STAT RUN"), "+0");
      const auto end = asked + kPollLimit;
      while (Ask(":PROG:VAR:STR1?") == "\"aA\"" && std::chrono::steady_clock::now() < end) {
      }
      slowest = std::max(slowest, std::chrono::steady_clock::now() - asked);
      EXPECT_EQ(SaidOnceAllEnded(), "aAbB");
      ASSERT_TRUE(silent->Send(row.rest, true));
      EXPECT_EQ(silent->Ask(":PROG:VAR:STR2?;:SYST:ERR?"), "\"done\";+0,\"No error\"");
    }
  });
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
  RecordProperty("slowest_other_run_ms", std::to_string(ms));
  std::printf("%s%s: the other session's run started within %lld ms of its message\n", row.name,
              placement == Placement::kOneBusyCpu ? " on one busy CPU" : "", static_cast<long long>(ms));
}

const SilentRow kSilentRows[] = {
    {"ASocketClientAfterItsRun", Transport::kSocket, ":PROG:SEL:NAME \"Torva.Q.A\";:PROG:SEL:STAT RUN;",
     ":PROG:VAR:STR2 \"done\""},
    {"ASocketClientInsideAUnit", Transport::kSocket,
     ":PROG:SEL:NAME \"Torva.Q.A\";:PROG:SEL:STAT RUN;:PROG:VAR:STR2 \"do", "ne\""},
    {"AVxi11LinkAfterItsRun", Transport::kVxi11, ":PROG:SEL:NAME \"Torva.Q.A\";:PROG:SEL:STAT RUN;",
     ":PROG:VAR:STR2 \"done\""},
    {"AVxi11LinkInsideAUnit", Transport::kVxi11,
     ":PROG:SEL:NAME \"Torva.Q.A\";:PROG:SEL:STAT RUN;:PROG:VAR:STR2 \"do", "ne\""},
};

INSTANTIATE_TEST_SUITE_P(
    Macros, SilentClients,
    ::testing::Combine(::testing::ValuesIn(kSilentRows), ::testing::Values(Placement::kFree, Placement::kOneBusyCpu)),
    [](const ::testing::TestParamInfo<std::tuple<SilentRow, Placement>>& row) {
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) == Placement::kOneBusyCpu ? "OnOneBusyCpu" : "");
    });

// One session asks for Hold and then B in one message; a device clear
// comes while Hold runs and B waits: from the asking client, from a client
// of another session, or from the next client to connect once the asking
// one has gone (given the session it left when every other is taken).
enum class Clearer { kAsker, kAnotherSession, kNextClient };
struct ClearRow {
  const char* name;
  Transport asker;
  Transport clearer;
  Clearer who;
  // Raw socket sessions that the test's clients hold while the next client
  // connects (the test's own session included): with four of the five
  // taken, the next client is given the one the asker left.
  int held;
  const char* said;  // STRing 1 once no run runs or waits
};
void PrintTo(const ClearRow& row, std::ostream* out) { *out << row.name; }

class DeviceClears : public SessionsProgram, public ::testing::WithParamInterface<std::tuple<ClearRow, Placement>> {
 protected:
  // The client that clears; its other clients hold sessions meanwhile.
  std::unique_ptr<SessionClient> ClearerFor(const ClearRow& row, std::unique_ptr<SessionClient>& asker,
                                            std::vector<torva::test::ScpiClient>& holders) {
    if (row.who == Clearer::kAnotherSession) return Connect(row.clearer);
    if (row.who == Clearer::kAsker) return std::move(asker);
    for (int i = 1; i < row.held; ++i) holders.push_back(Session());
    asker.reset();  // it closes its connection: its session comes free
    return Connect(row.clearer);
  }
};

// The clear ends Hold, whichever session asked for it; B runs after it
// unless the clear came from the client that asked for it.
TEST_P(DeviceClears, DropOnlyTheRunsOfTheSessionCleared) {
  const auto& [row, placement] = GetParam();
  Load("q.vba");
  RunWhere(placement, [&] {
    for (int i = 1; i <= kRepetitions && !HasFailure(); ++i) {
      SCOPED_TRACE("repetition " + std::to_string(i));
      ASSERT_EQ(ErrorOf(":PROG:VAR:STR1 \"\";:PROG:VAR:INT1 0"), "+0");
      std::unique_ptr<SessionClient> asker = Connect(row.asker);
      ASSERT_TRUE(asker);
      ASSERT_TRUE(asker->Send(
          ":PROG:SEL:NAME \"Torva.Q.Hold\";:PROG:SEL:STAT RUN;:PROG:SEL:NAME \"Torva.Q.B\";:PROG:SEL:STAT RUN", true));
      ASSERT_EQ(Await(":PROG:VAR:STR1?", "\"h\""), "\"h\"");
      EXPECT_EQ(Ask(":PROG:SEL:STAT?"), "RUN");
      EXPECT_EQ(asker->Ask("SYST:ERR?"), "+0,\"No error\"");
      std::vector<torva::test::ScpiClient> holders;
      const std::unique_ptr<SessionClient> clearer = ClearerFor(row, asker, holders);
      ASSERT_TRUE(clearer);
      ASSERT_TRUE(clearer->DeviceClear());
      EXPECT_EQ(SaidOnceAllEnded(), row.said);
      // The clear leaves no error in the queue of the session that asked.
      EXPECT_EQ((asker ? *asker : *clearer).Ask("SYST:ERR?"), "+0,\"No error\"");
    }
  });
}

const ClearRow kClearRows[] = {
    {"ASocketSessionsClearDropsItsRun", Transport::kSocket, Transport::kSocket, Clearer::kAsker, 0, "h"},
    {"AnotherSocketSessionsClearKeepsIt", Transport::kSocket, Transport::kSocket, Clearer::kAnotherSession, 0,
     "hbB"},
    {"AVxi11ClearKeepsASocketSessionsRun", Transport::kSocket, Transport::kVxi11, Clearer::kAnotherSession, 0,
     "hbB"},
    {"AVxi11ClearDropsTheVxi11SessionsRun", Transport::kVxi11, Transport::kVxi11, Clearer::kAsker, 0, "h"},
    {"ASocketClearKeepsTheVxi11SessionsRun", Transport::kVxi11, Transport::kSocket, Clearer::kAnotherSession, 0,
     "hbB"},
    // The runs belong to the client that asked, not to the pooled session:
    // the next client, given the session the asker left, clears only its
    // own; so does one given a session of its own.
    {"TheNextClientGivenTheSessionLeftKeepsItsRun", Transport::kSocket, Transport::kSocket, Clearer::kNextClient, 4,
     "hbB"},
    {"TheNextClientGivenAFreeSessionKeepsTheRun", Transport::kSocket, Transport::kSocket, Clearer::kNextClient, 3,
     "hbB"},
};

INSTANTIATE_TEST_SUITE_P(
    Macros, DeviceClears,
    ::testing::Combine(::testing::ValuesIn(kClearRows), ::testing::Values(Placement::kFree, Placement::kOneBusyCpu)),
    [](const ::testing::TestParamInfo<std::tuple<ClearRow, Placement>>& row) {
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) == Placement::kOneBusyCpu ? "OnOneBusyCpu" : "");
    });

// The runs a session may have waiting at once (VbaWnd::kRunsPerSession):
// its share of the 4096 all sessions may have waiting.
constexpr int kRunsPerSession = 256;

// One session's flood of RUNs in one message, and another session that
// asks for a run in the middle of it (null: none).
struct FloodRow {
  const char* name;
  int runs;
  std::optional<Transport> other;
};
void PrintTo(const FloodRow& row, std::ostream* out) { *out << row.name; }

class SessionRuns : public SessionsProgram, public ::testing::WithParamInterface<FloodRow> {};

// One message of many RUNs: at most the session's share of runs waits
// at once; each RUN past it is refused with -223, every RUN taken runs, and
// the resident set stays within 12 MiB of where it was, while the message
// runs and after. While the message arrives faster than the parser
// executes it, the share waits and every later RUN is refused; each time
// the parser catches up with the client, the runs taken so far start and
// the share fills again: how many run in all is for thread timing to
// decide, never fewer than the share. A RUN of another session, asked for
// once the message has asked for more runs than all sessions may have
// waiting, is taken (or, while a run of the message runs, -284). The
// figures are reported.
TEST_P(SessionRuns, AMessageOfManyRunsKeepsMemoryBounded) {
  const int runs = GetParam().runs;
  constexpr int kMarkAfter = 4097;  // RUNs before the message says so in INTeger 3
  constexpr long kSlack = 12L << 20;
  Load("q.vba");
  std::unique_ptr<SessionClient> other;
  if (GetParam().other) {
    other = Connect(*GetParam().other);
    ASSERT_TRUE(other);
  }
  ASSERT_EQ(ErrorOf(":PROG:VAR:INT2 0;:PROG:VAR:INT3 0;:PROG:VAR:STR1 \"\";:PROG:SEL:NAME \"Torva.Count.Count\""),
            "+0");
  std::string message = ":PROG:SEL:STAT RUN";
  for (int i = 1; i < runs; ++i) {
    if (i == kMarkAfter) message += ";:PROG:VAR:INT3 1";
    message += ";:PROG:SEL:STAT RUN";
  }
  const long start = ResidentBytes(Process().Pid());
  ASSERT_GT(start, 0);
  std::atomic<bool> sampling{true};
  std::atomic<long> most{start};
  std::thread sampler([&] {
    for (; sampling; std::this_thread::sleep_for(std::chrono::milliseconds(2)))
      most = std::max(most.load(), ResidentBytes(Process().Pid()));
  });
  // The message takes a while: its end is awaited with a query of its own.
  bool sent = false;
  std::thread sender([&] { sent = c_.Send(message + "\n*OPC?\n"); });
  std::string theirs = "none asked";
  if (other) {
    const auto end = std::chrono::steady_clock::now() + kPollLimit;
    std::string marked = other->Ask(":PROG:VAR:INT3?");
    while (marked != "+1" && std::chrono::steady_clock::now() < end) marked = other->Ask(":PROG:VAR:INT3?");
    EXPECT_EQ(marked, "+1") << "the message's mark";
    theirs = other->Ask(":PROG:SEL:STAT RUN;:SYST:ERR?");
    EXPECT_TRUE(theirs == "+0,\"No error\"" || theirs.starts_with("-284,")) << theirs;
  }
  sender.join();
  ASSERT_TRUE(sent);
  EXPECT_EQ(c_.ReadLine(std::chrono::minutes(5)).value_or("<no answer>"), "+1\n");
  EXPECT_EQ(SaidOnceAllEnded(), "");
  const int ran = std::stoi(Ask(":PROG:VAR:INT2?"));
  sampling = false;
  sampler.join();
  const long after = ResidentBytes(Process().Pid());
  // The refusals, as far as the error queue keeps them (it ends with an
  // overflow when they are more than it holds).
  std::vector<std::string> errors;
  for (std::string e = c_.NextError(); e != "+0,\"No error\"" && errors.size() < 1000; e = c_.NextError())
    errors.push_back(e);
  const int theirsRan = theirs.starts_with("+0,") ? 1 : 0;
  EXPECT_GE(ran, kRunsPerSession + theirsRan);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) { return e.starts_with("-223,"); }));
  for (const std::string& e : errors)
    EXPECT_TRUE(e.starts_with("-223,") || e.starts_with("-350,") || (other && e.starts_with("-284,"))) << e;
  EXPECT_LE(most - start, kSlack);
  EXPECT_LE(after - start, kSlack);
  std::printf("%d RUNs in one message (%s): %d ran, %d refused; resident set %.1f MiB before, at most %.1f MiB "
              "during, %.1f MiB after; the other session's RUN: %s\n",
              runs, GetParam().name, ran, runs + theirsRan - ran, start / kMiB, most / kMiB, after / kMiB,
              theirs.c_str());
}

const FloodRow kFloodRows[] = {
    {"Alone", 200'000, std::nullopt},
    {"WithASocketSessionAsking", 20'000, Transport::kSocket},
    {"WithAVxi11LinkAsking", 20'000, Transport::kVxi11},
};

INSTANTIATE_TEST_SUITE_P(Macros, SessionRuns, ::testing::ValuesIn(kFloodRows),
                         [](const ::testing::TestParamInfo<FloodRow>& row) { return std::string(row.param.name); });

// Programs of their own: a home with an automatic load file, and a macro
// that never yields.
class MacroStartAndEnd : public ::testing::Test {};

TEST_F(MacroStartAndEnd, TheAutoLoadFileIsLoadedAtStartUp) {
  std::string project;
  {
    torva::test::SimulatedInstrument maker(torva::test::kSocketOn);
    ASSERT_GT(maker.Port(), 0) << maker.Problem();
    torva::test::ScpiClient c(maker.Port());
    ASSERT_EQ(c.ErrorOf(":MMEM:DATA \"F:\\Demo.bas\"," + Block(kDemo)), "+0");
    ASSERT_EQ(c.ErrorOf(":MMEM:LOAD:PROG \"F:\\Demo.bas\";:MMEM:STOR:PROG \"F:\\auto.vba\""), "+0");
    const std::optional<std::string> bytes = c.AskBlock(":MMEM:DATA? \"F:\\auto.vba\"");
    ASSERT_TRUE(bytes.has_value());
    project = *bytes;
    c.Close();
    EXPECT_EQ(maker.Stop(), 0);
  }
  torva::test::SimulatedInstrument program(torva::test::kSocketOn, [&](const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "F");
    std::ofstream(home / "F" / "autoload.vba", std::ios::binary) << project;
  });
  ASSERT_GT(program.Port(), 0) << program.Problem();
  torva::test::ScpiClient c(program.Port());
  c.Expect({{":PROG:CAT?", "\"Torva.Module1.Main,Torva.Demo.SetAvg\""}});
  c.Close();
  EXPECT_EQ(program.Stop(), 0);
}

TEST_F(MacroStartAndEnd, SigtermEndsTheProgramWhileAMacroNeverYields) {
  torva::test::SimulatedInstrument program(torva::test::kSocketOn);
  ASSERT_GT(program.Port(), 0) << program.Problem();
  torva::test::ScpiClient c(program.Port());
  ASSERT_EQ(c.ErrorOf(":MMEM:DATA \"F:\\Spin.bas\"," + Block(kSpin)), "+0");
  ASSERT_EQ(c.ErrorOf(":MMEM:LOAD:PROG \"F:\\Spin.bas\""), "+0");
  // Nothing answers once it spins: the command goes without a query.
  ASSERT_TRUE(c.Send(":PROG:SEL:NAME \"Torva.Spin.Spin\";:PROG:SEL:STAT RUN\n"));
  const std::filesystem::path marker = program.Home() / "F" / "spinning.sta";
  const auto end = std::chrono::steady_clock::now() + kPollLimit;
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_TRUE(std::filesystem::exists(marker));
  c.Close();
  EXPECT_EQ(program.Stop(), 0);
}

}  // namespace
