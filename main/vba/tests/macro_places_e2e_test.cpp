// Macros in the real program that hold a place in an array while code runs
// that lets go of the array (the target of Mid, a With block's record, an
// element passed by reference, a For Each's array, the target of an
// assignment whose value runs code, an index that erases the outer array),
// that put something else where a With block's or a field's record was
// (from the block, a callee, an index or an event handler that another
// session's key press starts), that index arrays without bounds, or that
// nest arrays and calls beyond the runtime's bounds, under a value budget
// of 16 MiB. Each run ends with
// the language's error on the program's error stream; the instrument
// answers, and the same module runs again with its arrays free. And macros
// that the language runs to their end: a chain through an object an
// element holds, found with each part evaluated once (an index that gives
// the array new bounds included), and a record replaced by a record of its
// type while a field of it is in use, written in place.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "testing/program_fixtures.h"
#include "testing/scpi_client.h"

namespace {

using torva::test::Block;

constexpr std::chrono::seconds kPollLimit{60};

// What every row's module holds before its Go: a record type, module
// arrays, procedures that let go of them from inside a statement, and
// Alive, which erases, dimensions and fills them again and sets INTeger 1.
constexpr char kModule[] =
    "Type R\n s As String\n n As Long\n arr() As Long\nEnd Type\n"
    "Dim a() As String, ra() As R, v As Variant, r As R, b() As Long, hits As Long\n"
    "Function EraseA() As String\n Erase a\n EraseA = \"QQQQ\"\nEnd Function\n"
    "Function RedimA() As String\n ReDim a(1 To 2)\n RedimA = \"r\"\nEnd Function\n"
    "Function EmptyV() As Long\n v = Empty\n EmptyV = 1\nEnd Function\n"
    "Sub EraseAOf(x As String)\n Erase a\nEnd Sub\n"
    "Sub GrowA(x As String)\n ReDim Preserve a(1 To 9)\nEnd Sub\n"
    "Sub GrowField(x As Long)\n ReDim r.arr(1 To 9)\nEnd Sub\n"
    "Sub Deeper(n As Long)\n Deeper n + 1\nEnd Sub\n"
    "Function ArraysV() As Long\n ReDim ra(0 To 0)\n v = ra\n ArraysV = 1\nEnd Function\n"
    "Sub WithX(x)\n With x\n  ArraysV\n  .n = 1\n End With\nEnd Sub\n"
    "Sub ReplaceR(x As Long)\n Dim q As R\n r = q\nEnd Sub\n"
    "Sub NumberV(x As Long)\n v = 5\nEnd Sub\n"
    "Public Sub Application_OnEvent(ByVal ReasonStr As String, ByVal OptionStr As String)\n"
    " ReDim ra(0 To 3)\n v = ra\n hits = hits + 1\nEnd Sub\n"
    "Sub Alive()\n Erase a, ra, b\n v = Empty\n ReDim a(1 To 2)\n ReDim ra(1 To 2)\n ReDim r.arr(1 To 2)\n"
    " a(1) = \"x\"\n ra(1).n = 1\n r.arr(1) = 1\n SCPI.PROGram.VARiable.INTeger(1) = Len(a(1)) + ra(1).n + r.arr(1)\n"
    "End Sub\n";

struct PlaceRow {
  const char* name;  // also the module's
  const char* body;  // of Sub Go
  int number;        // the error that ends Go
  // Once Go sets INTeger 2, another session presses user key 3, whose
  // event the module's handler takes while Go waits in DoEvents.
  bool pressUserKey = false;
};
void PrintTo(const PlaceRow& row, std::ostream* out) { *out << row.name; }

// The texts of the errors the rows end with.
std::string ErrorText(int number) {
  switch (number) {
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 10: return "This array is fixed or temporarily locked";
    case 13: return "Type mismatch";
    case 28: return "Out of stack space";
    case 91: return "Object variable or With block variable not set";
    case 424: return "Object required";
    default: return "?";
  }
}

// A program with a small macro budget whose start-up project is stored,
// for each test to go back to.
class FreshProjectSuite : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() {
    StartProgram({"socket_stat=1", "macro_memory_mib=16"}, {"*RST;*OPC?"});
    torva::test::ScpiClient c = Session();
    ASSERT_EQ(c.ErrorOf(":MMEM:STOR:PROG \"F:\\fresh.vba\""), "+0");
  }
};

