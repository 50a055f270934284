// The input level check, the PN engine's lock status and lock-in sequence
// and the TR engine's set-up over the simulated boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "hw/analog/a21dsp/CA1DspCtrl.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasTRDspCtrl.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA6DspCtrl.h"
#include "meas_rig.h"
#include "testing/row_names.h"

namespace {

using torva::test::Answer;
using torva::test::MeasRig;
using torva::test::Words;
namespace Meas = AnaHw::Meas;

// ---- input level check ------------------------------------------------------

struct LevelCase {
  const char* name;
  uint32_t count;  // 35563 reads 13.01 dBm (0.02 W) with the rig's correction
  int32_t attIndex;
  std::vector<uint32_t> events;
};

class InputLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(InputLevelTest, RaisesTheIfOverloadWhenTheLevelExceedsTheAttenuationBySevenDb) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1400004, Words().I(GetParam().attIndex)).hr, ANA_S_OK);
  rig.A1().SetPowerCount(GetParam().count);
  rig.Events();
  EXPECT_EQ(rig.Meas().CheckInputLevel(1e9), ANA_S_OK);
  EXPECT_EQ(rig.Events(), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Rows, InputLevelTest,
                         ::testing::Values(LevelCase{"TwentyMilliwattsAtFiveDb", 35563, 1, {0x4080}},
                                           LevelCase{"TwentyMilliwattsAtTenDb", 35563, 2, {}},
                                           LevelCase{"NoSignal", 0, 1, {}}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- PN -------------------------------------------------------------------------

struct PnRequest {
  bool lockIn = true;
  int32_t mode = 0;
  bool carrierGiven = false;
  bool checkRange = false;
  double carrierFreq = 0.0;
  bool forceSequence = true;
  int32_t acqParam = 10;
};

Words PnWords(const PnRequest& r) {
  Words w;
  w.B(false).B(r.lockIn).D(0).D(0).I(0).I(0).I(0).I(0).I(r.mode);
  w.B(false).B(r.carrierGiven).B(false).B(r.checkRange).D(0).D(0).D(r.carrierFreq).D(-10.0);
  return w.B(false).D(0).B(r.forceSequence).I(0).I(0).I(r.acqParam);
}

void LockMode(MeasRig& rig, double mode) { ASSERT_EQ(rig.Exec(0x140006e, Words().I(0).D(mode)).hr, ANA_S_OK); }

struct UnlockRow {
  int32_t mode;
  uint32_t unlocked;
};

class PnLockEventsTest : public ::testing::TestWithParam<UnlockRow> {};

// A lock word 0x2 (the second channel's loop not closed) folds to 0x1:
// the mode's unlock event, then 0x4405.
TEST_P(PnLockEventsTest, AnOpenLoopOnTheSecondChannelPostsTheUnlockAndTheLoopEvent) {
  MeasRig rig;
  LockMode(rig, 0);
  PnRequest rq;
  rq.mode = GetParam().mode;
  const Answer answer = rig.Exec(0x1400034, PnWords(rq));
  ASSERT_EQ(answer.words.size(), 11u);
  EXPECT_EQ(answer.Int(3), 3) << "a forced sequence starts from lock word 3";
  EXPECT_EQ(rig.Events(), (std::vector<uint32_t>{GetParam().unlocked, 0x4405}));
  rig.Meas().Pn().PostLockEvents(true, 0x2);
  EXPECT_EQ(rig.Events(), (std::vector<uint32_t>{GetParam().unlocked, 0x4405}));
}

INSTANTIATE_TEST_SUITE_P(Rows, PnLockEventsTest, ::testing::Values(UnlockRow{0, 0x4400}, UnlockRow{1, 0x4406}),
                         torva::test::RowName());

// Both loops report only the A4 status bit 0 (the reference latch, 0x40
// and 0x80 in the word): nothing runs.
TEST(PnLockIn, ALockedLoopWithoutForceRunsNoStage) {
  MeasRig rig;
  AnapciSim::A4Model::Status status;
  status.refLocked = false;
  for (int ch : {0, 1}) {
    EXPECT_EQ(rig.Bench().Sim().Parts().A4(ch).SetReg81(true), S_OK);
    rig.A4(ch).SetStatus(status);
  }
  rig.Bench().Model().SetOpAnswer(1481, {0, 0, 0});
  rig.Board().ClearAccessLog();
  PnRequest rq;
  rq.forceSequence = false;
  const Answer answer = rig.Exec(0x1400034, PnWords(rq));
  EXPECT_EQ(answer.hr, ANA_S_OK);
  ASSERT_EQ(answer.words.size(), 11u);
  EXPECT_EQ(answer.Int(3), 0xC0) << std::hex << answer.Int(3);
  EXPECT_EQ(answer.Int(1), 0) << "stage flags";
  EXPECT_EQ(answer.Int(2), 0) << "status flags";
  for (const AnapciSim::Access& a : rig.Board().AccessLog()) EXPECT_FALSE(a.write && a.slot == 4) << "A1 written";
  EXPECT_TRUE(rig.Events().empty());
}

struct RangeCase {
  int32_t mode, band;
  double hz;
  bool fails;
};

class PnCarrierRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PnCarrierRangeTest, AGivenCarrierOutsideTheModeAndBandRangeIsReported) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(Meas::CarrierInRange(c.mode, c.band, c.hz), !c.fails);
  MeasRig rig;
  LockMode(rig, 1);
  ASSERT_EQ(rig.Exec(0x1400021, Words().I(c.band)).hr, ANA_S_OK);
  PnRequest rq;
  rq.mode = c.mode;
  rq.carrierGiven = rq.checkRange = true;
  rq.carrierFreq = c.hz;
  const Answer answer = rig.Exec(0x1400034, PnWords(rq));
  ASSERT_EQ(answer.words.size(), 11u);
  EXPECT_EQ(answer.Int(1), 1) << "stage 1 ran";
  EXPECT_EQ((answer.Int(2) & 0x20) != 0, c.fails);
  EXPECT_EQ(answer.Double(4), c.hz);
  const std::vector<uint32_t> events = rig.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), 0x40A3u), c.fails ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, PnCarrierRangeTest,
                         ::testing::Values(RangeCase{0, 3, 8e9, true}, RangeCase{0, 3, 7.5e9, false},
                                           RangeCase{1, 0, 1e8, true}, RangeCase{1, 0, 3e8, false},
                                           RangeCase{0, 0, 9765625, false}, RangeCase{2, 3, 2e8, true}),
                         torva::test::RowName());

