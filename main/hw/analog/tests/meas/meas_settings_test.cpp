// The measurement group's settings through the host transport: stored
// values against what the PN engine keeps, refused values, the PN service
// values, the busy poll and the indexes taken from command words.
#include <gtest/gtest.h>

#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/common/ana_status.h"
#include "meas_rig.h"
#include "testing/row_names.h"

namespace {

using torva::test::Answer;
using torva::test::MeasRig;
using torva::test::Words;

TEST(MeasSettings, IfRangeMinusOneIsNotImplementedAndKeepsTheRange) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1400025, Words().I(2)).hr, ANA_S_OK);
  EXPECT_EQ(rig.Exec(0x1400025, Words().I(-1)).hr, ANA_E_NOTIMPL);
  const Answer get = rig.Exec(0x1400026);
  EXPECT_EQ(get.hr, ANA_S_OK);
  EXPECT_EQ(get.words, std::vector<int32_t>{2});
}

struct GainRow {
  double set, engine;
};

class NoiseGainTest : public ::testing::TestWithParam<GainRow> {};

// The command answers the value as sent; the engine keeps it limited to
// 0..50 dB in steps of 10.
TEST_P(NoiseGainTest, AnswersTheValueSentWhileTheEngineRoundsIt) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1400023, Words().D(GetParam().set)).hr, ANA_S_OK);
  const Answer get = rig.Exec(0x1400024);
  ASSERT_EQ(get.words.size(), 2u);
  EXPECT_EQ(get.Double(0), GetParam().set);
  EXPECT_EQ(rig.Meas().Pn().NoiseGain(), GetParam().engine);
}

INSTANTIATE_TEST_SUITE_P(Rows, NoiseGainTest,
                         ::testing::Values(GainRow{57.3, 50}, GainRow{27, 30}, GainRow{-3, 0}, GainRow{55, 50},
                                           GainRow{14.9, 10}), torva::test::RowName());

Words Tables(int32_t na, int32_t nb, int32_t nc, float value) {
  Words w;
  for (int32_t n : {na, nb, nc}) {
    w.I(n);
    for (int32_t i = 0; i < n; ++i) w.F(value);
  }
  return w;
}

TEST(MeasSettings, PnTablesOfOtherSizesAnswerZeroAndChangeNoTable) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1400032, Tables(24, 96, 288, 0.5f)).hr, ANA_S_OK);
  const Answer wrong = rig.Exec(0x1400032, Tables(24, 96, 287, 2.0f));
  EXPECT_EQ(wrong.hr, ANA_S_OK);
  EXPECT_EQ(wrong.read, 1u + 24 + 1 + 96 + 1 + 287);
  for (int table : {0, 1, 2}) EXPECT_EQ(rig.Meas().Pn().TableEntry(table, 0), 0.5f) << table;
  EXPECT_EQ(rig.Meas().Pn().TableEntry(2, 287), 0.5f);
}

TEST(MeasSettings, TriggerSourceTwoSetsTheA3ModeAndFails) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1400007, Words().I(0)).hr, ANA_S_OK);
  EXPECT_EQ(rig.Bench().OpsOf(1504).back().params[0], 1u);
  EXPECT_EQ(rig.Exec(0x1400007, Words().I(2)).hr, ANA_E_FAIL);
  const auto ops = rig.Bench().OpsOf(1504);
  EXPECT_EQ(ops.back().params[0], 0u) << "mode 2 reached the A3";
  EXPECT_EQ(ops.back().params[1], 0u);
}

struct ServiceRow {
  int32_t item;
  double set;
  int32_t readItem;
  double read;
};

class PnServiceValueTest : public ::testing::TestWithParam<ServiceRow> {};

