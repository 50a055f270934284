// The generators' tree walk: selection, instance modes, links, and the
// path and name texts the writers are built from.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ScpiGen/ScpiTraverser.h"
#include "gen_test_support.h"
#include "testing/asserts.h"

namespace {

using gentest::Family;
using gentest::Node;

// Records each hook as "enter X", "leaf X", "leave X" with the path text
// (links keep their names) and the visited item's own name.
class Recorder : public ScpiGen::ScpiTraverser {
 public:
  // The walk starts here and not in the base constructor, because virtual calls made there would
  // not yet reach the hooks of this class.
  Recorder(ScpiItem* start, int flags, bool instances) : ScpiTraverser(start, flags, instances) { Run(); }
  std::vector<std::string> events;

 protected:
  // The star marks the places where a family's index belongs. The key after the equals sign is
  // that of the item reached, which differs from the path when a link was followed.
  void VisitLeaf(ScpiItem& item) override { events.push_back("leaf " + GetPathText("*") + " = " + item.GetKey()); }
  void EnterNode(ScpiItem& item) override { events.push_back("enter " + GetPathText("*") + " = " + item.GetKey()); }
  void LeaveNode(ScpiItem& item) override { events.push_back("leave " + item.GetKey()); }
};

// Texts taken at the one leaf of the walk.
class LeafTexts : public ScpiGen::ScpiTraverser {
 public:
  // Calls Run() in its own constructor so that VisitLeaf below is the one called.
  LeafTexts(ScpiItem* start, bool instances) : ScpiTraverser(start, ScpiGen::kVisible, instances) { Run(); }
  std::vector<std::string> texts;

