#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "a3_bench.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/a3/A3DspCtrlFunc.h"
#include "hw/analog/a21dsp/a3/CA3DspCtrl.h"
#include "hw/analog/a21dsp/a3/CA3DspDrv.h"
#include "hw/analog/a3/CA3DspCmd.h"
#include "testing/row_names.h"

namespace {

using AnapciSim::A3Op;
using torva::test::A3Bench;


uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }


// The builder over the host transport with the board opened and, unless
// asked otherwise, both initialisation steps done.
class A3HandlerTest : public ::testing::Test {
 protected:
  explicit A3HandlerTest(uint16_t identity = AnapciSim::kIdA31) : bench_(identity) {}
  void Up(bool initialise = true) {
    ASSERT_EQ(cmd_.Open(A3Bench::kSlot), ANA_S_OK);
    if (!initialise) return;
    ASSERT_EQ(cmd_.Initialize1(), ANA_S_OK);
    int count = -1;
    int32_t status[3] = {};
    ASSERT_EQ(cmd_.Initialize2(&count, status), ANA_S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(status[0], 0);
  }
  A3Bench bench_;
  CA3DspCmd cmd_;
};

class A3BoardHandlerTest : public A3HandlerTest {
 protected:
  A3BoardHandlerTest() : A3HandlerTest(0x0003) {}
};

TEST_F(A3HandlerTest, OpenAfterInitialisationFailsAndChangesNothing) {
  Up();
  EXPECT_EQ(cmd_.Open(2), ANA_E_FAIL);
  EXPECT_EQ(bench_.Handler().Slot(), A3Bench::kSlot);
  EXPECT_TRUE(bench_.Handler().Initialised());
  EXPECT_EQ(cmd_.Reinitialize(), ANA_E_FAIL) << "the host does not route re-initialisation";
}

TEST_F(A3HandlerTest, ADspThatNeverStartsFailsTheSecondStepWithItsStatus) {
  bench_.Model().SetNeverReady(true);
  Up(false);
  ASSERT_EQ(cmd_.Initialize1(), ANA_S_OK);
  int count = 0;
  int32_t status[3] = {};
  EXPECT_EQ(cmd_.Initialize2(&count, status), ANA_E_FAIL);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(bench_.SawBox("CA3DspDrv::WaitInitDone(): stat1 = 0x"));
  EXPECT_TRUE(bench_.SawBox("CA3Drv.Initialize(): a3 dsp does not return INITDONE"));
  EXPECT_FALSE(bench_.Handler().Initialised());
}

struct ConfigRow {
  double value;
  int stored;
};
void PrintTo(const ConfigRow& row, std::ostream* os) { *os << row.value; }

class A3ConfigTest : public A3HandlerTest, public ::testing::WithParamInterface<ConfigRow> {};

TEST_P(A3ConfigTest, TheWaitCountIsRoundedClampedAndSentOnceInitialised) {
  Up(false);
  const double value = GetParam().value;
  EXPECT_EQ(cmd_.SetConfigParams(1, &value), ANA_E_FAIL) << "stored before the second step";
  EXPECT_EQ(bench_.Handler().DecimationWaitCount(), GetParam().stored);
  ASSERT_EQ(cmd_.Initialize1(), ANA_S_OK);
  int count = 0;
  int32_t status[3] = {};
  ASSERT_EQ(cmd_.Initialize2(&count, status), ANA_S_OK);
  EXPECT_EQ(cmd_.SetConfigParams(1, &value), ANA_S_OK);
  const std::vector<A3Op> sent = bench_.OpsOf(1460);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params[0], static_cast<uint32_t>(GetParam().stored));
}

INSTANTIATE_TEST_SUITE_P(Rows, A3ConfigTest,
                         ::testing::Values(ConfigRow{31.6, 31}, ConfigRow{-3, 0}, ConfigRow{7.5, 8}, ConfigRow{0.4, 0}),
                         torva::test::RowName());

