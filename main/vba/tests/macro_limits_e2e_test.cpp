// Macros that push the interpreter to its limits in the real program:
// expressions of a hundred thousand terms and nesting beyond the parser's
// bound, a macro that never yields while the ports keep being served and
// stop it, modules and projects beyond the text bounds, the catalogue of
// many macros, allocation failures under an address-space limit, and the
// budget of the macros' values. No module may crash or hang the
// instrument.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/budget_bypasses.h"
#include "testing/program_fixtures.h"
#include "testing/scpi_client.h"

namespace {

using torva::test::LanClient;
using torva::test::ScpiClient;
using torva::test::SimulatedInstrument;

// The module text an import accepts, and the whole project's.
constexpr size_t kModuleLimit = size_t{1} << 20;
constexpr size_t kProjectLimit = size_t{4} << 20;

// How long a wait for the program may take; a passing test never waits that long.
constexpr std::chrono::seconds kPatience{30};

using torva::test::Block;

std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t k = 0; k < times; ++k) out += unit;
  return out;
}

// Sub Go() setting the user variable DOUBle 1 to the expression.
std::string SetsDouble(const std::string& expression) {
  return "Sub Go()\n SCPI.PROGram.VARiable.DOUBle(1) = " + expression + "\nEnd Sub\n";
}

// Saves a state file to say that it runs, then never yields.
constexpr char kSpin[] = "Sub Spin()\n SCPI.MMEMory.STORe.STATe = \"F:\\spinning.sta\"\n Do: Loop\nEnd Sub\n";

// Counts its runs in INTeger(1).
constexpr char kCounting[] =
    "Sub Count()\n SCPI.PROGram.VARiable.INTeger(1) = SCPI.PROGram.VARiable.INTeger(1) + 1\nEnd Sub\n";

// The one program of the suites below, with its error stream.
class MacroInstrument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instrument_ = std::make_unique<SimulatedInstrument>(std::vector<std::string>{"socket_stat=1", "telnet_stat=1"});
    ASSERT_GT(instrument_->Port(), 0) << instrument_->Problem();
    ScpiClient c(instrument_->Port());
    ASSERT_EQ(c.ErrorOf(":MMEM:STOR:PROG \"F:\\fresh.vba\""), "+0");
    ASSERT_EQ(c.ErrorOf(":MMEM:DATA \"F:\\Spin.bas\"," + Block(kSpin)), "+0");
  }
  static void TearDownTestSuite() {
    if (!instrument_) return;
    EXPECT_EQ(instrument_->Stop(), 0);
    instrument_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(instrument_ && instrument_->Port() > 0);
    ASSERT_TRUE(c_.Connect(instrument_->Port()));
    ASSERT_EQ(c_.Ask("*ESR?"), "+128");  // the power-on event of a new session
    ASSERT_EQ(c_.Ask(":PROG:SEL:STAT?"), "STOP");
    ASSERT_EQ(c_.ErrorOf(":MMEM:LOAD:PROG \"F:\\fresh.vba\""), "+0");
    std::filesystem::remove(Data("spinning.sta"));
  }
  void TearDown() override {
    if (instrument_ && instrument_->Port() > 0) {
      EXPECT_EQ(c_.ErrorOf(":PROG:SEL:STAT STOP;:PROG:SEL:NAME \"Torva.Module1.Main\""), "+0");
    }
  }

  static int Port() { return instrument_->Port(); }
  static std::filesystem::path Data(const std::string& name) { return instrument_->Home() / "F" / name; }
  static torva::test::TorvaProcess& Process() { return instrument_->Process(); }

  // Puts the text into F:\<name> once (the data drive keeps a file it has).
  void Put(const std::string& name, const std::string& text) {
    if (!std::filesystem::exists(Data(name))) {
      EXPECT_EQ(c_.ErrorOf(":MMEM:DATA \"F:\\" + name + "\"," + Block(text)), "+0") << name;
    }
  }
  // Puts the text into F:\<name> and imports it (the error of the import).
  std::string Import(const std::string& name, const std::string& text) {
    Put(name, text);
    return Load(name);
  }
  std::string Load(const std::string& name) { return c_.ErrorOf(":MMEM:LOAD:PROG \"F:\\" + name + "\""); }
  std::string Run(const std::string& macro) {
    return c_.ErrorOf(":PROG:SEL:NAME \"" + macro + "\";:PROG:SEL:STAT RUN");
  }
  // The query's answer once it is the expected one; the last answer when
  // the program does not get there.
  std::string Await(const std::string& query, const std::string& expected) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    std::string answer = c_.Ask(query);
    while (answer != expected && std::chrono::steady_clock::now() < end) answer = c_.Ask(query);
    return answer;
  }
  // Starts Spin and waits until it spins; the command goes without a query.
  void StartSpinning() {
    ASSERT_EQ(c_.ErrorOf(":MMEM:LOAD:PROG \"F:\\Spin.bas\""), "+0");
    ASSERT_TRUE(c_.Send(":PROG:SEL:NAME \"Torva.Spin.Spin\";:PROG:SEL:STAT RUN\n"));
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!std::filesystem::exists(Data("spinning.sta")) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(Data("spinning.sta")));
  }

  ScpiClient c_;

 private:
  static inline std::unique_ptr<SimulatedInstrument> instrument_;
};

// ---- expressions and nesting ------------------------------------------------------

