// Where the language wants a constant (an Optional parameter's default, a
// Const, the bounds of an array declared with them, an Enum member) a
// module loads only with literals, constants and operators on them, and
// the value is the constant's whoever calls; anything else is refused at
// load with the language's message and the line, whatever Option Explicit
// says. The parameter rules the language's compiler checks are refused
// the same way, and a ReDim that the language refuses keeps the array.
#include <gtest/gtest.h>

#include <string>

#include "vba/front/ast.h"
#include "vba/interp/frames.h"
#include "vba/tests/macro_run.h"

namespace {

using vbatest::RowName;

// A module whose Main reports a value, or one refused at load: refusal is
// the start of the message, line the line it names.
struct DeclarationRow {
  const char* name;
  // The module's text, with a line break for each source line, since the line a refusal names is
  // counted from 1 in it.
  const char* source;
  // This field also picks the branch of the test: when it is set, the two fields after it are not
  // looked at.
  const char* reported;  // null: refused at load
  const char* refusal = nullptr;
  int line = 0;
};

// One suite serves both tables, so accepted and refused modules go through the same test body and
// are told apart by their rows.
class Declarations : public ::testing::TestWithParam<DeclarationRow> {};

// A row that reports must load, complete and log exactly its text. Any other row goes to the
// shared refusal check with the start of the message and the line.
TEST_P(Declarations, LoadExactlyWhenTheLanguageCompilesThem) {
  const DeclarationRow& row = GetParam();
  vbatest::Fixture f;
  compat_vba::RunFailure failure;
  if (row.reported) {
    // A module refused at load comes out of Run as a thrown RuntimeError, not as an end of the
    // run. Catching it here turns it into a failure that names the reason, where an escaping
    // exception would say less.
    try {
      // An error while Main runs is returned through failure, so its text and line are printed
      // from there.
      ASSERT_EQ(f.Run(row.source, &failure), compat_vba::RunEnd::Completed)
          << failure.description << " line " << failure.line;
    } catch (const compat_vba::RuntimeError& e) {
      // The description is copied by pointer and length into a std::string so that it can be
      // streamed into the message.
      FAIL() << "refused at load: " << std::string(e.description.data(), e.description.size());
    }
    EXPECT_EQ(f.Log(), row.reported);
    // Without this return an accepted row would fall through to the refusal check with a null
    // message.
    return;
  }
  vbatest::ExpectRefusedAtLoad(row.source, row.refusal, row.line);
}

const DeclarationRow kLoads[] = {
    // The two modules a default once ran in the caller's variables with,
    // written as the language takes them.
    {"DefaultOfALiteralInEveryCall",
     "Function F(Optional b As Long = 3)\n F = b\nEnd Function\n"
     "Sub Main()\n Dim z As Long, y As Long\n z = 42\n y = 7\n Report F() & \" \" & F(5) & \" \" & F()\nEnd Sub\n",
     "3 5 3"},
    {"DefaultOfAConstantExpression",
     "Const K = 3\nFunction G(a As Long, Optional c As Long = K * 2 + 1)\n G = a + c\nEnd Function\n"
     "Sub Main()\n Dim z As Long\n z = 42\n Report G(7)\nEnd Sub\n",
     "14"},
    {"DefaultOfAnEnumMember",
     "Enum E\n A = 2\n B\nEnd Enum\nFunction F(Optional x As Long = B + 1, Optional c As Long = E.A)\n"
     " F = x * 10 + c\nEnd Function\nSub Main()\n Report F()\nEnd Sub\n",
     "42"},
    {"DefaultConvertedToItsParameter",
     "Function F(Optional b As Integer = 2.6, Optional s As String = 1 & \"x\")\n F = TypeName(b) & b & s\n"
     "End Function\nSub Main()\n Report F()\nEnd Sub\n",
     "Integer31x"},
    {"VariantDefaultKeepsItsType",
     "Function F(Optional v = 2.5)\n F = TypeName(v) & v\nEnd Function\nSub Main()\n Report F()\nEnd Sub\n",
     "Double2.5"},
    {"ConstantsOfConstantsAndBuiltInConstants",
     "Const A = 2\nConst B = A * A + 1\nConst S = \"x\" & vbTab\nSub Main()\n Const C = B - A\n"
     " Report C & \" \" & Len(S) & \" \" & (A < B)\nEnd Sub\n",
     "3 2 True"},
    {"ConstantDeclaredFurtherDown",
     "Const A = B + 1\nConst B = 2\nSub Main()\n Report A\nEnd Sub\n", "3"},
    {"TypedConstant",
     "Private Const Half As Double = 1 / 2\nSub Main()\n Report TypeName(Half) & Half\nEnd Sub\n", "Double0.5"},
    {"BoundsOfConstants",
     "Const N = 4\nEnum E\n Lo = 1\n Hi = N + 1\nEnd Enum\nDim m(Lo To Hi) As Long\nType R\n f(0 To N \\ 2) As Long\n"
     "End Type\nSub Main()\n Dim a(1 To N) As Long, r As R\n Static s(N) As Long\n"
     " Report LBound(m) & UBound(m) & UBound(a) & UBound(r.f) & UBound(s)\nEnd Sub\n",
     "15424"},
    {"EnumMembersOfConstantExpressions",
     "Const K = 3\nEnum E\n A = K * 2\n B\n C = A - B\nEnd Enum\nSub Main()\n Report A & \" \" & B & \" \" & C\nEnd Sub\n",
     "6 7 -1"},
    {"ALongChainOfOperators",
     "Const K = 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1"
     " + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1"
     " + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1\n"
     "Sub Main()\n Report K\nEnd Sub\n",
     "70"},
    {"DefaultOfNothing",
     "Function F(Optional o As Object = Nothing)\n F = o Is Nothing\nEnd Function\nSub Main()\n Report F()\nEnd Sub\n",
     "True"},
    {"ArrayArgumentsOfTheirParametersType",
     "Type R\n a As Long\nEnd Type\nSub S(x() As Long, y() As R, z())\n Report UBound(x) & UBound(y) & UBound(z)\nEnd Sub\n"
     "Sub Main()\n Dim d() As Long, r(1 To 2) As R, v(3)\n ReDim d(1)\n S d, r, v\nEnd Sub\n",
     "123"},
};

// The prefix names the accepted half of the suite, so those modules can be run apart from the
// refused ones with a test filter.
INSTANTIATE_TEST_SUITE_P(Loads, Declarations, ::testing::ValuesIn(kLoads), RowName<DeclarationRow>);

// Shared by the rows refused for a value that is not constant; like the other refusals it is
// matched against the start of the message.
constexpr char kRequired[] = "Constant expression required";

const DeclarationRow kRefused[] = {
    {"DefaultOfAnUndeclaredName",
     "Function F(Optional b As Long = q)\n F = b\nEnd Function\nSub Go()\n Report F()\nEnd Sub\n", nullptr, kRequired,
     1},
    {"DefaultOfAnEarlierParameter",
     "Function G(a As Long, Optional c As Long = a)\n G = c\nEnd Function\nSub Go()\n Dim z As Long\n z = 42\n"
     " Report G(7)\nEnd Sub\n",
     nullptr, kRequired, 1},
    {"DefaultOfAModuleVariable",
     "Dim n As Long\nSub S(Optional b As Long = n + 1)\nEnd Sub\n", nullptr, kRequired, 2},
    {"DefaultOfACall",
     "Function H()\n H = 1\nEnd Function\nSub S(Optional b As Long = H())\nEnd Sub\n", nullptr, kRequired, 4},
    {"DefaultOfABuiltInFunction", "Sub S(Optional b As Long = Len(\"ab\"))\nEnd Sub\n", nullptr, kRequired, 1},
    {"ConstantOfAVariable", "Sub Main()\n Dim x As Long\n x = 1\n Const c = x + 1\nEnd Sub\n", nullptr, kRequired, 4},
    {"ConstantOfAnUndeclaredNameWithoutOptionExplicit", "Sub Main()\n Const c = y\n Report c\nEnd Sub\n", nullptr,
     kRequired, 2},
    {"ConstantOfAFunction", "Const T = Now\n", nullptr, kRequired, 1},
    {"ConstantOfIs", "Const T = 1 Is 1\n", nullptr, kRequired, 1},
    {"ConstantsThatReachThemselves", "Const A = B\nConst B = A + 1\n", nullptr, kRequired, 2},
    {"BoundOfAnUndeclaredName", "Sub Main()\n Dim y(w)\nEnd Sub\n", nullptr, kRequired, 2},
    {"BoundOfAVariable", "Sub Main()\n Dim n As Long\n n = 3\n Dim a(n) As Long\nEnd Sub\n", nullptr, kRequired, 4},
    {"BoundOfAModuleVariable", "Dim n As Long\nDim a(1 To n) As Long\n", nullptr, kRequired, 2},
    {"StaticBoundOfAParameter", "Sub S(n As Long)\n Static a(n) As Long\nEnd Sub\n", nullptr, kRequired, 2},
    {"FieldBoundOfAVariable", "Dim n As Long\nType R\n f(n) As Long\nEnd Type\n", nullptr, kRequired, 3},
    {"EnumMemberOfAVariable", "Dim n As Long\nEnum E\n A = n\nEnd Enum\n", nullptr, kRequired, 3},
    {"EnumMemberOfACall", "Enum E\n A = Abs(-1)\nEnd Enum\n", nullptr, kRequired, 2},
    {"RangeWithoutValues", "Sub Main()\n Dim a(1 To 0) As Long\nEnd Sub\n", nullptr, "Range has no values", 2},
    {"FieldRangeWithoutValues", "Type R\n f(5 To 4) As Long\nEnd Type\n", nullptr, "Range has no values", 2},
    {"DefaultOfAnotherType", "Sub S(Optional b As Long = \"x\")\nEnd Sub\n", nullptr, "Type mismatch", 1},
    {"ConstantOverflow", "Const c As Integer = 70000\n", nullptr, "Overflow", 1},
    {"ConstantDividedByZero", "Sub Main()\n Const c = 1 / 0\nEnd Sub\n", nullptr, "Division by zero", 2},
    {"OptionalRecord", "Type R\n a As Long\nEnd Type\nSub S(Optional r As R)\nEnd Sub\n", nullptr,
     "Invalid optional parameter type", 4},
    {"ParamArrayNotLast", "Sub S(ParamArray xs(), b)\nEnd Sub\n", nullptr, "Syntax error", 1},
    {"ParamArrayOfLongs", "Sub S(ParamArray xs() As Long)\nEnd Sub\n", nullptr, "Syntax error", 1},
    {"OptionalBeforeARequiredParameter", "Sub S(Optional a, b)\nEnd Sub\n", nullptr, "Syntax error", 1},
    {"ArrayOfAnotherElementType",
     "Sub S(x() As Long)\nEnd Sub\nSub Main()\n Dim d() As Double\n ReDim d(2)\n S d\nEnd Sub\n", nullptr,
     "Type mismatch: array or user-defined type expected", 6},
    {"ScalarToAnArrayParameter",
     "Function S(x() As Variant)\nEnd Function\nSub Main()\n Dim n As Long\n Report S(n)\nEnd Sub\n", nullptr,
     "Type mismatch: array or user-defined type expected", 5},
    {"VariantToAnArrayParameter",
     "Sub S(x() As Long)\nEnd Sub\nSub Main()\n Dim v\n v = Array(1)\n S v\nEnd Sub\n", nullptr,
     "Type mismatch: array or user-defined type expected", 6},
    {"LiteralToAnArrayParameter", "Sub S(x())\nEnd Sub\nSub Main()\n S 5\nEnd Sub\n", nullptr,
     "Type mismatch: array or user-defined type expected", 4},
    {"AFunctionSpelledLikeAModuleVariable", "Dim na As Long\nFunction NA()\n NA = 1\nEnd Function\n", nullptr,
     "Ambiguous name detected", 2},
    {"AConstantSpelledLikeAnEarlierSub", "Sub Go()\nEnd Sub\nConst GO = 1\n", nullptr, "Ambiguous name detected", 3},
    {"AnEnumMemberSpelledLikeASub", "Enum E\n Tick = 1\nEnd Enum\nSub tick()\nEnd Sub\n", nullptr,
     "Ambiguous name detected", 4},
    {"ElementToAnArrayParameter",
     "Sub S(x() As Long)\nEnd Sub\nSub Main()\n Dim a(2) As Long\n Call S(a(1))\nEnd Sub\n", nullptr,
     "Type mismatch: array or user-defined type expected", 5},
};

// These rows leave the reported text null, which sends them to the refusal branch; a row here with
// text would be run instead.
INSTANTIATE_TEST_SUITE_P(Refused, Declarations, ::testing::ValuesIn(kRefused), RowName<DeclarationRow>);

// A ReDim the language refuses is Subscript out of range, with the array
// as it was.
const vbatest::MacroRow kReDims[] = {
    {"PreserveThatMovesTheLastLowerBound",
     "Sub Main()\n Dim w\n w = Split(\"alpha,beta,gamma\", \",\")\n On Error Resume Next\n ReDim Preserve w(1 To 4)\n"
     " Report Err.Number & \" \" & LBound(w) & \" \" & UBound(w) & \" \" & w(0)\nEnd Sub\n",
     "9 0 2 alpha"},
    {"PreserveOfTwoDimensionsThatMovesTheLastLowerBound",
     "Sub Main()\n Dim a() As Long\n ReDim a(1, 0 To 1)\n a(1, 1) = 5\n On Error Resume Next\n"
     " ReDim Preserve a(1, 1 To 2)\n Report Err.Number & \" \" & LBound(a, 2) & \" \" & a(1, 1)\nEnd Sub\n",
     "9 0 5"},
    {"UpperBelowLower",
     "Sub Main()\n Dim a() As Long\n ReDim a(1 To 3)\n a(1) = 5\n On Error Resume Next\n ReDim a(1 To 0)\n"
     " Report Err.Number & \" \" & UBound(a) & \" \" & a(1)\nEnd Sub\n",
     "9 3 5"},
    {"PreserveOfTheUpperBoundStillGrows",
     "Sub Main()\n Dim w\n w = Split(\"alpha,beta\", \",\")\n ReDim Preserve w(0 To 3)\n w(3) = \"d\"\n"
     " Report UBound(w) & w(0) & w(3)\nEnd Sub\n",
     "3alphad"},
};

// A suite of its own because these modules all load: the ReDim is refused while the macro runs,
// and the outcome is read from what the macro reports.
class ReDims : public ::testing::TestWithParam<vbatest::MacroRow> {};

// In the refused cases On Error Resume Next lets Main go on and report the error number next to
// the array's bounds and an element. "9 3 5" thus means error 9, upper bound still 3 and a(1)
// still 5. That row has no Preserve, so the new bounds must be checked before the old contents are
// dropped. The last row guards the other side: moving just the upper bound, from 1 to 3, must
// still work and keep "alpha".
TEST_P(ReDims, RefuseWhatTheLanguageRefusesAndKeepTheArray) { vbatest::ExpectReports(GetParam()); }

// Row names become test names here too, so they must differ from one another within the table.
INSTANTIATE_TEST_SUITE_P(Macros, ReDims, ::testing::ValuesIn(kReDims), RowName<vbatest::MacroRow>);

// A local's node read in another procedure's frame (what a default once
// did when it ran in its caller's variables) stops the sanitized builds at
// the read, and ends the macro with Internal error elsewhere, never
// reading the other frame's variables.
TEST(Frames, ALocalReadInAnotherProceduresFrameIsCaughtAtTheRead) {
  vbatest::Fixture f;
  // The module is compiled by hand and not through Run, because the tree has to be changed between
  // loading and running.
  f.program = compat_vba::Compile({{"Module1",
                                    "Function F(Optional b As Long = 3)\n F = b\nEnd Function\n"
                                    "Sub Main()\n Dim z As Long\n z = 42\n Report F()\nEnd Sub\n"}},
                                  &f.probe);
  // Procedures are indexed in source order, so F is 0 and Main is 1. Changing the order in the
  // source above would swap the two references below.
  compat_vba::Module& module = *f.program->modules[0];
  compat_vba::Procedure& callee = *module.procs[0];
  const compat_vba::Procedure& main = *module.procs[1];
  // The node of Main's "z" in "z = 42", put where F's default was.
  compat_vba::Expr* z = main.body[1].target;
  // The check in the frame applies to nodes resolved as locals. If z were resolved in another way
  // the test would pass or fail for the wrong reason, so it stops here.
  ASSERT_EQ(z->ref, compat_vba::RefKind::Local);
  // F's parameter b now points at Main's own node; the node is shared, not copied, and both
  // procedures belong to the same program. As Main calls F with no argument, evaluating the
  // default reads z while F's frame is the current one.
  callee.vars[0].init = z;
  // In builds that stop at such a fault the process ends at the read. EXPECT_DEATH runs the macro
  // in a child process and matches the message as a pattern, so the test itself goes on and must
  // return before the checks meant for other builds.
  if (compat_vba::kStopAtLoaderFault) {
    EXPECT_DEATH(f.Again("Main"), "local z .* read in the frame of F");
    return;
  }
  compat_vba::RunFailure failure;
  // In the remaining builds the same read ends the macro as an ordinary failed run that the host
  // can handle.
  EXPECT_EQ(f.Again("Main", &failure), compat_vba::RunEnd::Failed);
  // 51 is the language's number for Internal error.
  EXPECT_EQ(failure.number, 51);
  // F() is evaluated before Report is called, so an empty log shows that no value, neither 42 nor
  // another, came out of the wrong frame.
  EXPECT_EQ(f.Log(), "");
}

}  // namespace
