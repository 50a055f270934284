// The built-in library against the results the language documents: each
// row evaluates one expression in a macro and compares what it gives (its
// type and text, an array's type, bounds and elements) or the number of
// the error it raises. One table per family.
#include <gtest/gtest.h>

#include <string>

#include "vba/interp/interp.h"
#include "vba/tests/macro_run.h"

namespace {

using compat_vba::RunEnd;
using compat_vba::RunFailure;
using vbatest::Fixture;
using vbatest::RowName;

struct Row {
  const char* name;
  const char* expression;
  const char* expected;  // "Type:text", "Type()(lower To upper)|e1|e2...", or "#number"
  const char* options = "";  // module lines before the code (Option ...)
};

// What the expression gives, as the rows write it.
std::string Evaluate(const Row& row) {
  const std::string source = std::string(row.options) +
                             "\nFunction Show(v) As String\n"
                             " Dim i As Long, s As String\n"
                             " If IsArray(v) Then\n"
                             "  s = TypeName(v) & \"(\" & LBound(v) & \" To \" & UBound(v) & \")\"\n"
                             "  For i = LBound(v) To UBound(v)\n"
                             "   s = s & \"|\" & v(i)\n"
                             "  Next\n"
                             "  Show = s\n"
                             " Else\n"
                             "  Show = TypeName(v) & \":\" & v\n"
                             " End If\n"
                             "End Function\n"
                             "Sub Main()\n"
                             " Dim v\n"
                             " On Error Resume Next\n"
                             " v = " +
                             row.expression +
                             "\n"
                             " If Err.Number <> 0 Then Report \"#\" & Err.Number Else Report Show(v)\n"
                             "End Sub\n";
  Fixture f;
  RunFailure failure;
  if (f.Run(source, &failure) != RunEnd::Completed) return "run failed: " + failure.description;
  return f.Log();
}

class Library : public ::testing::TestWithParam<Row> {};

TEST_P(Library, GivesWhatTheLanguageDocuments) {
  EXPECT_EQ(Evaluate(GetParam()), GetParam().expected) << GetParam().expression;
}

const Row kText[] = {
    {"Asc", "Asc(\"A\")", "Integer:65"},
    {"AscOfTheCodePage", "Asc(\"\xCE\x94\")", "Integer:196"},  // Δ in code page 1253
    {"AscOfNothing", "Asc(\"\")", "#5"},
    {"AscW", "AscW(\"\xE2\x82\xAC\")", "Integer:8364"},
    {"Chr", "Chr(65) & Chr$(97)", "String:Aa"},
    {"ChrBeyond255", "Chr(256)", "#5"},
    {"ChrW", "ChrW(8364)", "String:\xE2\x82\xAC"},
    {"InStr", "InStr(\"abcabc\", \"c\")", "Long:3"},
    {"InStrFromStart", "InStr(4, \"abcabc\", \"c\")", "Long:6"},
    {"InStrBinaryCase", "InStr(\"ABC\", \"b\")", "Long:0"},
    {"InStrTextCompare", "InStr(1, \"ABC\", \"b\", vbTextCompare)", "Long:2"},
    {"InStrEmptySought", "InStr(\"abc\", \"\")", "Long:1"},
    {"InStrEmptyText", "InStr(\"\", \"a\")", "Long:0"},
    {"InStrStartZero", "InStr(0, \"a\", \"a\")", "#5"},
    {"InStrRev", "InStrRev(\"a-b-c\", \"-\")", "Long:4"},
    {"InStrRevFromStart", "InStrRev(\"a-b-c\", \"-\", 3)", "Long:2"},
    {"InStrRevNotFound", "InStrRev(\"abc\", \"x\")", "Long:0"},
    {"InStrRevStartZero", "InStrRev(\"abc\", \"b\", 0)", "#5"},
    {"LCase", "LCase(\"\xC3\x84" "Bc\")", "String:\xC3\xA4" "bc"},
    {"UCaseKeepsSharpS", "UCase$(\"stra\xC3\x9F" "e\")", "String:STRA\xC3\x9F" "E"},
    {"UCaseGreek", "UCase(\"\xCE\xB1\xCE\xB2\")", "String:\xCE\x91\xCE\x92"},
    {"Left", "Left(\"abcdef\", 3)", "String:abc"},
    {"LeftBeyondTheEnd", "Left$(\"ab\", 5)", "String:ab"},
    {"LeftNegative", "Left(\"ab\", -1)", "#5"},
    {"Right", "Right$(\"abcdef\", 2)", "String:ef"},
    {"RightNegative", "Right(\"ab\", -1)", "#5"},
    {"Mid", "Mid(\"abcdef\", 2, 3)", "String:bcd"},
    {"MidPastTheEnd", "Mid$(\"abc\", 5)", "String:"},
    {"MidStartZero", "Mid(\"abc\", 0)", "#5"},
    {"LenCountsCharacters", "Len(\"h\xC3\xA9llo\")", "Long:5"},
    {"LenOfANumber", "Len(12345)", "Long:5"},
    {"LTrim", "LTrim(\"  a  \") & \"|\"", "String:a  |"},
    {"RTrim", "RTrim$(\"  a  \") & \"|\"", "String:  a|"},
    {"Trim", "Trim(\"  a b  \") & \"|\"", "String:a b|"},
    {"Space", "\"[\" & Space(3) & \"]\"", "String:[   ]"},
    {"SpaceNegative", "Space(-1)", "#5"},
    {"StringOfAText", "String(3, \"ab\")", "String:aaa"},
    {"StringOfACode", "String$(2, 65) & String(2, 321)", "String:AAAA"},
    {"StringNegative", "String(-1, \"a\")", "#5"},
    {"Replace", "Replace(\"a.b.c\", \".\", \"-\")", "String:a-b-c"},
    {"ReplaceFromStart", "Replace(\"a.b.c\", \".\", \"-\", 3)", "String:b-c"},
    {"ReplaceCount", "Replace(\"a.b.c\", \".\", \"-\", , 1)", "String:a-b.c"},
    {"ReplaceTextCompare", "Replace(\"ABab\", \"a\", \"x\", , , vbTextCompare)", "String:xBxb"},
    {"ReplaceNothingSought", "Replace(\"abc\", \"\", \"x\")", "String:abc"},
    {"ReplaceStartZero", "Replace(\"abc\", \"b\", \"x\", 0)", "#5"},
    {"Split", "Split(\"a,b,,c\", \",\")", "String()(0 To 3)|a|b||c"},
    {"SplitAtBlanks", "Split(\"a b\")", "String()(0 To 1)|a|b"},
    {"SplitEmpty", "Split(\"\")", "String()(0 To -1)"},
    {"SplitLimit", "Split(\"a,b,c\", \",\", 2)", "String()(0 To 1)|a|b,c"},
    {"SplitTextCompare", "Split(\"1x2X3\", \"x\", , vbTextCompare)", "String()(0 To 2)|1|2|3"},
    {"Join", "Join(Array(\"a\", 1, True), \"-\")", "String:a-1-True"},
    {"JoinWithBlanks", "Join(Split(\"x y\"))", "String:x y"},
    {"JoinNoArray", "Join(5)", "#13"},
    {"StrCompBinary", "StrComp(\"a\", \"B\")", "Integer:1"},
    {"StrCompText", "StrComp(\"a\", \"B\", vbTextCompare)", "Integer:-1"},
    {"StrCompEqual", "StrComp(\"x\", \"x\")", "Integer:0"},
    {"StrReverse", "StrReverse(\"abc\")", "String:cba"},
    {"Str", "Str(5) & \"|\" & Str$(-5) & \"|\" & Str(2.5)", "String: 5|-5| 2.5"},
    {"Val", "Val(\"  12 34abc\")", "Double:1234"},
    {"ValHex", "Val(\"&HFF\")", "Double:255"},
    {"ValExponent", "Val(\"1e3x\")", "Double:1000"},
    {"ValNoNumber", "Val(\"abc\")", "Double:0"},
    {"ValStopsAtTheSecondPoint", "Val(\"-1.5.2\")", "Double:-1.5"},
    {"Hex", "Hex(255)", "String:FF"},
    {"HexOfAnInteger", "Hex(-1)", "String:FFFF"},
    {"HexOfALong", "Hex$(-1&)", "String:FFFFFFFF"},
    {"HexRoundsHalfToEven", "Hex(2.5)", "String:2"},
    {"Oct", "Oct(8) & \"|\" & Oct$(-1)", "String:10|177777"},
};
INSTANTIATE_TEST_SUITE_P(Text, Library, ::testing::ValuesIn(kText), RowName<Row>);

const Row kConversion[] = {
    {"CBoolOfZero", "CBool(0)", "Boolean:False"},
    {"CBoolOfAText", "CBool(\"True\")", "Boolean:True"},
    {"CBoolOfANegative", "CBool(-2.5)", "Boolean:True"},
    {"CBoolOfAWord", "CBool(\"x\")", "#13"},
    {"CByte", "CByte(255)", "Byte:255"},
    {"CByteOverflow", "CByte(256)", "#6"},
    {"CByteNegative", "CByte(-1)", "#6"},
    {"CByteHalfToEven", "CByte(2.5)", "Byte:2"},
    {"CIntHalfToEven", "CInt(2.5) & \" \" & CInt(3.5) & \" \" & CInt(-2.5)", "String:2 4 -2"},
    {"CIntOfAText", "CInt(\"12\")", "Integer:12"},
    {"CIntOverflow", "CInt(32768)", "#6"},
    {"CLng", "CLng(2147483647.4)", "Long:2147483647"},
    {"CLngOfThousands", "CLng(\"1,000\")", "Long:1000"},
    {"CLngOfAWord", "CLng(\"abc\")", "#13"},
    {"CLngOverflow", "CLng(2147483648#)", "#6"},
    {"CSng", "CSng(1 / 3)", "Single:0.3333333"},
    {"CDbl", "CDbl(\"1.5E3\")", "Double:1500"},
    {"CDblOfBlanks", "CDbl(\" 2.5 \")", "Double:2.5"},
    {"CStr", "CStr(1.5) & CStr(True)", "String:1.5True"},
    {"CVar", "CVar(5)", "Integer:5"},
    {"IntRoundsDown", "Int(-2.5)", "Double:-3"},
    {"FixTruncates", "Fix(-2.5)", "Double:-2"},
    {"IntKeepsAnInteger", "Int(7)", "Integer:7"},
    {"IntKeepsASingle", "Int(2.5!)", "Single:2"},
    {"IntOfAText", "Int(\"3.7\")", "Double:3"},
    {"RoundHalfToEven", "Round(2.5) & \" \" & Round(3.5) & \" \" & Round(-1.5)", "String:2 4 -2"},
    {"RoundPlaces", "Round(1.2345, 2)", "Double:1.23"},
    {"RoundKeepsAnInteger", "Round(5)", "Integer:5"},
    {"RoundNegativePlaces", "Round(1.5, -1)", "#5"},
};
INSTANTIATE_TEST_SUITE_P(Conversion, Library, ::testing::ValuesIn(kConversion), RowName<Row>);

const Row kMath[] = {
    {"AbsOfAnInteger", "Abs(-3)", "Integer:3"},
    {"AbsOfADouble", "Abs(-2.5)", "Double:2.5"},
    {"AbsOverflow", "Abs(CInt(-32768))", "#6"},
    {"Sgn", "Sgn(-0.5) & Sgn(0) & Sgn(7)", "String:-101"},
    {"SgnIsAnInteger", "Sgn(-0.5)", "Integer:-1"},
    {"Sqr", "Sqr(16)", "Double:4"},
    {"SqrNegative", "Sqr(-1)", "#5"},
    {"Exp", "Exp(0)", "Double:1"},
    {"ExpOverflow", "Exp(1000)", "#6"},
    {"Log", "Log(Exp(2))", "Double:2"},
    {"LogOfZero", "Log(0)", "#5"},
    {"Trigonometry", "Sin(0) & \" \" & Cos(0) & \" \" & Tan(0)", "String:0 1 0"},
    {"Atn", "Atn(1) * 4", "Double:3.14159265358979"},
    {"RndFromANegativeSeed", "Rnd(-1)", "Single:0.224007"},
    {"RndRepeatsItsSequence", "Rnd(-1) = Rnd(-1)", "Boolean:True"},
    {"RndAfterASeed", "Rnd(-1) + Rnd() * 0 + Rnd", "Single:0.3103594"},
    {"RndZeroRepeatsTheLast", "Rnd(-1) + Rnd - Rnd(0)", "Single:0.224007"},
    {"PowerOfANegativeBase", "(-8) ^ (1 / 3)", "#5"},
    {"DivisionByZero", "1 / 0", "#11"},
    {"IntegerOverflow", "32767 + 1", "#6"},
    {"LongArithmetic", "32767& + 1", "Long:32768"},
    {"ByteArithmetic", "TypeName(CByte(200) + CByte(50)) & (CByte(200) + CByte(50))", "String:Byte250"},
    {"ByteOverflow", "CByte(200) + CByte(100)", "#6"},
    {"LongWithSingleIsDouble", "TypeName(1& + 1!)", "String:Double"},
};
INSTANTIATE_TEST_SUITE_P(Math, Library, ::testing::ValuesIn(kMath), RowName<Row>);

const Row kArrays[] = {
    {"Array", "Array(1, \"a\")", "Variant()(0 To 1)|1|a"},
    {"ArrayFromOptionBase", "Array(1, 2)", "Variant()(1 To 2)|1|2", "Option Base 1"},
    {"EmptyArray", "Array()", "Variant()(0 To -1)"},
    {"UBoundOfADimension", "UBound(Split(\"a b c\"), 1)", "Long:2"},
    {"UBoundPastTheDimensions", "UBound(Array(1), 2)", "#9"},
    {"LBoundOfNoArray", "LBound(5)", "#13"},
    {"IsArray", "IsArray(Array()) & IsArray(\"a\")", "String:TrueFalse"},
    {"Filter", "Filter(Array(\"ab\", \"cd\", \"abc\"), \"ab\")", "String()(0 To 1)|ab|abc"},
    {"FilterExcluding", "Filter(Array(\"ab\", \"cd\", \"abc\"), \"ab\", False)", "String()(0 To 0)|cd"},
    {"FilterTextCompare", "Filter(Array(\"AB\", \"cd\"), \"ab\", True, vbTextCompare)", "String()(0 To 0)|AB"},
    {"FilterNoArray", "Filter(\"ab\", \"a\")", "#13"},
};
INSTANTIATE_TEST_SUITE_P(Arrays, Library, ::testing::ValuesIn(kArrays), RowName<Row>);

const Row kTypes[] = {
    {"IsNumeric", "IsNumeric(\"1e3\") & IsNumeric(\"abc\") & IsNumeric(Empty) & IsNumeric(\"\")",
     "String:TrueFalseTrueFalse"},
    {"IsNumericOfHexAndThousands", "IsNumeric(\"&H10\") & IsNumeric(\"1,000\")", "String:TrueTrue"},
    {"IsEmpty", "IsEmpty(Empty) & IsEmpty(0) & IsEmpty(\"\")", "String:TrueFalseFalse"},
    {"IsObject", "IsObject(Nothing) & IsObject(1)", "String:TrueFalse"},
    {"TypeNameOfLiterals",
     "TypeName(1) & \" \" & TypeName(100000) & \" \" & TypeName(1.5) & \" \" & TypeName(1!) & \" \" & TypeName(1&)",
     "String:Integer Long Double Single Long"},
    {"TypeNameOfOthers",
     "TypeName(\"a\") & \" \" & TypeName(True) & \" \" & TypeName(Empty) & \" \" & TypeName(Nothing) & \" \" & "
     "TypeName(Now) & \" \" & TypeName(CByte(1)) & \" \" & TypeName(Array())",
     "String:String Boolean Empty Nothing Date Byte Variant()"},
    {"VarType",
     "VarType(1) & \" \" & VarType(1&) & \" \" & VarType(\"a\") & \" \" & VarType(Empty) & \" \" & VarType(CByte(1)) & "
     "\" \" & VarType(Now) & \" \" & VarType(Array()) & \" \" & VarType(Split(\"a\")) & \" \" & VarType(True)",
     "String:2 3 8 0 17 7 8204 8200 11"},
};
INSTANTIATE_TEST_SUITE_P(Types, Library, ::testing::ValuesIn(kTypes), RowName<Row>);

// 45000 is 15 March 2023, a Wednesday.
const Row kTime[] = {
    {"TimerIsSecondsSinceMidnight", "TypeName(Timer) & (Timer >= 0 And Timer < 86400)", "String:SingleTrue"},
    {"NowIsADate", "TypeName(Now) & (Now > CDate(45000))", "String:DateTrue"},
    {"DateHasNoTime", "CDbl(Date) = Int(CDbl(Date))", "Boolean:True"},
    {"TimeHasNoDay", "Int(CDbl(Time)) = 0", "Boolean:True"},
    {"DateText", "CStr(CDate(45000.75))", "String:3/15/2023 6:00:00 PM"},
    {"DateTextOfMidnight", "CStr(CDate(45000))", "String:3/15/2023"},
    {"TimeTextOfDayZero", "CStr(CDate(0.5))", "String:12:00:00 PM"},
    {"CDateOfItsText", "CDbl(CDate(\"3/15/2023 6:00:00 PM\"))", "Double:45000.75"},
    {"DateArithmetic", "TypeName(CDate(45000) + 1) & \" \" & (CDate(45001) - CDate(45000))", "String:Date 1"},
};
INSTANTIATE_TEST_SUITE_P(Time, Library, ::testing::ValuesIn(kTime), RowName<Row>);

// 1 January 2021 was a Friday; 2020 was a leap year.
const Row kDates[] = {
    {"DateSerial", "DateSerial(2020, 1, 2)", "Date:1/2/2020"},
    {"DateSerialCountsOn", "DateSerial(2020, 14, 0) & \" \" & DateSerial(2020, 1, -1)", "String:1/31/2021 12/30/2019"},
    {"DateSerialTwoDigitYears", "Year(DateSerial(29, 1, 1)) & \" \" & Year(DateSerial(30, 1, 1))", "String:2029 1930"},
    {"DateSerialBeyondTheDates", "DateSerial(10000, 1, 1)", "#5"},
    {"DateSerialOverflow", "DateSerial(2020, 40000, 1)", "#6"},
    {"DateSerialOfAWord", "DateSerial(\"x\", 1, 1)", "#13"},
    {"TimeSerial", "TimeSerial(13, 5, 7)", "Date:1:05:07 PM"},
    {"TimeSerialCountsOn", "TimeSerial(12, -15, 0) & \" \" & CDbl(TimeSerial(25, 0, 0))",
     "String:11:45:00 AM 1.04166666666667"},
    {"TimeSerialBeforeMidnight", "TimeSerial(-1, 0, 0) & \" \" & Day(TimeSerial(-1, 0, 0))", "String:12/29/1899 11:00:00 PM 29"},
    {"DateValue", "DateValue(\"January 2, 2020 4:35 PM\")", "Date:1/2/2020"},
    {"DateValueForms",
     "CDbl(DateValue(\"2020-01-02\")) & CDbl(DateValue(\"2 Jan 2020\")) & CDbl(DateValue(\"2-Jan-20\")) & "
     "CDbl(DateValue(\"Thursday, January 2, 2020\"))",
     "String:43832438324383243832"},
    {"DateValueDayFirstWhenItMustBe", "DateValue(\"13/1/2020\")", "Date:1/13/2020"},
    {"DateValueOfAWord", "DateValue(\"someday\")", "#13"},
    {"DateValueOfNoDay", "DateValue(\"2/30/2020\")", "#13"},
    {"TimeValue", "TimeValue(\"4:35:17 PM\")", "Date:4:35:17 PM"},
    {"TimeValueOfADate", "TimeValue(\"1/2/2020 06:00\") & \"|\" & TimeValue(\"5 am\")", "String:6:00:00 AM|5:00:00 AM"},
    {"TimeValueOfNoTime", "TimeValue(\"25:00\")", "#13"},
    {"Parts",
     "Year(CDate(\"3/15/2023 6:07:08 PM\")) & \" \" & Month(CDate(\"3/15/2023\")) & \" \" & Day(CDate(\"3/15/2023\")) & \" \" & "
     "Hour(CDate(\"6:07:08 PM\")) & \" \" & Minute(CDate(\"6:07:08 PM\")) & \" \" & Second(CDate(\"6:07:08 PM\"))",
     "String:2023 3 15 18 7 8"},
    {"PartsOfText", "Year(\"1/2/2020\") + Month(\"1/2/2020\") + Day(\"1/2/2020\")", "Integer:2023"},
    {"PartsOfANumber", "Year(45000) & \" \" & Hour(0.75)", "String:2023 18"},
    {"PartsTypes", "TypeName(Year(45000)) & TypeName(Second(0))", "String:IntegerInteger"},
    {"PartsBeyondTheDates", "Year(3000000)", "#6"},
    {"PartsOfAWord", "Month(\"x\")", "#13"},
    {"Weekday", "Weekday(CDate(\"1/1/2021\")) & Weekday(CDate(\"1/1/2021\"), vbMonday) & Weekday(CDate(\"1/1/2021\"), vbUseSystemDayOfWeek)",
     "String:656"},
    {"WeekdayOfAWrongFirstDay", "Weekday(CDate(\"1/1/2021\"), 8)", "#5"},
    {"WeekdayName",
     "WeekdayName(1) & \" \" & WeekdayName(7, True) & \" \" & WeekdayName(1, False, vbMonday)",
     "String:Sunday Sat Monday"},
    {"WeekdayNameOutOfRange", "WeekdayName(8)", "#5"},
    {"MonthName", "MonthName(2) & \" \" & MonthName(12, True)", "String:February Dec"},
    {"MonthNameOutOfRange", "MonthName(0)", "#5"},
    {"IsDate",
     "IsDate(\"1/2/2020\") & IsDate(\"February 30, 2020\") & IsDate(\"10:30 PM\") & IsDate(CDate(\"1/1/2000\")) & "
     "IsDate(45000) & IsDate(\"2020\") & IsDate(\"abc\") & IsDate(Empty)",
     "String:TrueFalseTrueTrueFalseFalseFalseFalse"},
    {"IsDateOfALongText", "IsDate(String(100000, \"1\"))", "Boolean:False"},
    {"DateAdd", "DateAdd(\"d\", 10, CDate(\"1/25/2020\")) & \"|\" & DateAdd(\"ww\", -1, CDate(\"1/1/2020\"))",
     "String:2/4/2020|12/25/2019"},
    {"DateAddMonthsKeepTheLastDay", "DateAdd(\"m\", 1, \"31-Jan-95\") & \"|\" & DateAdd(\"m\", 1, CDate(\"1/31/1996\"))",
     "String:2/28/1995|2/29/1996"},
    {"DateAddYearsAndQuarters", "DateAdd(\"yyyy\", -1, CDate(\"2/29/2020\")) & \"|\" & DateAdd(\"q\", 2, CDate(\"8/31/2020\"))",
     "String:2/28/2019|2/28/2021"},
    {"DateAddTimes",
     "DateAdd(\"h\", 25, CDate(\"1/1/2020 10:00 PM\")) & \"|\" & DateAdd(\"n\", -90, CDate(\"1/1/2020\")) & \"|\" & "
     "DateAdd(\"s\", 1.6, CDate(\"1/1/2020\"))",
     "String:1/2/2020 11:00:00 PM|12/31/2019 10:30:00 PM|1/1/2020 12:00:02 AM"},
    {"DateAddDaysKeepTheTime", "DateAdd(\"y\", 1, CDate(\"1/1/2020 6:00 AM\")) & \"|\" & DateAdd(\"w\", 1, CDate(\"1/1/2020\"))",
     "String:1/2/2020 6:00:00 AM|1/2/2020"},
    {"DateAddBeforeTheYear100", "DateAdd(\"yyyy\", -2000, CDate(\"1/1/2020\"))", "#5"},
    {"DateAddBeyondTheDates", "DateAdd(\"d\", 1E+15, CDate(\"1/1/2020\"))", "#5"},
    {"DateAddUnknownInterval", "DateAdd(\"x\", 1, CDate(\"1/1/2020\"))", "#5"},
    {"DateDiffCountsBoundaries",
     "DateDiff(\"yyyy\", CDate(\"12/31/2019\"), CDate(\"1/1/2020\")) & \" \" & DateDiff(\"d\", CDate(\"1/1/2020 11:00 PM\"), CDate(\"1/2/2020 1:00 AM\")) & "
     "\" \" & DateDiff(\"h\", CDate(\"1:59:00 AM\"), CDate(\"2:01:00 AM\")) & \" \" & DateDiff(\"m\", CDate(\"1/31/2020\"), CDate(\"2/1/2020\")) & "
     "\" \" & DateDiff(\"q\", CDate(\"3/31/2020\"), CDate(\"4/1/2020\"))",
     "String:1 1 1 1 1"},
    {"DateDiffBackwards", "DateDiff(\"d\", CDate(\"1/10/2020\"), CDate(\"1/1/2020\")) & \" \" & DateDiff(\"n\", CDate(\"1:00 AM\"), CDate(\"12:30 AM\"))",
     "String:-9 -30"},
    {"DateDiffWeeks",
     "DateDiff(\"w\", CDate(\"1/1/2020\"), CDate(\"1/14/2020\")) & \" \" & DateDiff(\"ww\", CDate(\"1/1/2020\"), CDate(\"1/14/2020\")) & \" \" & "
     "DateDiff(\"ww\", CDate(\"1/5/2020\"), CDate(\"1/12/2020\")) & \" \" & DateDiff(\"ww\", CDate(\"1/1/2020\"), CDate(\"1/14/2020\"), vbTuesday)",
     "String:1 2 1 2"},
    {"DateDiffIsALong", "TypeName(DateDiff(\"s\", CDate(\"1/1/2020\"), CDate(\"1/2/2020\"))) & DateDiff(\"s\", CDate(\"1/1/2020\"), CDate(\"1/2/2020\"))",
     "String:Long86400"},
    {"DateDiffOverflow", "DateDiff(\"s\", CDate(\"1/1/100\"), CDate(\"1/1/9999\"))", "#6"},
    {"DateDiffWrongFirstWeek", "DateDiff(\"d\", CDate(\"1/1/2020\"), CDate(\"1/2/2020\"), vbSunday, 4)", "#5"},
    {"DatePart",
     "DatePart(\"yyyy\", CDate(\"3/15/2023 6:07:08 PM\")) & \" \" & DatePart(\"q\", CDate(\"3/15/2023\")) & \" \" & "
     "DatePart(\"y\", CDate(\"3/15/2023\")) & \" \" & DatePart(\"w\", CDate(\"3/15/2023\"), vbMonday) & \" \" & "
     "DatePart(\"n\", CDate(\"3/15/2023 6:07:08 PM\"))",
     "String:2023 1 74 3 7"},
    {"DatePartWeeks",
     "DatePart(\"ww\", CDate(\"1/1/2021\")) & \" \" & DatePart(\"ww\", CDate(\"1/1/2021\"), vbMonday, vbFirstFourDays) & \" \" & "
     "DatePart(\"ww\", CDate(\"1/4/2021\"), vbMonday, vbFirstFourDays) & \" \" & DatePart(\"ww\", CDate(\"1/3/2021\"), vbSunday, vbFirstFullWeek) & "
     "\" \" & DatePart(\"ww\", CDate(\"12/31/2020\"))",
     "String:1 53 1 1 53"},
    {"DatePartUnknownInterval", "DatePart(\"week\", CDate(\"1/1/2021\"))", "#5"},
    {"CDateOfTexts", "CDate(\"Jan 2, 2020\") & \"|\" & CDate(\"45000\")", "String:1/2/2020|3/15/2023"},
};
INSTANTIATE_TEST_SUITE_P(Dates, Library, ::testing::ValuesIn(kDates), RowName<Row>);

// Every argument is evaluated before one is chosen; Empty where the
// language answers Null.
const Row kChoices[] = {
    {"IIf", "IIf(1 > 2, \"a\", \"b\") & IIf(\"True\", 1, 2)", "String:b1"},
    {"IIfEvaluatesBoth", "IIf(True, 1, 1 / 0)", "#11"},
    {"IIfOfAWord", "IIf(\"x\", 1, 2)", "#13"},
    {"Choose", "Choose(2, \"a\", \"b\", \"c\")", "String:b"},
    {"ChooseRounds", "Choose(2.5, \"a\", \"b\", \"c\") & Choose(1.6, \"a\", \"b\")", "String:bb"},
    {"ChooseBeyondTheChoices", "TypeName(Choose(4, \"a\", \"b\", \"c\")) & TypeName(Choose(0, 1))",
     "String:NullNull"},
    {"ChooseEvaluatesEveryChoice", "Choose(1, \"a\", CLng(\"x\"))", "#13"},
    {"ChooseOverflow", "Choose(40000, 1)", "#6"},
    {"ChooseKeepsAnArray", "Choose(1, Array(1, 2))", "Variant()(0 To 1)|1|2"},
    {"Switch", "Switch(1 > 2, \"a\", 2 > 1, \"b\", True, \"c\")", "String:b"},
    {"SwitchNoneTrue", "TypeName(Switch(False, 1))", "String:Null"},
    {"SwitchUnpaired", "Switch(True, 1, False)", "#5"},
    {"SwitchEvaluatesEveryValue", "Switch(True, 1, False, 1 / 0)", "#11"},
};
INSTANTIATE_TEST_SUITE_P(Choices, Library, ::testing::ValuesIn(kChoices), RowName<Row>);

const Row kFormat[] = {
    {"TwoDecimals", "Format(1234.5678, \"0.00\")", "String:1234.57"},
    {"LeadingZero", "Format(0.5, \"0.00\")", "String:0.50"},
    {"HalfAwayFromZero", "Format(2.5, \"0\") & \" \" & Format(-2.5, \"0\")", "String:3 -3"},
    {"Thousands", "Format(12345.678, \"#,##0\")", "String:12,346"},
    {"ThousandsWithDecimals", "Format(1234567, \"#,##0.00\")", "String:1,234,567.00"},
    {"ZeroWithThousands", "Format(0, \"#,##0\")", "String:0"},
    {"Scientific", "Format(12345, \"0.000E+00\")", "String:1.235E+04"},
    {"ScientificSmall", "Format(0.000123, \"0.000E+00\")", "String:1.230E-04"},
    {"ScientificLowerCase", "Format(12345, \"0.00e-00\")", "String:1.23e04"},
    {"Negative", "Format(-5.5, \"0.0\")", "String:-5.5"},
    {"PaddedWithZeros", "Format(5, \"000\")", "String:005"},
    {"Percent", "Format(0.256, \"0.0%\")", "String:25.6%"},
    {"NegativeSection", "Format(-3, \"0;(0)\")", "String:(3)"},
    {"ZeroSection", "Format(0, \"0;(0);\\Z\\e\\r\\o\")", "String:Zero"},
    {"OptionalDigits", "Format(12345.678, \"#.##\") & \" \" & Format(0.5, \"#.##\")", "String:12345.68 .5"},
    {"NoIntegerPlaceholders", "Format(12.5, \".00\")", "String:12.50"},
    {"LiteralUnit", "Format(1.2345, \"0.00 dB\")", "String:1.23 dB"},
    {"QuotedLiteral", "Format(5, \"\"\"n=\"\"0\")", "String:n=5"},
    {"Fixed", "Format(1.5, \"Fixed\")", "String:1.50"},
    {"Standard", "Format(1234.5, \"Standard\")", "String:1,234.50"},
    {"PercentName", "Format(0.5, \"Percent\")", "String:50.00%"},
    {"ScientificName", "Format(1234.5, \"Scientific\")", "String:1.23E+03"},
    {"Currency", "Format(-1234.5, \"Currency\")", "String:($1,234.50)"},
    {"YesNo", "Format(0, \"Yes/No\") & Format(3, \"On/Off\")", "String:NoOn"},
    {"NoFormat", "Format(5) & Format(1.5) & Format(\"a\")", "String:51.5a"},
    {"NumericText", "Format(\"1.5\", \"0.00\")", "String:1.50"},
    {"TextAsIs", "Format(\"abc\", \"0.00\")", "String:abc"},
    {"UpperCaseText", "Format(\"abc\", \">\")", "String:ABC"},
    {"TextPlaceholders", "Format(\"12345\", \"@@@-@@\")", "String:123-45"},
    {"Time", "Format(CDate(45000 + 3723 / 86400), \"hh:mm:ss\")", "String:01:02:03"},
    {"TimeTwelveHour", "Format(CDate(45000.75), \"h:mm AM/PM\")", "String:6:00 PM"},
    {"DateParts", "Format(CDate(45000), \"yyyy-mm-dd\")", "String:2023-03-15"},
    {"LongDate", "Format(CDate(45000), \"dddd, mmmm d, yyyy\")", "String:Wednesday, March 15, 2023"},
    {"ShortNames", "Format(CDate(45000), \"ddd mmm d yy\")", "String:Wed Mar 15 23"},
    {"ShortDate", "Format(CDate(45000), \"Short Date\")", "String:3/15/2023"},
    {"LongTime", "Format(CDate(0.75), \"Long Time\")", "String:6:00:00 PM"},
    {"QuarterAndDayOfYear", "Format(CDate(45000), \"q y\")", "String:1 74"},
    {"MinutesAfterHours", "Format(CDate(45000 + 3723 / 86400), \"h:m\")", "String:1:2"},
    {"FormatOfAnObject", "Format(Nothing, \"0\")", "#13"},
    {"ScalingComma", "Format(1234567, \"0,\")", "String:1235"},
    {"ScalingByAMillionWithThousands", "Format(1234567890, \"#,##0,,\")", "String:1,235"},
    {"ScalingBeforeThePoint", "Format(1234567, \"0,.00\")", "String:1234.57"},
    {"ScalingToZero", "Format(123, \"#,##0,,\")", "String:0"},
    {"AdjacentCommasBetweenDigitsGroup", "Format(1234567, \"#,,##0\")", "String:1,234,567"},
    {"CommaAfterThePoint", "Format(1.5, \"0.0,0\")", "String:1.5,0"},
    {"ManyIntegerZeros", "Len(Format(7, String(5000, \"0\"))) & Right(Format(7, String(5000, \"0\")), 3)",
     "String:5000007"},
    {"ManyFractionZeros", "Len(Format(0.5, \"0.\" & String(3000, \"0\"))) & Left(Format(0.5, \"0.\" & String(3000, \"0\")), 4)",
     "String:30020.50"},
    {"LongExponentPlaceholders", "Format(12345, String(400, \"0\") & \"E+0\") = \"12345\" & String(395, \"0\") & \"E-395\"",
     "Boolean:True"},
    {"QuotedTextMarkersAreText", "Format(5, \"0 \"\"<x>\"\"\")", "String:5 <x>"},
    {"DateText", "Format(\"1/2/2020\", \"yyyy\")", "String:2020"},
    {"DateTextByName", "Format(\"January 2, 2020\", \"Short Date\")", "String:1/2/2020"},
    {"DateTextAsNumber", "Format(\"1/2/2020\", \"0\")", "String:43832"},
    {"WordIsNoDate", "Format(\"hello\", \"yyyy\")", "String:hello"},
    {"WeekOfTheFirstFourDays", "Format(CDate(\"1/1/2021\"), \"ww\", vbMonday, vbFirstFourDays)", "String:53"},
    {"WeekOfAWrongFirstWeek", "Format(CDate(\"1/1/2021\"), \"ww\", vbMonday, 4)", "#5"},
    {"DateBeyondTheDates", "Format(1E+10, \"yyyy\")", "#6"},
};
INSTANTIATE_TEST_SUITE_P(Format, Library, ::testing::ValuesIn(kFormat), RowName<Row>);

}  // namespace