class HeldPlaces : public FreshProjectSuite, public ::testing::WithParamInterface<PlaceRow> {
 protected:
  void SetUp() override {
    ProgramSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\fresh.vba\";:PROG:VAR:INT1 0;INT2 0;:PROG:COM:EVEN OFF"), "+0");
  }
  void Run(const std::string& macro) {
    EXPECT_EQ(ErrorOf(":PROG:SEL:NAME \"" + macro + "\";:PROG:SEL:STAT RUN"), "+0") << macro;
  }
};

TEST_P(HeldPlaces, EndWithTheLanguagesErrorAndTheInstrumentAnswers) {
  const PlaceRow& row = GetParam();
  const std::string module = row.name;
  const std::string source = std::string(kModule) + "Sub Go()\n" + row.body + "\nEnd Sub\n";
  ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\" + module + ".bas\"," + Block(source)), "+0");
  ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\" + module + ".bas\""), "+0") << Process().Errors();
  if (row.pressUserKey) {
    ASSERT_EQ(ErrorOf(":PROG:COM:EVEN ON;:PROG:SKEY:ITEM3:ENAB ON"), "+0");
  }
  Run("Torva." + module + ".Go");
  if (row.pressUserKey) {
    ASSERT_EQ(c_.AskUntil(":PROG:VAR:INT2?", "+1", kPollLimit), "+1");
    torva::test::ScpiClient other = Session();
    EXPECT_EQ(other.ErrorOf(":PROG:SKEY:ITEM3:IMM"), "+0");
  }
  const std::string error =
      "Run-time error '" + std::to_string(row.number) + "': " + ErrorText(row.number) + " in " + module + ".";
  EXPECT_TRUE(Process().WaitForError(error, kPollLimit)) << Process().Errors().substr(0, 4000);
  EXPECT_EQ(c_.AskUntil(":PROG:SEL:STAT?", "STOP", kPollLimit), "STOP");
  EXPECT_EQ(Ask("*IDN?").substr(0, 20), "Maxtrel Technologies");
  // The module's arrays are free again: Alive erases and fills them.
  Run("Torva." + module + ".Alive");
  EXPECT_EQ(c_.AskUntil(":PROG:VAR:INT1?", "+3", kPollLimit), "+3");
}

