#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphmgr/Axis.h"
#include "graphmgr/GratType.h"
#include "graphmgr/ScaleInfo.h"
#include "testing/asserts.h"

namespace {

using namespace GraphUtil;

// A divided axis of 10 divisions with the given per-division value and
// reference level at position 5.
void MakeDivided(CDivAxis& axis, double perDiv, double ref) {
  axis.SetPerDiv(perDiv);
  axis.SetRefLevel(ref);
}

struct DivisionCase {
  int ask;
  int divisions;
  double min, max, refPos;
};

TEST(DivAxis, DivisionsChangeInPairsAroundTheReference) {
  const DivisionCase cases[] = {
      {11, 10, -50, 50, 5},    // odd difference: nothing
      {12, 12, -60, 60, 6},    // one more division at each end
      {3, 4, -20, 20, 2},      // held at 4
      {40, 30, -150, 150, 15}, // held at 30
      {8, 8, -40, 40, 4},
  };
  for (const DivisionCase& c : cases) {
    SCOPED_TRACE(c.ask);
    CDivAxis axis;
    MakeDivided(axis, 10, 0);
    axis.SetDivisions(c.ask);
    EXPECT_EQ(axis.GetDivisions(), c.divisions);
    EXPECT_DOUBLE_EQ(axis.GetMin(), c.min);
    EXPECT_DOUBLE_EQ(axis.GetMax(), c.max);
    EXPECT_DOUBLE_EQ(axis.GetRefPos(), c.refPos);
    EXPECT_DOUBLE_EQ(axis.GetRefLevel(), 0);
    EXPECT_DOUBLE_EQ(axis.GetRoundedStep(), 10);
  }
}

TEST(DivAxis, AReferenceBeyondTheFewerDivisionsMovesToTheEdgeAndKeepsItsLevel) {
  struct Case {
    double refPos;
    int ask;
    double newPos, min, max;
  };
  const Case cases[] = {
      {10, 4, 4, -60, -20},  // at the top: stays at the top
      {0, 4, 0, -20, 20},    // at the bottom
      {9, 6, 6, -80, -20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refPos);
    CDivAxis axis;
    MakeDivided(axis, 10, 0);
    axis.SetRefPos(c.refPos);
    axis.SetRefLevel(-20);
    axis.SetDivisions(c.ask);
    EXPECT_EQ(axis.GetDivisions(), c.ask);
    EXPECT_DOUBLE_EQ(axis.GetRefPos(), c.newPos);
    EXPECT_DOUBLE_EQ(axis.GetRefLevel(), -20);
    EXPECT_DOUBLE_EQ(axis.GetMin(), c.min);
    EXPECT_DOUBLE_EQ(axis.GetMax(), c.max);
  }
}

TEST(DivAxis, AutoRangePutsTheDataInTheMiddleOnWholeDivisions) {
  struct Case {
    double lo, hi;
    double perDiv, ref, min, max;
  };
  const Case cases[] = {
      {0, 9.6, 2, 4, -6, 14},
      {-95, -12, 20, -60, -160, 40},  // per division: next 1-2-5 above 83 / 8
      {0.5, 0.8, 0.05, 0.65, 0.4, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    CDivAxis axis;
    axis.SetAutoRange(c.lo, c.hi);
    EXPECT_DOUBLE_EQ(axis.GetRoundedStep(), c.perDiv);
    EXPECT_DOUBLE_EQ(axis.GetRefLevel(), c.ref);
    EXPECT_NEAR(axis.GetMin(), c.min, 1e-12);
    EXPECT_NEAR(axis.GetMax(), c.max, 1e-12);
  }
}

TEST(DivAxis, ATinyRangeWidensToOneStepPerDivision) {
  CDivAxis axis;
  axis.SetRange(0, 1e-20);
  EXPECT_NEAR(axis.GetMax() - axis.GetMin(), 10 * 1e-18, 1e-30);
  EXPECT_NEAR(axis.GetMin(), -5e-18, 1e-30);
}

TEST(DivAxis, RefPosKeepsTheReferenceValueAndMovesItsLine) {
  CDivAxis axis;
  MakeDivided(axis, 10, 30);
  axis.SetRefPos(12);
  EXPECT_DOUBLE_EQ(axis.GetRefPos(), 10);
  EXPECT_DOUBLE_EQ(axis.GetRefLevel(), 30);
  EXPECT_DOUBLE_EQ(axis.GetMax(), 30);
  EXPECT_DOUBLE_EQ(axis.GetMin(), -70);
  axis.SetRefPos(-1);
  EXPECT_DOUBLE_EQ(axis.GetRefPos(), 0);
  EXPECT_DOUBLE_EQ(axis.GetMin(), 30);
}

TEST(DivAxis, ReferenceLevelAndPerDivisionAreHeldAndRounded) {
  CDivAxis axis;
  axis.SetMaxAbs(100);
  MakeDivided(axis, 10, 500);
  EXPECT_DOUBLE_EQ(axis.GetRefLevel(), 100);
  axis.SetPerDiv(1e-30);  // below the step at the reference level: 13 digits of 100
  EXPECT_DOUBLE_EQ(axis.GetRoundedStep(), 1e-10);
  axis.SetPerDiv(1e9);  // above maxAbs
  EXPECT_DOUBLE_EQ(axis.GetRoundedStep(), 100);
  CDivAxis fine;
  MakeDivided(fine, 0.25, 1.234567);
  EXPECT_DOUBLE_EQ(fine.GetRefLevel(), 1.234567);
  EXPECT_EQ(fine.GetScaleText("dBm", "dB"), "250.0mdB/ Ref 1.235*dBm");
}

TEST(DivAxis, DragMovesTheReferenceByWholeDivisions) {
  CDivAxis axis;
  MakeDivided(axis, 10, 0);
  axis.MoveTo(0.5, 23);  // the middle of the grid goes to about 23
  EXPECT_DOUBLE_EQ(axis.GetRefLevel(), 20);
  EXPECT_DOUBLE_EQ(axis.GetMin(), -30);
}

TEST(Axis, ScaleTexts) {
  CDivAxis div;
  MakeDivided(div, 10, -20);
  EXPECT_EQ(div.GetScaleText("U", "U"), "10.00U/ Ref -20.00U");
  div.SetInvalid(true);
  EXPECT_EQ(div.GetScaleText("dBm", "dB"), "****dB/ Ref ****dBm");
  CLinAxis lin;
  lin.SetRange(0, 2000);
  EXPECT_EQ(lin.GetScaleText("x", "Hz"), "200.0Hz/");
  CLogAxis log;
  log.SetRange(1, 100);
  EXPECT_EQ(log.GetScaleText("x", "Hz"), "");
}

void ExpectFractions(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

TEST(Axis, GridLinesOfEachKind) {
  CLinAxis lin;
  lin.SetRange(-3, 17);  // step 2: lines at -2, 0, ... 16
  std::vector<double> got;
  lin.GetGridLines(got);
  std::vector<double> want;
  for (int v = -2; v <= 16; v += 2) want.push_back((v + 3) / 20.0);
  ExpectFractions(got, want);

  lin.SetRange(0, 1);  // a line on the minimum is left to the frame
  lin.GetGridLines(got);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_NEAR(got.front(), 0.1, 1e-12);

  CDivAxis div;
  div.AddDivisionPairs(-2);
  div.GetGridLines(got);
  ExpectFractions(got, {1 / 6.0, 2 / 6.0, 3 / 6.0, 4 / 6.0, 5 / 6.0});
}

TEST(LogAxis, GridLinesPerDecadeOrOnePerDecadeBeyondTen) {
  CLogAxis log;
  log.SetRange(10, 1000);
  std::vector<double> got;
  log.GetGridLines(got);
  std::vector<double> want;
  for (int k = 1; k <= 2; ++k)
    for (int m = (k == 1 ? 2 : 1); m <= 9; ++m) want.push_back(std::log10(m * std::pow(10.0, k) / 10) / 2);
  want.push_back(1);
  ExpectFractions(got, want);

  log.SetRange(1, 1e12);
  log.GetGridLines(got);
  want.clear();
  for (int k = 1; k <= 12; ++k) want.push_back(k / 12.0);
  ExpectFractions(got, want);

  log.SetRange(20, 80);  // less than a decade: linear lines every 5
  log.GetGridLines(got);
  ASSERT_EQ(got.size(), 11u);
  EXPECT_NEAR(got.front(), log.ToRatio(25), 1e-12);
}

TEST(LogAxis, NonPositiveRangesBecomePositive) {
  CLogAxis log;
  log.SetRange(-1, -0.5);
  EXPECT_DOUBLE_EQ(log.GetMax(), 1e-13);
  EXPECT_DOUBLE_EQ(log.GetMin(), 1e-18);
  log.SetRange(0, 200);
  EXPECT_DOUBLE_EQ(log.GetMin(), 2e-3);
  EXPECT_EQ(log.ToRatio(-5), 0);
}

TEST(Axis, AutoRangesOfLinearAndLogarithmicAxes) {
  CLinAxis lin;
  lin.SetAutoRange(0, 10);
  EXPECT_DOUBLE_EQ(lin.GetMin(), -1.25);
  EXPECT_DOUBLE_EQ(lin.GetMax(), 11.25);
  lin.SetAutoRange(7, 7);  // flat: the span stays, centred on the value
  EXPECT_DOUBLE_EQ(lin.GetMin(), 0.75);
  EXPECT_DOUBLE_EQ(lin.GetMax(), 13.25);
  CLogAxis log;
  log.SetRange(1, 10);
  log.SetAutoRange(10, 1000);
  EXPECT_NEAR(std::log10(log.GetMin()), 0.75, 1e-12);
  EXPECT_NEAR(std::log10(log.GetMax()), 3.25, 1e-12);
}

TEST(Axis, DragsMoveTheRange) {
  CLinAxis lin;
  lin.SetRange(0, 10);
  lin.MoveTo(0.5, 7);
  EXPECT_DOUBLE_EQ(lin.GetMin(), 2);
  EXPECT_DOUBLE_EQ(lin.GetMax(), 12);
  CLogAxis log;
  log.SetRange(1, 100);
  log.MoveTo(0.5, 100);
  EXPECT_NEAR(log.GetMin(), 10, 1e-9);
  EXPECT_NEAR(log.GetMax(), 1000, 1e-9);
}

TEST(Axis, RatiosAreBoundedAndValuesRoundedToTheStep) {
  CLinAxis lin;
  lin.SetRange(0, 100);
  EXPECT_DOUBLE_EQ(lin.GetRatio(50), 0.5);
  EXPECT_EQ(lin.GetRatio(1e9), 100);
  EXPECT_EQ(lin.GetRatio(-1e9), -100);
  EXPECT_NEAR(lin.GetValueAt(1.0 / 3), 33.3333333333, 1e-13);  // step 1e-10: 13 digits of 100
  EXPECT_EQ(lin.ClampToRange(250), 100);
  lin.SetResolution(0.5);
  EXPECT_DOUBLE_EQ(lin.GetValueAt(0.123), 12.5);
}

TEST(Axis, RefusedRangesLeaveTheAxisAlone) {
  torva::test::ExpectAsserts asserts;
  CLinAxis lin;
  lin.SetRange(3, 3);
  EXPECT_TRUE(asserts.Saw("dMin < dMax"));
  EXPECT_EQ(lin.GetMin(), 0);
  EXPECT_EQ(lin.GetMax(), 1);
  CLogAxis log;
  log.SetRange(5, 1);
  EXPECT_EQ(asserts.Count(), 2u);
}

TEST(Axis, ValueLimitsHoldEveryRange) {
  CLinAxis lin(GraphUtil::ValueLimits{-1e12, 1e12});
  lin.SetRange(-1e15, 1e15);
  EXPECT_EQ(lin.GetMin(), -1e12);
  EXPECT_EQ(lin.GetMax(), 1e12);
  CLinAxis wide;
  wide.SetRange(-1e15, 1e15);
  EXPECT_EQ(wide.GetMax(), 1e15);
  wide.SetRange(-1e20, 1e20);
  EXPECT_EQ(wide.GetMax(), 1e18);
}

TEST(ScaleInfo, StartsDividedAndSwitchesKindsTakingTheRange) {
  CScaleInfo info;
  EXPECT_EQ(info.GetAxisType(true), CScaleInfo::kDivided);
  auto* y = dynamic_cast<CDivAxis*>(info.GetYAxis());
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->GetDivisions(), 10);
  EXPECT_EQ(y->GetMin(), 0);
  EXPECT_EQ(y->GetMax(), 1);

  CAxis* lin = info.SetAxisType(CScaleInfo::kLinear, false);
  lin->SetRange(-5, 5);
  lin->SetMaxAbs(77);
  CAxis* log = info.SetAxisType(CScaleInfo::kLog, false);
  EXPECT_EQ(info.GetYAxis(), log);
  EXPECT_DOUBLE_EQ(log->GetMin(), 1e-18);
  EXPECT_DOUBLE_EQ(log->GetMax(), 5);
  EXPECT_EQ(log->GetMaxAbs(), 77);
  // A divided axis takes the range but keeps its divisions.
  info.GetDivAxis(false)->SetDivisions(8);
  log->SetRange(1, 9);
  CAxis* div = info.SetAxisType(CScaleInfo::kDivided, false);
  EXPECT_EQ(static_cast<CDivAxis*>(div)->GetDivisions(), 8);
  EXPECT_DOUBLE_EQ(div->GetMin(), 1);
  EXPECT_DOUBLE_EQ(div->GetMax(), 9);
}

TEST(ScaleInfo, UnknownKindIsRefused) {
  torva::test::ExpectAsserts asserts;
  CScaleInfo info;
  CAxis* before = info.GetXAxis();
  EXPECT_EQ(info.SetAxisType(7, true), before);
  EXPECT_TRUE(asserts.Saw("axis type outside linear, divided and log"));
  EXPECT_EQ(info.GetAxisType(true), CScaleInfo::kDivided);
}

TEST(ScaleInfo, GraticuleScaleSetsTheDividedAxisEvenWhileLinearShows) {
  CScaleInfo info;
  CRectGrat grat;
  CAxis* lin = info.SetAxisType(CScaleInfo::kLinear, false);
  lin->SetRange(0, 50);
  grat.SetScale(&info, 2);
  EXPECT_DOUBLE_EQ(grat.GetScale(&info), 2);
  EXPECT_DOUBLE_EQ(lin->GetMax(), 50);
}

struct LabelCase {
  bool invalid;
  double v;
  bool sign;
  int nSig;
  const char* text;
};

TEST(AxisLabels, EngineeringTextWithDigitsSignAndRoundingMark) {
  const LabelCase cases[] = {
      {false, 10, false, 4, "10.00"},
      {false, -20, false, 4, "-20.00"},
      {false, 5, true, 4, "+5.000"},
      {false, -5, true, 4, "-5.000"},
      {false, 1234.5, false, 4, "1.235k*"},
      {false, 1500, false, -4, "1.5k"},
      {false, 0.0015, false, -4, "1.5m"},
      {false, 2e-6, false, -4, "2\xEC"},
      {false, 1e-4, false, -4, "100\xEC"},
      {false, 3.3e-9, false, -4, "3.3n"},
      {false, 1e-12, false, -4, "1p"},
      {false, 1e6, false, -4, "1M"},
      {false, 1e27, false, -4, "1e+27"},
      {false, 0, false, 3, "0.00"},
      {true, 123, false, 4, "****"},
      {true, 123, false, -3, "****"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatAxisLabel(c.invalid, c.v, c.sign, c.nSig), c.text);
  }
  EXPECT_EQ(FormatAxisValue(1500, 4), "1.5k");
  EXPECT_EQ(FormatAxisValue(1.23456, 3), "1.23*");
  EXPECT_EQ(FormatAxisValueOrStars(true, 1, 3), "****");
  EXPECT_EQ(FormatAxisValueOrStars(false, 0.25, 5), "250m");
}

TEST(AxisLabels, DigitCountsOutsideTheirLimitsAreReported) {
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(FormatAxisLabel(false, 1, false, 2), "");
  EXPECT_TRUE(asserts.Saw("abs(nSig) > 2"));
  EXPECT_EQ(FormatAxisLabel(false, 1, false, -16), "");
  EXPECT_TRUE(asserts.Saw("abs(nSig) <= numeric_limits<double>::digits10"));
  EXPECT_EQ(FormatAxisValue(1, -4), "");
  EXPECT_TRUE(asserts.Saw("nSig > 2"));
  EXPECT_EQ(FormatAxisValueOrStars(true, 1, 16), "");
  EXPECT_TRUE(asserts.Saw("nSig <= numeric_limits<double>::digits10"));
}

}  // namespace
