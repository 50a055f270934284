// The statements standard modules hold, each row a macro whose reports
// through the probe application show what the language does; what the
// language refuses when it compiles, refused with its line; and
// Debug.Print's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

class Statements : public ::testing::TestWithParam<MacroRow> {};

TEST_P(Statements, DoWhatTheLanguageDoes) { ExpectReports(GetParam()); }

const MacroRow kStatements[] = {
    {"SelectCaseValuesListsRangesAndIs",
     "Function Kind(n As Long)\n Select Case n\n  Case 1, 3: Kind = \"one or three\"\n  Case 4 To 6: Kind = \"four to six\"\n"
     "  Case Is >= 10: Kind = \"ten or more\"\n  Case Else: Kind = \"other\"\n End Select\nEnd Function\n"
     "Function Letter(s As String)\n Select Case s\n  Case \"a\" To \"m\", \"z\": Letter = \"early\"\n"
     "  Case Else: Letter = \"late\"\n End Select\nEnd Function\n"
     "Sub Main()\n Dim v\n For Each v In Array(3, 5, 12, 8)\n  Report Kind(v)\n Next\n"
     " Report Letter(\"c\") & \" \" & Letter(\"x\") & \" \" & Letter(\"z\")\nEnd Sub\n",
     "one or three|four to six|ten or more|other|early late early"},
    {"SelectCaseRunsTheFirstMatchOnlyAndEvaluatesOnce",
     "Function Once()\n Report \"evaluated\"\n Once = 2\nEnd Function\n"
     "Sub Main()\n Select Case Once()\n  Case 1 To 3\n   Report \"first\"\n  Case 2\n   Report \"second\"\n End Select\n"
     " Select Case 9\n  Case 1\n   Report \"no\"\n End Select\nEnd Sub\n",
     "evaluated|first"},
    {"SelectCaseTextCompareFollowsTheOption",
     "Option Compare Text\nSub Main()\n Select Case \"ABC\"\n  Case \"abc\": Report \"same\"\n  Case Else: Report \"differs\"\n"
     " End Select\nEnd Sub\n",
     "same"},
    {"WhileWend",
     "Sub Main()\n Dim n As Long\n While n < 5\n  n = n + 2\n Wend\n Report CStr(n)\n While False\n  Report \"never\"\n Wend\nEnd Sub\n",
     "6"},
    {"OptionalWithDefaultAndIsMissing",
     "Function Describe(a, Optional b As Long = 7, Optional c)\n"
     " Describe = a & \",\" & b & \",\" & IsMissing(c)\nEnd Function\n"
     "Sub Main()\n Report Describe(1)\n Report Describe(1, 2)\n Report Describe(1, , 3)\n Report Describe(1, 2, 3)\nEnd Sub\n",
     "1,7,True|1,2,True|1,7,False|1,2,False"},
    {"OptionalWithoutDefaultIsTheTypesDefault",
     "Sub Show(Optional n As Integer, Optional s As String)\n Report n & \"[\" & s & \"]\"\nEnd Sub\n"
     "Sub Main()\n Show\n Show 3, \"x\"\nEnd Sub\n",
     "0[]|3[x]"},
    {"ParamArrayTakesTheRest",
     "Function Sum(first, ParamArray rest())\n Dim v, total\n total = first\n For Each v In rest\n  total = total + v\n Next\n"
     " Sum = total & \"/\" & (UBound(rest) - LBound(rest) + 1) & \"/\" & IsMissing(rest)\nEnd Function\n"
     "Sub Main()\n Report Sum(1)\n Report Sum(1, 2, 3)\nEnd Sub\n",
     "1/0/True|6/2/False"},
    {"StaticKeepsItsValueBetweenCalls",
     "Function Counter()\n Static n As Long\n n = n + 1\n Counter = n\nEnd Function\n"
     "Static Function AllStatic()\n Dim k\n k = k + 10\n AllStatic = k\nEnd Function\n"
     "Sub Main()\n Report Counter() & Counter() & Counter()\n Report AllStatic() & \" \" & AllStatic()\nEnd Sub\n",
     "123|10 20"},
    {"EraseResetsFixedAndFreesDynamic",
     "Sub Main()\n Dim f(1 To 3) As Long, d() As String\n f(2) = 5\n ReDim d(2)\n d(1) = \"x\"\n Erase f, d\n"
     " Report f(2) & \" \" & UBound(f)\n On Error Resume Next\n Report CStr(UBound(d))\n Report CStr(Err.Number)\nEnd Sub\n",
     "0 3|9"},
    {"ExitDoForFunctionSub",
     "Function Find(x)\n Dim i As Long\n For i = 1 To 10\n  If i = x Then Find = i: Exit Function\n Next\n Find = -1\nEnd Function\n"
     "Sub Early()\n Report \"in\"\n Exit Sub\n Report \"not\"\nEnd Sub\n"
     "Sub Main()\n Dim n As Long\n Do\n  n = n + 1\n  If n = 4 Then Exit Do\n Loop\n Report n & \" \" & Find(3) & \" \" & Find(20)\n"
     " Early\nEnd Sub\n",
     "4 3 -1|in"},
    {"LikeAndIs",
     "Sub Main()\n Report (\"abc\" Like \"a*\") & (\"abc\" Like \"a?c\") & (\"a1c\" Like \"a#c\") & (\"ABC\" Like \"abc\")\n"
     " Report (\"b\" Like \"[a-c]\") & (\"d\" Like \"[!a-c]\") & (\"a*c\" Like \"a[*]c\") & (\"\" Like \"*\")\n"
     " Report (Child(1) Is Child(1)) & (Child(1) Is Child(2)) & (Nothing Is Nothing)\nEnd Sub\n",
     "TrueTrueTrueFalse|TrueTrueTrueTrue|TrueFalseTrue"},
    {"LikeWithOptionCompareText", "Option Compare Text\nSub Main()\n Report CStr(\"ABC\" Like \"a*c\")\nEnd Sub\n", "True"},
    {"UserTypesHoldValues",
     "Type Point\n x As Double\n y As Double\nEnd Type\n"
     "Type Shape\n name As String\n corners(1 To 3) As Point\n tags() As String\nEnd Type\n"
     "Function Moved(p As Point, d As Double) As Point\n Moved.x = p.x + d\n Moved.y = p.y + d\nEnd Function\n"
     "Sub Main()\n Dim s As Shape, t As Shape, p As Point\n s.name = \"tri\"\n s.corners(2).x = 4\n"
     " ReDim s.tags(0)\n s.tags(0) = \"red\"\n t = s\n t.corners(2).x = 9\n p = Moved(s.corners(2), 1)\n"
     " With s.corners(3)\n  .x = 7\n  .y = .x * 2\n End With\n"
     " Report s.name & \" \" & s.corners(2).x & \" \" & t.corners(2).x & \" \" & p.x & \" \" & s.tags(0)\n"
     " Report s.corners(3).y & \" \" & TypeName(s) & \" \" & VarType(p)\nEnd Sub\n",
     "tri 4 9 5 red|14 Shape 36"},
    {"ArraysOfUserTypes",
     "Private Type Item\n n As Long\nEnd Type\nDim items(2) As Item\n"
     "Sub Main()\n Dim i As Long, copy() As Item\n For i = 0 To 2\n  items(i).n = i * i\n Next\n copy = items\n"
     " copy(1).n = 100\n Report items(1).n & \" \" & copy(1).n & \" \" & items(2).n\nEnd Sub\n",
     "1 100 4"},
    {"Enums",
     "Enum Color\n Red\n Green = 5\n Blue\nEnd Enum\n"
     "Sub Main()\n Dim c As Color\n c = Blue\n Report Red & \" \" & Green & \" \" & Color.Blue & \" \" & c & \" \" & TypeName(c)\nEnd Sub\n",
     "0 5 6 6 Long"},
    {"MidAssignment",
     "Sub Main()\n Dim s As String\n s = \"abcdef\"\n Mid(s, 2, 2) = \"XYZ\"\n Report s\n Mid$(s, 5) = \"12345\"\n Report s\n"
     " Mid(s, 1) = \"q\"\n Report s\n On Error Resume Next\n Mid(s, 9) = \"z\"\n Report CStr(Err.Number)\nEnd Sub\n",
     "aXYdef|aXYd12|qXYd12|5"},
    {"IndexingAnImplicitVariableAssignedLater",
     "Sub Main()\n If False Then\n  Report v(0)\n End If\n v = Array(\"a\", \"b\")\n Report v(1)\nEnd Sub\n", "b"},
    {"ModuleQualifiedNames", "Public n As Long\nSub Main()\n Module1.n = 4\n Report CStr(Module1.n + n)\nEnd Sub\n", "8"},
    {"ErrorTextsOfTheTable",
     "Sub Main()\n On Error Resume Next\n Err.Raise 9\n Report Err.Number & \" \" & Err.Description\n"
     " Err.Raise 1000, \"me\", \"mine\"\n Report Err.Number & \" \" & Err.Source & \" \" & Err.Description\n"
     " Err.Clear\n Err.Description = \"set\"\n Report Err.Number & \" \" & Err.Description\nEnd Sub\n",
     "9 Subscript out of range|1000 me mine|0 set"},
    {"HexAndOctalLiterals", "Sub Main()\n Report &HFFFF & \" \" & &HFFFF& & \" \" & &O17 & \" \" & TypeName(&H10)\nEnd Sub\n",
     "-1 65535 15 Integer"},
    {"TypeCharactersDeclare", "Sub Main()\n Dim s$, n%, l&, d#\n Report TypeName(s) & TypeName(n) & TypeName(l) & TypeName(d)\nEnd Sub\n",
     "StringIntegerLongDouble"},
    {"FunctionReturningAnArray",
     "Function Squares(n As Long) As Long()\n Dim a() As Long, i As Long\n ReDim a(1 To n)\n For i = 1 To n\n"
     "  a(i) = i * i\n Next\n Squares = a\nEnd Function\n"
     "Sub Main()\n Dim s() As Long\n s = Squares(3)\n Report UBound(s) & \" \" & s(3) & \" \" & TypeName(s)\nEnd Sub\n",
     "3 9 Long()"},
    {"EqvAndImp", "Sub Main()\n Report (True Eqv False) & \" \" & (False Imp True) & \" \" & (5 Eqv 3)\nEnd Sub\n",
     "False True -7"},
    // LSet and RSet keep the length of the text the target holds: blanks
    // after (LSet) or before (RSet) a shorter text, a longer one cut to its
    // first characters.
    {"LSetAndRSetFitATextToTheTargetsLength", R"(
Sub Main()
 Dim s As String, t As String, v
 s = "abcdef": LSet s = "xy"
 t = "abcdef": RSet t = "xy"
 Report "[" & s & "][" & t & "]"
 s = "abc": LSet s = "12345"
 t = "abc": RSet t = "12345"
 Report "[" & s & "][" & t & "]"
 s = "": LSet s = "abc"
 t = "____": RSet t = 42
 v = "abcd": RSet v = "x"
 Report "[" & s & "][" & t & "][" & v & "]"
End Sub
)",
     "[xy    ][    xy]|[123][123]|[][  42][   x]"},
    {"LSetAndRSetIntoFixedLengthTextsFieldsAndElements", R"(
Type R
 name As String * 6
End Type
Sub Main()
 Dim f As String * 5, r As R, a(1) As String
 LSet f = "ab"
 Report "[" & f & "]"
 RSet f = "ab"
 Report "[" & f & "]"
 RSet r.name = "xyz"
 a(1) = "1234"
 LSet a(1) = "9"
 Report "[" & r.name & "][" & a(1) & "]"
 With r
  LSet .name = "abcdefgh"
 End With
 Report "[" & r.name & "]"
End Sub
)",
     "[ab   ]|[   ab]|[   xyz][9   ]|[abcdef]"},
    // A record over a record of another type goes byte for byte as the
    // language lays them out (little-endian, fields on boundaries of their
    // size up to 4, a fixed-length text as UTF-16): a Long over two
    // Integers, back, two characters over a Long; a shorter one leaves the
    // rest of the target as it was. Of the same type it is a copy.
    {"LSetOfARecordOverAnotherType", R"(
Type OneLong
 v As Long
End Type
Type TwoInts
 lo As Integer
 hi As Integer
End Type
Type Text2
 s As String * 2
End Type
Type Mixed
 b As Byte
 d As Double
End Type
Type Named
 n As String
 k As Long
End Type
Sub Main()
 Dim a As OneLong, b As TwoInts, t As Text2, m As Mixed, x As Named, y As Named
 a.v = &H12345
 LSet b = a
 Report b.lo & " " & b.hi
 b.lo = -1: b.hi = 0
 LSet a = b
 Report a.v
 t.s = "AB"
 LSet a = t
 Report a.v
 m.b = 7: m.d = 2.5
 LSet m = a
 Report m.b & " " & m.d
 y.n = "abc": y.k = 3
 LSet x = y
 y.n = "changed"
 Report x.n & " " & x.k
End Sub
)",
     "9029 1|65535|4325441|65 2.5|abc 3"},
    // What LSet and RSet cannot fit is Type mismatch: a record with a text
    // of any length (its bytes are no text), a record under RSet, a target
    // that holds no text; bytes that are no number of the target's type
    // are Overflow. The target keeps what it held.
    {"LSetAndRSetRefusals", R"(
Type OneLong
 v As Long
End Type
Type Named
 n As String
End Type
Type TwoLongs
 a As Long
 b As Long
End Type
Type OneDouble
 d As Double
End Type
Sub Main()
 Dim a As OneLong, n As Named, t As TwoLongs, d As OneDouble, k As Long
 On Error Resume Next
 a.v = 9
 LSet a = n
 Report Err.Number & " " & a.v
 Err.Clear
 RSet a = a
 Report Err.Number
 Err.Clear
 k = 5
 LSet k = "x"
 Report Err.Number & " " & k
 Err.Clear
 d.d = 1.5
 t.a = 0: t.b = &H7FF80000
 LSet d = t
 Report Err.Number & " " & d.d
End Sub
)",
     "13 9|13|13 5|6 1.5"},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, Statements, ::testing::ValuesIn(kStatements), RowName<MacroRow>);