const PlaceRow kRows[] = {
    {"MidTargetErasedByItsValue", " ReDim a(1 To 100000)\n a(1) = String$(50, \"x\")\n Mid(a(1), 1) = EraseA()", 10},
    {"WithElementErasedInItsBlock",
     " ReDim ra(1 To 2000)\n With ra(5)\n  Erase ra\n  .s = .s & \"q\"\n  .n = 7\n End With", 10},
    {"WithElementOfAVariantReassigned", " ReDim ra(1 To 2)\n v = ra\n With v(1)\n  v = Empty\n  .n = 3\n End With", 10},
    {"ByRefElementErasedByTheCallee", " ReDim a(1 To 2)\n EraseAOf a(1)", 10},
    {"ByRefElementPreservedByTheCallee", " ReDim a(1 To 2)\n GrowA a(2)", 10},
    {"ByRefElementOfAFieldArrayReDimmedByTheCallee", " ReDim r.arr(1 To 2)\n GrowField r.arr(1)", 10},
    {"ForEachBodyErasesTheArray", " ReDim a(1 To 3)\n For Each x In a\n  Erase a\n Next", 10},
    {"AssignmentValueReDimsTheTargetsArray", " ReDim a(1 To 3)\n a(2) = RedimA()", 10},
    {"IndexErasesTheOuterArray", " v = Array(Array(1, 2), 3)\n x = v(0)(EmptyV())", 10},
    {"EmptyArrayInParentheses",
     " Dim x() As Variant, w As Variant\n w = x()\n w = Array(x())\n Debug.Print UBound(x())", 9},
    {"EmptyLongArrayCopied", " Dim y() As Long, w As Variant\n w = y()\n Debug.Print UBound(w)", 9},
    {"ArrayOfItselfAgainAndAgain", " For i = 1 To 60000\n  v = Array(v)\n Next", 28},
    {"ElementHoldingItsArray", " Dim c(0)\n For i = 1 To 60000\n  c(0) = c\n Next", 28},
    {"DoublingNestingRunsOutOfTheBudget",
     " ReDim c(1 To 2)\n c(1) = String$(1000000, \"x\")\n For i = 1 To 64\n  c(1) = c\n  c(2) = c\n Next", 7},
    {"UnboundedRecursion", " Deeper 1", 28},
    // A With block's or a field's record replaced while the place is in
    // use: by an array of records (as long as the record has fields, or
    // longer), from the block, a callee, an index or an event handler.
    {"WithVariantsRecordReplacedByAnArrayOfRecords",
     " ReDim ra(0 To 0)\n v = r\n With v\n  v = ra\n  .n = 1\n End With", 91},
    {"WithVariantsRecordReadAfterAnArrayOfRecords",
     " ReDim ra(0 To 0)\n v = r\n With v\n  v = ra\n  x = .n\n End With", 91},
    {"WithVariantsRecordReplacedByALongerArray",
     " ReDim ra(0 To 5)\n v = r\n With v\n  v = ra\n  .s = \"x\"\n End With", 91},
    {"WithVariantElementsRecordReplacedByAnArray",
     " ReDim ra(0 To 0)\n v = Array(r, 1)\n With v(0)\n  v(0) = ra\n  .n = 1\n End With", 91},
    {"WithOfAByRefVariantReplacedByTheCallee", " v = r\n WithX v", 91},
    {"FieldIndexReplacesTheVariantsRecord", " v = r\n v.arr(ArraysV()) = 5", 424},
    {"ScalarFieldIndexReplacesTheVariantsRecord", " v = r\n v.n(ArraysV()) = 1", 424},
    // A record replaced while a field of it is passed by reference: its
    // dynamic array moves, a number reshapes it.
    {"ByRefElementOfADynamicFieldWhoseRecordIsReplaced", " ReDim r.arr(1 To 2)\n ReplaceR r.arr(1)", 10},
    {"ByRefFieldOfAVariantsRecordReplacedByANumber", " v = r\n NumberV v.n", 10},
    {"WithVariantsRecordReplacedByAnEventHandler",
     " v = r\n hits = 0\n With v\n  SCPI.PROGram.VARiable.INTeger(2) = 1\n  Do While hits = 0: DoEvents: Loop\n"
     "  .n = 11\n End With",
     91, true},
};

INSTANTIATE_TEST_SUITE_P(Macros, HeldPlaces, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PlaceRow>& row) { return std::string(row.param.name); });

// ---- macros that run to their end ------------------------------------------------

// Once counts its calls and gives 0; Moved counts too, and first gives d
// new bounds and the SCPI object. Take takes anything by reference; SetX
// puts a new O (vals(2) = 8) in mr, then 5 in its argument.
constexpr char kWritesModule[] =
    "Type I\n x As Long\nEnd Type\n"
    "Type O\n inner As I\n vals(1 To 2) As Long\n s As String\nEnd Type\n"
    "Dim calls As Long, held(0 To 0) As Object, d() As Object, v(0 To 1), mr As O\n"
    "Function Once() As Long\n calls = calls + 1\n Once = 0\nEnd Function\n"
    "Function Moved() As Long\n calls = calls + 1\n ReDim d(0 To 0)\n Set d(0) = SCPI\n Moved = 0\nEnd Function\n"
    "Sub Take(x)\nEnd Sub\n"
    "Sub SetX(z As Long)\n Dim q As O\n q.vals(2) = 8\n mr = q\n z = 5\nEnd Sub\n";

struct WriteRow {
  const char* name;      // also the module's
  const char* body;      // of Sub Go, which sets res
  const char* expected;  // res, which Go leaves in the user string 1
};
void PrintTo(const WriteRow& row, std::ostream* out) { *out << row.name; }

