// The array leaf base on a small tree of its own: a point count published
// under a size-variable name and an array whose owner may hold another
// count than the variable says. A query never ends in a broken invariant
// (the test fails on any report): it answers the owner's real values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiTables.h"
#include "base/UiSecurity.h"
#include "ui/scpi/SizeVarNames.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace {

constexpr const char* kVar = "CALC_TEST1_POIN";

class Points : public brell_ScpiVar<ScpiVar_INT> {
 public:
  void Init() override {
    value_ = default_ = 4;
    min_ = 1;
    max_ = 8;
    RegisterScpiVarName(kVar, this);
  }
};

// The owner's values move in at Update and out at Apply.
class OwnedArray : public brell_ScpiVar<ScpiVar_ARRAY> {
 public:
  void Init() override { SetSizeVar(kVar); }
  void Apply() override { applied = Elements(); }
  void Update() override { Elements().assign(owner.begin(), owner.end()); }
  std::vector<double> owner;
  std::vector<double> applied;
};

class Node : public ScpiNode {
 public:
  void Init() override {
    points = &Add<Points>("POINts");
    data = &Add<OwnedArray>("DATA");
  }
  Points* points = nullptr;
  OwnedArray* data = nullptr;
};

void Grow(ScpiItem& item, bool post) {
  post ? item.PostInit() : item.Init();
  for (auto c = item.CreateIterator(); !c->IsLast(); c->Next()) Grow(*c->CurrentItem(), post);
}

class ArrayLeafTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Grow(node_, false);
    Grow(node_, true);
  }
  std::vector<double> Query() {
    ScpiArgs args;
    node_.data->Query(args);
    ScpiArray values;
    args >> values;
    return {values.begin(), values.end()};
  }
  // The error code of a set, 0 when it took the values.
  int Set(size_t count) {
    ScpiArgs args;
    args << ScpiArray(count, 7.0);
    try {
      node_.data->Set(args);
    } catch (const ScpiException& e) {
      return e.code;
    }
    node_.data->Apply();
    return 0;
  }
  Node node_;
};

TEST_F(ArrayLeafTest, AQueryAnswersTheOwnersValuesEvenWhenTheCountsDisagree) {
  const std::vector<std::vector<double>> owners = {{1, 2, 3, 4}, {1, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {}};
  for (const std::vector<double>& owner : owners) {
    node_.data->owner = owner;
    EXPECT_EQ(Query(), owner);
  }
  // And a set afterwards is sized by the variable again.
  EXPECT_EQ(Set(4), 0);
  EXPECT_EQ(node_.data->applied, std::vector<double>(4, 7.0));
}

TEST_F(ArrayLeafTest, ASetMustBringTheVariablesCount) {
  struct Row {
    long points;
    size_t count;
    int code;
  };
  const Row rows[] = {
      {4, 3, ScpiMgr::kScpiMissingParameter}, {4, 5, ScpiMgr::kScpiParameterNotAllowed}, {4, 4, 0},
      {8, 8, 0},                              {8, 4, ScpiMgr::kScpiMissingParameter},    {1, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.points << " points, " << row.count << " values");
    ScpiArgs points;
    points << row.points;
    node_.points->Set(points);
    node_.data->applied.clear();
    EXPECT_EQ(Set(row.count), row.code);
    EXPECT_EQ(node_.data->applied.size(), row.code ? 0u : row.count);
  }
}

TEST_F(ArrayLeafTest, NoSecurityLevelHidesAnArray) {
  for (int level : {0, 1, 3}) {
    UiUtil::SetSecurityLevel(level);
    EXPECT_FALSE(node_.data->IsSecured()) << level;
    EXPECT_EQ(node_.points->IsSecured(), level == 3) << level;
  }
  UiUtil::SetSecurityLevel(0);
}

// The names the sweep-points leaves publish and the arrays look up.
TEST(SizeVarNames, EveryModeHasItsName) {
  const std::pair<std::string, const char*> rows[] = {
      {PnPointsSizeName(1), "SENS_PN1_SWE_POIN"},
      {SpPointsSizeName(1), "SENS_SP1_SWE_POIN"},
      {FpPointsSizeName(1), "SOUR_FP1_SWE_POIN"},
      {FpPointsSizeNameX3(1), "SOUR_FP1_SWE_POIN_x3"},
      {TrWidePointsSizeName(1), "SENS_TR1_WIDE_SWE_POIN"},
      {TrNarrowPointsSizeName(2), "SENS_TR2_NARR_SWE_POIN"},
      {TrNarrowPointsSizeNameX3(1), "SENS_TR1_NARR_SWE_POIN_x3"},
      {AmPointsSizeName(1), "SENS_AM1_SWE_POIN"},
      {BbPointsSizeName(1), "SENS_BB1_SWE_POIN"},
      {UserPointsSizeName(1, 3), "CALC_USER1_TRAC3_DATA_POIN"},
  };
  for (const auto& [name, expected] : rows) EXPECT_EQ(name, expected);
}

}  // namespace