// A Static variable and a module variable outlive the run: the next run
// of the same compiled program finds them.
TEST(StatementsAcrossRuns, StaticAndModuleVariablesKeepTheirValues) {
  Fixture f;
  const char* source =
      "Dim total As Long\nSub Main()\n Static calls As Long\n calls = calls + 1\n total = total + 10\n"
      " Report calls & \" \" & total\nEnd Sub\n";
  ASSERT_EQ(f.Run(source), RunEnd::Completed);
  ASSERT_EQ(f.Again("Main"), RunEnd::Completed);
  EXPECT_EQ(f.Log(), "1 10|2 20");
}

// Debug.Print: numbers with a blank before and after, texts as they are,
// "," to the next zone of 14 columns, a separator at the end keeping the
// line open for the next; a line left open ends with the run.
TEST(StatementsDebugPrint, WritesItsLinesToTheHost) {
  Fixture f;
  ASSERT_EQ(f.Run("Sub Main()\n Debug.Print \"a\"; 5; -2\n Debug.Print \"x\", \"y\"\n Debug.Print\n"
                  " Debug.Print \"open \";\n Debug.Print \"closed\"\n If True Then Debug.Print 1.5\n Debug.Print \"end\";\nEnd Sub\n"),
            RunEnd::Completed);
  EXPECT_EQ(f.host.printed, (std::vector<std::string>{"a 5 -2 ", "x             y", "", "open closed", " 1.5 ", "end"}));
}

