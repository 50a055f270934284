// The instrument base: change scopes, markers across X-axis changes, bulk
// updates, X scales, the up/down converter and the trace labels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "instr/InstrBase.h"
#include "instr/Stimulus.h"
#include "instr/TraceLimit.h"
#include "instr/chain/ProcChain.h"
#include "support/instr_fixture.h"
#include "support/linear_instr.h"
#include "testing/asserts.h"

namespace {

// An instrument of one linear trace (0 .. 100 Hz, 11 points) that counts
// how often its markers are saved and everything is refreshed.
class CountingInstr final : public instrtest::LinearInstr {
 public:
  explicit CountingInstr(Ibrell_instances& registry) : LinearInstr(registry, "SP", 100, 11, 101) {}
  void SaveAllMarkerData() override {
    ++saves;
    CInstrBase::SaveAllMarkerData();
  }
  void RefreshAll() override {
    ++refreshes;
    CInstrBase::RefreshAll();
  }
  // A setting made of two, as a mode's own setters are.
  void SetStartStop(double start, double stop) {
    GetChangeScope().Enter();
    SetStart(start, 0);
    SetStop(stop, 0);
    GetChangeScope().Leave();
  }

  int saves = 0;
  int refreshes = 0;
};

class InstrBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { instrtest::EnsureTestTree(); }
  instrtest::TestRegistry registry_;
  CountingInstr instr_{registry_};
};

TEST_F(InstrBaseTest, NestedScopesSaveAndRefreshOnceAtTheOutermostLevel) {
  instr_.SetStart(10, 0);
  EXPECT_EQ(instr_.saves, 1);
  EXPECT_EQ(instr_.refreshes, 1);
  instr_.SetStartStop(20, 80);
  EXPECT_EQ(instr_.saves, 2);
  EXPECT_EQ(instr_.refreshes, 2);
  EXPECT_EQ(instr_.GetStart(0), 20);
  EXPECT_EQ(instr_.GetStop(0), 80);
  EXPECT_EQ(instr_.GetChangeScope().GetCount(), 0);
}

TEST_F(InstrBaseTest, ABulkUpdateSavesOnceAndRefreshesOnlyAtItsEnd) {
  instr_.BeginBulk();
  EXPECT_EQ(instr_.saves, 1);
  EXPECT_EQ(instr_.refreshes, 0);
  instr_.SetStart(10, 0);
  instr_.SetStartStop(20, 80);
  EXPECT_EQ(instr_.saves, 1);
  EXPECT_EQ(instr_.refreshes, 0);
  instr_.EndBulk();
  EXPECT_EQ(instr_.refreshes, 1);
  EXPECT_FALSE(instr_.IsInBulk());
}

TEST_F(InstrBaseTest, MarkersKeepTheirXValuesWhenTheStartMoves) {
  instr_.SetFormattedData(0, std::vector<double>(11, -50));  // a trace at 0, 10 ... 100
  GraphUtil::CMkrMgr& markers = *instr_.GetGraphMgr()->GetMkrMgr();
  markers.SetContinuous(true, 0);
  markers.SetMkrState(true, 0, 0);
  markers.SetMkrState(true, 1, 0);
  markers.SetMkrPos(30, 0, 0, GraphUtil::POS_ABS);
  markers.SetMkrPos(70, 1, 0, GraphUtil::POS_ABS);
  const double before0 = markers.GetMkrIndex(0, 0);
  instr_.SetStart(20, 0);  // the points move: 20, 28, 36 ...
  EXPECT_NEAR(markers.GetMkrValue(0, 0, GraphUtil::POS_ABS).x, 30, 1e-9);
  EXPECT_NEAR(markers.GetMkrValue(1, 0, GraphUtil::POS_ABS).x, 70, 1e-9);
  EXPECT_NE(markers.GetMkrIndex(0, 0), before0);
}

TEST_F(InstrBaseTest, ResetMarkersPutsEveryMarkerOnTheFirstPoint) {
  GraphUtil::CMkrMgr& markers = *instr_.GetGraphMgr()->GetMkrMgr();
  markers.SetMkrState(true, 3, 0);
  markers.SetMkrPos(50, 3, 0, GraphUtil::POS_ABS);
  instr_.ResetMarkers();
  EXPECT_EQ(markers.GetMkrIndex(3, 0), 0);
}