TEST(PnLockIn, AcquisitionParametersBelowTenAreUsedAsTen) {
  for (auto [given, used] : {std::pair{5, 10}, {12, 12}, {0, 10}, {9, 10}, {10, 10}})
    EXPECT_EQ(Meas::AcquisitionParam(given), used) << given;
}

// The A3 answers no IF carrier on either channel: one 0x4401 for both.
TEST(PnLockIn, BothChannelsFailingTheIfCheckPostIfNotFoundOnce) {
  MeasRig rig;
  LockMode(rig, 2);
  const Answer answer = rig.Exec(0x1400034, PnWords(PnRequest{}));
  ASSERT_EQ(answer.words.size(), 11u);
  EXPECT_EQ(answer.Int(1), 2) << "stage 2 ran";
  EXPECT_NE(answer.Int(2) & 0x400, 0);
  const std::vector<uint32_t> events = rig.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), 0x4401u), 1);
}

// The whole sequence in mode 0: every stage runs, the loop is calibrated
// (valid flag) and the host's empty acquisitions answer no points.
TEST(PnLockIn, TheDefaultSequenceRunsAllThreeStagesAndLeavesTheLoopValid) {
  MeasRig rig;
  PnRequest rq;
  rq.acqParam = 5;
  const Answer answer = rig.Exec(0x1400034, PnWords(rq));
  EXPECT_EQ(answer.hr, ANA_S_OK);
  ASSERT_EQ(answer.words.size(), 11u);
  EXPECT_EQ(answer.Int(0), 7);
  EXPECT_EQ(answer.Int(1), 7);
  EXPECT_EQ(answer.Int(8) + answer.Int(9) + answer.Int(10), 0);
  EXPECT_EQ(rig.Exec(0x1400070).words, std::vector<int32_t>{1});
}