TEST_F(A3HandlerTest, SetParamChecksItsIndexAndReachesTheBoard) {
  EXPECT_EQ(cmd_.Open(A3Bench::kSlot), ANA_S_OK);
  EXPECT_EQ(cmd_.SetParam(5, 1), ANA_E_FAIL) << "not initialised";
  Up();
  EXPECT_EQ(cmd_.SetParam(300, 1), ANA_E_FAIL);
  EXPECT_EQ(cmd_.SetParam(-1, 1), ANA_E_FAIL);
  bench_.Model().ClearOps();
  EXPECT_EQ(cmd_.SetParam(64, 77), ANA_S_OK);
  EXPECT_EQ(bench_.Handler().ParamEntry(64), 77);
  EXPECT_TRUE(bench_.Model().Ops().empty()) << "entry 64 is only stored";
  EXPECT_EQ(cmd_.SetParam(5, 9), ANA_S_OK);
  EXPECT_EQ(bench_.OpsOf(447), (std::vector<A3Op>{{447, {5, 9, 0}}}));
  bench_.Sim().Board().ClearAccessLog();
  EXPECT_EQ(cmd_.SetParam(129, 0x12345678), ANA_S_OK);
  EXPECT_EQ(bench_.Sim().Board().WritesTo(A3Bench::kSlot, 224), (std::vector<uint16_t>{0x5678, 0x1234}));
}

TEST_F(A3BoardHandlerTest, OnTheA3BoardEntry129GoesToRegisters136And129) {
  Up();
  EXPECT_EQ(cmd_.SetParam(129, 0x12345678), ANA_S_OK);
  EXPECT_EQ(bench_.Sim().Board().Register(A3Bench::kSlot, 136), 0x5678);
  EXPECT_EQ(bench_.Sim().Board().Register(A3Bench::kSlot, 129), 0x1234);
}

struct MeanRow {
  float a;
  float b;
  bool removeMean;
  int exponent;
  float mean;
};
void PrintTo(const MeanRow& row, std::ostream* os) { *os << row.a << ", " << row.b << (row.removeMean ? " without mean" : ""); }

class A3MeanTest : public A3HandlerTest, public ::testing::WithParamInterface<MeanRow> {};

TEST_P(A3MeanTest, ScalesTheLargerDeviationToAtLeastOne) {
  Up();
  bench_.Model().SetOpAnswer(1491, {Bits(GetParam().a), Bits(GetParam().b), 0});
  int exponent = 99;
  float mean = 0;
  EXPECT_EQ(cmd_.GetDetectorMean(0, GetParam().removeMean, &exponent, &mean), ANA_S_OK);
  EXPECT_EQ(exponent, GetParam().exponent);
  EXPECT_FLOAT_EQ(mean, GetParam().mean);
  EXPECT_EQ(cmd_.GetDetectorMean(2, false, &exponent, &mean), ANA_E_FAIL) << "channel 2 is no channel code";
}

INSTANTIATE_TEST_SUITE_P(Rows, A3MeanTest,
                         ::testing::Values(MeanRow{0.3f, 0.1f, false, 1, 0.2f}, MeanRow{4, 2, false, -1, 3},
                                           MeanRow{0.3f, 0.1f, true, 3, 0.2f}, MeanRow{0, 0, false, 15, 0}),
                         torva::test::RowName());

TEST_F(A3HandlerTest, WaitDoneAnswersAtOnceBeforeInitialisationAndFailsOnABusyOp) {
  CA3DspCtrl fresh(nullptr);
  EXPECT_EQ(fresh.WaitDone(25), ANA_S_OK);
  Up();
  EXPECT_EQ(bench_.Handler().WaitDone(25), ANA_S_OK);
  bench_.Model().SetOpBusy(true);
  const uint64_t before = bench_.Sim().Board().VirtualMicroseconds();
  EXPECT_EQ(bench_.Handler().WaitDone(25), ANA_E_FAIL);
  EXPECT_EQ(bench_.Sim().Board().VirtualMicroseconds() - before, 25000u) << "two 10 ms waits and 5 ms";
}

