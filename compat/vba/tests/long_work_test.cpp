// Long work inside one statement: the Like operator and the searches of the
// text functions against naive references on random texts and patterns
// (fixed seeds), and a Break that comes while a built-in works on a long
// text ending the run inside the statement.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vba/errors.h"
#include "vba/search.h"
#include "vba/tests/macro_run.h"
#include "vba/text.h"
#include "vba/value.h"

namespace {

using compat_vba::RunEnd;
using vbatest::Fixture;
using vbatest::RowName;

// ---- Like against a matcher by the book ------------------------------------------------

// One atom of a pattern: how it is written and what it matches (null: the
// star).
struct Atom {
  std::string text;
  std::function<bool(char32_t c, bool fold)> matches;
};

char32_t Lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

const std::vector<Atom>& Atoms() {
  static const std::vector<Atom> atoms = {
      {"a", [](char32_t c, bool fold) { return fold ? Lower(c) == U'a' : c == U'a'; }},
      {"b", [](char32_t c, bool fold) { return fold ? Lower(c) == U'b' : c == U'b'; }},
      {"A", [](char32_t c, bool fold) { return fold ? Lower(c) == U'a' : c == U'A'; }},
      {"?", [](char32_t, bool) { return true; }},
      {"#", [](char32_t c, bool) { return c >= U'0' && c <= U'9'; }},
      {"[ab]", [](char32_t c, bool fold) { return c == U'a' || c == U'b' || (fold && (c == U'A' || c == U'B')); }},
      {"[!a]", [](char32_t c, bool fold) { return !(c == U'a' || (fold && c == U'A')); }},
      {"[0-1]", [](char32_t c, bool) { return c == U'0' || c == U'1'; }},
      {"*", nullptr},
  };
  return atoms;
}

// Whether the text matches the atoms, by trying every way a star can go.
bool MatchesByTheBook(const std::u32string& text, const std::vector<const Atom*>& atoms, bool fold) {
  // can[i][k]: the first i characters match the first k atoms.
  std::vector<std::vector<char>> can(text.size() + 1, std::vector<char>(atoms.size() + 1, 0));
  can[0][0] = 1;
  for (size_t i = 0; i <= text.size(); ++i)
    for (size_t k = 1; k <= atoms.size(); ++k) {
      const Atom& a = *atoms[k - 1];
      if (!a.matches) can[i][k] = can[i][k - 1] || (i > 0 && can[i - 1][k]);
      else can[i][k] = i > 0 && can[i - 1][k - 1] && a.matches(text[i - 1], fold);
    }
  return can[text.size()][atoms.size()];
}

TEST(LikeOperator, AgreesWithAMatcherByTheBookOnRandomTextsAndPatterns) {
  std::mt19937 random(20240611);
  const std::u32string letters = U"abAB01";
  for (int round = 0; round < 4000; ++round) {
    std::u32string text;
    for (int k = std::uniform_int_distribution<int>(0, 12)(random); k > 0; --k)
      text += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(random)];
    std::vector<const Atom*> atoms;
    std::string pattern;
    for (int k = std::uniform_int_distribution<int>(0, 7)(random); k > 0; --k) {
      atoms.push_back(&Atoms()[std::uniform_int_distribution<size_t>(0, Atoms().size() - 1)(random)]);
      pattern += atoms.back()->text;
    }
    const bool fold = round % 2 == 1;
    std::string utf8;
    for (char32_t c : text) utf8 += static_cast<char>(c);
    EXPECT_EQ(compat_vba::Like(utf8, pattern, fold), MatchesByTheBook(text, atoms, fold))
        << '"' << utf8 << "\" Like \"" << pattern << '"' << (fold ? " (text compare)" : "");
  }
}

// ---- the searches against the library's own ---------------------------------------------

