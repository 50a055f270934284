#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "stx/string.h"

namespace {

TEST(StxFormat, FormatsAndHasNoLengthLimit) {
  EXPECT_EQ(stx::format("%s(%d) : %s", "file.cpp", 12, "step"), "file.cpp(12) : step");
  std::string longText(5000, 'x');
  std::string out = stx::format("<%s>", longText.c_str());
  EXPECT_EQ(out.size(), 5002u);
  EXPECT_EQ(out.front(), '<');
  EXPECT_EQ(out.back(), '>');
}

TEST(StxText, ReplaceSkipsTheInsertedText) {
  std::string s = "aaa";
  EXPECT_EQ(stx::ReplaceAll(s, "a", "aa"), "aaaaaa");
  s = "a.b.c";
  EXPECT_EQ(stx::EraseAll(s, "."), "abc");
  s = "abc";
  EXPECT_EQ(stx::ReplaceAll(s, "x", "y"), "abc");
}

TEST(StxText, SplitDropsEmptyTokens) {
  struct Case {
    const char* text;
    const char* separators;
    std::vector<std::string> tokens;
  } cases[] = {
      {":SYST::PRES:", ":", {"SYST", "PRES"}},
      {"A|B||C", "|", {"A", "B", "C"}},
      {"", ":", {}},
      {":::", ":", {}},
      {"err 12,a.b/c", " ,./", {"err", "12", "a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> out{"kept"};
    EXPECT_EQ(stx::SplitText(out, c.text, c.separators), c.tokens.size());
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(out, expected);
  }
}

TEST(StxText, EncloseQuoteTrimAndIntegers) {
  EXPECT_EQ(stx::EncloseText("x", "[]"), "[x]");
  EXPECT_EQ(stx::EncloseText("x", "<>>"), "<x>>");
  EXPECT_EQ(stx::QuoteText("a b", true), "'a b'");
  EXPECT_EQ(stx::QuoteText("a b", false), "\"a b\"");
  std::string s = "TRACe12";
  EXPECT_EQ(stx::TrimRight(s, "0123456789"), "TRACe");
  s = "123";
  EXPECT_EQ(stx::TrimRight(s, "0123456789"), "");
  s = "line \t\n";
  EXPECT_EQ(stx::TrimRight(s, " \t\n"), "line");
  EXPECT_EQ(stx::IntToText(-42), "-42");
  EXPECT_EQ(stx::transform_string("Trac1", ::toupper), "TRAC1");
}

TEST(StxText, Joins) {
  std::vector<std::string> words{"CALC", "PN", "TRAC"};
  EXPECT_EQ(stx::JoinText(words.begin(), words.end(), ":"), "CALC:PN:TRAC");
  EXPECT_EQ(stx::JoinText(words.begin(), words.begin(), ":"), "");
  std::vector<double> values{1.5, -2};
  EXPECT_EQ(stx::JoinValues(values.begin(), values.end(), ",", [](double v) { return stx::format("%g", v); }),
            "1.5,-2");
  std::string bytes = "abc";
  EXPECT_EQ(stx::JoinChars(bytes.begin(), bytes.end(), "-"), "a-b-c");
  std::deque<std::string> dq{"a", "b", "c", "d"};
  EXPECT_EQ(stx::JoinDequeRange(dq, 1, 2, "_"), "b_c");
  EXPECT_EQ(stx::JoinDequeRange(dq, 2, 10, "_"), "c_d");
  EXPECT_EQ(stx::JoinDequeRange(dq, 9, 1, "_"), "");
}

TEST(StxCrc32, KnownValuesWithoutInversion) {
  EXPECT_EQ(stx::Crc32Update("abc", 3, 1, 0), 0xCA6598D0u);
  EXPECT_EQ(stx::Crc32Update("abc", 0, 1, 0x1234u), 0x1234u);
  // Updating in pieces equals one pass.
  uint32_t crc = stx::Crc32Update("ab", 2, 1, 0);
  EXPECT_EQ(stx::Crc32Update("c", 1, 1, crc), 0xCA6598D0u);
  // Stride picks every other byte.
  EXPECT_EQ(stx::Crc32Update("aXbXc", 3, 2, 0), 0xCA6598D0u);
}

TEST(StxUtf8, WideTextAndCodePoints) {
  EXPECT_EQ(stx::WideToUtf8(L"\\syscal\\a2\\a2_cfg.xml"), "\\syscal\\a2\\a2_cfg.xml");
  EXPECT_EQ(stx::WideToUtf8(L"\u00b5\u0394\u20ac\U0001F600"), "\xc2\xb5\xce\x94\xe2\x82\xac\xf0\x9f\x98\x80");
  std::string out;
  stx::AppendUtf8(out, 0xD800);    // a lone surrogate
  stx::AppendUtf8(out, 0x110000);  // beyond the last code point
  EXPECT_EQ(out, "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(StxEqualsNoCase, AsciiLettersFoldOtherCharactersMustMatch) {
  EXPECT_TRUE(stx::EqualsNoCase("RegServer", "REGSERVER"));
  EXPECT_TRUE(stx::EqualsNoCase("", ""));
  EXPECT_FALSE(stx::EqualsNoCase("Chan", "Chan1"));
  EXPECT_FALSE(stx::EqualsNoCase("a[", "A{"));  // '[' and '{' are not letters
  EXPECT_FALSE(stx::EqualsNoCase("\xc4", "\xe4"));  // bytes beyond ASCII are compared as they are
}

}  // namespace
