// The generator: reading and checking the rows, the keyword trees the
// parser searches, and the checked-in data against the counts of the
// command lists.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "keywords.h"
#include "kpx/keywords.h"
#include "rows.h"
#include "writer.h"

namespace {

using namespace tablegen;

// The column line that Read puts before a test's rows, so a test spells out data lines only. The
// tabs in those lines have to match these columns.
const char* const kColumns = "#fcod\theader\tset\tquery\tchoices\tspecial\ttree\tnote\n";

// What one run of the reader gave, kept together so that a failed check can print the messages.
struct Parsed {
  bool ok = false;
  CommandTable table;
  std::vector<std::string> errors;
};

// Runs the reader on text in memory instead of files. Without a syntax argument the second input
// holds nothing but its column line.
Parsed Read(const std::string& rows, const std::string& syntax = "") {
  std::istringstream commands(kColumns + rows);
  std::istringstream syntaxIn("#form\theader\tnote\n" + syntax);
  Parsed p;
  p.ok = ReadCommandTable(commands, "commands", syntaxIn, "syntax", p.table, p.errors);
  return p;
}

// One message per line, so a test can search all of them at once and print them readably.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// ---- Rows ------------------------------------------------------------------------------

TEST(TablegenRows, ReadsDirectionsChoicesSpecialsAndSyntax) {
  // Each row brings in a form the ones before it lack: suffixes with choices, a query with a
  // parameter, a set without parameters, a number without a command, and common commands with a
  // header for the tree. The syntax lines then mark row 0 as optional and row 5 as unframed.
  const Parsed p = Read(
      "0\t:SENSe:PN%d:TRACe%d:FORMat\tenum\t->enum\tMLOGarithmic|PHASe\t\t\t\n"
      "1\t:MMEMory:DATA\tstring,block\tstring->block\t\t\t\t\n"
      "2\t:ABORt\tnone\t-\t\t\t\t\n"
      "3\t\t-\t-\t\tmissing\t\tno command\n"
      "4\t*OPC\tnone\t->int\t\topc\tIEEE4882:OPC\t\n"
      "5\t*LRN?\t-\t->block\t\t\t:IEEE4882:LRN\t\n",
      "optional\t:SENSe:PN%d:TRACe%d:FORMat\tnote\nunframed\t*LRN?\tnote\n");
  // Has to stop the test here, since the checks below index into the rows.
  ASSERT_TRUE(p.ok) << Joined(p.errors);
  const auto& rows = p.table.rows;
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].set.params, std::vector<Kind>{Kind::enumeration});
  EXPECT_EQ(rows[0].query.results, std::vector<Kind>{Kind::enumeration});
  EXPECT_EQ(rows[0].choices, (std::vector<std::vector<std::string>>{{"MLOGarithmic", "PHASe"}}));
  // The header splits at its colons into SENSe, PN, TRACe and FORMat. The "%d" is not part of a
  // keyword's name but becomes its suffixed flag, which is why two suffixes are counted below.
  ASSERT_EQ(rows[0].path.size(), 4u);
  EXPECT_TRUE(rows[0].path[1].suffixed);
  EXPECT_EQ(rows[0].path[2].name, "TRACe");
  EXPECT_EQ(SuffixCount(rows[0]), 2);
  EXPECT_EQ(rows[1].query.params, std::vector<Kind>{Kind::string});
  EXPECT_EQ(rows[1].query.results, std::vector<Kind>{Kind::block});
  EXPECT_EQ(rows[1].set.params, (std::vector<Kind>{Kind::string, Kind::block}));
  // "none" is a set that takes nothing, while the "-" in the query column is no query at all.
  EXPECT_TRUE(rows[2].set.present);
  EXPECT_TRUE(rows[2].set.params.empty());
  EXPECT_FALSE(rows[2].query.present);
  EXPECT_EQ(rows[3].special, Special::missing);
  EXPECT_TRUE(rows[4].common);
  EXPECT_EQ(rows[4].special, Special::opc);
  // A common command is sent under the header of its tree column, not as "*OPC".
  EXPECT_EQ(SentHeader(rows[4]), "IEEE4882:OPC");
  EXPECT_TRUE(rows[5].unframedBlock);
  // Row 1 answers with a block too, but no unframed line names it, so the flag must come from the
  // syntax input and not from the kind.
  EXPECT_FALSE(rows[1].unframedBlock);
  EXPECT_EQ(p.table.optionalPaths, std::vector<std::string>{":SENSe:PN%d:TRACe%d:FORMat"});
}