TEST(Searcher, FindsWhatTheLibrarysSearchFindsForwardAndBackward) {
  std::mt19937 random(424242);
  compat_vba::WorkMeter work;
  for (int round = 0; round < 4000; ++round) {
    std::u16string text, sought;
    for (int k = std::uniform_int_distribution<int>(0, 30)(random); k > 0; --k)
      text += std::uniform_int_distribution<int>(0, 3)(random) == 0 ? u'b' : u'a';
    for (int k = std::uniform_int_distribution<int>(1, 5)(random); k > 0; --k)
      sought += std::uniform_int_distribution<int>(0, 3)(random) == 0 ? u'b' : u'a';
    const size_t from = std::uniform_int_distribution<size_t>(0, text.size())(random);
    const compat_vba::Searcher<char16_t> forward(sought, false), backward(sought, false, true);
    EXPECT_EQ(forward.Find(text, from, work), std::u16string_view(text).find(sought, from)) << round;
    const size_t last = from >= sought.size() ? std::u16string_view(text).rfind(sought, from - sought.size())
                                              : std::u16string_view::npos;
    EXPECT_EQ(backward.FindLast(text, from, work), last) << round;
  }
}

TEST(Searcher, FoldsTheTextItReadsWhenItIgnoresCase) {
  compat_vba::WorkMeter work;
  const std::u16string text = u"xx\u0391\u0392aBc";  // Greek capitals, then Latin
  const compat_vba::Searcher<char16_t> greek(u"\u03b1\u03b2", true), latin(u"abc", true), exact(u"abc", false);
  EXPECT_EQ(greek.Find(text, 0, work), 2u);
  EXPECT_EQ(latin.Find(text, 0, work), 4u);
  EXPECT_EQ(exact.Find(text, 0, work), compat_vba::Searcher<char16_t>::npos);
}

// ---- a Break inside a statement ----------------------------------------------------------

struct BreakRow {
  const char* name;
  const char* expression;  // long work, on 200,000 characters
};

class BreakInside : public ::testing::TestWithParam<BreakRow> {};

// The statement's poll lets the run go on; the next one, from inside the
// built-in's work, ends it: what the statement would report after the
// work is never reported.
TEST_P(BreakInside, EndsTheRunBeforeTheStatementEnds) {
  Fixture f;
  f.host.breakAfter = 1;
  const std::string source = "Sub Main()\n Report TypeName(" + std::string(GetParam().expression) + ")\nEnd Sub\n";
  compat_vba::RunFailure failure;
  EXPECT_EQ(f.Run(source, &failure), RunEnd::Ended) << failure.description;
  EXPECT_EQ(f.Log(), "");
  EXPECT_EQ(f.host.polls, 2);
}

const BreakRow kBreakRows[] = {
    {"InStr", "InStr(String$(200000, \"a\"), \"ab\")"},
    {"InStrRev", "InStrRev(String$(200000, \"a\"), \"ba\")"},
    {"Replace", "Replace(String$(200000, \"a\"), \"a\", \"b\")"},
    {"Split", "Split(String$(200000, \",\"), \",\")"},
    {"Join", "Join(Split(String$(200000, \",\"), \",\"), \"-\")"},
    {"Filter", "Filter(Split(String$(200000, \",\"), \",\"), \"x\")"},
    {"UCase", "UCase(String$(200000, \"a\"))"},
    {"StrReverse", "StrReverse(String$(200000, \"a\"))"},
    {"StringOfATwoByteCharacter", "String$(200000, \"\xC3\xA9\")"},
    {"LikeOfCharacters", "String$(200000, \"a\") Like \"*ab*\""},
    {"LikeOfMarks", "String$(200000, \"a\") Like \"*??b*\""},
    {"FormatOfZeros", "Format(1, String$(200000, \"0\"))"},
    {"FormatOfADate", "Format(Now, String$(200000, \"/\"))"},
    {"FormatOfAText", "Format(String$(200000, \"a\"), \">\")"},
};

INSTANTIATE_TEST_SUITE_P(LongWork, BreakInside, ::testing::ValuesIn(kBreakRows), RowName<BreakRow>);

}  // namespace
