// The interpreter on small macros: each row runs Main of one module
// against a probe object (the application object: its members are the
// macro's globals) and compares what the macro reported through it.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "vba/front/parser.h"
#include "vba/host/errors.h"
#include "vba/interp/interp.h"
#include "vba/tests/macro_run.h"

namespace {

using compat_vba::RunEnd;
using compat_vba::RunFailure;
using vbatest::ExpectReports;
using vbatest::Fixture;
using vbatest::MacroRow;
using vbatest::RowName;

// A row needs nothing but its module's text and the reports it should make. Child, Pair and Report
// are not declared in the rows: they are members of the probe object.
class Macros : public ::testing::TestWithParam<MacroRow> {};

TEST_P(Macros, ReportWhatTheLanguageGives) { ExpectReports(GetParam()); }

// Some rows, traced. CLng rounds a half to the even neighbour, so CLng(2.5) is 2 and CLng(3.5) is
// 4, which opens "24-732.5". In DoLoopsTestBeforeAndAfter n goes 2, 4, 6, then down to 2, then up
// to 9, and Do Until True never enters its body. ForWithStepAndExit ends with i still 3, as Exit
// For leaves the counter alone. HugeArrayIsOutOfMemory asks for 20,000,000 numbers of 8 bytes, 160
// million bytes, and then gives the same variable two small dimensions, so the refused ReDim must
// leave it usable.
const MacroRow kMacros[] = {
    {"Recursion",
     "Function F(n As Long) As Long\n If n <= 1 Then F = 1 Else F = n * F(n - 1)\nEnd Function\n"
     "Sub Main()\n Report CStr(F(10))\nEnd Sub\n",
     "3628800"},
    {"ArraysWithAnyLowerBound",
     "Sub Main()\n Dim a(2 To 4) As Long, i As Long, s As String, v\n"
     " For i = LBound(a) To UBound(a)\n  a(i) = i * i\n Next i\n"
     " For Each v In a\n  s = s & v & \",\"\n Next\n Report s\n Report LBound(a) & \" \" & UBound(a)\nEnd Sub\n",
     "4,9,16,|2 4"},
    {"ReDimPreserveKeepsTheElements",
     "Sub Main()\n Dim a() As Double\n ReDim a(1 To 2)\n a(2) = 1.5\n ReDim Preserve a(1 To 3)\n a(3) = 2\n"
     " Report a(2) + a(3) & \" \" & UBound(a)\nEnd Sub\n",
     "3.5 3"},
    {"ForWithStepAndExit",
     "Sub Main()\n Dim i As Integer, s As String\n For i = 10 To 1 Step -3\n  s = s & i & \",\"\n Next\n"
     " For i = 1 To 100\n  If i = 3 Then Exit For\n Next\n Report s & i\nEnd Sub\n",
     "10,7,4,1,3"},
    {"DoLoopsTestBeforeAndAfter",
     "Sub Main()\n Dim n As Long\n Do While n < 5\n  n = n + 2\n Loop\n Report CStr(n)\n"
     " Do\n  n = n - 1\n Loop Until n <= 2\n Report CStr(n)\n Do\n  n = n + 1\n  If n = 9 Then Exit Do\n Loop\n"
     " Report CStr(n)\n Do Until True\n  n = 0\n Loop\n Report CStr(n)\nEnd Sub\n",
     "6|2|9|9"},
    {"IfElseIfElseBlockAndOneLine",
     "Sub Main()\n Dim k As Long\n For k = 1 To 3\n  If k = 1 Then\n   Report \"one\"\n  ElseIf k = 2 Then\n"
     "   Report \"two\"\n  Else\n   Report \"many\"\n  End If\n Next\n If k > 3 Then Report \"after\": Report \"too\" Else Report \"no\"\n"
     "End Sub\n",
     "one|two|many|after|too"},
    {"WithSetsAndReadsMembers",
     "Sub Main()\n With Child(1)\n  .Count = 4\n  Report CStr(.Count + 1)\n End With\n Dim c As Object\n"
     " Set c = Child(2)\n c.Count = 7\n Report CStr(Child(2).Count)\nEnd Sub\n",
     "5|7"},
    {"ByRefSharesByValCopies",
     "Sub Bump(ByRef x As Long, ByVal y As Long)\n x = x + 1\n y = y + 1\nEnd Sub\n"
     "Sub Main()\n Dim a As Long, b As Long\n a = 1: b = 1\n Bump a, b\n Call Bump(a, b)\n Report a & \",\" & b\nEnd Sub\n",
     "3,1"},
    {"OutArgumentsReachVariables",
     "Sub Main()\n Dim a As String, b As String\n Pair a, b\n Report a & b\nEnd Sub\n", "leftright"},
    {"ConversionsAndTexts",
     "Sub Main()\n Const Name = \"torva\"\n Report UCase(Mid(Name, 2, 3)) & Len(Name)\n"
     " Report CLng(2.5) & CLng(3.5) & CLng(\"-7\") & Abs(-3) & Abs(-2.5)\n Report CStr(CDbl(\"1.25\") * 2)\n"
     " Report CStr(7 \\ 2) & (7 Mod 3) & (2 ^ 10) & (1 / 4)\nEnd Sub\n",
     "ORV5|24-732.5|2.5|3110240.25"},
    {"ModuleVariablesAndFunctionsAcrossCalls",
     "Dim total As Long\nPrivate Sub Add(n As Long)\n total = total + n\nEnd Sub\n"
     "Sub Main()\n Dim i As Long\n For i = 1 To 4\n  Add i\n Next\n Report CStr(total)\nEnd Sub\n",
     "10"},
    {"ResumeNextLeavesEachErrorsNumber",
     "Sub Main()\n Dim x, t As Object, k As Integer, a(1 To 2) As Long, o As Object\n On Error Resume Next\n"
     " x = 1 / 0\n Report CStr(Err.Number)\n Err.Clear\n Set t = Child(5)\n Report CStr(Err.Number)\n"
     " Child(1).Nope = 1\n Report Err.Number & \" \" & Err.Description\n k = 32767\n k = k + 1\n Report CStr(Err.Number)\n"
     " a(3) = 1\n Report CStr(Err.Number)\n x = \"abc\" * 2\n Report CStr(Err.Number)\n o.Count = 1\n"
     " Report CStr(Err.Number)\n Err.Raise 1234, \"Probe\", \"mine\"\n Report Err.Number & \" \" & Err.Description\nEnd Sub\n",
     "11|-2147024809|438 Object doesn't support this property or method|6|9|13|91|1234 mine"},
    {"GoToHandlerAndResumeNext",
     "Sub Main()\n On Error GoTo Fail\n Report \"before\"\n Report CStr(1 / 0)\n Report \"after\"\n Exit Sub\n"
     "Fail:\n Report \"handled \" & Err.Number\n Resume Next\nEnd Sub\n",
     "before|handled 11|after"},
    {"AnErrorInACalleeReachesTheCallersHandler",
     "Sub Inner()\n Dim a(1 To 1) As Long\n a(2) = 0\n Report \"not here\"\nEnd Sub\n"
     "Sub Main()\n On Error Resume Next\n Inner\n Report CStr(Err.Number)\n On Error GoTo 0\n Report CStr(Err.Number)\nEnd Sub\n",
     "9|0"},
    {"UnboundedRecursionIsOutOfStack",
     "Sub Deeper(n As Long)\n Deeper n + 1\nEnd Sub\nSub Main()\n On Error Resume Next\n Deeper 1\n Report CStr(Err.Number)\nEnd Sub\n",
     "28"},
    {"HugeArrayIsOutOfMemory",
     "Sub Main()\n Dim big() As Double\n On Error Resume Next\n ReDim big(1 To 20000000)\n Report CStr(Err.Number)\n"
     " ReDim big(1 To 3, 1 To 2)\n Report CStr(UBound(big, 2))\nEnd Sub\n",
     "7|2"},
    // Bounds at the ends of the Long range: nothing past them is computed.
    {"ReDimPreserveAtTheEndsOfTheLongRange",
     "Sub Main()\n Dim a(), b()\n ReDim a(2147483647 To 2147483647)\n a(2147483647) = 5\n"
     " ReDim Preserve a(2147483647 To 2147483647)\n Report a(2147483647) & \" \" & UBound(a)\n"
     " ReDim b(-2147483648 To -2147483647)\n b(-2147483647) = 6\n ReDim Preserve b(-2147483648 To -2147483646)\n"
     " Report b(-2147483647) & \" \" & LBound(b)\n For Each x In a\n  Report CStr(x)\n Next\nEnd Sub\n",
     "5 2147483647|6 -2147483648|5"},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, Macros, ::testing::ValuesIn(kMacros), RowName<MacroRow>);

// Each source reports "reached" before it fails, because the test expects exactly that log from
// every row.
struct FailureRow {
  const char* name;
  const char* source;
  // Signed, because errors from the automation side keep their HRESULT as the number: 80070057 in
  // hex, an invalid argument, reads as -2147024809 in 32 signed bits.
  int32_t number;
  const char* procedure;
  int line;
};

class UntrappedErrors : public ::testing::TestWithParam<FailureRow> {};

// The run ends at the error and tells where it was raised.
TEST_P(UntrappedErrors, EndTheRunAndSayWhere) {
  Fixture f;
  // The run fills this in when it fails; the result alone only says that it did.
  RunFailure failure;
  ASSERT_EQ(f.Run(GetParam().source, &failure), RunEnd::Failed);
  EXPECT_EQ(failure.number, GetParam().number);
  EXPECT_EQ(failure.procedure, GetParam().procedure);
  EXPECT_EQ(failure.line, GetParam().line);
  // Checks both sides of the error: the statement before it ran, and no report came after it,
  // since a second one would show behind a bar.
  EXPECT_EQ(f.Log(), "reached");
  EXPECT_FALSE(failure.description.empty());
}

const FailureRow kFailures[] = {
    {"DivisionInMain", "Sub Main()\n Report \"reached\"\n x = 1 / 0\n Report \"not\"\nEnd Sub\n", 11, "Module1.Main", 3},
    {"InACallee",
     "Sub Main()\n Report \"reached\"\n Helper\n Report \"not\"\nEnd Sub\nSub Helper()\n Child(9).Count = 1\nEnd Sub\n",
     -2147024809, "Module1.Helper", 7},
    {"AfterACallReturned",
     "Function One() As Long\n One = 1\nEnd Function\nSub Main()\n Report \"reached\"\n x = One() / 0\nEnd Sub\n", 11,
     "Module1.Main", 6},
    {"NoSuchMemberOfTheApplication", "Sub Main()\n Report \"reached\"\n Child(1).Foo = 1\nEnd Sub\n", 438,
     "Module1.Main", 3},
    {"ErrorInTheHandler",
     "Sub Main()\n On Error GoTo H\n Report \"reached\"\n x = 1 / 0\n Exit Sub\nH:\n Err.Raise 77\nEnd Sub\n", 77,
     "Module1.Main", 7},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, UntrappedErrors, ::testing::ValuesIn(kFailures), RowName<FailureRow>);

TEST(InterpreterCompile, SyntaxErrorsNameTheModuleAndLine) {
  // In turn: an expression that breaks off, a block If without its End If, a jump to a label that
  // doesn't exist, and a member with a leading dot outside any With block. The last two need more
  // than the shape of one line to be refused.
  for (const char* source : {"Sub Main()\n x = (1 +\nEnd Sub\n", "Sub Main()\n If x Then\nEnd Sub\n",
                             "Sub Main()\n On Error GoTo Nowhere\nEnd Sub\n", "Sub Main()\n .Count = 1\nEnd Sub\n"}) {
    try {
      // No application object is given: these errors have to come from the text alone.
      compat_vba::Compile({{"Demo", source}}, nullptr);
      // Reached only if Compile did not throw. It records the failure without leaving the loop, so
      // the remaining sources are still tried.
      ADD_FAILURE() << "compiled: " << source;
    } catch (const compat_vba::RuntimeError& e) {
      EXPECT_EQ(e.number, compat_vba::ErrorNumber(compat_vba::VbaError::kSyntax));
      EXPECT_NE(e.description.find("Demo"), std::string::npos) << e.description;
      EXPECT_NE(e.description.find("line"), std::string::npos) << e.description;
    }
  }
}

// Main and Other qualify, in the order they stand in the module. Hidden is private, Takes wants an
// argument and F is a function, so each of the three breaks one of the conditions.
TEST(InterpreterCompile, RunnableMacrosArePublicSubsWithoutParameters) {
  const char* source =
      "Sub Main()\nEnd Sub\nPrivate Sub Hidden()\nEnd Sub\nPublic Sub Other()\nEnd Sub\n"
      "Sub Takes(x)\nEnd Sub\nFunction F()\nEnd Function\n";
  EXPECT_EQ(compat_vba::RunnableProcedures(source), (std::vector<std::string>{"Main", "Other"}));
  // A module that doesn't parse gives an empty list and no exception, so a caller can ask about
  // unfinished text.
  EXPECT_TRUE(compat_vba::RunnableProcedures("Sub Main(\n").empty());
}

// A Break ends a loop that never yields at its next pass; Stop ends the
// run like a Break, after what came before it.
TEST(InterpreterRun, BreakAndStopEndTheRun) {
  Fixture f;
  // The host lets 1000 polls pass and breaks at the next one, hence the 1001 below. A loop with an
  // empty body is the hardest case, as it has no statement of its own that could poll.
  f.host.breakAfter = 1000;
  EXPECT_EQ(f.Run("Sub Main()\n Do: Loop\nEnd Sub\n"), RunEnd::Ended);
  EXPECT_EQ(f.host.polls, 1001);
  EXPECT_EQ(f.host.serves, 1001);  // the sent messages had their turn at every poll
  // Turns the break off again. The host is shared by both runs, and the second has to end through
  // its Stop statement instead.
  f.host.breakAfter = -1;
  EXPECT_EQ(f.Run("Sub Main()\n Report \"a\"\n Stop\n Report \"b\"\nEnd Sub\n"), RunEnd::Ended);
  // The log belongs to the fixture and covers both runs; the first reported nothing, so "a" is
  // from the second, and "b" after Stop never came.
  EXPECT_EQ(f.Log(), "a");
}

// The same macro runs twice on one fixture, first with the host confirming and then cancelling. OK
// and Yes come back as 1 and 6, Cancel and No as 2 and 7, so the buttons asked for decide which
// number the host's yes or no turns into. Log and shown texts add up over both runs.
TEST(InterpreterRun, MessageBoxTellsConfirmedFromCancelled) {
  Fixture f;
  const char* source = "Sub Main()\n Report CStr(MsgBox(\"Go?\", vbOKCancel))\n Report CStr(MsgBox(\"Sure?\", vbYesNo))\nEnd Sub\n";
  ASSERT_EQ(f.Run(source), RunEnd::Completed);
  f.host.confirm = false;
  ASSERT_EQ(f.Run(source), RunEnd::Completed);
  EXPECT_EQ(f.Log(), "1|6|2|7");
  EXPECT_EQ(f.host.shown, (std::vector<std::string>{"Go?", "Sure?", "Go?", "Sure?"}));
}

// A run started while another waits in DoEvents keeps its own Err and
// frames: the outer run's trapped error and variables are intact.
TEST(InterpreterRun, ANestedRunLeavesTheOuterRunsStateAlone) {
  Fixture f;
  const char* source =
      "Sub Nested()\n On Error Resume Next\n x = CLng(\"no\")\n Report \"nested \" & Err.Number\n Err.Clear\nEnd Sub\n"
      "Sub Main()\n Dim keep As Long\n keep = 5\n On Error Resume Next\n x = 1 / 0\n DoEvents\n"
      " Report Err.Number & \" \" & keep\nEnd Sub\n";
  // The hook runs in the middle of Main, at its DoEvents. By then Run has set f.program, so the
  // nested run uses the same compiled program and the same host as the outer one, which is what
  // makes shared state possible to detect.
  f.host.onDoEvents = [&f] {
    EXPECT_EQ(compat_vba::RunProcedure(*f.program, "Module1", "Nested", f.host, nullptr), RunEnd::Completed);
  };
  ASSERT_EQ(f.Run(source), RunEnd::Completed);
  // Nested ends with Err.Clear. If the two runs shared one Err, the outer report would show 0 or
  // 13 in place of its own 11, and a mix-up of frames would lose the 5.
  EXPECT_EQ(f.Log(), "nested 13|11 5");
}

TEST(InterpreterRun, AProcedureThatCannotRunFails) {
  Fixture f;
  RunFailure failure;
  // Missing is not in the module at all; Takes is there but wants an argument that nobody
  // supplies. Both come back as a failed run with number 35, not as an exception.
  for (const char* proc : {"Missing", "Takes"}) {
    EXPECT_EQ(f.Run("Sub Takes(x)\nEnd Sub\n", &failure, proc), RunEnd::Failed);
    EXPECT_EQ(failure.number, 35);
  }
}

// An event handler is found by name in any module and letter case, takes
// the event's texts as its arguments, and runs only with as many
// parameters as texts; without one nothing runs.
TEST(InterpreterRun, EventHandlersTakeTheEventsTexts) {
  Fixture f;
  // The handler sits in the second module and is written in other letter case than the name asked
  // for below, so finding it takes a search through the modules that ignores case. The private one
  // in the same module takes one parameter, to rule out the count as the reason it is passed over.
  f.program = compat_vba::Compile(
      {{"Module1", "Sub Main()\nEnd Sub\n"},
       {"Handlers", "Private Sub Application_Other(a)\n Report \"private\"\nEnd Sub\n"
                    "Public Sub application_onevent(ByVal ReasonStr As String, OptionStr)\n"
                    " Report ReasonStr & \"/\" & OptionStr\n OptionStr = \"changed\"\nEnd Sub\n"}},
      &f.probe);
  RunFailure failure;
  EXPECT_EQ(compat_vba::RunEventHandler(*f.program, "Application_OnEvent", {"SweepEnd", "PN"}, f.host, &failure),
            RunEnd::Completed);
  // One text for a handler with two parameters: the result is Missing, the same as for a handler
  // that doesn't exist, and not a failed run.
  EXPECT_EQ(compat_vba::RunEventHandler(*f.program, "Application_OnEvent", {"RQS"}, f.host, &failure),
            RunEnd::Missing);
  EXPECT_EQ(compat_vba::RunEventHandler(*f.program, "Application_Other", {"x"}, f.host, &failure), RunEnd::Missing);
  EXPECT_EQ(compat_vba::RunEventHandler(*f.program, "Application_Nothing", {}, f.host, &failure), RunEnd::Missing);
  // The single entry shows that none of the three later calls ran any code.
  EXPECT_EQ(f.Log(), "SweepEnd/PN");
}

// Memory that runs out in a statement is its Out of memory error: trapped
// like any other, or ending the run where it happened.
TEST(InterpreterRun, MemoryThatRunsOutIsOutOfMemory) {
  Fixture f;
  // Stands in for an allocation that fails inside a statement. The C++ exception has to become a
  // VBA error on its way through the interpreter, for On Error to see it.
  f.host.onDoEvents = [] { throw std::bad_alloc(); };
  ASSERT_EQ(f.Run("Sub Main()\n On Error Resume Next\n DoEvents\n Report CStr(Err.Number)\nEnd Sub\n"),
            RunEnd::Completed);
  EXPECT_EQ(f.Log(), "7");
  RunFailure failure;
  // The hook is still set, so the same DoEvents fails again, this time with no handler to trap it.
  ASSERT_EQ(f.Run("Sub Main()\n Report \"reached\"\n DoEvents\nEnd Sub\n", &failure), RunEnd::Failed);
  EXPECT_EQ(failure.number, 7);
  EXPECT_EQ(failure.description, "Out of memory");
  EXPECT_EQ(failure.line, 3);
}

// Adds nothing between the copies, so a unit has to bring its own blanks or line ends; zero times
// gives an empty text. Reserving the whole size first avoids growing the text again and again over
// up to 200,000 copies.
std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t k = 0; k < times; ++k) out += unit;
  return out;
}