TEST_P(PnServiceValueTest, SetRulesLimitAndRoundTheValue) {
  MeasRig rig;
  const ServiceRow& row = GetParam();
  ASSERT_EQ(rig.Exec(0x140006e, Words().I(row.item).D(row.set)).hr, ANA_S_OK);
  const Answer get = rig.Exec(0x140006f, Words().I(row.readItem));
  ASSERT_EQ(get.words.size(), 2u);
  EXPECT_EQ(get.Double(0), row.read);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PnServiceValueTest,
    ::testing::Values(ServiceRow{3, 27, 3, 20}, ServiceRow{3, 35, 3, 30}, ServiceRow{4, 1e6, 5, 9765625},
                      ServiceRow{4, 1e6, 6, 9765625}, ServiceRow{4, 1e10, 5, 7.5e9}, ServiceRow{4, 1e10, 6, 7.5e9},
                      ServiceRow{7, 2.0, 7, 1.0}, ServiceRow{9, -5000, 9, -4095}, ServiceRow{27, 5.0, 27, 0.0},
                      ServiceRow{0, 2.5, 0, 3.0}), torva::test::RowName());

// The A3 op never completes: the poll checks, waits 10, 10 and 5 ms of
// board time, checks once more and fails.
TEST(MeasSettings, BusyPollOfAnOpThatNeverEndsWaitsItsTimeoutAndFails) {
  MeasRig rig;
  rig.Bench().Model().SetOpBusy(true);
  const uint64_t before = rig.Microseconds();
  EXPECT_EQ(rig.Exec(0x1400079, Words().I(25)).hr, ANA_E_FAIL);
  EXPECT_EQ(rig.Microseconds() - before, 25000u);
  rig.Bench().Model().SetOpBusy(false);
  EXPECT_EQ(rig.Exec(0x1400079, Words().I(25)).hr, ANA_S_OK);
}

TEST(MeasSettings, PairsAndSettingsAnswerEachValueInItsOwnWord) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1400027, Words().I(5).I(-6)).hr, ANA_S_OK);
  EXPECT_EQ(rig.Exec(0x1400028).words, (std::vector<int32_t>{5, -6}));
  const Answer settings = rig.Exec(0x1400058, Words().I(1));
  ASSERT_EQ(settings.words.size(), 7u) << "band, column, gain type, gain (two words), flag, DC block";
  EXPECT_EQ(settings.Int(5), 0) << "the flag word is not a board value";
}

struct IndexRow {
  uint32_t id;
  Words params;
};

class IndexFromWordsTest : public ::testing::TestWithParam<IndexRow> {};

TEST_P(IndexFromWordsTest, OutsideItsTableFailsAndAnswersZeros) {
  MeasRig rig;
  const Answer answer = rig.Exec(GetParam().id, GetParam().params);
  EXPECT_EQ(answer.hr, ANA_E_FAIL);
  for (int32_t w : answer.words) EXPECT_EQ(w, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IndexFromWordsTest,
    ::testing::Values(IndexRow{0x1400035, Words().I(2)}, IndexRow{0x1400035, Words().I(-1)},
                      IndexRow{0x1400038, Words().I(34)}, IndexRow{0x1400038, Words().I(-1)},
                      IndexRow{0x1400041, Words().I(0).I(4).I(0).D(1e6)}, IndexRow{0x1400042, Words().I(0).I(-1).I(0)},
                      IndexRow{0x1400043, Words().I(0).I(0).I(1).D(1e6)}, IndexRow{0x1400045, Words().I(0).I(4).I(1)},
                      IndexRow{0x140003d, Words().I(0).I(0).I(2).D(1e6)}),
    [](const auto& row) { return torva::test::NameOf(row.param.id, row.param.params.Get()); });

TEST(MeasSettings, AnAmIfCodeInsideItsTableTakesTheValue) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1400041, Words().I(1).I(2).I(5).D(70e6)).hr, ANA_S_OK);
  EXPECT_EQ(rig.Exec(0x1400042, Words().I(1).I(2).I(5)).Double(0), 70e6);
  EXPECT_EQ(rig.Exec(0x1400042, Words().I(0).I(2).I(5)).Double(0), 61.27e6) << "channel 0 kept";
}

}  // namespace