// Every case breaks a rule and names a piece of the message expected for it. Further messages are
// allowed, but the read must fail. Rewording a message in the reader can therefore break a case
// here.
TEST(TablegenRows, RefusesRowsThatBreakARule) {
  struct Case {
    const char* name;
    std::string rows;
    std::string syntax;
    const char* error;
  };
  // Some cases need counting. A set "enum" and a query "->enum" share one character-data position,
  // so "X|Y;Z", which is two lists, is one too many. ABCDEFGHIJKLMn has a short form of 13
  // letters. The hand-made *OPC row lacks the "->int" that the accepted row in the test above has.
  const Case cases[] = {
      {"numbers out of order", "1\t:ABORt\tnone\t-\t\t\t\t\n", "", "command number 1 where 0 is next"},
      {"an unknown kind", "0\t:A\tfloat\t-\t\t\t\t\n", "", "bad set kinds"},
      {"a query without arrow", "0\t:A\t-\treal\t\t\t\t\n", "", "bad query kinds"},
      {"a query without result", "0\t:A\t-\treal->\t\t\t\t\n", "", "bad query kinds"},
      {"neither direction", "0\t:A\t-\t-\t\t\t\t\n", "", "without set and query"},
      {"character data without choices", "0\t:A\tenum\t-\t\t\t\t\n", "", "1 character-data positions but 0"},
      {"two lists for one position", "0\t:A\tenum\t->enum\tX|Y;Z\t\t\t\n", "", "but 2 choice lists"},
      {"a mnemonic listed twice", "0\t:A\tenum\t-\tON|ON\t\t\t\n", "", "listed twice"},
      {"a header without colon", "0\tABORt\tnone\t-\t\t\t\t\n", "", "does not begin with"},
      {"a keyword in lower case", "0\t:aBORt\tnone\t-\t\t\t\t\n", "", "bad keyword"},
      {"a short form too long to type", "0\t:ABCDEFGHIJKLMn\tnone\t-\t\t\t\t\n", "", "bad keyword"},
      {"a suffix behind a digit", "0\t:A3%d\tnone\t-\t\t\t\t\n", "", "ends in a digit"},
      {"a header listed twice", "0\t:A\tnone\t-\t\t\t\t\n1\t:A\tnone\t-\t\t\t\t\n", "", "listed twice"},
      {"a hand-made row of another shape", "0\t*OPC\tnone\t-\t\topc\tIEEE4882:OPC\t\n", "", "a hand-made row"},
      {"a common command without tree header", "0\t*CLS\tnone\t-\t\t\t\t\n", "", "without its tree header"},
      {"an optional path of no header", "0\t:A:B\tnone\t-\t\t\t\t\n", "optional\t:A:C\t\n", "no header begins"},
      {"an optional suffixed keyword", "0\t:A%d:B\tnone\t-\t\t\t\t\n", "optional\t:A%d\t\n", "numeric suffix"},
      {"an unframed answer that is no block", "0\t:A\t-\t->int\t\t\t\t\n", "unframed\t:A\t\n", "no block answer"},
      {"an unknown syntax form", "0\t:A\tnone\t-\t\t\t\t\n", "default\t:A\t\n", "unknown form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Read(c.rows, c.syntax);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(Joined(p.errors).find(c.error), std::string::npos) << Joined(p.errors);
  }
}

// ---- Keyword trees ------------------------------------------------------------------

// The parser's search: binary search over a node's texts with its own
// keyword comparison.
const KeywordEntry* Search(const KeywordNode& node, const std::string& mnemonic) {
  // Signed bounds, because high starts at -1 for a node without texts and can also drop to -1 when
  // the mnemonic sorts before the first text. Either way the loop ends and the result is null.
  int low = 0;
  int high = static_cast<int>(node.texts.size()) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const KeywordText& t = node.texts[static_cast<size_t>(mid)];
    // The comparison takes the short form, a zero byte and the rest in one buffer. The byte is
    // added as a string of length one, since appending the literal "\0" would add nothing.
    const std::string keyword = t.shortForm + std::string(1, '\0') + t.rest;
    // The sign steers the search, so the texts must be sorted by this very comparison. With
    // another order, an existing keyword could be missed.
    const int c = Scpi_CompareKeyword(mnemonic, keyword.c_str());
    if (c == 0) return t.entry;
    if (c < 0) high = mid - 1;
    else low = mid + 1;
  }
  return nullptr;
}

