#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "a3_bench.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/a3/CA3DspCtrl.h"
#include "hw/analog/a3/CA3Ctrl.h"
#include "testing/fresh_process.h"
#include "testing/row_names.h"
#include "win/win.h"

namespace {

using torva::test::A3Bench;



struct BdidRow {
  uint16_t reg0;
  uint16_t reg1;
  int id;
};
void PrintTo(const BdidRow& row, std::ostream* os) { *os << std::hex << row.reg0 << "/" << row.reg1; }

class A3BdidTest : public ::testing::TestWithParam<BdidRow> {};

// Without the A3 files the start stops at the ini file, after the board
// has been identified and opened.
TEST_P(A3BdidTest, ComesFromTheIdentityRegisters) {
  A3Bench bench(GetParam().reg0, GetParam().reg1);
  CA3Ctrl ctrl;
  EXPECT_EQ(bench.Start(ctrl), ANA_E_FAIL);
  EXPECT_TRUE(bench.SawBox("cannot open .ini file")) << "stopped at the ini file";
  int id = -1;
  EXPECT_EQ(ctrl.GetBdid(&id), ANA_S_OK);
  EXPECT_EQ(id, GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Rows, A3BdidTest,
                         ::testing::Values(BdidRow{0x1233, 0x0005, 0x53}, BdidRow{0x0021, 0, 0x21},
                                           BdidRow{0x0019, 0, 0x19}, BdidRow{0x00F3, 0x00A2, 0x23}),
                         torva::test::RowName());

// The start-up log goes to the log folder of the home its first use in the
// process saw: the start runs in a fresh process where it is the only one.
TEST(A3CtrlTest, InitializeLoadsTheBoardAndLogsItsSteps) {
  torva::test::ExpectInFreshProcess([] {
    A3Bench bench;
    bench.WriteA3Files();
    CA3Ctrl ctrl;
    ASSERT_EQ(bench.Start(ctrl), ANA_S_OK) << (bench.Boxes().empty() ? "" : bench.Boxes().front());
    const std::string log = bench.ReadLog("init_log.txt");
    for (const char* line : {"CA3Ctrl::Initialize slot = 1\n", "A3 Board ID Register=0x19\n",
                             "A31 board is installed.\n", "Programing A3 FPGA Host...\n", "Initializing A3 part1...\n",
                             "Programing A3 FPGA Digital IF...\n", "Initializing A3 part2...\n"})
      EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_GT(bench.Model().HostFpgaBytes(), 0u) << "the host FPGA got its file";
    EXPECT_TRUE(bench.Model().DspRunning());
    EXPECT_TRUE(bench.Handler().Initialised());
    EXPECT_TRUE(bench.Boxes().empty());
  });
}

// An A31 board that does not identify itself has no measurement behind
// DC-bus channels 4 and 5; channel 1 still asks the board.
TEST(A3CtrlTest, AnA31WithoutIdentityAnswersChannels4And5Itself) {
  A3Bench bench(0x0000);
  bench.WriteA3Files();
  bench.Model().SetAdcWord(0, 1, 0xFFC0);
  bench.Model().SetAdcWord(0, 4, 0xFFC0);
  bench.Model().SetAdcWord(0, 5, 0xFFC0);
  CA3Ctrl ctrl;
  ASSERT_EQ(bench.Start(ctrl), ANA_S_OK);
  EXPECT_TRUE(ctrl.IsA31WithoutId());
  struct Row {
    int channel;
    double value;
  };
  for (const Row row : {Row{4, 2.5}, Row{5, 1.2}, Row{1, 2.5 * 2.0}}) {
    double value = 0;
    EXPECT_EQ(ctrl.GetDcbusMeasureB(row.channel, &value), ANA_S_OK);
    EXPECT_DOUBLE_EQ(value, row.value) << "channel " << row.channel;
  }
}

struct WaitRow {
  const char* file;
  int controller;
  int handler;
};
void PrintTo(const WaitRow& row, std::ostream* os) { *os << row.controller; }

class A3WaitCountTest : public ::testing::TestWithParam<WaitRow> {};

TEST_P(A3WaitCountTest, ComesFromWaittimeXmlAndTheHandlerClampsIt) {
  A3Bench bench;
  bench.Write("waittime.xml", GetParam().file);
  CA3Ctrl ctrl;
  bench.Start(ctrl);
  EXPECT_EQ(ctrl.LoadConfig(), ANA_E_FAIL) << "the handler is not initialised yet";
  EXPECT_EQ(ctrl.DecimationWaitCount(), GetParam().controller);
  EXPECT_EQ(bench.Handler().DecimationWaitCount(), GetParam().handler);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A3WaitCountTest,
    ::testing::Values(WaitRow{"<xml_db></xml_db>", 25, 25},
                      WaitRow{"<xml_db><A3_WAIT_DECFLT_COUN><d>7.5</d></A3_WAIT_DECFLT_COUN></xml_db>", 8, 8},
                      WaitRow{"<xml_db><A3_WAIT_DECFLT_COUN><d>40</d></A3_WAIT_DECFLT_COUN></xml_db>", 40, 31}),
    torva::test::RowName());

TEST(A3CtrlTest, PresetSendsTheWaitCountTheCodeAndTheChainPreset) {
  A3Bench bench(0x0003);
  bench.WriteA3Files();
  CA3Ctrl ctrl;
  ASSERT_EQ(bench.Start(ctrl), ANA_S_OK);
  bench.Sim().Board().SetRegister(A3Bench::kSlot, 5, 9);
  bench.Model().ClearOps();
  EXPECT_EQ(ctrl.Preset(), ANA_S_OK);
  EXPECT_EQ(bench.Sim().Board().Register(A3Bench::kSlot, 5), 0) << "register-5 code 0x3000";
  bool sawWaitCount = false;
  bool sawMode3 = false;
  for (const AnapciSim::A3Op& op : bench.Model().Ops()) {
    sawWaitCount |= op.code == 1460 && op.params[0] == 25;
    sawMode3 |= op.code == 1434 && op.params[0] == 3;
  }
  EXPECT_TRUE(sawWaitCount);
  EXPECT_TRUE(sawMode3);
}

TEST(A3CtrlTest, TheReadSequencerKeepsZerosWhenTheCommandFails) {
  A3Bench bench;
  bench.WriteA3Files();
  CA3Ctrl ctrl;
  ASSERT_EQ(bench.Start(ctrl), ANA_S_OK);
  int count = -1;
  EXPECT_EQ(ctrl.StartMemoryRsequencer(0, 0, 0, false), ANA_E_FAIL);
  EXPECT_EQ(ctrl.GetMemoryRsequencerPoints(0, &count), ANA_S_OK);
  EXPECT_EQ(count, 0) << "points 0 sends nothing and keeps nothing";
  EXPECT_EQ(ctrl.StartMemoryRsequencer(0, 0, 4, false), ANA_E_FAIL) << "the board reports a total of 0";
  EXPECT_EQ(ctrl.GetMemoryRsequencerPoints(0, &count), ANA_S_OK);
  EXPECT_EQ(count, 4);
  double r[4] = {1, 1, 1, 1};
  EXPECT_EQ(ctrl.GetMemoryRsequencerRdata(0, r), ANA_S_OK);
  EXPECT_EQ(r[3], 0.0);
  EXPECT_EQ(ctrl.GetMemoryRsequencerPoints(1, &count), ANA_S_OK);
  EXPECT_EQ(count, 0) << "never filled";
  EXPECT_EQ(ctrl.GetMemoryRsequencerPoints(2, &count), ANA_E_FAIL);
  EXPECT_EQ(ctrl.StartMemoryRsequencer(0, 0, 0x8001, false), ANA_E_FAIL) << "2 * points words must fit";
}

TEST(A3CtrlTest, TheReadSequencerPlacesEachBlockAtItsPosition) {
  A3Bench bench;
  bench.WriteA3Files();
  CA3Ctrl ctrl;
  ASSERT_EQ(bench.Start(ctrl), ANA_S_OK);
  bench.Model().SetOpAnswer(1841, {3, 0, 0});
  bench.Model().QueueBlock(1842, {{3, 1, 2}, {10, 11, 20, 21}});
  bench.Model().QueueBlock(1842, {{3, 0, 1}, {static_cast<uint32_t>(-5), 6}});
  bench.Model().QueueBlock(1842, {{3, 3, 0}, {}});
  ASSERT_EQ(ctrl.StartMemoryRsequencer(0, 0, 3, true), ANA_S_OK);
  double r[3] = {};
  double im[3] = {};
  EXPECT_EQ(ctrl.GetMemoryRsequencerRdata(0, r), S_OK);
  EXPECT_EQ(ctrl.GetMemoryRsequencerIdata(0, im), S_OK);
  EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{-5, 10, 20}));
  EXPECT_EQ(std::vector<double>(im, im + 3), (std::vector<double>{6, 11, 21}));

