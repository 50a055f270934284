#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "a3_bench.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/a3/A3DdfPlan.h"
#include "hw/analog/a21dsp/a3/CA3DspCtrl.h"
#include "hw/analog/a21dsp/a3/CA3MeasUtil.h"
#include "hw/analog/a3/CA3DspCmd.h"
#include "hw/analog/common/DspCmdIf.h"
#include "testing/row_names.h"

namespace {

using AnapciSim::A3Op;
using torva::test::A3Bench;



// The handler of a board of the given identity, initialised through the
// builder as the controller does it.
class A3ChainTest : public ::testing::Test {
 protected:
  explicit A3ChainTest(uint16_t identity = 0x0003) : bench_(identity) {
    EXPECT_EQ(cmd_.Open(A3Bench::kSlot), S_OK);
    EXPECT_EQ(cmd_.Initialize1(), S_OK);
    int count = 0;
    int32_t status[3] = {};
    initialised_ = cmd_.Initialize2(&count, status) == ANA_S_OK;
  }
  A3Bench bench_;
  CA3DspCmd cmd_;
  bool initialised_ = false;
};

TEST(A3DdfPlanTest, Plans30MHzFrom100MHzOverThreeStages) {
  int codes[AnaHw::kDdfStages] = {};
  double z = 0;
  double r = 100e6;
  AnaHw::PlanDdfShifts(30e6, 3, z, r, codes);
  EXPECT_EQ(std::vector<int>(codes, codes + 3), (std::vector<int>{3, 0, 3}));
  EXPECT_DOUBLE_EQ(z, 31.25e6);
  EXPECT_DOUBLE_EQ(AnaHw::DdfFrequency(codes, 3, 100e6), 31.25e6);
}

struct HalfwayRow {
  double target;
  int code;
};
void PrintTo(const HalfwayRow& row, std::ostream* os) { *os << row.target; }

class A3HalfwayTest : public ::testing::TestWithParam<HalfwayRow> {};

// From z = 0 at R = 100e6: halfway below keeps 0, halfway above takes 3.
TEST_P(A3HalfwayTest, TiesKeepTheCentreBelowAndMoveAbove) {
  int code = -1;
  double z = 0;
  double r = 100e6;
  AnaHw::PlanDdfShifts(GetParam().target, 1, z, r, &code);
  EXPECT_EQ(code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Rows, A3HalfwayTest,
                         ::testing::Values(HalfwayRow{-12.5e6, 0}, HalfwayRow{12.5e6, 3}, HalfwayRow{-12.6e6, 1},
                                           HalfwayRow{-40e6, 2}, HalfwayRow{40e6, 2}, HalfwayRow{30e6, 3}),
                         torva::test::RowName());

TEST(A3DdfPlanTest, CodesPackIntoTwoWordsAndBack) {
  int codes[AnaHw::kDdfStages] = {};
  for (int k = 0; k < AnaHw::kDdfStages; ++k) codes[k] = (k * 7) % 4;
  uint32_t w0 = 0;
  uint32_t w1 = 0;
  AnaHw::PackDdfCodes(codes, w0, w1);
  EXPECT_EQ(w1 >> 16, 0u) << "codes 16-23 use the low 16 bits of word 1";
  int back[AnaHw::kDdfStages] = {};
  AnaHw::UnpackDdfCodes(w0, w1, back);
  EXPECT_EQ(std::vector<int>(back, back + 24), std::vector<int>(codes, codes + 24));
}

TEST_F(A3ChainTest, TheHandlerPlansThroughTheBoardsStageCounts) {
  ASSERT_TRUE(initialised_);
  ASSERT_EQ(bench_.Handler().SetDdfStages1(0, 3), ANA_S_OK);
  ASSERT_EQ(bench_.Handler().SetDdfFrequency1(0, 30e6), ANA_S_OK);
  double hz = 0;
  ASSERT_EQ(bench_.Handler().GetDdfFrequency(0, 3, &hz), ANA_S_OK);
  EXPECT_DOUBLE_EQ(hz, 31.25e6);
  ASSERT_EQ(bench_.Handler().GetDdfFrequency(3, 3, &hz), ANA_S_OK);
  EXPECT_TRUE(std::isnan(hz)) << "the channels' codes differ";
}

struct ThresholdRow {
  double threshold;
  uint32_t sent;
};
void PrintTo(const ThresholdRow& row, std::ostream* os) { *os << row.threshold; }

class A3ThresholdTest : public A3ChainTest, public ::testing::WithParamInterface<ThresholdRow> {};

TEST_P(A3ThresholdTest, IsClampedAndSentIn64ths) {
  ASSERT_EQ(bench_.Handler().SetPllThreshold(1, GetParam().threshold), ANA_S_OK);
  EXPECT_EQ(bench_.OpsOf(1473).back().params, (std::array<uint32_t, 3>{1, GetParam().sent, 0}));
}

INSTANTIATE_TEST_SUITE_P(Rows, A3ThresholdTest,
                         ::testing::Values(ThresholdRow{5, 256}, ThresholdRow{0.01, 1}, ThresholdRow{-1, 0},
                                           ThresholdRow{1.5, 96}), torva::test::RowName());

TEST_F(A3ChainTest, PllFrequencyTravelsAs16Point48) {
  ASSERT_EQ(bench_.Handler().SetPllFrequency(3, -1.5), ANA_S_OK);
  EXPECT_EQ(bench_.OpsOf(1474).back().params, (std::array<uint32_t, 3>{2, 0xFFFE8000u, 0}));
  double hz = 0;
  ASSERT_EQ(bench_.Handler().GetPllFrequency(3, &hz), ANA_S_OK);
  EXPECT_EQ(hz, -1.5);
}

TEST_F(A3ChainTest, TheLoopFilterKeepsTheValuesItRealised) {
  ASSERT_EQ(bench_.Handler().SetPllLoopFilter(1, 1.0, 500.0, 250.0), ANA_S_OK);
  double gain = 0;
  double c1 = 0;
  double c2 = 0;
  ASSERT_EQ(bench_.Handler().GetPllLoopValues(1, &gain, &c1, &c2), ANA_S_OK);
  EXPECT_NEAR(gain, 1.0, 1e-4);
  EXPECT_NEAR(c1, 500.0, 0.01);
  EXPECT_NEAR(c2, 250.0, 0.01);
  EXPECT_EQ(bench_.OpsOf(1479).back().params[1], 4u | 80u) << "exponent and shift codes";
}

TEST_F(A3ChainTest, AdcPartsAreInterleaved) {
  bench_.Model().SetOpAnswer(1427, {0, 0, 1});
  bench_.Model().QueueBlock(1430, {{6, 2, 0}, {0xa0, 0xa1, 0xa2, 0xb0, 0xb1, 0xb2}});
  int32_t dst[6] = {};
  int parts = 0;
  int count = 0;
  ASSERT_EQ(bench_.Handler().FetchAdcData(0, dst, 6, &parts, &count), ANA_S_OK);
  EXPECT_EQ(std::vector<int32_t>(dst, dst + 6), (std::vector<int32_t>{0xa0, 0xb0, 0xa1, 0xb1, 0xa2, 0xb2}));
  EXPECT_EQ(parts, 2);
  EXPECT_EQ(count, 3);
}

// Lengths the board reports bound nothing.
TEST_F(A3ChainTest, ReportedLengthsNeverReachBeyondTheRoom) {
  bench_.Model().QueueBlock(1422, {{10, 3, 0}, std::vector<uint32_t>(10)});
  float ddf[16] = {};
  int parts = 0;
  int count = 0;
  EXPECT_EQ(bench_.Handler().FetchDdfDataN(0, 16, ddf, &parts, &count), ANA_E_FAIL) << "10 words in 3 parts";
  EXPECT_TRUE(bench_.SawBox("FetchDdfData: FetchDdfData Failed, nwords = 10, nparts = 3"));
  bench_.Model().QueueBlock(1422, {{32, 2, 1}, std::vector<uint32_t>(32)});
  EXPECT_EQ(bench_.Handler().FetchDdfDataN(0, 16, ddf, &parts, &count), ANA_E_FAIL) << "more than the room";
  bench_.Model().QueueBlock(1422, {{16, 2, 1}, std::vector<uint32_t>(16)});
  EXPECT_EQ(bench_.Handler().FetchDdfDataN(0, 16, ddf, &parts, &count), 0x4100) << "overflow status";

  std::vector<uint32_t> words(30);
  for (uint32_t i = 0; i < 30; ++i) words[i] = std::bit_cast<uint32_t>(static_cast<float>(i));
  bench_.Model().QueueBlock(1440, {{30, 40, 0}, words});
  double first[4] = {};
  double values[15] = {};
  ASSERT_EQ(bench_.Handler().FetchOp1440(0, 1, 2, first, &count, values), ANA_S_OK);
  EXPECT_EQ(count, 15);
  EXPECT_EQ(first[3], 3.0);
  EXPECT_EQ(values[14], 18.0);
  EXPECT_EQ(bench_.OpsOf(1440).back().params, (std::array<uint32_t, 3>{0, 1, 2}));

  bench_.Model().QueueBlock(1442, {{9000, 0, 0}, std::vector<uint32_t>(9000, 7)});
  std::vector<uint32_t> data(8192 + 8, 0);
  ASSERT_EQ(bench_.Handler().FetchOp1442(&count, data.data()), ANA_S_OK);
  EXPECT_EQ(count, 8192);
  EXPECT_EQ(data[8191], 7u);
  EXPECT_EQ(data[8192], 0u) << "nothing beyond the room";
}

TEST_F(A3ChainTest, TheRateGivesTheStageCountOfTheChannel) {
  ASSERT_EQ(bench_.Handler().SetChannelConfigA(1, 2, 0, 0, 1.5625e6, 0.5), ANA_S_OK);
  EXPECT_EQ(bench_.Handler().Record(1).rateStages, 6);
  ASSERT_EQ(bench_.Handler().SetChannelConfigB(1, 1e6, 2, 1024, -1, 0, 0, 0), ANA_S_OK);
  bench_.Model().ClearOps();
  ASSERT_EQ(bench_.Handler().ApplyChannelConfig(1), ANA_S_OK);
  EXPECT_EQ(bench_.OpsOf(1414).back().params, (std::array<uint32_t, 3>{1, 6, 0}));
  EXPECT_EQ(bench_.Handler().SetChannelConfigA(2, 0, 0, 0, 1e6, 0), ANA_E_FAIL);
}

// ---- the PN table --------------------------------------------------------------

TEST(A3PnTableTest, OneHertzToOneMegahertzOnTheA3Board) {
  AnaHw::CA3MeasUtil util(false);
  ASSERT_TRUE(util.BuildPnDdfTable(1, 1e6, 0, 0));
  std::vector<int> decimations;
  std::vector<int> averages;
  for (int i = 0; i < util.StageCount(); ++i) {
    decimations.push_back(util.StageAt(i).decimation);
    averages.push_back(util.StageAt(i).averages);
  }
  EXPECT_EQ(decimations, (std::vector<int>{3, 6, 9, 12, 15, 18, 20}));
  EXPECT_EQ(averages, (std::vector<int>{32000, 16384, 2048, 256, 32, 4, 1}));
  ASSERT_EQ(util.PointCount(), 775);
  EXPECT_DOUBLE_EQ(util.PointAt(0).frequency, 1.0);
  EXPECT_EQ(util.PointAt(774).frequency, 1e6);
  EXPECT_FALSE(util.PointAt(0).ranges.empty()) << "the first point borrows a bin";
  EXPECT_GE(util.PointAt(774).nearestBin, 0);
}

struct BuildRow {
  double start;
  double stop;
  int fewer;
  bool built;
  int firstDecimation;
};
void PrintTo(const BuildRow& row, std::ostream* os) { *os << row.start << " to " << row.stop << " fewer " << row.fewer; }

class A3PnBuildTest : public ::testing::TestWithParam<BuildRow> {};

TEST_P(A3PnBuildTest, AcceptsDecadeStartsAndStopsInRange) {
  AnaHw::CA3MeasUtil util(false);
  EXPECT_EQ(util.BuildPnDdfTable(GetParam().start, GetParam().stop, GetParam().fewer, 0), GetParam().built);
  if (GetParam().built) {
    EXPECT_EQ(util.StageAt(0).decimation, GetParam().firstDecimation);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, A3PnBuildTest,
                         ::testing::Values(BuildRow{0.01, 2e6, 0, false, 0}, BuildRow{0.1, 5e6, 0, true, 3},
                                           BuildRow{5, 1e6, 0, false, 0}, BuildRow{1, 1e6, 2, false, 0},
                                           BuildRow{1000, 99999, 0, false, 0}, BuildRow{1000, 125e6, 1, true, 0},
                                           BuildRow{1000, 126e6, 0, false, 0}), torva::test::RowName());

TEST_F(A3ChainTest, APnSetUpRebuildsOnlyWhenSomethingChanged) {
  ASSERT_TRUE(initialised_);
  auto rebuilds = [&] { return bench_.OpsOf(405).size(); };
  ASSERT_EQ(bench_.Handler().SetupPnMeasurement(1, 1e6, 1, 0, 0, 0), ANA_S_OK);
  const size_t first = rebuilds();
  EXPECT_EQ(first, 7u * 4) << "seven stages of four words";
  ASSERT_EQ(bench_.Handler().SetupPnMeasurement(1, 1e6, 1, 0, 0, 0), ANA_S_OK);
  EXPECT_EQ(rebuilds(), first);
  ASSERT_EQ(bench_.Handler().SetSegtableAverageState(false), ANA_S_OK);
  ASSERT_EQ(bench_.Handler().SetupPnMeasurement(1, 1e6, 1, 0, 0, 0), ANA_S_OK);
  EXPECT_EQ(rebuilds(), 2 * first);
  const std::vector<A3Op> entries = bench_.OpsOf(405);
  EXPECT_EQ(entries[first + 1 * 4 + 1].params, (std::array<uint32_t, 3>{1, 1, 1})) << "16384 written as 1";
  EXPECT_EQ(entries[1 * 4 + 1].params, (std::array<uint32_t, 3>{1, 1, 16384}));
  int count = 0;
  std::vector<float> frequencies(2048);
  ASSERT_EQ(bench_.Handler().GetPnSegmentFrequencies(&count, frequencies.data()), ANA_S_OK);
  EXPECT_EQ(count, 775);
  EXPECT_NEAR(frequencies[774], 1e6, 1e6 * 0.01);
  EXPECT_EQ(bench_.Handler().SetupPnMeasurement(5, 1e6, 1, 0, 0, 0), ANA_E_FAIL);
  EXPECT_TRUE(bench_.SawBox("pass: BuildPnDdfTable(5.000000, 1000000.000000) Failed"));
}

// ---- agreement: the builder's words against the dispatcher's ---------------------

struct AgreementRow {
  const char* name;
  std::function<HRESULT(CA3DspCmd&)> run;
  // The DSP answers the results also when the command fails (the second
  // initialisation step's status words).
  bool answersFailure = false;
};
void PrintTo(const AgreementRow& row, std::ostream* os) { *os << row.name; }

class A3AgreementTest : public A3ChainTest, public ::testing::WithParamInterface<AgreementRow> {
 protected:
  A3AgreementTest() : A3ChainTest(AnapciSim::kIdA31) {}
};

// Every word the builder pushes is read by the dispatcher and every word
// the dispatcher writes is popped by the builder.
TEST_P(A3AgreementTest, WordsPushedAreWordsReadAndWordsWrittenAreWordsPopped) {
  ASSERT_TRUE(initialised_);
  bench_.Model().SetOpAnswer(1841, {2, 0, 0});
  bench_.Model().QueueBlock(1842, {{2, 2, 2}, {1, 2, 3, 4}});
  // The builder of a command the handler refused pops nothing.
  const HRESULT status = GetParam().run(cmd_);
  auto* transport = dynamic_cast<CDspCmdIfBase*>(cmd_.Transport());
  ASSERT_NE(transport, nullptr);
  CDspParamBuf* buffer = &bench_.Sim().Parts().Buffer();
  EXPECT_EQ(buffer->ReadCursor(), transport->Pushed());
  EXPECT_EQ(FAILED(status) && !GetParam().answersFailure ? 0u : buffer->WriteCursor(), transport->Popped());
  EXPECT_FALSE(buffer->Overrun());
}

int g_int = 0;
double g_double = 0;
float g_float = 0;
bool g_bool = false;
uint16_t g_short = 0;
int g_ints[256] = {};
int32_t g_words[8] = {};
const uint16_t kShorts[3] = {1, 2, 3};
const double kOne = 1;

INSTANTIATE_TEST_SUITE_P(
    Commands, A3AgreementTest,
    ::testing::Values(
        AgreementRow{"Open", [](CA3DspCmd& c) { return c.Open(2); }},
        AgreementRow{"Initialize2", [](CA3DspCmd& c) { return c.Initialize2(&g_int, g_words); }, true},
        AgreementRow{"SetConfigParams", [](CA3DspCmd& c) { return c.SetConfigParams(1, &kOne); }},
        AgreementRow{"SetDregister", [](CA3DspCmd& c) { return c.SetDregister(0x10, 5); }},
        AgreementRow{"GetDregister", [](CA3DspCmd& c) { return c.GetDregister(0x10, &g_int); }},
        AgreementRow{"ReadFlashWord", [](CA3DspCmd& c) { return c.ReadFlashWord(3, &g_short); }},
        AgreementRow{"WriteFlashWord", [](CA3DspCmd& c) { return c.WriteFlashWord(3, 7); }},
        AgreementRow{"ProgramFlashWord", [](CA3DspCmd& c) { return c.ProgramFlashWord(3, 7); }},
        AgreementRow{"EraseFlashSector", [](CA3DspCmd& c) { return c.EraseFlashSector(0x10000); }},
        AgreementRow{"WriteFlashBlock", [](CA3DspCmd& c) { return c.WriteFlashBlock(8, 3, kShorts, true, &g_bool); }},
        AgreementRow{"SetParam", [](CA3DspCmd& c) { return c.SetParam(3, 4); }},
        AgreementRow{"Preset", [](CA3DspCmd& c) { return c.Preset(); }},
        AgreementRow{"SetRegister5Code", [](CA3DspCmd& c) { return c.SetRegister5Code(0x3001); }},
        AgreementRow{"GetRegister5Code", [](CA3DspCmd& c) { return c.GetRegister5Code(&g_int); }},
        AgreementRow{"GetDcbusMeasureB", [](CA3DspCmd& c) { return c.GetDcbusMeasureB(2, &g_double); }},
        AgreementRow{"GetTemperatureMeasure", [](CA3DspCmd& c) { return c.GetTemperatureMeasure(1, &g_double); }},
        AgreementRow{"ReadIdEeprom", [](CA3DspCmd& c) { return c.ReadIdEeprom(g_ints, &g_int); }},
        AgreementRow{"GetDcbusMeasureA", [](CA3DspCmd& c) { return c.GetDcbusMeasureA(2, &g_double); }},
        AgreementRow{"SetClockReset", [](CA3DspCmd& c) { return c.SetClockReset(true); }},
        AgreementRow{"SetClockOutput", [](CA3DspCmd& c) { return c.SetClockOutput(true); }},
        AgreementRow{"SetDetectorMode", [](CA3DspCmd& c) { return c.SetDetectorMode(1, 2); }},
        AgreementRow{"GetDetectorMode", [](CA3DspCmd& c) { return c.GetDetectorMode(&g_int, &g_ints[0]); }},
        AgreementRow{"SetDetectorLpf", [](CA3DspCmd& c) { return c.SetDetectorLpf(1); }},
        AgreementRow{"GetDetectorLpf", [](CA3DspCmd& c) { return c.GetDetectorLpf(&g_int); }},
        AgreementRow{"SetDetectorOscale", [](CA3DspCmd& c) { return c.SetDetectorOscale(1); }},
        AgreementRow{"GetDetectorOscale", [](CA3DspCmd& c) { return c.GetDetectorOscale(&g_int); }},
        AgreementRow{"SetDetectorHdataClear", [](CA3DspCmd& c) { return c.SetDetectorHdataClear(1); }},
        AgreementRow{"GetDetectorHdataData", [](CA3DspCmd& c) { return c.GetDetectorHdataData(1, &g_float, &g_float); }},
        AgreementRow{"GetDetectorMean", [](CA3DspCmd& c) { return c.GetDetectorMean(1, true, &g_int, &g_float); }},
        AgreementRow{"SetDetectorAmofst", [](CA3DspCmd& c) { return c.SetDetectorAmofst(1, 0.5f); }},
        AgreementRow{"GetDetectorAmofst", [](CA3DspCmd& c) { return c.GetDetectorAmofst(1, &g_float); }},
        AgreementRow{"SetDetectorFmofst", [](CA3DspCmd& c) { return c.SetDetectorFmofst(1, 0.5f); }},
        AgreementRow{"GetDetectorFmofst", [](CA3DspCmd& c) { return c.GetDetectorFmofst(1, &g_float); }},
        AgreementRow{"SetSegtableAverageState", [](CA3DspCmd& c) { return c.SetSegtableAverageState(false); }},
        AgreementRow{"GetSegtableAverageState", [](CA3DspCmd& c) { return c.GetSegtableAverageState(&g_bool); }},
        AgreementRow{"GetDebugFunctionExecute", [](CA3DspCmd& c) { return c.GetDebugFunctionExecute(2, &g_int); }},
        AgreementRow{"SetMemoryTreset", [](CA3DspCmd& c) { return c.SetMemoryTreset(); }},
        AgreementRow{"SetMemoryTestMode", [](CA3DspCmd& c) { return c.SetMemoryTestMode(1, 2); }},
        AgreementRow{"GetMemoryTestMode", [](CA3DspCmd& c) { return c.GetMemoryTestMode(1, &g_int); }},
        AgreementRow{"GetMemoryTestCount", [](CA3DspCmd& c) { return c.GetMemoryTestCount(1, &g_int, &g_int); }},
        AgreementRow{"GetMemoryLength", [](CA3DspCmd& c) { return c.GetMemoryLength(1, &g_int); }},
        AgreementRow{"GetMemoryWsequencerStatus",
                     [](CA3DspCmd& c) { return c.GetMemoryWsequencerStatus(1, g_ints, &g_bool); }},
        AgreementRow{"StartMemoryRsequencer",
                     [](CA3DspCmd& c) { return c.StartMemoryRsequencer(0, 0, 2, false, g_words); }},
        AgreementRow{"SetMemoryDdrreset", [](CA3DspCmd& c) { return c.SetMemoryDdrreset(); }},
        AgreementRow{"GetMemoryDdrdelay", [](CA3DspCmd& c) { return c.GetMemoryDdrdelay(1, &g_int); }},
        AgreementRow{"SetDdrOp1858", [](CA3DspCmd& c) { return c.SetDdrOp1858(1, true, 2); }},
        AgreementRow{"Close", [](CA3DspCmd& c) { return c.Close(); }}),
    [](const ::testing::TestParamInfo<AgreementRow>& row) { return std::string(row.param.name); });

}  // namespace
