// The calibration corrections of the measurement controller over files
// written into a fresh instrument home.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board_sim.h"
#include "cal_files.h"
#include "hw/analog/CUserCorr.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/meas/CMeasCorr.h"

namespace {

using torva::test::BoardSim;
using torva::test::CalKeys;
using torva::test::CalTablesKeys;

const std::vector<double> kAxis = {1e6, 2e6, 4e6};
// Table i is the constant 1 + i / 1000, so a factor names its table.
double Marked(std::size_t i, double) { return 1.0 + static_cast<double>(i) / 1000.0; }

std::string NameOr(std::optional<std::size_t> index, std::span<const std::string> names) {
  return index ? names[*index] : std::string("none");
}

TEST(IfCorrSelectTest, ArgumentsNameTheirTable) {
  struct Case {
    int type, bandwidth, group;
    double level;
    int sub;
    const char* table;
  };
  const Case cases[] = {
      {0, 1, 0, 12.0, 0, "Low25MNoise10"},    {0, 0, 0, 45.0, 0, "Low8_5MNoise50"},
      {1, 0, 1, 30.0, 0, "High8_5MCarr30"},   {1, 2, 1, 4.9, 0, "High45MCarr0"},
      {3, 2, 2, 2.5, 1, "IfDirACLow45MAC2_5"}, {3, 3, 2, 27.0, 0, "IfDir100MAC27_5"},
      {3, 1, 2, 13.75, 2, "IfDirACHigh25MAC15"}, {3, 0, 0, 0.0, 3, "IfDir8_5MNoise0"},
      {2, 0, 0, 0.0, 0, "none"},              {3, 0, 0, 0.0, 4, "none"},
      {0, 4, 0, 0.0, 0, "none"},              {0, 0, 3, 0.0, 0, "none"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameOr(CIfCorr::TableIndex(c.type, c.bandwidth, c.group, c.level, c.sub), AnaHw::IfCorrTableNames()),
              c.table)
        << c.type << " " << c.bandwidth << " " << c.group << " " << c.level << " " << c.sub;
}

TEST(PllCorrSelectTest, GainBandwidthAndModeNameTheirTable) {
  struct Case {
    double gain, bandwidth;
    int mode;
    const char* table;
  };
  const Case cases[] = {
      {12, 2000, 1, "Kpll_10dB_BW5k_Narr"},  {50, 100, 0, "Kpll_50dB_BW100_Wide"},
      {50, 10, 0, "Kpll_50dB_BW10_Wide"},    {0, 5000, 0, "Kpll_0dB_BW10k_Wide"},
      {30, 600, 1, "Kpll_20dB_BW500_Narr"},  {30, 675, 1, "Kpll_20dB_BW1k_Narr"},
      {4.9, 2999, 0, "Kpll_0dB_BW5k_Wide"},  {10, 1000, 2, "none"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameOr(CPllCorr::TableIndex(c.gain, c.bandwidth, c.mode), AnaHw::PllCorrTableNames()), c.table)
        << c.gain << " " << c.bandwidth << " " << c.mode;
}

class MeasCorrFileTest : public ::testing::Test {
 protected:
  const wchar_t* Write(const CalKeys& keys) {
    torva::test::WriteXmlDb(sim_.Home() / "syscal" / "sys" / "cal.xml", keys);
    CloseAnaConfigFile(kFile);
    return kFile;
  }
  template <class Corr>
  std::string LoadError(Corr& corr, const CalKeys& keys) {
    try {
      corr.Load(Write(keys));
    } catch (const AnaConfig::TagError& e) {
      return e.key;
    }
    return "loaded";
  }
  static constexpr const wchar_t* kFile = L"\\syscal\\sys\\cal.xml";
  BoardSim sim_;
};

TEST_F(MeasCorrFileTest, ASelectedTableGivesItsFactorsAndAnUnknownSelectionKeepsIt) {
  CIfCorr corr;
  corr.Load(Write(CalTablesKeys(kAxis, AnaHw::IfCorrTableNames(), Marked)));
  EXPECT_EQ(corr.Value(2e6), 1.0) << "nothing selected";
  ASSERT_TRUE(corr.Select(0, 1, 0, 12.0, 0));
  EXPECT_DOUBLE_EQ(corr.Value(2e6), 1.023);
  EXPECT_FALSE(corr.Select(2, 1, 0, 12.0, 0));
  EXPECT_DOUBLE_EQ(corr.Value(2e6), 1.023);
  double value = 0;
  EXPECT_TRUE(corr.GetValue(3, 0, 0, 0.0, 2e6, value));
  EXPECT_DOUBLE_EQ(value, 1.176) << "IfDir 8_5M Noise0 is table 176";
  EXPECT_DOUBLE_EQ(corr.Value(2e6), 1.023) << "GetValue keeps the selection";
}

// Lookups: between points the straight line; outside the axis the IF and
// RF tables hold the end factor, the PLL table gives 1.0.
TEST_F(MeasCorrFileTest, LookupsInterpolateAndTreatTheEdgesByKind) {
  auto ramp = [](std::size_t, double f) { return f / 1e6; };
  CIfCorr ifCorr;
  ifCorr.Load(Write(CalTablesKeys(kAxis, AnaHw::IfCorrTableNames(), ramp)));
  ifCorr.Select(0, 0, 0, 0.0, 0);
  CPllCorr pll;
  pll.Load(Write(CalTablesKeys(kAxis, AnaHw::PllCorrTableNames(), ramp)));
  pll.Select(0, 5000, 0);
  CRfCorr rf;
  rf.Load(Write(CalTablesKeys(kAxis, AnaHw::RfCorrTableNames(), ramp)));
  rf.Select(1, 2, 0);
  struct Case {
    double f, ifFactor, pllFactor;
  };
  for (const Case& c : {Case{5e5, 1, 1}, Case{1e6, 1, 1}, Case{1.5e6, 1.5, 1.5}, Case{3e6, 3, 3}, Case{4e6, 4, 4},
                        Case{9e6, 4, 1}}) {
    EXPECT_DOUBLE_EQ(ifCorr.Value(c.f), c.ifFactor) << c.f;
    EXPECT_DOUBLE_EQ(rf.Value(c.f), c.ifFactor) << c.f;
    EXPECT_DOUBLE_EQ(pll.Value(c.f), c.pllFactor) << c.f;
  }
  EXPECT_DOUBLE_EQ(rf.MinValue(), 1.0);
  const std::vector<double> f = {5e5, 3e6};
  std::vector<double> out(2, 0.0), shortOut(1, 7.0);
  EXPECT_TRUE(pll.Apply(f, out));
  EXPECT_EQ(out, (std::vector<double>{1.0, 3.0}));
  EXPECT_FALSE(pll.Apply(f, shortOut));
  EXPECT_EQ(shortOut, std::vector<double>{7.0});
}

TEST_F(MeasCorrFileTest, ABadFileNamesTheTagAndLeavesTheCorrectionAtOne) {
  auto withPoints = [](CalKeys keys, double points) {
    keys[0].second = {points};
    return keys;
  };
  const CalKeys ifKeys = CalTablesKeys(kAxis, AnaHw::IfCorrTableNames(), Marked);
  const CalKeys rfKeys = CalTablesKeys(kAxis, AnaHw::RfCorrTableNames(), Marked);
  CalKeys shortTable = ifKeys;
  shortTable[5].second.pop_back();
  CalKeys shortFreq = rfKeys;
  shortFreq[1].second.pop_back();
  CalKeys missing = ifKeys;
  missing.erase(missing.begin() + 2);
  CalKeys emptyKey = rfKeys;
  emptyKey[3].second.clear();
  CIfCorr ifCorr;
  CRfCorr rf;
  EXPECT_EQ(LoadError(ifCorr, withPoints(ifKeys, 0)), "Points");
  EXPECT_EQ(LoadError(rf, withPoints(rfKeys, 0)), "Points size");
  EXPECT_EQ(LoadError(ifCorr, shortTable), ifKeys[5].first + " size");
  EXPECT_EQ(LoadError(rf, shortFreq), "Freq size");
  EXPECT_EQ(LoadError(ifCorr, missing), "Low8_5MNoise0");
  EXPECT_EQ(LoadError(rf, emptyKey), rfKeys[3].first);
  ifCorr.Select(0, 0, 0, 0.0, 0);
  rf.Select(0, 0, 0);
  EXPECT_EQ(ifCorr.Value(2e6), 1.0);
  EXPECT_EQ(rf.Value(2e6), 1.0);
  EXPECT_EQ(rf.MinValue(), 1.0);
}

// The revision-A layout reads no 100 MHz and no AC-path tables; the
// default layout needs the 100 MHz ones. The direct paths' AC settings are
// never read.
TEST_F(MeasCorrFileTest, TheRevisionALayoutReadsFewerTables) {
  const auto names = AnaHw::IfCorrTableNames();
  auto revisionAKeys = [&](std::size_t i) {
    const std::string& n = names[i];
    return n.find("100M") == std::string::npos && n.rfind("IfDirAC", 0) != 0 &&
           !(n.rfind("IfDir", 0) == 0 && n.find("AC", 5) != std::string::npos);
  };
  const CalKeys keys = CalTablesKeys(kAxis, names, Marked, revisionAKeys);
  CIfCorr byDefault;
  EXPECT_EQ(LoadError(byDefault, keys), "Low100MNoise0");
  CIfCorr revisionA;
  revisionA.SetLayout(1);
  EXPECT_EQ(LoadError(revisionA, keys), "loaded");
  ASSERT_TRUE(revisionA.Select(0, 3, 0, 0.0, 0));
  EXPECT_EQ(revisionA.Value(2e6), 1.0);
  ASSERT_TRUE(revisionA.Select(0, 2, 0, 0.0, 0));
  EXPECT_DOUBLE_EQ(revisionA.Value(2e6), 1.044);
  CRfCorr rf;
  rf.SetLayout(1);
  EXPECT_EQ(LoadError(rf, CalTablesKeys(kAxis, AnaHw::RfCorrTableNames(), Marked,
                                        [](std::size_t i) { return i < 24; })),
            "loaded");
  rf.Select(3, 1, 1);
  EXPECT_EQ(rf.Value(2e6), 1.0);
}

TEST(UserCorrValueTest, FactorsInterpolateHoldAtTheEndsAndAreOneWithoutATable) {
  CUserCorr corr(1001);
  const std::vector<double> f = {1e9, 3e9};
  std::vector<double> out(2, 0.0);
  EXPECT_FALSE(corr.Apply(f, out));
  EXPECT_EQ(out, (std::vector<double>{1.0, 1.0}));
  ASSERT_TRUE(corr.SetData({1e9, 10.0, 2e9, 20.0}));
  struct Case {
    double f, factor;
  };
  for (const Case& c : {Case{5e8, 10}, Case{1e9, 10}, Case{1.5e9, 55}, Case{2e9, 100}, Case{9e9, 100}})
    EXPECT_DOUBLE_EQ(corr.Value(c.f), c.factor) << c.f;
  EXPECT_TRUE(corr.Apply(f, out));
  EXPECT_EQ(out, (std::vector<double>{10.0, 100.0}));
}

}  // namespace
