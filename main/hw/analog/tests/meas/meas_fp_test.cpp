// The FP group's runs on the host threads over the simulated boards: the
// host starts a run and reads the points as it does from the board's DSP
// (event flags, result words at 12 i, status halves). The test thread
// touches only the emulated DSP's atomics while a run goes and waits for
// the run's end (Join) before anything else: free of data races by
// construction.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "hw/analog/a21dsp/meas/CMeasFPDspCtrl.h"
#include "hw/analog/common/CanaAccess.h"
#include "hw/analog/common/ana_status.h"
#include "meas_rig.h"
#include "testing/row_names.h"

namespace {

using torva::test::Answer;
using torva::test::MeasRig;
using torva::test::Words;
namespace Meas = AnaHw::Meas;

Words FpBlock(int32_t n, bool reverse, int32_t settleUs) {
  Words w;
  w.I(0).I(n).I(settleUs).I(0).I(reverse ? 1 : 0).I(1).I(0).I(2).I(0).I(0);
  for (int32_t i = 0; i < n; ++i) w.F(0.5f * static_cast<float>(i));
  return w.I(10).I(0).I(0).I(0).D(0.0).D(12.0).I(0);
}

struct Posted {
  bool dataReady = false, event = false;
  uint32_t high = 0, low = 0;
};

Posted Flags() {
  Posted p;
  CAnaAccessCpuUtil& dsp = GetAnaAccessCpuUtil();
  dsp.GetEventFlags(&p.dataReady, &p.event);
  dsp.GetStatus(&p.high, &p.low);
  return p;
}

std::vector<int32_t> Point(uint32_t index) {
  std::vector<int32_t> words(12);
  GetAnaAccessCpuUtil().ReadResult(12 * index, 12, words.data());
  return words;
}

struct SweepCase {
  const char* name;
  bool reverse;
  std::vector<std::pair<uint32_t, uint32_t>> statuses;  // (low, high) in post order
};

class FpSweepTest : public ::testing::TestWithParam<SweepCase> {};

// Each point settles 300 ms of real board time, so the host sees every
// post; the statuses arrive in the run's order.
TEST_P(FpSweepTest, PostsEveryPointWithItsStatusHalvesInRunOrder) {
  MeasRig rig;
  rig.Board().SetVirtualTime(false);
  ASSERT_EQ(rig.Exec(0x1420003, FpBlock(3, GetParam().reverse, 300000)).hr, ANA_S_OK);
  ASSERT_EQ(rig.Exec(0x1420004).hr, ANA_S_OK);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const Posted p = Flags();
    if (p.dataReady) {
      const std::pair<uint32_t, uint32_t> status{p.low, p.high};
      if (seen.empty() || seen.back() != status) seen.push_back(status);
    }
    if (p.event) break;
    std::this_thread::yield();
  }
  rig.Fp().Join();
  EXPECT_EQ(seen, GetParam().statuses);
  EXPECT_TRUE(Flags().event);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Point(i)[11], 1) << "point " << i << " valid";
}

INSTANTIATE_TEST_SUITE_P(Rows, FpSweepTest,
                         ::testing::Values(SweepCase{"Reverse", true, {{2, 2}, {2, 1}, {2, 0}}},
                                           SweepCase{"Forward", false, {{0, 0}, {1, 0}, {2, 0}}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FpRuns, OnePointSweepPostsOnceThenRaisesTheEventFlag) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1420003, FpBlock(1, false, 1000)).hr, ANA_S_OK);
  ASSERT_EQ(rig.Exec(0x1420004).hr, ANA_S_OK);
  rig.Fp().Join();
  const Posted p = Flags();
  EXPECT_TRUE(p.event);
  EXPECT_TRUE(p.dataReady);
  EXPECT_EQ(p.low, 0u);
  EXPECT_EQ(Point(0)[11], 1);
  EXPECT_EQ(Point(1)[11], 0) << "nothing beyond the one point";
}