struct ChainRow {
  const char* name;
  // A function and not a finished text: the table is built when the program starts, and the long
  // texts are made only when their test runs.
  std::function<std::string()> expression;
  const char* reported;
};

class LongChains : public ::testing::TestWithParam<ChainRow> {};

// Chains of operators of any length evaluate in the order written.
TEST_P(LongChains, EvaluateInOrder) {
  Fixture f;
  RunFailure failure;
  ASSERT_EQ(f.Run("Sub Main()\n Report CStr(" + GetParam().expression() + ")\nEnd Sub\n", &failure),
            RunEnd::Completed)
      << failure.description;
  EXPECT_EQ(f.Log(), GetParam().reported);
}

// The expected values follow from the counts. Sum is 200,000 times 0.5, which binary fractions
// hold exactly, so no rounding creeps in. Each unit of Precedence adds 6 - 2 = 4, and 1 + 50,000 *
// 4 is 200001. LeftToRight tells the order apart: grouped from the right, the 200,000 ones would
// cancel out and leave 1000000 instead of 800000. Division halves 2 to the power of 20 twenty
// times.
const ChainRow kChains[] = {
    {"Sum", [] { return "0.5" + Repeat(" + 0.5", 199'999); }, "100000"},
    {"Concatenation", [] { return "Len(\"ab\"" + Repeat(" & \"ab\"", 199'999) + ")"; }, "400000"},
    {"ConcatenationOfNumbers", [] { return "1" + Repeat(" & 2", 5) + " & \"x\" & 3.5"; }, "122222x3.5"},
    {"Precedence", [] { return "1" + Repeat(" + 2 * 3 - 4 / 2", 50'000); }, "200001"},
    {"LeftToRight", [] { return "1000000" + Repeat(" - 1", 200'000); }, "800000"},
    {"Division", [] { return "1048576" + Repeat(" / 2", 20); }, "1"},
    {"Comparisons", [] { return "1 < 2" + Repeat(" And 2 < 3", 50'000) + " = True"; }, "True"},
    {"UnaryPlus", [] { return Repeat("+ ", 100'000) + "7"; }, "7"},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, LongChains, ::testing::ValuesIn(kChains), RowName<ChainRow>);

struct NestingRow {
  const char* name;
  // A body nested that deep.
  std::function<std::string(int depth)> body;
};

class Nesting : public ::testing::TestWithParam<NestingRow> {};

// Nesting up to the parser's bound runs; deeper is "Expression too
// complex" at compile time, naming the line, the module and nothing else.
TEST_P(Nesting, BeyondTheBoundIsTooComplex) {
  Fixture f;
  RunFailure failure;
  // The body at depth 150 has to run and not merely compile; each row reports "ok" only if its
  // nested value came out right or, for Members, its error was trapped.
  ASSERT_EQ(f.Run("Sub Main()\n" + GetParam().body(150) + "End Sub\n", &failure), RunEnd::Completed)
      << failure.description;
  EXPECT_EQ(f.Log(), "ok");
  // The first depth is a little past the bound. The second is so far past it that a parser which
  // went on descending before it checked would run out of native stack and take the test program
  // down.
  for (int depth : {250, 100'000}) {
    try {
      compat_vba::Compile({{"Deep", "Sub Main()\n" + GetParam().body(depth) + "End Sub\n"}}, &f.probe);
      ADD_FAILURE() << "compiled at depth " << depth;
    } catch (const compat_vba::RuntimeError& e) {
      EXPECT_EQ(e.number, compat_vba::ErrorNumber(compat_vba::VbaError::kTooComplex));
      EXPECT_NE(e.description.find("Expression too complex (line "), std::string::npos) << e.description;
      EXPECT_NE(e.description.find(" in Deep"), std::string::npos) << e.description;
    }
  }
}

// Each kind of nesting goes through another part of the grammar, so the bound has to hold in all
// of them. Nots picks its innermost value by the parity of n: with 150, an even count, True comes
// out as True again. Negations compares with 0, so the sign left over doesn't matter.
const NestingRow kNestings[] = {
    {"Parentheses",
     [](int n) { return " If " + Repeat("(", n) + "1" + Repeat(")", n) + " = 1 Then Report \"ok\"\n"; }},
    {"Calls", [](int n) { return " If " + Repeat("Abs(", n) + "-1" + Repeat(")", n) + " = 1 Then Report \"ok\"\n"; }},
    {"Negations", [](int n) { return " If " + Repeat("- ", n) + "1 <> 0 Then Report \"ok\"\n"; }},
    {"Nots",
     [](int n) { return " If " + Repeat("Not ", n) + (n % 2 ? "False" : "True") + " Then Report \"ok\"\n"; }},
    // Count of a number is an error at run time, which is trapped.
    {"Members",
     [](int n) { return " On Error Resume Next\n x = Child(1)" + Repeat(".Count", n) + "\n Report \"ok\"\n"; }},
    {"Blocks", [](int n) { return Repeat(" If 1 Then\n", n) + " Report \"ok\"\n" + Repeat(" End If\n", n); }},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, Nesting, ::testing::ValuesIn(kNestings), RowName<NestingRow>);

// Types T0 to T<levels>, each but the first two fields of the one before:
// a record of the last holds 2^levels numbers, and a check that walks
// every path through the types takes as long.
std::string DoublingTypes(int levels) {
  std::string out = "Type T0\n x As Long\n y As Long\nEnd Type\n";
  // Each type names only the one declared just before it. With 0 levels the loop adds nothing and
  // T0 stands alone.
  for (int k = 1; k <= levels; ++k) {
    const std::string inner = "T" + std::to_string(k - 1);
    out += "Type T" + std::to_string(k) + "\n x As " + inner + "\n y As " + inner + "\nEnd Type\n";
  }
  return out;
}

// Gives the refusal's text, or "compiled" when there was none. That word contains none of the
// phrases the tests look for, so a source that is wrongly accepted fails the search and shows up
// in the message.
std::string CompileErrorOf(const std::string& source) {
  try {
    compat_vba::Compile({{"Types", source}}, nullptr);
  } catch (const compat_vba::RuntimeError& e) {
    return std::string(e.description.data(), e.description.size());
  }
  return "compiled";
}

// Each type is checked once, however often others hold it: types that
// double at every level compile at 40 levels (a record of the third
// holds what it should) and are refused beyond the nesting bound, at
// once; a type that holds itself through others is refused too.
TEST(InterpreterCompile, UserTypesAreCheckedOnceEachAndNestToABound) {
  Fixture f;
  RunFailure failure;
  // T40 is declared but no variable has that type, so only the check of the types is put to the
  // test, not the memory of such a record. The variable is a T3, where four steps lead to a Long:
  // through T2, T1 and T0 to a field of T0. The third value reported was never set and is 0, hence
  // "780".
  ASSERT_EQ(f.Run(DoublingTypes(40) + "Sub Main()\n Dim r As T3\n r.x.y.x.y = 7\n r.y.x.y.x = 8\n"
                                      " Report r.x.y.x.y & r.y.x.y.x & r.x.x.x.x\nEnd Sub\n",
                  &failure),
            RunEnd::Completed)
      << failure.description;
  EXPECT_EQ(f.Log(), "780");
  // Together with the 63 levels that compile below, 64 pins the bound to one exact place. The
  // larger counts check that the refusal still comes as an error when the types go thousands deep.
  for (int levels : {64, 200, 5000}) {
    const std::string error = CompileErrorOf(DoublingTypes(levels));
    EXPECT_NE(error.find("nests too deeply (Types, line "), std::string::npos) << levels << ": " << error;
  }
  EXPECT_EQ(CompileErrorOf(DoublingTypes(63)), "compiled");
  // A holds B, B holds C, and C holds two of A again. The bounds make the array part of the
  // record, so such a record could never have a finite size; the dynamic array further down holds
  // nothing until it is dimensioned.
  const std::string cycle = "Type A\n b As B\nEnd Type\nType B\n c As C\nEnd Type\nType C\n a(1 To 2) As A\nEnd Type\n";
  EXPECT_NE(CompileErrorOf(cycle).find("holds itself"), std::string::npos) << CompileErrorOf(cycle);
  // Through a dynamic array a type may hold itself.
  EXPECT_EQ(CompileErrorOf("Type A\n more() As A\n n As Long\nEnd Type\n"), "compiled");
}

struct SizeRow {
  const char* name;
  std::function<std::string()> source;
  // An upper limit on the ratio. For OneSubOfAssignments a line is 7 bytes of text, so a limit of
  // 6 allows about 42 bytes for each assignment.
  double most;  // bytes of the compiled program per byte of text
};

class Representation : public ::testing::TestWithParam<SizeRow> {};

// What a compiled module holds stays a small multiple of its text, however
// it is made up.
TEST_P(Representation, StaysASmallMultipleOfTheText) {
  const std::string source = GetParam().source();
  // Keeps the sources long enough that what any program costs, however small, hardly counts in the
  // ratio. A new row has to make at least that much text.
  ASSERT_GT(source.size(), 500'000u);
  // Declared before the program compiled against it, so it is destroyed after it.
  vbatest::Probe probe;
  const auto program = compat_vba::Compile({{"Module1", source}}, &probe);
  const double ratio = static_cast<double>(compat_vba::RepresentationBytes(*program)) / source.size();
  EXPECT_LE(ratio, GetParam().most);
  EXPECT_GT(ratio, 1.0);  // the counter counts
}

// The rows differ in what they have most of: statements, procedures, calls on objects, or names
// and numbers. The last has the highest limit because each of its 50,000 lines brings a variable
// and a number that no earlier line had.
const SizeRow kSizes[] = {
    {"OneSubOfAssignments", [] { return "Sub Go()\n" + Repeat(" x = 1\n", 150'000) + "End Sub\n"; }, 6},
    {"ManySmallSubs",
     [] {
       std::string text;
       for (int k = 0; k < 50'000; ++k) text += "Sub S" + std::to_string(k) + "()\nEnd Sub\n";
       return text;
     },
     8},
    {"AutomationCalls",
     [] {
       return "Sub Go()\n Dim i As Long\n For i = 1 To 10\n" +
              Repeat("  Child(1).Count = 1 + i Mod 100: Report CStr(Child(2).Count)\n", 15'000) + " Next\nEnd Sub\n";
     },
     8},
    {"DistinctVariablesAndNumbers",
     [] {
       std::string text = "Sub Go()\n";
       for (int k = 0; k < 50'000; ++k) text += " a" + std::to_string(k) + " = " + std::to_string(k) + "\n";
       return text + "End Sub\n";
     },
     20},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, Representation, ::testing::ValuesIn(kSizes), RowName<SizeRow>);

}  // namespace