struct Built {
  bool ok = false;
  KeywordTrees trees;
  std::vector<std::string> errors;
};

// Makes a table from headers alone, each a set without parameters. A header's position in the list
// is its command number, which the tests use as the expected result. Trees are built only when the
// rows were read without error, so errors may come from either stage.
Built Build(const std::vector<std::string>& headers, const std::string& syntax = "") {
  std::string rows;
  for (size_t i = 0; i < headers.size(); ++i) rows += std::to_string(i) + "\t" + headers[i] + "\tnone\t-\t\t\t\t\n";
  Parsed p = Read(rows, syntax);
  Built b;
  b.errors = p.errors;
  b.ok = p.ok && BuildKeywordTrees(p.table, b.trees, b.errors);
  return b;
}

// The reference points into the tree, so the Built that owns it must outlive it. An unknown name
// throws and so fails the test; a known one must belong to a keyword with a node below it.
const KeywordNode& ChildOf(const KeywordNode& node, const std::string& name) {
  for (const auto& e : node.entries)
    if (e->keyword.name == name) return *e->child;
  throw std::runtime_error("no " + name);
}

// INT16 sorts between INT and INTEGER, and DCBLOCK between DCB and DCBUS. A search that took a
// keyword for one unbroken range from short to long form would go wrong there. Forms in between,
// such as INTE or DCBU, must find nothing.
TEST(TablegenKeywords, EverySpellingIsFoundWhereAnotherKeywordSortsInsideAShortToLongRange) {
  struct Case {
    std::vector<std::string> headers;
    std::map<std::string, int> found;  // typed mnemonic -> command, -1 none
  };
  // In the third case the star marks the suffixed keyword: "TRAC*" leads to TRACe%d, command 0,
  // while plain "TRAC" is a keyword of its own, command 2.
  const Case cases[] = {
      {{":T:INTeger", ":T:INT16", ":T:INPut"}, {{"INT", 0}, {"INTEGER", 0}, {"INT16", 1}, {"INTE", -1}, {"INP", 2}}},
      {{":T:DCBus", ":T:DCBLock", ":T:DC"}, {{"DCB", 0}, {"DCBUS", 0}, {"DCBL", 1}, {"DCBLOCK", 1}, {"DC", 2}, {"DCBU", -1}}},
      {{":T:TRACe%d:X", ":T:TRANsfer", ":T:TRAC"}, {{"TRAC*", 0}, {"TRACE*", 0}, {"TRAN", 1}, {"TRANSFER", 1}, {"TRAC", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers[0]);
    const Built b = Build(c.headers);
    ASSERT_TRUE(b.ok) << Joined(b.errors);
    // All headers begin with :T, so the keywords under test sit together in the node below it.
    const KeywordNode& node = ChildOf(b.trees.commands, "T");
    for (const auto& [typed, fcod] : c.found) {
      SCOPED_TRACE(typed);
      const KeywordEntry* e = Search(node, typed);
      if (fcod < 0) {
        EXPECT_EQ(e, nullptr);
        continue;
      }
      ASSERT_NE(e, nullptr);
      // An entry with a number of its own ends a command. TRACe%d has none here, so the number is
      // read from X, the first entry of the node below.
      const KeywordEntry* leaf = e->fcod >= 0 ? e : e->child->entries[0].get();
      EXPECT_EQ(leaf->fcod, fcod);
    }
  }
}

// Most of these headers are fine one by one and clash only when they meet in a node. INTeger and
// INT share the spelling INT; TRACe and TRACE are one word with the short forms TRAC and TRACE.
// The repeated header is the exception: the reader refuses it before a tree is built.
TEST(TablegenKeywords, RefusesTreesTheParserCannotReadRight) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::string syntax;
    const char* error;
  };
  const Case cases[] = {
      {"two keywords with one spelling", {":T:INTeger", ":T:INT"}, "", "spells two keywords"},
      {"one keyword with and without suffix", {":T:TRACe%d:X", ":T:TRACe:Y"}, "", "numeric suffix where"},
      {"one keyword with two short forms", {":T:TRACe:X", ":T:TRACE:Y"}, "", "spells TRACe as TRACE"},
      {"two optional keywords in a node", {":T:A:X", ":T:B:Y"}, "optional\t:T:A\t\noptional\t:T:B\t\n", "are optional"},
      {"a header ending in another's node", {":T:A:X", ":T:A:X"}, "", "listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built b = Build(c.headers, c.syntax);
    EXPECT_FALSE(b.ok);
    EXPECT_NE(Joined(b.errors).find(c.error), std::string::npos) << Joined(b.errors);
  }
}

// With STATe optional, :T:LIMit alone means :T:LIMit:STATe, and the node of LIMit records that as
// its default.
TEST(TablegenKeywords, AnOptionalKeywordIsItsNodesDefaultEntry) {
  const Built b = Build({":T:LIMit:STATe", ":T:LIMit:FAIL", ":T:LIMit:UPPer:DATA"}, "optional\t:T:LIMit:STATe\t\n");
  ASSERT_TRUE(b.ok) << Joined(b.errors);
  const KeywordNode& limit = ChildOf(ChildOf(b.trees.commands, "T"), "LIMit");
  // Checked before the cast below, which would turn the -1 of a node without default into a huge
  // index.
  ASSERT_GE(limit.defaultIndex, 0);
  // The default is an index into the sorted texts, not into the entries.
  EXPECT_EQ(limit.texts[static_cast<size_t>(limit.defaultIndex)].entry->keyword.name, "STATe");
  EXPECT_EQ(ChildOf(b.trees.commands, "T").defaultIndex, -1);
}

// The order in a list matters: a word counts as a problem when one of its forms already selects a
// choice before it. DBM and DBMHz get along because the short form of the latter is DBMH.
TEST(TablegenKeywords, ChoiceListsWhoseWordsWouldSelectAnEarlierChoiceAreNamed) {
  struct Case {
    std::vector<std::string> list;
    size_t problems;
  };
  const Case cases[] = {
      {{"ASCii", "REAL32", "REAL64"}, 0},
      {{"DBM", "DBV", "DBMHz", "DBVHz"}, 0},
      {{"MAXimum", "MAX"}, 1},      // MAX selects MAXimum
      {{"MIN", "MINimum"}, 1},      // MINimum's short form selects MIN
      {{"ON", "OFF", "ONce"}, 1},   // ONce's short form selects ON
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.back());
    EXPECT_EQ(CheckChoiceList(c.list).size(), c.problems);
  }
}

