// The command lists written from a small tree: one row per command with the
// cells of each column, the variable list and the filtered lists.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ScpiGen/ScpiGen.h"
#include "ScpiGen/ScpiTraverser.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiTables.h"
#include "gen_test_support.h"
#include "testing/temp_home.h"

namespace {

using gentest::Node;
using Record = std::vector<std::string>;

// CSV records: quoted cells with doubled quotes, line ends inside quotes;
// every cell ends with ",", so the empty field after the last is dropped.
std::vector<Record> ParseCsv(const std::string& text) {
  // A character scanner with one state flag. A record is stored when its line end arrives, so text
  // after the last line end is not returned.
  std::vector<Record> records;
  Record record;
  std::string cell;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Looks one character ahead to tell a doubled quote from a closing one. The input "a""b"
      // yields a"b, and the extra step of i skips the second quote of the pair.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // A comma closes a cell only outside quotes, so "-222, ""Data out of range""" stays one
      // cell.
      record.push_back(cell);
      cell.clear();
    } else if (c == '\n') {
      // Only an unquoted line end closes a record. A cell such as "string\nreal" therefore keeps
      // its line end and its row stays whole.
      records.push_back(record);
      record.clear();
      cell.clear();
    } else {
      cell += c;
    }
  }
  return records;
}

// Adds a node that has a source file, from which the list takes its Group column: prog.cpp gives
// prog and a path without an extension gives its last part. The cast back holds because the object
// was created as a Node just above.
Node& SourcedNode(ScpiNode& parent, const char* file, const char* name) {
  auto node = std::make_unique<Node>();
  node->SetSourceInfo(file, name);
  return static_cast<Node&>(parent.AddChild(std::move(node), name));
}

// One tree serves all tests of this fixture. Its leaves are chosen so that a column's rule can be
// read off a row, and the same tree feeds the full, expanded, diagnostic and filtered lists.
class ErsGen : public ::testing::Test {
 protected:
  void SetUp() override {
    Node& root = tree.Root();
    auto& format = SourcedNode(root, "ui\\scpi\\form", "FORMat").Add<gentest::EnumLeaf>("DATA");
    format.SetEnumList(ScpiEnum("ASCii"), "ASCii|REAL32|REAL64");
    auto& prog = SourcedNode(root, "ui\\scpi\\prog.cpp", "PROGram");
    // The value holds a quote, so the Initial cell shows how quotes inside a string are treated.
    prog.Add<Node>("SELected").Add<gentest::StrLeaf>("NAME").SetValueAndMaxLen("a\"b", 254, false);
    Node& syst = SourcedNode(root, "ui\\scpi\\syst.cpp", "SYSTem");
    syst.Add<gentest::Method>("QUIT").SetHidden();
    // WIDE reaches from -65536 to 65536 and its Range is expected as a dash, while HALF, with the
    // same upper bound but 0 below, shows "0 ~ 65536".
    auto& wide = syst.Add<gentest::IntLeaf>("WIDE");
    wide.min_ = -65536;
    wide.max_ = 65536;
    auto& half = syst.Add<gentest::IntLeaf>("HALF");
    half.min_ = 0;
    half.max_ = 65536;
    // LIMit is registered under a variable name and POINts takes its upper bound by that name. The
    // Range/id column then shows <MAXPOINTS> and not the current value 500.
    auto& limit = syst.Add<gentest::IntLeaf>("LIMit");
    limit.min_ = 0;
    limit.max_ = 1000;
    limit.value_ = 500;
    RegisterScpiVarName("MAXPOINTS", &limit);
    auto& points = syst.Add<gentest::IntLeaf>("POINts");
    points.min_ = 1;
    points.SetMaxVar("MAXPOINTS");
    // LEVel fills the columns other leaves leave empty or dashed: a resolution of 0.01 is listed
    // as 10m, and clip_ sets the Trim mark. bMeasRestart also makes it the one row of the
    // measurement-abort list.
    auto& level = syst.Add<gentest::RealLeaf>("LEVel");
    level.min_ = -100;
    level.max_ = 20;
    level.res_ = 0.01;
    level.clip_ = true;
    level.SetUnit("dBm");
    level.AddErrorNumber(scpi_errors::kDataOutOfRange);
    level.SetDescription("Output \"level\"");
    level.bMeasRestart = true;
    Node& calc = SourcedNode(root, "ui\\scpi\\calc\\calc.cpp", "CALCulate");
    for (Node* pn : gentest::Family<Node>(calc, "PN", 3)) pn->Add<gentest::ArrayLeaf>("X").SetSize(5);
    SourcedNode(root, "ui\\scpi\\ieee", "IEEE4882").Add<gentest::Method>("RST");
    root.Add<gentest::Method>("EXECute_Q");
    // The call order matters: MarkParametersSetOnly comes after name and before VALue, which makes
    // name a parameter, marked (*) in the Sub column, and leaves VALue as the result.
    auto& fetch = root.Add<gentest::Method>("FETCh");
    fetch.Add<gentest::StrLeaf>("name");
    fetch.MarkParametersSetOnly();
    fetch.Add<gentest::RealLeaf>("VALue");
    Node& diag = SourcedNode(root, "ui\\scpi\\diag.cpp", "DIAGnostic");
    diag.Add<gentest::RealLeaf>("SECret").SetHidden();
    diag.Add<gentest::RealLeaf>("OPEN");
    tree.Start();
    // These marks need items that exist in the started tree, so they come last.
    root.GetChild("EXECute_Q")->SetQueryOnly();
    // Marks the leaf of the second instance alone. The list that shows a family once follows its
    // link to the first instance and so misses it, while the expanded list finds it.
    auto* x = static_cast<ScpiItem*>(FindScpiNodeByPath("CALCulate:PN2:X"));
    x->SetDataArray(true);
  }

