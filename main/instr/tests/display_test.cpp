// What an instrument draws into its graph window: the limit lines split
// where no limit is, one-point limits as short marks, failed points, the
// trace's processing label and the "FAIL" sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphmgr/GraphMgr.h"
#include "instr/InstrOffset.h"
#include "instr/chain/ProcChain.h"
#include "instr/InstrZZ.h"
#include "instr/TraceLimit.h"
#include "support/instr_fixture.h"
#include "support/linear_instr.h"
#include "support/recording_ctrl.h"
#include "testing/gdi_canvas.h"
#include "testing/png_reference.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 300;
constexpr int kPoints = 41;
constexpr int kMaxPoints = 1601;

// An instrument of 41 points from 0 to 1 GHz, a curve through its limits,
// and the processing of the label.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instrtest::EnsureTestTree();
    instrtest::SetFailSign(false);
  }

  // Limits, data and drawing of one instrument; the canvas holds the picture.
  void Draw(CInstrBase& instr) {
    GraphMgr::CGraphMgr& graph = *instr.GetGraphMgr();
    graph.SetRect(RECT{0, 0, kWidth, kHeight});
    graph.SetViewGrid(1, 1);
    graph.UpdateViews();
    instr.SetTraceDisplay(0, true);
    instr.SetPoints(kPoints, 0);
    graph.SetScale(0, -100, 0, false);
    CTraceLimit& limit = instr.GetLimitMgr()->GetTrace(0);
    // Two upper regions with no limit between them but one point.
    limit.SetUpperSegments({0, -20, 3e8, -20, 6e8, -10, 1e9, -30, 4.5e8, -5, 4.5e8, -5});
    // A lower region and a lone lower point.
    limit.SetLowerSegments({0, -90, 2e8, -90, 5e8, -80, 5e8, -80});
    limit.SetEnable(true);
    // The processing first: each setting recomputes the trace, and the
    // curve is then given as the finished trace.
    instr.SetSmoothingState(0, true);
    instr.SetDataHold(0, 2);
    instr.SetTraceMath(0, 2);
    std::vector<double> data;
    for (int i = 0; i < kPoints; ++i) data.push_back(-45 + 35 * std::sin(i * 0.35));
    instr.SetFormattedData(0, data);
    instr.DrawScale();
    WithFont([&] {
      graph.Draw(canvas_.dc(), nullptr, nullptr);
      instr.DrawTraces(canvas_.dc(), RECT{0, 0, kWidth, kHeight});
    });
  }

  // Draws with the graph's font selected into the canvas.
  template <class Draw>
  void WithFont(Draw draw) {
    HFONT font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, "Tahoma");
    SelectObject(canvas_.dc(), font);
    draw();
    SelectObject(canvas_.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }

  // Pixels of the fail colour in the middle third of the picture.
  int FailPixelsInTheMiddle() {
    const std::string picture = canvas_.Picture(LimitColours{}.fail, RECT{kWidth / 4, kHeight / 3, 3 * kWidth / 4,
                                                                         2 * kHeight / 3});
    return static_cast<int>(std::count(picture.begin(), picture.end(), '#'));
  }

  instrtest::TestRegistry registry_;
  torva_gdi_test::Canvas canvas_{kWidth, kHeight};
};

TEST_F(DisplayTest, LimitLinesFailedPointsAndTheLabelMatchTheReference) {
  instrtest::LinearInstr sp(registry_, "SP", 1e9, kPoints, kMaxPoints);
  Draw(sp);
  EXPECT_EQ(sp.GetTraceStatusLabel(0), "[Smo Max D-M]");
  const std::string problem = torva::test::CompareWithReferencePng(canvas_.Image(), TORVA_INSTR_REFERENCE_DIR,
                                                                    TORVA_INSTR_OUTPUT_DIR, "limit_lines_and_label");
  EXPECT_TRUE(problem.empty()) << problem;
}

// Between the two upper regions nothing joins them: the column of the
// gap holds no limit-line pixel above the curve except the lone point's.
TEST_F(DisplayTest, NoLimitLineCrossesAGap) {
  instrtest::LinearInstr sp(registry_, "SP", 1e9, kPoints, kMaxPoints);
  Draw(sp);
  GraphMgr::CGraphMgr& graph = *sp.GetGraphMgr();
  const POINT left = graph.GetValuePixel(0, 3.25e8, -20);
  const POINT right = graph.GetValuePixel(0, 4.25e8, -20);
  const RECT band{left.x, graph.GetValuePixel(0, 0, -9).y, right.x, graph.GetValuePixel(0, 0, -31).y};
  const std::string picture = canvas_.Picture(sp.GetLimitColours().line, band);
  EXPECT_EQ(std::count(picture.begin(), picture.end(), '#'), 0) << picture;
}

