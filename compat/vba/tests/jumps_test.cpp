// Jumps as the language makes them: GoTo to a label or a line number at
// any depth of the procedure (out of loops and With blocks, into If,
// Select Case and Do blocks), GoSub and Return, a handler's label and a
// Resume's anywhere in the procedure, Erl, On Error GoTo -1, what clears
// Err, and where a trapped error in a block's test goes on. Each row is a
// jump, where it comes from, where it goes and what the language gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vba/tests/macro_run.h"
#include "vba/tests/outcome_row.h"
#include "vba/values/value_memory.h"

namespace {

using compat_vba::RunEnd;
using compat_vba::RunFailure;
using vbatest::Fixture;

struct JumpRow {
  const char* jump;
  const char* from;
  const char* to;
  const char* source;    // Module1, whose Main runs
  const char* reported;  // what Main reported, "|" between reports
};

std::string JumpName(const ::testing::TestParamInfo<JumpRow>& row) {
  return std::string(row.param.jump) + "_" + row.param.from + "_" + row.param.to;
}

class Jumps : public ::testing::TestWithParam<JumpRow> {};

TEST_P(Jumps, GoWhereTheLanguageGoes) {
  vbatest::ExpectReports({GetParam().jump, GetParam().source, GetParam().reported});
}

const JumpRow kJumps[] = {
    {"GoTo", "ForBody", "LabelBeforeNext", R"(
Sub Main()
 Dim i As Long, s As Long
 For i = 1 To 5
  If i = 3 Then GoTo NextI
  s = s + i
NextI:
 Next
 Report s
End Sub
)",
     "12"},
    {"GoTo", "TwoNestedFors", "AfterBoth", R"(
Sub Main()
 Dim i As Long, j As Long, n As Long
 For i = 1 To 3
  For j = 1 To 3
   If i * j = 4 Then GoTo Done
   n = n + 1
  Next
 Next
Done:
 Report n & " " & i & " " & j
End Sub
)",
     "4 2 2"},
    // Leaving a For Each or a With gives up the array they held: a ReDim
    // after them is no error 10.
    {"GoTo", "ForEachAndWith", "AfterThem", R"(
Type R
 n As Long
End Type
Sub Main()
 Dim a() As Long, ra() As R, x
 ReDim a(1 To 3): ReDim ra(1 To 2)
 For Each x In a
  GoTo OutOfEach
 Next
OutOfEach:
 ReDim a(1 To 5)
 With ra(1)
  .n = 5
  GoTo OutOfWith
 End With
OutOfWith:
 ReDim Preserve ra(1 To 3)
 Report UBound(a) & " " & ra(1).n & " " & UBound(ra)
End Sub
)",
     "5 5 3"},
    {"GoTo", "Body", "IntoIfBlock", R"(
Sub Main()
 GoTo Inside
 If False Then
  Report "no"
Inside:
  Report "in"
 Else
  Report "else"
 End If
 Report "after"
End Sub
)",
     "in|after"},
    {"GoTo", "Body", "IntoDoBody", R"(
Sub Main()
 Dim n As Long
 GoTo Middle
 Do While n < 3
  n = n + 10
Middle:
  n = n + 1
 Loop
 Report n
End Sub
)",
     "12"},
    {"GoTo", "Body", "IntoCaseBlock", R"(
Sub Main()
 GoTo Second
 Select Case 1
  Case 1
   Report "one"
  Case 2
Second:
   Report "two"
 End Select
 Report "end"
End Sub
)",
     "two|end"},
    {"GoTo", "IfInCase", "EnclosingDoBody", R"(
Sub Main()
 Dim n As Long, k As Long
 Do While n < 3
  n = n + 1
Again:
  k = k + 1
  Select Case k
   Case 2
    If True Then GoTo Again
  End Select
 Loop
 Report n & " " & k
End Sub
)",
     "3 4"},
    {"GoTo", "Body", "LabelBefore", R"(
Sub Main()
 Dim n As Long
Again:
 n = n + 1
 If n < 4 Then GoTo Again
 Report n
End Sub
)",
     "4"},
    {"GoTo", "Body", "LineNumber", R"(
Sub Main()
 Dim n As Long
10 n = 1
 GoTo 30
20 n = 2
30 Report n
End Sub
)",
     "1"},
    {"GoTo", "Function", "ItsLabel", R"(
Function Size(n As Long) As String
 If n > 2 Then GoTo Big
 Size = "small"
 Exit Function
Big:
 Size = "big"
End Function
Sub Main()
 Report Size(1) & " " & Size(5)
End Sub
)",
     "small big"},
    {"GoTo", "Handler", "LaterLabel", R"(
Sub Main()
 On Error GoTo H
 Err.Raise 5
 Report "no"
 Exit Sub
H:
 GoTo Later
 Report "skipped"
Later:
 Report "later " & Err.Number
End Sub
)",
     "later 5"},
    {"GoSub", "ForBody", "RoutineAfterExitSub", R"(
Sub Main()
 Dim i As Long, s As Long
 For i = 1 To 3
  GoSub Twice
 Next
 Report s & " " & i
 Exit Sub
Twice:
 s = s + i * 2
 Return
End Sub
)",
     "12 4"},
    {"GoSub", "Routine", "AnotherRoutine", R"(
Sub Main()
 GoSub A
 Report "back"
 Exit Sub
A:
 Report "a"
 GoSub B
 Report "a2"
 Return
B:
 Report "b"
 Return
End Sub
)",
     "a|b|a2|back"},
    {"GoSub", "Body", "RoutineWithoutReturn", R"(
Sub Inner()
 GoSub R
 Report "not here"
 Exit Sub
R:
 Report "routine"
End Sub
Sub Main()
 Inner
 Report "main"
End Sub
)",
     "routine|main"},
    {"GoSub", "ItsOwnRoutine", "OutOfStackSpace", R"(
Sub Main()
 On Error Resume Next
 GoSub Again
 Report Err.Number
 Exit Sub
Again:
 GoSub Again
 Return
End Sub
)",
     "28"},
    {"Return", "Body", "WithoutGoSub", R"(
Sub Main()
 On Error Resume Next
 Return
 Report Err.Number
End Sub
)",
     "3"},
    {"OnErrorGoTo", "Body", "LabelInsideIf", R"(
Sub Main()
 Dim x
 On Error GoTo H
 x = 1 / 0
 Report "after"
 Exit Sub
 If True Then
H:
  Report "handled " & Err.Number
  Resume Next
 End If
End Sub
)",
     "handled 11|after"},
    {"OnErrorGoTo", "Body", "LineNumberWithErl", R"(
Sub Main()
 Dim x
 On Error GoTo 900
10 x = 1
20 x = x / 0
 Report "no"
 Exit Sub
900 Report Err.Number & " at " & Erl
End Sub
)",
     "11 at 20"},
    {"Resume", "HandlerAtTheEnd", "LabelBeforeNext", R"(
Sub Main()
 Dim i As Long, s As Long
 On Error GoTo H
 For i = 1 To 4
  If i = 2 Then Err.Raise 5
  s = s + i
Cont:
 Next
 Report s
 Exit Sub
H:
 Resume Cont
End Sub
)",
     "8"},
    // A loop the error did not happen in cannot be entered: its counter's
    // end and step are not there.
    {"Resume", "HandlerAfterAnErrorOutsideTheFor", "LabelInTheFor", R"(
Sub Main()
 Dim i As Long
 On Error GoTo H
 Err.Raise 5
 For i = 1 To 2
Cont:
 Next
 Exit Sub
H:
 Report Err.Number
 If Err.Number = 5 Then Resume Cont
End Sub
)",
     "5|92"},
    // A handler whose label stands in the loop the error came in runs in
    // that loop, which goes on with its counter, or its items, where it is.
    {"Resume", "HandlerInsideTheFor", "LabelBeforeNext", R"(
Sub Main()
 Dim i As Long, s As Long, at As Long
 For i = 1 To 4
  On Error GoTo Inner
  GoTo Work
Inner:
  at = at + Erl
  Resume Cont
Work:
10 s = s + i
  If i = 2 Then Err.Raise 5
  s = s + 10
Cont:
 Next
 Report s & " " & at & " " & i
End Sub
)",
     "40 10 5"},
    {"OnErrorGoToMinusOne", "HandlerInsideTheFor", "GoToLabelBeforeNext", R"(
Sub Main()
 Dim i As Long, s As Long, n As Long
 For i = 1 To 4
  On Error GoTo Inner
  GoTo Work
Inner:
  n = n + 1
  On Error GoTo -1
  GoTo Cont
Work:
  If i = 2 Or i = 3 Then Err.Raise 5
  s = s + i
Cont:
 Next
 Report s & " " & n & " " & Err.Number
End Sub
)",
     "5 2 0"},
    {"Resume", "HandlerInsideTheForEach", "LabelBeforeNext", R"(
Sub Main()
 Dim x, s As Long
 On Error GoTo Inner
 For Each x In Array(1, 2, 3, 4)
  If x = 3 Then Err.Raise 5
  s = s + x
  GoTo Cont
Inner:
  s = s + 100
  Resume Cont
Cont:
 Next
 Report s
End Sub
)",
     "107"},
    {"OnErrorGoToMinusOne", "HandlerInsideTheForEach", "NextItems", R"(
Sub Main()
 Dim x, s As Long, n As Long
 On Error GoTo Inner
 For Each x In Array(1, 2, 3, 4, 5)
  If x = 2 Or x = 4 Then Err.Raise 5
  s = s + x
  GoTo Cont
Inner:
  n = n + 1
  On Error GoTo -1
  GoTo Cont
Cont:
 Next
 Report s & " " & n
End Sub
)",
     "9 2"},
    {"ResumeNext", "Handler", "ClearsErrAndErl", R"(
Sub Main()
 Dim x
 On Error GoTo H
10 x = 1 / 0
 Report Err.Number & " " & Erl
 Exit Sub
H:
 Report Err.Number & " " & Erl
 Resume Next
End Sub
)",
     "11 10|0 0"},
    {"Erl", "LinesWithoutNumber", "LastNumberBefore", R"(
Sub Main()
 Dim x
 On Error Resume Next
 x = 1 / 0
 Report Erl
10 x = 1
 x = 1 / 0
 Report Erl
End Sub
)",
     "0|10"},
    {"OnErrorGoToMinusOne", "Handler", "SecondHandler", R"(
Sub Main()
 On Error GoTo H
 Err.Raise 5
 Report "no"
 Exit Sub
H:
 Report "h" & Err.Number
 On Error GoTo -1
 Report Err.Number
 On Error GoTo H2
 Err.Raise 6
 Exit Sub
H2:
 Report "h2 " & Err.Number
End Sub
)",
     "h5|0|h2 6"},
    {"ExitSub", "Handler", "CallerWithErrCleared", R"(
Sub Inner()
 On Error GoTo H
 Err.Raise 7
 Exit Sub
H:
 Exit Sub
End Sub
Sub Main()
 Inner
 Report Err.Number
End Sub
)",
     "0"},
    // Under On Error Resume Next a failed test goes on at the statement
    // after it: an If's or an ElseIf's block, a Case's block, a Do
    // While's body.
    {"ResumeNext", "IfAndElseIfCondition", "TheirBlocks", R"(
Sub Main()
 Dim x
 On Error Resume Next
 If 1 / 0 > 0 Then x = 1 Else x = 2
 Report x
 If False Then
  x = 1
 ElseIf 1 / 0 > 0 Then
  x = 2
 Else
  x = 3
 End If
 Report x
End Sub
)",
     "1|2"},
    {"ResumeNext", "CaseClause", "ItsBlock", R"(
Sub Main()
 Dim n As Long
 On Error Resume Next
 Select Case 5
  Case 10 / n
   Report "first"
  Case 5
   Report "five"
 End Select
 Report "end"
End Sub
)",
     "first|end"},
    {"ResumeNext", "DoWhileTest", "Body", R"(
Sub Main()
 Dim n As Long, k As Long
 On Error Resume Next
 Do While 10 / n > 4
  k = k + 1
  n = n + 1
 Loop
 Report k
End Sub
)",
     "3"},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, Jumps, ::testing::ValuesIn(kJumps), JumpName);

