// Long work inside one statement: the Like operator and the searches of the
// text functions against naive references on random texts and patterns
// (fixed seeds), a list of any length looked up as fast as a short one, and
// a Break that comes while a built-in works on a long text ending the run
// inside the built-in's own loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vba/host/errors.h"
#include "vba/library/search.h"
#include "vba/library/text.h"
#include "vba/tests/macro_run.h"
#include "vba/values/value.h"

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
  const char* setup;       // statements that make the inputs
  const char* expression;  // the named function's long work on them
  // How many characters the function converts before its own loop works
  // on them (its inputs' texts; 0 when its loop reads them as it goes).
  size_t converted;
};

// The checks a meter makes while `count` characters are converted, to
// UTF-16 units or to code points, whichever takes more: the most checks
// that may come before a function's own loop.
long ChecksOfConverting(size_t count) {
  long checks = 0;
  compat_vba::WorkMeter meter([](void* n) { ++*static_cast<long*>(n); }, &checks);
  const std::string text(count, 'a');
  compat_vba::Units(text, &meter);
  const long units = std::exchange(checks, 0);
  compat_vba::CodePoints(text, &meter);
  return std::max(units, checks);
}

class BreakInside : public ::testing::TestWithParam<BreakRow> {};

// The inputs are made by earlier statements, so the statement's work is
// the function's alone. A first run counts the statement's polls (its
// start, then the meter's checks inside); the second ends at a check that
// comes after all the input's conversion can make (with the small texts'
// units; the meter's count at the statement's start adds at most one): what stops
// the run there is the function's own loop, and what the statement would
// report after it is never reported.
TEST_P(BreakInside, EndsTheRunInTheFunctionsOwnLoop) {
  const BreakRow& row = GetParam();
  const std::string source = "Sub Main()\n Dim t, p, a, k As Long\n" + std::string(row.setup) +
                             "\n Report \"ready\"\n Report TypeName(" + row.expression + ")\nEnd Sub\n";
  long inside = 0;
  {
    Fixture f;
    f.host.breakIf = [&] { return f.probe.reports >= 1 && ++inside < 0; };
    compat_vba::RunFailure failure;
    ASSERT_EQ(f.Run(source, &failure), RunEnd::Completed) << failure.description;
  }
  const long at = 1 + ChecksOfConverting(row.converted + 64) + 2;
  ASSERT_GE(inside, at) << "the function's own work makes too few checks for a stop to reach it";
  Fixture f;
  long seen = 0;
  f.host.breakIf = [&] { return f.probe.reports >= 1 && ++seen == at; };
  compat_vba::RunFailure failure;
  EXPECT_EQ(f.Run(source, &failure), RunEnd::Ended) << failure.description;
  EXPECT_EQ(f.Log(), "ready");
}

constexpr char kText[] = " t = String$(200000, \"a\")";
constexpr char kCommas[] = " t = String$(200000, \",\")";
constexpr char kParts[] = " a = Split(String$(200000, \",\"), \",\")";
// 20,000 different characters, and a list of 200,000 characters.
constexpr char kLongList[] =
    " ReDim a(19999)\n For k = 0 To 19999: a(k) = ChrW(256 + k): Next\n t = Join(a, \"\")\n"
    " p = \"*[\" & String$(200000, \"b\") & \"]*\"";

const BreakRow kBreakRows[] = {
    {"InStr", kText, "InStr(t, \"ab\")", 200000},
    {"InStrRev", kText, "InStrRev(t, \"ba\")", 200000},
    {"Replace", kText, "Replace(t, \"a\", \"b\")", 200000},
    {"Split", kCommas, "Split(t, \",\")", 200000},
    {"Join", kParts, "Join(a, \"-\")", 0},
    {"Filter", kParts, "Filter(a, \"x\")", 0},
    {"UCase", kText, "UCase(t)", 0},
    {"StrReverse", kText, "StrReverse(t)", 200000},
    {"StringOfATwoByteCharacter", "", "String$(200000, \"\xC3\xA9\")", 0},
    {"LikeOfCharacters", kText, "t Like \"*ab*\"", 200000},
    {"LikeOfMarks", kText, "t Like \"*??b*\"", 200000},
    {"LikeOfALongList", kLongList, "t Like p", 220000},
    {"FormatOfZeros", " p = String$(200000, \"0\")", "Format(1, p)", 0},
    {"FormatOfADate", " p = String$(200000, \"/\")", "Format(Now, p)", 0},
    {"FormatOfAText", kText, "Format(t, \">\")", 0},
};

INSTANTIATE_TEST_SUITE_P(LongWork, BreakInside, ::testing::ValuesIn(kBreakRows), RowName<BreakRow>);

}  // namespace
