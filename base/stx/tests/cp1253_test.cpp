#include <gtest/gtest.h>

#include <string>

#include "stx/cp1253.h"
#include "testing/row_names.h"

namespace {

struct Row {
  std::u16string wide;
  std::string narrow;
};

class Cp1253 : public ::testing::TestWithParam<Row> {};

// The Greek letters, the micro and degree signs and the euro keep their
// bytes both ways; ASCII passes unchanged.
TEST_P(Cp1253, BothWays) {
  EXPECT_EQ(stx::Cp1253FromUtf16(GetParam().wide), GetParam().narrow);
  EXPECT_EQ(stx::Utf16FromCp1253(GetParam().narrow), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(Rows, Cp1253,
                         ::testing::Values(Row{u"ASCii 12", "ASCii 12"}, Row{u"\u0394f", "\xC4" "f"},
                                           Row{u"5 \u00B5s", "5 \xB5s"}, Row{u"\u03C9 20\u00B0", "\xF9 20\xB0"},
                                           Row{u"\u20AC", "\x80"}, Row{u"", ""}), torva::test::RowName());

TEST(Cp1253Text, LacksAreTheDefaultCharacterAndTheTextEndsAtANul) {
  EXPECT_EQ(stx::Cp1253FromUtf16(u"a\u4E2Db"), "a?b");
  EXPECT_EQ(stx::Cp1253FromUtf16(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(stx::Utf16FromCp1253("x\xD2y"), u"x?y");  // a byte the code page leaves unassigned
  EXPECT_EQ(stx::UnicodeToCp1253(U'\u0394'), 0xC4);
  EXPECT_EQ(stx::UnicodeToCp1253(U'\u4E2D'), -1);
}

}  // namespace
