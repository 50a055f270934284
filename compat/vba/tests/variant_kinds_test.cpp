// The Variant kinds beside the plain numbers, as the language gives them:
// Null (through operators, conditions, the functions that pass it on, and
// 94 where a typed place receives it), Currency (exact ten-thousandths,
// "@", CCur, Overflow past its range), Decimal (CDec, 28 digits), date
// literals read month first, and a Variant() that takes only a Variant().
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/temp_home.h"
#include "vba/tests/macro_run.h"

namespace {

using vbatest::ExpectReports;
using vbatest::MacroRow;
using vbatest::RowName;

class VariantKinds : public ::testing::TestWithParam<MacroRow> {};

TEST_P(VariantKinds, AreTheLanguages) { ExpectReports(GetParam()); }

// ---- Null -------------------------------------------------------------------------------------

const MacroRow kNull[] = {
    {"PropagatesThroughArithmetic",
     "Sub Main()\n Dim v\n v = Null\n Report TypeName(v + 1) & \" \" & IsNull(v * 2) & \" \" & IsNull(-v) & \" \" &"
     " IsNull(Not v) & \" \" & IsNull(\"a\" + v) & \" \" & IsNull(v \\ 2)\nEnd Sub\n",
     "Null True True True True True"},
    {"JoinsAsAnEmptyText",
     "Sub Main()\n Dim t As String, n\n t = \"a\" & Null\n n = Null\n Report t & \" \" & TypeName(Null & Null) & \" \" &"
     " (Null & 5) & \" \" & (\"x\" & n & \"y\" & n) & \" \" & TypeName(n & n & n)\nEnd Sub\n",
     "a Null 5 xy Null"},
    {"ComparesToNull",
     "Sub Main()\n Report IsNull(Null = Null) & \" \" & IsNull(1 < Null) & \" \" & IsNull(\"a\" Like Null) & \" \" &"
     " IsNull(Null <> 2)\nEnd Sub\n",
     "True True True True"},
    {"AndOrImpDecidedByTheOtherOperand",
     "Sub Main()\n Report (Null And False) & \" \" & IsNull(Null And True) & \" \" & (Null Or True) & \" \" &"
     " IsNull(Null Or False) & \" \" & (False Imp Null) & \" \" & (Null Imp True) & \" \" & IsNull(Null Xor True) &"
     " \" \" & (Null And 0)\nEnd Sub\n",
     "False True True True True True True 0"},
    {"AConditionThatIsNullIsNotTrue",
     "Sub Main()\n Dim n As Long\n If Null Then Report \"then\" Else Report \"else\"\n Do While Null\n  n = 100\n Loop\n"
     " Do\n  n = n + 1\n Loop Until Null Or n = 3\n Report n & \" \" & IIf(Null, \"t\", \"f\")\nEnd Sub\n",
     "else|3 f"},
    {"KindIsOneNamedNull",
     "Sub Main()\n Dim v\n v = Null\n Report VarType(v) & \" \" & TypeName(v) & \" \" & IsNull(v) & \" \" & IsNull(Empty) &"
     " \" \" & IsEmpty(v) & \" \" & (VarType(v) = vbNull) & \" \" & IsNumeric(v)\nEnd Sub\n",
     "1 Null True False False True False"},
    {"ATypedPlaceRefusesIt",
     "Sub Q(ByVal n As Long)\n Report \"ran\"\nEnd Sub\n"
     "Sub Main()\n Dim l As Long, s As String, d As Double, b As Boolean, c As Currency\n l = 7\n On Error Resume Next\n"
     " l = Null\n Report Err.Number & \" \" & l\n Err.Clear\n s = Null\n Report CStr(Err.Number)\n Err.Clear\n d = Null\n"
     " Report CStr(Err.Number)\n Err.Clear\n b = Null\n Report CStr(Err.Number)\n Err.Clear\n c = Null\n"
     " Report CStr(Err.Number)\n Err.Clear\n Q Null\n Report CStr(Err.Number)\nEnd Sub\n",
     "94 7|94|94|94|94|94"},
    {"ConversionsRefuseIt",
     "Sub Main()\n On Error Resume Next\n Report CStr(Null)\n Report CStr(Err.Number)\n Err.Clear\n Report CStr(CLng(Null))\n"
     " Report CStr(Err.Number)\n Err.Clear\n Report Chr(Null)\n Report Err.Number & \" \" & Err.Description\nEnd Sub\n",
     "94|94|94 Invalid use of Null"},
    {"TextAndNumberFunctionsPassItOn",
     "Sub Main()\n Report IsNull(Len(Null)) & \" \" & IsNull(Trim(Null)) & \" \" & IsNull(Left(Null, 2)) & \" \" &"
     " IsNull(UCase(Null)) & \" \" & IsNull(Mid(Null, 1)) & \" \" & IsNull(Int(Null)) & \" \" & IsNull(Year(Null)) &"
     " \" \" & IsNull(CVar(Null))\nEnd Sub\n",
     "True True True True True True True True"},
    {"AVariantOrAnArrayElementHoldsIt",
     "Function F(v)\n F = v\nEnd Function\n"
     "Sub Main()\n Dim a, b(1) As Variant\n a = Array(1, Null)\n b(1) = Null\n Report IsNull(a(1)) & \" \" & IsNull(b(1)) &"
     " \" \" & IsNull(F(Null)) & \" \" & IsNull(Choose(3, 1, 2)) & \" \" & IsNull(Switch(False, 1))\nEnd Sub\n",
     "True True True True True"},
    {"ASelectCaseOnNullTakesCaseElse",
     "Sub Main()\n Select Case Null\n  Case 1\n   Report \"one\"\n  Case Else\n   Report \"else\"\n End Select\nEnd Sub\n",
     "else"},
};
INSTANTIATE_TEST_SUITE_P(Null, VariantKinds, ::testing::ValuesIn(kNull), RowName<MacroRow>);

// ---- Currency ---------------------------------------------------------------------------------

const MacroRow kCurrency[] = {
    {"KeepsTenthsExact",
     "Sub Main()\n Dim c As Currency, s As Currency, i As Long\n c = 0.1 + 0.2\n For i = 1 To 10\n  s = s + 0.1\n Next\n"
     " Report (c = 0.3) & \" \" & TypeName(c) & \" \" & VarType(c) & \" \" & (s = 1) & \" \" & s\nEnd Sub\n",
     "True Currency 6 True 1"},
    {"RoundsToFourDecimalsHalfToEven",
     "Sub Main()\n Report CCur(1.23456) & \" \" & CCur(\"0.00005\") & \" \" & CCur(\"0.00015\") & \" \" & CCur(\"0.00025\") &"
     " \" \" & CCur(\"2.71828\") & \" \" & CCur(-0.12345)\nEnd Sub\n",
     "1.2346 0 0.0002 0.0002 2.7183 -0.1234"},
    {"OverflowsPastItsRange",
     "Sub Main()\n Dim c As Currency\n Report CStr(CCur(\"922337203685477.5807\")) & \" \" & CCur(\"-922337203685477.5808\")\n"
     " On Error Resume Next\n Report CStr(CCur(\"922337203685477.5808\"))\n Report CStr(Err.Number)\n Err.Clear\n"
     " c = 922337203685477@\n c = c + 1\n Report Err.Number & \" \" & c\n Err.Clear\n c = 1E+15\n"
     " Report Err.Number & \" \" & c\nEnd Sub\n",
     "922337203685477.5807 -922337203685477.5808|6|6 922337203685477|6 922337203685477"},
    {"TheAtSuffixMakesCurrency",
     "Sub Main()\n Dim c@, x\n c = 2.5\n x = 3@\n Report TypeName(c) & \" \" & TypeName(x) & \" \" & TypeName(1.25@ * 2) & \" \" &"
     " 1.00005@\nEnd Sub\n",
     "Currency Currency Currency 1"},
    {"ArithmeticStaysCurrency",
     "Sub Main()\n Dim a As Currency, b As Currency\n a = 1.5\n b = 2.25\n Report TypeName(a + b) & \" \" & TypeName(a * b) &"
     " \" \" & TypeName(a / b) & \" \" & a * b & \" \" & TypeName(a * 2) & \" \" & TypeName(a + 1.5) & \" \" & a - b &"
     " \" \" & CCur(0.0001) * CCur(0.0001) & \" \" & TypeName(-a)\nEnd Sub\n",
     "Currency Currency Double 3.375 Currency Currency -0.75 0 Currency"},
    {"ConvertsToTextAndOtherKinds",
     "Sub Main()\n Dim l As Long, d As Double\n l = CCur(2.5)\n d = CCur(1.2345)\n Report l & \" \" & d & \" \" & CStr(CCur(-1234.5)) &"
     " \" \" & Format(CCur(1234.5), \"0.00\") & \" \" & Str(CCur(1.5)) & \" \" & CLng(CCur(3.5)) & \" \" &"
     " (CCur(\"0.0001\") > 0) & \" \" & (CCur(1) < 1.00001)\nEnd Sub\n",
     "2 1.2345 -1234.5 1234.50  1.5 4 True True"},
    {"ArraysAndFieldsOfCurrency",
     "Type Price\n net As Currency\n tax As Currency\nEnd Type\n"
     "Sub Main()\n Dim a(2) As Currency, p As Price\n a(1) = 0.1\n a(2) = a(1) * 3\n p.net = 10.05\n p.tax = p.net * 0.2\n"
     " Report TypeName(a) & \" \" & VarType(a) & \" \" & TypeName(a(0)) & \" \" & a(2) & \" \" & p.tax & \" \" &"
     " TypeName(p.tax)\nEnd Sub\n",
     "Currency() 8198 Currency 0.3 2.01 Currency"},
    {"NumberFunctionsKeepTheKind",
     "Sub Main()\n Report TypeName(Int(CCur(-1.5))) & \" \" & Int(CCur(-1.5)) & \" \" & Fix(CCur(-1.5)) & \" \" &"
     " Abs(CCur(-2.25)) & \" \" & Round(CCur(2.345), 2) & \" \" & TypeName(Abs(CDec(-1))) & \" \" & Sgn(CCur(-3))\n"
     "End Sub\n",
     "Currency -2 -1 2.25 2.34 Decimal -1"},
    {"ParametersResultsConstantsAndLoops",
     "Const kRate As Currency = 0.05\n"
     "Function Taxed(ByVal net As Currency) As Currency\n Taxed = net * (1 + kRate)\nEnd Function\n"
     "Sub Main()\n Dim c As Currency, n As Long, a() As Currency\n For c = 0.1 To 1 Step 0.1\n  n = n + 1\n Next\n"
     " ReDim a(1 To 2)\n a(2) = Taxed(10.01)\n Report n & \" \" & TypeName(c) & \" \" & a(2) & \" \" & TypeName(Taxed(1)) &"
     " \" \" & TypeName(kRate)\nEnd Sub\n",
     "10 Currency 10.5105 Currency Currency"},
};
INSTANTIATE_TEST_SUITE_P(Currency, VariantKinds, ::testing::ValuesIn(kCurrency), RowName<MacroRow>);

// ---- Decimal ----------------------------------------------------------------------------------

const MacroRow kDecimal[] = {
    {"KeepsTenthsExact",
     "Sub Main()\n Dim d\n d = CDec(\"0.1\") + CDec(\"0.2\")\n Report (d = CDec(\"0.3\")) & \" \" & TypeName(d) & \" \" &"
     " VarType(d) & \" \" & d & \" \" & CDec(0.1)\nEnd Sub\n",
     "True Decimal 14 0.3 0.1"},
    {"DividesToTwentyEightDigits",
     "Sub Main()\n Report CDec(1) / CDec(3) & \" \" & CDec(2) / 3 & \" \" & CDec(10) / 4 & \" \" & TypeName(CDec(1) / 4)\n"
     "End Sub\n",
     "0.3333333333333333333333333333 0.6666666666666666666666666667 2.5 Decimal"},
    {"OverflowsPastNinetySixBits",
     "Sub Main()\n Dim d\n d = CDec(\"79228162514264337593543950335\")\n Report CStr(d)\n On Error Resume Next\n d = d + 1\n"
     " Report Err.Number & \" \" & (d = CDec(\"79228162514264337593543950335\"))\nEnd Sub\n",
     "79228162514264337593543950335|6 True"},
    {"ArithmeticWithDecimalGivesDecimal",
     "Sub Main()\n Report TypeName(CDec(1) + 1.5) & \" \" & TypeName(CDec(2) * CCur(3)) & \" \" & TypeName(2 - CDec(1)) &"
     " \" \" & CDec(\"12345678901234567890.123456789\") * 10 & \" \" & -CDec(\"1.5\") & \" \" & CDec(\"-0.5\") * 2 &"
     " \" \" & TypeName(-CDec(1))\nEnd Sub\n",
     "Decimal Decimal Decimal 123456789012345678901.23456789 -1.5 -1 Decimal"},
    {"ComparesExactly",
     "Sub Main()\n Report (CDec(\"0.1000000000000000000000000001\") > CDec(\"0.1\")) & \" \" & (CDec(1) = 1) & \" \" &"
     " (CDec(\"2.5\") < 3) & \" \" & CLng(CDec(\"2.5\"))\nEnd Sub\n",
     "True True True 2"},
    {"FunctionsOfTextAndNumbers",
     "Sub Main()\n Report Format(CDec(\"1234.5678\"), \"#,##0.00\") & \" \" & Format(CCur(2.5)) & \" \" & Str(CDec(\"0.25\")) &"
     " \" \" & Hex(CCur(255)) & \" \" & IsNumeric(CDec(1)) & \" \" & Val(CStr(CDec(\"7.5\"))) & \" \" & CInt(CCur(2.5))\n"
     "End Sub\n",
     "1,234.57 2.5  0.25 FF True 7.5 2"},
};
INSTANTIATE_TEST_SUITE_P(Decimal, VariantKinds, ::testing::ValuesIn(kDecimal), RowName<MacroRow>);

// ---- date literals ----------------------------------------------------------------------------

const MacroRow kDateLiterals[] = {
    {"ReadMonthFirst",
     "Sub Main()\n Dim d\n d = #1/2/2020#\n Report TypeName(d) & \" \" & Year(d) & \" \" & Month(d) & \" \" & Day(d)\nEnd Sub\n",
     "Date 2020 1 2"},
    {"ATimeAlone",
     "Sub Main()\n Dim t As Date\n t = #12:30:00 PM#\n Report Hour(t) & \" \" & Minute(t) & \" \" & CStr(t) & \" \" & CStr(#3:04 AM#)\n"
     "End Sub\n",
     "12 30 12:30:00 PM 3:04:00 AM"},
    {"YearFirstAndWithATime",
     "Sub Main()\n Report CStr(#2020-01-02#) & \" \" & CStr(#1/2/2020 3:04:05 AM#) & \" \" & CStr(#Jan 2, 2020#)\nEnd Sub\n",
     "1/2/2020 1/2/2020 3:04:05 AM 1/2/2020"},
    {"InConstantsAndArithmetic",
     "Const kStart = #3/4/2021#\nSub Main()\n Dim n\n n = #1/3/2020# - #1/1/2020#\n Report Month(kStart) & \" \" & n & \" \" &"
     " TypeName(n) & \" \" & (#1/2/2020# < #1/3/2020#) & \" \" & CStr(#1/31/2020# + 1)\nEnd Sub\n",
     "3 2 Double True 2/1/2020"},
    {"InTypedConstantsAndSelectCase",
     "Const kDay As Date = #12/25/2021#\nSub Main()\n Select Case #12/25/2021 6:00:00 PM# - 0.75\n  Case kDay\n   Report \"day\"\n"
     "  Case Else\n   Report \"other\"\n End Select\nEnd Sub\n",
     "day"},
};
INSTANTIATE_TEST_SUITE_P(DateLiterals, VariantKinds, ::testing::ValuesIn(kDateLiterals), RowName<MacroRow>);

// ---- a Variant() takes only a Variant() -------------------------------------------------------

const MacroRow kVariantArrays[] = {
    {"ATypedArrayIsRefusedAndTheArrayKept",
     "Sub Main()\n Dim v() As Variant\n v = Array(1)\n On Error Resume Next\n v = Split(\"a,b\", \",\")\n"
     " Report Err.Number & \" \" & TypeName(v) & \" \" & UBound(v)\nEnd Sub\n",
     "13 Variant() 0"},
    {"APlainVariantTakesAnyArray",
     "Sub Main()\n Dim w As Variant, v() As Variant\n w = Split(\"a,b\", \",\")\n v = Array(\"x\", 2)\n"
     " Report TypeName(w) & \" \" & TypeName(v) & \" \" & w(1)\nEnd Sub\n",
     "String() Variant() b"},
    {"AFunctionsTypedArrayIsRefused",
     "Function Longs() As Long()\n Dim a(1) As Long\n Longs = a\nEnd Function\n"
     "Sub Main()\n Dim v() As Variant\n On Error Resume Next\n v = Longs()\n Report CStr(Err.Number)\nEnd Sub\n",
     "13"},
};
INSTANTIATE_TEST_SUITE_P(VariantArrays, VariantKinds, ::testing::ValuesIn(kVariantArrays), RowName<MacroRow>);

// Debug.Print writes Null's name, a Currency's digits and a date
// literal's date; "." before Print is no file number.
TEST(VariantKindsPrint, DebugPrintWritesTheKinds) {
  vbatest::Fixture f;
  compat_vba::RunFailure failure;
  ASSERT_EQ(f.Run("Sub Main()\n Debug.Print Null; CCur(1.5); #1/2/2020#\n Debug.Print CDec(\"-0.25\")\nEnd Sub\n",
                  &failure),
            compat_vba::RunEnd::Completed)
      << failure.description;
  ASSERT_EQ(f.host.printed.size(), 2u);
  EXPECT_EQ(f.host.printed[0], "Null 1.5 1/2/2020");
  EXPECT_EQ(f.host.printed[1], "-0.25 ");
}

// Print # and Write # write the kinds as the language does (Null's name,
// #NULL#, a Currency's digits, a date literal's date), a "#" after a file
// statement's word stays a file number, and Get reads back what Put wrote.
TEST(VariantKindsFiles, PrintWriteAndPutKeepTheKinds) {
  torva::test::TempHome home;
  std::filesystem::create_directories(home / "F");
  vbatest::Fixture f;
  compat_vba::RunFailure failure;
  ASSERT_EQ(f.Run("Sub Main()\n Dim d As Date, c As Currency, v\n Open \"k.txt\" For Output As #1\n"
                  " Print #1, Null; CCur(2.5)\n Write #1, Null, 1.5@, #2/3/2021#, \"a\"\n Close #1\n"
                  " Open \"k.txt\" For Input As #1\n Line Input #1, v\n Input #1, v, c, d\n Close #1\n"
                  " Report IsNull(v) & \" \" & c & \" \" & CStr(d)\n"
                  " Open \"k.bin\" For Binary As #2\n Put #2, , CCur(\"-12.3456\")\n v = Null\n Put #2, , v\n"
                  " Get #2, 1, c\n Get #2, , v\n Close #2\n Report c & \" \" & TypeName(v)\nEnd Sub\n",
                  &failure),
            compat_vba::RunEnd::Completed)
      << failure.description << " line " << failure.line;
  EXPECT_EQ(f.Log(), "True 1.5 2/3/2021|-12.3456 Null");
  std::ifstream in(home / "F" / "k.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "Null 2.5 \r\n#NULL#,1.5,#2021-02-03#,\"a\"\r\n");
}

// A "#" after a file statement's word, after "," or "(" before a file
// number, stays a file number: these statements still compile.
TEST(VariantKindsFiles, FileNumbersAreNoDateLiterals) {
  vbatest::Fixture f;
  EXPECT_NO_THROW(compat_vba::Compile(
      {{"Module1",
        "Sub Main()\n Dim s As String, v, n As Long\n Open \"a.txt\" For Random As #1 Len = 8\n Open \"b.txt\" For Input As #2\n"
        " Print #1, 1; #1/2/2020#, 2\n Write #1, #3/4/2021#, 5\n Input #2, v\n Line Input #2, s\n Get #1, 1, n\n"
        " Put #1, , n\n Seek #1, 1\n Width #1, 80\n s = Input(3, #2)\n Close #1, #2\n Debug.Print #1/2/2020#\nEnd Sub\n"}},
      &f.probe));
}

// What the language refuses when the module is compiled: a date literal
// that names no date, and a Decimal declared (there is no such type).
struct RefusedRow {
  const char* name;
  const char* source;
  const char* refusal;
  int line;
};

class VariantKindsRefused : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(VariantKindsRefused, AtLoadWithTheirLine) {
  vbatest::ExpectRefusedAtLoad(GetParam().source, GetParam().refusal, GetParam().line);
}

const RefusedRow kRefused[] = {
    {"NoSuchMonth", "Sub Main()\n Dim d\n d = #13/45/2020#\nEnd Sub\n", "Syntax error", 3},
    {"NoSuchDay", "Sub Main()\n Dim d\n d = 1\n d = #2/30/2020#\nEnd Sub\n", "Syntax error", 4},
    {"NoSuchHour", "Sub Main()\n Dim d\n d = #25:00#\nEnd Sub\n", "Syntax error", 3},
    {"NoDecimalType", "Sub Main()\n Dim d As Decimal\n d = 1\nEnd Sub\n", "User-defined type not defined", 2},
    {"CurrencyLiteralBeyondItsRange", "Sub Main()\n Dim c\n c = 922337203685478@\nEnd Sub\n", "Overflow", 3},
};
INSTANTIATE_TEST_SUITE_P(Rows, VariantKindsRefused, ::testing::ValuesIn(kRefused), RowName<RefusedRow>);

}  // namespace