TEST_F(InstrBaseTest, AnAutoScaleFollowsTheXValuesAndAFixedOneStays) {
  instr_.SetStart(10, 0);
  EXPECT_EQ(instr_.GetXScale(0).GetLeft(), 10);
  EXPECT_EQ(instr_.GetXScale(0).GetRight(), 100);
  instr_.SetXScaleAuto(0, false);
  instr_.SetStart(20, 0);
  EXPECT_EQ(instr_.GetXScale(0).GetLeft(), 10);
  instr_.SetXScaleAuto(0, true);
  EXPECT_EQ(instr_.GetXScale(0).GetLeft(), 20);
}

TEST_F(InstrBaseTest, TheXValuesReachTheLimitRecordWithTheAxis) {
  instr_.SetPoints(3, 0);
  CTraceLimit& limit = instr_.GetLimitMgr()->GetTrace(0);
  EXPECT_EQ(limit.GetStimulus(), (std::vector<double>{0, 50, 100}));
  EXPECT_THROW(instr_.GetXValue(3, 0), std::out_of_range);
}

struct ScaleCase {
  const char* name;
  double right;  // set first
  double left;   // then this
  double expectedLeft;
  double expectedRight;
};

class XScale : public ::testing::TestWithParam<ScaleCase> {};

// Minimum 0, maximum 10, minimum span 1.
TEST_P(XScale, KeepsItsEndsApartByTheGap) {
  const ScaleCase& c = GetParam();
  CXScale scale;
  scale.Reset(0, 10, 1);
  scale.SetRight(c.right);
  scale.SetLeft(c.left);
  EXPECT_EQ(scale.GetLeft(), c.expectedLeft);
  EXPECT_EQ(scale.GetRight(), c.expectedRight);
}

INSTANTIATE_TEST_SUITE_P(Cases, XScale,
                         ::testing::Values(ScaleCase{"LeftBelowTheGapOfTheMaximum", 10, 9.5, 9, 10},
                                           ScaleCase{"RightPushedUp", 9.2, 9.5, 9, 10},
                                           ScaleCase{"Apart", 8, 2, 2, 8},
                                           ScaleCase{"ClampedIntoTheRange", 20, -5, 0, 10}),
                         instrtest::NameOfCase{});

TEST(XScaleGap, IsElevenDecadesBelowTheValueOrTheMinimumSpan) {
  CXScale scale;
  EXPECT_DOUBLE_EQ(scale.Gap(1e9), 1e-2);
  EXPECT_DOUBLE_EQ(scale.Gap(-250), 1e-9);
  EXPECT_EQ(scale.Gap(0), 0);
  scale.Reset(-1, 1, 0.5);
  EXPECT_EQ(scale.Gap(0), 0.5);
  EXPECT_EQ(scale.Gap(1e9), 0.5);
  scale.Reset(-1, 1, -3);
  EXPECT_EQ(scale.GetMinSpan(), 0);
}

struct UdcCase {
  int mode;
  int harmonic;
  double asked;
  double stored;
};

TEST_F(InstrBaseTest, TheConverterLoIsKeptInsideItsBandPerHarmonic) {
  const UdcCase cases[] = {{0, 2, 1e6, 2.5e8}, {1, 1, 1e12, 3.3e11}, {1, 2, 1e6, 5e6}, {1, 1, 2e9, 2e9}};
  for (const UdcCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << " " << c.harmonic << " " << c.asked);
    instr_.SetUdcMode(c.mode);
    instr_.SetUdcHarmonic(c.harmonic);
    instr_.SetUdcLo(c.asked);
    EXPECT_EQ(instr_.GetUdcLo(), c.stored);
  }
  instr_.SetUdcMode(0);
  instr_.SetUdcHarmonic(2);
  instr_.SetUdcLo(1e9);
  EXPECT_EQ(instr_.GetConvertedLo(), -2e9);
  EXPECT_EQ(instr_.ConvertUdcFrequency(5e8), 1.5e9);
  instr_.SetUdcMode(1);
  EXPECT_EQ(instr_.ConvertUdcFrequency(5e9), 3e9);
}

