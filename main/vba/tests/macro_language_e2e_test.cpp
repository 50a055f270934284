// The macro language in the real program: each row imports a module over
// the raw socket (MMEM:DATA, MMEM:LOAD:PROG), runs it (PROG:SEL:STAT RUN)
// and reads what it left in the user string 1, against the results the
// language documents. One table of the built-in functions (their type and
// text, an array's bounds and elements, or the error number), one of the
// statements, one of arrays declared with bounds (refused at load where
// they are dimensioned again or replaced, error 10 with their data kept
// where that happens through a parameter or a Variant).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#include "testing/program_fixtures.h"
#include "testing/scpi_client.h"

namespace {

using torva::test::Block;

constexpr std::chrono::seconds kPollLimit{60};

struct Row {
  const char* name;  // also the module's
  const char* code;  // an expression (functions) or the body of Sub Go that sets r (statements)
  const char* expected;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// What a value is, as the rows write it: "Type:text", "Type()(lower To
// upper)|e1|...", or "#number" for an error.
constexpr char kShow[] =
    "Function Show(v) As String\n"
    "    Dim s As String, i As Long\n"
    "    If IsArray(v) Then\n"
    "        s = TypeName(v) & \"(\" & LBound(v) & \" To \" & UBound(v) & \")\"\n"
    "        For i = LBound(v) To UBound(v): s = s & \"|\" & v(i): Next\n"
    "        Show = s\n"
    "    Else\n"
    "        Show = TypeName(v) & \":\" & v\n"
    "    End If\n"
    "End Function\n";

// The program the rows' modules run in, one for each table.
class MacroSession : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() {
    StartProgram(torva::test::kSocketOn, {"*RST;*OPC?"});
    torva::test::ScpiClient c = Session();
    ASSERT_EQ(c.ErrorOf(":MMEM:STOR:PROG \"F:\\fresh.vba\""), "+0");
  }
  void SetUp() override {
    ProgramSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\fresh.vba\";:PROG:VAR:STR1 \"\""), "+0");
  }
  // Imports the module, runs its Go and answers what it left in STR1.
  std::string Result(const std::string& module, const std::string& source) {
    EXPECT_EQ(ErrorOf(":MMEM:DATA \"F:\\" + module + ".bas\"," + Block(source)), "+0");
    EXPECT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\" + module + ".bas\""), "+0") << Process().Errors();
    EXPECT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva." + module + ".Go\";:PROG:SEL:STAT RUN"), "+0");
    const auto end = std::chrono::steady_clock::now() + kPollLimit;
    std::string answer = Ask(":PROG:VAR:STR1?");
    while (answer == "\"\"" && std::chrono::steady_clock::now() < end) answer = Ask(":PROG:VAR:STR1?");
    return answer.size() >= 2 ? answer.substr(1, answer.size() - 2) : answer;
  }
};

class MacroLanguage : public MacroSession, public ::testing::WithParamInterface<Row> {};

class Functions : public MacroLanguage {};

TEST_P(Functions, GiveWhatTheLanguageDocuments) {
  const std::string source = std::string(kShow) +
                             "Sub Go()\n"
                             "    Dim v\n"
                             "    On Error Resume Next\n"
                             "    v = " +
                             GetParam().code +
                             "\n"
                             "    If Err.Number <> 0 Then v = \"#\" & Err.Number\n"
                             "    SCPI.PROGram.VARiable.STRing(1) = Show(v)\n"
                             "End Sub\n";
  EXPECT_EQ(Result(GetParam().name, source), GetParam().expected);
}