// Handlers and GoSub routines inside the blocks around them, as the
// language runs them: a handler that ends itself and retries with GoTo
// any number of times, Return checked against the GoSub routines running
// whatever runs it, a handler's label and a GoSub's routine inside the
// With block or the loop they come from, the error of routines nested too
// deep reaching the handler, the Error statement, and a For Each over an
// object variable that holds Nothing. Each ends with what it reported, or
// with its error at its line.
class Handlers : public ::testing::TestWithParam<vbatest::OutcomeRow> {};

TEST_P(Handlers, RunAsTheLanguageRunsThem) { vbatest::ExpectOutcome(GetParam()); }

const vbatest::OutcomeRow kHandlers[] = {
    {"RetryWithOnErrorGoToMinusOneAndGoTo", R"(
Sub Main()
 Dim n As Long
 On Error GoTo H
Retry:
 n = n + 1
 If n < 20000 Then Err.Raise 5
 Report n & " " & Err.Number
 Exit Sub
H:
 On Error GoTo -1
 GoTo Retry
End Sub
)",
     "20000 0"},
    // The handler stands in the loop; each item is tried again until it
    // passes, and the loop goes on with its counter.
    {"RetryInsideAForWithOnErrorGoToMinusOne", R"(
Sub Main()
 Dim i As Long, tries As Long, n As Long
 For i = 1 To 3
  On Error GoTo H
Again:
  tries = tries + 1
  If tries Mod 2000 <> 0 Then Err.Raise 5
  GoTo Done
H:
  n = n + 1
  On Error GoTo -1
  GoTo Again
Done:
 Next
 Report i & " " & tries & " " & n
End Sub
)",
     "4 6000 5997"},
    // A handler that ends itself and goes on through the code after it,
    // round a Do loop, as many times as the loop runs.
    {"HandlerThatEndsItselfAndFallsThroughALoop", R"(
Sub Main()
 Dim n As Long
 Do
  On Error GoTo H
  Err.Raise 5
H:
  On Error GoTo -1
  n = n + 1
 Loop While n < 10000
 Report n
End Sub
)",
     "10000"},
    {"ReturnInAHandlerWithoutGoSub", R"(
Sub Inner()
 Dim x
 On Error GoTo H
 x = 1 / 0
 Report "after"
 Exit Sub
H:
 Report "handler " & Err.Number
 Return
End Sub
Sub Main()
 On Error Resume Next
 Inner
 Report Err.Number
End Sub
)",
     "handler 11|3"},
    {"ReturnInAHandlerWithoutGoSubUntrapped", R"(
Sub Main()
 Dim x
 On Error GoTo H
 x = 1 / 0
 Exit Sub
H:
 Return
End Sub
)",
     "", 3, 8},
    // A GoSub routine's error taken by the handler, whose Return goes back
    // after the GoSub.
    {"ReturnInAHandlerOfARoutinesError", R"(
Sub Main()
 Dim x
 On Error GoTo H
 GoSub R
 Report "back " & Err.Number
 Exit Sub
R:
 x = 1 / 0
 Report "no"
 Return
H:
 Report "handler " & Err.Number
 Return
End Sub
)",
     "handler 11|back 11"},
    {"HandlerLabelInsideTheWithOfTheError", R"(
Sub Main()
 Dim c As New Collection, x
 c.Add 5
 On Error GoTo L
 With c
  x = 1 / 0
  Report "no"
L:
  x = .Count
  Report x & " " & Err.Number
 End With
 Report "after"
End Sub
)",
     "1 11|after"},
    {"HandlerLabelInsideTheWithOfARecord", R"(
Type P
 n As Long
End Type
Sub Main()
 Dim r As P, x
 On Error GoTo L
 With r
  .n = 4
  x = 1 / 0
  Report "resumed " & .n
  Exit Sub
L:
  .n = .n + 1
  Resume Next
 End With
End Sub
)",
     "resumed 5"},
    // The With block the error did not happen in was never begun: its
    // statements run, and the first use of its object is error 91.
    {"HandlerLabelInsideAnotherWith", R"(
Sub Main()
 Dim c As New Collection, x
 On Error GoTo L
 x = 1 / 0
 With c
L:
  Report "handler"
  x = .Count
 End With
End Sub
)",
     "handler", 91, 9},
    {"GoSubToALabelInTheSameFor", R"(
Sub Main()
 Dim i As Long, n As Long
 For i = 1 To 3
  GoSub R
  GoTo Nx
R:
  n = n + i
  Return
Nx:
 Next
 Report n
End Sub
)",
     "6"},
    {"GoSubInsideAForToALabelInTheSameWith", R"(
Type P
 n As Long
End Type
Sub Main()
 Dim r As P, k As Long
 With r
  For k = 1 To 3
   GoSub Add
  Next
  GoTo Done
Add:
  .n = .n + k
  Return
Done:
 End With
 Report r.n
End Sub
)",
     "6"},
    {"GoSubInsideAForEachToALabelInTheSameForEach", R"(
Sub Main()
 Dim x, s As String
 For Each x In Array("a", "b", "c")
  GoSub Add
  GoTo Nx
Add:
  s = s & x
  Return
Nx:
 Next
 Report s
End Sub
)",
     "abc"},
    {"OutOfStackSpaceOfGoSubsTakenByTheHandler", R"(
Sub Main()
 Dim d As Long
 On Error GoTo H
R:
 d = d + 1
 If d < 10000000 Then GoSub R
 Report "no"
 Exit Sub
H:
 Report Err.Number & " " & (d > 1000)
End Sub
)",
     "28 True"},
    {"ForEachOverACollectionNotSet", R"(
Sub Main()
 Dim c As Collection, v
 On Error Resume Next
 For Each v In c
  Report "no"
 Next
 Report Err.Number
End Sub
)",
     "91"},
    {"ErrorStatementRaisesAsErrRaise", R"(
Sub Main()
 On Error Resume Next
 Error 5
 Report Err.Number & " " & Err.Description
 Err.Clear
 Error 1000
 Report Err.Number & " " & Err.Description
 Err.Clear
 If True Then Error 11
 Report Err.Number & " " & Err.Description
 Err.Clear
 Error 0
 Report Err.Number
 Err.Clear
 Error 65536
 Report Err.Number
End Sub
)",
     "5 Invalid procedure call or argument|1000 Application-defined or object-defined error|11 Division by zero|5|5"},
    {"ErrorStatementTakenByTheHandlerWithErl", R"(
Sub Main()
 On Error GoTo H
10 Error 13
 Exit Sub
H:
 Report Err.Number & " " & Erl
 Resume Next
End Sub
)",
     "13 10"},
    {"ErrorStatementUntrapped", "Sub Main()\n Report \"a\"\n Error 6\n Report \"b\"\nEnd Sub\n", "a", 6, 3},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, Handlers, ::testing::ValuesIn(kHandlers), vbatest::RowName<vbatest::OutcomeRow>);