TEST(DeltaUnit, LevelsBecomeDecibelsAndOtherUnitsStay) {
  for (const char* level : {"dBc", "dBm", "dBV", "dBuV", "dBc/Hz", "dBm/Hz", "dBV/Hz"})
    EXPECT_EQ(CInstrBase::ToDeltaUnit(level), "dB") << level;
  for (const char* unit : {"Hz", "dB", "V", "s", "W"}) EXPECT_EQ(CInstrBase::ToDeltaUnit(unit), unit);
}

struct LabelCase {
  const char* name;
  bool smoothing;
  int hold;
  int math;
  double offset;
  bool persistence;
  const char* label;
};

class StatusLabel : public InstrBaseTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(StatusLabel, NamesTheTracesProcessing) {
  const LabelCase& c = GetParam();
  instr_.SetSmoothingState(0, c.smoothing);
  instr_.SetDataHold(0, c.hold);
  instr_.SetTraceMath(0, c.math);
  instr_.SetTraceOffset(0, c.offset);
  instr_.GetGraphMgr()->SetTracePersistence(0, c.persistence);
  EXPECT_EQ(instr_.GetTraceStatusLabel(0), c.label);
}

INSTANTIATE_TEST_SUITE_P(Labels, StatusLabel,
                         ::testing::Values(LabelCase{"Nothing", false, 0, 0, 0, false, ""},
                                           LabelCase{"SmoothedMaxHoldDataMinusMemory", true, 2, 2, 0, false,
                                                     "[Smo Max D-M]"},
                                           LabelCase{"MinHoldOffsetStored", false, 1, 0, 3, true, "[Min Ofs Sto]"},
                                           LabelCase{"Quotient", false, 0, 4, 0, false, "[D/M]"},
                                           LabelCase{"SumAndProduct", false, 0, 1, 0, false, "[D+M]"}),
                         instrtest::NameOfCase{});

TEST_F(InstrBaseTest, AnUnknownHoldModeOrMathOperatorIsABrokenInvariant) {
  torva::test::ExpectAsserts asserts;
  instr_.SetDataHold(0, 5);
  instr_.SetTraceMath(0, 9);
  EXPECT_EQ(instr_.GetTraceStatusLabel(0), "");
  EXPECT_EQ(asserts.Count(), 2u);
  EXPECT_TRUE(asserts.Saw("unknown enum"));
}

TEST_F(InstrBaseTest, TheSweepTimeGivesTwiceItAsTheTimeOutInMilliseconds) {
  struct Timed final : CInstrBase {
    Timed(Ibrell_instances& r, double s) : CInstrBase(r, "PN", 1, 1), seconds(s) {}
    IDataProcChain* GetDataChain(int) const override { return nullptr; }
    IDataProcChain* GetChain(int) override { return nullptr; }
    int GetChainCount() override { return 0; }
    void SetTraceFail(int, int) override {}
    const IStimulus* GetStimulus(int) const override { return nullptr; }
    IStimulus* GetStimulus(int) override { return nullptr; }
    double GetSweepTime() override { return seconds; }
    double seconds;
  };
  EXPECT_EQ(Timed(registry_, 1.5).GetSweepStartParam(), 3000u);
  EXPECT_EQ(Timed(registry_, -1).GetSweepStartParam(), 0u);
  EXPECT_EQ(Timed(registry_, 1e7).GetSweepStartParam(), 0xFFFFFFFFu);
  EXPECT_EQ(Timed(registry_, 0.0004).GetSweepStartParam(), 0u);
}

TEST_F(InstrBaseTest, TracesAreLabelledAndNamedByTheirModeAndIndex) {
  EXPECT_EQ(*instr_.GetGraphMgr()->GetTraceTitleRef(0), "Tr1");
  instr_.SetIndex(1);
  EXPECT_EQ(instr_.GetInstrName(), "SP2");
}

}  // namespace
