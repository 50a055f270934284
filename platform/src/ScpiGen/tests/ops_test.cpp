// The per-kind text operations: which arguments each mode takes in each
// direction, and how names are drawn.
#include <gtest/gtest.h>

#include <string>

#include "ScpiGen/ScpiOps.h"
#include "gen_test_support.h"
#include "testing/asserts.h"

namespace {

// "<kind>:%s" per value leaf.
class KindOp final : public ScpiGen::BaseArgStrOp {
 public:
  // The separator ", " joins the arguments of a method. It also stands next to arguments that the
  // mode leaves empty.
  KindOp(bool query, int mode) : BaseArgStrOp(query, mode, ", ") {}

 protected:
  // The number is the leaf's type as the code counts it. In the expected texts 1 is the integer
  // leaf, 2 the real and 4 the string. The %s is where the base class puts the argument's name.
  std::string Format(const ScpiItem& leaf) const override { return std::to_string(leaf.GetType()) + ":%s"; }
};

struct OpCase {
  const char* name;
  const char* item;  // a method M (two parameters, one result) or a leaf V
  bool query;
  int mode;
  const char* text;
};

class ArgOps : public ::testing::TestWithParam<OpCase> {
 protected:
  // A and B come before MarkParametersSetOnly and are parameters, R comes after it and is the
  // result.
  void SetUp() override {
    auto& m = tree.Root().Add<gentest::Method>("M");
    m.Add<gentest::IntLeaf>("A");
    m.Add<gentest::RealLeaf>("B");
    m.MarkParametersSetOnly();
    m.Add<gentest::StrLeaf>("R");
    tree.Root().Add<gentest::RealLeaf>("V");
    tree.Start();
  }
  gentest::Tree tree;
};

TEST_P(ArgOps, TakeTheirArgumentsAndNumberParametersAndResponsesApart) {
  const OpCase& c = GetParam();
  EXPECT_EQ(KindOp(c.query, c.mode).Apply(*tree.Root().GetChild(c.item)), c.text);
}

// Mode 1 takes what is pushed, 2 what is popped and 3 both. As a command, R is simply the third
// parameter, par3data. As a query it starts the response numbering at resp1data. An argument not
// taken leaves its place empty but keeps the separators, hence ", , " for a popped command.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArgOps,
    ::testing::Values(OpCase{"EveryCommand", "M", false, 3, "1:par1data, 2:par2data, 4:par3data"},
                      OpCase{"EveryQuery", "M", true, 3, "1:par1data, 2:par2data, 4:resp1data"},
                      OpCase{"PushedCommand", "M", false, 1, "1:par1data, 2:par2data, 4:par3data"},
                      OpCase{"PushedQuery", "M", true, 1, "1:par1data, 2:par2data, "},
                      OpCase{"PoppedCommand", "M", false, 2, ", , "},
                      OpCase{"PoppedQuery", "M", true, 2, ", , 4:resp1data"},
                      OpCase{"LeafPushedCommand", "V", false, 1, "2:par1data"},
                      OpCase{"LeafPushedQuery", "V", true, 1, ""},
                      OpCase{"LeafPoppedQuery", "V", true, 2, "2:resp1data"},
                      OpCase{"LeafPoppedCommand", "V", false, 2, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ArgOpModes, AModeOutsideOneToThreeIsAFaultAndTakesNothing) {
  gentest::Tree tree;
  auto& v = tree.Root().Add<gentest::RealLeaf>("V");
  tree.Start();
  // Records the assertion that mode 4 raises, so that the test can look for its text.
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(KindOp(false, 4).Apply(v), "");
  EXPECT_TRUE(asserts.Saw("argument selection outside pushed, popped and every"));
}

class TypeColumn final : public ScpiGen::BaseGetStrOp {
 protected:
  // Leaves the text alone for other kinds, which shows the dash it was preset with.
  void Kind(const ScpiItem& leaf, std::string& text) const override {
    if (leaf.GetType() == ScpiItem::T_REAL) text = "real";
  }
};

TEST(ColumnOps, AKindWithoutARuleKeepsTheDashAndAMethodJoinsItsArguments) {
  gentest::Tree tree;
  auto& m = tree.Root().Add<gentest::Method>("M");
  m.Add<gentest::RealLeaf>("A");
  m.Add<gentest::StrLeaf>("B");
  tree.Root().Add<gentest::Method>("EMPTy");
  tree.Start();
  EXPECT_EQ(TypeColumn().Apply(*m.GetChild("A")), "real");
  EXPECT_EQ(TypeColumn().Apply(*m.GetChild("B")), " -");
  // The arguments' cells are joined by a line break, and the string argument keeps its dash as a
  // line of its own.
  EXPECT_EQ(TypeColumn().Apply(m), "real\n -");
  // A method without arguments gives an empty cell, not a dash.
  EXPECT_EQ(TypeColumn().Apply(*tree.Root().GetChild("EMPTy")), "");
}

}  // namespace
