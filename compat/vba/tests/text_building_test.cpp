// Texts built a part at a time give what the operators give: "s = s &
// part" adds to the variable's text (a part that fails leaves it as it
// was), Debug.Print's open line takes each statement's items (a failing
// item adds nothing of its statement), and the Mid statement writes over
// the characters it replaces, ASCII or not, refusing what the language
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vba/interp/interp.h"
#include "vba/interp/paths.h"
#include "vba/interp/text_building.h"
#include "vba/library/text.h"
#include "vba/tests/macro_run.h"

namespace {

using vbatest::MacroRow;

class TextBuilding : public ::testing::TestWithParam<vbatest::OnBothPaths> {};

TEST_P(TextBuilding, GivesWhatTheOperatorsGive) { vbatest::ExpectReportsOn(GetParam()); }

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
INSTANTIATE_TEST_SUITE_P(Texts, TextBuilding, vbatest::BothPaths(kBuilding), vbatest::BothPathsName);

class SelfAppends : public ::testing::TestWithParam<vbatest::OnBothPaths> {};

// "s = s & p1 & p2 …" whose later parts read s: each reads s as the
// operators leave it at that point (the text before the statement, unless
// a part's own code changed it), never the text the statement is making.
TEST_P(SelfAppends, ReadTheTextBeforeTheStatement) { vbatest::ExpectReportsOn(GetParam()); }

const MacroRow kSelf[] = {
    {"ItselfTwice", "Sub Main()\n Dim s As String\n s = \"ab\": s = s & s & s\n Report s & Len(s)\nEnd Sub\n",
     "ababab6"},
    {"ItsLengthAfterAPart", "Sub Main()\n Dim s As String\n s = \"ab\": s = s & \"x\" & Len(s)\n Report s\nEnd Sub\n",
     "abx2"},
    {"AVariantAroundASeparator", "Sub Main()\n Dim v As Variant\n v = \"ab\": v = v & \"|\" & v\n Report v & Len(v)\nEnd Sub\n",
     "ab|ab5"},
    {"ItselfAroundADash", "Sub Main()\n Dim s As String\n s = \"ab\": s = s & \"-\" & s\n Report s\nEnd Sub\n", "ab-ab"},
    {"ItsCapitals", "Sub Main()\n Dim s As String\n s = \"ab\": s = s & UCase(s) & s\n Report s\nEnd Sub\n", "abABab"},
    {"ItsMidLeftAndLength",
     "Sub Main()\n Dim s As String\n s = \"abc\": s = s & Mid(s, 2) & Left(s, 1) & Len(s)\n Report s\nEnd Sub\n",
     "abcbca3"},
    {"AStaticVariable", "Sub Main()\n Static st\n st = \"ab\": st = st & st & Len(st)\n Report st\nEnd Sub\n", "abab2"},
    {"AModuleVariable", "Dim m As String\nSub Main()\n m = \"ab\": m = m & m & m & m\n Report m\nEnd Sub\n",
     "abababab"},
    {"OtherCharacters",
     "Sub Main()\n Dim s As String\n s = ChrW(916) & \"b\": s = s & s & Len(s)\n"
     " Report Len(s) & (s = ChrW(916) & \"b\" & ChrW(916) & \"b2\")\nEnd Sub\n",
     "5True"},
    {"AnEmptyTextReadsEachPartOnce",
     "Sub Main()\n Dim s As String, x As Single, first As Single\n x = Rnd(-1): first = Rnd()\n x = Rnd(-1)\n"
     " s = s & Rnd() & \"|\"\n Report s = first & \"|\"\nEnd Sub\n",
     "True"},
    {"AFunctionThatReadsIt",
     "Dim m As String\nFunction Peek() As String\n Peek = \"<\" & m & \">\"\nEnd Function\n"
     "Sub Main()\n m = \"ab\": m = m & Peek() & m\n Report m\nEnd Sub\n",
     "ab<ab>ab"},
    {"AFunctionThatChangesIt",
     "Dim m As String\nFunction Grow() As String\n m = m & \"+\"\n Grow = \"-\"\nEnd Function\n"
     "Sub Main()\n m = \"ab\": m = m & Grow() & m\n Report m\nEnd Sub\n",
     "ab-ab+"},
    {"AByRefAliasOfIt",
     "Sub Join2(t As String, u As String)\n t = t & u & u\nEnd Sub\n"
     "Sub Main()\n Dim s As String\n s = \"ab\": Join2 s, s\n Report s\nEnd Sub\n",
     "ababab"},
    {"TheModuleVariableItAliases",
     "Dim m As String\nSub Grow(t As String)\n t = t & m & Len(m) & m\nEnd Sub\n"
     "Sub Main()\n m = \"ab\": Grow m\n Report m\nEnd Sub\n",
     "abab2ab"},
    {"AnArrayElementPassedTwice",
     "Dim a(1)\nSub Join2(t, u)\n t = t & u & u\nEnd Sub\n"
     "Sub Main()\n a(1) = \"ab\": Join2 a(1), a(1)\n Report a(1)\nEnd Sub\n",
     "ababab"},
    {"TheElementItAliases",
     "Dim a(1) As String\nSub Grow(t As String)\n t = t & a(0) & a(0)\nEnd Sub\n"
     "Sub Main()\n a(0) = \"ab\": Grow a(0)\n Report a(0)\nEnd Sub\n",
     "ababab"},
    {"AWithRecordsFieldPassedTwice",
     "Type T\n s As String\nEnd Type\nDim r As T\nSub Join2(t As String, u As String)\n t = t & u & u\nEnd Sub\n"
     "Sub Main()\n r.s = \"ab\"\n With r\n  Call Join2(.s, .s)\n  .s = .s & .s & Len(.s)\n End With\n Report r.s\nEnd Sub\n",
     "abababababab6"},
    {"AFieldItAliases",
     "Type T\n s As String\nEnd Type\nDim r As T\nSub Grow(t As String)\n With r\n  t = t & .s & r.s\n End With\nEnd Sub\n"
     "Sub Main()\n r.s = \"ab\": Grow r.s\n Report r.s\nEnd Sub\n",
     "ababab"},
};
INSTANTIATE_TEST_SUITE_P(Texts, SelfAppends, vbatest::BothPaths(kSelf), vbatest::BothPathsName);

class SelfMids : public ::testing::TestWithParam<vbatest::OnBothPaths> {};

// The Mid statement's replacement read from its target or from code that
// changes it; characters of any width, one of two units cut in two.
TEST_P(SelfMids, WriteWhatTheStatementReads) { vbatest::ExpectReportsOn(GetParam()); }

const MacroRow kMids[] = {
    {"FromItself", "Sub Main()\n Dim s As String\n s = \"abc\": Mid(s, 2) = s\n Report s\nEnd Sub\n", "aab"},
    {"FromItsCapitals", "Sub Main()\n Dim s As String\n s = \"abc\": Mid(s, 1, 2) = UCase(s)\n Report s\nEnd Sub\n",
     "ABc"},
    {"FromAFunctionThatChangesIt",
     "Dim m As String\nFunction Grow() As String\n m = m & \"+\"\n Grow = \"-\"\nEnd Function\n"
     "Sub Main()\n m = \"abc\": Mid(m, 1) = Grow()\n Report m\nEnd Sub\n",
     "-bc+"},
    {"OverAndWithOtherCharacters",
     "Sub Main()\n Dim s As String, d As String, o As String\n d = ChrW(916): o = ChrW(937)\n"
     " s = d & String(5, \"b\") & d\n Mid(s, 3, 2) = o & \"x\"\n Report s = d & \"b\" & o & \"xbb\" & d\n"
     " Mid(s, 7) = \"zz\"\n Report s = d & \"b\" & o & \"xbbz\"\n Mid(s, 1, 3) = \"abc\"\n Report s & Len(s)\nEnd Sub\n",
     "True|True|abcxbbz7"},
    {"CuttingACharacterOfTwoUnits",
     "Sub Main()\n Dim s As String\n s = \"a\xF0\x9F\x98\x80" "b\"\n Mid(s, 2, 1) = \"x\"\n"
     " Report Len(s) & (s = \"ax\" & ChrW(&HFFFD) & \"b\")\nEnd Sub\n",
     "4True"},
};
INSTANTIATE_TEST_SUITE_P(Texts, SelfMids, vbatest::BothPaths(kMids), vbatest::BothPathsName);

// The Mid statement's write in place against the plain statement's (the
// text in UTF-16 units, replaced, made a text again), over texts of one,
// two, three and four bytes a character (the last two units), from random
// starts, lengths and knowledge of the ASCII head, with a fixed seed: what
// it writes is what the plain statement makes, what it declines is what
// the plain one refuses or a character of two units cut in two, and the
// bytes it says are ASCII are.
TEST(MidInPlace, WritesWhatThePlainStatementWrites) {
  const std::string alphabet[] = {"a", "b", "\xCE\x94", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  std::mt19937 random(133);
  const auto text = [&](size_t most) {
    std::string out;
    for (size_t n = random() % (most + 1); n > 0; --n) out += alphabet[random() % (random() % 2 ? 2 : 5)];
    return out;
  };
  size_t written = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string before = text(12);
    const std::string part = text(4);
    const compat_vba::VU16 units = compat_vba::Units(before);
    const int32_t start = static_cast<int32_t>(random() % (units.size() + 2));
    const size_t limit = random() % 3 ? SIZE_MAX : random() % 4;
    size_t ascii = 0;
    while (ascii < before.size() && static_cast<unsigned char>(before[ascii]) < 0x80) ++ascii;
    int32_t known = static_cast<int32_t>(random() % (ascii + 1));
    compat_vba::VString in(before);
    if (!compat_vba::OverwriteInPlace(in, known, start, part, limit)) {
      EXPECT_EQ(std::string_view(in), before);
      continue;
    }
    ++written;
    compat_vba::VU16 plain = units;
    const compat_vba::VU16 replacement = compat_vba::Units(part);
    ASSERT_TRUE(start >= 1 && static_cast<size_t>(start) <= units.size()) << before << " at " << start;
    const size_t count = std::min({replacement.size(), units.size() - static_cast<size_t>(start) + 1, limit});
    plain.replace(static_cast<size_t>(start) - 1, count, replacement, 0, count);
    ASSERT_EQ(std::string_view(in), std::string_view(compat_vba::TextOfUnits(plain)))
        << before << " at " << start << " " << part;
    ASSERT_LE(static_cast<size_t>(known), in.size());
    for (int32_t k = 0; k < known; ++k) ASSERT_LT(static_cast<unsigned char>(in[static_cast<size_t>(k)]), 0x80);
  }
  EXPECT_GT(written, 10000u);
}

struct PrintRow {
  const char* name;
  const char* body;  // of Main
  std::vector<std::string> lines;
};

class DebugLines : public ::testing::TestWithParam<std::tuple<PrintRow, compat_vba::Paths>> {};

// What Debug.Print sent to the host, line by line, on either paths.
TEST_P(DebugLines, AreWhatTheStatementsAdded) {
  const PrintRow& row = std::get<0>(GetParam());
  vbatest::Fixture f;
  f.host.paths = std::get<1>(GetParam());
  compat_vba::RunFailure failure;
  ASSERT_EQ(f.Run(std::string("Function Printing()\n Debug.Print \"x\"\n Printing = 1 / 0\nEnd Function\n"
                              "Sub Main()\n") +
                      row.body + "End Sub\n",
                  &failure),
            compat_vba::RunEnd::Completed)
      << failure.description;
  EXPECT_EQ(f.host.printed, row.lines);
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
INSTANTIATE_TEST_SUITE_P(Print, DebugLines,
                         ::testing::Combine(::testing::ValuesIn(kLines),
                                            ::testing::Values(compat_vba::Paths::kFast, compat_vba::Paths::kPlain)),
                         [](const ::testing::TestParamInfo<std::tuple<PrintRow, compat_vba::Paths>>& row) {
                           return std::string(std::get<0>(row.param).name) +
                                  (std::get<1>(row.param) == compat_vba::Paths::kFast ? "OnTheFastPaths"
                                                                                      : "OnThePlainPaths");
                         });

}  // namespace
