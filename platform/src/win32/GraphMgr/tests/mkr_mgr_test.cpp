#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graphmgr/MkrMgr.h"
#include "test_instrument.h"
#include "testing/asserts.h"

namespace {

using namespace GraphUtil;
using graphmgr_test::TestInstrument;

const std::vector<double> kX{0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
const std::vector<double> kSquares{0, 1, 4, 9, 16, 25, 36, 49, 64, 81};
const std::vector<double> kFalling{100, 90, 80, 70, 60, 50, 40, 30, 20, 10};

// Two traces of ten points: trace 0 rises as (x / 10)^2, trace 1 falls.
class Markers : public testing::Test {
 protected:
  void SetUp() override {
    inst_.Sweep(0, kX, kSquares);
    inst_.Sweep(1, kX, kFalling);
  }
  TestInstrument inst_{2};
  CMkrMgr& m_ = *inst_.graph.GetMkrMgr();
};

TEST_F(Markers, NewSetsHaveEveryMarkerOff) {
  EXPECT_EQ(m_.GetTraceCount(), 2);
  EXPECT_EQ(m_.GetMkrCount(0), 10);
  EXPECT_EQ(m_.GetActiveMkr(0), -1);
  EXPECT_EQ(m_.GetRefMkr(0), -1);
  EXPECT_FALSE(m_.GetRefMkrState(0));
  EXPECT_TRUE(m_.GetContinuous(0));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(m_.GetMkrState(i, 0));
}

TEST_F(Markers, PlacingRoundsOnlyWhenDiscrete) {
  struct Case {
    bool continuous;
    double place;
    double stored;
  };
  const Case cases[] = {{false, 2.4, 2},  {false, 2.5, 3}, {false, -0.7, 0},
                        {true, 2.4, 2.4}, {true, -0.7, 0}, {true, 12.0, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.continuous ? "continuous " : "discrete ") << c.place);
    m_.SetContinuous(c.continuous, 0);
    m_.PlaceMkr(c.place, 4, 0);
    EXPECT_DOUBLE_EQ(m_.GetMkrIndex(4, 0), c.stored);
  }
  // A position beyond the last point stays stored and reads as the last point.
  const ValuePoint last = m_.GetMkrValue(4, 0, POS_ABS);
  EXPECT_DOUBLE_EQ(last.x, 90);
  EXPECT_DOUBLE_EQ(last.y, 81);
}

TEST_F(Markers, ValuesAreInterpolatedBetweenPoints) {
  m_.PlaceMkr(3.5, 0, 0);
  const ValuePoint v = m_.GetMkrValue(0, 0, POS_ABS);
  EXPECT_DOUBLE_EQ(v.x, 35);
  EXPECT_NEAR(v.y, 12.5, 1e-12);
}

TEST_F(Markers, PositionsAbsoluteRelativeAndAuto) {
  // Reference marker 0 at stimulus 20; marker 1 is placed by each case.
  m_.SetActiveMkr(0, 0);
  m_.PlaceMkr(2, 0, 0);
  m_.SetRefMkr(0, 0);
  struct Case {
    const char* name;
    bool refState;
    int mode;
    int marker;
    double x;
    double index;
  };
  const Case cases[] = {
      {"Absolute", true, POS_ABS, 1, 35, 3.5},
      {"RelativeAddsTheReference", false, POS_REL, 1, 15, 3.5},
      {"AutoWithReferenceOffIsAbsolute", false, POS_AUTO, 1, 15, 1.5},
      {"AutoWithReferenceOnIsRelative", true, POS_AUTO, 1, 15, 3.5},
      {"TheReferenceItselfIsAbsolute", true, POS_REL, 0, 30, 3},
      {"BelowTheFirstStimulus", false, POS_ABS, 1, -50, 0},
      {"BeyondTheLastStimulus", false, POS_ABS, 1, 1000, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_.PlaceMkr(2, 0, 0);
    m_.SetRefMkrState(c.refState, 0);
    m_.SetMkrPos(c.x, c.marker, 0, c.mode);
    EXPECT_DOUBLE_EQ(m_.GetMkrIndex(c.marker, 0), c.index);
  }
}

TEST_F(Markers, ReadOutsAreRelativeToTheReferenceMarker) {
  m_.PlaceMkr(2, 0, 0);  // (20, 4)
  m_.PlaceMkr(5, 1, 0);  // (50, 25)
  m_.SetActiveMkr(0, 0);
  m_.SetRefMkr(0, 0);
  auto value = [&](int mkr, int mode) {
    const ValuePoint v = m_.GetMkrValue(mkr, 0, mode);
    return std::make_pair(v.x, v.y);
  };
  EXPECT_EQ(value(1, POS_AUTO), std::make_pair(50.0, 25.0)) << "reference state off";
  EXPECT_EQ(value(1, POS_REL), std::make_pair(30.0, 21.0));
  m_.SetRefMkrState(true, 0);
  EXPECT_EQ(value(1, POS_AUTO), std::make_pair(30.0, 21.0));
  EXPECT_EQ(value(0, POS_AUTO), std::make_pair(20.0, 4.0)) << "the reference marker by its index";
  EXPECT_EQ(value(-1, POS_AUTO), std::make_pair(0.0, 0.0)) << "the reference marker as the active one";
}

TEST_F(Markers, DiscreteMarkersSnapToTheirNearestPoint) {
  m_.PlaceMkr(2.4, 0, 0);
  m_.PlaceMkr(6.6, 1, 0);
  m_.SetContinuous(false, 0);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(0, 0), 2);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(1, 0), 7);
  m_.SetContinuous(true, 0);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(0, 0), 2);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(1, 0), 7);
  // Positions set while discrete are rounded too.
  m_.SetContinuous(false, 0);
  m_.SetMkrPos(44, 0, 0, POS_ABS);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(0, 0), 4);
}

