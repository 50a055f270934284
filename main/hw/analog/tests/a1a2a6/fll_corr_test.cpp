// The FLL correction table's lookup, over tables read from calibration
// files in a fresh instrument home.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_rig.h"
#include "hw/analog/CFllCorr.h"
#include "hw/analog/common/AnaConfig.h"

namespace {

using torva::test::BoardRig;

class FllCorrTest : public ::testing::Test {
 protected:
  CFllCorr Loaded(const torva::test::Keys& keys) {
    rig_.WriteKeys("syscal/sys/fllcal_ch1.xml", keys);
    CFllCorr table;
    table.Load(L"\\syscal\\sys\\fllcal_ch1.xml");
    return table;
  }
  BoardRig rig_;
};

TEST_F(FllCorrTest, ATableNeverLoadedGivesOneEverywhereAndSaysSo) {
  const CFllCorr table;
  const std::vector<double> f = {1e3, 1e4};
  std::vector<double> out = {0, 0};
  EXPECT_EQ(table.FactorAt(1e3), 1.0);
  EXPECT_FALSE(table.FillFactors(f, out));
  EXPECT_EQ(out, (std::vector<double>{1.0, 1.0}));
}

TEST_F(FllCorrTest, PointsGiveTheirFactorsBetweenThemTheLineOutsideOne) {
  const CFllCorr table = Loaded({{"Points", {3}}, {"Freq", {1e3, 1e4, 1e5}}, {"Kfll_BW1k", {2, 4, 8}}});
  struct Case {
    double f, factor;
  };
  for (const Case& c : {Case{1e3, 2}, Case{1e4, 4}, Case{1e5, 8}, Case{5.5e3, 3}, Case{1e5 + 1, 1}, Case{999, 1}})
    EXPECT_DOUBLE_EQ(table.FactorAt(c.f), c.factor) << c.f;
  const std::vector<double> f = {1e4, 1e6};
  std::vector<double> out(2, 0.0);
  EXPECT_TRUE(table.FillFactors(f, out));
  EXPECT_EQ(out, (std::vector<double>{4, 1}));
}

TEST_F(FllCorrTest, AOnePointTableAnswersOnlyAtItsPoint) {
  const CFllCorr table = Loaded({{"Points", {1}}, {"Freq", {1e4}}, {"Kfll_BW1k", {3}}});
  EXPECT_EQ(table.FactorAt(1e4), 3.0);
  EXPECT_EQ(table.FactorAt(1e4 + 1), 1.0);
}

TEST_F(FllCorrTest, AShorterOutputListIsRefusedAndLeftAlone) {
  const CFllCorr table = Loaded({{"Points", {2}}, {"Freq", {1e3, 1e4}}, {"Kfll_BW1k", {2, 4}}});
  const std::vector<double> f = {1e3, 1e4};
  std::vector<double> out = {7};
  EXPECT_FALSE(table.FillFactors(f, out));
  EXPECT_EQ(out, std::vector<double>{7});
}

TEST_F(FllCorrTest, CountsThatDoNotFitThrowAndLeaveTheTableDisabled) {
  rig_.WriteKeys("syscal/sys/fllcal_ch1.xml", {{"Points", {3}}, {"Freq", {1e3, 1e4}}, {"Kfll_BW1k", {2, 4, 8}}});
  CFllCorr table;
  try {
    table.Load(L"\\syscal\\sys\\fllcal_ch1.xml");
    ADD_FAILURE() << "no error";
  } catch (const AnaConfig::TagError& e) {
    EXPECT_EQ(e.key, "Freq size");
  }
  EXPECT_FALSE(table.IsEnabled());
  EXPECT_EQ(table.FactorAt(1e3), 1.0);
}

}  // namespace
