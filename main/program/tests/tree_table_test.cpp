// The program's live SCPI tree against the parser's command table: every
// command number of a built root reaches a leaf with the row's directions,
// kinds and choice lists. The report (printed) says how far the tree
// reaches; later roots raise the count and may leave no mismatch.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiVar.h"
#include "check/tree_table.h"
#include "autogen/com_node.h"
#include "program/AutomationSweep.h"
#include "program/TreeCoverage.h"
#include "testing/temp_home.h"
#include "rows.h"

namespace {

tablegen::CommandTable ReadTable(const std::string& commands, const std::string& syntax = "") {
  std::istringstream c(commands), s(syntax);
  tablegen::CommandTable table;
  std::vector<std::string> errors;
  EXPECT_TRUE(tablegen::ReadCommandTable(c, "commands", s, "syntax", table, errors))
      << (errors.empty() ? "" : errors.front());
  return table;
}

TEST(TreeTable, EveryCommandNumberOfABuiltRootReachesAMatchingLeaf) {
  tree_table::Report report;
  std::string errors;
  ASSERT_TRUE(BrellStaticReg::CheckProgramTree(AUTOGEN_DATA_DIR, report, errors)) << errors;
  std::ostringstream text;
  tree_table::WriteReport(text, report);
  std::cout << text.str();
  EXPECT_TRUE(report.Mismatches().empty()) << text.str();
  EXPECT_GT(report.live, 0);
  EXPECT_EQ(report.total, 1557);
}

// Every live row binds late, from the automation root, to one member of
// the same directions and kinds; the count equals the live figure, root by
// root and in all.
TEST(TreeTable, EveryLiveRowReachesAnAutomationMember) {
  torva::test::TempHome home;
  namespace ac = brell_com_entries::autogen_scpicom;
  ASSERT_EQ(compat_com::RegisterTypeLib(
                {brell_com_entries::LIBID_TorvaLib, "TorvaLib", 1, 0, ac::RegisteredInterfaces()}, "/opt/torva"),
            S_OK);
  tree_table::Report report;
  tablegen::CommandTable table;
  std::string errors;
  ASSERT_TRUE(BrellStaticReg::CheckProgramTree(AUTOGEN_DATA_DIR, report, errors, &table)) << errors;
  const BrellAutomation::SweepReport sweep = BrellAutomation::SweepCommandRows(table, report);
  std::ostringstream text;
  BrellAutomation::WriteSweep(text, sweep, report);
  std::cout << text.str();
  EXPECT_TRUE(sweep.problems.empty()) << text.str();
  EXPECT_FALSE(report.roots.empty());
  for (const tree_table::RootCoverage& root : report.roots) {
    const auto reached = sweep.reached.find(root.root);
    EXPECT_EQ(reached == sweep.reached.end() ? 0 : reached->second, root.live) << root.root;
  }
  EXPECT_EQ(sweep.reachedAll, report.live);
  EXPECT_EQ(sweep.total, 1557);
}

// The measurement windows of DISPlay are built whole: none of their rows
// waits for a later part.
TEST(TreeTable, EveryRowOfTheMeasurementWindowsOfDisplayIsLive) {
  tree_table::Report report;
  std::string errors;
  ASSERT_TRUE(BrellStaticReg::CheckProgramTree(AUTOGEN_DATA_DIR, report, errors)) << errors;
  bool any = false;
  for (const tree_table::RowResult& row : report.rows)
    for (const char* window : {":DISPlay:PN%d:", ":DISPlay:SP%d:", ":DISPlay:FP%d:", ":DISPlay:TR%d:", ":DISPlay:AM%d:"})
      if (row.header.starts_with(window)) {
        any = true;
        EXPECT_EQ(row.state, tree_table::RowState::live) << row.header << ": " << row.problem;
      }
  EXPECT_TRUE(any);
}

// A small tree and table where each kind of disagreement shows.
class LevelLeaf : public ScpiVar_ENUM {
  void Init() override { SetEnumList(ScpiEnum("NONE"), "NONE|LOW|HIGH"); }
};
class CountLeaf : public ScpiVar_INT {
  void Init() override { SetQueryOnly(); }
};
class SampleRoot : public ScpiNode {
  void Init() override {
    Add<LevelLeaf>("LEVel");
    Add<CountLeaf>("COUNt");
  }
};
class Top : public ScpiNode {
  void Init() override { Add<SampleRoot>("SAMPle"); }
};

// Init parent first, then PostInit, as the program grows its tree.
void Grow(ScpiItem& item, bool post) {
  post ? item.PostInit() : item.Init();
  for (auto c = item.CreateIterator(); !c->IsLast(); c->Next()) Grow(*c->CurrentItem(), post);
}

struct Case {
  const char* name;
  const char* row;  // the columns after the command number
  tree_table::RowState state;
  const char* problem;  // a part of the problem text
};

class TreeTableCheck : public testing::TestWithParam<Case> {};

TEST_P(TreeTableCheck, JudgesTheRow) {
  Top top;
  Grow(top, false);
  Grow(top, true);
  const tablegen::CommandTable table = ReadTable(std::string("0\t") + GetParam().row + "\n");
  const tree_table::Report report =
      tree_table::CheckTree(table, top, [](std::string_view r) { return r == "SAMPle"; },
                            {"SAMPle:LATer", "SAMPle:SUBTree:"});
  ASSERT_EQ(report.rows.size(), 1u);
  const tree_table::RowResult& r = report.rows[0];
  EXPECT_EQ(r.state, GetParam().state) << r.problem;
  EXPECT_NE(r.problem.find(GetParam().problem), std::string::npos) << r.problem;
  EXPECT_EQ(report.live, GetParam().state == tree_table::RowState::live ? 1 : 0);
}

using enum tree_table::RowState;
INSTANTIATE_TEST_SUITE_P(
    Rows, TreeTableCheck,
    testing::Values(
        Case{"Matching", ":SAMPle:LEVel\tenum\t->enum\tNONE|LOW|HIGH\t\t\t", live, ""},
        Case{"ChoicesDiffer", ":SAMPle:LEVel\tenum\t->enum\tNONE|LOW\t\t\t", mismatch,
             "choices NONE|LOW|HIGH in the tree, NONE|LOW in the table"},
        Case{"NoCommandForm", ":SAMPle:COUNt\tint\t->int\t\t\t\t", mismatch, "no command form"},
        Case{"KindsDiffer", ":SAMPle:COUNt\t-\t->real\t\t\t\t", mismatch, "answers int in the tree, real"},
        Case{"MissingLeaf", ":SAMPle:MISSing\tint\t->int\t\t\t\t", mismatch, "no such item"},
        Case{"NodeIsNoLeaf", ":SAMPle\t-\t->int\t\t\t\t", mismatch, "not a leaf"},
        Case{"RootNotBuilt", ":OTHer:VALue\tint\t->int\t\t\t\t", pending, ""},
        Case{"LeafBuiltLater", ":SAMPle:LATer\tint\t->int\t\t\t\t", pending, ""},
        Case{"SubtreeBuiltLater", ":SAMPle:SUBTree:LEAF\tint\t->int\t\t\t\t", pending, ""},
        Case{"OnlyBelowTheLaterSubtree", ":SAMPle:SUBTree\tint\t->int\t\t\t\t", mismatch, "no such item"},
        Case{"NumberWithoutCommand", "\t-\t-\t\tmissing\t\t", noCommand, ""}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
