// The value budget: statements that would pass it fail with Out of memory
// (trappable, nothing taken), every block a run takes is given back, and
// a statement on a long text takes no more than the text it makes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "com/oleauto.h"
#include "testing/budget_bypasses.h"
#include "vba/front/parser.h"
#include "vba/tests/macro_run.h"
#include "vba/values/value_memory.h"

namespace {

using compat_vba::RunEnd;
using compat_vba::RunFailure;
using compat_vba::ThreadValueMemory;
using torva::test::ZeroBounds;
using vbatest::Fixture;
using vbatest::RowName;

// The thread's budget for one test, restored after it.
class Budget {
 public:
  explicit Budget(size_t bytes) : saved_(ThreadValueMemory().Budget()) { ThreadValueMemory().SetBudget(bytes); }
  ~Budget() { ThreadValueMemory().SetBudget(saved_); }
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

 private:
  size_t saved_;
};

constexpr size_t kMiB = size_t{1} << 20;

// ---- statements beyond the budget --------------------------------------------------

// A macro run under a budget of 1 MiB: what it reports, and a peak within it.
struct BudgetRow {
  const char* name;
  std::string source;
  const char* reported;
};

void ExpectRunWithinTheBudget(const BudgetRow& row) {
  Budget budget(kMiB);
  ThreadValueMemory().ResetPeak();
  Fixture m;
  RunFailure failure;
  ASSERT_EQ(m.Run(row.source, &failure), RunEnd::Completed) << failure.description << " line " << failure.line;
  EXPECT_EQ(m.Log(), row.reported);
  EXPECT_LE(ThreadValueMemory().Peak(), kMiB);
}

class BeyondTheBudget : public ::testing::TestWithParam<BudgetRow> {};

TEST_P(BeyondTheBudget, IsOutOfMemoryAndTheMacroGoesOn) { ExpectRunWithinTheBudget(GetParam()); }

// Under a budget of 1 MiB. A text of 16 bytes doubled until the statement
// fails: the last one that fitted made 512 KiB beside its 256 KiB operand.
// A failed ReDim leaves the array without elements. Two arrays of 24,000
// Doubles (576 KB each) do not fit together: a ReDim gives the old
// elements back before it makes the new ones.
const BudgetRow kBeyond[] = {
    {"VariantArray",
     "Sub Main()\n Dim a()\n On Error Resume Next\n ReDim a(1 To 100000)\n Report CStr(Err.Number)\n"
     " Err.Clear\n ReDim a(1 To 1000)\n Report Err.Number & \" \" & UBound(a)\nEnd Sub\n",
     "7|0 1000"},
    {"FixedArrayOfALocal",
     "Sub Inner()\n Dim a(1 To 100000) As Double\nEnd Sub\n"
     "Sub Main()\n On Error Resume Next\n Inner\n Report CStr(Err.Number)\nEnd Sub\n",
     "7"},
    {"DoublingAText",
     "Sub Main()\n Dim s As String\n s = \"0123456789abcdef\"\n On Error Resume Next\n"
     " Do\n  s = s & s\n Loop Until Err.Number <> 0\n Report Err.Number & \" \" & Len(s)\nEnd Sub\n",
     "7 524288"},
    {"ElementsFilledWithTexts",
     "Sub Main()\n Dim a(1 To 2000) As String, s As String, i As Long\n s = \"0123456789abcdef\"\n"
     " For i = 1 To 6\n  s = s & s\n Next\n On Error Resume Next\n For i = 1 To 2000\n  a(i) = s\n"
     "  If Err.Number <> 0 Then Exit For\n Next\n Report Err.Number & \" \" & (i > 500 And i < 1000)\nEnd Sub\n",
     "7 True"},
    {"RecursionWithLocalArrays",
     "Sub Deeper(n As Long)\n Dim a(1 To 1000) As Double\n Deeper n + 1\nEnd Sub\n"
     "Sub Main()\n On Error Resume Next\n Deeper 1\n Report CStr(Err.Number)\nEnd Sub\n",
     "7"},
    {"ATextPassedToAnObject",
     "Sub Main()\n Dim s As String, i As Long\n s = \"0123456789abcdef\"\n For i = 1 To 15\n  s = s & s\n Next\n"
     " On Error Resume Next\n Report s\n Report Err.Number & \" \" & Len(s)\nEnd Sub\n",
     "7 524288"},
    {"AShortTextGivesALongOnesBlockBack",
     "Sub Main()\n Dim s As String, t As String, i As Long\n s = \"0123456789abcdef\"\n For i = 1 To 15\n  s = s & s\n Next\n"
     " s = \"x\"\n t = \"0123456789abcdef\"\n For i = 1 To 15\n  t = t & t\n Next\n Report Len(s) & \" \" & Len(t)\nEnd Sub\n",
     "1 524288"},
    {"ReDimGivesTheOldElementsFirst",
     "Sub Main()\n Dim a() As Double\n ReDim a(1 To 24000)\n ReDim a(1 To 24000)\n Report CStr(UBound(a))\n"
     " On Error Resume Next\n ReDim a(1 To 60000)\n Report CStr(Err.Number)\n Report CStr(UBound(a))\n"
     " Report CStr(Err.Number)\nEnd Sub\n",
     "24000|7|9"},
    // Texts fill the budget to its last bytes; Erase gives them back
    // without needing memory of its own, and what follows runs.
    {"EraseOfADynamicArrayWhenTheBudgetIsFull",
     "Sub Main()\n Dim a() As String, i As Long, size As Long\n On Error Resume Next\n ReDim a(1 To 20000)\n"
     " size = 100000\n Do While size > 0\n  i = i + 1\n  a(i) = String(size, \"x\")\n"
     "  If Err.Number <> 0 Then Err.Clear: size = size \\ 10\n Loop\n"
     " Erase a\n Report Err.Number & \" \" & UBound(Split(String(9, \",\"), \",\")) & \" \" & Len(String(500000, \"y\"))\n"
     "End Sub\n",
     "0 9 500000"},
    {"EraseOfAFixedArrayWhenTheBudgetIsFull",
     "Sub Main()\n Dim a(1 To 20000) As String, i As Long, size As Long\n On Error Resume Next\n"
     " size = 100000\n Do While size > 0\n  i = i + 1\n  a(i) = String(size, \"x\")\n"
     "  If Err.Number <> 0 Then Err.Clear: size = size \\ 10\n Loop\n"
     " Erase a\n Report Err.Number & \" \" & UBound(a) & \" \" & Len(a(1)) & \" \" & Len(String(500000, \"y\"))\n"
     "End Sub\n",
     "0 20000 0 500000"},
};

INSTANTIATE_TEST_SUITE_P(ValueMemory, BeyondTheBudget, ::testing::ValuesIn(kBeyond), RowName<BudgetRow>);

// What a value holds beside its elements is charged too: an array's
// bounds, an error's text. Each macro would hold more than the budget of
// 1 MiB without them being charged, and ends with Out of memory.
class HeldBesideTheElements : public ::testing::TestWithParam<BudgetRow> {};

TEST_P(HeldBesideTheElements, IsCharged) { ExpectRunWithinTheBudget(GetParam()); }

const BudgetRow kHeld[] = {
    {"BoundsOfCopiedArrays",
     "Sub Main()\n Dim a(), b(), i As Long\n ReDim b(" + ZeroBounds(60) +
         ")\n ReDim a(1 To 5000)\n On Error Resume Next\n For i = 1 To 5000\n  a(i) = b\n"
         "  If Err.Number <> 0 Then Exit For\n Next\n n = Err.Number\n Erase a\n Report n & \" \" & (i < 5000)\nEnd Sub\n",
     "7 True"},
    {"BoundsOfLocalArraysInARecursion",
     "Sub Deeper(n As Long)\n Dim a(" + ZeroBounds(60) + "), b(" + ZeroBounds(60) + "), c(" + ZeroBounds(60) +
         ")\n Deeper n + 1\nEnd Sub\nSub Main()\n On Error Resume Next\n Deeper 1\n Report CStr(Err.Number)\nEnd Sub\n",
     "7"},
    {"ErrDescription",
     "Sub Main()\n Dim s As String, i As Long\n s = \"0123456789abcdef\"\n For i = 1 To 15\n  s = s & s\n Next\n"
     " On Error Resume Next\n Err.Description = s\n Report Err.Number & \" \" & Len(Err.Description)\nEnd Sub\n",
     "7 13"},
    {"TheTextOfErrRaise",
     "Sub Main()\n Dim s As String, i As Long\n s = \"0123456789abcdef\"\n For i = 1 To 15\n  s = s & s\n Next\n"
     " On Error Resume Next\n Err.Raise 5, , s\n Report CStr(Err.Number)\nEnd Sub\n",
     "7"},
};

INSTANTIATE_TEST_SUITE_P(ValueMemory, HeldBesideTheElements, ::testing::ValuesIn(kHeld), RowName<BudgetRow>);

// Untrapped, it ends the run where it happened.
TEST(ValueMemory, UntrappedOutOfMemoryEndsTheRunAtItsLine) {
  Budget budget(kMiB);
  Fixture m;
  RunFailure failure;
  ASSERT_EQ(m.Run("Sub Main()\n Dim a() As String\n ReDim a(1 To 1000000)\n Report \"not here\"\nEnd Sub\n", &failure),
            RunEnd::Failed);
  EXPECT_EQ(failure.number, 7);
  EXPECT_EQ(failure.description, "Out of memory");
  EXPECT_EQ(failure.line, 3);
  EXPECT_EQ(m.Log(), "");
}

// A module's parse is the project's, not a run's: with the budget taken it
// still lists its macros and compiles, and its literals are counted.
TEST(ValueMemory, AParseIsNeverRefused) {
  Budget budget(0);
  const std::string source = "Sub Go()\n Report \"a literal longer than a short text\"\nEnd Sub\n";
  EXPECT_EQ(compat_vba::RunnableProcedures(source), (std::vector<std::string>{"Go"}));
  const size_t before = ThreadValueMemory().Used();
  Fixture m;
  RunFailure failure;
  EXPECT_EQ(m.Run(source, &failure, "Go"), RunEnd::Failed);  // the run's own copy of it is refused
  EXPECT_EQ(failure.number, 7);
  EXPECT_GT(ThreadValueMemory().Used(), before);
}

// ---- the accounting --------------------------------------------------------------

// Every block the run took is credited when it goes, however it goes: by
// assignment, at the end of a call, on an error that unwinds a statement.
TEST(ValueMemory, ARunGivesBackEveryBlockItTook) {
  const std::string source =
      "Sub Idle()\nEnd Sub\n"
      "Function Twice(ByVal s As String) As String\n Twice = s & s\nEnd Function\n"
      "Sub Deeper(n As Long, t As String)\n Dim a(1 To 50) As String\n a(n Mod 50 + 1) = t & n\n"
      " If n < 200 Then Deeper n + 1, t\nEnd Sub\n"
      "Sub Main()\n Dim s As String, v, w(), i As Long, k As Long\n s = \"0123456789abcdef\"\n"
      " For i = 1 To 8\n  s = Twice(s)\n Next\n ReDim w(1 To 100)\n For i = 1 To 100\n  w(i) = Mid(s, i, i) & i\n Next\n"
      " ReDim Preserve w(1 To 300)\n v = w\n For Each v In w\n  k = k + Len(v)\n Next\n Deeper 1, s\n"
      " On Error Resume Next\n w(1000) = s & s\n s = s & CStr(Child(7))\n Report CStr(k) & \" \" & Err.Number\nEnd Sub\n";
  Fixture m;
  ASSERT_EQ(m.Run(source, nullptr, "Idle"), RunEnd::Completed);  // compiled: its literals are charged
  ThreadValueMemory().ResetPeak();
  const size_t before = ThreadValueMemory().Used();
  RunFailure failure;
  ASSERT_EQ(m.Again("Main", &failure), RunEnd::Completed) << failure.description << " line " << failure.line;
  EXPECT_EQ(m.Log(), "5242 -2147024809");
  EXPECT_GT(ThreadValueMemory().Peak(), before + 200 * 50 * sizeof(compat_vba::Value));
  EXPECT_EQ(ThreadValueMemory().Used(), before);
}

// ---- what a statement on a long text takes ---------------------------------------

struct StatementRow {
  const char* name;
  const char* statement;  // on s and t of 1 MiB, v(1) holding s
  double most;            // what it may take beside them, in MiB
};

class LongText : public ::testing::TestWithParam<StatementRow> {};

// The texts are made once; the statement then runs alone and takes no
// more than the text it makes (no copies of its operands on the way).
TEST_P(LongText, TakesNoMoreThanItMakes) {
  Fixture m;
  ASSERT_EQ(m.Run(std::string("Dim s As String, t As String, u As String, a(1 To 2), v(), n As Long\n"
                              "Sub Setup()\n Dim i As Long\n s = \"0123456789abcdef\"\n For i = 1 To 16\n"
                              "  s = s & s\n Next\n t = s\n ReDim v(1 To 1)\n v(1) = s\nEnd Sub\n"
                              "Sub Go()\n ") +
                      GetParam().statement + "\nEnd Sub\n",
                  nullptr, "Setup"),
            RunEnd::Completed);
  ThreadValueMemory().ResetPeak();
  const size_t before = ThreadValueMemory().Used();
  RunFailure failure;
  ASSERT_EQ(m.Again("Go", &failure), RunEnd::Completed) << failure.description;
  const double taken = static_cast<double>(ThreadValueMemory().Peak() - before) / kMiB;
  EXPECT_LE(taken, GetParam().most);
}

const StatementRow kStatements[] = {
    {"Doubling", "s = s & s", 2.01},
    {"DoublingWithPlus", "s = s + s", 2.01},
    {"AppendingAChain", "s = s & \"x\" & n & \"y\"", 1.01},
    {"JoiningTwoTexts", "u = s & t", 2.01},
    {"ChainOfTwoTexts", "u = s & \"-\" & t", 2.01},
    {"Copying", "u = s", 1.01},
    {"Length", "n = Len(s)", 0.01},
    {"PartOfIt", "u = Mid(s, 100, 10)", 0.01},
    {"Comparing", "If s = t Then n = 1", 0.01},
    {"IntoAnElement", "a(1) = s", 1.01},
    {"KeptByReDimPreserve", "ReDim Preserve v(1 To 2)", 0.01},
    {"UpperCase", "s = UCase(s)", 1.01},
    {"PutToAProperty", "On Error Resume Next\n Child(1).Count = s", 2.01},
};

INSTANTIATE_TEST_SUITE_P(ValueMemory, LongText, ::testing::ValuesIn(kStatements), RowName<StatementRow>);

// Len and Mid read a text in place and count UTF-16 units, as the text
// converted to UTF-16 counts them: a character beyond the Basic
// Multilingual Plane is two, a malformed byte one (U+FFFD), half of a
// pair at either end of a part U+FFFD. Each text also goes to an object
// and comes back as that conversion gives it.
TEST(ValueMemory, LenAndMidCountAsTheUtf16TextDoes) {
  const std::string texts[] = {"plain ascii text", "caf\xC3\xA9 \xE2\x82\xAC" "5", "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x81",
                               "bad \xFF byte \xE2\x82 cut", std::string(40, 'x') + "\xC3\xA9" + std::string(20, 'y')};
  const std::pair<int, int> parts[] = {{1, 1}, {1, 3}, {2, 1}, {2, 2}, {3, 2}, {4, 9}, {6, 100}, {40, 3}, {60, 5}, {99, 1}};
  for (const std::string& text : texts) {
    const std::u16string wide = compat_com::Utf16FromUtf8(text);
    std::string source = "Sub Main()\n Dim t As String\n t = \"" + text + "\"\n Report t\n Report CStr(Len(t))\n";
    std::string expected = compat_com::Utf8FromUtf16(wide) + "|" + std::to_string(wide.size());
    for (const auto& [start, length] : parts) {
      source += " Report Mid(t, " + std::to_string(start) + ", " + std::to_string(length) + ")\n";
      const size_t from = static_cast<size_t>(start) - 1;
      expected += "|" + (from < wide.size() ? compat_com::Utf8FromUtf16(wide.substr(from, static_cast<size_t>(length))) : "");
    }
    Fixture m;
    RunFailure failure;
    ASSERT_EQ(m.Run(source + "End Sub\n", &failure), RunEnd::Completed) << failure.description;
    EXPECT_EQ(m.Log(), expected) << text;
  }
}

}  // namespace
