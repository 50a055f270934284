// Places a statement holds while it evaluates (an element or a field
// passed by reference, a With block's record, a For Each's array, the
// target of Mid or of an assignment whose value runs code): the arrays
// they lie in are locked, so that code run meanwhile that erases, dimensions
// again or replaces one of them is error 10, never a use of freed memory;
// empty and deeply nested arrays; and the runtime that goes on once the
// error has ended the run (every lock let go). A place looked for through
// an object or a call evaluates each part of its expression once; a record
// put where a held record of its type is writes into it in place.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>

#include "vba/host/errors.h"
#include "vba/interp/interp.h"
#include "vba/tests/macro_run.h"
#include "vba/values/value.h"
#include "vba/values/value_memory.h"

namespace {

using compat_vba::RunEnd;
using compat_vba::RunFailure;
using vbatest::ExpectReports;
using vbatest::Fixture;
using vbatest::MacroRow;
using vbatest::RowName;

// What every row's module holds before its Main: a record type, module
// arrays and procedures that let go of them from inside a statement, and
// After, which erases, dimensions and fills them all again.
constexpr char kModule[] =
    "Type R\n s As String\n n As Long\n arr() As Long\nEnd Type\n"
    "Type Box\n w As Variant\nEnd Type\n"
    "Dim a() As String, ra() As R, v As Variant, r As R, b() As Long, nest As Box\n"
    "Function EraseA() As String\n Erase a\n EraseA = \"QQQQ\"\nEnd Function\n"
    "Function EraseRa() As String\n Erase ra\n EraseRa = \"q\"\nEnd Function\n"
    "Function RedimA() As String\n ReDim a(1 To 2)\n RedimA = \"r\"\nEnd Function\n"
    "Function EmptyV() As Long\n v = Empty\n EmptyV = 1\nEnd Function\n"
    "Sub EraseAOf(x As String)\n Erase a\n x = \"y\"\nEnd Sub\n"
    "Sub GrowA(x As String)\n ReDim Preserve a(1 To 9)\nEnd Sub\n"
    "Sub ReplaceB(x As Long)\n Dim c(1 To 3) As Long\n b = c\nEnd Sub\n"
    "Sub GrowField(x As Long)\n ReDim r.arr(1 To 9)\nEnd Sub\n"
    "Sub TakeTwo(x As String, y As String)\nEnd Sub\n"
    "Function ArraysV() As Long\n ReDim ra(0 To 0)\n v = ra\n ArraysV = 1\nEnd Function\n"
    "Sub ReplaceV()\n ReDim ra(0 To 0)\n v = ra\nEnd Sub\n"
    "Sub WithX(x)\n With x\n  ReplaceV\n  .n = 1\n End With\nEnd Sub\n"
    "Sub ReplaceR(x As Long)\n Dim q As R\n r = q\nEnd Sub\n"
    "Sub NumberV(x As Long)\n v = 5\nEnd Sub\n"
    "Sub BoxV(x As Long)\n v = nest\nEnd Sub\n"
    "Sub After()\n Erase a, ra, b\n v = Empty\n nest.w = Empty\n ReDim a(1 To 2)\n ReDim ra(1 To 2)\n ReDim b(1 To 2)\n"
    " ReDim r.arr(1 To 2)\n a(1) = \"x\"\n ra(1).n = 1\n b(1) = 1\n r.arr(1) = 1\n v = Array(1)\n"
    " Report \"after \" & a(1) & ra(1).n & b(1) & r.arr(1) & v(0)\nEnd Sub\n";

std::string WithMain(const char* body) { return std::string(kModule) + "Sub Main()\n" + body + "\nEnd Sub\n"; }

struct HeldRow {
  const char* name;
  const char* body;  // of Main
  int32_t number;    // the error that ends Main
  // The Sub that DoEvents runs, as the application's event handlers run
  // while a macro waits (none: DoEvents runs nothing).
  const char* onDoEvents = nullptr;
};

// The rows run under the budget of 16 MiB an instrument may give.
class HeldPlaces : public ::testing::TestWithParam<HeldRow> {
 protected:
  void SetUp() override { compat_vba::ThreadValueMemory().SetBudget(size_t{16} << 20); }
  void TearDown() override { compat_vba::ThreadValueMemory().SetBudget(saved_); }