// A leaf name is a prefix for set or query and the keywords joined by underscores, with suffixes
// dropped. A common command uses its tree header instead.
TEST(TablegenWriter, LeafNamesAreTheTreePathAndMustNotCollide) {
  const Parsed p = Read("0\t:CALCulate:AM%d:X\treal\t->real\t\t\t\t\n1\t*ESE\tint\t->int\t\t\t:IEEE4882:ESE\t\n");
  ASSERT_TRUE(p.ok) << Joined(p.errors);
  EXPECT_EQ(LeafName(p.table.rows[0], false), "COMM_SCPI_CALCulate_AM_X");
  EXPECT_EQ(LeafName(p.table.rows[1], true), "QUER_SCPI_IEEE4882_ESE");

  // The two headers have different keywords, so reading and building both succeed. Joined by
  // underscores, both become A_B_C, which only the writer can notice.
  const Parsed clash = Read("0\t:A:B_C\tnone\t-\t\t\t\t\n1\t:A_B:C\tnone\t-\t\t\t\t\n");
  ASSERT_TRUE(clash.ok) << Joined(clash.errors);
  KeywordTrees trees;
  std::vector<std::string> errors;
  ASSERT_TRUE(BuildKeywordTrees(clash.table, trees, errors));
  std::vector<GeneratedFile> files;
  EXPECT_FALSE(WriteTableSources(clash.table, trees, 2, files, errors));
  EXPECT_NE(Joined(errors).find("SCPI_A_B_C is taken"), std::string::npos) << Joined(errors);
}