// The most of the C++ stack (its lowest address) and of the value budget
// a run took at any of its statements, as its host sees them at each
// poll, and what it reported.
struct Deepest {
  uintptr_t stack = UINTPTR_MAX;
  size_t memory = 0;
  std::string reported;
};

// A retry after each of passes - 1 errors: the handler ends itself with
// On Error GoTo -1 and goes back with GoTo, as a macro retries a
// measurement that timed out.
Deepest Retries(long passes) {
  Fixture f;
  Deepest deepest;
  f.host.breakIf = [&deepest] {
    const char here = 0;
    deepest.stack = std::min(deepest.stack, reinterpret_cast<uintptr_t>(&here));
    deepest.memory = std::max(deepest.memory, compat_vba::ThreadValueMemory().Used());
    return false;
  };
  const std::string source = "Sub Main()\n Dim n As Long\n On Error GoTo H\nRetry:\n n = n + 1\n If n < " +
                             std::to_string(passes) +
                             " Then Err.Raise 5\n Report n & \" \" & Err.Number\n Exit Sub\nH:\n On Error GoTo -1\n"
                             " GoTo Retry\nEnd Sub\n";
  RunFailure failure;
  EXPECT_EQ(f.Run(source, &failure), RunEnd::Completed) << failure.description;
  deepest.reported = f.Log();
  return deepest;
}