 private:
  size_t saved_ = compat_vba::ThreadValueMemory().Budget();
};

// Main ends with the row's error (the program's state intact), and the
// arrays it held are free again: After erases and refills them all.
TEST_P(HeldPlaces, EndTheRunWithTheLanguagesErrorAndLetGo) {
  Fixture m;
  if (const char* handler = GetParam().onDoEvents) {
    m.host.onDoEvents = [&m, handler] {
      RunFailure ignored;
      compat_vba::RunEventHandler(*m.program, handler, {}, m.host, &ignored);
    };
  }
  RunFailure failure;
  ASSERT_EQ(m.Run(WithMain(GetParam().body), &failure), RunEnd::Failed);
  EXPECT_EQ(failure.number, GetParam().number) << failure.description;
  EXPECT_EQ(failure.procedure.substr(0, 7), "Module1");
  RunFailure after;
  ASSERT_EQ(m.Again("After", &after), RunEnd::Completed) << after.number << " " << after.description;
  EXPECT_EQ(m.Log(), "after x1111");
}

const HeldRow kHeld[] = {
    // The target of Mid, erased by its value.
    {"MidTargetErasedByItsValue", " ReDim a(1 To 3)\n a(1) = String$(50, \"x\")\n Mid(a(1), 1) = EraseA()", 10},
    {"MidFieldOfAnElementErasedByItsValue", " ReDim ra(1 To 3)\n ra(1).s = \"abcdef\"\n Mid(ra(1).s, 2) = EraseRa()",
     10},
    // The record of a With block, let go in the block.
    {"WithElementErasedInItsBlock",
     " ReDim ra(1 To 200)\n With ra(5)\n  Erase ra\n  .s = .s & \"q\"\n  .n = 7\n End With", 10},
    {"WithElementReDimmedInItsBlock", " ReDim ra(1 To 2)\n With ra(2)\n  ReDim Preserve ra(1 To 300)\n End With", 10},
    {"WithElementOfAVariantReassigned", " ReDim ra(1 To 2)\n v = ra\n With v(1)\n  v = Empty\n  .n = 3\n End With", 10},
    // A With block's record replaced in its block by an array of records
    // (which has as many elements as the record has fields, or more), or
    // by anything else: the block's variable no longer holds its record.
    {"WithVariantsRecordReplacedByAnArrayOfRecords",
     " ReDim ra(0 To 0)\n v = r\n With v\n  v = ra\n  .n = 1\n End With", 91},
    {"WithVariantsRecordReadAfterAnArrayOfRecords",
     " ReDim ra(0 To 0)\n v = r\n With v\n  v = ra\n  x = .n\n End With", 91},
    {"WithVariantsRecordReplacedByALongerArray",
     " ReDim ra(0 To 5)\n v = r\n With v\n  v = ra\n  .s = \"x\"\n End With", 91},
    {"WithVariantsRecordReplacedByANumber", " v = r\n With v\n  v = 5\n  .n = 1\n End With", 91},
    {"WithVariantElementsRecordReplacedByAnArray",
     " ReDim ra(0 To 0)\n v = Array(r, 1)\n With v(0)\n  v(0) = ra\n  .n = 1\n End With", 91},
    {"WithVariantFieldsRecordReplacedByAnArray",
     " ReDim ra(0 To 0)\n nest.w = r\n With nest.w\n  nest.w = ra\n  x = .n\n End With", 91},
    {"WithOfAByRefVariantReplacedByTheCallee", " v = r\n WithX v", 91},
    {"WithVariantsRecordReplacedByAnEventHandler",
     " v = r\n With v\n  DoEvents\n  .n = 11\n End With", 91, "ReplaceV"},
    // A field of a record in a Variant whose index replaces the record.
    {"FieldIndexReplacesTheVariantsRecord", " v = r\n v.arr(ArraysV()) = 5", 424},
    {"ScalarFieldIndexReplacesTheVariantsRecord", " v = r\n v.n(ArraysV()) = 1", 424},
    {"FieldIndexReadReplacesTheVariantsRecord", " v = r\n x = v.arr(ArraysV())", 424},
    // New bounds for what is neither an array nor a Variant.
    {"ReDimOfARecordVariable", " ReDim r(0 To 1)", 13},
    {"ReDimOfANumberField", " ReDim r.n(0 To 1)", 13},
    // An element or a field passed by reference, let go by the callee.
    {"ByRefElementErasedByTheCallee", " ReDim a(1 To 2)\n EraseAOf a(1)", 10},
    {"ByRefElementPreservedByTheCallee", " ReDim a(1 To 2)\n GrowA a(2)", 10},
    {"ByRefElementsArrayReassignedByTheCallee", " ReDim b(1 To 2)\n ReplaceB b(1)", 10},
    {"ByRefElementOfAFieldArrayReDimmedByTheCallee", " ReDim r.arr(1 To 2)\n GrowField r.arr(1)", 10},
    {"ByRefElementErasedByALaterArgument", " ReDim a(1 To 2)\n TakeTwo a(1), EraseA()", 10},
    // A record replaced while a field of it is passed by reference: a
    // dynamic array field moves, another type or a number reshapes it.
    {"ByRefElementOfADynamicFieldWhoseRecordIsReplaced", " ReDim r.arr(1 To 2)\n ReplaceR r.arr(1)", 10},
    {"ByRefFieldOfAVariantsRecordReplacedByANumber", " v = r\n NumberV v.n", 10},
    {"ByRefFieldOfAVariantsRecordReplacedByAnotherType", " v = r\n BoxV v.n", 10},
    // The array of a For Each, let go in its body.
    {"ForEachBodyErasesTheArray", " ReDim a(1 To 3)\n For Each x In a\n  Erase a\n Next", 10},
    {"ForEachBodyReassignsTheVariant", " v = Array(1, 2)\n For Each x In v\n  v = Empty\n Next", 10},
    // The target of an assignment whose value runs code.
    {"AssignmentValueErasesTheTargetsArray", " ReDim a(1 To 3)\n a(2) = EraseA()", 10},
    {"AssignmentValueReDimsTheTargetsArray", " ReDim a(1 To 3)\n a(2) = RedimA()", 10},
    // An index that lets go of the array whose element holds the indexed one.
    {"IndexErasesTheOuterArray", " v = Array(Array(1, 2), 3)\n x = v(0)(EmptyV())", 10},
    {"IndexStoringErasesTheOuterArray", " v = Array(Array(1, 2), 3)\n v(0)(EmptyV()) = 5", 10},
    {"IndexReplacesTheIndexedVariable", " v = Array(1, 2)\n x = v(EmptyV())", 13},
    // Arrays without bounds and odd shapes.
    {"UBoundOfAnEmptyArraysParentheses", " Dim x() As Variant\n Report CStr(UBound(x()))", 9},
    {"ElementOfAnEmptyArray", " Dim y() As Long\n y() = 5", 9},
    {"ElementOfAnEmptyArrayRead", " Dim y() As Long\n Report CStr(y(1))", 9},
    {"UBoundOfARecord", " Report CStr(UBound(r))", 13},
    {"LBoundOfDimensionZero", " ReDim b(1 To 2)\n Report CStr(LBound(b, 0))", 9},
    // Nesting beyond the runtime's bound.
    {"ArrayOfItselfAgainAndAgain", " For i = 1 To 60000\n  v = Array(v)\n Next", 28},
    {"ElementHoldingItsArray", " Dim c(0)\n For i = 1 To 60000\n  c(0) = c\n Next", 28},
    {"FieldHoldingItsRecord", " For i = 1 To 60000\n  nest.w = nest\n Next", 28},
    {"DoublingNestingRunsOutOfTheBudget",
     " ReDim c(1 To 2)\n c(1) = String$(1000000, \"x\")\n For i = 1 To 64\n  c(1) = c\n  c(2) = c\n Next", 7},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, HeldPlaces, ::testing::ValuesIn(kHeld), RowName<HeldRow>);

class SharedPlaces : public ::testing::TestWithParam<MacroRow> {};

TEST_P(SharedPlaces, DoWhatTheLanguageDoes) { ExpectReports(GetParam()); }

const MacroRow kShared[] = {
    {"ByRefElementsAndFieldsAreShared",
     "Type R\n n As Long\nEnd Type\nSub Bump(x As Long)\n x = x + 1\nEnd Sub\nSub Tag(x)\n x = \"tag\"\nEnd Sub\n"
     "Sub Main()\n Dim c(1 To 2) As Long, r As R, w(1 To 2)\n Bump c(1)\n Bump c(1)\n Bump r.n\n Tag w(2)\n"
     " Report c(1) & r.n & w(2)\nEnd Sub\n",
     "21tag"},
    {"ByRefElementOfAnotherTypeIsACopy",
     "Sub SetFive(x As Long)\n x = 5\nEnd Sub\n"
     "Sub Main()\n Dim w(1 To 2)\n SetFive w(1)\n Report TypeName(w(1))\nEnd Sub\n",
     "Empty"},
    {"EmptyArrayCopiesAsAnEmptyArray",
     "Sub Main()\n Dim x() As Variant, y() As Long, w As Variant\n w = x()\n Report IsArray(w) & TypeName(w)\n"
     " w = Array(x())\n Report UBound(w) & IsArray(w(0))\n w = y()\n Report TypeName(w)\n On Error Resume Next\n"
     " Report CStr(UBound(w))\n Report CStr(Err.Number)\nEnd Sub\n",
     "TrueVariant()|0True|Long()|9"},
    {"WithElementSeesTheElementAssignedInItsBlock",
     "Type R\n s As String\n n As Long\nEnd Type\nSub Main()\n Dim ra(1 To 2) As R, q As R\n q.n = 9\n With ra(2)\n"
     "  ra(2) = q\n  .s = \"w\"\n End With\n Report ra(2).n & ra(2).s\nEnd Sub\n",
     "9w"},
    {"ATrappedLockErrorLeavesTheLoopGoingAndLetsGoAfterIt",
     "Sub Main()\n Dim a() As Long, x, n As Long\n ReDim a(1 To 3)\n On Error Resume Next\n For Each x In a\n"
     "  Erase a\n  n = n + Err.Number\n  Err.Clear\n Next\n Erase a\n Report n & \" \" & Err.Number\nEnd Sub\n",
     "30 0"},
    {"EraseOfAFieldArrayWhileItsArrayIsIterated",
     "Type R\n arr() As Long\nEnd Type\nSub Main()\n Dim ra(1 To 2) As R, q As R, x\n ReDim q.arr(1 To 3)\n ra(1) = q\n"
     " Report CStr(UBound(ra(1).arr))\n For Each x In ra\n"
     "  Erase ra(1).arr\n Next\n On Error Resume Next\n Report CStr(UBound(ra(1).arr))\n"
     " Report CStr(Err.Number)\nEnd Sub\n",
     "3|9"},
    {"MidOnAnElementAndAField",
     "Type R\n s As String\nEnd Type\nSub Main()\n Dim a(1 To 2) As String, ra(1 To 2) As R\n a(1) = \"abcdef\"\n"
     " Mid(a(1), 2, 2) = \"XYZ\"\n ra(2).s = \"uvw\"\n Mid(ra(2).s, 3) = \"Q\"\n Report a(1) & ra(2).s\nEnd Sub\n",
     "aXYdefuvQ"},
    {"SelectRangeReadsItsLowerBoundBeforeTheUpper",
     "Dim b(1 To 1) As Long\nFunction Upper() As Long\n b(1) = 10\n Upper = 5\nEnd Function\n"
     "Sub Main()\n b(1) = 3\n Select Case 4\n  Case b(1) To Upper(): Report \"in\"\n  Case Else: Report \"out\"\n"
     " End Select\nEnd Sub\n",
     "in"},
    {"IndexThatReplacesTheArrayIndexesTheNewOne",
     "Dim v\nFunction Swap() As Long\n v = Array(7, 8)\n Swap = 1\nEnd Function\n"
     "Sub Main()\n v = Array(1, 2)\n Report CStr(v(Swap()))\nEnd Sub\n",
     "8"},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, SharedPlaces, ::testing::ValuesIn(kShared), RowName<MacroRow>);

// ---- each part evaluated once ------------------------------------------------------

// Once counts its calls and gives 0; Moved counts too, and first gives d
// new bounds and an object (an element found through d is held by then);
// Regrow gives d new bounds and 1. The application's Child(2) is first's
// Child(1), with Count 7.
constexpr char kOnceModule[] =
    "Dim calls As Long, o(0 To 0) As Object, d() As Object, v(0 To 1)\n"
    "Function Once() As Long\n calls = calls + 1\n Once = 0\nEnd Function\n"
    "Function Moved() As Long\n calls = calls + 1\n ReDim d(0 To 0)\n Set d(0) = Child(1)\n Moved = 0\nEnd Function\n"
    "Function Regrow() As Long\n ReDim d(0 To 1)\n Regrow = 1\nEnd Function\n"
    "Sub Take(x)\nEnd Sub\n";

struct OnceRow {
  const char* name;
  const char* body;      // of Main, before it reports calls and r
  const char* reported;  // "calls r"
};
void PrintTo(const OnceRow& row, std::ostream* out) { *out << row.name; }

class EvaluatedOnce : public ::testing::TestWithParam<OnceRow> {};

TEST_P(EvaluatedOnce, CallsEachPartOnceAsTheLanguageDoes) {
  const std::string source = std::string(kOnceModule) +
                             "Sub Main()\n Dim r\n Child(2).Count = 7\n Set o(0) = Child(1)\n" + GetParam().body +
                             "\n Report calls & \" \" & r\nEnd Sub\n";
  ExpectReports({GetParam().name, source.c_str(), GetParam().reported});
}

const OnceRow kOnce[] = {
    // A chain through an object that an element holds.
    {"ChainThroughAnElementsObject", " r = o(Once()).Child(1).Count", "1 7"},
    {"PutThroughAnElementsObject", " o(Once()).Child(1).Count = 9\n r = Child(2).Count", "1 9"},
    {"SetFromAChainThroughAnElement", " Dim c As Object\n Set c = o(Once()).Child(1)\n r = c Is Child(2)", "1 True"},
    {"WithOfAChainThroughAnElement", " With o(Once()).Child(1)\n  .Count = 4\n  r = .Count\n End With", "1 4"},
    {"ByRefMemberOfAChain", " Take o(Once()).Child(1).Count\n r = Child(2).Count", "1 7"},
    {"ByRefObjectOfAChain", " Take o(Once()).Child(1)\n r = Child(2).Count", "1 7"},
    {"ByRefCallOfAnObjectsMember", " Take o(Once()).Child(Once() + 1)\n r = Child(2).Count", "2 7"},
    // The default member of an element's object, called with arguments.
    {"DefaultMemberOfAnElementsObject", " r = o(Once())(1).Count", "1 7"},
    {"WithOfADefaultMember", " With o(Once())(1)\n  r = .Count\n End With", "1 7"},
    // An index of what a Variant's element holds.
    {"IndexOfAVariantsNumber", " v(0) = 5\n On Error Resume Next\n r = v(Once())(1)\n r = Err.Number", "1 13"},
    {"IndexOfAVariantsArray", " v(0) = Array(4, 5)\n r = v(Once())(1)", "1 5"},
    {"ByRefIndexOfAVariantsNumber", " v(0) = 5\n On Error Resume Next\n Take v(Once())(1)\n r = Err.Number", "1 13"},
    // An index that gives the array new bounds before its element is found.
    {"ChainThroughAnElementTheIndexMade", " r = d(Moved()).Child(1).Count", "1 7"},
    {"WithOfAnElementTheIndexMade", " With d(Moved()).Child(1)\n  r = .Count\n End With", "1 7"},
    {"ByRefChainThroughAnElementTheIndexMade", " Take d(Moved()).Child(1).Count\n r = d(0).Child(1).Count", "1 7"},
    // Once an element's object is found, the array is not held: what the
    // object's members run may give it new bounds.
    {"WithOfAnElementsObjectLetsGoOfTheArray",
     " With d(Moved()).Child(1)\n  ReDim d(0 To 1)\n  r = .Count\n End With", "1 7"},
    {"ArgumentsOfAnElementsObjectMayMoveTheArray", " r = d(Moved()).Child(Regrow()).Count", "1 7"},
    {"ArgumentsOfAnElementsDefaultMemberMayMoveTheArray", " r = d(Moved())(Regrow()).Count", "1 7"},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, EvaluatedOnce, ::testing::ValuesIn(kOnce), RowName<OnceRow>);

// ---- a record replaced by a record of its type ---------------------------------------

// SetX puts a new O (vals(2) = 8) in mr, then 5 in its argument; Swap
// puts a new O (s = "abc", vals(2) = 8) in mr and gives "X".
constexpr char kRecordModule[] =
    "Type I\n x As Long\nEnd Type\n"
    "Type O\n inner As I\n vals(1 To 2) As Long\n items(1 To 2) As I\n s As String\nEnd Type\n"
    "Dim mr As O\n"
    "Sub SetX(z As Long)\n Dim q As O\n q.vals(2) = 8\n mr = q\n z = 5\nEnd Sub\n"
    "Function Swap() As String\n Dim q As O\n q.s = \"abc\"\n q.vals(2) = 8\n mr = q\n Swap = \"X\"\nEnd Function\n";

class RecordsReplaced : public ::testing::TestWithParam<MacroRow> {};

TEST_P(RecordsReplaced, WriteInPlaceAsTheLanguageDoes) {
  const std::string source = std::string(kRecordModule) + "Sub Main()\n" + GetParam().source + "\nEnd Sub\n";
  ExpectReports({GetParam().name, source.c_str(), GetParam().reported});
}

// source: the body of Main.
const MacroRow kRecords[] = {
    {"WithFieldOfAnElement",
     " Dim ra(1) As O, q As O\n q.s = \"new\"\n With ra(0).inner\n  ra(0) = q\n  .x = 5\n End With\n"
     " Report ra(0).inner.x & ra(0).s",
     "5new"},
    {"WithFieldOfAVariable", " Dim r As O, q As O\n With r.inner\n  r = q\n  .x = 5\n End With\n Report r.inner.x",
     "5"},
    {"WithFieldOfAnElementFromAnother",
     " Dim ra(1) As O\n ra(1).s = \"one\"\n With ra(0).inner\n  ra(0) = ra(1)\n  .x = 5\n End With\n"
     " Report ra(0).inner.x & ra(0).s & ra(1).inner.x",
     "5one0"},
    {"WithElementOfAFixedFieldArray",
     " Dim r As O, q As O\n q.items(2).x = 3\n With r.items(1)\n  r = q\n  .x = 4\n End With\n"
     " Report r.items(1).x & r.items(2).x",
     "43"},
    {"ByRefFieldOfAField", " SetX mr.inner.x\n Report mr.inner.x & mr.vals(2)", "58"},
    {"ByRefElementOfAFixedFieldArray", " SetX mr.vals(1)\n Report mr.vals(1) & mr.vals(2)", "58"},
    {"ByRefFieldOfAFixedArraysRecord", " SetX mr.items(2).x\n Report mr.items(2).x & mr.vals(2)", "58"},
    // The target of Mid and of an assignment, whose record the value replaces.
    {"MidTargetWhoseRecordItsValueReplaces", " mr.s = \"zzz\"\n Mid(mr.s, 2) = Swap()\n Report mr.s & mr.vals(2)",
     "aXc8"},
    {"AssignmentTargetWhoseRecordItsValueReplaces",
     " mr.inner.x = 1\n mr.inner.x = Len(Swap()) + 4\n Report mr.inner.x & mr.s", "5abc"},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, RecordsReplaced, ::testing::ValuesIn(kRecords), RowName<MacroRow>);

// ---- elements of arrays of records ---------------------------------------------------

// An array of records keeps its elements' fields in a row: an element read
// is a copy of its own, an element written, passed ByRef or held by With is
// the array's.
constexpr char kElementModule[] =
    "Type I\n x As Long\nEnd Type\n"
    "Type O\n inner As I\n vals(1 To 2) As Long\n items(1 To 2) As I\n s As String\n d() As Long\nEnd Type\n"
    "Sub Bump(r As O)\n r.inner.x = r.inner.x + 1\nEnd Sub\n"
    "Sub Renew(r As O)\n Dim q As O\n q.s = \"put\"\n q.vals(2) = 7\n r = q\nEnd Sub\n"
    "Function Second(ra() As O) As O\n Second = ra(1)\nEnd Function\n"
    "Sub Both(p As O, q As O)\n p.s = \"p\"\n q.s = \"q\"\nEnd Sub\n";

class RecordElements : public ::testing::TestWithParam<MacroRow> {};

TEST_P(RecordElements, AreCopiedOutAndWrittenInPlaceAsTheLanguageDoes) {
  const std::string source = std::string(kElementModule) + "Sub Main()\n" + GetParam().source + "\nEnd Sub\n";
  ExpectReports({GetParam().name, source.c_str(), GetParam().reported});
}

// source: the body of Main.
const MacroRow kElements[] = {
    {"ACopyOutIsItsOwn",
     " Dim ra(1) As O, r As O\n ra(1).s = \"a\"\n r = ra(1)\n r.s = \"b\"\n r.vals(1) = 3\n r.items(2).x = 4\n"
     " Report ra(1).s & ra(1).vals(1) & ra(1).items(2).x & r.s & r.vals(1) & r.items(2).x",
     "a00b34"},
    {"ACopyInIsItsOwn", " Dim ra(1) As O, r As O\n r.s = \"a\"\n ra(0) = r\n r.s = \"b\"\n Report ra(0).s & r.s & ra(1).s",
     "ab"},
    {"AVariantTakesACopy",
     " Dim ra(1) As O, v As Variant\n ra(1).inner.x = 4\n v = ra(1)\n ra(1).inner.x = 6\n"
     " Report TypeName(v) & v.inner.x & ra(1).inner.x",
     "O46"},
    {"AFunctionResultIsACopy", " Dim ra(1) As O, r As O\n ra(1).s = \"x\"\n r = Second(ra)\n ra(1).s = \"y\"\n Report r.s & ra(1).s",
     "xy"},
    {"ByRefWritesTheElement", " Dim ra(2) As O\n Bump ra(2)\n Bump ra(2)\n Report ra(2).inner.x & ra(1).inner.x", "20"},
    {"ByRefReplacesTheElementInPlace",
     " Dim ra(2) As O\n ra(1).s = \"old\"\n ra(1).inner.x = 3\n Renew ra(1)\n"
     " Report ra(1).s & ra(1).vals(2) & ra(1).inner.x & \"/\" & ra(0).s & ra(2).s",
     "put70/"},
    {"WithReplacesTheElementInPlace",
     " Dim ra(1) As O, q As O\n q.s = \"q\"\n With ra(1)\n  ra(1) = q\n  .inner.x = 2\n End With\n Report ra(1).s & ra(1).inner.x",
     "q2"},
    {"NestedWithsOfElements",
     " Dim ra(2) As O\n With ra(0)\n  With ra(1)\n   With ra(2)\n    .s = \"c\"\n   End With\n   .s = \"b\"\n  End With\n"
     "  .s = \"a\"\n End With\n Report ra(0).s & ra(1).s & ra(2).s",
     "abc"},
    {"TwoElementsByRef", " Dim ra(2) As O\n Both ra(0), ra(2)\n Report ra(0).s & \"/\" & ra(1).s & \"/\" & ra(2).s", "p//q"},
    {"WithHoldsTheArray",
     " Dim ra() As O\n ReDim ra(1)\n On Error Resume Next\n With ra(1)\n  ReDim ra(3)\n  .s = \"w\"\n End With\n"
     " Report Err.Number & UBound(ra) & ra(1).s",
     "101w"},
    {"AnArrayCopyIsItsOwn",
     " Dim ra() As O, rb() As O\n ReDim ra(1 To 3)\n ra(2).inner.x = 5\n ReDim ra(2).d(0 To 1)\n ra(2).d(1) = 7\n rb = ra\n"
     " rb(2).inner.x = 6\n rb(2).d(1) = 8\n Report ra(2).inner.x & ra(2).d(1) & rb(2).inner.x & rb(2).d(1) & UBound(rb)",
     "57683"},
    {"ReDimPreserveKeepsEveryField",
     " Dim ra() As O\n ReDim ra(1 To 2)\n ra(2).s = \"k\"\n ra(2).vals(2) = 9\n ra(2).items(1).x = 1\n ReDim ra(2).d(0 To 3)\n"
     " ra(2).d(3) = 4\n ReDim Preserve ra(1 To 5)\n"
     " Report ra(2).s & ra(2).vals(2) & ra(2).items(1).x & ra(2).d(3) & UBound(ra(5).vals) & UBound(ra(2).d)",
     "k91423"},
    {"ReDimPreserveOfAVariantTakesRecords",
     " Dim ra(1 To 2) As O, v As Variant\n ra(2).s = \"v\"\n v = ra\n ReDim Preserve v(1 To 3)\n Report v(2).s & UBound(v)", "v3"},
    {"ForEachGivesCopies",
     " Dim ra(1 To 2) As O, v As Variant, t As String\n ra(1).s = \"a\"\n ra(2).s = \"b\"\n For Each v In ra\n"
     "  t = t & v.s\n  v.s = \"z\"\n Next\n Report t & ra(1).s & ra(2).s",
     "abab"},
    {"EraseResetsAFixedArraysRecords",
     " Dim ra(1 To 2) As O\n ra(2).s = \"a\"\n ra(2).vals(1) = 3\n Erase ra\n"
     " Report \"[\" & ra(2).s & \"]\" & ra(2).vals(1) & UBound(ra(2).vals) & UBound(ra)",
     "[]022"},
    {"TwoDimensions",
     " Dim ra(1 To 2, 0 To 1) As O\n ra(2, 1).s = \"c\"\n ra(1, 1).inner.x = 8\n"
     " Report ra(2, 1).s & ra(1, 1).inner.x & ra(2, 0).s & ra(1, 0).inner.x & UBound(ra, 2)",
     "c801"},
    {"ArrayOfRecordsInAVariantArray",
     " Dim ra(1) As O, a As Variant\n ra(1).s = \"in\"\n a = Array(ra(1), ra)\n ra(1).s = \"out\"\n"
     " Report a(0).s & a(1)(1).s & ra(1).s",
     "ininout"},
    {"FieldsWrittenAndReadInALoop",
     " Dim ra() As O, i As Long\n ReDim ra(1 To 3)\n For i = 1 To 3\n  ra(i).inner.x = i\n  ra(i).vals(1) = ra(i).inner.x - 1\n"
     " Next\n Report ra(1).vals(1) & ra(3).vals(1) & ra(3).inner.x",
     "023"},
    {"JoinAndFilterOfRecordsAreATypeMismatch",
     " Dim ra(1) As O\n On Error Resume Next\n Report Join(ra, \",\")\n Report Err.Number\n Err.Clear\n"
     " Report Filter(ra, \"a\")(0)\n Report Err.Number",
     "13|13"},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, RecordElements, ::testing::ValuesIn(kElements), RowName<MacroRow>);

// ---- nested values -------------------------------------------------------------------

// A value holding `levels` arrays in one another, made without copies.
compat_vba::Value Nested(int levels) {
  compat_vba::Value v = compat_vba::Value::Long(1);
  for (int k = 0; k < levels; ++k) {
    compat_vba::Value outer;
    outer.type = compat_vba::VType::Array;
    outer.arr = compat_vba::MakeArray(compat_vba::DeclType::Variant, nullptr, {{0, 1}});
    outer.arr->items[0] = std::move(v);
    v = std::move(outer);
  }
  return v;
}

// However deep the nesting, letting go of it does not recurse as deep
// (a recursion of that depth overflows the thread's stack).
TEST(NestedValues, GoWithoutRecursingAsDeepAsTheyNest) {
  compat_vba::Value deep = Nested(200'000);
  deep = compat_vba::Value();
  EXPECT_EQ(deep.type, compat_vba::VType::Empty);
}

// A copy goes down to the runtime's bound and no further.
TEST(NestedValues, CopyToTheBoundThenOutOfStackSpace) {
  const compat_vba::Value within = Nested(compat_vba::kMaxValueNesting);
  const compat_vba::Value copy = compat_vba::CopyValue(within);
  EXPECT_NE(copy.arr, within.arr);
  const compat_vba::Value beyond = Nested(compat_vba::kMaxValueNesting + 1);
  try {
    compat_vba::CopyValue(beyond);
    ADD_FAILURE() << "copied beyond the bound";
  } catch (const compat_vba::RuntimeError& e) {
    EXPECT_EQ(e.number, 28);
  }
}

}  // namespace