// ---- The checked-in data ----------------------------------------------------------------

class CheckedInData : public ::testing::Test {
 protected:
  // Reads the data once for all tests of the suite. The outcome is stored rather than checked
  // here, so each test asserts ok_ first and shows the messages. The trees are built only from a
  // table that was read without error.
  static void SetUpTestSuite() {
    std::ifstream commands(std::string(AUTOGEN_DATA_DIR) + "/commands.tsv");
    std::ifstream syntax(std::string(AUTOGEN_DATA_DIR) + "/syntax.tsv");
    table_ = new CommandTable;
    std::vector<std::string> errors;
    ok_ = ReadCommandTable(commands, "commands.tsv", syntax, "syntax.tsv", *table_, errors) &&
          BuildKeywordTrees(*table_, trees_, errors);
    errors_ = Joined(errors);
  }
  static void TearDownTestSuite() { delete table_; }

  struct Count {
    int commands = 0, both = 0, setOnly = 0, queryOnly = 0;
    bool operator==(const Count&) const = default;
  };
  // Counts the rows from first to last, both included. The row index serves as the command number,
  // which holds because the reader insists on numbers that run up from 0 without a gap.
  static Count CountOf(int first, int last) {
    Count c;
    for (int i = first; i <= last; ++i) {
      const CommandRow& r = table_->rows[static_cast<size_t>(i)];
      // A number without a command counts nowhere. The last branch below can take the rest as
      // query-only because the reader refuses other rows with neither direction.
      if (r.special == Special::missing) continue;
      ++c.commands;
      if (r.set.present && r.query.present) ++c.both;
      else if (r.set.present) ++c.setOnly;
      else ++c.queryOnly;
    }
    return c;
  }

  static inline CommandTable* table_ = nullptr;
  static inline KeywordTrees trees_;
  static inline bool ok_ = false;
  static inline std::string errors_;
};

TEST_F(CheckedInData, ReadsAndBuildsCleanly) {
  ASSERT_TRUE(ok_) << errors_;
  // Numbers 0 to 1556; the ranges in the tests below index up to the last of them.
  EXPECT_EQ(table_->rows.size(), 1557u);
}