TEST_F(Markers, SwitchingTheActiveMarkerOffActivatesTheNextOne) {
  for (int i : {1, 4, 7}) m_.SetMkrState(true, i, 0);
  EXPECT_EQ(m_.GetActiveMkr(0), 1) << "the first marker switched on became active";
  m_.SetActiveMkr(7, 0);
  m_.SetMkrState(false, -1, 0);
  EXPECT_EQ(m_.GetActiveMkr(0), 1) << "ascending, wrapping";
  m_.SetMkrState(false, 1, 0);
  m_.SetMkrState(false, 4, 0);
  EXPECT_EQ(m_.GetActiveMkr(0), -1);
}

TEST_F(Markers, DrawOrderPutsTheActiveMarkerLast) {
  for (int i : {0, 2, 5}) m_.SetMkrState(true, i, 0);
  m_.SetActiveMkr(2, 0);
  std::vector<int> order;
  for (const GraphUtil_private::CMkr* mkr : m_.GetDrawOrder(0)) order.push_back(mkr->index);
  EXPECT_EQ(order, (std::vector<int>{5, 0, 2}));
}

TEST_F(Markers, CoupledTracesShareMarkersButNotSearchSettings) {
  m_.PlaceMkr(1, 3, 1);  // trace 1's own marker 3 before coupling
  m_.SetCouple(true, 0);
  EXPECT_TRUE(m_.IsCoupled());
  m_.PlaceMkr(6, 3, 0);
  m_.SetActiveMkr(3, 0);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(3, 1), 6);
  EXPECT_EQ(m_.GetActiveMkr(1), 3);
  m_.SetSearchType(SEARCH_MIN, 3, 0);
  EXPECT_EQ(m_.GetSearchType(3, 1), SEARCH_MAX);
  // Uncoupling hands every trace a copy of the shared markers.
  m_.SetCouple(false, 0);
  EXPECT_FALSE(m_.IsCoupled());
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(3, 1), 6);
  EXPECT_TRUE(m_.GetMkrState(3, 1));
  m_.PlaceMkr(2, 3, 1);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(3, 0), 6) << "the traces are separate again";
  EXPECT_EQ(m_.GetSearchType(3, 0), SEARCH_MIN);
}