struct RefusedRow {
  const char* name;
  const char* source;
  const char* error;  // the start of the refusal's text
  int line;
};

class Refused : public ::testing::TestWithParam<RefusedRow> {};

// What the language refuses when it compiles is refused when the module
// is compiled, naming the name, the procedure and the line: nothing runs.
TEST_P(Refused, WhenTheModuleIsCompiled) {
  vbatest::ExpectRefusedAtLoad(GetParam().source, GetParam().error, GetParam().line);
}

const RefusedRow kRefused[] = {
    {"UndefinedSubStatement", "Sub Main()\n Report \"x\"\n Foo 1\nEnd Sub\n", "Sub or Function not defined: Foo (Module1.Main",
     3},
    {"UndefinedSubWithoutArguments", "Sub Main()\n\n Bar\nEnd Sub\n", "Sub or Function not defined: Bar", 3},
    {"UndefinedFunctionInAnExpression", "Sub Main()\n Dim x\n x = Bar(2) + 1\nEnd Sub\n",
     "Sub or Function not defined: Bar", 3},
    {"UndefinedFunctionDeepInABlock",
     "Sub Main()\n For i = 1 To 2\n  If i = 2 Then\n   Report CStr(Twice(i))\n  End If\n Next\nEnd Sub\n",
     "Sub or Function not defined: Twice", 4},
    {"OptionExplicitRefusesAnUndeclaredVariable", "Option Explicit\nSub Main()\n Dim a\n a = 1\n b = 2\nEnd Sub\n",
     "Variable not defined: b (Module1.Main", 5},
    {"OptionExplicitRefusesAnUndeclaredRead", "Option Explicit\nSub Main()\n Report CStr(c)\nEnd Sub\n",
     "Variable not defined: c", 3},
    {"TooManyDimensions",
     "Sub Main()\n Dim a\n ReDim a(0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
     "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0)\nEnd Sub\n",
     "Too many dimensions", 3},
    {"UnknownType", "Sub Main()\n Dim p As Pointt\nEnd Sub\n", "User-defined type not defined: Pointt", 2},
    {"UnknownEnumMember", "Enum E\n A\nEnd Enum\nSub Main()\n Report CStr(E.B)\nEnd Sub\n", "Variable not defined: E.B",
     5},
    {"RequiredAfterOptional", "Sub F(Optional a, b)\nEnd Sub\n", "Syntax error", 1},
    {"CaseElseNotLast", "Sub Main()\n Select Case 1\n  Case Else\n  Case 1\n End Select\nEnd Sub\n", "Syntax error", 4},
    {"IntegerLiteralBeyondItsType", "Sub Main()\n Dim x\n x = 99999999999999999999%\nEnd Sub\n", "Overflow", 3},
    {"LongLiteralBeyondItsType", "Sub Main()\n Dim x\n x = 9999999999&\nEnd Sub\n", "Overflow", 3},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, Refused, ::testing::ValuesIn(kRefused), RowName<RefusedRow>);