TEST_F(CheckedInData, BlocksHoldTheCommandCountsOfTheirLists) {
  ASSERT_TRUE(ok_) << errors_;
  struct Block {
    const char* name;
    int first, last;
    Count count;
  };
  // The counts are commands, both, set only and query only, and the last three add up to the
  // first: 366 + 98 + 68 = 532. The first block contains the seven CALCulate blocks, whose 529
  // commands and the three numbers before them make up its 532. Numbers 532 to 1023 are not
  // counted here.
  const Block blocks[] = {
      {"echo, ABORt and CALCulate", 0, 531, {532, 366, 98, 68}},
      {"CALCulate:AM", 3, 79, {77, 54, 14, 9}},
      {"CALCulate:BB", 80, 156, {77, 54, 14, 9}},
      {"CALCulate:FP", 157, 233, {77, 53, 14, 10}},
      {"CALCulate:PN", 234, 314, {81, 54, 14, 13}},
      {"CALCulate:SP", 315, 380, {66, 46, 13, 7}},
      {"CALCulate:TR", 381, 461, {81, 56, 14, 11}},
      {"CALCulate:USER", 462, 531, {70, 48, 13, 9}},
      {"DISPlay to the common commands", 1024, 1556, {533, 379, 105, 49}},
  };
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.name);
    const Count c = CountOf(b.first, b.last);
    EXPECT_EQ(c.commands, b.count.commands);
    EXPECT_EQ(c.both, b.count.both);
    EXPECT_EQ(c.setOnly, b.count.setOnly);
    EXPECT_EQ(c.queryOnly, b.count.queryOnly);
  }
  const Count first = CountOf(0, 531);
  // A command with both directions has two records, one with a single direction has one: 2 * 366 +
  // 98 + 68 = 898.
  EXPECT_EQ(first.both * 2 + first.setOnly + first.queryOnly, 898);  // handler records
}

TEST_F(CheckedInData, RootsSitInTheirNumberRanges) {
  ASSERT_TRUE(ok_) << errors_;
  struct Range {
    const char* prefix;
    int first, last;
  };
  // The ranges follow each other without a gap from 3 to 531 and from 1024 to 1542. A command
  // added or removed in one of them moves all later bounds, here and in the block counts.
  const Range ranges[] = {
      {":CALCulate:AM%d:", 3, 79},   {":CALCulate:BB%d:", 80, 156}, {":CALCulate:FP%d:", 157, 233},
      {":CALCulate:PN%d:", 234, 314}, {":CALCulate:SP%d:", 315, 380}, {":CALCulate:TR%d:", 381, 461},
      {":CALCulate:USER%d:", 462, 531}, {":DISPlay:", 1024, 1218},    {":FORMat:", 1219, 1220},
      {":HCOPy:", 1221, 1224},       {":INITiate:", 1225, 1236},    {":MMEMory:", 1237, 1280},
      {":PROGram:", 1281, 1292},     {":SENSe:", 1293, 1400},       {":SOURce:", 1401, 1432},
      {":STATus:", 1433, 1502},      {":SYSTem:", 1503, 1520},      {":TRIGger:", 1521, 1542},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.prefix);
    // rfind from position 0 can match only at the very start, so this asks whether the header
    // begins with the prefix.
    for (int i = r.first; i <= r.last; ++i)
      EXPECT_EQ(table_->rows[static_cast<size_t>(i)].header.rfind(r.prefix, 0), 0u) << i;
  }
  for (int i = 1543; i <= 1556; ++i) EXPECT_TRUE(table_->rows[static_cast<size_t>(i)].common) << i;
  // Numbers without a command keep their rows, so the numbers after them stay put. All nine lie
  // between 855 and 902, outside the blocks counted above, where each count equals the length of
  // its range.
  std::vector<int> missing;
  for (const CommandRow& r : table_->rows)
    if (r.special == Special::missing) missing.push_back(r.fcod);
  EXPECT_EQ(missing, (std::vector<int>{855, 895, 896, 897, 898, 899, 900, 901, 902}));
}

}  // namespace