const Row kFunctions[] = {
    {"Left", "Left$(\"abcdef\", 3)", "String:abc"},
    {"InStr", "InStr(1, \"ABC\", \"b\", vbTextCompare)", "Long:2"},
    {"InStrRev", "InStrRev(\"a-b-c\", \"-\")", "Long:4"},
    {"Replace", "Replace(\"a.b.c\", \".\", \"-\")", "String:a-b-c"},
    {"Split", "Split(\"a,b\", \",\")", "String()(0 To 1)|a|b"},
    {"Join", "Join(Array(\"x\", 1, True), \"-\")", "String:x-1-True"},
    {"TrimAndSpace", "\"[\" & Trim$(\"  a  \") & Space$(2) & \"]\"", "String:[a  ]"},
    {"ChrAndAsc", "Chr$(65) & Asc(\"a\")", "String:A97"},
    {"CaseMidLen", "UCase$(Mid$(\"torva\", 2, 3)) & LCase(\"AB\") & Len(\"abc\")", "String:ORVab3"},
    {"StrCompAndStrReverse", "StrComp(\"a\", \"B\", vbTextCompare) & StrReverse(\"abc\")", "String:-1cba"},
    {"StringOfAText", "String$(3, \"x\")", "String:xxx"},
    {"FormatFixed", "Format$(1234.5678, \"0.00\")", "String:1234.57"},
    {"FormatScientific", "Format(12345, \"0.000E+00\")", "String:1.235E+04"},
    {"FormatThousands", "Format(1234567, \"#,##0\")", "String:1,234,567"},
    {"FormatTime", "Format(CDate(45000 + 3723 / 86400), \"hh:mm:ss\")", "String:01:02:03"},
    {"StrAndVal", "Str(5) & \"|\" & Val(\" 12 34x\")", "String: 5|1234"},
    {"HexAndOct", "Hex$(255) & Oct$(8)", "String:FF10"},
    {"CInt", "CInt(2.5) + CInt(3.5)", "Integer:6"},
    {"CByte", "CByte(\"255\")", "Byte:255"},
    {"CBoolCSngCDblCStrCVar", "CBool(-1) & CSng(0.5) & CDbl(\"2\") & CStr(3) & CVar(4)", "String:True0.5234"},
    {"RoundIntFix", "Round(2.5) & Round(1.2345, 2) & Int(-2.5) & Fix(-2.5)", "String:21.23-3-2"},
    {"Math", "Sqr(16) + Abs(-3) + Sgn(-2) + Exp(0) + Log(1) + Sin(0) + Cos(0) + Tan(0)", "Double:8"},
    {"Atn", "Atn(1) * 4", "Double:3.14159265358979"},
    {"Rnd", "Rnd(-1)", "Single:0.224007"},
    {"ArrayBounds", "LBound(Array(1, 2)) & UBound(Array(1, 2)) & IsArray(Array())", "String:01True"},
    {"Filter", "Filter(Array(\"ab\", \"cd\"), \"a\")", "String()(0 To 0)|ab"},
    {"Types", "TypeName(1.5) & VarType(\"a\") & IsNumeric(\"1e3\") & IsEmpty(Empty) & IsObject(Nothing)",
     "String:Double8TrueTrueTrue"},
    {"TimeAndDate", "(Timer >= 0) & (Int(CDbl(Now)) = CDbl(Date)) & (CDbl(Time) < 1)", "String:TrueTrueTrue"},
    {"Overflow", "CLng(3000000000#)", "String:#6"},
    {"InvalidCall", "Mid$(\"abc\", 0)", "String:#5"},
    {"SubscriptOutOfRange", "UBound(Array(1), 2)", "String:#9"},
    {"TypeMismatch", "CLng(\"abc\")", "String:#13"},
    // choices: every argument evaluated; Null beyond the choices
    {"IIf", "IIf(2 > 1, \"yes\", \"no\")", "String:yes"},
    {"IIfEvaluatesBoth", "IIf(True, 1, 1 / 0)", "String:#11"},
    {"Choose", "Choose(3, \"a\", \"b\", \"c\")", "String:c"},
    {"ChooseBeyondTheChoices", "Choose(4, \"a\", \"b\", \"c\")", "Null:"},
    {"Switch", "Switch(1 > 2, \"a\", 2 > 1, \"b\")", "String:b"},
    {"SwitchUnpaired", "Switch(True, 1, False)", "String:#5"},
    // dates and times, read month first (1 January 2021 was a Friday)
    {"DateSerial", "DateSerial(2020, 14, 0)", "Date:1/31/2021"},
    {"DateSerialOverflow", "DateSerial(2020, 1, 40000)", "String:#6"},
    {"DateSerialBeyondTheDates", "DateSerial(9999, 13, 1)", "String:#5"},
    {"TimeSerial", "TimeSerial(12, -15, 30)", "Date:11:45:30 AM"},
    {"DateValue", "DateValue(\"January 2, 2020 4:35 PM\")", "Date:1/2/2020"},
    {"DateValueOfAWord", "DateValue(\"someday\")", "String:#13"},
    {"TimeValue", "TimeValue(\"1/2/2020 4:35:17 PM\")", "Date:4:35:17 PM"},
    {"DateAdd", "DateAdd(\"m\", 1, \"31-Jan-96\")", "Date:2/29/1996"},
    {"DateAddUnknownInterval", "DateAdd(\"day\", 1, Now)", "String:#5"},
    {"DateAddBeforeTheYear100", "DateAdd(\"yyyy\", -2000, DateSerial(2020, 1, 1))", "String:#5"},
    {"DateDiff", "DateDiff(\"yyyy\", \"12/31/2019\", \"1/1/2020\") & DateDiff(\"ww\", \"1/1/2020\", \"1/14/2020\")",
     "String:12"},
    {"DateDiffOverflow", "DateDiff(\"s\", \"1/1/100\", \"1/1/9999\")", "String:#6"},
    {"DatePart", "DatePart(\"ww\", DateSerial(2021, 1, 1), vbMonday, vbFirstFourDays) & DatePart(\"q\", \"8/1/2020\")",
     "String:533"},
    {"YearMonthDay", "Year(\"3/15/2023\") & \"-\" & Month(45000) & \"-\" & Day(DateSerial(2023, 3, 15))",
     "String:2023-3-15"},
    {"HourMinuteSecond", "Hour(\"6:07:08 PM\") & \":\" & Minute(0.75 + 7 / 1440) & \":\" & Second(TimeSerial(0, 0, 8))",
     "String:18:7:8"},
    {"YearOfAWord", "Year(\"x\")", "String:#13"},
    {"Weekday", "Weekday(DateSerial(2021, 1, 1)) & Weekday(DateSerial(2021, 1, 1), vbMonday)", "String:65"},
    {"WeekdayWrongFirstDay", "Weekday(Now, 9)", "String:#5"},
    {"WeekdayName", "WeekdayName(2) & WeekdayName(1, True, vbMonday)", "String:MondayMon"},
    {"MonthName", "MonthName(2) & MonthName(12, True)", "String:FebruaryDec"},
    {"MonthNameOutOfRange", "MonthName(13)", "String:#5"},
    {"IsDate", "IsDate(\"1/2/2020\") & IsDate(\"2/30/2020\") & IsDate(Now) & IsDate(45000)",
     "String:TrueFalseTrueFalse"},
    {"FormatOfADateText", "Format(\"1/2/2020\", \"yyyy mmm d\")", "String:2020 Jan 2"},
    // the Variant kinds: Null, Currency, Decimal, date literals
    {"NullThroughOperators", "IsNull(Null + 1) & (\"a\" & Null) & IsNull(Len(Null)) & VarType(Null)",
     "String:TrueaTrue1"},
    {"InvalidUseOfNull", "CLng(Null)", "String:#94"},
    {"CurrencyExact", "CCur(0.1) + 0.2", "Currency:0.3"},
    {"CurrencyOverflow", "CCur(\"922337203685477.5808\")", "String:#6"},
    {"DecimalDigits", "CDec(1) / 3", "Decimal:0.3333333333333333333333333333"},
    {"DateLiteral", "#1/2/2020 3:04:05 PM#", "Date:1/2/2020 3:04:05 PM"},
    {"FormatScalingComma", "Format(1234567, \"0,\") & \" \" & Format(1234567890, \"#,##0,,\")", "String:1235 1,235"},
};