TEST_F(DisplayTest, FailIsShownOnlyWhileALimitFailsAndTheFailSignIsOn) {
  instrtest::LinearInstr sp(registry_, "SP", 1e9, kPoints, kMaxPoints);
  Draw(sp);
  ASSERT_FALSE(sp.GetLimitMgr()->IsAllPass());
  const int withoutSign = FailPixelsInTheMiddle();
  instrtest::SetFailSign(true);
  canvas_.Clear();
  Draw(sp);
  EXPECT_GT(FailPixelsInTheMiddle(), withoutSign + 200);
  // All limits passing: no sign.
  sp.GetLimitMgr()->GetTrace(0).SetEnable(false);
  canvas_.Clear();
  sp.GetGraphMgr()->Draw(canvas_.dc(), nullptr, nullptr);
  sp.DrawTraces(canvas_.dc(), RECT{0, 0, kWidth, kHeight});
  EXPECT_LT(FailPixelsInTheMiddle(), 50);
}

// An instrument whose DISPlay node has no fail-sign setting shows none.
TEST_F(DisplayTest, AMissingFailSignSettingCountsAsOff) {
  instrtest::SetFailSign(true);
  instrtest::LinearInstr withSign(registry_, "SP", 1e9, kPoints, kMaxPoints);
  Draw(withSign);
  const int shown = FailPixelsInTheMiddle();
  canvas_.Clear();
  instrtest::LinearInstr without(registry_, "BB", 1e9, kPoints, kMaxPoints);  // no DISP:BB1 in this tree
  Draw(without);
  ASSERT_FALSE(without.GetLimitMgr()->IsAllPass());
  EXPECT_LT(FailPixelsInTheMiddle(), shown - 200);
}

// PN's carrier above the graticule and the spurs of the power display
// marked over a swept trace (on the simulation, whose noise is fixed).
TEST_F(DisplayTest, PnShowsItsCarrierAndMarksItsSpurs) {
  instrtest::RecordingCtrl ctrl;
  instrtest::TestRegistry registry(instrtest::EnvWith(ctrl));
  CInstrPN pn(registry, &ctrl);
  ctrl.carrierHz = 1234567890;
  ctrl.carrierWatts = 2e-3;
  pn.SetStart(1e3, -1);
  pn.SetStop(1e7, -1);
  pn.NoiseChain().SetSpurPowerMode(0, true);
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(pn));
  GraphMgr::CGraphMgr& graph = *pn.GetGraphMgr();
  graph.SetRect(RECT{0, 0, kWidth, kHeight});
  graph.SetViewGrid(1, 1);
  graph.UpdateViews();
  pn.SetTraceDisplay(0, true);
  graph.SetScale(0, -180, -40, false);
  pn.DrawScale();
  WithFont([&] {
    graph.Draw(canvas_.dc(), nullptr, nullptr);
    pn.DrawTraces(canvas_.dc(), RECT{0, 0, kWidth, kHeight});
  });
  const std::string problem = torva::test::CompareWithReferencePng(canvas_.Image(), TORVA_INSTR_REFERENCE_DIR,
                                                                    TORVA_INSTR_OUTPUT_DIR, "pn_carrier_and_spurs");
  EXPECT_TRUE(problem.empty()) << problem;
  // The spur marks are there in their colour.
  const std::string marks = canvas_.Picture(RGB(192, 192, 255), RECT{0, 0, kWidth, kHeight});
  EXPECT_GT(std::count(marks.begin(), marks.end(), '#'), 10);
}

// USER's annotation of the active trace above its graticule; none when
// the text is empty.
TEST_F(DisplayTest, UserDrawsTheActiveTracesAnnotation) {
  CInstrZZ user(registry_);
  GraphMgr::CGraphMgr& graph = *user.GetGraphMgr();
  graph.SetRect(RECT{0, 0, kWidth, kHeight});
  graph.SetViewGrid(1, 1);
  graph.UpdateViews();
  user.SetTraceDisplay(0, true);
  const COLORREF colour = graph.GetTraceColor(0, true) & 0xFFFFFF;
  graph.Draw(canvas_.dc(), nullptr, nullptr);
  const RECT above{0, 0, kWidth, graph.GetGratRect(0)->top};
  auto textPixels = [&] {
    canvas_.Clear();
    WithFont([&] { user.DrawTraces(canvas_.dc(), RECT{0, 0, kWidth, kHeight}); });
    const std::string picture = canvas_.Picture(colour, above);
    return std::count(picture.begin(), picture.end(), '#');
  };
  EXPECT_EQ(textPixels(), 0);
  user.SetTraceAnnotation(0, "Measured 2026-12-13");
  EXPECT_GT(textPixels(), 20);
}

}  // namespace