TEST(FpRuns, TheOnePointCommandPostsAtWordZeroThenRaisesTheEventFlag) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1420003, FpBlock(4, false, 1000)).hr, ANA_S_OK);
  ASSERT_EQ(rig.Exec(0x1420005).hr, ANA_S_OK);
  rig.Fp().Join();
  EXPECT_TRUE(Flags().event);
  EXPECT_EQ(Point(0)[11], 1);
  EXPECT_EQ(Point(1)[11], 0);
}

TEST(FpRuns, AFullSweepFillsTheResultAreaWithoutOverrun) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1420003, FpBlock(Meas::kMaxFpPoints, false, 0)).hr, ANA_S_OK);
  ASSERT_EQ(rig.Exec(0x1420004).hr, ANA_S_OK);
  rig.Fp().Join();
  EXPECT_TRUE(Flags().event);
  EXPECT_EQ(Flags().low, 1000u);
  std::vector<int32_t> all(CAnaAccessCpuUtil::kResultWords);
  ASSERT_TRUE(GetAnaAccessCpuUtil().ReadResult(0, CAnaAccessCpuUtil::kResultWords, all.data()));
  for (uint32_t i = 0; i < 1001; ++i) ASSERT_EQ(all[12 * i + 11], 1) << i;
}

TEST(FpRuns, AnAbortBeforeTheFirstSettleEndsPostsNothingAndRaisesNoFlag) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1420003, FpBlock(3, false, 200000)).hr, ANA_S_OK);
  ASSERT_TRUE(rig.Bench().Sim().Access().AbortDsp());
  ASSERT_EQ(rig.Exec(0x1420004).hr, ANA_S_OK);
  rig.Fp().Join();
  const Posted p = Flags();
  EXPECT_FALSE(p.event);
  EXPECT_FALSE(p.dataReady);
  EXPECT_EQ(Point(0)[11], 0);
}

// A start while a run goes answers at once; its run follows the first.
TEST(FpRuns, ASecondStartAnswersAtOnceAndRunsAfterTheFirst) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1420003, FpBlock(2, false, 1000)).hr, ANA_S_OK);
  EXPECT_EQ(rig.Exec(0x1420004).hr, ANA_S_OK);
  EXPECT_EQ(rig.Exec(0x1420004).hr, ANA_S_OK);
  rig.Fp().Join();
  EXPECT_TRUE(Flags().event);
  EXPECT_EQ(Point(1)[11], 1);
}

struct PathCase {
  int32_t mode;
  double hz;
  int32_t last, path;
};

class FpPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(FpPathTest, HysteresisKeepsTheLastPathNearAThreshold) {
  EXPECT_EQ(Meas::ChooseIfPath(GetParam().mode, GetParam().hz, GetParam().last), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Rows, FpPathTest,
                         ::testing::Values(PathCase{1, 2.9995e7, 1, 1}, PathCase{1, 2.9995e7, 0, 0},
                                           PathCase{1, 2.9995e7, 3, 0}, PathCase{0, 1.005e8, 1, 1},
                                           PathCase{0, 1.005e8, 2, 2}, PathCase{2, 2.9995e7, 1, 1},
                                           PathCase{2, 2.0e8, 0, 1}), torva::test::RowName());

TEST(FpRuns, IfSettingsAnswerThePathColumnAndTheGainOfTheExpectedLevel) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1420003, FpBlock(1, false, 0)).hr, ANA_S_OK);
  const Answer answer = rig.Exec(0x142000a);
  ASSERT_EQ(answer.words.size(), 5u);
  EXPECT_EQ(answer.Int(0), 0);
  EXPECT_EQ(answer.Int(1), 0);
  EXPECT_EQ(answer.Int(2), 1);
  EXPECT_EQ(answer.Double(3), 0.0) << "12 dBm at 5 dB needs no gain";
}

}  // namespace