INSTANTIATE_TEST_SUITE_P(Macros, Functions, ::testing::ValuesIn(kFunctions),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

class Statements : public MacroLanguage {};

TEST_P(Statements, DoWhatTheLanguageDoes) {
  const std::string source = std::string(GetParam().code) + "\nSub Go()\n    Dim r As String\n    r = Run()\n"
                                                             "    SCPI.PROGram.VARiable.STRing(1) = r\nEnd Sub\n";
  EXPECT_EQ(Result(GetParam().name, source), GetParam().expected);
}

// Each row's Function Run answers what the statements did.
const Row kStatements[] = {
    {"AppendsThatReadTheirTarget",
     "Function Run()\n Dim s As String, v As Variant, r As String\n s = \"ab\": s = s & s & s\n r = Len(s)\n"
     " s = \"ab\": s = s & \"x\" & Len(s)\n r = r & \" \" & Val(Mid(s, 4))\n"
     " v = \"ab\": v = v & \"|\" & v\n Run = r & \" \" & Len(v)\nEnd Function\n",
     "6 2 5"},
    {"SelectCase",
     "Function Kind(n As Long) As String\n Select Case n\n  Case 1, 3: Kind = \"a\"\n  Case 4 To 6: Kind = \"b\"\n"
     "  Case Is >= 10: Kind = \"c\"\n  Case Else: Kind = \"d\"\n End Select\nEnd Function\n"
     "Function Run()\n Run = Kind(3) & Kind(5) & Kind(12) & Kind(8)\nEnd Function\n",
     "abcd"},
    {"WhileWend", "Function Run()\n Dim n As Long\n While n < 5\n  n = n + 2\n Wend\n Run = n\nEnd Function\n", "6"},
    {"OptionalAndIsMissing",
     "Function F(a, Optional b As Long = 7, Optional c)\n F = a & b & IsMissing(c)\nEnd Function\n"
     "Function Run()\n Run = F(1) & \" \" & F(1, 2, 3)\nEnd Function\n",
     "17True 12False"},
    {"ParamArray",
     "Function Sum(ParamArray v())\n Dim x, t\n For Each x In v\n  t = t + x\n Next\n Sum = t\nEnd Function\n"
     "Function Run()\n Run = Sum(1, 2, 3)\nEnd Function\n",
     "6"},
    {"StaticAndErase",
     "Function Count()\n Static n As Long\n n = n + 1\n Count = n\nEnd Function\n"
     "Function Run()\n Dim a(1 To 2) As Long\n a(1) = 5\n Erase a\n Run = Count() & Count() & a(1)\nEnd Function\n",
     "120"},
    {"ExitStatements",
     "Function Run()\n Dim i As Long\n For i = 1 To 9\n  If i = 3 Then Exit For\n Next\n Do\n  i = i + 1\n"
     "  If i = 6 Then Exit Do\n Loop\n Run = i\n Exit Function\n Run = \"no\"\nEnd Function\n",
     "6"},
    {"LikeAndIs",
     "Function Run()\n Run = (\"abc\" Like \"a?c\") & (\"x1\" Like \"[a-z]#\") & (Nothing Is Nothing)\nEnd Function\n",
     "TrueTrueTrue"},
    {"UserType",
     "Type Point\n x As Double\n y As Double\nEnd Type\n"
     "Function Run()\n Dim p As Point, q As Point\n p.x = 1.5\n q = p\n q.x = 2\n Run = p.x & \" \" & q.x\nEnd Function\n",
     "1.5 2"},
    {"Enum", "Enum Level\n Low = 1\n High\nEnd Enum\nFunction Run()\n Run = Low & Level.High\nEnd Function\n", "12"},
    {"MidAssignment", "Function Run()\n Dim s As String\n s = \"abcdef\"\n Mid(s, 2, 2) = \"XY\"\n Run = s\nEnd Function\n",
     "aXYdef"},
    {"RaisingErrorZero",
     "Function Run()\n On Error Resume Next\n Err.Raise 0\n Run = Err.Number & \" \" & Err.Description\nEnd Function\n",
     "5 Invalid procedure call or argument"},
    {"DateVariableFromText", "Function Run()\n Dim d As Date\n d = \"1/2/2020\"\n Run = CDbl(d)\nEnd Function\n", "43832"},
    // A Currency keeps tenths exact, Null joins as no text, a Decimal
    // divides exactly, a date literal reads month first, and a Variant()
    // refuses a String() and keeps its array.
    {"VariantKinds",
     "Function Run()\n Dim c As Currency, i As Long, v() As Variant, n, e As Long\n For i = 1 To 10\n  c = c + 0.1\n Next\n"
     " n = Null\n v = Array(1)\n On Error Resume Next\n v = Split(\"a,b\", \",\")\n e = Err.Number\n"
     " Run = c & \" \" & TypeName(c) & \" \" & IsNull(n + 1) & (\"a\" & n) & \" \" & CDec(1) / 8 & \" \" &"
     " Month(#3/4/2021#) & \" \" & e & \" \" & TypeName(v) & UBound(v)\nEnd Function\n",
     "1 Currency Truea 0.125 3 13 Variant()0"},
    // Resume Next goes on inside the loop; a parenthesised argument is a
    // copy, a Variant parameter shares a Long; a Long array refuses a
    // Variant array; ReDim Preserve refuses an empty last dimension and
    // keeps the array; a one-line If holds another.
    {"ResumeArgumentsAndArrays",
     "Sub P(z As Long)\n z = z + 1\nEnd Sub\nSub PV(z)\n z = z + 1\nEnd Sub\n"
     "Function Run()\n Dim i As Long, s As Long, n As Long, m As Long, l() As Long, a() As Long, errs As String, t As String\n"
     " On Error GoTo H\n For i = 1 To 3\n  s = s + 1\n  Err.Raise 5\n  s = s + 10\n Next\n P (n)\n PV m\n"
     " l = Array(1.5)\n ReDim a(1 To 3)\n a(2) = 7\n ReDim Preserve a(1 To 0)\n If True Then If n = 0 Then t = \"nested\"\n"
     " Run = s & \" \" & n & m & \" \" & errs & \" \" & UBound(a) & a(2) & \" \" & t\n Exit Function\n"
     "H:\n errs = errs & Err.Number & \",\"\n Resume Next\nEnd Function\n",
     "33 01 5,5,5,13,9, 37 nested"},
    // A GoTo before Next skips an item, another leaves two loops at once;
    // a GoSub in a loop returns into it; a handler at the end resumes at a
    // label inside the loop; Erl names the numbered line before the error.
    {"Jumps",
     "Function Run()\n Dim i As Long, j As Long, k As Long, s As Long, g As Long, c As Long, x\n For i = 1 To 5\n"
     "  If i = 3 Then GoTo NextI\n  s = s + i\nNextI:\n Next\n For i = 1 To 3\n  For j = 1 To 3\n"
     "   If i * j = 4 Then GoTo Done\n  Next\n Next\nDone:\n For k = 1 To 3\n  GoSub Twice\n Next\n"
     " On Error GoTo H\n For c = 1 To 3\n  If c = 2 Then Err.Raise 5\n  g = g + 100\nCont:\n Next\n"
     "10 x = 1\n20 x = x / 0\n Exit Function\nTwice:\n g = g + k\n Return\nH:\n If Err.Number = 11 Then\n"
     "  Run = s & \" \" & i & j & \" \" & g & \" \" & Erl\n  Exit Function\n End If\n Resume Cont\nEnd Function\n",
     "12 22 206 20"},
    // Fixed-length texts padded and cut in a variable, a record's field
    // and an array, written by Put as their characters and read back by
    // Get; a text built a part at a time and through Mid.
    {"FixedLengthTexts",
     "Type Rec\n id As Integer\n name As String * 6\nEnd Type\n"
     "Function Run()\n Dim s As String * 8, r As Rec, back As Rec, a(1) As String * 3, t As String, i As Long\n"
     " s = \"ab\"\n Mid(s, 3, 2) = \"CD\"\n r.id = 7: r.name = \"abcdefgh\"\n a(1) = \"x\"\n"
     " For i = 1 To 3: t = t & i: Next\n"
     " Open \"F:\\fixed.bin\" For Binary As #1\n Put #1, , r\n Get #1, 1, back\n t = t & \" \" & LOF(1)\n Close #1\n"
     " Kill \"F:\\fixed.bin\"\n"
     " Run = \"[\" & s & \"]\" & Len(s) & \"[\" & back.name & \"][\" & a(1) & \"]\" & Asc(a(0)) & t\n"
     "End Function\n",
     "[abCD    ]8[abcdef][x  ]0123 8"},
    // A Collection of values read from the program by an automation member
    // whose index is given by name, kept by keys of any case, walked with
    // For Each; named arguments to the macro's own Function and Format.
    {"CollectionAndNamedArguments",
     "Function Scaled(v As Double, Optional By As Double = 1) As Double\n Scaled = v * By\nEnd Function\n"
     "Function Run()\n Dim c As New Collection, i As Long, x, t As Double\n For i = 1 To 3\n"
     "  SCPI.PROGram.VARiable.DOUBle(index:=i) = Scaled(By:=1.25, v:=i)\n Next\n For i = 1 To 3\n"
     "  c.Add Item:=SCPI.PROGram.VARiable.DOUBle(index:=i), Key:=\"m\" & i\n Next\n c.Remove \"M2\"\n"
     " For Each x In c\n  t = t + x\n Next\n"
     " Run = TypeName(c) & \" \" & c.Count & \" \" & c(\"m3\") & \" \" & Format(Format:=\"0.0\", Expression:=t)\n"
     "End Function\n",
     "Collection 2 3.75 5.0"},
    // A handler that ends itself and retries with GoTo, 20000 times, as a
    // macro retries a measurement until it succeeds; then a handler whose
    // label stands inside the With block of its error, which keeps its
    // object.
    {"RetryAndAHandlerInsideAWith",
     "Function Run()\n Dim n As Long, x, c As New Collection\n On Error GoTo Retrying\nAgain:\n n = n + 1\n"
     " x = 1 / (n \\ 20000)\n On Error GoTo InWith\n c.Add n\n With c\n  x = 1 / 0\n  Run = \"no\"\n  Exit Function\n"
     "InWith:\n  SCPI.PROGram.VARiable.DOUBle(1) = .Count\n"
     "  Run = n & \" \" & .Item(1) & \" \" & Err.Number & \" \" & SCPI.PROGram.VARiable.DOUBle(1)\n End With\n"
     " Exit Function\nRetrying:\n On Error GoTo -1\n GoTo Again\nEnd Function\n",
     "20000 20000 11 1"},
};

INSTANTIATE_TEST_SUITE_P(Macros, Statements, ::testing::ValuesIn(kStatements),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// What every row of FixedArrays holds before its code: a record with a
// fixed and a dynamic array field, and procedures that dimension or erase
// the array they are given.
constexpr char kFixedTypes[] =
    "Type R\n fa(0 To 2) As Long\n arr() As Long\nEnd Type\n"
    "Sub Grow(x() As Long)\n ReDim x(0 To 10)\nEnd Sub\n"
    "Sub GrowVariant(v)\n ReDim Preserve v(0 To 10)\nEnd Sub\n"
    "Sub Clear(x() As Long)\n Erase x\nEnd Sub\n";
constexpr int LinesOf(std::string_view text) {
  int lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

struct FixedRow {
  const char* name;  // also the module's
  const char* code;  // Function Run and what it needs, after kFixedTypes
  // What Run answers; null: the module is refused at load with refusal
  // (then " (<module>.Run, line <line of code>)").
  const char* result;
  const char* refusal = nullptr;
  int line = 0;
};
void PrintTo(const FixedRow& row, std::ostream* out) { *out << row.name; }

class FixedArrays : public MacroSession, public ::testing::WithParamInterface<FixedRow> {};

TEST_P(FixedArrays, DoWhatTheLanguageDoes) {
  const FixedRow& row = GetParam();
  const std::string module = row.name;
  const std::string source = std::string(kFixedTypes) + row.code +
                             "Sub Go()\n    SCPI.PROGram.VARiable.STRing(1) = Run()\nEnd Sub\n";
  if (row.result) {
    EXPECT_EQ(Result(module, source), row.result);
    return;
  }
  ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\" + module + ".bas\"," + Block(source)), "+0");
  EXPECT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\" + module + ".bas\""), "+77");
  const std::string said = std::string("Load VBA program failed: ") + row.refusal + " (" + module + ".Run, line " +
                           std::to_string(LinesOf(kFixedTypes) + row.line) + ")";
  EXPECT_TRUE(Process().WaitForError(said, kPollLimit)) << Process().Errors();
  // Nothing of the module came in: its macro is not there to start.
  EXPECT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva." + module + ".Go\";:PROG:SEL:STAT RUN"), "-282");
}

