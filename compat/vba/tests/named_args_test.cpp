// Arguments given by their parameters' names: to the module's own
// procedures (with and without Call, in any order, skipping optional
// parameters, which IsMissing then tells), to the built-in functions that
// take them, to a Collection's members and to an automation object's
// members (out-arguments too). A name no parameter has, a parameter given
// twice, a positional argument after a named one and a required parameter
// left out are refused where the language refuses them: at load for what
// the module declares or the language has built in, at run time for an
// object's members.
#include <gtest/gtest.h>

#include "vba/tests/outcome_row.h"

namespace {

using vbatest::OutcomeRow;
using vbatest::RowName;

class NamedArguments : public ::testing::TestWithParam<OutcomeRow> {};

TEST_P(NamedArguments, ReachTheirParameters) { vbatest::ExpectOutcome(GetParam()); }

#define SETUP_THEN(body) \
  "Sub Setup(Optional Span As Double = 1, Optional Points As Long = 201, Optional Mode)\n" \
  " Report Span & \" \" & Points & \" \" & IsMissing(Mode)\nEnd Sub\nSub Main()\n" body "End Sub\n"

const OutcomeRow kProcedures[] = {
    {"WithCall", SETUP_THEN(" Call Setup(Points:=401)\n"), "1 401 True"},
    {"WithoutCallInAnyOrder", SETUP_THEN(" Setup Mode:=\"x\", Span:=2\n"), "2 201 False"},
    {"AfterPositionalOnes", SETUP_THEN(" Setup 3, Mode:=0\n"), "3 201 False"},
    {"NameOfAnyCase", SETUP_THEN(" Setup POINTS:=5\n"), "1 5 True"},
    {"FunctionInAnExpression",
     "Function Pair(a As String, Optional b As String = \"-\", Optional c As String = \"+\") As String\n"
     " Pair = a & b & c\nEnd Function\nSub Main()\n Report Pair(c:=\"3\", a:=\"1\") & \" \" & Pair(\"x\", c:=\"z\")\n"
     "End Sub\n",
     "1-3 x-z"},
    {"ByRefThroughAName",
     "Sub Twice(ByRef n As Long)\n n = n * 2\nEnd Sub\nSub Main()\n Dim k As Long\n k = 4\n Twice n:=k\n Report k\n"
     "End Sub\n",
     "8"},
    {"IsMissingOfEachSkipped",
     "Sub P(Optional a, Optional b, Optional c)\n Report IsMissing(a) & IsMissing(b) & IsMissing(c)\nEnd Sub\n"
     "Sub Main()\n P b:=1\n P c:=Empty, a:=2\n P\nEnd Sub\n",
     "TrueFalseTrue|FalseTrueFalse|TrueTrueTrue"},
    {"IntoAnotherModulesProcedure", SETUP_THEN(" Module1.Setup Points:=7\n"), "1 7 True"},
};
INSTANTIATE_TEST_SUITE_P(Procedures, NamedArguments, ::testing::ValuesIn(kProcedures), RowName<OutcomeRow>);

const OutcomeRow kBuiltins[] = {
    {"MsgBox", "Sub Main()\n MsgBox Prompt:=\"done\", Title:=\"Sweep\"\n Report MsgBox(Title:=\"t\", Prompt:=\"p\")\nEnd Sub\n",
     "1"},
    {"Format", "Sub Main()\n Report Format(Format:=\"0.00\", Expression:=3.14159)\nEnd Sub\n", "3.14"},
    {"Split", "Sub Main()\n Report UBound(Split(Delimiter:=\";\", Expression:=\"a;b;c\"))\nEnd Sub\n", "2"},
    {"SplitWithLimit", "Sub Main()\n Report Split(\"a b c\", Limit:=2)(1)\nEnd Sub\n", "b c"},
    {"Replace", "Sub Main()\n Report Replace(Expression:=\"aXbX\", Find:=\"X\", Replace:=\"-\", Count:=1)\nEnd Sub\n",
     "a-bX"},
    {"InStrWithoutStart", "Sub Main()\n Report InStr(String1:=\"abcabc\", String2:=\"c\")\nEnd Sub\n", "3"},
    {"InStrWithStart", "Sub Main()\n Report InStr(String2:=\"c\", Start:=4, String1:=\"abcabc\")\nEnd Sub\n", "6"},
    {"InStrCompare",
     "Sub Main()\n Report InStr(1, \"ABC\", \"b\", Compare:=vbTextCompare) & InStr(1, \"ABC\", \"b\")\nEnd Sub\n", "20"},
    {"MidLeftRight",
     "Sub Main()\n Report Mid(String:=\"abcdef\", Start:=2, Length:=3) & Left(Length:=2, String:=\"xyz\") & "
     "Right(\"uvw\", Length:=1)\nEnd Sub\n",
     "bcdxyw"},
    {"DateAddAndDateDiff",
     "Sub Main()\n d = DateAdd(Interval:=\"d\", Number:=1, Date:=DateSerial(2020, 1, 31))\n"
     " Report Month(d) & \" \" & DateDiff(Date2:=d, Date1:=DateSerial(2020, 1, 1), Interval:=\"d\")\nEnd Sub\n",
     "2 31"},
    {"JoinAndStrComp",
     "Sub Main()\n Report Join(Delimiter:=\"+\", SourceArray:=Array(\"a\", \"b\")) & StrComp(String1:=\"a\", "
     "String2:=\"A\", Compare:=vbTextCompare)\nEnd Sub\n",
     "a+b0"},
    {"Round", "Sub Main()\n Report Round(NumDigitsAfterDecimal:=1, Number:=2.25)\nEnd Sub\n", "2.2"},
};
INSTANTIATE_TEST_SUITE_P(Builtins, NamedArguments, ::testing::ValuesIn(kBuiltins), RowName<OutcomeRow>);

const OutcomeRow kObjects[] = {
    {"CollectionMembers",
     "Sub Main()\n Dim c As New Collection\n c.Add Item:=5, Key:=\"k\"\n c.Add Key:=\"j\", Item:=6, Before:=1\n"
     " Report c(1) & c.Item(Index:=\"K\")\n c.Remove Index:=\"j\"\n Report c.Count\nEnd Sub\n",
     "65|1"},
    {"AutomationMember", "Sub Main()\n Report Text:=\"named\"\nEnd Sub\n", "named"},
    {"AutomationOutArgumentsByName",
     "Sub Main()\n Dim a As String, b As String\n Pair Second:=b, First:=a\n Report a & \" \" & b\nEnd Sub\n",
     "left right"},
    {"ErrRaise",
     "Sub Main()\n On Error Resume Next\n Err.Raise Description:=\"own\", Number:=513\n"
     " Report Err.Number & \" \" & Err.Description\nEnd Sub\n",
     "513 own"},
    {"AutomationMemberOfAnObject", "Sub Main()\n Child(1).Report Text:=\"x\"\n Report Child(Index:=2).Count\nEnd Sub\n",
     "0"},
};
INSTANTIATE_TEST_SUITE_P(Objects, NamedArguments, ::testing::ValuesIn(kObjects), RowName<OutcomeRow>);

// Refused at load where the callee is known when the module compiles, at
// run time (the language's numbers) for an object's members.
const OutcomeRow kRefused[] = {
    {"NameNoParameterHas", SETUP_THEN(" Call Setup(Pts:=1)\n"), nullptr, 0, 5, "Named argument not found"},
    {"NameGivenTwice", SETUP_THEN(" Setup Points:=1, points:=2\n"), nullptr, 0, 5, "Named argument already specified"},
    {"NameOfAPositionalOne", SETUP_THEN(" Setup 1, Span:=2\n"), nullptr, 0, 5, "Named argument already specified"},
    {"PositionalAfterNamed", SETUP_THEN(" Setup Points:=1, 2\n"), nullptr, 0, 5, "Syntax error"},
    {"RequiredLeftOut",
     "Sub Q(a, Optional b)\nEnd Sub\nSub Main()\n Q b:=1\nEnd Sub\n", nullptr, 0, 4, "Argument not optional"},
    {"ParamArrayByName", "Sub V(ParamArray rest())\nEnd Sub\nSub Main()\n V rest:=1\nEnd Sub\n", nullptr, 0, 4,
     "Named argument not found"},
    {"BuiltinNameItHasNot", "Sub Main()\n x = Left(Str:=\"a\", Length:=1)\nEnd Sub\n", nullptr, 0, 2,
     "Named argument not found"},
    {"BuiltinThatTakesNoneByName", "Sub Main()\n x = CStr(Expression:=1)\nEnd Sub\n", nullptr, 0, 2,
     "Named argument not found"},
    {"BuiltinRequiredLeftOut", "Sub Main()\n x = Mid(Start:=2)\nEnd Sub\n", nullptr, 0, 2, "Argument not optional"},
    {"AutomationNameItHasNot", "Sub Main()\n Report \"reached\"\n Report Txt:=\"a\"\nEnd Sub\n", "reached", 448, 3},
    {"CollectionNameItHasNot",
     "Sub Main()\n Dim c As New Collection\n Report \"reached\"\n c.Add Itm:=1\nEnd Sub\n", "reached", 448, 4},
    {"DefaultMemberByName", "Sub Main()\n Report \"reached\"\n Set o = Child(1)\n x = o(Index:=1)\nEnd Sub\n", "reached",
     446, 4},
};
INSTANTIATE_TEST_SUITE_P(Refused, NamedArguments, ::testing::ValuesIn(kRefused), RowName<OutcomeRow>);

}  // namespace
