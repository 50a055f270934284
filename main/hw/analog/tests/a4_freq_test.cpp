// The A4 frequency programming over the simulated board: the settings of a
// change (band, VCO, filter, divider, sampler ratio, PFD values), the words
// derived from them, park, the sequence mask and the pair change.
#include <gtest/gtest.h>

#include <vector>

#include "a4_board.h"
#include "testing/row_names.h"

namespace {

using torva::test::A4Board;

// The calibration the controller sends by default: five PFD rows and the
// configuration values (settle times as given).
void Configure(CA4DspCtrl& h, std::array<double, 5> settle = {100000, 5000, 5000, 0, 2000}) {
  const float hz[5] = {625e6f, 750e6f, 900e6f, 1.05e9f, 1.25e9f};
  const int32_t a[5] = {1700, 1950, 1700, 1900, 3000};
  ASSERT_EQ(h.SetPfdTable(5, hz, a, a), ANA_S_OK);
  const double config[14] = {settle[0], settle[1], settle[2], settle[3], settle[4], 1, 1310, 1310, 1310, 1310, 1310,
                             1310, 2, 1};
  ASSERT_EQ(h.SetConfig(14, config), ANA_S_OK);
}

struct BandCase {
  double hz;
  double bandFactor;
  uint16_t pathCode;
  double vco;
  uint16_t filter;
  int d;
  int n;
  int s;
  int m;
  uint16_t loFlag;
  int l;
};

class A4BandTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(A4BandTest, AFrequencyGivesItsBandVcoFilterAndSamplerDivider) {
  A4Board a4;
  Configure(a4.Handler());
  const BandCase& c = GetParam();
  ASSERT_EQ(a4.Handler().SetFrequency(c.hz), ANA_S_OK);
  const A4SynthSettings& s = a4.Handler().Settings();
  EXPECT_EQ(s.bandFactor, c.bandFactor);
  EXPECT_EQ(s.pathCode, c.pathCode);
  EXPECT_EQ(s.vco, c.vco);
  EXPECT_EQ(s.filterCode, c.filter);
  EXPECT_EQ(s.d, c.d);
  EXPECT_EQ(s.x8Code, c.d == 8 ? 32 : 0);
  EXPECT_EQ(s.lo, c.vco * c.d);
  EXPECT_EQ(s.n, c.n);
  EXPECT_EQ(s.s, c.s);
  EXPECT_EQ(s.m, c.m);
  EXPECT_EQ(s.signCode, c.s == -1 ? 0x80 : 0);
  EXPECT_EQ(s.fractionCode, c.m == 3 ? 3 : 2);
  EXPECT_EQ(s.loFlag, c.loFlag);
  EXPECT_EQ(s.l, c.l);
  double back = 0;
  EXPECT_EQ(a4.Handler().GetFrequency(&back), S_OK);
  EXPECT_EQ(back, c.hz);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A4BandTest,
    ::testing::Values(BandCase{100e6, 0.125, 11, 800e6, 8, 8, 34, -1, 3, 0, 12},
                      BandCase{7.0e9, 8, 192, 875e6, 19, 8, 37, -1, 1, 1, 11},
                      BandCase{7.002e9, 8, 192, 875.25e6, 19, 4, 18, 1, 3, 0, 12},
                      BandCase{625e6, 0.5, 9, 1.25e9, 29, 4, 26, 1, 3, 1, 11},
                      BandCase{9e6, 1.0 / 64, 60, 625e6, 0, 8, 26, 1, 3, 1, 11},
                      BandCase{8e9, 8, 192, 1e9, 19, 4, 21, 1, 1, 1, 11},
                      BandCase{1.3e9, 2, 64, 650e6, 0, 8, 27, 1, 3, 1, 11}), torva::test::RowName());

TEST(A4Frequency, OneHundredMegahertzGivesItsRatioPretuneAndPfdWords) {
  A4Board a4;
  Configure(a4.Handler());
  ASSERT_EQ(a4.Handler().SetFrequency(100e6), ANA_S_OK);
  double ratio = 0;
  double pretune = 0;
  EXPECT_EQ(a4.Handler().GetFrcnRatio(&ratio), S_OK);
  EXPECT_EQ(a4.Handler().GetPretuneValue(&pretune), S_OK);
  EXPECT_DOUBLE_EQ(ratio, 92.78810408921929);
  EXPECT_DOUBLE_EQ(pretune, 54728.190104166664);
  const A4SynthSettings& s = a4.Handler().Settings();
  EXPECT_EQ(s.pfdA, 1868);
  EXPECT_EQ(s.pfdB, 1868);
  EXPECT_EQ(s.pllModeBits, 16);
  EXPECT_EQ(s.bandwidthBit, 64);
  EXPECT_EQ(a4.Model().Latched(0x31), 1868);
  EXPECT_EQ(a4.Reg(0x30), 0xD7);
  EXPECT_EQ(a4.Model().Device(0x3FDF), 0x28);
  EXPECT_EQ(a4.Model().Device(0x1FEF), 11);
  // The fractional-N offset as a ratio word of the 10 MHz reference, bit 0 forced.
  EXPECT_EQ(a4.Reg(0xD3), 92);
  // The pretune part gets the VCO over a twentieth of the sampler reference.
  EXPECT_EQ(a4.Model().PretunePart(19), 84);
  EXPECT_EQ(a4.Model().PretunePart(16) & 1, 1);
}

TEST(A4Frequency, TheAlcOutputsFollowTheVcoBand) {
  A4Board a4;
  Configure(a4.Handler());
  const uint16_t levels[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(a4.Handler().SetAlcCalData(10, levels), S_OK);
  ASSERT_EQ(a4.Handler().SetFrequency(900e6), ANA_S_OK);  // filter row 2
  EXPECT_EQ(a4.Model().AlcDac(0), 11);
  EXPECT_EQ(a4.Model().AlcDac(1), 13);
  EXPECT_EQ(a4.Model().AlcDac(2), 17);
  EXPECT_EQ(a4.Model().AlcDac(3), 19);
}

struct PfdCase {
  double hz;
  int32_t a[2];
  int32_t b[2];
  uint16_t pfdA;
  uint16_t pfdB;
};

class A4PfdTest : public ::testing::TestWithParam<PfdCase> {};

TEST_P(A4PfdTest, TwoRowsExtrapolateBeyondBothEndsWithinTheDacRange) {
  A4Board a4;
  const PfdCase& c = GetParam();
  const float hz[2] = {700e6f, 800e6f};
  ASSERT_EQ(a4.Handler().SetPfdTable(2, hz, c.a, c.b), ANA_S_OK);
  EXPECT_EQ(a4.Handler().SetFrequency(c.hz), S_OK);
  EXPECT_EQ(a4.Handler().Settings().pfdA, c.pfdA);
  EXPECT_EQ(a4.Handler().Settings().pfdB, c.pfdB);
}

INSTANTIATE_TEST_SUITE_P(Rows, A4PfdTest,
                         ::testing::Values(PfdCase{750e6, {1000, 2000}, {4000, 4090}, 1500, 4045},
                                           PfdCase{630e6, {1000, 2000}, {4000, 4090}, 301, 3938},
                                           PfdCase{1.2e9, {1000, 2000}, {4000, 4090}, 4095, 4095},
                                           PfdCase{630e6, {10, 1000}, {100, 0}, 0, 170}),
                         [](const auto& row) {
                           const PfdCase& c = row.param;
                           return torva::test::NameOf(c.hz, c.a, c.b, c.pfdA, c.pfdB);
                         });

// ---- park and the range --------------------------------------------------------------------

TEST(A4Frequency, NearMinusOneParksWithTheAlcOffAndTheParkFilter) {
  A4Board a4;
  Configure(a4.Handler());
  EXPECT_EQ(a4.Handler().SetFrequency(100e6), S_OK);
  a4.Board().ClearAccessLog();
  ASSERT_EQ(a4.Handler().SetFrequency(-1.005), ANA_S_OK);
  double back = 0;
  EXPECT_EQ(a4.Handler().GetFrequency(&back), S_OK);
  EXPECT_EQ(back, -1);
  EXPECT_TRUE(a4.Handler().Settings().park);
  for (int output = 0; output < 4; ++output) EXPECT_EQ(a4.Model().AlcDac(output), 0) << output;
  EXPECT_EQ(a4.Model().Device(0x3FDF), 0x3C) << "filter 0 of 5.0001 GHz, x8, 0x1C";
  EXPECT_EQ(a4.Writes(0x30), std::vector<uint16_t>{0x40}) << "the park replaces the sampler PLL step";
}

TEST(A4Frequency, OutOfRangeFrequenciesChangeNothing) {
  A4Board a4;
  Configure(a4.Handler());
  a4.Board().ClearAccessLog();
  for (double hz : {-1.02, -0.98, 0.0, 8.99e6, 8.0000001e9}) {
    SCOPED_TRACE(hz);
    EXPECT_EQ(a4.Handler().SetFrequency(hz), ANA_E_FAIL);
    EXPECT_EQ(a4.Handler().SetFrequencyPair(100e6, hz), ANA_E_FAIL);
  }
  EXPECT_TRUE(a4.Board().AccessLog().empty());
  double back = 0;
  EXPECT_EQ(a4.Handler().GetFrequency(&back), S_OK);
  EXPECT_EQ(back, 1e9);
}

TEST(A4Frequency, AnEmptyMaskOnlySwitchesRegister81OffAndClearsTheLatches) {
  A4Board a4;
  Configure(a4.Handler());
  ASSERT_EQ(a4.Handler().SetFreqSequence(0, 0), ANA_S_OK);
  a4.Board().ClearAccessLog();
  ASSERT_EQ(a4.Handler().SetFrequency(100e6), ANA_S_OK);
  EXPECT_EQ(a4.WriteLog(), (std::vector<std::pair<int, uint16_t>>{{0x81, 0}, {0x03, 0xFFBD}, {0x91, 0}, {0x03, 0x21}}));
  EXPECT_EQ(a4.Handler().Settings().n, 34) << "the settings are still computed";
}

TEST(A4Frequency, TheMaskChoosesTheSteps) {
  struct Case {
    int mask;
    bool pretune;  // port register 5
    bool output;   // the path device
    bool spll;     // register 0x30 gets the mode word
  };
  for (const Case& c : {Case{8, true, false, false}, Case{1, false, true, false}, Case{16, false, false, true},
                        Case{31, true, true, true}}) {
    SCOPED_TRACE(c.mask);
    A4Board a4;
    Configure(a4.Handler());
    EXPECT_EQ(a4.Handler().SetFreqSequence(0, c.mask), S_OK);
    ASSERT_EQ(a4.Handler().SetFrequency(100e6), ANA_S_OK);
    EXPECT_EQ(!a4.Writes(5).empty(), c.pretune);
    EXPECT_EQ(a4.Model().Device(0x1FEF) == 11, c.output);
    const std::vector<uint16_t> mode = a4.Writes(0x30);
    EXPECT_EQ(!mode.empty() && mode.back() == 0xD7, c.spll);
  }
}

// ---- both channels --------------------------------------------------------------------------

TEST(A4Frequency, APairChangeProgramsBothBoardsWithTheReceiversSettleTimes) {
  A4Board a4;
  CA4DspCtrl& ch0 = a4.Handler();
  CA4DspCtrl& ch1 = a4.Sim().Parts().A4(1);
  EXPECT_EQ(ch1.Initialize(3), S_OK);
  Configure(ch0, {0, 1000, 200, 30, 4});
  Configure(ch1, {0, 50000, 50000, 50000, 50000});
  a4.Board().ClearAccessLog();
  const uint64_t before = a4.Board().VirtualMicroseconds();
  ASSERT_EQ(ch0.SetFrequencyPair(100e6, 7e9), ANA_S_OK);
  EXPECT_EQ(a4.Board().VirtualMicroseconds() - before, 1234u);
  double f0 = 0;
  double f1 = 0;
  EXPECT_EQ(ch0.GetFrequency(&f0), S_OK);
  EXPECT_EQ(ch1.GetFrequency(&f1), S_OK);
  EXPECT_EQ(f0, 100e6);
  EXPECT_EQ(f1, 7e9);
  EXPECT_EQ(a4.Board().WritesTo(3, 0x03).front(), 0xFFBD);
  EXPECT_EQ(a4.Board().WritesTo(3, 0x30).back(), 0x80 | 2 | 32 | 64 | 4) << "s -1, m 1 at x8";
}

TEST(A4Frequency, APairChangeLeavesAnUninitialisedOtherChannelAlone) {
  A4Board a4(1);
  Configure(a4.Handler());
  EXPECT_EQ(a4.Sim().Parts().A4(0).Close(), S_OK);
  a4.Board().ClearAccessLog();
  ASSERT_EQ(a4.Handler().SetFrequencyPair(100e6, 200e6), ANA_S_OK);
  double f = 0;
  EXPECT_EQ(a4.Handler().GetFrequency(&f), S_OK);
  EXPECT_EQ(f, 200e6);
  EXPECT_TRUE(a4.Board().WritesTo(2, 0x30).empty());
}

TEST(A4Frequency, AParkedPairParksOnlyTheParkedChannelAndSkipsTheSamplerPll) {
  A4Board a4;
  CA4DspCtrl& ch1 = a4.Sim().Parts().A4(1);
  EXPECT_EQ(ch1.Initialize(3), S_OK);
  Configure(a4.Handler());
  Configure(ch1);
  a4.Board().ClearAccessLog();
  ASSERT_EQ(a4.Handler().SetFrequencyPair(100e6, -1), ANA_S_OK);
  EXPECT_EQ(a4.Model().Device(0x3FDF), 0x28) << "channel 0 gets its filter";
  EXPECT_EQ(a4.Writes(0x30), std::vector<uint16_t>{0x40}) << "its pretune, but no sampler PLL step";
  EXPECT_EQ(a4.Board().WritesTo(3, 0x30), std::vector<uint16_t>{0x40});
}

}  // namespace