TEST_F(A3HandlerTest, DetectorCodesTravelTranslated) {
  Up();
  EXPECT_EQ(cmd_.SetDetectorMode(1, 3), ANA_S_OK);
  EXPECT_EQ(bench_.OpsOf(1482).back().params, (std::array<uint32_t, 3>{2, 0, 0}));
  int mode = -1;
  int bandPass = -1;
  EXPECT_EQ(cmd_.GetDetectorMode(&mode, &bandPass), ANA_S_OK);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(bandPass, 3);
  EXPECT_EQ(cmd_.SetDetectorLpf(0), ANA_S_OK);
  int lpf = -1;
  EXPECT_EQ(cmd_.GetDetectorLpf(&lpf), ANA_S_OK);
  EXPECT_EQ(lpf, 0);
  EXPECT_EQ(cmd_.SetDetectorAmofst(1, 0.25f), ANA_S_OK);
  float offset = 0;
  EXPECT_EQ(cmd_.GetDetectorAmofst(1, &offset), ANA_S_OK);
  EXPECT_EQ(offset, 0.25f);
}

// ---- the deferred update ---------------------------------------------------------

TEST_F(A3HandlerTest, ASetUpAppliesOnceAtItsEndAndRestoresDeferOnEveryWayOut) {
  Up();
  bench_.Model().ClearOps();
  EXPECT_EQ(bench_.Handler().SetupMode3(0, 1e6, 2, 5), ANA_S_OK);
  EXPECT_EQ(bench_.OpsOf(1280).size(), 1u) << "one flush for the whole set-up";
  EXPECT_FALSE(bench_.Handler().Defer());
  EXPECT_FALSE(bench_.Handler().Pending());
  EXPECT_EQ(bench_.Handler().SetupMode3(2, 1e6, 2, 5), ANA_E_FAIL);
  EXPECT_FALSE(bench_.Handler().Defer());
  {
    CA3DspCtrl::DeferScope outer(bench_.Handler());
    EXPECT_EQ(bench_.Handler().SetupSpMeasurement(0, 10e6, 1e6, 2, 0, 0, 0, 11), ANA_S_OK);
    EXPECT_TRUE(bench_.Handler().Defer()) << "an outer bracket stays";
    EXPECT_TRUE(bench_.Handler().Pending());
  }
  EXPECT_FALSE(bench_.Handler().Pending()) << "restoring false flushed";
  try {
    CA3DspCtrl::DeferScope scope(bench_.Handler());
    EXPECT_EQ(bench_.Handler().SetOp1432(1), S_OK);
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(bench_.Handler().Defer());
  EXPECT_FALSE(bench_.Handler().Pending());
}

// ---- the function sets ----------------------------------------------------------

struct Register5Row {
  int code;
  uint16_t reg5;
  int readBack;
};
void PrintTo(const Register5Row& row, std::ostream* os) { *os << std::hex << row.code; }

class A3Register5Test : public A3BoardHandlerTest, public ::testing::WithParamInterface<Register5Row> {};

TEST_P(A3Register5Test, CodesMapToOddRegisterValues) {
  Up(false);
  EXPECT_EQ(cmd_.SetRegister5Code(GetParam().code), ANA_S_OK);
  EXPECT_EQ(bench_.Sim().Board().Register(A3Bench::kSlot, 5), GetParam().reg5);
  int code = 0;
  EXPECT_EQ(cmd_.GetRegister5Code(&code), ANA_S_OK);
  EXPECT_EQ(code, GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Rows, A3Register5Test,
                         ::testing::Values(Register5Row{0x3003, 5, 0x3003}, Register5Row{0x3001, 1, 0x3001},
                                           Register5Row{0x3005, 9, 0x3005}, Register5Row{0x3000, 0, 0x3000},
                                           Register5Row{0x3006, 0, 0x3000}), torva::test::RowName());

TEST_F(A3BoardHandlerTest, Register5ReadingAnEvenValueAnswers0x3000) {
  Up(false);
  bench_.Sim().Board().SetRegister(A3Bench::kSlot, 5, 4);
  int code = 0;
  EXPECT_EQ(cmd_.GetRegister5Code(&code), ANA_S_OK);
  EXPECT_EQ(code, 0x3000);
}

TEST_F(A3BoardHandlerTest, AResetWhoseRegisterDoesNotReadBackFailsOpen) {
  bench_.Model().SetReadOverride(2, 0x0005);
  EXPECT_EQ(cmd_.Open(A3Bench::kSlot), ANA_E_FAIL);
  bench_.Model().ClearReadOverride(2);
  EXPECT_EQ(cmd_.Open(A3Bench::kSlot), ANA_S_OK) << "a second Open makes a fresh function set";
}

struct InputRow {
  bool a, b, c;
  std::vector<uint16_t> writes;
};
void PrintTo(const InputRow& row, std::ostream* os) { *os << row.a << row.b << row.c; }

class A3InputTest : public ::testing::TestWithParam<InputRow> {};

TEST_P(A3InputTest, Register71KeepsItsOtherBits) {
  A3Bench bench(0x0003);
  bench.Sim().Board().SetRegister(A3Bench::kSlot, 71, 0xFFFF);
  CA3DspCtrlFunc func(&bench.Sim().Access(), A3Bench::kSlot, bench.Handler().Clocks().functions);
  EXPECT_EQ(func.SelectInput(GetParam().a, GetParam().b, GetParam().c), ANA_S_OK);
  std::vector<uint16_t> expected;
  for (uint16_t w : GetParam().writes) expected.push_back(static_cast<uint16_t>(w | (0xFFFF & ~0x131F)));
  EXPECT_EQ(bench.Sim().Board().WritesTo(A3Bench::kSlot, 71), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A3InputTest,
    ::testing::Values(InputRow{true, true, false, {0x1008, 0x1208}}, InputRow{true, true, true, {0x1004, 0x1204}},
                      InputRow{true, false, true, {0x1001}}, InputRow{true, false, false, {0x1002}},
                      InputRow{false, true, true, {0x1000, 0x1200}}), torva::test::RowName());

struct MeasureRow {
  const char* what;
  std::function<HRESULT(IA3DspCtrlFunc&, double*)> measure;
  double expected;
};
void PrintTo(const MeasureRow& row, std::ostream* os) { *os << row.what; }

class A31MeasureTest : public ::testing::TestWithParam<MeasureRow> {};

TEST_P(A31MeasureTest, ReadsTheAdcsAndTheTemperatureSensor) {
  A3Bench bench;
  bench.Model().SetAdcWord(0, 0, 0x4000);
  bench.Model().SetAdcWord(0, 2, 0xFFC0);
  bench.Model().SetAdcWord(1, 5, 0x8000);
  bench.Model().SetSensorRegister(0x30, 0xE7);
  bench.Model().SetSensorRegister(0x00, 0x19);
  CA31DspCtrlFunc func(&bench.Sim().Access(), A3Bench::kSlot, bench.Handler().Clocks().functions);
  ASSERT_EQ(func.Init(), ANA_S_OK);
  double value = 0;
  EXPECT_EQ(GetParam().measure(func, &value), ANA_S_OK);
  EXPECT_NEAR(value, GetParam().expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A31MeasureTest,
    ::testing::Values(
        MeasureRow{"bus_b_2", [](IA3DspCtrlFunc& f, double* v) { return f.GetDcbusMeasureB(2, v); }, 3.15},
        MeasureRow{"bus_b_9_reads_0", [](IA3DspCtrlFunc& f, double* v) { return f.GetDcbusMeasureB(9, v); },
                   (0x4000 >> 6) * 2.5 / 1023 * 2.0},
        MeasureRow{"bus_a_5", [](IA3DspCtrlFunc& f, double* v) { return f.GetDcbusMeasureA(5, v); },
                   (0x8000 >> 6) * 2.5 / 1023 * 10.09},
        MeasureRow{"sensor_1", [](IA3DspCtrlFunc& f, double* v) { return f.GetTemperatureMeasure(1, v); }, -25.0},
        MeasureRow{"sensor_7_reads_0", [](IA3DspCtrlFunc& f, double* v) { return f.GetTemperatureMeasure(7, v); },
                   25.0}),
    [](const ::testing::TestParamInfo<MeasureRow>& row) { return std::string(row.param.what); });

TEST(A31BusTest, TheEepromIsReadWholeAndAStuckBusFailsAtTheDeadline) {
  A3Bench bench;
  std::array<uint8_t, 256> bytes{};
  for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  bench.Model().SetEeprom(bytes);
  CA31DspCtrlFunc func(&bench.Sim().Access(), A3Bench::kSlot, bench.Handler().Clocks().functions);
  int32_t read[256] = {};
  ASSERT_EQ(func.ReadIdEeprom(read), ANA_S_OK);
  EXPECT_EQ(read[0], 255);
  EXPECT_EQ(read[255], 0);
  bench.Model().SetReadOverride(139, 0x0004);  // a transfer that never ends
  double value = 0;
  EXPECT_EQ(func.GetTemperatureMeasure(1, &value), ANA_E_FAIL);
}

// ---- the driver -----------------------------------------------------------------

struct MemoryRow {
  uint32_t address;
  bool throughDsp;
  uint16_t window;  // register 84 when direct
};
void PrintTo(const MemoryRow& row, std::ostream* os) { *os << std::hex << row.address; }

class A3MemoryTest : public ::testing::TestWithParam<MemoryRow> {};

TEST_P(A3MemoryTest, ReadsTheDspsOwnMemoryThroughItsOps) {
  A3Bench bench(0x0003);
  bench.Model().SetDspWord(GetParam().address, 0x5A5A1234);
  CA3DspDrv drv(&bench.Sim().Access(), 3, bench.Handler().Clocks());
  ASSERT_TRUE(drv.Open(A3Bench::kSlot));
  drv.StartDsp();
  bench.Sim().Board().ClearAccessLog();
  bench.Model().ClearOps();
  uint32_t value = 0;
  EXPECT_TRUE(drv.ReadDspMemory(GetParam().address, &value));
  if (GetParam().address < 0x4000000) {
    EXPECT_EQ(value, 0x5A5A1234u);
  }
  EXPECT_EQ(bench.OpsOf(320).size(), GetParam().throughDsp ? 1u : 0u);
  const std::vector<uint16_t> window = bench.Sim().Board().WritesTo(A3Bench::kSlot, 84);
  const std::vector<uint16_t> expected =
      GetParam().throughDsp ? std::vector<uint16_t>{} : std::vector<uint16_t>{GetParam().window};
  EXPECT_EQ(window, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, A3MemoryTest,
                         ::testing::Values(MemoryRow{0x4000010, false, 2}, MemoryRow{0x10, true, 0},
                                           MemoryRow{0x900000, false, 1}, MemoryRow{0x7FFFFF, true, 0}),
                         torva::test::RowName());

TEST(A3DriverTest, AnOpTheDspNeverAnswersFailsAfterSixSecondsAndTheNextStillRuns) {
  A3Bench bench;
  CA3DspDrv drv(&bench.Sim().Access(), 9, bench.Handler().Clocks());
  ASSERT_TRUE(drv.Open(A3Bench::kSlot));
  drv.StartDsp();
  bench.Model().SetSilent(true);
  EXPECT_FALSE(drv.Op(1460, {3}));
  A3OpWords words{};
  uint32_t kept = 0;
  uint32_t dst[4] = {};
  EXPECT_FALSE(drv.Fetch(1442, {}, words, dst, 4, kept)) << "the result wait ends too";
  bench.Model().SetSilent(false);
  EXPECT_TRUE(drv.Op(1460, {3}));
}

}  // namespace