// Stage 3 alone sets the IF path up from the kept values first.
TEST(PnLockIn, StageThreeWithoutADoneStageTwoSetsTheIfPathUpFirst) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x140006e, Words().I(9).D(123)).hr, ANA_S_OK);
  ASSERT_EQ(rig.Exec(0x140006e, Words().I(10).D(-45)).hr, ANA_S_OK);
  LockMode(rig, 4);
  const Answer answer = rig.Exec(0x1400034, PnWords(PnRequest{}));
  ASSERT_EQ(answer.words.size(), 11u);
  EXPECT_EQ(answer.Int(1), 4);
  for (auto [ch, steps] : {std::pair{0, 123}, {1, -45}}) {
    int32_t offset = 0;
    EXPECT_EQ(rig.Meas().Boards().a6->GetOffsetCancelOffset(ch, &offset), S_OK);
    EXPECT_EQ(offset, steps) << ch;
  }
}

// Without the FLL lock enable, mode 1 programs no loop and the sweep
// posts no lock event.
TEST(PnLockIn, FmWithoutTheFllLockPostsNoLockEvents) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x140006e, Words().I(11).D(0)).hr, ANA_S_OK);
  PnRequest rq;
  rq.mode = 1;
  const Answer answer = rig.Exec(0x1400034, PnWords(rq));
  ASSERT_EQ(answer.words.size(), 11u);
  EXPECT_EQ(answer.Int(1), 7);
  for (uint32_t word : rig.Events())
    EXPECT_TRUE(word != 0x4406 && word != 0x4405 && word != 0x4407) << std::hex << word;
  EXPECT_EQ(rig.Exec(0x1400070).words, std::vector<int32_t>{0}) << "no loop calibrated";
}

// ---- TR --------------------------------------------------------------------------

struct TrRequest {
  int32_t attIndex = 3;
  bool deriveAtt = false;
  double level = 0.0;
  int32_t mode = 3;
  bool both = false;
  int32_t ch0Kind = 0;
  double ch1Carrier = 1e9;
  int32_t ch1Span = 0;
  int32_t ch1Kind = 0;
};

Words TrWords(const TrRequest& r) {
  Words w;
  w.I(r.attIndex).B(r.deriveAtt).D(r.level).F(0).F(0);
  for (int i = 0; i < 8; ++i) w.F(0);
  w.I(r.mode).B(r.both).I(0).D(0).I(0).I(1);
  for (int i = 0; i < 6; ++i) w.D(0);
  w.I(r.ch0Kind).I(0).I(0).D(0);
  for (int i = 0; i < 5; ++i) w.I(0);
  w.D(r.ch1Carrier).I(r.ch1Span);
  for (int i = 0; i < 4; ++i) w.D(0);
  w.I(r.ch1Kind).I(0).I(0).D(0);
  for (int i = 0; i < 5; ++i) w.I(0);
  return w;
}

TEST(TrSetup, TheRecordIsSixtyFourWords) { EXPECT_EQ(TrWords({}).Get().size(), 64u); }

struct AttCase {
  double level;
  int32_t index;
};

class TrAttenuationTest : public ::testing::TestWithParam<AttCase> {};