 protected:
  void VisitLeaf(ScpiItem&) override {
    std::string counts;
    for (int c : GetSuffixCounts()) counts += std::to_string(c) + " ";
    // The tests rely on this order, and on the automation path being last, which they read with
    // back(). A further leaf would replace the texts, so the walks here reach just one.
    texts = {GetPathText(""), GetPathText("*"), GetPathText("%d"), GetIdent("FCOD_"), counts, GetVbaPath()};
  }
};

class TraverserTest : public ::testing::Test {
 protected:
  gentest::Tree tree;
};

TEST_F(TraverserTest, ALeafAsStartItemIsVisitedOnceWithItsAncestorsOnThePath) {
  auto& calc = tree.Root().Add<Node>("CALCulate");
  auto& level = calc.Add<gentest::RealLeaf>("LEVel");
  tree.Start();
  Recorder walk(&level, ScpiGen::kVisible, false);
  // The ancestor shows in the path but gets no enter or leave event, since the walk did not start
  // there.
  EXPECT_EQ(walk.events, (std::vector<std::string>{"leaf :CALCulate:LEVel = LEVel"}));
}

TEST_F(TraverserTest, AFamilyIsOneLinkOrEveryInstanceAndItsSelectorOnlyWithLowerCaseSelection) {
  auto& calc = tree.Root().Add<Node>("CALCulate");
  for (Node* pn : Family<Node>(calc, "PN", 2)) pn->Add<gentest::RealLeaf>("X");
  tree.Start();
  Recorder once(&tree.Root(), ScpiGen::kVisible, false);
  // The root adds nothing to the path, which leaves two spaces in its event. PN is visited once
  // through its link, which leads to PN1, so the path has no number while the item's key has one.
  EXPECT_EQ(once.events, (std::vector<std::string>{"enter  = SCPI", "enter :CALCulate = CALCulate",
                                                    "enter :CALCulate:PN* = PN1", "leaf :CALCulate:PN*:X = X",
                                                    "leave PN1", "leave CALCulate", "leave SCPI"}));
  Recorder each(&calc, ScpiGen::kVisible, true);
  // With instances on, the path takes the names PN1 and PN2 themselves, and the star still follows
  // because they belong to a family.
  EXPECT_EQ(each.events, (std::vector<std::string>{"enter :CALCulate = CALCulate", "enter :CALCulate:PN1* = PN1",
                                                    "leaf :CALCulate:PN1*:X = X", "leave PN1",
                                                    "enter :CALCulate:PN2* = PN2", "leaf :CALCulate:PN2*:X = X",
                                                    "leave PN2", "leave CALCulate"}));
  // The selector #PN appears with kLower and comes before the family's link. It is a leaf, so it
  // stands directly after the entry into CALCulate.
  Recorder selector(&calc, ScpiGen::kVisible | ScpiGen::kLower, false);
  EXPECT_EQ(selector.events.at(1), "leaf :CALCulate:#PN = #PN");
}

TEST_F(TraverserTest, ALinkToTheSecondInstanceVisitsItsSubtree) {
  auto& calc = tree.Root().Add<Node>("CALCulate");
  for (Node* pn : Family<Node>(calc, "PN", 3)) pn->Add<gentest::RealLeaf>("X");
  tree.Start();
  (Scpi("CALCulate:#PN") << 2L).Command();
  // The command above set the selector to 2, so the link now leads to PN2. The path text stays the
  // same, and only the key shows the change.
  Recorder walk(&calc, ScpiGen::kVisible, false);
  EXPECT_EQ(walk.events.at(1), "enter :CALCulate:PN* = PN2");
}

TEST_F(TraverserTest, AChainOfLinksIsVisitedAsItsTargetUnderTheFirstLinksName) {
  auto& real = tree.Root().Add<Node>("REAL");
  real.Add<gentest::RealLeaf>("X");
  // A link to REAL, which is itself the target of the next link, so ALIas reaches REAL in two
  // steps.
  auto& middle = tree.Root().Add<ScpiLink>("MIDDle", &real);
  tree.Root().Add<ScpiLink>("ALIas", &middle);
  tree.Start();
  Recorder walk(&tree.Root(), ScpiGen::kVisible, false);
  // REAL is visited three times, under its own name and under two links. The key is REAL even for
  // ALIas, so the chain is followed to its end and not just to MIDDle. The children come in name
  // order.
  EXPECT_EQ(walk.events, (std::vector<std::string>{"enter  = SCPI", "enter :ALIas = REAL", "leaf :ALIas:X = X",
                                                    "leave REAL", "enter :MIDDle = REAL", "leaf :MIDDle:X = X",
                                                    "leave REAL", "enter :REAL = REAL", "leaf :REAL:X = X",
                                                    "leave REAL", "leave SCPI"}));
}

// The leaf names are expected in the order of the walk, not the order of adding.
struct SelectCase {
  const char* name;
  int flags;
  std::vector<std::string> leaves;
};

class TraverserSelect : public ::testing::TestWithParam<SelectCase> {};

TEST_P(TraverserSelect, FlagsChooseByFirstLetterAndHiddenBit) {
  gentest::Tree tree;
  tree.Root().Add<gentest::RealLeaf>("SHOWn");
  tree.Root().Add<gentest::RealLeaf>("HIDDen").SetHidden();
  tree.Root().Add<gentest::RealLeaf>("internal");
  tree.Start();
  Recorder walk(&tree.Root(), GetParam().flags, false);
  std::vector<std::string> leaves;
  // Keeps the leaf events and cuts out the key after the last space: "leaf :SHOWn = SHOWn" gives
  // SHOWn.
  for (const std::string& e : walk.events)
    if (e.starts_with("leaf ")) leaves.push_back(e.substr(e.rfind(' ') + 1));
  EXPECT_EQ(leaves, GetParam().leaves);
}

// The flags add up: 1 visible, 2 hidden, 4 lower case, so 5 takes SHOWn and internal but not
// HIDDen. Upper-case letters sort before lower-case ones, which puts internal last.
INSTANTIATE_TEST_SUITE_P(Rows, TraverserSelect,
                         ::testing::Values(SelectCase{"Visible", 1, {"SHOWn"}},
                                           SelectCase{"VisibleAndHidden", 3, {"HIDDen", "SHOWn"}},
                                           SelectCase{"VisibleAndLower", 5, {"SHOWn", "internal"}},
                                           SelectCase{"All", 7, {"HIDDen", "SHOWn", "internal"}},
                                           // The start item passes the selection too: a visible
                                           // root is not entered without flag 1.
                                           SelectCase{"HiddenOnly", 2, {}}, SelectCase{"LowerOnly", 4, {}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(TraverserTest, PathTextsOfALeafUnderTwoFamilies) {
  auto& calc = tree.Root().Add<Node>("CALCulate");
  for (Node* pn : Family<Node>(calc, "PN", 3))
    for (Node* trace : Family<Node>(*pn, "TRACe", 4)) trace->Add<gentest::ArrayLeaf>("DATA");
  tree.Start();
  ScpiItem* data = FindScpiNodeByPath("CALCulate:PN:TRACe:DATA");
  // Stops here if the path without numbers does not resolve, before the walks over the same
  // families.
  ASSERT_NE(data, nullptr);
  // Started at TRACe's index link below the instance PN1: the ancestors on
  // the path are the items themselves, an instance with its family's count.
  LeafTexts once(calc.GetChild("PN1")->GetChild("TRACe"), false);
  // PN1 keeps its number and still gets the mark, giving PN1*, while TRACe was reached by its link
  // and has the mark alone. The counts 3 and 4 come from both levels. The automation path shows
  // ranges because instances are off.
  EXPECT_EQ(once.texts, (std::vector<std::string>{
                            ":CALCulate:PN1:TRACe:DATA", ":CALCulate:PN1*:TRACe*:DATA", ":CALCulate:PN1%d:TRACe%d:DATA",
                            "FCOD_SCPI_CALCulate_PN1_TRACe_DATA", "3 4 ", "SCPI.CALCulate.PN(1-3).TRACe(1-4).DATA"}));
  LeafTexts whole(&tree.Root(), false);
  // From the root both levels are links, so no number is left in the names, and the %d form can
  // serve as a format for any instance.
  EXPECT_EQ(whole.texts, (std::vector<std::string>{
                             ":CALCulate:PN:TRACe:DATA", ":CALCulate:PN*:TRACe*:DATA", ":CALCulate:PN%d:TRACe%d:DATA",
                             "FCOD_SCPI_CALCulate_PN_TRACe_DATA", "3 4 ", "SCPI.CALCulate.PN(1-3).TRACe(1-4).DATA"}));
  // With instances on, the automation path takes the numbers of the ancestors, PN3 and TRACe2, in
  // place of the ranges.
  LeafTexts instance(calc.GetChild("PN3")->GetChild("TRACe2")->GetChild("DATA"), true);
  EXPECT_EQ(instance.texts.back(), "SCPI.CALCulate.PN(3).TRACe(2).DATA");
}

TEST_F(TraverserTest, MethodsNameTheirFormsAndArgumentsInTheAutomationPath) {
  auto& both = tree.Root().Add<gentest::Method>("FETCh");
  both.Add<gentest::StrLeaf>("name");
  // Has to stand between the two arguments: name becomes a parameter and VALue the result, so the
  // method has both a command and a query form.
  both.MarkParametersSetOnly();
  both.Add<gentest::RealLeaf>("VALue");
  auto& query = tree.Root().Add<gentest::Method>("COUNt_Q");
  tree.Root().Add<gentest::Method>("ABORt");
  tree.Start();
  // Makes COUNt_Q a query without a command form. Its name has the ending already, so the path
  // must not add another.
  query.SetQueryOnly();
  auto& fetch = both;
  std::vector<std::string> paths;
  for (ScpiItem* start : std::vector<ScpiItem*>{tree.Root().GetChild("ABORt"), &fetch, tree.Root().GetChild("COUNt_Q")}) {
    LeafTexts texts(start, false);
    paths.push_back(texts.texts.back());
  }
  // The bracketed [_Q] stands for a method with both forms. A method without arguments keeps the
  // space after its name.
  EXPECT_EQ(paths, (std::vector<std::string>{"SCPI.ABORt ", "SCPI.FETCh[_Q] name, VALue", "SCPI.COUNt_Q "}));
}

struct NameCase {
  const char* name;
  const char* item;
  const char* suffix;
  const char* fileBase;
};

class FileBaseNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileBaseNames, ShortFormCapitalisedThenTheSuffix) {
  // A bare node is enough, since the file name depends on the item's name and the suffix, so no
  // tree is set up.
  gentest::Node node;
  node.SetSourceInfo("", GetParam().item);
  EXPECT_EQ(ScpiGen::MakeFileBase(node, GetParam().suffix), GetParam().fileBase);
}

// Lower-case letters are dropped from the name, digits stay, and what is left gets one leading
// capital: TRACe12 gives TRAC12 and then Trac12. The suffix is capitalised and added, so
// DIAGnostic with cmd gives DiagCmd.
INSTANTIATE_TEST_SUITE_P(Rows, FileBaseNames,
                         ::testing::Values(NameCase{"Root", "SCPI", "cmd", "ScpiCmd"},
                                           NameCase{"RootCom", "SCPI", "com", "ScpiCom"},
                                           NameCase{"RootErr", "SCPI", "err", "ScpiErr"},
                                           NameCase{"Diagnostic", "DIAGnostic", "cmd", "DiagCmd"},
                                           NameCase{"Common", "IEEE4882", "cmd", "Ieee4882Cmd"},
                                           NameCase{"Numbered", "TRACe12", "", "Trac12"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(GenNames, MemberNamesQuotesBracketsAndBanner) {
  gentest::Tree tree;
  // The number of a family instance is its index and is cut from the member name. MARKer2 below
  // was added as a single node, so its 2 is part of the name and stays.
  auto traces = Family<Node>(tree.Root(), "TRACe", 2);
  auto& own = tree.Root().Add<Node>("MARKer2");
  EXPECT_EQ(ScpiGen::GetMemberName(*traces[1]), "TRACe");
  EXPECT_EQ(ScpiGen::GetMemberName(own), "MARKer2");
  // The inner quote is not doubled here, unlike in the cells of the CSV lists.
  EXPECT_EQ(ScpiGen::QuoteText("a\"b"), "\"a\"b\"");
  // The second argument holds the opening and the closing character.
  EXPECT_EQ(ScpiGen::EncloseText("x", "[]"), "[x]");
  EXPECT_EQ(ScpiGen::EncloseText("x", "<>"), "<x>");
  std::ostringstream banner;
  ScpiGen::WriteGeneratedBanner(banner);
  EXPECT_EQ(banner.str(),
            "//-------------------------------------------------//\n"
            "// This file is automatically generated by ScpiMgr //\n"
            "//-------------------------------------------------//\n");
}

TEST(GenNames, AWalkWithoutAStartItemIsAFaultThatVisitsNothing) {
  // Stands before the walk because the walk runs inside the constructor of Recorder, where the
  // assertion is raised.
  torva::test::ExpectAsserts asserts;
  Recorder walk(nullptr, ScpiGen::kVisible, false);
  EXPECT_TRUE(walk.events.empty());
  EXPECT_TRUE(asserts.Saw("traverser started at no item"));
}

}  // namespace
