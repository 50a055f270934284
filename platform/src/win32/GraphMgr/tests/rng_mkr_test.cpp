/*
 * Checks the start and stop markers that bound a band: how the setters keep an interval ordered
 * and within its limits, and which change notices they send. The fixture connects a recording sink
 * to the manager, and its band helper clears that record so that a test sees only the notices of
 * its own calls. Coupling between traces, the drawing order and the reports for bad indexes are
 * covered as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graphmgr/RngMkrMgr.h"
#include "testing/asserts.h"

namespace {

using GraphUtil::CRngMkrMgr;

// Records the change notices of a manager.
struct ChangeSink : GraphUtil::IRngMkrMgrHook {
  // Keeps the notices in order of arrival, as pairs of band index and trace index, so tests can
  // compare sequence and number.
  int OnRngMkrChanged(int iMkr, int iTr) override {
    heard.emplace_back(iMkr, iTr);
    return iMkr;
  }
  std::vector<std::pair<int, int>> heard;
};

// Band markers with the instruments' limits of +-1e12.
class BandMarkers : public testing::Test {
 protected:
  void SetUp() override { mgr_.SetChangeSink(&sink_); }
  // Puts the band in a known state and drops the notices this caused.
  void Band(double start, double stop, int iTr = 0) {
    mgr_.SetStart(start, 0, iTr);
    mgr_.SetStop(stop, 0, iTr);
    mgr_.SetStart(start, 0, iTr);
    sink_.heard.clear();
  }
  std::pair<double, double> Range(int iTr = 0) { return {mgr_.GetStart(0, iTr), mgr_.GetStop(0, iTr)}; }

  // Three traces with two bands each, so valid trace indexes run from 0 to 2 and band indexes from
  // 0 to 1.
  CRngMkrMgr mgr_{3, 2, "X", GraphUtil::ValueLimits{-1e12, 1e12}};
  ChangeSink sink_;
};

TEST_F(BandMarkers, SettersKeepStartAtOrBelowStop) {
  struct Case {
    const char* name;
    std::pair<double, double> before;
    void (CRngMkrMgr::*set)(double, int, int);
    double value;
    std::pair<double, double> after;
  };
  // A span of 10 on 0 to 4 keeps the centre 2 and gives -3 to 7. Near the upper limit the same
  // span would overshoot, so the band shifts down at full width. A new centre is kept instead and
  // the width gives way: at 1e12 - 1 only 1 is left above, so the band shrinks to 2.
  const Case cases[] = {
      {"StartAcrossStopDragsStop", {10, 20}, &CRngMkrMgr::SetStart, 30, {30, 30}},
      {"StopAcrossStartDragsStart", {10, 20}, &CRngMkrMgr::SetStop, 5, {5, 5}},
      {"StopIsClippedToTheLimit", {10, 20}, &CRngMkrMgr::SetStop, 2e12, {10, 1e12}},
      {"StartIsClippedToTheLimit", {10, 20}, &CRngMkrMgr::SetStart, -5e12, {-1e12, 20}},
      {"SpanKeepsTheCentre", {0, 4}, &CRngMkrMgr::SetSpan, 10, {-3, 7}},
      {"SpanMovesTheCentreAwayFromTheLimit", {1e12 - 2, 1e12}, &CRngMkrMgr::SetSpan, 10, {1e12 - 10, 1e12}},
      {"CentreKeepsTheSpan", {0, 10}, &CRngMkrMgr::SetCenter, 100, {95, 105}},
      {"CentreNearTheLimitNarrowsTheBand", {0, 10}, &CRngMkrMgr::SetCenter, 1e12 - 1, {1e12 - 2, 1e12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Band(c.before.first, c.before.second);
    (mgr_.*c.set)(c.value, 0, 0);
    EXPECT_EQ(Range(), c.after);
    // One notice is expected even where both ends move.
    EXPECT_EQ(sink_.heard, (std::vector<std::pair<int, int>>{{0, 0}})) << "one notice per change";
  }
}

TEST_F(BandMarkers, UnchangedIntervalSendsNoNotice) {
  Band(10, 20);
  mgr_.SetStart(10, 0, 0);
  // 15 is already the centre of 10 to 20, so nothing moves.
  mgr_.SetCenter(15, 0, 0);
  EXPECT_TRUE(sink_.heard.empty());
}

TEST(BandMarkerLimits, DefaultLimitsClipAtOneE18) {
  CRngMkrMgr mgr(1, 1, "Y");
  EXPECT_EQ(mgr.GetLimits().lower, -1e18);
  EXPECT_EQ(mgr.GetLimits().upper, 1e18);
  mgr.SetStop(5e18, 0, 0);
  mgr.SetStart(-5e18, 0, 0);
  EXPECT_EQ(mgr.GetStart(0, 0), -1e18);
  EXPECT_EQ(mgr.GetStop(0, 0), 1e18);
  // Wider than the whole permitted range of 2e18, so both ends stay on their limits.
  mgr.SetSpan(1e19, 0, 0);
  EXPECT_EQ(mgr.GetStart(0, 0), -1e18);
  EXPECT_EQ(mgr.GetStop(0, 0), 1e18);
}

TEST_F(BandMarkers, SpanDropsDigitsBelowTheResolutionOfTheEnds) {
  struct Case {
    double start;
    double stop;
    double span;
  };
  // Doubles near 1e9 are about 1.2e-7 apart, so subtracting the ends leaves an error of that
  // order. GetSpan must still return exactly 0.2, as the comparison allows no tolerance.
  const Case cases[] = {{1e9 + 0.1, 1e9 + 0.3, 0.2}, {0, 0, 0}, {5, 7, 2}, {-3, 7, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " .. " << c.stop);
    Band(c.start, c.stop);
    EXPECT_EQ(mgr_.GetSpan(0, 0), c.span);
  }
  // The raw difference of the first case is not 0.2.
  EXPECT_NE((1e9 + 0.3) - (1e9 + 0.1), 0.2);
}

TEST_F(BandMarkers, CoupledTracesShareTheBands) {
  Band(1, 2, 1);
  // Trace 0 is the one named in the call, and it gets no notice itself.
  mgr_.SetCouple(true, 0);
  // Coupling tells every other trace about every band of the shared set.
  EXPECT_EQ(sink_.heard, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}, {1, 2}}));
  sink_.heard.clear();
  mgr_.SetStart(-5, 0, 0);
  mgr_.SetStop(5, 0, 0);
  EXPECT_EQ(Range(2), std::make_pair(-5.0, 5.0));
  // A change made through trace 2 reaches the shared band too. Three setter calls, each told to
  // three traces, make the nine notices below.
  mgr_.SetStart(0, 0, 2);
  EXPECT_EQ(sink_.heard,
            (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}}));
  mgr_.SetMkrState(true, 1, 2);
  EXPECT_TRUE(mgr_.GetMkrState(1, 0));
  // Uncoupling gives each trace a copy, trace 1 included; no notice.
  sink_.heard.clear();
  mgr_.SetCouple(false, 0);
  EXPECT_TRUE(sink_.heard.empty());
  EXPECT_EQ(Range(1), std::make_pair(0.0, 5.0));
  EXPECT_TRUE(mgr_.GetMkrState(1, 1));
  // Trace 1 now owns its copy, so trace 0 keeps 0 to 5.
  mgr_.SetStop(9, 0, 1);
  EXPECT_EQ(Range(0), std::make_pair(0.0, 5.0)) << "separate again";
  EXPECT_EQ(sink_.heard, (std::vector<std::pair<int, int>>{{0, 1}})) << "each copy tells its own trace";
}

// What is drawn last lies on top. Switching on band 1 leaves band 0 active, so the order is 1, 0
// until band 1 is made active.
TEST_F(BandMarkers, DrawOrderPutsTheActiveBandLast) {
  mgr_.SetMkrState(true, 0, 0);
  mgr_.SetMkrState(true, 1, 0);
  EXPECT_EQ(mgr_.GetActiveMkr(0), 0);
  std::vector<int> order;
  for (const auto* band : mgr_.GetDrawOrder(0)) order.push_back(band->GetIndex());
  EXPECT_EQ(order, (std::vector<int>{1, 0}));
  mgr_.SetActiveMkr(1, 0);
  order.clear();
  for (const auto* band : mgr_.GetDrawOrder(0)) order.push_back(band->GetIndex());
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
}

// Band 2 and trace 3 are each one past the end. The bad calls are reported, and the getter returns
// 0.
TEST_F(BandMarkers, BadIndexesAreReported) {
  torva::test::ExpectAsserts asserts;
  mgr_.SetStart(1, 2, 0);
  mgr_.SetStart(1, -1, 0);
  EXPECT_EQ(mgr_.GetStop(0, 3), 0);
  EXPECT_EQ(asserts.Conditions(),
            (std::vector<std::string>{"iMkr >= 0 && iMkr < GetMkrCount()", "iMkr >= 0 && iMkr < GetMkrCount()",
                                      "iTr >= 0 && iTr < GetTraceCount()"}));
}

}  // namespace