TEST_P(TrAttenuationTest, TheDerivedIndexFollowsTheLevelInFiveDbSteps) {
  MeasRig rig;
  TrRequest rq;
  rq.deriveAtt = true;
  rq.level = GetParam().level;
  ASSERT_EQ(rig.Exec(0x1400049, TrWords(rq)).hr, ANA_S_OK);
  EXPECT_EQ(rig.Exec(0x140004a).Int(2), GetParam().index);
  CA1DspCtrl* a1 = &rig.Bench().Sim().Parts().A1();
  int32_t index = -1;
  EXPECT_EQ(a1->GetAttenuator(&index), S_OK);
  EXPECT_EQ(index, GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrAttenuationTest,
                         ::testing::Values(AttCase{-12, 0}, AttCase{12, 4}, AttCase{0, 2}, AttCase{200, 7}),
                         torva::test::RowName());

struct ChannelCase {
  const char* name;
  bool both;
  int32_t mode, ch0Kind, ch1Kind;
  bool used0, used1;
  uint32_t lastChannelSet;  // the A3 channel set of the last configured channel
};

class TrChannelsTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(TrChannelsTest, TheModeAndKindsChooseTheChannelsConfigured) {
  MeasRig rig;
  const ChannelCase& c = GetParam();
  TrRequest rq;
  rq.both = c.both;
  rq.mode = c.mode;
  rq.ch0Kind = c.ch0Kind;
  rq.ch1Kind = c.ch1Kind;
  ASSERT_EQ(rig.Exec(0x1400049, TrWords(rq)).hr, ANA_S_OK);
  const Answer state = rig.Exec(0x140004a);
  EXPECT_EQ(state.Int(0), c.used0 ? 1 : 0);
  EXPECT_EQ(state.Int(1), c.used1 ? 1 : 0);
  EXPECT_EQ(rig.Bench().OpsOf(1428).back().params[0], c.lastChannelSet);
  const double lo = rig.Exec(0x1400055, Words().I(0)).Double(0);
  if (c.used1)
    EXPECT_EQ(lo, 1e9 + 54687500.0);
  else
    EXPECT_EQ(lo, -1.0) << "the oscillators are parked";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrChannelsTest,
    ::testing::Values(ChannelCase{"ChannelZeroOnly", false, 3, 2, 0, true, false, 1},
                      ChannelCase{"Both", true, 3, 0, 0, true, true, 3},
                      ChannelCase{"ChannelOneOnly", false, 2, 0, 0, false, true, 2}),
    [](const auto& row) { return std::string(row.param.name); });

struct SpanCase {
  int32_t code;
  double carrier, offset;
};

class TrSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(TrSpanTest, TheIfOffsetOfASpanCodeDependsOnTheCarrierBelowThirtyMegahertz) {
  double offset = 0;
  ASSERT_TRUE(Meas::TrIfOffset(GetParam().code, GetParam().carrier, &offset));
  EXPECT_EQ(offset, GetParam().offset);
  MeasRig rig;
  TrRequest rq;
  rq.ch1Span = GetParam().code;
  rq.ch1Carrier = GetParam().carrier;
  ASSERT_EQ(rig.Exec(0x1400049, TrWords(rq)).hr, ANA_S_OK);
  EXPECT_EQ(rig.Exec(0x140004a).Double(21), GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrSpanTest,
                         ::testing::Values(SpanCase{2, 2.9e7, 1953125}, SpanCase{2, 3e7, 4394531.25},
                                           SpanCase{0, 1e9, 54687500}, SpanCase{1, 1e9, 27343750},
                                           SpanCase{5, 1e6, 1953125}), torva::test::RowName());

TEST(TrSetup, AKindOrSpanCodeOutsideItsTableIsRefused) {
  MeasRig rig;
  TrRequest kind;
  kind.ch0Kind = 4;
  EXPECT_EQ(rig.Exec(0x1400049, TrWords(kind)).hr, ANA_E_FAIL);
  TrRequest span;
  span.ch1Span = 6;
  EXPECT_EQ(rig.Exec(0x1400049, TrWords(span)).hr, ANA_E_FAIL);
}

// The TR reads fill a buffer of 32768 values: a count beyond it is refused
// before the board is asked, so a block the board delivers cannot run past
// the buffer; a count within it is read.
TEST(TrRead, ACountBeyondTheBufferIsRefusedBeforeTheBoardIsAsked) {
  constexpr int kCapacity = 32768;
  for (const uint32_t id : {0x140004bu, 0x140004cu}) {
    SCOPED_TRACE(id);
    MeasRig rig;
    AnapciSim::A3Model& a3 = rig.Bench().Model();
    a3.QueueBlock(1422, {{kCapacity + 8, 1, 0}, std::vector<uint32_t>(kCapacity + 8)});
    a3.ClearOps();
    EXPECT_EQ(rig.Exec(id, Words().I(kCapacity + 8)).hr, ANA_E_FAIL);
    const std::vector<AnapciSim::A3Op> ops = a3.Ops();
    EXPECT_TRUE(std::none_of(ops.begin(), ops.end(), [](const AnapciSim::A3Op& op) { return op.code == 1422; }));
  }
  MeasRig rig;
  rig.Bench().Model().QueueBlock(1422, {{16, 1, 0}, std::vector<uint32_t>(16)});
  const Answer read = rig.Exec(0x140004b, Words().I(16));
  EXPECT_EQ(read.hr, ANA_S_OK);
  EXPECT_EQ(read.words.size(), 16u);
}

}  // namespace
