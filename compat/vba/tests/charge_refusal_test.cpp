// Every charge of the value budget refused in turn: a module runs once to
// count the points where the budget could refuse it, then once for each
// of them with that charge refused (and, for the modules that trap, once
// more with every charge from it on refused), as if the budget were spent
// there. Whatever the macro does with the Out of memory error, the run
// ends with an error or normally, never with a sanitizer's report, and
// gives back every block it took; a module that traps the error and goes
// on finds the runtime whole: its Check, run afterwards with nothing
// refused, prints what it prints when nothing was refused.
//
// The modules: the fuzz targets' seeds (texts, and grammar inputs whose
// modules check themselves) and modules that trap the error and then use
// module variables, statics, With blocks, records, arrays, texts and calls.
#include <gtest/gtest.h>
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vba/fuzz/choices.h"
#include "vba/fuzz/fuzz_run.h"
#include "vba/fuzz/module_writer.h"
#include "vba/host/errors.h"
#include "vba/interp/interp.h"
#include "vba/tests/macro_run.h"
#include "vba/tests/probe.h"
#include "vba/values/value_memory.h"

namespace {

using compat_vba::RunEnd;
using compat_vba::ThreadValueMemory;
using compat_vba::ValueMemory;
using Refusal = compat_vba::ValueMemory::Refusal;

// What runs now, for the sanitizer's report of a fault: the report ends
// the process through a callback that takes no context, so the case is
// kept where the callback finds it (the test's one thread writes it).
char runningCase[256] = "";

void NameTheRunningCase() { std::fprintf(stderr, "\nThe fault came while running %s\n", runningCase); }

struct RunningCase {
  RunningCase(const std::string& module, size_t charge, Refusal refusal) {
    if (charge == 0)
      std::snprintf(runningCase, sizeof runningCase, "%s with nothing refused", module.c_str());
    else
      std::snprintf(runningCase, sizeof runningCase, "%s with charge %zu refused%s", module.c_str(), charge,
                    refusal == Refusal::kOnward ? " and every one after it" : "");
  }
  ~RunningCase() { runningCase[0] = '\0'; }
  RunningCase(const RunningCase&) = delete;
  RunningCase& operator=(const RunningCase&) = delete;
};

// The suites name the case the sanitizer's report comes in.
template <typename Row>
class RefusalSuite : public ::testing::TestWithParam<Row> {
 public:
  static void SetUpTestSuite() { __sanitizer_set_death_callback(NameTheRunningCase); }
  static void TearDownTestSuite() { __sanitizer_set_death_callback(nullptr); }
};

// ---- the fuzz targets' seeds ---------------------------------------------------------

struct SeedRow {
  std::string name;
  std::string text;  // the module
  vbafuzz::RunLimits limits;
};

void PrintTo(const SeedRow& row, std::ostream* out) { *out << row.name; }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::filesystem::path> FilesOf(const char* folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string CaseName(const std::string& prefix, const std::filesystem::path& file) {
  std::string name = prefix + file.stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The seeds run under smaller bounds than their targets give them (the
// written modules' budget, fewer statements: the written modules wait for
// their event handler in loops that only the bound ends), so that a run
// takes milliseconds and each of its charges can be refused in turn.
vbafuzz::RunLimits TableLimits(vbafuzz::RunLimits limits, long statements) {
  limits.budget = vbafuzz::WrittenModuleLimits().budget;
  limits.statements = statements;
  return limits;
}

std::vector<SeedRow> TextSeeds() {
  std::vector<SeedRow> rows;
  for (const auto& file : FilesOf(VBA_FUZZ_SEEDS))
    rows.push_back({CaseName("", file), ReadFile(file), TableLimits({}, 250)});
  return rows;
}

// A grammar input's module, as its target writes it; the refusal its input
// chooses first is left to the table.
std::vector<SeedRow> GrammarSeeds() {
  std::vector<SeedRow> rows;
  for (const auto& file : FilesOf(VBA_GRAMMAR_SEEDS)) {
    const std::string bytes = ReadFile(file);
    vbafuzz::Choices in({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    vbafuzz::ReadRefusal(in);
    rows.push_back({CaseName("input_", file), vbafuzz::WriteModule(in).text,
                    TableLimits(vbafuzz::WrittenModuleLimits(), 100)});
  }
  return rows;
}

// Every charge, but for the few seeds that nest an array in itself level
// after level, whose copies make tens of thousands of charges at the same
// few places: of those the first ones and as many spread over the rest.
constexpr size_t kEveryChargeUpTo = 5000;
constexpr size_t kSampled = 100;

std::vector<size_t> ChargesToRefuse(size_t count) {
  std::vector<size_t> charges;
  if (count <= kEveryChargeUpTo) {
    for (size_t charge = 1; charge <= count; ++charge) charges.push_back(charge);
    return charges;
  }
  for (size_t charge = 1; charge <= kSampled; ++charge) charges.push_back(charge);
  for (size_t k = 1; k <= kSampled; ++k) charges.push_back(kSampled + k * (count - kSampled) / kSampled);
  return charges;
}

class SeedRefusals : public RefusalSuite<SeedRow> {};

// Each charge refused alone: a seed's module may loop on what it could not
// make, so that refusing every later charge too would only run it to its
// statements' bound. A written module's own checks (a counted call made
// twice, a caller's fixed array changed) hold whatever is refused.
TEST_P(SeedRefusals, EachChargeRefusedEndsTheRunWithEveryBlockGivenBack) {
  const SeedRow& row = GetParam();
  const vbafuzz::RunOutcome counted = [&] {
    RunningCase running(row.name, 0, Refusal::kOnly);
    return vbafuzz::MeasureModule(row.text, row.limits);
  }();
  ASSERT_EQ(counted.kept, 0u);
  // A seed that does not compile has nothing to refuse (a parse is never
  // refused), nor has one that makes no charge: both are counted apart,
  // as skipped, rather than passed.
  if (!counted.loaded) GTEST_SKIP() << "does not compile: " << counted.refusal;
  ASSERT_TRUE(counted.printed.empty()) << counted.printed.front();
  if (counted.charges == 0) GTEST_SKIP() << "makes no charge";
  const std::vector<size_t> refused = ChargesToRefuse(counted.charges);
  RecordProperty("charges", std::to_string(counted.charges));
  RecordProperty("refused", std::to_string(refused.size()));
  for (const size_t charge : refused) {
    RunningCase running(row.name, charge, Refusal::kOnly);
    vbafuzz::RunLimits limits = row.limits;
    limits.refuseCharge = charge;
    const vbafuzz::RunOutcome outcome = vbafuzz::MeasureModule(row.text, limits);
    ASSERT_GE(outcome.charges, charge) << runningCase << ": the refused charge was never made";
    ASSERT_EQ(outcome.kept, 0u) << runningCase << ": bytes kept";
    ASSERT_TRUE(outcome.printed.empty()) << runningCase << ": " << outcome.printed.front();
  }
}

template <typename Row>
std::string SeedName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(TextSeeds, SeedRefusals, ::testing::ValuesIn(TextSeeds()), SeedName<SeedRow>);
INSTANTIATE_TEST_SUITE_P(GrammarSeeds, SeedRefusals, ::testing::ValuesIn(GrammarSeeds()), SeedName<SeedRow>);

// ---- modules that trap the refusal and go on ---------------------------------------------

// Main does its work under On Error Resume Next (or a handler), counting
// its statements in steps, then marks where its checks begin with an
// empty line (which takes no charge) and sets up and prints what it
// checks: once a refusal has come and gone, that is what it prints when
// nothing is refused. Check, run afterwards with nothing refused, does the
// same with what Main left in the module (its variables, statics, records).
struct TrapRow {
  const char* name;
  std::string source;
};

constexpr size_t kTrapBudget = size_t{1} << 20;
constexpr long kMostPolls = 200'000;

// A run's host: a Break after kMostPolls polls (a run that never ends),
// and the lines printed with the charges made before Main's checks began.
class TrapHost final : public compat_vba::IRunHost {
 public:
  explicit TrapHost(IDispatch* app) : app_(app) {}
  bool BreakRequested() override { return ++polls_ > kMostPolls; }
  void ServeSentMessages() override {}
  bool ShowMessageBox(std::string_view, std::string_view, int32_t) override { return true; }
  void DebugPrint(std::string_view line) override {
    if (line.empty() && !marked_) {
      marked_ = true;
      chargesBeforeChecks = ThreadValueMemory().Charges();
    }
    printed.emplace_back(line);
  }
  void DoEvents() override {}
  IDispatch* Application() override { return app_; }

  std::vector<std::string> printed;
  size_t chargesBeforeChecks = 0;  // made before the first empty line

 private:
  IDispatch* app_;
  long polls_ = 0;
  bool marked_ = false;
};

struct Trial {
  RunEnd main = RunEnd::Missing;
  RunEnd check = RunEnd::Missing;
  compat_vba::RunFailure mainFailure;
  compat_vba::RunFailure failure;  // Check's
  std::vector<std::string> mainPrinted;
  std::vector<std::string> checkPrinted;
  size_t chargesBeforeChecks = 0;  // in Main
  size_t charges = 0;                // in Main
  size_t kept = 0;                   // bytes kept once the project was gone
};

Trial RunTrapping(const TrapRow& row, size_t charge, Refusal refusal) {
  ValueMemory& memory = ThreadValueMemory();
  memory.SetBudget(kTrapBudget);
  const size_t before = memory.Used();
  Trial trial;
  // The modules' files go to the fuzz run's home, its drive F emptied.
  vbafuzz::FuzzHome::Get().Prepare();
  {
    vbatest::Probe app;
    const auto program = compat_vba::Compile({{"Module1", row.source}}, &app);
    TrapHost main(&app);
    memory.RefuseCharges(charge, refusal);
    trial.main = compat_vba::RunProcedure(*program, "Module1", "Main", main, &trial.mainFailure);
    trial.charges = memory.Charges();
    memory.RefuseCharges(0);
    trial.mainPrinted = main.printed;
    trial.chargesBeforeChecks = main.chargesBeforeChecks;
    TrapHost check(&app);
    trial.check = compat_vba::RunProcedure(*program, "Module1", "Check", check, &trial.failure);
    trial.checkPrinted = check.printed;
  }
  trial.kept = memory.Used() - before;
  memory.SetBudget(compat_vba::kDefaultValueBudget);
  return trial;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

class TrappedRefusals : public RefusalSuite<TrapRow> {};

// When Main's one refused charge came before its checks began, Main
// prints what it prints when nothing is refused, unless that charge was
// the one that makes Main's own variables, before its first statement (a
// failure without a line). Check's lines are always compared (nothing is
// refused in it).
TEST_P(TrappedRefusals, LeaveTheRuntimeWholeForWhatComesAfter) {
  const TrapRow& row = GetParam();
  const Trial counted = [&] {
    RunningCase running(row.name, 0, Refusal::kOnly);
    return RunTrapping(row, 0, Refusal::kOnly);
  }();
  ASSERT_EQ(counted.main, RunEnd::Completed) << counted.mainFailure.description << " line "
                                              << counted.mainFailure.line;
  ASSERT_EQ(counted.check, RunEnd::Completed) << counted.failure.description << " line " << counted.failure.line;
  ASSERT_EQ(counted.kept, 0u);
  ASSERT_GT(counted.chargesBeforeChecks, 0u) << "Main marks no checks";
  ASSERT_FALSE(counted.checkPrinted.empty());
  RecordProperty("charges", std::to_string(counted.charges));
  RecordProperty("refused", std::to_string(2 * counted.charges));
  for (const Refusal refusal : {Refusal::kOnly, Refusal::kOnward}) {
    for (size_t charge = 1; charge <= counted.charges; ++charge) {
      RunningCase running(row.name, charge, refusal);
      const Trial trial = RunTrapping(row, charge, refusal);
      const std::string what = runningCase;
      ASSERT_GE(trial.charges, charge) << what << ": the refused charge was never made";
      ASSERT_NE(trial.main, RunEnd::Ended) << what << ": Main ran to the polls' bound";
      const bool ownVariables = trial.main == RunEnd::Failed && trial.mainFailure.line == 0;
      if (refusal == Refusal::kOnly && charge <= counted.chargesBeforeChecks && !ownVariables) {
        ASSERT_EQ(trial.main, RunEnd::Completed) << what << ": Main failed with " << trial.mainFailure.number << " "
                                                 << trial.mainFailure.description << " line "
                                                 << trial.mainFailure.line;
        ASSERT_EQ(Lines(trial.mainPrinted), Lines(counted.mainPrinted)) << what << ": Main's lines";
      }
      ASSERT_EQ(trial.check, RunEnd::Completed)
          << what << ": Check failed with " << trial.failure.number << " " << trial.failure.description << " line "
          << trial.failure.line;
      ASSERT_EQ(Lines(trial.checkPrinted), Lines(counted.checkPrinted)) << what << ": Check's lines";
      ASSERT_EQ(trial.kept, 0u) << what;
    }
  }
}

// How Main ends once its work is done: errors no longer trapped, the mark
// of its checks, Check's lines and the statements it counted.
constexpr char kCheckAfterTheWork[] = " On Error GoTo 0\n Debug.Print\n Check\n Debug.Print steps\nEnd Sub\n";

const TrapRow kTrapping[] = {
    // Texts fill the budget; the first use of a module variable makes the
    // module's values.
    {"ModuleVariablesAfterTheBudgetIsFull",
     "Dim m1 As Long, m2 As Long, m3 As String\n"
     "Sub Main()\n"
     " Dim pieces() As String, i As Long, n As Long, sizes, k As Long, steps As Long\n"
     " On Error Resume Next\n"
     " ReDim pieces(1 To 2000)\n"
     " sizes = Array(100000, 10000, 1000, 100, 10, 1)\n"
     " For k = 0 To 5\n"
     "  For i = 1 To 300\n"
     "   n = n + 1\n"
     "   pieces(n) = String(sizes(k), \"x\")\n"
     "   If Err.Number <> 0 Then Err.Clear: Exit For\n"
     "  Next\n"
     "  steps = steps + 1\n"
     " Next\n"
     " m1 = 5\n"
     " steps = steps + 1\n"
     " m2 = 6\n"
     " steps = steps + 1\n"
     " m3 = \"m\" & m1 & m2\n"
     " steps = steps + 1\n"
     " Erase pieces\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " m1 = 7: m2 = m1 + 1: m3 = \"m\" & m1 & m2\n"
     " Debug.Print m1; m2; m3; steps\n"
     "End Sub\n"
     "Sub Check()\n"
     " m1 = 8: m2 = m1 + 1: m3 = \"m\" & m1 & m2\n"
     " Debug.Print m1; m2; m3\n"
     "End Sub\n"},
    // Statics of a Function and of a Static Sub, made at their first call.
    {"Statics",
     "Function Counter() As Long\n"
     " Static n As Long, seen() As String, last As String\n"
     " n = n + 1\n"
     " ReDim Preserve seen(1 To n)\n"
     " seen(n) = \"c\" & n\n"
     " last = seen(n)\n"
     " Counter = n\n"
     "End Function\n"
     "Static Sub Remember(ByVal text As String, ByRef length As Long)\n"
     " Dim kept As String, parts(1 To 4) As String\n"
     " kept = kept & text\n"
     " parts(1 + Len(kept) Mod 4) = text\n"
     " length = Len(kept)\n"
     "End Sub\n"
     "Sub Main()\n"
     " Dim i As Long, t As Long, length As Long, steps As Long, a As Long, b As Long, l1 As Long, l2 As Long\n"
     " On Error Resume Next\n"
     " For i = 1 To 20\n"
     "  t = t + Counter()\n"
     "  steps = steps + 1\n"
     "  Remember String(i, \"r\"), length\n"
     "  steps = steps + 1\n"
     " Next\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " a = Counter(): b = Counter()\n"
     " Remember \"abc\", l1: Remember \"de\", l2\n"
     " Debug.Print b - a; l2 - l1; steps\n"
     "End Sub\n"
     "Sub Check()\n"
     " Dim a As Long, b As Long, l1 As Long, l2 As Long\n"
     " a = Counter(): b = Counter()\n"
     " Remember \"abc\", l1: Remember \"de\", l2\n"
     " Debug.Print b - a; l2 - l1\n"
     "End Sub\n"},
    // With blocks over records: a variable, an element of an array of
    // records, a field's record and its array.
    {"WithBlocksOverRecords",
     "Type Part\n name As String\n values() As Double\n tags(1 To 3) As String\nEnd Type\n"
     "Type Holder\n p As Part\n n As Long\nEnd Type\n"
     "Dim parts() As Part\n"
     "Dim one As Part\n"
     "Dim h As Holder\n"
     "Sub Main()\n"
     " Dim i As Long, steps As Long\n"
     " On Error Resume Next\n"
     " ReDim parts(1 To 10)\n"
     " For i = 1 To 10\n"
     "  With parts(i)\n"
     "   .name = \"part\" & i\n"
     "   ReDim .values(1 To i * 10)\n"
     "   .values(i) = i\n"
     "   .tags(1) = String(i, \"t\")\n"
     "  End With\n"
     "  steps = steps + 1\n"
     " Next\n"
     " With one\n"
     "  .name = \"one\"\n"
     "  .tags(2) = .name & .name\n"
     "  With h.p\n"
     "   .name = one.tags(2)\n"
     "   ReDim .values(1 To 5)\n"
     "  End With\n"
     " End With\n"
     " steps = steps + 1\n"
     " h.p = parts(3)\n"
     " steps = steps + 1\n"
     + std::string(kCheckAfterTheWork) +
     "Sub Check()\n"
     " Dim p As Part\n"
     " With p\n"
     "  .name = \"checked\"\n"
     "  ReDim .values(1 To 3)\n"
     "  .values(2) = 2.5\n"
     "  .tags(3) = .name & \"!\"\n"
     " End With\n"
     " one = p\n"
     " Debug.Print one.name; one.values(2); one.tags(3)\n"
     " ReDim parts(1 To 2)\n"
     " parts(2) = one\n"
     " With parts(2)\n"
     "  Debug.Print .name; UBound(.values); .tags(3)\n"
     " End With\n"
     " h.p = parts(2)\n"
     " h.n = 4\n"
     " With h\n"
     "  Debug.Print .p.name; .n; .p.tags(3)\n"
     " End With\n"
     "End Sub\n"},
    // Calls: frames with locals, ByRef texts and arrays, ParamArray,
    // Optional defaults, recursion.
    {"Calls",
     "Function Total(ParamArray xs()) As Double\n"
     " Dim x\n"
     " For Each x In xs\n"
     "  Total = Total + x\n"
     " Next\n"
     "End Function\n"
     "Function Label(Optional prefix As String = \"item\", Optional n As Long = 1) As String\n"
     " Label = prefix & n\n"
     "End Function\n"
     "Sub Grow(ByRef s As String, ByRef a() As Long)\n"
     " s = s & \"+\"\n"
     " ReDim Preserve a(0 To UBound(a) + 1)\n"
     " a(UBound(a)) = Len(s)\n"
     "End Sub\n"
     "Function Depth(n As Long) As Long\n"
     " Dim text As String, kept(1 To 5) As Variant\n"
     " text = String(n, \"d\")\n"
     " kept(1) = text\n"
     " If n > 0 Then Depth = Depth(n - 1) + 1 Else Depth = 0\n"
     "End Function\n"
     "Sub Main()\n"
     " Dim s As String, a() As Long, i As Long, r As Double, steps As Long\n"
     " On Error Resume Next\n"
     " ReDim a(0 To 0)\n"
     " For i = 1 To 10\n"
     "  Grow s, a\n"
     "  steps = steps + 1\n"
     "  r = r + Total(1, 2, i) + Len(Label()) + Len(Label(\"p\", i)) + Depth(i)\n"
     "  steps = steps + 1\n"
     " Next\n"
     + std::string(kCheckAfterTheWork) +
     "Sub Check()\n"
     " Dim s As String, a() As Long\n"
     " ReDim a(0 To 0)\n"
     " Grow s, a: Grow s, a\n"
     " Debug.Print s; UBound(a); a(2); Total(1, 2.5, 3); Label(); Label(\"q\", 4); Depth(6)\n"
     "End Sub\n"},
    // Texts: building, Split, Join, Filter, Array, Replace, Mid, and a
    // Debug.Print line left open.
    {"Texts",
     "Dim words() As String\n"
     "Sub Main()\n"
     " Dim s As String, parts, kept, i As Long, j As String, steps As Long\n"
     " On Error Resume Next\n"
     " For i = 1 To 30\n"
     "  s = s & \"w\" & i & \" \"\n"
     "  steps = steps + 1\n"
     " Next\n"
     " parts = Split(Trim(s), \" \")\n"
     " steps = steps + 1\n"
     " kept = Filter(parts, \"1\")\n"
     " steps = steps + 1\n"
     " j = Join(kept, \",\")\n"
     " steps = steps + 1\n"
     " words = Split(j, \",\")\n"
     " steps = steps + 1\n"
     " s = Replace(s, \"w\", \"word\")\n"
     " steps = steps + 1\n"
     " Mid(s, 1, 4) = \"WORD\"\n"
     " steps = steps + 1\n"
     " s = UCase(s) & LCase(s) & StrReverse(s) & Space(10) & String(5, \"z\")\n"
     " steps = steps + 1\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " Check\n"
     " Debug.Print \"steps\";\n"
     " Debug.Print steps\n"
     "End Sub\n"
     "Sub Check()\n"
     " words = Split(\"a,b,c\", \",\")\n"
     " Debug.Print Join(words, \"-\"); UBound(Filter(words, \"b\")); Join(Array(1, \"x\", 2.5), \"|\")\n"
     " Debug.Print Replace(\"aXbXc\", \"X\", \"--\"); Format(1.5, \"0.00\");\n"
     " Debug.Print Left$(\"hello\", 2) & Mid$(\"hello\", 2, 3)\n"
     "End Sub\n"},
    // Errors raised with texts, trapped by a handler that takes nothing
    // (an error in a handler ends the run) and resumed after.
    {"HandlersAndResume",
     "Dim log As String\n"
     "Sub Fail(n As Long)\n"
     " Err.Raise 1000 + n, \"Fail\", \"failure number \" & n\n"
     "End Sub\n"
     "Function Described(n As Long) As String\n"
     " On Error Resume Next\n"
     " Fail n\n"
     " Described = Err.Description & \";\" & Err.Source\n"
     "End Function\n"
     "Sub Main()\n"
     " Dim i As Long, d As String, trapped As Long, steps As Long\n"
     " On Error GoTo Handler\n"
     " For i = 1 To 10\n"
     "  Fail i\n"
     " Next\n"
     " steps = steps + 1\n"
     " d = String(1000, \"e\") & Described(3)\n"
     " steps = steps + 1\n"
     " log = log & d\n"
     " steps = steps + 1\n"
     " Fail 11\n"
     " steps = steps + 1\n"
     " log = log & \"end\" & Described(4)\n"
     " steps = steps + 1\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " Debug.Print steps; trapped > 0\n"
     " Check\n"
     " Exit Sub\n"
     "Handler:\n"
     " trapped = trapped + 1\n"
     " Resume Next\n"
     "End Sub\n"
     "Sub Check()\n"
     " log = \"\"\n"
     " On Error GoTo H\n"
     " Fail 7\n"
     " Debug.Print log; Described(8)\n"
     " Exit Sub\n"
     "H:\n"
     " log = Err.Number & \" \" & Err.Description & \" \" & Err.Source\n"
     " Resume Next\n"
     "End Sub\n"},
    // Arrays: ReDim, ReDim Preserve, copies of arrays and records, For
    // Each over them, arrays in Variants.
    {"ArraysAndCopies",
     "Type Cell\n v As Variant\n s As String\n n(1 To 2) As Long\nEnd Type\n"
     "Dim grid() As Cell\n"
     "Dim nested As Variant\n"
     "Sub Main()\n"
     " Dim i As Long, copied() As Cell, x, total As Double, c As Cell, m() As Double, steps As Long\n"
     " On Error Resume Next\n"
     " ReDim grid(1 To 20)\n"
     " For i = 1 To 20\n"
     "  grid(i).v = Array(i, i * 2, \"t\" & i)\n"
     "  grid(i).s = String(i * 10, \"s\")\n"
     "  grid(i).n(2) = i\n"
     "  steps = steps + 1\n"
     " Next\n"
     " copied = grid\n"
     " ReDim Preserve copied(1 To 30)\n"
     " c = copied(5)\n"
     " steps = steps + 1\n"
     " For Each x In grid(4).v\n"
     "  total = total + Len(CStr(x))\n"
     " Next\n"
     " steps = steps + 1\n"
     " ReDim m(1 To 10, 1 To 10)\n"
     " m(3, 4) = 34\n"
     " ReDim Preserve m(1 To 10, 1 To 20)\n"
     " nested = Array(Array(1, 2), Array(m, grid(2).v), c.s)\n"
     " nested(1)(0)(3, 4) = 43\n"
     " Erase copied\n"
     " steps = steps + 1\n"
     + std::string(kCheckAfterTheWork) +
     "Sub Check()\n"
     " Dim c As Cell, more() As Cell, x, total As Long\n"
     " c.v = Array(1, 2, 3)\n"
     " c.s = \"cell\"\n"
     " c.n(1) = 9\n"
     " ReDim grid(1 To 3)\n"
     " grid(2) = c\n"
     " more = grid\n"
     " ReDim Preserve more(1 To 4)\n"
     " For Each x In more(2).v\n"
     "  total = total + x\n"
     " Next\n"
     " nested = Array(more(2).v, Array(\"a\", more(2).s))\n"
     " Debug.Print total; more(2).s; more(2).n(1); UBound(more); nested(1)(1); nested(0)(2)\n"
     "End Sub\n"},
    // Jumps: GoTo skipping items and leaving two loops at once, a GoSub
    // routine that grows texts, a handler resuming at a label inside a
    // loop.
    {"JumpsAndGoSub",
     "Dim log As String\n"
     "Sub Main()\n"
     " Dim i As Long, j As Long, s As String, steps As Long, parts() As String\n"
     " On Error GoTo Handler\n"
     " ReDim parts(1 To 12)\n"
     " For i = 1 To 12\n"
     "  If i Mod 3 = 0 Then GoTo NextI\n"
     "  For j = 1 To 2\n"
     "   If i = 11 And j = 2 Then GoTo Done\n"
     "  Next\n"
     "  GoSub Grow\n"
     "  steps = steps + 1\n"
     "NextI:\n"
     " Next\n"
     "Done:\n"
     " On Error GoTo Retry\n"
     " For i = 1 To 3\n"
     "  steps = steps + 1\n"
     "  s = s & String(100, \"r\")\n"
     "  If i = 2 Then Err.Raise 5\n"
     "Cont:\n"
     " Next\n"
     " GoTo Finish\n"
     "Grow:\n"
     " parts(i) = String(100, \"p\") & i\n"
     " log = log & parts(i)\n"
     " Return\n"
     "Handler:\n"
     " Resume Next\n"
     "Retry:\n"
     " Resume Cont\n"
     "Finish:\n"
     + std::string(kCheckAfterTheWork) +
     "Sub Check()\n"
     " Dim i As Long, t As String\n"
     " log = \"\"\n"
     " For i = 1 To 6\n"
     "  If i = 2 Then GoTo Skip\n"
     "  GoSub Add\n"
     "Skip:\n"
     " Next\n"
     " Debug.Print log; Len(t)\n"
     " Exit Sub\n"
     "Add:\n"
     " log = log & i\n"
     " t = t & String(10, \"x\")\n"
     " Return\n"
     "End Sub\n"},
    // A handler at a label inside a loop: error 5, raised after a numbered
    // line or on one, is counted with its Erl and left by Resume to the
    // label before Next or by On Error GoTo -1 and a GoTo (the handler is
    // armed again on every item); any other error (the refusal) runs its
    // statement again, once on an item. Main prints what it counted after its checks' mark;
    // Check runs such a loop with nothing refused.
    {"HandlerInsideALoopWithErl",
     "Sub Main()\n"
     " Dim i As Long, steps As Long, log As String, s As String, errs As Long, erls As Long, tries As Long\n"
     " For i = 1 To 6\n"
     "  On Error GoTo Inner\n"
     "  tries = 0\n"
     "  GoTo Work\n"
     "Inner:\n"
     "  If Err.Number = 5 Then\n"
     "   errs = errs + 1\n"
     "   erls = erls + Erl\n"
     "   If i Mod 2 = 0 Then Resume Cont\n"
     "   On Error GoTo -1\n"
     "   GoTo Cont\n"
     "  End If\n"
     "  tries = tries + 1\n"
     "  If tries < 2 Then Resume\n"
     "  Resume Cont\n"
     "Work:\n"
     "10 s = s & String(50, \"w\") & i\n"
     "  If i Mod 3 = 0 Then Err.Raise 5\n"
     "20 log = log & i: If i = 4 Then Err.Raise 5\n"
     "  steps = steps + 1\n"
     "Cont:\n"
     " Next\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " Check\n"
     " Debug.Print steps; log; errs; erls; Len(s)\n"
     "End Sub\n"
     "Sub Check()\n"
     " Dim i As Long, n As Long, at As Long, t As String\n"
     " On Error GoTo Missed\n"
     " For i = 1 To 4\n"
     "100 t = t & String(i, \"c\")\n"
     "  If i Mod 2 = 1 Then Err.Raise 5\n"
     "  t = t & \"-\"\n"
     "  GoTo NextI\n"
     "Missed:\n"
     "  n = n + 1\n"
     "  at = at + Erl\n"
     "  Resume NextI\n"
     "NextI:\n"
     " Next\n"
     " Debug.Print t; n; at; Err.Number\n"
     "End Sub\n"},
    // Null, Currency, Decimal and date literals in arrays, records and
    // texts, each statement tried again once after a refusal: a refused
    // ReDim Preserve keeps the Currency array as it was, a refused join
    // leaves the text as it was, so that Main's lines are those of a run
    // with nothing refused.
    {"VariantKinds",
     "Type Price\n net As Currency\n tax As Variant\nEnd Type\n"
     "Dim prices() As Price\n"
     "Sub Main()\n"
     " Dim i As Long, t As Long, steps As Long, c() As Currency, v() As Variant, s As String, total As Currency\n"
     " On Error Resume Next\n"
     " For t = 1 To 2\n"
     "  Err.Clear: ReDim c(1 To 20)\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " For t = 1 To 2\n"
     "  Err.Clear: ReDim v(1 To 20)\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " For t = 1 To 2\n"
     "  Err.Clear: ReDim prices(1 To 5)\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " For i = 1 To 20\n"
     "  c(i) = i * 0.1@\n"
     "  For t = 1 To 2\n"
     "   Err.Clear: v(i) = IIf(i Mod 3 = 0, Null, CDec(i) / 7)\n"
     "   If Err.Number = 0 Then Exit For\n"
     "  Next\n"
     "  For t = 1 To 2\n"
     "   Err.Clear: s = s & (v(i) & \"\") & \";\"\n"
     "   If Err.Number = 0 Then Exit For\n"
     "  Next\n"
     "  steps = steps + 1\n"
     " Next\n"
     " For i = 1 To 5\n"
     "  For t = 1 To 2\n"
     "   Err.Clear: prices(i).net = c(i * 4): prices(i).tax = IIf(i = 2, Null, prices(i).net * 0.2)\n"
     "   If Err.Number = 0 Then Exit For\n"
     "  Next\n"
     " Next\n"
     " For t = 1 To 2\n"
     "  Err.Clear: ReDim Preserve c(1 To 40)\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " For i = 1 To UBound(c)\n"
     "  total = total + c(i)\n"
     " Next\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " Check\n"
     " Debug.Print steps; total; Len(s); Left(s, 40); UBound(c); IsNull(prices(2).tax); prices(5).tax;"
     " TypeName(v(1)); #2/3/2021# + c(20)\n"
     "End Sub\n"
     "Sub Check()\n"
     " Dim d, s As String, a() As Variant, c As Currency\n"
     " d = CDec(\"1\") / 3\n"
     " s = \"x\" & Null & d\n"
     " c = 0.1 + 0.2\n"
     " a = Array(Null, c, #1/2/2020#)\n"
     " Debug.Print s; IsNull(a(0)); a(1); a(2); TypeName(a(1))\n"
     "End Sub\n"},
    // File statements, each tried again once after a refusal: a statement
    // that failed left its file as it was, so that the second try writes
    // the line once; Main's checks read back what it wrote. Check finds
    // no file of Main's run still open or held.
    {"FileStatements",
     "Sub Main()\n"
     " Dim f As Integer, i As Long, t As Long, steps As Long, s As String, l As Long, d As Double, total As Double\n"
     " On Error Resume Next\n"
     " f = FreeFile\n"
     " For t = 1 To 2\n"
     "  Err.Clear: Open \"trap.txt\" For Output As #f\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " steps = steps + 1\n"
     " For i = 1 To 12\n"
     "  For t = 1 To 2\n"
     "   Err.Clear: Print #f, \"line\"; i, String(i, \"p\"); Spc(2); i / 4\n"
     "   If Err.Number = 0 Then Exit For\n"
     "  Next\n"
     "  For t = 1 To 2\n"
     "   Err.Clear: Write #f, \"w\" & i, i * 0.5, i Mod 2 = 0\n"
     "   If Err.Number = 0 Then Exit For\n"
     "  Next\n"
     "  steps = steps + 1\n"
     " Next\n"
     " For t = 1 To 2\n"
     "  Err.Clear: Close #f\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " For t = 1 To 2\n"
     "  Err.Clear: Open \"trap.bin\" For Binary As #f\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " For i = 1 To 8\n"
     "  For t = 1 To 2\n"
     "   Err.Clear: Put #f, 16 * i - 15, i * 3\n"
     "   If Err.Number = 0 Then Exit For\n"
     "  Next\n"
     "  For t = 1 To 2\n"
     "   Err.Clear: Put #f, 16 * i - 11, \"b\" & String(i Mod 4, \"q\")\n"
     "   If Err.Number = 0 Then Exit For\n"
     "  Next\n"
     "  steps = steps + 1\n"
     " Next\n"
     " Close\n"
     " For t = 1 To 2\n"
     "  Err.Clear: FileCopy \"trap.txt\", \"copy.txt\"\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " For t = 1 To 2\n"
     "  Err.Clear: Name \"copy.txt\" As \"named.txt\"\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " steps = steps + 1\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " Open \"trap.txt\" For Input As #1\n"
     " Do While Not EOF(1)\n"
     "  Line Input #1, s\n"
     "  l = l + 1: total = total + Len(s)\n"
     " Loop\n"
     " Debug.Print l; total; LOF(1)\n"
     " Close #1\n"
     " Open \"trap.txt\" For Input As #1\n"
     " Line Input #1, s\n"
     " Debug.Print s\n"
     " Input #1, s, d, t\n"
     " Debug.Print s; d; t\n"
     " Close #1\n"
     " Open \"trap.bin\" For Binary As #1\n"
     " total = 0\n"
     " For i = 1 To 8\n"
     "  Get #1, 16 * i - 15, t\n"
     "  s = Space(1 + i Mod 4)\n"
     "  Get #1, 16 * i - 11, s\n"
     "  total = total + t: Debug.Print s;\n"
     " Next\n"
     " Debug.Print total; LOF(1)\n"
     " Close #1\n"
     " Debug.Print FileLen(\"named.txt\"); Dir(\"copy.txt\") = \"\"; steps\n"
     "End Sub\n"
     "Sub Check()\n"
     " Dim s As String\n"
     " Debug.Print FreeFile\n"
     " Open \"trap.txt\" For Append As #1\n"
     " Print #1, \"after\"\n"
     " Close #1\n"
     " Open \"check.txt\" For Output As #1\n"
     " Print #1, \"c\"; 1.5\n"
     " Close #1\n"
     " Open \"check.txt\" For Input As #1\n"
     " Line Input #1, s\n"
     " Close #1\n"
     " Debug.Print s; FileLen(\"check.txt\")\n"
     " Kill \"check.txt\"\n"
     " Debug.Print Dir(\"check.*\") = \"\"\n"
     "End Sub\n"},
    // After each refused statement, what it targeted is as it was: an
    // array after ReDim Preserve, a text after "&", a fixed-length text
    // after a store; the checks read them without a charge, and Main
    // fails (in every run, the one that refuses nothing too) when one of
    // them found a change.
    {"TargetsAsTheyWereAfterARefusal",
     "Dim a() As Long, s As String, fx As String * 6\n"
     "Sub Main()\n"
     " Dim i As Long, n As Long, k As Long, bad As Long, steps As Long, t As Long\n"
     " On Error Resume Next\n"
     " For t = 1 To 2\n"
     "  Err.Clear\n"
     "  ReDim a(1 To 1): a(1) = 1: s = \"abc\": fx = \"fixed\"\n"
     "  If Err.Number = 0 Then Exit For\n"
     " Next\n"
     " For i = 1 To 24\n"
     "  n = UBound(a)\n"
     "  Err.Clear\n"
     "  ReDim Preserve a(1 To n * 2)\n"
     "  If Err.Number = 0 Then\n"
     "   a(UBound(a)) = UBound(a)\n"
     "  ElseIf UBound(a) <> n Or a(1) <> 1 Or a(n) <> n Then\n"
     "   bad = bad + 1\n"
     "  End If\n"
     "  k = Len(s)\n"
     "  Err.Clear\n"
     "  s = s & \"y\" & s\n"
     "  If Err.Number <> 0 Then If Len(s) <> k Or AscW(s) <> 97 Then bad = bad + 1\n"
     "  Err.Clear\n"
     "  fx = Mid(s, i, 7)\n"
     "  If Err.Number <> 0 Then If Len(fx) <> 6 Then bad = bad + 1\n"
     "  steps = steps + 1\n"
     " Next\n"
     " Erase a\n"
     " s = \"\"\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " If bad <> 0 Then Err.Raise 1000 + bad\n"
     " Check\n"
     " Debug.Print steps\n"
     "End Sub\n"
     "Sub Check()\n"
     " ReDim Preserve a(1 To 3)\n"
     " a(3) = 3\n"
     " s = \"\"\n"
     " s = s & \"ok\" & a(3)\n"
     " fx = s\n"
     " Debug.Print s; UBound(a); \"[\" & fx & \"]\"\n"
     "End Sub\n"},
};

INSTANTIATE_TEST_SUITE_P(ChargeRefusal, TrappedRefusals, ::testing::ValuesIn(kTrapping), vbatest::RowName<TrapRow>);

// Collections and arguments given by name. A statement that fails leaves
// the collection it targets as it was: Main compares each collection's
// signature before and after every Add and Remove that failed, and counts
// in a module variable (a Long: counting takes no charge) each time it
// found one changed; Check prints the count, which must stay 0.
const TrapRow kCollectionTrapping[] = {
    {"CollectionsAsBeforeAfterARefusedAddOrRemove",
     "Dim changed As Long\n"
     "Dim kept As New Collection\n"
     "Function Signature(c As Collection) As String\n"
     " Dim x, s As String\n"
     " s = c.Count & \":\"\n"
     " For Each x In c\n"
     "  s = s & Len(x) & \",\"\n"
     " Next\n"
     " Signature = s\n"
     "End Function\n"
     "Sub Compare(before As String, c As Collection)\n"
     " Dim after As String\n"
     " Err.Clear\n"
     " after = Signature(c)\n"
     " If Err.Number = 0 Then If after <> before Then changed = changed + 1\n"
     "End Sub\n"
     "Sub Main()\n"
     " Dim c As New Collection, i As Long, steps As Long, before As String, failed As Boolean\n"
     " On Error Resume Next\n"
     " For i = 1 To 14\n"
     "  Err.Clear\n"
     "  before = Signature(c)\n"
     "  If Err.Number = 0 Then\n"
     "   If i Mod 3 = 0 Then\n"
     "    c.Add Key:=\"k\" & i, Item:=String(i * 4000, \"x\"), Before:=1\n"
     "   Else\n"
     "    c.Add String(i * 4000, \"y\"), \"K\" & (i - i Mod 2)\n"
     "   End If\n"
     "   failed = Err.Number <> 0\n"
     "   If failed Then Compare before, c\n"
     "  End If\n"
     "  steps = steps + 1\n"
     "  If i Mod 4 = 0 Then\n"
     "   Err.Clear\n"
     "   before = Signature(c)\n"
     "   If Err.Number = 0 Then\n"
     "    c.Remove Index:=\"k\" & (i - 2)\n"
     "    If Err.Number <> 0 Then Compare before, c\n"
     "   End If\n"
     "  End If\n"
     "  kept.Add c.Count\n"
     "  steps = steps + 1\n"
     " Next\n"
     " Set c = Nothing\n"
     " kept.Add kept\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " c.Add \"a\", \"A\"\n"
     " c.Add Item:=\"b\", Before:=\"a\"\n"
     " Debug.Print Signature(c); c(1); c(\"A\"); changed; steps\n"
     "End Sub\n"
     "Sub Check()\n"
     " Dim c As New Collection, x, s As String\n"
     " c.Add 1, \"one\"\n"
     " c.Add 2, After:=1\n"
     " For Each x In c\n"
     "  s = s & x\n"
     "  If x = 1 Then c.Remove \"ONE\"\n"
     " Next\n"
     " Set kept = Nothing\n"
     " Debug.Print s; c.Count; kept.Count; changed\n"
     "End Sub\n"},
    {"CollectionsOfArraysAndCyclesWithNamedArguments",
     "Dim ring As Collection\n"
     "Function Filled(Optional Count As Long = 3, Optional Width As Long = 10, Optional Tag) As Collection\n"
     " Dim c As New Collection, i As Long, a() As Double\n"
     " For i = 1 To Count\n"
     "  ReDim a(1 To Width)\n"
     "  a(1) = i\n"
     "  c.Add a, IIf(IsMissing(Tag), \"t\", Tag) & i\n"
     " Next\n"
     " Set Filled = c\n"
     "End Function\n"
     "Sub Main()\n"
     " Dim c As Collection, i As Long, steps As Long, x, total As Double\n"
     " On Error Resume Next\n"
     " For i = 1 To 12\n"
     "  Set c = Filled(Width:=i * 200, Count:=4)\n"
     "  steps = steps + 1\n"
     "  c.Add c\n"
     "  Set ring = New Collection\n"
     "  ring.Add c, Key:=\"c\"\n"
     "  c.Add ring\n"
     "  steps = steps + 1\n"
     "  For Each x In c\n"
     "   If IsArray(x) Then total = total + x(1)\n"
     "  Next\n"
     "  steps = steps + 1\n"
     " Next\n"
     " On Error GoTo 0\n"
     " Debug.Print\n"
     " Set c = Filled(Tag:=\"q\")\n"
     " Debug.Print c.Count; c(\"q2\")(1); UBound(c.Item(Index:=3)); steps\n"
     "End Sub\n"
     "Sub Check()\n"
     " Dim c As Collection\n"
     " Set c = Filled(2, Tag:=\"z\")\n"
     " Set ring = Nothing\n"
     " Debug.Print c.Count; c(\"Z2\")(1)\n"
     "End Sub\n"},
};

INSTANTIATE_TEST_SUITE_P(Collections, TrappedRefusals, ::testing::ValuesIn(kCollectionTrapping),
                         vbatest::RowName<TrapRow>);

}  // namespace