struct DeepRow {
  const char* name;  // also the module's name
  std::function<std::string()> source;
  const char* value;  // DOUBle 1 after Go ran; null: the project does not compile
  int line = 2;       // where the nesting goes too deep
};

class DeepModules : public MacroInstrument, public ::testing::WithParamInterface<DeepRow> {};

// Long chains of operators, and types that double at every level, run to
// their value; a module nested beyond the
// parser's bound is refused at its import with "Expression too complex",
// naming the module and line, and the project it was to join stays as it
// was: its macros listed and running.
TEST_P(DeepModules, RunOrAreRefusedWithTheInterpretersErrorAndTheInstrumentAnswers) {
  const DeepRow& row = GetParam();
  ASSERT_EQ(c_.ErrorOf(":PROG:VAR:DOUB1 0;:PROG:VAR:INT1 0"), "+0");
  const std::string go = std::string("Torva.") + row.name + ".Go";
  if (row.value) {
    ASSERT_EQ(Import(std::string(row.name) + ".bas", row.source()), "+0");
    EXPECT_EQ(c_.Ask(":PROG:CAT?"), "\"Torva.Module1.Main," + go + "\"");
    ASSERT_EQ(Run(go), "+0");
    EXPECT_EQ(Await(":PROG:VAR:DOUB1?", row.value), row.value);
  } else {
    ASSERT_EQ(Import("Counting.bas", kCounting), "+0");
    EXPECT_EQ(Import(std::string(row.name) + ".bas", row.source()), "+77");
    const std::string error = "Load VBA program failed: Expression too complex (line " + std::to_string(row.line) +
                              ") in " + std::string(row.name);
    EXPECT_TRUE(Process().WaitForError(error, kPatience)) << Process().Errors().substr(0, 2000);
    EXPECT_EQ(c_.Ask(":PROG:CAT?"), "\"Torva.Module1.Main,Torva.Counting.Count\"");
    EXPECT_EQ(Run(go), "-282");
    ASSERT_EQ(Run("Torva.Counting.Count"), "+0");
    EXPECT_EQ(Await(":PROG:VAR:INT1?", "+1"), "+1");
  }
  EXPECT_EQ(Await(":PROG:SEL:STAT?", "STOP"), "STOP");
  EXPECT_EQ(c_.Ask("*IDN?").substr(0, 20), "Maxtrel Technologies");
}