  // The rows of a list by Mnemonic, each as column title to cell.
  std::map<std::string, std::map<std::string, std::string>> Rows(const std::string& file) {
    // The first record holds the titles and gives the inner keys. The second cell of a row is its
    // Mnemonic and the outer key, so two rows with the same Mnemonic would merge, the later cells
    // winning.
    const std::vector<Record> records = ParseCsv(gentest::ReadText(home / file));
    std::map<std::string, std::map<std::string, std::string>> rows;
    // A missing or empty file gives no records, and the title record must not be read then.
    if (records.empty()) return rows;
    for (size_t r = 1; r < records.size(); ++r)
      for (size_t c = 0; c < records[r].size() && c < records[0].size(); ++c)
        rows[records[r][1]][records[0][c]] = records[r][c];
    return rows;
  }

  torva::test::TempHome home;
  gentest::Tree tree;
};

// The expected cell is the text after ParseCsv has removed the CSV quoting.
struct CellCase {
  const char* mnemonic;
  const char* column;
  const char* cell;
};

TEST_F(ErsGen, EachColumnOfTheFullListFollowsItsRule) {
  ASSERT_TRUE(ScpiGen::OutputScpiErsCsv(home.Path(), nullptr, ScpiGen::kVisible).empty());
  const auto rows = Rows("ScpiCmd.csv");
  // The marks " v" and " -" begin with a space. FETCh has two arguments, so its Sub and Type cells
  // hold two lines. EXECute_Q is listed without its ending and has Q in the C/Q column, and RST
  // appears as *RST without its parent's name. The Initial cell of NAME still has quotes after
  // parsing, because the string is quoted as a value before the CSV quoting is added.
  const std::vector<CellCase> cases = {
      {":FORMat:DATA", "Group", "form"},
      {":FORMat:DATA", "Type", "enum"},
      {":FORMat:DATA", "Range", "ASCii|REAL32|REAL64"},
      {":FORMat:DATA", "Menu/Enum labels", "ASCii|REAL32|REAL64"},
      {":FORMat:DATA", "VBA", "SCPI.FORMat.DATA"},
      {":FORMat:DATA", "Sub", ""},
      {":FORMat:DATA", "C/Q", ""},
      {":FORMat:DATA", "Initial", "ASCii"},
      {":FORMat:DATA", "Preset", " v"},
      {":FORMat:DATA", "Backup", " "},
      {":PROGram:SELected:NAME", "Group", "prog"},
      {":PROGram:SELected:NAME", "Range", "254 chars"},
      {":PROGram:SELected:NAME", "Initial", "\"a\"\"b\""},
      {":SYSTem:WIDE", "Range", " -"},
      {":SYSTem:HALF", "Range", "0 ~ 65536"},
      {":SYSTem:POINts", "Range/id", "1 ~ <MAXPOINTS>"},
      {":SYSTem:HALF", "Range/id", " -"},
      {":SYSTem:LEVel", "Error", "-222, \"Data out of range\""},
      {":SYSTem:HALF", "Error", ""},
      {":SYSTem:LEVel", "Trim", " v"},
      {":SYSTem:HALF", "Trim", " -"},
      {":SYSTem:LEVel", "Res", "10m"},
      {":SYSTem:LEVel", "Unit", "dBm"},
      {":SYSTem:LEVel", "Comment", "Output \"level\""},
      {":CALCulate:PN[1-3]:X", "Group", "calc"},
      {":CALCulate:PN[1-3]:X", "Range", "1...5"},
      {":CALCulate:PN[1-3]:X", "VBA", "SCPI.CALCulate.PN(1-3).X"},
      {"*RST", "C/Q", "C"},
      {"*RST", "Group", "ieee"},
      {":EXECute", "C/Q", "Q"},
      {":EXECute", "Group", "scpi_root"},
      {":EXECute", "Preset", ""},
      {":FETCh", "Sub", "name(*)\nVALue"},
      {":FETCh", "Type", "string\nreal"},
      {":FETCh", "VBA", "SCPI.FETCh[_Q] name, VALue"},
  };
  for (const CellCase& c : cases) {
    // Stops the test before at() would throw on a missing row, and names the Mnemonic that is
    // absent.
    ASSERT_TRUE(rows.contains(c.mnemonic)) << c.mnemonic;
    EXPECT_EQ(rows.at(c.mnemonic).at(c.column), c.cell) << c.mnemonic << " " << c.column;
  }
  // The list was made with kVisible alone, so hidden items have no row, while their visible
  // sibling OPEN does.
  EXPECT_FALSE(rows.contains(":SYSTem:QUIT"));
  EXPECT_FALSE(rows.contains(":DIAGnostic:SECret"));
  EXPECT_TRUE(rows.contains(":DIAGnostic:OPEN"));
}