TEST(Retries, AMillionTakeTheStackAndMemoryOfTen) {
  const Deepest ten = Retries(10);
  const Deepest million = Retries(1'000'000);
  EXPECT_EQ(ten.reported, "10 0");
  EXPECT_EQ(million.reported, "1000000 0");
  EXPECT_EQ(million.stack, ten.stack);
  EXPECT_EQ(million.memory, ten.memory);
}

struct RefusedJumpRow {
  const char* jump;
  const char* from;
  const char* to;
  const char* source;
  const char* error;  // the start of the refusal's text
  int line;
};

std::string RefusedName(const ::testing::TestParamInfo<RefusedJumpRow>& row) {
  return std::string(row.param.jump) + "_" + row.param.from + "_" + row.param.to;
}

class RefusedJumps : public ::testing::TestWithParam<RefusedJumpRow> {};

// Refused when the module is compiled, with the line of the jump (of the
// second label, of the Exit): nothing runs.
TEST_P(RefusedJumps, WhenTheModuleIsCompiled) {
  vbatest::ExpectRefusedAtLoad(GetParam().source, GetParam().error, GetParam().line);
}

const RefusedJumpRow kRefusedJumps[] = {
    {"GoTo", "Body", "IntoFor", "Sub Main()\n Dim i As Long\n GoTo Inside\n For i = 1 To 2\nInside:\n Next\nEnd Sub\n",
     "Syntax error: jump into a For, For Each or With block", 3},
    {"GoTo", "AnotherFor", "IntoForEach",
     "Sub Main()\n Dim i As Long, x\n For i = 1 To 2\n  If i = 2 Then GoTo Inside\n Next\n For Each x In Array(1)\n"
     "Inside:\n Next\nEnd Sub\n",
     "Syntax error: jump into a For, For Each or With block", 4},
    {"GoTo", "Body", "IntoWith",
     "Type R\n n As Long\nEnd Type\nSub Main()\n Dim r As R\n GoTo Inside\n With r\nInside:\n  .n = 1\n End With\n"
     "End Sub\n",
     "Syntax error: jump into a For, For Each or With block", 6},
    {"GoSub", "Body", "IntoFor",
     "Sub Main()\n Dim i As Long\n GoSub Inside\n For i = 1 To 2\nInside:\n  Return\n Next\nEnd Sub\n",
     "Syntax error: jump into a For, For Each or With block", 3},
    {"GoSub", "AnotherWith", "IntoWith",
     "Type R\n n As Long\nEnd Type\nSub Main()\n Dim r As R\n With r\n  GoSub Inside\n End With\n With r\nInside:\n"
     "  Return\n End With\nEnd Sub\n",
     "Syntax error: jump into a For, For Each or With block", 7},
    {"Optional", "Parameter", "Array", "Function F(Optional a() As Long)\nEnd Function\nSub Main()\nEnd Sub\n",
     "Invalid optional parameter type", 1},
    {"GoTo", "DoBody", "MissingLabel", "Sub Main()\n Do\n  GoTo Nowhere\n Loop\nEnd Sub\n",
     "Syntax error: label not defined", 3},
    {"Label", "IfBlock", "SameNameAsOneBefore", "Sub Main()\nTwice:\n If True Then\ntwice:\n End If\nEnd Sub\n",
     "Syntax error: duplicate label twice", 4},
    {"LineNumber", "ForBody", "SameNumberAsOneBefore", "Sub Main()\n10 Report \"a\"\n For i = 1 To 2\n10 Next\nEnd Sub\n",
     "Syntax error: duplicate label 10", 4},
    {"ExitFor", "HandlerAtTheEnd", "NoLoop",
     "Sub Main()\n Dim i As Long\n On Error GoTo H\n For i = 1 To 2\n Next\n Exit Sub\nH:\n Exit For\nEnd Sub\n",
     "Syntax error: Exit For not within For...Next", 8},
    {"ExitDo", "ForBody", "NoDoLoop", "Sub Main()\n Dim i As Long\n For i = 1 To 2\n  Exit Do\n Next\nEnd Sub\n",
     "Syntax error: Exit Do not within Do...Loop", 4},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, RefusedJumps, ::testing::ValuesIn(kRefusedJumps), RefusedName);

}  // namespace
