// The indenting stream buffer of the source generators.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "stx/autoindent.h"

namespace {

struct IndentCase {
  const char* name;
  const char* brackets;
  const char* indent;
  std::string in;
  std::string out;
};

class AutoIndent : public ::testing::TestWithParam<IndentCase> {};

TEST_P(AutoIndent, IndentsEachLineByTheBracketsLeftOpen) {
  const IndentCase& c = GetParam();
  std::ostringstream target;
  {
    stx::autoindentstream out(target, c.brackets, c.indent);
    out << c.in;
    out.flush();
  }
  EXPECT_EQ(target.str(), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AutoIndent,
    ::testing::Values(
        IndentCase{"Block", "{}", "\t", "struct A {\nint x;\n};\n", "struct A {\n\tint x;\n};\n"},
        // The first line is never indented, even inside an open bracket.
        IndentCase{"FirstLineNever", "{}", "\t", "{x\n", "{x\n"},
        IndentCase{"Nested", "{}", "  ", "a {\nb {\nc\n}\n}\nd\n", "a {\n  b {\n    c\n  }\n}\nd\n"},
        // A brace that is not first on its line changes only the later lines.
        IndentCase{"BraceInsideALine", "{}", "\t", "x\ny { z\nw\n", "x\ny { z\n\tw\n"},
        IndentCase{"BothOnOneLine", "{}", "\t", "a {\nb {} c\nd\n", "a {\n\tb {} c\n\td\n"},
        // An empty line gets the indent of its depth.
        IndentCase{"EmptyLine", "{}", "\t", "a {\n\nb\n", "a {\n\t\n\tb\n"},
        // Closing more than was opened: no indent while the depth is negative.
        IndentCase{"NegativeDepth", "{}", "\t", "}\n}\nx {\ny\n", "}\n}\nx {\ny\n"},
        IndentCase{"SeveralPairs", "{[]}", "-", "a[\nb{\nc]\nd}\ne\n", "a[\n-b{\n--c]\n-d}\ne\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AutoIndentBuf, CharactersWrittenOneByOneIndentLikeAWholeText) {
  std::ostringstream target;
  stx::autoindentsbuf buf(target.rdbuf(), "{}", "\t");
  for (char c : std::string("f() {\nreturn;\n}\n")) buf.sputc(c);
  EXPECT_EQ(target.str(), "f() {\n\treturn;\n}\n");
  EXPECT_EQ(buf.depth(), 0);
}

}  // namespace