TEST_F(ErsGen, TitlesAndQuotedCellsHaveTheirExactBytes) {
  ASSERT_TRUE(ScpiGen::OutputScpiErsCsv(home.Path(), nullptr, ScpiGen::kVisible).empty());
  // Works on the raw text, since ParseCsv would remove the quoting under test.
  const std::vector<std::string> lines = gentest::Lines(gentest::ReadText(home / "ScpiCmd.csv"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "Group,Mnemonic,C/Q,Sub,Type,Range,Range/id,Trim,Initial,Res,Unit,Preset,SavRec,Backup,Error,Comment,"
            "Menu,Menu/Enum labels,VBA,");
  const std::string text = gentest::ReadText(home / "ScpiCmd.csv");
  // Inner quotes are doubled and the whole cell is enclosed, which protects the comma after -222.
  EXPECT_NE(text.find(",\"-222, \"\"Data out of range\"\"\","), std::string::npos);
  // ReadText opens the file in binary mode, so a carriage return would be seen here on every
  // platform.
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(ErsGen, TheExpandedListNamesEveryInstanceAndTheVariableListEveryVariable) {
  ASSERT_TRUE(ScpiGen::OutputScpiErsCsv(home.Path(), nullptr, ScpiGen::kVisible).empty());
  const auto rows = Rows("ScpiCmdExp.csv");
  for (int i = 1; i <= 3; ++i) {
    const std::string mnemonic = ":CALCulate:PN" + std::to_string(i) + ":X";
    ASSERT_TRUE(rows.contains(mnemonic));
    EXPECT_EQ(rows.at(mnemonic).at("VBA"), "SCPI.CALCulate.PN(" + std::to_string(i) + ").X");
  }
  // The bracketed range belongs to the list that shows a family once.
  EXPECT_FALSE(rows.contains(":CALCulate:PN[1-3]:X"));
  // Compared as raw text because this list has no titles and no comma after its last cell, which
  // ParseCsv would drop.
  EXPECT_EQ(gentest::ReadText(home / "ScpiCmdAux.csv"), "<MAXPOINTS>,\"\"\"SYSTem:LIMit\"\"\"\n");
}

TEST_F(ErsGen, TheDiagnosticListStartsAtItsNodeAndListsHiddenItems) {
  // The start node also names the files: the short form of DIAGnostic gives DiagCmd.
  ASSERT_TRUE(ScpiGen::OutputScpiErsCsv(home.Path(), tree.Root().GetChild("DIAGnostic"),
                                        ScpiGen::kVisible | ScpiGen::kHidden)
                  .empty());
  const auto rows = Rows("DiagCmd.csv");
  EXPECT_TRUE(rows.contains(":DIAGnostic:SECret"));
  EXPECT_TRUE(rows.contains(":DIAGnostic:OPEN"));
  // SYSTem lies outside the start node, so its visible leaves are not listed.
  EXPECT_FALSE(rows.contains(":SYSTem:LEVel"));
  EXPECT_TRUE(std::filesystem::exists(home / "DiagCmdExp.csv"));
}

TEST_F(ErsGen, FilteredListsHoldTheRestartingCommandsAndTheDataArrays) {
  ASSERT_TRUE(ScpiGen::OutputMeasAbortErs(home.Path()).empty());
  ASSERT_TRUE(ScpiGen::OutputSaveRecallDataArrayErs(home.Path()).empty());
  EXPECT_EQ(gentest::ReadText(home / "ScpiMeasAbortErs.csv"), "Group,Mnemonic,\n\"syst\",\":SYSTem:LEVel\",\n");
  // LEVel is under no family, so the expanded list equals the short one.
  EXPECT_EQ(gentest::ReadText(home / "ScpiMeasAbortErsExp.csv"), "Group,Mnemonic,\n\"syst\",\":SYSTem:LEVel\",\n");
  // The families' link stands for the instance it selects (the first).
  EXPECT_EQ(gentest::ReadText(home / "ScpiSaveRecallDataErs.csv"), "Group,Mnemonic,\n");
  EXPECT_EQ(gentest::ReadText(home / "ScpiSaveRecallDataErsExp.csv"), "Group,Mnemonic,\n\"calc\",\":CALCulate:PN2:X\",\n");
}

TEST_F(ErsGen, AFileThatCannotBeWrittenIsReportedAndKeepsTheOthers) {
  // Opening a file for writing fails when a folder has its name. This brings about the error
  // without depending on access rights.
  std::filesystem::create_directories(home / "ScpiCmdAux.csv");  // a folder where the file belongs
  const ScpiGen::GenFailures failures = ScpiGen::OutputScpiErsCsv(home.Path(), nullptr, ScpiGen::kVisible);
  // The one failure is for the blocked file. The two command lists must still be written.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("ScpiCmdAux.csv"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(home / "ScpiCmd.csv"));
  EXPECT_TRUE(std::filesystem::exists(home / "ScpiCmdExp.csv"));
}

}  // namespace