  bench.Model().QueueBlock(1842, {{3, 2, 2}, {1, 2, 3, 4}});
  EXPECT_EQ(ctrl.StartMemoryRsequencer(0, 0, 3, true), ANA_E_FAIL) << "pairs beyond 2 * points words";
}

struct BoxRow {
  int answer;
  bool ends;
};
void PrintTo(const BoxRow& row, std::ostream* os) { *os << (row.ends ? "cancel" : "ok"); }

class A3FatalBoxTest : public ::testing::TestWithParam<BoxRow> {};

int g_answer = IDOK;
int Answer(HWND, const char*, const char*, UINT) { return g_answer; }

// A failing first initialisation step asks whether to continue: OK gives
// the command's error back, Cancel ends the process.
TEST_P(A3FatalBoxTest, OkGivesTheErrorAndCancelEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  A3Bench bench;
  bench.WriteA3Files();
  bench.Model().SetReadOverride(193, 1);  // the DSP does not leave its reset
  g_answer = GetParam().answer;
  compat_win::SetMessageBoxHook(&Answer);
  CA3Ctrl ctrl;
  if (GetParam().ends) {
    EXPECT_DEATH(bench.Start(ctrl), "");
  } else {
    EXPECT_EQ(bench.Start(ctrl), ANA_E_FAIL);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, A3FatalBoxTest, ::testing::Values(BoxRow{IDOK, false}, BoxRow{IDCANCEL, true}),
                         torva::test::RowName());

}  // namespace
