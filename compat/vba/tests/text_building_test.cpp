// Texts built a part at a time give what the operators give: "s = s &
// part" adds to the variable's text (a part that fails leaves it as it
// was), Debug.Print's open line takes each statement's items (a failing
// item adds nothing of its statement), and the Mid statement writes over
// the characters it replaces, ASCII or not, refusing what the language
// refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vba/interp.h"
#include "vba/tests/macro_run.h"

namespace {

using vbatest::ExpectReports;
using vbatest::MacroRow;
using vbatest::RowName;

class TextBuilding : public ::testing::TestWithParam<MacroRow> {};

TEST_P(TextBuilding, GivesWhatTheOperatorsGive) { ExpectReports(GetParam()); }

const MacroRow kBuilding[] = {
    {"AppendingInALoop",
     "Sub Main()\n Dim s As String, i As Long\n For i = 1 To 5\n  s = s & i & \",\"\n Next\n Report s\nEnd Sub\n",
     "1,2,3,4,5,"},
    {"DoublingReadsTheTextBeforeItGrows",
     "Sub Main()\n Dim s As String, i As Long\n s = \"ab\"\n For i = 1 To 12\n  s = s & s\n Next\n"
     " Report Len(s) & \" \" & Right(s, 4) & \" \" & (InStr(s, \"aa\") = 0)\nEnd Sub\n",
     "8192 abab True"},
    {"EveryKindOfPartAsTheOperatorWritesIt",
     "Sub Main()\n Dim s As String, v As Variant\n s = \"x\"\n s = s & 1.5 & True & Empty & CByte(7) & -2 & v\n"
     " Report s\nEnd Sub\n",
     "x1.5True7-2"},
    {"AVariantHoldingANumberBecomesAText",
     "Sub Main()\n Dim v\n v = 5\n v = v & \"x\"\n v = v & \"y\"\n Report v & \" \" & TypeName(v)\nEnd Sub\n", "5xy String"},
    {"AFailingPartLeavesTheTextAsItWas",
     "Sub Main()\n Dim s As String\n s = \"ab\"\n On Error Resume Next\n s = s & \"x\" & Array(1)\n"
     " Report Err.Number & \" \" & s\n Err.Clear\n s = s & \"y\" & 1 / 0\n Report Err.Number & \" \" & s\nEnd Sub\n",
     "13 ab|11 ab"},
    {"AModuleVariableAndAByRefParameter",
     "Dim m As String\nSub Bang(t As String)\n t = t & \"!\"\nEnd Sub\nSub Main()\n m = \"a\"\n m = m & \"b\"\n Bang m\n"
     " Bang m\n Report m\nEnd Sub\n",
     "ab!!"},
    {"ATextTakenByAFunctionInThePart",
     "Dim m As String\nFunction Grab() As String\n Grab = \"<\" & m & \">\"\n m = \"gone\"\nEnd Function\n"
     "Sub Main()\n m = \"a\"\n m = m & Grab()\n Report m\nEnd Sub\n",
     "a<a>"},
    {"MidOverAsciiText",
     "Sub Main()\n Dim s As String\n s = \"abcdef\"\n Mid(s, 2, 3) = \"XYZW\"\n Report s\n Mid(s, 5) = \"0123\"\n Report s\n"
     " Mid(s, 1) = s\n Report s\n Mid(s, 3, 0) = \"Q\"\n Report s\nEnd Sub\n",
     "aXYZef|aXYZ01|aXYZ01|aXYZ01"},
    {"MidOverOtherCharacters",
     "Sub Main()\n Dim s As String, d As String\n d = ChrW(916)\n s = \"a\" & d & \"cd\"\n Mid(s, 3, 1) = \"X\"\n"
     " Report s = \"a\" & d & \"Xd\"\n Mid(s, 1, 2) = d & d & d\n Report s = d & d & \"Xd\"\n Mid(s, 4) = \"yz\"\n"
     " Report s = d & d & \"Xy\"\nEnd Sub\n",
     "True|True|True"},
    {"MidRefusesWhatTheLanguageRefuses",
     "Sub Main()\n Dim s As String\n s = \"abc\"\n On Error Resume Next\n Mid(s, 4) = \"x\"\n Report Err.Number & s\n Err.Clear\n"
     " Mid(s, 0) = \"x\"\n Report Err.Number & s\n Err.Clear\n Mid(s, 1, -1) = \"x\"\n Report Err.Number & s\nEnd Sub\n",
     "5abc|5abc|5abc"},
};
INSTANTIATE_TEST_SUITE_P(Texts, TextBuilding, ::testing::ValuesIn(kBuilding), RowName<MacroRow>);

struct PrintRow {
  const char* name;
  const char* body;  // of Main
  std::vector<std::string> lines;
};

class DebugLines : public ::testing::TestWithParam<PrintRow> {};

// What Debug.Print sent to the host, line by line.
TEST_P(DebugLines, AreWhatTheStatementsAdded) {
  vbatest::Fixture f;
  compat_vba::RunFailure failure;
  ASSERT_EQ(f.Run(std::string("Function Printing()\n Debug.Print \"x\"\n Printing = 1 / 0\nEnd Function\n"
                              "Sub Main()\n") +
                      GetParam().body + "End Sub\n",
                  &failure),
            compat_vba::RunEnd::Completed)
      << failure.description;
  EXPECT_EQ(f.host.printed, GetParam().lines);
}

const PrintRow kLines[] = {
    {"AnOpenLineTakesEachStatement", " Dim i As Long\n For i = 1 To 4\n  Debug.Print i;\n Next\n Debug.Print\n",
     {" 1  2  3  4 "}},
    {"ZonesCountFromTheLinesStart", " Debug.Print \"abc\",\n Debug.Print \"de\";\n Debug.Print ,\"f\"\n",
     {"abc           de            f"}},
    {"ZonesCountCharactersNotBytes", " Debug.Print ChrW(916) & \"b\",\n Debug.Print \"c\"\n",
     {"\xCE\x94" "b            c"}},
    {"AFailingItemAddsNothingOfItsStatement",
     " On Error Resume Next\n Debug.Print \"a\";\n Debug.Print \"b\"; 1 / 0;\n Debug.Print \"c\",\n Debug.Print \"d\"\n",
     {"ac            d"}},
    {"TheEndOfTheRunEndsTheLine", " Debug.Print \"x\";\n Debug.Print \"y\";\n", {"xy"}},
    {"AnItemThatPrintsEndsTheLineAndFails",
     " On Error Resume Next\n Debug.Print \"a\"; Printing(); \"b\"\n Debug.Print \"c\"\n", {"ax", "c"}},
};
INSTANTIATE_TEST_SUITE_P(Print, DebugLines, ::testing::ValuesIn(kLines), RowName<PrintRow>);

}  // namespace
