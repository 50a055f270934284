// The conversions and unit formats of the chains, measured value in and
// displayed value out: SP, BB, the wide and narrow transient chains, FP
// with its tuning sensitivity and the tester; the phase referencing of the
// narrow transient traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "instr/TraceLimit.h"
#include "instr/chain/TraceChain.h"
#include "support/chain_host.h"
#include "support/instr_fixture.h"
#include "testing/asserts.h"
#include "testing/row_names.h"

namespace {

using chaintest::ChainHost;
using chaintest::Constant;
using chaintest::RecordBlock;
using chaintest::Sweep;

// The values of the cases are given to about five significant digits.
double Tolerance(double shown) { return 1e-4 * std::max(std::fabs(shown), 1e-3); }

// ---- one value in, one value shown ---------------------------------------------------------

struct UnitCase {
  const char* name;
  double input;
  int format;
  double bandwidth;
  double shown;
  const char* unit;
};

class SpectrumUnits : public ::testing::TestWithParam<UnitCase> {};

TEST_P(SpectrumUnits, ConvertTheLinearPower) {
  const UnitCase& c = GetParam();
  ChainHost host(1, 2);
  CProcChainSP& chain = host.Make<CProcChainSP>(2, 1);
  chain.SetResolutionBandwidth(c.bandwidth);
  chain.SetFormat(0, c.format);
  Sweep(chain, Constant(2, c.input));
  EXPECT_NEAR(chain.GetOutData(0)[1], c.shown, Tolerance(c.shown));
  EXPECT_EQ(chain.GetUnit(0), c.unit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpectrumUnits,
    ::testing::Values(UnitCase{"TenthIsZeroDbm", 0.1, 0, 1, 0, "dBm"}, UnitCase{"OneIsTenDbm", 1, 0, 1, 10, "dBm"},
                      UnitCase{"ZeroStaysFinite", 0, 0, 1, -3066.526555685888, "dBm"},
                      UnitCase{"Dbv", 0.1, 1, 1, -13.0103, "dBV"}, UnitCase{"Dbuv", 0.1, 2, 1, 106.9897, "dBuV"},
                      UnitCase{"Watt", 0.1, 3, 1, 0.001, "W"}, UnitCase{"Volt", 0.1, 4, 1, 0.2236068, "V"},
                      UnitCase{"PerHertzAtOneHertz", 0.1, 5, 1, 0, "dBm/Hz"},
                      UnitCase{"DbvPerHertzAtOneHertz", 0.1, 6, 1, -13.0103, "dBV/Hz"},
                      UnitCase{"PerHertzAtOneKilohertz", 0.1, 5, 1000, -30, "dBm/Hz"},
                      UnitCase{"DbvPerHertzAtOneKilohertz", 0.1, 6, 1000, -43.0103, "dBV/Hz"},
                      UnitCase{"WattPerHertz", 0.1, 7, 1000, 1e-6, "W/Hz"},
                      UnitCase{"VoltPerHertz", 0.1, 8, 1000, 0.0070710678, "V/Hz"},
                      UnitCase{"ZeroBandwidthKeepsOneHertz", 0.1, 5, 0, 0, "dBm/Hz"}),
    instrtest::NameOfCase{});

// The same format again refreshes nothing; another one recomputes data
// and memory; a format outside the table is refused.
TEST(ChainFormat, OnlyANewFormatRecomputesAndAnUnknownOneIsRefused) {
  ChainHost host(1, 2);
  CProcChainSP& chain = host.Make<CProcChainSP>(2, 1);
  Sweep(chain, Constant(2, 0.1));
  chain.DataToMemory(0);
  const int presets = chain.GetTrace(0).TrOutData.GetPresetCount();
  chain.SetFormat(0, 0);
  chain.SetResolutionBandwidth(1);
  EXPECT_EQ(chain.GetTrace(0).TrOutData.GetPresetCount(), presets);
  chain.SetFormat(0, 3);
  EXPECT_NEAR(chain.GetOutData(0)[0], 0.001, 1e-12);
  EXPECT_NEAR(chain.GetOutMemo(0)[0], 0.001, 1e-12);
  torva::test::ExpectAsserts asserts;
  chain.SetFormat(0, 9);
  EXPECT_TRUE(asserts.Saw("format outside the format table"));
  EXPECT_EQ(chain.GetUnit(0), "W");
}

// Baseband noise: a linear 1 gives 10 log10(50) - 30 dBV/Hz, and 0 dBm/Hz
// in format 1, for the trace, its memory and the power of its parameter
// chain alike.
TEST(ChainFormat, BasebandNoiseIsShownInDbvOrDbmPerHertz) {
  ChainHost host(1, 2, 1, 1, "BB");
  CProcChainBB& chain = host.Make<CProcChainBB>(2, 1);
  Sweep(chain, chaintest::NoiseBlock(Constant(2, 1), Constant(2, 1)));
  EXPECT_NEAR(chain.GetOutData(0)[0], -13.0103, Tolerance(-13.0103));
  EXPECT_EQ(chain.GetUnit(0), "dBV/Hz");
  chain.DataToMemory(0);
  chain.SetFormat(0, 1);
  EXPECT_NEAR(chain.GetOutData(0)[0], 0, 1e-9);
  EXPECT_NEAR(chain.GetOutMemo(0)[0], 0, 1e-9);
  EXPECT_EQ(chain.GetUnit(0), "dBm/Hz");
  auto& trace = static_cast<CTraceChainPN&>(chain.GetTrace(0));
  EXPECT_NEAR(trace.Parameter().TrOutData.ValueAt(0), 0, 1e-9);
  EXPECT_NEAR(chain.GetParamUnfData(0)[0], -13.0103, Tolerance(-13.0103)) << "the held power stays unformatted";
}

struct RelativeCase {
  const char* name;
  double reference;
  int format;
  double shown;
  const char* unit;
};

class WideTransientUnits : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(WideTransientUnits, ShowTheFrequencyAgainstTheReferenceAndBack) {
  const RelativeCase& c = GetParam();
  ChainHost host(1, 2);
  CProcChainWTR& chain = host.Make<CProcChainWTR>(2, 1);
  chain.SetReferenceFrequency(0, c.reference);
  chain.SetFormat(0, c.format);
  Sweep(chain, Constant(2, 1.001e9));
  EXPECT_NEAR(chain.GetOutData(0)[0], c.shown, 1e-6 * std::max(1.0, std::fabs(c.shown)));
  EXPECT_EQ(chain.GetUnit(0), c.unit);
  if (c.reference != 0) {
    EXPECT_NEAR(chain.ToAbsolute(0, c.shown), 1.001e9, 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WideTransientUnits,
                         ::testing::Values(RelativeCase{"Absolute", 1e9, 0, 1.001e9, "Hz"},
                                           RelativeCase{"Relative", 1e9, 1, 1e6, "Hz"},
                                           RelativeCase{"Percent", 1e9, 2, 0.1, "%"},
                                           RelativeCase{"Ppm", 1e9, 3, 1000, "ppm"},
                                           RelativeCase{"PercentOfNoReference", 0, 2, 0, "%"},
                                           RelativeCase{"PpmOfNoReference", 0, 3, 0, "ppm"}),
                         instrtest::NameOfCase{});

struct RecordCase {
  const char* name;
  int parameter;
  int format;
  double shown;
  const char* unit;
};

// The record of every point: 1.001 GHz, 1 mW, 10 mA (FP) or 0.25 rad
// (narrow transient).
constexpr double kFrequency = 1.001e9;
constexpr double kPower = 0.001;

class NarrowTransientUnits : public ::testing::TestWithParam<RecordCase> {};

TEST_P(NarrowTransientUnits, ShowOneQuantityOfTheRecord) {
  const RecordCase& c = GetParam();
  ChainHost host(4, 2);
  CProcChainNTR& chain = host.Make<CProcChainNTR>(2, 3, 1);
  chain.SetReferenceFrequency(2, 1e9);
  chain.SetParameter(2, c.parameter);
  chain.SetFormat(2, c.format);
  Sweep(chain, RecordBlock(Constant(2, kFrequency), Constant(2, kPower), Constant(2, 0.25)));
  EXPECT_NEAR(chain.GetOutData(2)[1], c.shown, Tolerance(c.shown));
  EXPECT_EQ(chain.GetUnit(2), c.unit);
}

INSTANTIATE_TEST_SUITE_P(Cases, NarrowTransientUnits,
                         ::testing::Values(RecordCase{"Frequency", 0, 0, kFrequency, "Hz"},
                                           RecordCase{"RelativeFrequency", 0, 1, 1e6, "Hz"},
                                           RecordCase{"Percent", 0, 10, 0.1, "%"}, RecordCase{"Ppm", 0, 11, 1000, "ppm"},
                                           RecordCase{"Dbm", 1, 2, 0, "dBm"}, RecordCase{"Dbv", 1, 3, -13.0103, "dBV"},
                                           RecordCase{"Dbuv", 1, 4, 106.9897, "dBuV"}, RecordCase{"Watt", 1, 5, 0.001, "W"},
                                           RecordCase{"Volt", 1, 6, 0.2236068, "V"}),
                         instrtest::NameOfCase{});

TEST(ChainFormat, TheNarrowChainTakesTraceNumbersOneToThree) {
  ChainHost host(4, 2);
  CProcChainNTR& chain = host.Make<CProcChainNTR>(2, 3, 1);
  EXPECT_EQ(chain.GetTrace(1).GetTraceNumber(), 1);
  EXPECT_EQ(chain.GetTraceChecked(3).GetTraceNumber(), 3);
  EXPECT_THROW(chain.GetOutData(0), std::out_of_range);
  EXPECT_THROW(chain.SetFormat(4, 2), std::out_of_range);
}

class FrequencyPowerUnits : public ::testing::TestWithParam<RecordCase> {};

TEST_P(FrequencyPowerUnits, ShowOneQuantityOfTheRecord) {
  const RecordCase& c = GetParam();
  ChainHost host(4, 2, 0, 1, "FP");
  CProcChainFP& chain = host.Make<CProcChainFP>(2, 4);
  chain.SetParameter(3, c.parameter);
  chain.SetFormat(3, c.format);
  Sweep(chain, RecordBlock(Constant(2, kFrequency), Constant(2, kPower), Constant(2, 0.01)));
  EXPECT_NEAR(chain.GetOutData(3)[0], c.shown, Tolerance(c.shown));
  EXPECT_EQ(chain.GetUnit(3), c.unit);
  EXPECT_EQ(chain.GetFormat(3), c.format);
  EXPECT_NEAR(chain.ToAbsolute(3, chain.GetOutData(3)[0]), c.parameter == 0 ? kFrequency : c.shown, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrequencyPowerUnits,
                         ::testing::Values(RecordCase{"Frequency", 0, 0, kFrequency, "Hz"},
                                           RecordCase{"RelativeToTheDefaultReference", 0, 8, 1e6, "Hz"},
                                           RecordCase{"Percent", 0, 9, 0.1, "%"}, RecordCase{"Ppm", 0, 10, 1000, "ppm"},
                                           RecordCase{"Dbm", 1, 2, 0, "dBm"}, RecordCase{"Dbv", 1, 3, -13.0103, "dBV"},
                                           RecordCase{"Watt", 1, 5, 0.001, "W"}, RecordCase{"Current", 2, 7, 0.01, "A"}),
                         instrtest::NameOfCase{});

// ---- FP tuning sensitivity --------------------------------------------------------------------

// 201 points of a 2 V stimulus; the frequency rises by 1 MHz per volt.
struct Ramp {
  explicit Ramp(double aperture) : host(4, 201, 0, 0.01, "FP"), chain(host.Make<CProcChainFP>(201, 4)) {
    chain.SetStimulusValue(2);
    chain.SetFormat(0, 1);
    chain.SetAperture(0, aperture);
    for (int i = 0; i < 201; ++i) frequency.push_back(1e9 + 1e6 * i * 0.01);
    block = RecordBlock(frequency, Constant(201, kPower), Constant(201, 0.01));
  }
  ChainHost host;
  CProcChainFP& chain;
  std::vector<double> frequency;
  std::vector<double> block;
};

TEST(ChainFormat, TheSensitivityRunsTheApertureBehindAndEndsWithTheSweep) {
  Ramp ramp(20);  // 40 points
  const Fn_base& formatted = ramp.chain.GetTrace(0).TrFmtData;
  ramp.chain.Restart();
  ramp.chain.SetInputBlock(ramp.block.data(), 0, 201);
  ramp.chain.Update(39);
  EXPECT_EQ(formatted.GetInputCount(), 0);
  ramp.chain.Update(40);
  EXPECT_EQ(formatted.GetInputCount(), 1);
  ramp.chain.Update(199);
  EXPECT_EQ(formatted.GetInputCount(), 160);
  ramp.chain.Update(200);
  EXPECT_EQ(formatted.GetInputCount(), 201);
  EXPECT_EQ(ramp.chain.GetUnit(0), "Hz/V");
}

class SensitivityAperture : public ::testing::TestWithParam<double> {};

// Also an aperture of the whole trace or more: the window is limited to
// the trace.
TEST_P(SensitivityAperture, ShowsTheSlopeOfALinearRampEverywhere) {
  Ramp ramp(GetParam());
  Sweep(ramp.chain, ramp.block);
  for (double v : ramp.chain.GetOutData(0)) EXPECT_NEAR(v, 1e6, 1e-3);
  ramp.chain.SetStimulusValue(0);
  for (double v : ramp.chain.GetOutData(0)) EXPECT_EQ(v, 0);
}

INSTANTIATE_TEST_SUITE_P(Apertures, SensitivityAperture, ::testing::Values(1.0, 20.0, 100.0, 250.0),
                         torva::test::RowName());

TEST(ChainFormat, AReversedFpSweepShowsTheLastElementFirst) {
  ChainHost host(4, 3, 0, 1, "FP");
  CProcChainFP& chain = host.Make<CProcChainFP>(3, 4);
  chain.SetReverse(true);
  Sweep(chain, RecordBlock({1e9, 2e9, 3e9}, Constant(3, kPower), Constant(3, 0.01)));
  EXPECT_EQ(host.GraphY(0, true), (std::vector<double>{3e9, 2e9, 1e9}));
}

// ---- the tester ---------------------------------------------------------------------------------

TEST(ChainFormat, TheTesterFormatsOneRecordAndTestsItOnlyInTesterMode) {
  ChainHost host(4, 1, 0, 1, "FP");
  CProcChainTester tester(host);
  const double record[] = {1.001e9, kPower, 0.01};
  tester.SetInput(record);
  tester.Run();
  double f = 0, p = 0, i = 0;
  tester.GetTesterValues(f, p, i);
  EXPECT_EQ(f, 1.001e9);
  EXPECT_NEAR(p, 0, 1e-9);
  EXPECT_EQ(i, 0.01);
  EXPECT_TRUE(host.fails.empty()) << "no limit test outside tester mode";

  tester.SetFreqRef(0, 1e9);
  tester.SetFormat(0, 9);
  tester.GetTesterValues(f, p, i);
  EXPECT_NEAR(f, 0.1, 1e-9);
  EXPECT_EQ(tester.GetUnit(0), "%");
  tester.SetFormat(0, 1);
  EXPECT_EQ(tester.GetFormat(0), 0);
  EXPECT_EQ(tester.GetUnit(2), "A");
  EXPECT_EQ(tester.GetFormat(1), FFormatFP::DBM);

  host.tester = true;
  for (int t = 0; t < 4; ++t) host.ApplyTraceXAxis(t);
  CTraceLimit& frequencyLimit = host.GetLimitMgr()->GetTrace(0);
  frequencyLimit.SetUpperSegments({-1, 1e9, 1, 1e9});
  frequencyLimit.SetEnable(true);
  tester.Run();
  EXPECT_EQ(host.fails, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}}));

  torva::test::ExpectAsserts asserts;
  tester.GetUnit(3);
  tester.SetFormat(1, 3);
  EXPECT_TRUE(asserts.Saw("tester unit asked of a trace outside 0..2"));
  EXPECT_TRUE(asserts.Saw("tester power format other than dBm"));
}

// ---- narrow transient phase -------------------------------------------------------------------

// Trace 1 of a narrow chain of n points shows the phase in rad; 1 s per
// point, the record as long as the data.
struct Phase {
  explicit Phase(int n) : points(n), host(4, n), chain(host.Make<CProcChainNTR>(n, 3, 1)) {
    chain.SetParameter(1, 2);
    chain.SetFormat(1, 8);
    chain.SetTimeAxis(1, 0, n - 1);
  }
  std::vector<double> Block(const std::vector<double>& phase) const {
    return RecordBlock(Constant(points, kFrequency), Constant(points, kPower), phase);
  }
  int points;
  ChainHost host;
  CProcChainNTR& chain;
};

// The X reference between points 400 and 401: nothing comes out until
// point 401 has arrived, then the points held back, every one referenced
// to the phase interpolated between the two.
TEST(ChainPhase, AReferenceInTheMiddleHoldsThePointsBackUntilItArrives) {
  Phase phase(801);
  phase.chain.SetPhaseXRef(1, 400.5);
  std::vector<double> values(801);
  for (int i = 0; i < 801; ++i) values[static_cast<size_t>(i)] = 0.001 * i;
  const std::vector<double> block = phase.Block(values);
  const Fn_base& formatted = phase.chain.GetTrace(1).TrFmtData;
  phase.chain.Restart();
  phase.chain.SetInputBlock(block.data(), 0, 801);
  phase.chain.Update(400);
  EXPECT_EQ(formatted.GetInputCount(), 0);
  phase.chain.Update(401);
  EXPECT_EQ(formatted.GetInputCount(), 402);
  phase.chain.Update(800);
  EXPECT_EQ(formatted.GetInputCount(), 801);
  const std::vector<double>& out = phase.chain.GetOutData(1);
  EXPECT_NEAR(out[0], -0.4005, 1e-12);
  EXPECT_NEAR(out[800], 0.3995, 1e-12);
}

TEST(ChainPhase, AReferenceAtTheStartMakesAConstantPhaseZero) {
  Phase phase(5);
  Sweep(phase.chain, phase.Block(Constant(5, 1.2)));
  EXPECT_EQ(phase.chain.GetOutData(1), Constant(5, 0));
}

struct WrapCase {
  const char* name;
  bool wrap;
  int format;
  double shown;
};

class PhaseWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(PhaseWrap, FoldsTheReferencedPhaseOnlyWhenOn) {
  const WrapCase& c = GetParam();
  Phase phase(3);
  phase.chain.SetPhaseWrap(1, c.wrap);
  phase.chain.SetFormat(1, c.format);
  Sweep(phase.chain, phase.Block({0, 3.5, 0}));
  EXPECT_NEAR(phase.chain.GetOutData(1)[1], c.shown, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhaseWrap,
                         ::testing::Values(WrapCase{"WrappedRadians", true, 8, 3.5 - 2 * std::numbers::pi},
                                           WrapCase{"Radians", false, 8, 3.5},
                                           WrapCase{"Degrees", false, 7, 3.5 * 57.29577951308232},
                                           WrapCase{"Grads", false, 9, 3.5 * 63.66197723675814}),
                         instrtest::NameOfCase{});

// A frequency offset of 1 Hz turns the phase by 2 pi across a record of
// 1 s; with that offset set the ramp disappears.
TEST(ChainPhase, AFrequencyOffsetRemovesItsPhaseRamp) {
  Phase phase(101);
  phase.chain.SetPhaseWrap(1, false);
  phase.chain.SetTimeAxis(1, 0, 1);
  phase.chain.SetRecordAxis(1, 0, 1);
  std::vector<double> ramp(101);
  for (int i = 0; i < 101; ++i) ramp[static_cast<size_t>(i)] = 0.3 + 2 * std::numbers::pi * i / 100;
  Sweep(phase.chain, phase.Block(ramp));
  EXPECT_NEAR(phase.chain.GetOutData(1).back(), 2 * std::numbers::pi, 1e-9);
  phase.chain.SetPhaseRefOffset(1, 1);
  for (double v : phase.chain.GetOutData(1)) EXPECT_NEAR(v, 0, 1e-9);
}

// The memory node takes every phase setting of the data node; a later
// change of the data node's alone leaves the memory.
TEST(ChainPhase, DataToMemoryCopiesThePhaseSettings) {
  Phase phase(3);
  phase.chain.SetPhaseWrap(1, false);
  phase.chain.SetPhaseXRef(1, 2);
  Sweep(phase.chain, phase.Block({1, 2, 4}));
  EXPECT_EQ(phase.chain.GetOutData(1), (std::vector<double>{-3, -2, 0}));
  phase.chain.DataToMemory(1);
  EXPECT_EQ(phase.chain.GetMemoPhaseXRef(1), 2);
  EXPECT_EQ(phase.chain.GetOutMemo(1), (std::vector<double>{-3, -2, 0}));
  phase.chain.SetPhaseXRef(1, 0);
  EXPECT_EQ(phase.chain.GetOutData(1), (std::vector<double>{0, 1, 3}));
  EXPECT_EQ(phase.chain.GetOutMemo(1), (std::vector<double>{-3, -2, 0}));
  phase.chain.SetMemoPhaseXRef(1, 1);
  EXPECT_EQ(phase.chain.GetOutMemo(1), (std::vector<double>{-1, 0, 2}));
}

}  // namespace