const FixedRow kFixed[] = {
    {"ReDimOfALocal", "Function Run()\n Dim a(0 To 2) As Long\n a(1) = 9\n ReDim a(5)\nEnd Function\n", nullptr,
     "Array already dimensioned: a", 4},
    {"ReDimOfAField", "Function Run()\n Dim r As R\n ReDim r.fa(100)\nEnd Function\n", nullptr,
     "Array already dimensioned: fa", 3},
    {"ReDimOfAFieldThroughWith",
     "Function Run()\n Dim ra(1 To 2) As R\n With ra(1)\n  ReDim .fa(0 To 5)\n End With\nEnd Function\n", nullptr,
     "Array already dimensioned: fa", 4},
    {"ReDimOfAModuleArray", "Dim m(0 To 2) As Long\nFunction Run()\n ReDim Preserve m(5)\nEnd Function\n", nullptr,
     "Array already dimensioned: m", 3},
    {"ArrayAssignedToAFixedArray",
     "Function Run()\n Dim a(0 To 2) As Long, b() As Long\n ReDim b(1)\n a = b\nEnd Function\n", nullptr,
     "Can't assign to array: a", 4},
    // Each reports the error, then the caller's upper bound and element.
    {"ReDimOfACallersArray",
     "Function Run()\n Dim b(0 To 2) As Long\n b(1) = 9\n On Error Resume Next\n Grow b\n"
     " Run = Err.Number & \" \" & UBound(b) & \" \" & b(1)\nEnd Function\n",
     "10 2 9"},
    {"ReDimOfACallersFieldThroughAVariant",
     "Function Run()\n Dim r As R\n r.fa(1) = 9\n On Error Resume Next\n GrowVariant r.fa\n"
     " Run = Err.Number & \" \" & UBound(r.fa) & \" \" & r.fa(1)\nEnd Function\n",
     "10 2 9"},
    {"EraseOfACallersArray",
     "Function Run()\n Dim b(0 To 2) As Long\n b(1) = 9\n Clear b\n"
     " Run = Err.Number & \" \" & UBound(b) & \" \" & b(1)\nEnd Function\n",
     "0 2 0"},
    {"CopiesOfAFixedArrayTakeNewBounds",
     "Function Run()\n Dim a(0 To 2) As Long, b() As Long\n a(1) = 9\n b = a\n ReDim Preserve b(5)\n"
     " Run = UBound(b) & b(1) & UBound(a)\nEnd Function\n",
     "592"},
    {"ReDimOfADynamicFieldThroughWithAndAnElement",
     "Function Run()\n Dim r As R, ra(1 To 2) As R\n With r\n  ReDim .arr(0 To 5)\n  .arr(5) = 7\n End With\n"
     " ReDim ra(1).arr(0 To 5)\n ra(1).arr(5) = 8\n Run = UBound(r.arr) & r.arr(5) & UBound(ra(1).arr) & ra(1).arr(5)\n"
     "End Function\n",
     "5758"},
};