class RunToTheirEnd : public FreshProjectSuite, public ::testing::WithParamInterface<WriteRow> {
 protected:
  void SetUp() override {
    ProgramSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\fresh.vba\";:PROG:VAR:STR1 \"\";DOUB2 2.5"), "+0");
  }
};

TEST_P(RunToTheirEnd, AsTheLanguageRunsThem) {
  const WriteRow& row = GetParam();
  const std::string module = row.name;
  const std::string source = std::string(kWritesModule) + "Sub Go()\n Dim res As String, x\n Set held(0) = SCPI\n" +
                             row.body + "\n SCPI.PROGram.VARiable.STRing(1) = res\nEnd Sub\n";
  ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\" + module + ".bas\"," + Block(source)), "+0");
  ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\" + module + ".bas\""), "+0") << Process().Errors();
  ASSERT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva." + module + ".Go\";:PROG:SEL:STAT RUN"), "+0");
  EXPECT_EQ(c_.AskUntil(":PROG:SEL:STAT?", "STOP", kPollLimit), "STOP");
  EXPECT_EQ(Ask(":PROG:VAR:STR1?"), "\"" + std::string(row.expected) + "\"") << Process().Errors().substr(0, 4000);
}

const WriteRow kWrites[] = {
    // "calls value": each part of the chain evaluated once.
    {"ChainThroughAnElementsObject", " x = held(Once()).PROGram.VARiable.DOUBle(2)\n res = calls & \" \" & x", "1 2.5"},
    {"PutThroughAnElementsObject",
     " held(Once()).PROGram.VARiable.DOUBle(3) = 4.5\n res = calls & \" \" & SCPI.PROGram.VARiable.DOUBle(3)", "1 4.5"},
    {"WithOfAChainThroughAnElement",
     " With held(Once()).PROGram\n  x = .VARiable.DOUBle(2)\n End With\n res = calls & \" \" & x", "1 2.5"},
    {"ByRefChainThroughAnElement", " Take held(Once()).PROGram.VARiable\n res = calls", "1"},
    {"IndexOfAVariantsNumber",
     " v(0) = 5\n On Error Resume Next\n x = v(Once())(1)\n res = calls & \" \" & Err.Number", "1 13"},
    {"ChainThroughAnElementTheIndexMade", " x = d(Moved()).PROGram.VARiable.DOUBle(2)\n res = calls & \" \" & x",
     "1 2.5"},
    {"WithOfAnElementTheIndexMade",
     " With d(Moved()).PROGram\n  x = .VARiable.DOUBle(2)\n End With\n res = calls & \" \" & x", "1 2.5"},
    {"ByRefChainThroughAnElementTheIndexMade", " Take d(Moved()).PROGram.VARiable\n res = calls", "1"},
    // Once the element's object is found, the array is free again.
    {"WithOfAnElementsObjectLetsGoOfTheArray",
     " With d(Moved()).PROGram\n  ReDim d(0 To 1)\n  x = .VARiable.DOUBle(2)\n End With\n res = calls & \" \" & x",
     "1 2.5"},
    // A record replaced by one of its type while a field of it is in use.
    {"WithFieldOfAnElementWhoseRecordIsReplaced",
     " Dim ra(1) As O, q As O\n q.s = \"new\"\n With ra(0).inner\n  ra(0) = q\n  .x = 5\n End With\n"
     " res = ra(0).inner.x & ra(0).s",
     "5new"},
    {"WithFieldOfAVariableWhoseRecordIsReplaced",
     " Dim r As O, q As O\n With r.inner\n  r = q\n  .x = 5\n End With\n res = r.inner.x", "5"},
    {"ByRefFieldWhoseRecordIsReplaced", " SetX mr.inner.x\n res = mr.inner.x & mr.vals(2)", "58"},
    {"ByRefElementOfAFixedFieldArrayWhoseRecordIsReplaced", " SetX mr.vals(1)\n res = mr.vals(1) & mr.vals(2)", "58"},
};

INSTANTIATE_TEST_SUITE_P(Macros, RunToTheirEnd, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteRow>& row) { return std::string(row.param.name); });

}  // namespace
