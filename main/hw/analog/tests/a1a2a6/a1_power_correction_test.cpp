// The A1 power correction's arithmetic and its refusal of tables it
// cannot use, on the handler's correction object.
#include <gtest/gtest.h>

#include <cmath>

#include "hw/analog/a21dsp/CA1PowCorr.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/CA1PowCorrData.h"
#include "testing/row_names.h"

namespace {

// A usable set: linear linearisation, no temperature effect, one flat
// frequency table for 0 dB.
CA1PowCorrData Usable() {
  CA1PowCorrData d;
  d.m_K = 2.0;
  d.m_nOffset05 = 100;
  d.m_nOffset20 = 50;
  d.m_vPoref = {0, 10, 20, 30, 40};
  d.m_vPiref = {0, 10, 20, 30, 40};
  d.m_vTempPwr = {0, 10, 20};
  d.m_vTempTemp = {0, 50};
  d.m_vTC = {{0, 0, 0}, {0, 0, 0}};
  d.m_vF = {{1e6, 2e6}};
  d.m_vP = {{0, 0}};
  d.m_mAtt = {{0, 0}};
  return d;
}

HRESULT Send(CA1PowCorr& corr, const CA1PowCorrData& d) {
  const A1PowCorrFlat flat(d);
  return corr.SetTables(flat.Words());
}

TEST(A1PowCorrTest, NothingConvertsBeforeTheFirstTables) {
  CA1PowCorr corr;
  double out = 7;
  EXPECT_EQ(corr.AdcToInputPower(1000, 0, &out), ANA_E_FAIL);
  EXPECT_EQ(corr.GetPowerW(1000, 0, 20, 1e6, 0, &out), ANA_E_FAIL);
  EXPECT_EQ(out, 7);
}

TEST(A1PowCorrTest, AReadingAtOrBelowTheZeroCountIsMinus50Dbm) {
  CA1PowCorr corr;
  ASSERT_EQ(Send(corr, Usable()), ANA_S_OK);
  double out = 0;
  EXPECT_EQ(corr.AdcToInputPower(100, 0, &out), ANA_S_OK);
  EXPECT_EQ(out, -50.0);
  EXPECT_EQ(corr.AdcToInputPower(50, 1, &out), ANA_S_OK);
  EXPECT_EQ(out, -50.0);
  EXPECT_EQ(corr.AdcToInputPower(250, 1, &out), ANA_S_OK);
  EXPECT_NEAR(out, 20 * std::log10(100.0), 1e-9) << "(250 - 50) / K";
}

struct ParabolaCase {
  std::vector<double> poref;
  std::vector<int32_t> piref;
  double y;
  double expected;
};

class A1ParabolaTest : public ::testing::TestWithParam<ParabolaCase> {};

// Above the third point a five-point table uses points 2, 3, 4; a
// four-point table always 0, 1, 2 (its last point never counts).
TEST_P(A1ParabolaTest, ThePointsOfTheParabolaStartAtAnEvenIndex) {
  const ParabolaCase& c = GetParam();
  CA1PowCorrData d = Usable();
  d.m_vPoref = c.poref;
  d.m_vPiref = c.piref;
  d.m_nOffset05 = 0;
  CA1PowCorr corr;
  ASSERT_EQ(Send(corr, d), ANA_S_OK);
  double out = 0;
  ASSERT_EQ(corr.AdcToInputPower(std::pow(10.0, c.y / 20.0), 0, &out), ANA_S_OK);
  EXPECT_NEAR(out, c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Points, A1ParabolaTest,
                         ::testing::Values(ParabolaCase{{0, 10, 20, 30, 40}, {0, 10, 20, 40, 80}, 35, 57.5},
                                           ParabolaCase{{0, 10, 20, 30, 40}, {0, 10, 20, 40, 80}, 5, 5},
                                           ParabolaCase{{0, 10, 20, 30}, {0, 10, 20, 40}, 35, 35},
                                           ParabolaCase{{0, 10, 20, 30, 40, 50, 60}, {0, 10, 20, 30, 40, 60, 100},
                                                        70, 160}), torva::test::RowName());

TEST(A1PowCorrTest, TheTemperatureStepIsTakenAsFiveDbWhateverTheAxisSays) {
  CA1PowCorrData d = Usable();
  d.m_vTC = {{0, 1, 5}, {0, 1, 5}};
  CA1PowCorr corr;
  ASSERT_EQ(Send(corr, d), ANA_S_OK);
  double out = 0;
  ASSERT_EQ(corr.CorrectTemperature(5.0, 20.0, &out), ANA_S_OK);
  EXPECT_DOUBLE_EQ(out, 4.0) << "the second column's value, not the midpoint";
}

TEST(A1PowCorrTest, TemperaturesOutsideTheAxisExtrapolateFromTheEdgeRows) {
  CA1PowCorrData d = Usable();
  d.m_vTempTemp = {0, 10};
  d.m_vTC = {{0, 0, 0}, {1, 1, 1}};
  CA1PowCorr corr;
  ASSERT_EQ(Send(corr, d), ANA_S_OK);
  double out = 0;
  EXPECT_EQ(corr.CorrectTemperature(0.0, -10.0, &out), S_OK);
  EXPECT_DOUBLE_EQ(out, 1.0);
  EXPECT_EQ(corr.CorrectTemperature(0.0, 20.0, &out), S_OK);
  EXPECT_DOUBLE_EQ(out, -2.0);
}

TEST(A1PowCorrTest, FrequenciesOutsideTheirTableTakeTheEndCorrections) {
  CA1PowCorrData d = Usable();
  d.m_vP = {{1, 3}};
  CA1PowCorr corr;
  ASSERT_EQ(Send(corr, d), ANA_S_OK);
  struct Case {
    double f;
    double out;
  };
  for (const Case& c : {Case{5e6, -3}, Case{2e6, -3}, Case{1.5e6, -2}, Case{1e6, -1}, Case{1e3, -1}}) {
    double out = 0;
    EXPECT_EQ(corr.CorrectFrequency(0.0, c.f, 0, &out), ANA_S_OK);
    EXPECT_DOUBLE_EQ(out, c.out) << c.f;
  }
  double out = 9;
  EXPECT_EQ(corr.CorrectFrequency(0.0, 1e6, 5, &out), ANA_E_FAIL) << "5 dB has no entry";
  EXPECT_EQ(out, 9);
  double watts = 0;
  ASSERT_EQ(corr.GetPowerW(100 + 10, 0, 20, 1e6, 5, &watts), ANA_S_OK);
  EXPECT_NEAR(10 * std::log10(watts * 1000), 20.0, 1e-9) << "no frequency correction without a map entry";
}

TEST(A1PowCorrTest, TheFirstMapEntryOfASettingCounts) {
  CA1PowCorrData d = Usable();
  d.m_vF = {{1e6, 2e6}, {1e6, 2e6}};
  d.m_vP = {{1, 1}, {4, 4}};
  A1PowCorrFlat flat(d);
  flat.keys = {0, 0};
  flat.values = {1, 0};
  CA1PowCorr corr;
  ASSERT_EQ(corr.SetTables(flat.Words()), ANA_S_OK);
  double out = 0;
  EXPECT_EQ(corr.CorrectFrequency(0.0, 1e6, 0, &out), S_OK);
  EXPECT_EQ(out, -4.0);
}

struct RefusalCase {
  const char* name;
  void (*spoil)(CA1PowCorrData&);
};

class A1RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(A1RefusalTest, TablesBelowTheNeededSizesAreRefusedAndTheOldOnesKept) {
  CA1PowCorr corr;
  ASSERT_EQ(Send(corr, Usable()), ANA_S_OK);
  CA1PowCorrData bad = Usable();
  bad.m_K = 9.0;
  GetParam().spoil(bad);
  EXPECT_EQ(Send(corr, bad), ANA_E_FAIL);
  EXPECT_EQ(corr.m_K, 2.0);
  EXPECT_TRUE(corr.HasTables());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, A1RefusalTest,
    ::testing::Values(RefusalCase{"TwoLinearisationPoints",
                                  [](CA1PowCorrData& d) {
                                    d.m_vPoref = {0, 10};
                                    d.m_vPiref = {0, 10};
                                  }},
                      RefusalCase{"OnePowerPoint",
                                  [](CA1PowCorrData& d) {
                                    d.m_vTempPwr = {0};
                                    d.m_vTC = {{0}, {0}};
                                  }},
                      RefusalCase{"OneTemperature",
                                  [](CA1PowCorrData& d) {
                                    d.m_vTempTemp = {0};
                                    d.m_vTC = {{0, 0, 0}};
                                  }},
                      RefusalCase{"EmptyFrequencyTable",
                                  [](CA1PowCorrData& d) {
                                    d.m_vF = {{}};
                                    d.m_vP = {{}};
                                  }},
                      RefusalCase{"MapNamesNoTable", [](CA1PowCorrData& d) { d.m_mAtt = {{0, 3}}; }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