const DeepRow kDeepRows[] = {
    {"LongSum", [] { return SetsDouble("0.5" + Repeat(" + 0.5", 99'999)); }, "+5.00000000000E+004"},
    {"LongConcatenation", [] { return SetsDouble("Len(\"a\"" + Repeat(" & \"a\"", 99'999) + ")"); },
     "+1.00000000000E+005"},
    {"LongContinuation", [] { return SetsDouble("0.5" + Repeat(" _\n + 0.5", 99'999)); }, "+5.00000000000E+004"},
    {"LongUnaryPlus", [] { return SetsDouble(Repeat("+ ", 100'000) + "0.5"); }, "+5.00000000000E-001"},
    {"LongMemberChain", [] { return SetsDouble("SCPI" + Repeat(".a", 200'000)); }, nullptr},
    {"DeepParentheses", [] { return SetsDouble(Repeat("(", 100'000) + "1" + Repeat(")", 100'000)); }, nullptr},
    {"DeepCalls", [] { return SetsDouble(Repeat("Abs(", 100'000) + "1" + Repeat(")", 100'000)); }, nullptr},
    {"DeepNegation", [] { return SetsDouble(Repeat("- ", 100'000) + "1"); }, nullptr},
    {"DeepBlocks",
     [] { return "Sub Go()\n" + Repeat(" If 1 Then\n", 50'000) + Repeat(" End If\n", 50'000) + "End Sub\n"; },
     nullptr, 201},
    // Types that double at each of 40 levels (a record of the last would
    // hold 2^40 numbers): checked once each, they load at once.
    {"DoublingTypes",
     [] {
       std::string types = "Type T0\n x As Long\n y As Long\nEnd Type\n";
       for (int k = 1; k <= 40; ++k)
         types += "Type T" + std::to_string(k) + "\n x As T" + std::to_string(k - 1) + "\n y As T" +
                  std::to_string(k - 1) + "\nEnd Type\n";
       return types + "Sub Go()\n Dim r As T2\n r.x.y.x = 7\n SCPI.PROGram.VARiable.DOUBle(1) = r.x.y.x\nEnd Sub\n";
     },
     "+7.00000000000E+000"},
};

INSTANTIATE_TEST_SUITE_P(Macros, DeepModules, ::testing::ValuesIn(kDeepRows),
                         [](const ::testing::TestParamInfo<DeepRow>& row) { return std::string(row.param.name); });

// ---- a macro that never yields --------------------------------------------------

using SpinningMacro = MacroInstrument;

// Watches INTeger(5) without yielding and notes in INTeger(6) whether it
// ever saw 42.
constexpr char kWatch[] =
    "Sub Watch()\n"
    " SCPI.PROGram.VARiable.INTeger(6) = 0\n"
    " SCPI.MMEMory.STORe.STATe = \"F:\\spinning.sta\"\n"
    " Do\n"
    "  If SCPI.PROGram.VARiable.INTeger(5) = 42 Then SCPI.PROGram.VARiable.INTeger(6) = 1\n"
    " Loop\n"
    "End Sub\n";

// What ends the run and the run-state query reach a macro that never
// yields; another session's set waits until the macro has ended, so the
// macro never sees it, and then runs.
TEST_F(SpinningMacro, OnlyStopAndTheStateQueryRunBeforeItEnds) {
  ASSERT_EQ(c_.ErrorOf(":PROG:VAR:INT5 0"), "+0");
  ASSERT_EQ(Import("Watch.bas", kWatch), "+0");
  ASSERT_TRUE(c_.Send(":PROG:SEL:NAME \"Torva.Watch.Watch\";:PROG:SEL:STAT RUN\n"));
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!std::filesystem::exists(Data("spinning.sta")) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(Data("spinning.sta")));
  ScpiClient other(Port());
  ASSERT_TRUE(other.Send(":PROG:VAR:INT5 42\n"));
  // Each answer comes at a statement of the macro, at least 20 ms apart:
  // the other session's set waits ahead of them all along.
  for (int k = 0; k < 10; ++k) ASSERT_EQ(c_.Ask(":PROG:SEL:STAT?"), "RUN") << k;
  c_.Expect({{":PROG:SEL:STAT STOP"}, {":PROG:SEL:STAT?", "STOP"}});
  EXPECT_EQ(other.Ask(":PROG:VAR:INT5?"), "+42");
  EXPECT_EQ(other.Ask("SYST:ERR?"), "+0,\"No error\"");
  EXPECT_EQ(c_.Ask(":PROG:VAR:INT6?"), "+0");
}

// A macro that yields lets every command run where it yields.
TEST_F(SpinningMacro, AMacroThatYieldsIsReachedByEveryCommand) {
  constexpr char kYielding[] =
      "Sub Yielding()\n"
      " SCPI.PROGram.VARiable.INTeger(6) = 0\n"
      " Do: DoEvents\n"
      "  If SCPI.PROGram.VARiable.INTeger(5) = 42 Then SCPI.PROGram.VARiable.INTeger(6) = 1\n"
      " Loop\n"
      "End Sub\n";
  ASSERT_EQ(c_.ErrorOf(":PROG:VAR:INT5 0"), "+0");
  ASSERT_EQ(Import("Yielding.bas", kYielding), "+0");
  ASSERT_EQ(Run("Torva.Yielding.Yielding"), "+0");
  ASSERT_EQ(Await(":PROG:SEL:STAT?", "RUN"), "RUN");
  ScpiClient other(Port());
  EXPECT_EQ(other.ErrorOf(":PROG:VAR:INT5 42"), "+0");
  EXPECT_EQ(Await(":PROG:VAR:INT6?", "+1"), "+1");
  c_.Expect({{":PROG:SEL:STAT STOP"}, {":PROG:SEL:STAT?", "STOP"}});
}

struct ClearRow {
  const char* name;
  // Connects what sends the device clear, while the session still answers.
  std::function<std::unique_ptr<LanClient>(ScpiClient& session, torva::test::TorvaProcess& program)> connect;
  const char* clear;        // sent on it
  const char* acknowledge;  // what it receives once the clear is over
};

class DeviceClear : public MacroInstrument, public ::testing::WithParamInterface<ClearRow> {};

TEST_P(DeviceClear, EndsAMacroThatNeverYields) {
  std::unique_ptr<LanClient> clearing = GetParam().connect(c_, Process());
  ASSERT_TRUE(clearing && clearing->IsOpen());
  StartSpinning();
  ASSERT_TRUE(clearing->Send(GetParam().clear));
  EXPECT_TRUE(clearing->ReadUntil(GetParam().acknowledge));
  EXPECT_EQ(Await(":PROG:SEL:STAT?", "STOP"), "STOP");
}

const ClearRow kClears[] = {
    {"SocketControlConnection",
     [](ScpiClient& session, torva::test::TorvaProcess&) {
       return std::make_unique<LanClient>(std::stoi(session.Ask("SYST:COMM:LAN:CONT?")));
     },
     "DCL\n", "DCL\n"},
    {"TelnetInterrupt",
     [](ScpiClient&, torva::test::TorvaProcess& program) {
       return std::make_unique<LanClient>(torva::test::ListeningPortOf(program, "telnet"));
     },
     "\xff\xf4", "<Device Clear>"},
};

INSTANTIATE_TEST_SUITE_P(Ports, DeviceClear, ::testing::ValuesIn(kClears),
                         [](const ::testing::TestParamInfo<ClearRow>& row) { return std::string(row.param.name); });

// ---- module bounds and the catalogue ----------------------------------------------

// Public Subs without parameters up to `bytes` of text, named <prefix>1...
std::string ManySubs(const std::string& prefix, size_t bytes, size_t* count = nullptr) {
  std::string text;
  size_t n = 0;
  for (;;) {
    const std::string sub = "Sub " + prefix + std::to_string(n + 1) + "()\nEnd Sub\n";
    if (text.size() + sub.size() > bytes) break;
    text += sub;
    ++n;
  }
  if (count) *count = n;
  return text;
}

// One Sub Go of ` x = 1` lines, `bytes` of text (a comment fills up).
std::string Assignments(size_t bytes) {
  const std::string head = "Sub Go()\n", line = " x = 1\n", tail = "End Sub\n";
  std::string text = head + Repeat(line, (bytes - head.size() - tail.size() - 2) / line.size());
  text += "'" + std::string(bytes - text.size() - tail.size() - 2, '.') + "\n";
  return text + tail;
}

using MacroCatalogue = MacroInstrument;

// The catalogue is answered whole, however long its list.
TEST_F(MacroCatalogue, FourModulesOfThreeMacrosAreListedWhole) {
  std::string expected = "\"Torva.Module1.Main";
  for (const char* module : {"Alpha", "Bravo", "Charlie", "Delta"}) {
    std::string text;
    for (const char* sub : {"FirstMacro", "SecondMacro", "ThirdMacro"}) {
      text += "Sub " + std::string(sub) + "()\nEnd Sub\n";
      expected += ",Torva." + std::string(module) + "." + sub;
    }
    ASSERT_EQ(Import(std::string(module) + ".bas", text), "+0");
  }
  expected += "\"";
  ASSERT_GT(expected.size(), 254u);
  c_.Expect({{":PROG:CAT?", expected.c_str()}});
  EXPECT_EQ(c_.Ask("*IDN?").substr(0, 20), "Maxtrel Technologies");
}

// Modules up to their bound and the project up to its own load; one more
// byte of either is refused, and the catalogue of some two hundred thousand
// macros comes whole.
TEST_F(MacroCatalogue, TextBoundsRefuseLoadsAndBoundedProjectsAreListedWhole) {
  const std::string catalogue = "\"Torva.Module1.Main\"";
  EXPECT_EQ(Import("Huge.bas", Assignments(size_t{7} << 20)), "+77");
  EXPECT_EQ(Import("Over.bas", Assignments(kModuleLimit + 1)), "+77");
  c_.Expect({{":PROG:CAT?", catalogue.c_str()}});
  ASSERT_EQ(Import("Edge.bas", Assignments(kModuleLimit)), "+0");
  c_.Expect({{":PROG:CAT?", "\"Torva.Module1.Main,Torva.Edge.Go\""}});
  ASSERT_EQ(Load("fresh.vba"), "+0");
  size_t perModule = 0;
  Put("Many.bas", ManySubs("S", kProjectLimit / 4 - 1024, &perModule));
  for (int k = 0; k < 4; ++k) ASSERT_EQ(Load("Many.bas"), "+0") << k;
  EXPECT_EQ(Import("Small.bas", Assignments(8192)), "+77");
  const std::string list = c_.Ask(":PROG:CAT?");
  EXPECT_EQ(std::count(list.begin(), list.end(), ','), static_cast<std::ptrdiff_t>(4 * perModule));
  EXPECT_TRUE(list.starts_with("\"Torva.Module1.Main,Torva.Many.S1,")) << list.substr(0, 40);
  EXPECT_TRUE(list.ends_with(",Torva.Many3.S" + std::to_string(perModule) + "\"")) << list.substr(list.size() - std::min<size_t>(list.size(), 40));
  ASSERT_EQ(Run("Torva.Many3.S" + std::to_string(perModule)), "+0");
  EXPECT_EQ(Await(":PROG:SEL:STAT?", "STOP"), "STOP");
}

// ---- allocation failures ---------------------------------------------------------------

// A figure of /proc/<pid>/status ("VmSize:", "VmRSS:", "VmHWM:") in
// bytes; 0 when there is none.
size_t StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoul(line.substr(field.size())) * 1024;
  return 0;
}

// Limits the address space of the process to what it has now and the
// headroom.
bool LimitAddressSpace(pid_t pid, size_t headroom) {
  const size_t size = StatusBytes(pid, "VmSize:");
  if (size == 0) return false;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = size + headroom;
  return prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

constexpr char kGreedy[] =
    "Sub Grow()\n Dim a() As Double\n ReDim a(1 To 12000000)\n SCPI.PROGram.VARiable.INTeger(1) = 1\nEnd Sub\n"
    "Sub Doubling()\n Dim s As String\n s = \"0123456789abcdef\"\n Do\n  s = s & s\n Loop\nEnd Sub\n";

// A module of `bytes` whose Go counts its ends in INTeger(2): a run that
// has ended is told from one that has not started yet (a run starts when
// the program's loop comes to its request, after the command's answer).
std::string CountingAssignments(size_t bytes) {
  const std::string count = " SCPI.PROGram.VARiable.INTeger(2) = SCPI.PROGram.VARiable.INTeger(2) + 1\n";
  std::string text = Assignments(bytes - count.size());
  text.insert(text.size() - std::string("End Sub\n").size(), count);
  return text;
}

// Under an address-space limit, the largest project loads, lists and runs,
// and runs that ask for more memory than there is stop with Out of memory
// while the instrument keeps answering.
TEST(MacroMemory, AllocationFailuresStopTheRunAndTheInstrumentKeepsAnswering) {
  SimulatedInstrument program(torva::test::kSocketOn);
  ASSERT_GT(program.Port(), 0) << program.Problem();
  ScpiClient c(program.Port());
  ASSERT_EQ(c.ErrorOf(":MMEM:DATA \"F:\\Lines.bas\"," + Block(CountingAssignments(kProjectLimit / 4 - 1024))),
            "+0");
  ASSERT_EQ(c.ErrorOf(":MMEM:DATA \"F:\\Greedy.bas\"," + Block(kGreedy)), "+0");
  ASSERT_TRUE(LimitAddressSpace(program.Process().Pid(), size_t{256} << 20));
  for (int k = 0; k < 3; ++k) ASSERT_EQ(c.ErrorOf(":MMEM:LOAD:PROG \"F:\\Lines.bas\""), "+0") << k;
  ASSERT_EQ(c.ErrorOf(":MMEM:LOAD:PROG \"F:\\Greedy.bas\""), "+0");
  // Each run's end: the count of the Lines runs, the error of the others.
  const auto ended = [&](const std::string& macro, int linesRuns) {
    if (macro.starts_with("Torva.Lines")) {
      const std::string count = "+" + std::to_string(linesRuns);
      const auto end = std::chrono::steady_clock::now() + kPatience;
      while (c.Ask(":PROG:VAR:INT2?") != count && std::chrono::steady_clock::now() < end) {
      }
      return c.Ask(":PROG:VAR:INT2?") == count;
    }
    const std::string error = "Out of memory in " + macro.substr(macro.find('.') + 1);
    return program.Process().WaitForError(error, kPatience).has_value();
  };
  int linesRuns = 0;
  for (const std::string macro : {"Torva.Lines.Go", "Torva.Lines2.Go", "Torva.Greedy.Grow", "Torva.Greedy.Doubling"}) {
    SCOPED_TRACE(macro);
    ASSERT_EQ(c.ErrorOf(":PROG:SEL:NAME \"" + macro + "\";:PROG:SEL:STAT RUN"), "+0");
    if (macro.starts_with("Torva.Lines")) ++linesRuns;
    EXPECT_TRUE(ended(macro, linesRuns)) << program.Process().Errors().substr(0, 2000);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (c.Ask(":PROG:SEL:STAT?") != "STOP" && std::chrono::steady_clock::now() < end) {
    }
    EXPECT_EQ(c.Ask(":PROG:SEL:STAT?"), "STOP");
  }
  EXPECT_EQ(c.Ask(":PROG:VAR:INT1?"), "+0");
  EXPECT_EQ(c.Ask("*IDN?").substr(0, 20), "Maxtrel Technologies");
  c.Close();
  EXPECT_EQ(program.Stop(), 0);
}

// ---- the value budget ----------------------------------------------------------------

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kDefaultBudget = 256 * kMiB;

// Each statement that passes the budget is marked with its macro's name;
// Deep's 3000 calls of 24 kB each stay below it, and so does Quarter's
// array of 21.6 MB (the budget of 16 MiB does not hold it). Three of
// FourArrays' arrays of 72 MB fit, the fourth does not. A million
// records of two Longs (48 MB) fit, are filled, copied whole and the
// copy read back (a change to the original after the copy is not in it).
constexpr char kValues[] = R"(Type Pair
 n As Long
 m As Long
End Type
Sub HugeArray()
 Dim a(), s As String, i As Long
 s = "0123456789abcdef"
 For i = 1 To 6
  s = s & s
 Next
 ReDim a(1 To 16000000) ' HugeArray
 For i = 1 To 16000000
  a(i) = s
 Next
End Sub
Sub FilledWithTexts()
 Dim a(), s As String, i As Long
 s = "0123456789abcdef"
 For i = 1 To 6
  s = s & s
 Next
 ReDim a(1 To 1000000)
 For i = 1 To 1000000
  a(i) = s ' FilledWithTexts
 Next
End Sub
Sub FourArrays()
 Dim a(), b(), c(), d()
 ReDim a(1 To 3000000)
 ReDim b(1 To 3000000)
 ReDim c(1 To 3000000)
 ReDim d(1 To 3000000) ' FourArrays
End Sub
Sub Doubling()
 Dim s As String
 s = "0123456789abcdef"
 Do
  s = s & s ' Doubling
 Loop
End Sub
Sub Deep()
 Deeper 1
End Sub
Sub Deeper(n As Long)
 Dim a(1 To 1000) As Double
 If n < 3000 Then Deeper n + 1 Else SCPI.PROGram.VARiable.INTeger(1) = n
End Sub
Sub MillionRecords()
 Dim ra() As Pair, rb() As Pair, i As Long, wrong As Long
 ReDim ra(1 To 1000000)
 For i = 1 To 1000000
  ra(i).n = i
  ra(i).m = -2 * i
 Next
 rb = ra
 ra(777000).n = 0
 For i = 1 To 1000000
  If rb(i).n <> i Or rb(i).m <> -2 * i Then wrong = wrong + 1
 Next
 SCPI.PROGram.VARiable.INTeger(1) = rb(777000).n \ 1000 + wrong + ra(777000).n
End Sub
Sub Quarter()
 Dim a()
 ReDim a(1 To 900000) ' Quarter
 SCPI.PROGram.VARiable.INTeger(1) = UBound(a) \ 30
End Sub
)";

// The error a run of the macro reports when it passes the budget.
std::string OutOfMemoryIn(const std::string& macro) {
  const std::string text = kValues;
  const size_t at = text.find("' " + macro + "\n");
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
  return "Run-time error '7': Out of memory in Values." + macro + ", line " + std::to_string(line);
}

// A program with the macros loaded and its sessions; the settings given.
class BudgetedProgram {
 public:
  // prepare, when given, changes the home (its settings written) before
  // the start.
  explicit BudgetedProgram(const std::vector<std::string>& settings,
                           const std::function<void(const std::filesystem::path& home)>& prepare = {})
      : program_(settings, prepare) {
    if (program_.Port() <= 0 || !c_.Connect(program_.Port()) || !other_.Connect(program_.Port())) return;
    ready_ = c_.ErrorOf(":MMEM:DATA \"F:\\Values.bas\"," + Block(kValues)) == "+0" &&
             c_.ErrorOf(":MMEM:LOAD:PROG \"F:\\Values.bas\"") == "+0";
  }
  ~BudgetedProgram() {
    if (program_.Port() > 0) {
      EXPECT_EQ(program_.Stop(), 0);
    }
  }
  BudgetedProgram(const BudgetedProgram&) = delete;
  BudgetedProgram& operator=(const BudgetedProgram&) = delete;

  bool Ready() const { return ready_; }
  std::string Problem() { return program_.Problem(); }
  torva::test::TorvaProcess& Process() { return program_.Process(); }
  size_t Status(const std::string& field) { return StatusBytes(Process().Pid(), field); }
  ScpiClient& Session() { return c_; }
  // Another session, which must be answered once the macro has ended.
  std::string OtherIdentity() { return other_.Ask("*IDN?").substr(0, 20); }

  // Runs Values.<macro> to its end: the error it reports when it passes
  // the budget, else INTeger 1 once the macro has set it to `done`.
  bool RunToItsEnd(const std::string& macro, bool passes, int done) {
    if (c_.ErrorOf(":PROG:VAR:INT1 0;:PROG:SEL:NAME \"Torva.Values." + macro + "\";:PROG:SEL:STAT RUN") != "+0")
      return false;
    bool ended = passes && Process().WaitForError(OutOfMemoryIn(macro), kPatience).has_value();
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!passes && !ended && std::chrono::steady_clock::now() < end)
      ended = c_.Ask(":PROG:VAR:INT1?") == "+" + std::to_string(done);
    while (ended && c_.Ask(":PROG:SEL:STAT?") != "STOP" && std::chrono::steady_clock::now() < end) {
    }
    return ended && c_.Ask(":PROG:SEL:STAT?") == "STOP";
  }

 private:
  SimulatedInstrument program_;
  ScpiClient c_, other_;
  bool ready_ = false;
};

struct BudgetRow {
  const char* macro;
  bool passes;   // the budget: ends with Out of memory where its mark is
  int done = 0;  // else INTeger 1 when it has run
};

class ValueBudget : public ::testing::TestWithParam<BudgetRow> {
 protected:
  static void SetUpTestSuite() {
    program_ = std::make_unique<BudgetedProgram>(torva::test::kSocketOn);
    ASSERT_TRUE(program_->Ready()) << program_->Problem();
    atStart_ = program_->Status("VmRSS:");
    // Should the budget not hold, the program fails where this limit
    // stops it, not on the host's memory.
    ASSERT_TRUE(LimitAddressSpace(program_->Process().Pid(), size_t{1} << 30));
  }
  static void TearDownTestSuite() { program_.reset(); }

  static inline std::unique_ptr<BudgetedProgram> program_;
  static inline size_t atStart_ = 0;  // the resident memory before any macro ran
};

// The program never holds more than the budget beside what it held before
// any macro ran; after each run it is back where it was before it, and
// another session is answered.
TEST_P(ValueBudget, HoldsTheMacrosValuesAndGivesThemBack) {
  ASSERT_TRUE(program_ && program_->Ready());
  const BudgetRow& row = GetParam();
  const size_t before = program_->Status("VmRSS:");
  ASSERT_TRUE(program_->RunToItsEnd(row.macro, row.passes, row.done)) << program_->Process().Errors().substr(0, 2000);
  EXPECT_EQ(program_->OtherIdentity(), "Maxtrel Technologies");
  EXPECT_LE(program_->Status("VmRSS:"), before + 32 * kMiB);
  EXPECT_LE(program_->Status("VmHWM:"), atStart_ + kDefaultBudget + 64 * kMiB);
}

const BudgetRow kBudgetRows[] = {
    {"HugeArray", true}, {"FilledWithTexts", true}, {"FourArrays", true},
    {"Doubling", true},  {"Deep", false, 3000},     {"Quarter", false, 30000},
    {"MillionRecords", false, 777},
};

INSTANTIATE_TEST_SUITE_P(Macros, ValueBudget, ::testing::ValuesIn(kBudgetRows),
                         [](const ::testing::TestParamInfo<BudgetRow>& row) { return std::string(row.param.macro); });

// The setting's budget holds: Quarter's array, within the default, passes
// 16 MiB.
TEST(ValueBudgetSetting, IsTheBudgetOfEveryRun) {
  BudgetedProgram program({"socket_stat=1", "macro_memory_mib=16"});
  ASSERT_TRUE(program.Ready()) << program.Problem();
  ASSERT_TRUE(program.RunToItsEnd("Quarter", true, 0)) << program.Process().Errors().substr(0, 2000);
  EXPECT_EQ(program.Session().Ask(":PROG:VAR:INT1?"), "+0");
  EXPECT_EQ(program.OtherIdentity(), "Maxtrel Technologies");
}

// A hand-edited budget the settings tool would refuse is not read as far
// as it looks like a number ("1e3" as 1 MiB, under which Quarter's 21.6 MB
// would fail): the budget is the default's, under which Quarter runs to
// its end, and one line says so.
TEST(ValueBudgetSetting, AValueTheSettingsToolRefusesIsTheDefaultWithOneLine) {
  BudgetedProgram program({"socket_stat=1", "macro_memory_mib=16"}, [](const std::filesystem::path& home) {
    std::string settings;
    {
      std::ifstream in(home / "torvacfg.xml");
      settings.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string stored = "<macro_memory_mib><d>16</d></macro_memory_mib>";
    const size_t at = settings.find(stored);
    ASSERT_NE(at, std::string::npos) << settings;
    settings.replace(at, stored.size(), "<macro_memory_mib><d>1e3</d></macro_memory_mib>");
    std::ofstream(home / "torvacfg.xml") << settings;
  });
  ASSERT_TRUE(program.Ready()) << program.Problem();
  ASSERT_TRUE(program.RunToItsEnd("Quarter", false, 30000)) << program.Process().Errors().substr(0, 2000);
  const std::string errors = program.Process().Errors();
  const std::string said = "macro_memory_mib holds \"1e3\", not a whole number in 1..65536: the default 256 is used\n";
  const size_t first = errors.find(said);
  EXPECT_NE(first, std::string::npos) << errors;
  EXPECT_EQ(errors.find(said, first + 1), std::string::npos) << errors;
  EXPECT_EQ(program.OtherIdentity(), "Maxtrel Technologies");
}

// ---- a macro that traps Out of memory and goes on -------------------------------------

// Texts fill the default budget to its last bytes (each size until it no
// longer fits, then the next smaller one), the first error is kept in
// trapped and the macro goes on: what follows uses module variables,
// statics and With blocks over records, which need no memory of their own,
// as they need none in the language.
constexpr char kFill[] =
    " Dim pieces() As String, i As Long, n As Long, sizes, k As Long, trapped As Long\n"
    " On Error Resume Next\n"
    " ReDim pieces(1 To 2000)\n"
    " sizes = Array(1000000, 100000, 10000, 1000, 100, 1)\n"
    " For k = 0 To 5\n"
    "  For i = 1 To 1000\n"
    "   n = n + 1\n"
    "   pieces(n) = String(sizes(k), \"x\")\n"
    "   If Err.Number <> 0 Then\n"
    "    If trapped = 0 Then trapped = Err.Number\n"
    "    Err.Clear\n"
    "    Exit For\n"
    "   End If\n"
    "  Next\n"
    " Next\n"
    " SCPI.PROGram.VARiable.INTeger(1) = trapped\n";

struct TrappedRow {
  const char* name;  // also the module's
  std::string source;
  int runs;  // of its Go, one after the other
  std::vector<torva::test::Exchange> after;  // once the last run has ended
};

void PrintTo(const TrappedRow& row, std::ostream* out) { *out << row.name; }

class TrappedOutOfMemory : public ::testing::TestWithParam<TrappedRow> {
 protected:
  static void SetUpTestSuite() {
    program_ = std::make_unique<SimulatedInstrument>(torva::test::kSocketOn);
    ASSERT_GT(program_->Port(), 0) << program_->Problem();
  }
  static void TearDownTestSuite() {
    if (program_ && program_->Port() > 0) {
      EXPECT_EQ(program_->Stop(), 0);
    }
    program_.reset();
  }
  static inline std::unique_ptr<SimulatedInstrument> program_;
};

// Each run sets INTeger(3) to its number last: the wait for it is the wait
// for the run's end.
TEST_P(TrappedOutOfMemory, LaterStatementsGiveTheirValuesAndTheInstrumentAnswers) {
  ASSERT_TRUE(program_ && program_->Port() > 0);
  const TrappedRow& row = GetParam();
  ScpiClient c(program_->Port());
  const std::string module = row.name;
  ASSERT_EQ(c.ErrorOf(":MMEM:DATA \"F:\\" + module + ".bas\"," + Block(row.source)), "+0");
  ASSERT_EQ(c.ErrorOf(":MMEM:LOAD:PROG \"F:\\" + module + ".bas\""), "+0");
  ASSERT_EQ(c.ErrorOf(":PROG:VAR:INT1 0;:PROG:VAR:INT2 0;:PROG:VAR:INT3 0;:PROG:VAR:DOUB1 0"), "+0");
  for (int run = 1; run <= row.runs; ++run) {
    ASSERT_EQ(c.ErrorOf(":PROG:SEL:NAME \"Torva." + module + ".Go\";:PROG:SEL:STAT RUN"), "+0");
    const std::string done = "+" + std::to_string(run);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (c.Ask(":PROG:VAR:INT3?") != done && std::chrono::steady_clock::now() < end) {
    }
    ASSERT_EQ(c.Ask(":PROG:VAR:INT3?"), done) << program_->Process().Errors().substr(0, 2000);
    while (c.Ask(":PROG:SEL:STAT?") != "STOP" && std::chrono::steady_clock::now() < end) {
    }
  }
  c.Expect(row.after);
  EXPECT_EQ(program_->Process().Errors().find("in " + module + ".Go"), std::string::npos)
      << program_->Process().Errors().substr(0, 2000);
  EXPECT_EQ(c.Ask("*IDN?").substr(0, 20), "Maxtrel Technologies");
}

const TrappedRow kTrappedRows[] = {
    // The first use of a module variable comes after the budget is full.
    {"ModuleVariables",
     std::string("Dim m1 As Long, m2 As Long\nSub Go()\n") + kFill +
         " m1 = 5\n"
         " m2 = 6\n"
         " SCPI.PROGram.VARiable.INTeger(2) = 10 * m1 + m2\n"
         " SCPI.PROGram.VARiable.INTeger(3) = 1\n"
         "End Sub\n",
     1,
     {{":PROG:VAR:INT1?", "+7"}, {":PROG:VAR:INT2?", "+56"}}},
    // Statics keep counting over two runs that each fill the budget.
    {"Statics",
     std::string("Sub Go()\n Static runs As Long, total As Double, marks(1 To 3) As Long\n") + kFill +
         " runs = runs + 1\n"
         " total = total + 2.5\n"
         " marks(runs) = runs * 11\n"
         " SCPI.PROGram.VARiable.INTeger(2) = runs * 100 + marks(runs)\n"
         " SCPI.PROGram.VARiable.DOUBle(1) = total\n"
         " SCPI.PROGram.VARiable.INTeger(3) = runs\n"
         "End Sub\n",
     2,
     {{":PROG:VAR:INT1?", "+7"}, {":PROG:VAR:INT2?", "+222"}, {":PROG:VAR:DOUB1?", "+5.00000000000E+000"}}},
    // With blocks over a module's record and an element of its array of
    // records.
    {"WithRecords",
     std::string("Type Reading\n count As Long\n level As Double\n steps(1 To 4) As Long\nEnd Type\n"
                 "Dim r As Reading\nDim all(1 To 3) As Reading\nSub Go()\n") +
         kFill +
         " With r\n"
         "  .count = .count + 3\n"
         "  .level = 1.5\n"
         "  .steps(2) = 20\n"
         " End With\n"
         " With all(2)\n"
         "  .count = r.count + 1\n"
         "  .steps(4) = r.steps(2) * 2\n"
         " End With\n"
         " SCPI.PROGram.VARiable.INTeger(2) = r.count * 1000 + all(2).count * 100 + all(2).steps(4)\n"
         " SCPI.PROGram.VARiable.DOUBle(1) = r.level + r.steps(2)\n"
         " SCPI.PROGram.VARiable.INTeger(3) = 1\n"
         "End Sub\n",
     1,
     {{":PROG:VAR:INT1?", "+7"}, {":PROG:VAR:INT2?", "+3440"}, {":PROG:VAR:DOUB1?", "+2.15000000000E+001"}}},
};

INSTANTIATE_TEST_SUITE_P(Macros, TrappedOutOfMemory, ::testing::ValuesIn(kTrappedRows),
                         [](const ::testing::TestParamInfo<TrappedRow>& row) { return std::string(row.param.name); });

}  // namespace

namespace bypasses {

// Each macro of the module ends with Out of memory under a budget of 16 MiB.
struct BypassRow {
  const char* macro;
  const char* raisedIn;  // the procedure where the budget runs out
};

class BudgetBypasses : public ::testing::TestWithParam<BypassRow> {
 protected:
  static void SetUpTestSuite() {
    program_ = std::make_unique<BudgetedProgram>(std::vector<std::string>{"socket_stat=1", "macro_memory_mib=16"});
    ASSERT_TRUE(program_->Ready()) << program_->Problem();
    ScpiClient& c = program_->Session();
    ASSERT_EQ(c.ErrorOf(":MMEM:DATA \"F:\\Bypass.bas\"," + Block(torva::test::BudgetBypassModule())), "+0");
    ASSERT_EQ(c.ErrorOf(":MMEM:LOAD:PROG \"F:\\Bypass.bas\""), "+0");
    atStart_ = program_->Status("VmRSS:");
    // Should the budget not hold, the program fails where this limit
    // stops it, not on the host's memory.
    ASSERT_TRUE(LimitAddressSpace(program_->Process().Pid(), size_t{1} << 30));
  }
  static void TearDownTestSuite() { program_.reset(); }
  // The peak of the resident memory is measured from now.
  static bool ResetPeak() {
    std::ofstream clear("/proc/" + std::to_string(program_->Process().Pid()) + "/clear_refs");
    return static_cast<bool>(clear << "5");
  }

  static inline std::unique_ptr<BudgetedProgram> program_;
  static inline size_t atStart_ = 0;
};

// The run ends with Out of memory, another session is answered, and the
// program never held more than the budget beside what it held before any
// macro ran (with room for the heap's own bookkeeping of the blocks and
// the pages it keeps between them).
TEST_P(BudgetBypasses, EndWithOutOfMemoryWithinTheBudget) {
  ASSERT_TRUE(program_ && program_->Ready());
  ASSERT_TRUE(ResetPeak());
  ScpiClient& c = program_->Session();
  const std::string macro = GetParam().macro;
  ASSERT_EQ(c.ErrorOf(":PROG:SEL:NAME \"Torva.Bypass." + macro + "\";:PROG:SEL:STAT RUN"), "+0");
  const std::string error = "Run-time error '7': Out of memory in Bypass." + std::string(GetParam().raisedIn) + ",";
  EXPECT_TRUE(program_->Process().WaitForError(error, kPatience).has_value())
      << program_->Process().Errors().substr(0, 2000);
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (c.Ask(":PROG:SEL:STAT?") != "STOP" && std::chrono::steady_clock::now() < end) {
  }
  EXPECT_EQ(c.Ask(":PROG:SEL:STAT?"), "STOP");
  EXPECT_EQ(program_->OtherIdentity(), "Maxtrel Technologies");
  EXPECT_LE(program_->Status("VmHWM:"), atStart_ + 16 * kMiB + 32 * kMiB);
}

INSTANTIATE_TEST_SUITE_P(Macros, BudgetBypasses,
                         ::testing::Values(BypassRow{"CopiedBounds", "CopiedBounds"}, BypassRow{"LocalBounds", "Deeper"},
                                           BypassRow{"Descriptions", "Descriptions"},
                                           BypassRow{"RaisedTexts", "RaisedTexts"}),
                         [](const ::testing::TestParamInfo<BypassRow>& row) { return std::string(row.param.macro); });

}  // namespace bypasses
