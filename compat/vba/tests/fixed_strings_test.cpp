// Fixed-length texts ("String * n") as the language keeps them: a new one
// holds n characters of code 0, what is stored is padded with blanks or
// cut at n, in variables, records and arrays, through parameters and in
// the records that Put and Get write and read (n bytes, no length before
// them). A length that is no whole constant from 1 to 65526, a parameter
// or a function result declared so are refused when the module is
// compiled.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/temp_home.h"
#include "vba/host/errors.h"
#include "vba/interp/interp.h"
#include "vba/tests/macro_run.h"

namespace {

namespace fsys = std::filesystem;
using vbatest::ExpectRefusedAtLoad;
using vbatest::ExpectReports;
using vbatest::MacroRow;
using vbatest::RowName;

// Every row's module starts with these: a record with a fixed-length
// field, one with an array of them and one with a dynamic array of them.
#define TYPES                                                              \
  "Type Person\n id As Integer\n name As String * 6\nEnd Type\n"          \
  "Type Codes\n code(1) As String * 2\nEnd Type\n"                         \
  "Type Dyn\n d() As String * 2\nEnd Type\n"                               \
  "Const kWidth = 4\n"                                                      \
  "Dim shared As String * 3\n"                                              \
  "Sub Store(t As String)\n t = \"longer text\"\nEnd Sub\n"                \
  "Sub StoreAny(v)\n v = 12345678901#\nEnd Sub\n"

// Each row writes TYPES in front of its own code, and adjacent literals are joined when the test
// is built, so a row's source is a whole module behind one pointer that stays valid for as long as
// the program runs.
class FixedStrings : public ::testing::TestWithParam<MacroRow> {};

// Several reports of one run stand in the expected text in the order they were made, with a bar
// between them, so a row can check a value before and after a store.
TEST_P(FixedStrings, HoldTheirLength) { ExpectReports(GetParam()); }

// Some rows, traced. AStaticKeepsItsText starts from three characters of code 0; "z" put before
// them and cut at three gives z--, then zz-, then zzz, with the zeros shown as dashes. In
// AModuleVariableKeepsItsLengthBetweenStores, shared is "x" and two blanks, so "yz" lands in
// places four and five and is cut off again. In ADynamicArrayKeepsTheLengthThroughReDim, a = b
// copies: "long" becomes "lon" in a, while b(0) keeps "q" and its two blanks.
// TheLongestLengthLoads joins 65526 and the trimmed length 1.
const MacroRow kFixedStrings[] = {
    {"ADeclaredOneHoldsZeros",
     TYPES "Sub Main()\n Dim s As String * 8\n Report Len(s) & \" \" & (s = String(8, 0)) & \" \" & TypeName(s)\nEnd Sub\n",
     "8 True String"},
    {"AShortTextIsPaddedWithBlanks",
     TYPES "Sub Main()\n Dim s As String * 8\n s = \"ab\"\n Report \"[\" & s & \"]\" & Len(s)\nEnd Sub\n", "[ab      ]8"},
    {"ALongTextIsCut", TYPES "Sub Main()\n Dim s As String * 8\n s = \"abcdefghijk\"\n Report s\nEnd Sub\n", "abcdefgh"},
    {"ANumberIsStoredAsItsText", TYPES "Sub Main()\n Dim s As String * 3\n s = 12.5\n Report s & \"|\"\nEnd Sub\n",
     "12.|"},
    {"TheLengthMayBeAConstant",
     TYPES "Sub Main()\n Const n = 2\n Dim s As String * kWidth, t As String * n\n s = \"abcdef\": t = s\n"
           " Report s & \" \" & t\nEnd Sub\n",
     "abcd ab"},
    {"AModuleVariableKeepsItsLengthBetweenStores",
     TYPES "Sub Main()\n shared = \"x\"\n Report \"[\" & shared & \"]\"\n shared = shared & \"yz\"\n"
           " Report \"[\" & shared & \"]\"\nEnd Sub\n",
     "[x  ]|[x  ]"},
    {"AStaticKeepsItsText",
     TYPES "Function Tick() As String\n Static s As String * 3\n s = \"z\" & s\n Tick = Replace(s, Chr(0), \"-\")\n"
           "End Function\nSub Main()\n Report Tick() & Tick() & Tick()\nEnd Sub\n",
     "z--zz-zzz"},
    {"ACharacterBeyondLatinCountsOne",
     TYPES "Sub Main()\n Dim g As String * 3\n g = ChrW(916) & \"x\"\n Report Len(g) & \" \" & (g = ChrW(916) & \"x \")\n"
           " g = \"a\" & ChrW(&HD83D) & ChrW(&HDE00) & \"b\"\n Report Len(g) & \" \" & (Left(g, 1) = \"a\")\nEnd Sub\n",
     "3 True|3 True"},
    {"ARecordFieldIsPaddedAndCut",
     TYPES "Sub Main()\n Dim r As Person, c As Person\n Report Len(r.name) & \" \" & Asc(r.name)\n r.name = \"abc\"\n"
           " Report \"[\" & r.name & \"]\"\n c = r\n c.name = \"0123456789\"\n Report c.name & \" \" & r.name\n"
           " With r\n  .name = \"w\"\n End With\n Report \"[\" & r.name & \"]\"\nEnd Sub\n",
     "6 0|[abc   ]|012345 abc   |[w     ]"},
    {"AnArrayOfRecordsKeepsTheFieldsLength",
     TYPES "Sub Main()\n Dim p(1) As Person\n p(1).name = \"abcdefgh\"\n Report p(1).name & \" \" & Len(p(0).name)\n"
           " ReDim q(1) As Person\n q(0) = p(1)\n q(0).name = \"z\"\n Report \"[\" & q(0).name & \"]\"\nEnd Sub\n",
     "abcdef 6|[z     ]"},
    {"AnArrayOfThemPadsEachElement",
     TYPES "Sub Main()\n Dim a(2) As String * 4\n a(1) = \"xy\"\n Report \"[\" & a(1) & \"]\" & Len(a(0)) & Asc(a(2))\n"
           " Erase a\n Report Len(a(1)) & \" \" & (a(1) = String(4, 0))\nEnd Sub\n",
     "[xy  ]40|4 True"},
    {"ADynamicArrayKeepsTheLengthThroughReDim",
     TYPES "Sub Main()\n Dim a() As String * 3\n ReDim a(1)\n a(1) = \"abcd\"\n ReDim Preserve a(2)\n a(2) = \"z\"\n"
           " Report a(1) & a(2) & Len(a(0))\n Dim b() As String * 3\n ReDim b(0)\n b(0) = \"q\"\n a = b\n a(0) = \"long\"\n"
           " Report UBound(a) & \" [\" & a(0) & \"] [\" & b(0) & \"]\"\nEnd Sub\n",
     "abcz  3|0 [lon] [q  ]"},
    {"AnArrayOfAnotherLengthIsATypeMismatch",
     TYPES "Sub Main()\n Dim a() As String * 2, b() As String\n ReDim a(0): ReDim b(3)\n On Error Resume Next\n a = b\n"
           " Report Err.Number & \" \" & UBound(a)\nEnd Sub\n",
     "13 0"},
    {"AFieldArrayPadsItsElements",
     TYPES "Sub Main()\n Dim c As Codes\n c.code(0) = \"abc\"\n Report c.code(0) & Len(c.code(1))\nEnd Sub\n", "ab2"},
    {"ADynamicFieldArrayKeepsTheLengthThroughEraseAndReDim",
     TYPES "Sub Main()\n Dim r As Dyn\n ReDim r.d(1)\n r.d(0) = \"abc\"\n Erase r.d\n ReDim r.d(2)\n r.d(2) = \"xyz\"\n"
           " Report r.d(2) & Len(r.d(0))\nEnd Sub\n",
     "xy2"},
    {"AStringParameterStoresThroughTheLength",
     TYPES "Sub Main()\n Dim s As String * 8, p As Person\n Store s\n Store p.name\n Report s & \"|\" & p.name\n"
           " StoreAny s\n Report s\nEnd Sub\n",
     "longer t|longer|12345678"},
    {"AVariantCopyIsATextOfItsOwn",
     TYPES "Sub Main()\n Dim s As String * 5, a(1) As String * 2, v\n s = \"ab\"\n v = s\n Report Len(v) & TypeName(v)\n"
           " v = a\n v(0) = \"abcd\"\n Report v(0) & \" \" & Len(a(0)) & \" \" & TypeName(v)\nEnd Sub\n",
     "5String|abcd 2 String()"},
    {"MidChangesItInPlace",
     TYPES "Sub Main()\n Dim s As String * 8\n s = \"abcdefgh\"\n Mid(s, 3, 2) = \"XYZ\"\n Report s\nEnd Sub\n", "abXYefgh"},
    {"TheLongestLengthLoads",
     TYPES "Sub Main()\n Dim s As String * 65526\n s = \"a\"\n Report Len(s) & Len(Trim(s))\nEnd Sub\n", "655261"},
};
// The last argument makes each test's name. GoogleTest wants these unique within a suite and made
// of letters, digits and underscores, so a new row needs a name of its own without blanks or
// dashes.
INSTANTIATE_TEST_SUITE_P(Macros, FixedStrings, ::testing::ValuesIn(kFixedStrings), RowName<MacroRow>);

// These modules don't start with TYPES, so a row's line is counted from the first line of its own
// source, beginning at 1. The unnamed namespace keeps this type apart from other test files' types
// of the same name.
struct RefusedRow {
  const char* name;
  const char* source;
  const char* error;
  int line;
};

class FixedStringsRefused : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(FixedStringsRefused, WhenTheModuleIsCompiled) {
  ExpectRefusedAtLoad(GetParam().source, GetParam().error, GetParam().line);
}

// The range is tried just outside both ends: 0 below the shortest and 65527 above the longest,
// while TheLongestLengthLoads shows that 65526 itself is accepted. The expression (2 + 2) would
// give a length within the range, so that row is refused for its form and not for its value.
const RefusedRow kRefused[] = {
    {"LengthZero", "Sub Main()\n Dim s As String * 0\nEnd Sub\n", "Overflow: s", 2},
    {"LengthPastTheLongest", "Dim s As String * 65527\nSub Main()\nEnd Sub\n", "Overflow: s", 1},
    {"AConstantOfLengthZero", "Const n = 0\nType T\n a As String * n\nEnd Type\nSub Main()\nEnd Sub\n", "Overflow: a", 3},
    {"ALengthThatIsAVariable", "Sub Main()\n Dim n As Long\n Dim s As String * n\nEnd Sub\n",
     "Constant expression required", 3},
    {"ALengthThatIsAnExpression", "Sub Main()\n Dim s As String * (2 + 2)\nEnd Sub\n", "Syntax error", 2},
    {"AParameter", "Sub Main(s As String * 4)\nEnd Sub\n", "Syntax error", 1},
    {"AFunctionsResult", "Function F() As String * 4\nEnd Function\n", "Syntax error", 1},
    {"AConstant", "Const c As String * 4 = \"abcd\"\nSub Main()\nEnd Sub\n", "Syntax error", 1},
    {"AnotherTypeWithALength", "Sub Main()\n Dim s As Long * 4\nEnd Sub\n", "Syntax error", 2},
};
INSTANTIATE_TEST_SUITE_P(Declarations, FixedStringsRefused, ::testing::ValuesIn(kRefused), RowName<RefusedRow>);

// A file that can't be opened gives an empty text instead of an error, which then differs from
// what each row of kFiles expects. Binary mode keeps line ends from being translated, so the bytes
// compare as they were written.
std::string Contents(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  // These iterators read the stream's buffer directly and skip no white space, which matters here
  // because the padding blanks are part of what is checked.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FileRow {
  const char* name;
  const char* code;  // after TYPES
  const char* reported;
  // A std::string and not a C string, because the expected bytes include zeros: the high byte of a
  // small Integer is 0 and would end a C string after one character. The rows therefore pass the
  // length along with the literal.
  std::string content;  // of F:\r.bin
};

class FixedStringFiles : public ::testing::TestWithParam<FileRow> {};

// Put writes a fixed-length text as its n characters, a record's field
// too, with no length before them; Get reads n of them back.
TEST_P(FixedStringFiles, AreTheirCharacters) {
  // Declared before the fixture, so it is destroyed after it: the home outlives the run that works
  // in it.
  torva::test::TempHome home;
  // The macros open r.bin without a drive or a directory, and the test looks for it in F under the
  // home. The directory has to be there before the run starts.
  fsys::create_directories(home / "F");
  vbatest::Fixture run;
  compat_vba::RunFailure failure;
  ASSERT_EQ(run.Run(std::string(TYPES) + GetParam().code, &failure), compat_vba::RunEnd::Completed)
      << failure.description << " line " << failure.line;
  EXPECT_EQ(run.Log(), GetParam().reported);
  // The fixture is still alive when the file is read; the bytes are on disk because each macro
  // closes the file before it ends.
  EXPECT_EQ(Contents(home / "F" / "r.bin"), GetParam().content);
}

// ABinaryRecord writes the Integer 7 as two bytes, low byte first, then six characters: 8 bytes in
// all. In ARandomRecordAndAVariable record 2 starts after the 8 bytes of record 1 and holds only
// the three of s, so LOF is 11 and the last record is not filled up. The literals are split after
// \x00 because a hex escape takes every hex digit that follows, and the a and b of the text would
// be read as part of it.
const FileRow kFiles[] = {
    {"ABinaryRecord",
     "Sub Main()\n Dim r As Person, back As Person\n r.id = 7: r.name = \"ab\"\n Open \"r.bin\" For Binary As 1\n"
     " Put #1, , r\n Report LOF(1)\n Get #1, 1, back\n Report back.id & \"[\" & back.name & \"]\"\n Close 1\nEnd Sub\n",
     "8|7[ab    ]", std::string("\x07\x00" "ab    ", 8)},
    {"ARandomRecordAndAVariable",
     "Sub Main()\n Dim r As Person, s As String * 3, back As Person\n r.id = 1: r.name = \"abcdefgh\": s = \"xy\"\n"
     " Open \"r.bin\" For Random As 1 Len = 8\n Put #1, 1, r\n Put #1, 2, s\n Get #1, 1, back\n"
     " Report LOF(1) & \"[\" & back.name & \"]\"\n Close 1\nEnd Sub\n",
     "11[abcdef]", std::string("\x01\x00" "abcdefxy ", 11)},
};
INSTANTIATE_TEST_SUITE_P(PutAndGet, FixedStringFiles, ::testing::ValuesIn(kFiles), RowName<FileRow>);

}  // namespace