struct ErrorRow {
  const char* name;
  const char* statement;
  int number;
};

class RunTimeErrors : public ::testing::TestWithParam<ErrorRow> {};

// Calls and statements that the language refuses as it runs them.
TEST_P(RunTimeErrors, HaveTheLanguagesNumbers) {
  Fixture f;
  const std::string source =
      "Sub Two(a, b)\nEnd Sub\nSub Opt(a, Optional b)\nEnd Sub\nSub Main()\n Dim a(1 To 2) As Long, s As String, o As Object\n"
      " On Error Resume Next\n " +
      std::string(GetParam().statement) + "\n Report CStr(Err.Number)\nEnd Sub\n";
  RunFailure failure;
  ASSERT_EQ(f.Run(source, &failure), RunEnd::Completed) << failure.description;
  EXPECT_EQ(f.Log(), std::to_string(GetParam().number));
}

const ErrorRow kErrors[] = {
    {"TooFewArguments", "Two 1", 450},
    {"TooManyArguments", "Opt 1, 2, 3", 450},
    {"RequiredLeftOut", "Two , 2", 449},
    {"SubscriptOutOfRange", "a(3) = 1", 9},
    {"TypeMismatch", "a(1) = \"x\"", 13},
    {"Overflow", "a(1) = 2 ^ 40", 6},
    {"InvalidCall", "s = Mid(\"abc\", -1)", 5},
    {"ObjectNotSet", "o.Count = 1", 91},
    {"ObjectRequired", "s = (1 Is Nothing)", 424},
    {"InvalidPattern", "s = (\"a\" Like \"[a\")", 93},
    {"InvalidPatternNotReached", "s = (\"b\" Like \"a[\")", 93},
    {"BackwardRangeInAPattern", "s = (\"b\" Like \"[z-a]\")", 93},
    {"RaisingNoError", "Err.Raise 0", 5},
    {"RaisingNoErrorWithADescription", "Err.Raise 0, \"me\", \"mine\"", 5},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, RunTimeErrors, ::testing::ValuesIn(kErrors), RowName<ErrorRow>);

}  // namespace
