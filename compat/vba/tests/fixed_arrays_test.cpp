// Arrays declared with bounds keep their shape for good: a ReDim of one
// or an assignment to one that the declarations show is refused when the
// module is compiled; one reached through a parameter, a Variant or a
// ParamArray is error 10 when it runs, its data kept; Erase resets its
// elements and keeps its bounds, however it is reached. Copies of a fixed
// array are dynamic arrays of their own. The array fields of records are
// dimensioned through a With block and down elements too.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "vba/host/errors.h"
#include "vba/interp/interp.h"
#include "vba/tests/macro_run.h"

namespace {

using vbatest::ExpectReports;
using vbatest::Fixture;
using vbatest::MacroRow;
using vbatest::RowName;

// What every row's module holds before its own code: a record with a
// fixed and a dynamic array field, one that holds fixed records, and
// procedures that dimension, replace or erase the array they are given.
constexpr char kTypes[] =
    "Type R\n fa(0 To 2) As Long\n arr() As Long\nEnd Type\n"
    "Type Outer\n inner(1 To 2) As R\nEnd Type\n"
    "Sub Grow(x() As Long)\n ReDim x(0 To 10)\nEnd Sub\n"
    "Sub GrowKept(x() As Long)\n ReDim Preserve x(0 To 10)\nEnd Sub\n"
    "Sub GrowVariant(v)\n ReDim v(0 To 10)\nEnd Sub\n"
    "Sub Replace(x() As Long)\n Dim c() As Long\n ReDim c(0 To 7)\n x = c\nEnd Sub\n"
    "Sub Clear(x() As Long)\n Erase x\nEnd Sub\n";

std::string Module(const char* code) { return std::string(kTypes) + code; }

struct RefusedRow {
  const char* name;
  const char* code;   // after kTypes
  const char* error;  // the start of the refusal's text
  int line;           // in code
};

// The lines of kTypes, which come before a row's code.
int TypeLines() { return static_cast<int>(std::count(std::begin(kTypes), std::end(kTypes), '\n')); }

// The line of kTypes that starts with text.
int LineOf(std::string_view text) {
  const std::string_view types(kTypes);
  const size_t at = types.find("\n" + std::string(text));
  return at == std::string_view::npos ? 0 : static_cast<int>(std::count(types.begin(), types.begin() + at, '\n')) + 2;
}

class FixedArraysRefused : public ::testing::TestWithParam<RefusedRow> {};

// Refused when the module is compiled, naming the array and the line:
// nothing runs.
TEST_P(FixedArraysRefused, WhenTheModuleIsCompiled) {
  Fixture f;
  try {
    f.program = compat_vba::Compile({{"Module1", Module(GetParam().code)}}, &f.probe);
    ADD_FAILURE() << "compiled";
  } catch (const compat_vba::RuntimeError& e) {
    const std::string text(e.description.data(), e.description.size());
    EXPECT_EQ(text.rfind(GetParam().error, 0), 0u) << text;
    EXPECT_NE(text.find("line " + std::to_string(TypeLines() + GetParam().line) + ")"), std::string::npos) << text;
  }
  EXPECT_TRUE(f.probe.log.empty());
}

const RefusedRow kRefused[] = {
    {"ReDimOfALocal", "Sub Main()\n Dim a(0 To 2) As Long\n a(1) = 9\n ReDim a(5)\nEnd Sub\n",
     "Array already dimensioned: a (Module1.Main", 4},
    {"ReDimPreserveOfALocal", "Sub Main()\n Dim a(2) As Long\n ReDim Preserve a(0 To 5)\nEnd Sub\n",
     "Array already dimensioned: a", 3},
    {"ReDimOfAStatic", "Sub Main()\n Static s(1 To 3)\n ReDim s(4)\nEnd Sub\n", "Array already dimensioned: s", 3},
    {"ReDimOfAModuleArrayInAnotherProcedure",
     "Dim m(0 To 2) As Long\nSub Fill()\n m(1) = 9\nEnd Sub\nSub Main()\n Fill\n ReDim m(5)\nEnd Sub\n",
     "Array already dimensioned: m (Module1.Main", 7},
    {"ReDimOfAModuleArrayByItsModulesName", "Dim m(0 To 2) As Long\nSub Main()\n ReDim Module1.m(5)\nEnd Sub\n",
     "Array already dimensioned: m", 3},
    {"ReDimOfAField", "Sub Main()\n Dim r As R\n ReDim r.fa(100)\nEnd Sub\n", "Array already dimensioned: fa", 3},
    {"ReDimOfAFieldThroughWith", "Sub Main()\n Dim r As R\n With r\n  ReDim .fa(0 To 5)\n End With\nEnd Sub\n",
     "Array already dimensioned: fa", 4},
    {"ReDimOfAFieldOfAnElement", "Sub Main()\n Dim ra(1 To 2) As R\n ReDim ra(1).fa(0 To 5)\nEnd Sub\n",
     "Array already dimensioned: fa", 3},
    {"ReDimOfAFieldOfAFieldsElementThroughWith",
     "Dim o As Outer\nSub Main()\n With o.inner(2)\n  ReDim Preserve .fa(9)\n End With\nEnd Sub\n",
     "Array already dimensioned: fa", 4},
    {"ReDimOfAFixedFieldArray", "Sub Main()\n Dim o As Outer\n ReDim o.inner(5)\nEnd Sub\n",
     "Array already dimensioned: inner", 3},
    {"ArrayAssignedToALocal", "Sub Main()\n Dim a(0 To 2) As Long, b() As Long\n a = b\nEnd Sub\n",
     "Can't assign to array: a (Module1.Main", 3},
    {"ArrayAssignedToAModuleArray", "Dim m(0 To 2) As Long\nSub Main()\n Dim b(0 To 2) As Long\n m = b\nEnd Sub\n",
     "Can't assign to array: m", 4},
    {"ArrayAssignedToAField", "Sub Main()\n Dim r As R, b() As Long\n r.fa = b\nEnd Sub\n",
     "Can't assign to array: fa", 3},
    {"ArrayAssignedToAFieldThroughWith",
     "Sub Main()\n Dim ra(1 To 2) As R, b() As Long\n With ra(2)\n  .fa = b\n End With\nEnd Sub\n",
     "Can't assign to array: fa", 4},
    // A ReDim's target is a field down fields and elements, or a With
    // block's field; an element's index is no range.
    {"ReDimOfAnElementsRange", "Sub Main()\n Dim ra(1 To 2) As R\n ReDim ra(1 To 2).arr(3)\nEnd Sub\n", "Syntax error",
     3},
    {"ReDimOfAWithFieldOutsideWith", "Sub Main()\n ReDim .arr(3)\nEnd Sub\n", "Syntax error", 2},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, FixedArraysRefused, ::testing::ValuesIn(kRefused), RowName<RefusedRow>);

class FixedArrays : public ::testing::TestWithParam<MacroRow> {};

TEST_P(FixedArrays, DoWhatTheLanguageDoes) {
  MacroRow row = GetParam();
  const std::string source = Module(row.source);
  row.source = source.c_str();
  ExpectReports(row);
}

// Each row reports the error the statement left, then the array's upper
// bound and an element it set before.
const MacroRow kRuns[] = {
    {"ReDimOfACallersArrayIsError10",
     "Sub Main()\n Dim b(0 To 2) As Long\n b(1) = 9\n On Error Resume Next\n Grow b\n"
     " Report Err.Number & \" \" & UBound(b) & \" \" & b(1)\nEnd Sub\n",
     "10 2 9"},
    {"ReDimPreserveOfACallersArrayIsError10",
     "Sub Main()\n Dim b(0 To 2) As Long\n b(1) = 9\n On Error Resume Next\n GrowKept b\n"
     " Report Err.Number & \" \" & UBound(b) & \" \" & b(1)\nEnd Sub\n",
     "10 2 9"},
    {"ReDimOfACallersModuleArrayIsError10",
     "Dim m(0 To 2) As Long\nSub Main()\n m(1) = 9\n On Error Resume Next\n Grow m\n"
     " Report Err.Number & \" \" & UBound(m) & \" \" & m(1)\nEnd Sub\n",
     "10 2 9"},
    {"ReDimOfACallersFieldIsError10",
     "Sub Main()\n Dim ra(1 To 2) As R\n ra(2).fa(1) = 9\n On Error Resume Next\n Grow ra(2).fa\n"
     " Report Err.Number & \" \" & UBound(ra(2).fa) & \" \" & ra(2).fa(1)\nEnd Sub\n",
     "10 2 9"},
    {"ReDimOfACopiedRecordsFieldIsError10",
     "Sub Main()\n Dim r As R, q As R\n r.fa(1) = 9\n q = r\n On Error Resume Next\n Grow q.fa\n"
     " Report Err.Number & \" \" & UBound(q.fa) & \" \" & q.fa(1)\nEnd Sub\n",
     "10 2 9"},
    {"ReDimThroughAVariantParameterIsError10",
     "Sub Main()\n Dim b(0 To 2) As Long\n b(1) = 9\n On Error Resume Next\n GrowVariant b\n"
     " Report Err.Number & \" \" & UBound(b) & \" \" & b(1)\nEnd Sub\n",
     "10 2 9"},
    {"ReDimThroughAParamArrayIsError10",
     "Sub Pass(ParamArray xs())\n GrowVariant xs(0)\nEnd Sub\n"
     "Sub Main()\n Dim b(0 To 2) As Long\n b(1) = 9\n On Error Resume Next\n Pass b\n"
     " Report Err.Number & \" \" & UBound(b) & \" \" & b(1)\nEnd Sub\n",
     "10 2 9"},
    {"ReDimOfAFieldOfARecordInAVariantIsError10",
     "Sub Main()\n Dim r As R, v\n r.fa(1) = 9\n v = r\n On Error Resume Next\n ReDim v.fa(5)\n"
     " Report Err.Number & \" \" & UBound(v.fa) & \" \" & v.fa(1)\nEnd Sub\n",
     "10 2 9"},
    {"ArrayAssignedToACallersArrayIsError10",
     "Sub Main()\n Dim b(0 To 2) As Long\n b(1) = 9\n On Error Resume Next\n Replace b\n"
     " Report Err.Number & \" \" & UBound(b) & \" \" & b(1)\nEnd Sub\n",
     "10 2 9"},
    // Erase resets a fixed array's elements and keeps its bounds, also
    // through a parameter or a With block.
    {"EraseOfACallersArrayKeepsItsBounds",
     "Sub Main()\n Dim b(0 To 2) As Long, r As R\n b(1) = 9\n r.fa(2) = 4\n Clear b\n Clear r.fa\n"
     " Report Err.Number & \" \" & UBound(b) & \" \" & b(1) & \" \" & UBound(r.fa) & r.fa(2)\nEnd Sub\n",
     "0 2 0 20"},
    {"EraseOfAFieldThroughWithKeepsItsBounds",
     "Sub Main()\n Dim ra(1 To 2) As R\n ra(1).fa(0) = 5\n With ra(1)\n  Erase .fa\n End With\n"
     " Report UBound(ra(1).fa) & \" \" & ra(1).fa(0)\nEnd Sub\n",
     "2 0"},
    // A copy of a fixed array is a dynamic array of its own.
    {"CopiesOfAFixedArrayTakeNewBounds",
     "Sub Main()\n Dim a(0 To 2) As Long, b() As Long, v\n a(1) = 9\n b = a\n ReDim Preserve b(5)\n v = a\n"
     " ReDim Preserve v(4)\n Report UBound(b) & b(1) & UBound(v) & v(1) & UBound(a) & a(1)\nEnd Sub\n",
     "594929"},
    {"AByValCopyTakesNewBounds",
     "Sub GrowCopy(ByVal v)\n ReDim Preserve v(0 To 4)\n Report UBound(v) & v(1)\nEnd Sub\n"
     "Sub Main()\n Dim a(0 To 2) As Long\n a(1) = 9\n GrowCopy a\n Report UBound(a) & a(1)\nEnd Sub\n",
     "49|29"},
    // The dynamic array field of a record, dimensioned through a With
    // block and down elements and fields.
    {"ReDimOfAFieldThroughWithAndElements",
     "Sub Main()\n Dim r As R, ra(1 To 2) As R, o As Outer\n With r\n  ReDim .arr(0 To 5)\n  .arr(5) = 7\n End With\n"
     " ReDim ra(1).arr(0 To 5)\n ra(1).arr(5) = 8\n With ra(2)\n  ReDim .arr(1)\n  .arr(1) = 3\n"
     "  ReDim Preserve .arr(4)\n End With\n ReDim o.inner(2).arr(2), ra(1).arr(1 To 1)\n o.inner(2).arr(2) = 6\n"
     " Report UBound(r.arr) & r.arr(5) & \" \" & UBound(ra(1).arr) & LBound(ra(1).arr) & \" \" & UBound(ra(2).arr) &"
     " ra(2).arr(1) & \" \" & UBound(o.inner(2).arr) & o.inner(2).arr(2)\nEnd Sub\n",
     "57 11 43 26"},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, FixedArrays, ::testing::ValuesIn(kRuns), RowName<MacroRow>);

// Not trapped, the error ends the run where the ReDim stands, and the
// module runs again with its arrays as declared.
TEST(FixedArraysUntrapped, EndTheRunWithError10AtTheReDim) {
  Fixture f;
  compat_vba::RunFailure failure;
  const std::string source = Module(
      "Dim m(0 To 2) As Long\nSub Main()\n m(1) = m(1) + 1\n Grow m\n Report \"not reached\"\nEnd Sub\n"
      "Sub Show()\n Report UBound(m) & \" \" & m(1)\nEnd Sub\n");
  ASSERT_EQ(f.Run(source, &failure), compat_vba::RunEnd::Failed);
  EXPECT_EQ(failure.number, 10);
  EXPECT_EQ(failure.description, "This array is fixed or temporarily locked");
  EXPECT_EQ(failure.procedure, "Module1.Grow");
  EXPECT_EQ(failure.line, LineOf(" ReDim x(0 To 10)"));
  ASSERT_EQ(f.Again("Show"), compat_vba::RunEnd::Completed);
  EXPECT_EQ(f.Log(), "2 1");
}

}  // namespace