INSTANTIATE_TEST_SUITE_P(Macros, FixedArrays, ::testing::ValuesIn(kFixed),
                         [](const ::testing::TestParamInfo<FixedRow>& row) { return std::string(row.param.name); });

// An Optional default that names a variable (one nothing declares, an
// earlier parameter) is no constant: the module is refused at load with
// its line, the program goes on answering, and no macro of it runs.
class Defaults : public MacroSession {};

TEST_F(Defaults, ThatNameVariablesAreRefusedAtLoad) {
  const struct {
    const char* module;
    const char* source;
    const char* refusal;
  } rows[] = {
      {"DefaultUndeclared",
       "Function F(Optional b As Long = q)\n F = b\nEnd Function\n"
       "Sub Go()\n SCPI.PROGram.VARiable.INTeger(1) = F()\nEnd Sub\n",
       "Constant expression required: q (DefaultUndeclared.F, line 1)"},
      {"DefaultOfAParameter",
       "Function G(a As Long, Optional c As Long = a)\n G = c\nEnd Function\n"
       "Sub Go()\n Dim z As Long\n z = 42\n SCPI.PROGram.VARiable.DOUBle(1) = G(7)\nEnd Sub\n",
       "Constant expression required: a (DefaultOfAParameter.G, line 1)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.module);
    const std::string module = row.module;
    ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\" + module + ".bas\"," + Block(row.source)), "+0");
    EXPECT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\" + module + ".bas\""), "+77");
    EXPECT_TRUE(Process().WaitForError(std::string("Load VBA program failed: ") + row.refusal, kPollLimit))
        << Process().Errors();
    EXPECT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva." + module + ".Go\";:PROG:SEL:STAT RUN"), "-282");
    EXPECT_NE(Ask("*IDN?").find("Torvax"), std::string::npos);
  }
}

}  // namespace