TEST(MarkerActivation, SinkHearsEveryTraceWhileCoupled) {
  struct Sink : IMkrActivatorHook {
    int OnActivateMkr(int iMkr, int iTr) override {
      heard.emplace_back(iMkr, iTr);
      return iMkr;
    }
    std::vector<std::pair<int, int>> heard;
  } sink;
  TestInstrument inst(3);
  CMkrMgr& m = *inst.graph.GetMkrMgr();
  m.SetActivationSink(&sink);
  m.SetActiveMkr(2, 1);
  EXPECT_EQ(sink.heard, (std::vector<std::pair<int, int>>{{2, 1}}));
  sink.heard.clear();
  // Coupling tells every trace which marker of the shared set is active.
  m.SetCouple(true, 1);
  EXPECT_EQ(sink.heard, (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {2, 2}}));
  sink.heard.clear();
  m.SetActiveMkr(4, 0);
  EXPECT_EQ(sink.heard, (std::vector<std::pair<int, int>>{{4, 0}, {4, 1}, {4, 2}}));
  sink.heard.clear();
  m.SetCouple(false, 0);
  m.SetCouple(true, 2);  // trace 2's copy has marker 4 active
  EXPECT_EQ(sink.heard, (std::vector<std::pair<int, int>>{{4, 0}, {4, 1}, {4, 2}}));
}

TEST_F(Markers, StimulusAnchoredMarkersKeepTheirStimulus) {
  m_.m_bPointAnchored = false;
  m_.SetMkrStimulus(35, 0, 0);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(0, 0), 3.5);
  m_.PlaceMkr(2, 1, 0);  // placing by index sets the stimulus
  // The stimulus values move by 5: the markers keep their stimulus.
  std::vector<double> shifted = kX;
  for (double& x : shifted) x += 5;
  inst_.Sweep(0, shifted, kSquares);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(0, 0), 3);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(1, 0), 1.5);
  EXPECT_DOUBLE_EQ(m_.GetMkrValue(0, 0, POS_ABS).x, 35);
  // Point-anchored markers stay on their point instead.
  m_.m_bPointAnchored = true;
  m_.PlaceMkr(2, 2, 0);
  inst_.Sweep(0, kX, kSquares);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(2, 0), 2);
}

TEST(MarkerOnEmptyTrace, StaysAtZero) {
  TestInstrument inst(1);
  CMkrMgr& m = *inst.graph.GetMkrMgr();
  m.SetMkrPos(30, 0, 0, POS_ABS);
  EXPECT_DOUBLE_EQ(m.GetMkrIndex(0, 0), 0);
  const ValuePoint v = m.GetMkrValue(0, 0, POS_ABS);
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 0);
}

TEST_F(Markers, BadIndexesAndModesAreReported) {
  torva::test::ExpectAsserts asserts;
  m_.SetRefMkr(-1, 0);
  m_.PlaceMkr(1, 10, 0);
  m_.SetSearchType(SEARCH_MIN, -1, 0);
  m_.SetMkrPos(10, 0, 0, 7);
  m_.GetMkrCount(2);
  EXPECT_EQ(asserts.Conditions(),
            (std::vector<std::string>{
                "iMkr >= 0 && iMkr < GetMkrCount()", "iMkr < GetMkrCount()", "iMkr >= 0 && iMkr < GetMkrCount()",
                "(mode == POS_ABS) || (mode == POS_REL) || (mode==POS_AUTO)", "iTr >= 0 && iTr < GetTraceCount()"}));
  EXPECT_EQ(m_.GetRefMkr(0), -1);
  EXPECT_DOUBLE_EQ(m_.GetMkrIndex(0, 0), 0);
}

}  // namespace
