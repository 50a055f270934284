/*
 * Pins the numbers behind the analyzer's transient tables and parameter classes: sampling rates,
 * division rows, transfer-table rows, and the widths, centres and band limits derived from them.
 * The early tests check the plain lookups; the later ones drive the wide and narrow parameter
 * objects, whose results rest on the same figures. The tests build their own objects and share no
 * state, but inside a test the calls accumulate, so a setter's result often depends on the row,
 * offset or type left by the one before. Expected values are mostly worked out from division,
 * ratio and base interval, so a changed constant shows up in several tests at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hw/analog/TrParam.h"
#include "hw/analog/TrTables.h"
#include "testing/asserts.h"

namespace {

// ---- range types and the division table ----------------------------------------------------

TEST(TrRangeTypes, RatesAndIfFrequencies) {
  struct Row {
    int type;
    double sample, range, half;
    int code;
  };
  // In these rows the range is 1.76 times the half rate, for example 1.76 x 62.5 MHz = 110 MHz.
  // From type 2 on, a step up in type divides all three rates by 8.
  for (Row r : {Row{0, 80e6, 110e6, 62.5e6, 3}, Row{1, 25.6e6, 27.5e6, 15625000, 2}, Row{2, 1.6e6, 1718750, 976562.5, 0},
                Row{3, 200e3, 214843.75, 122070.3125, 0}, Row{4, 25e3, 26855.46875, 15258.7890625, 0},
                Row{5, 3125, 3356.93359375, 1907.3486328125, 0}}) {
    // Exact comparison is possible because the values are whole numbers or binary fractions, which
    // a double holds without rounding.
    EXPECT_EQ(TrSampleRate(r.type), r.sample) << r.type;
    EXPECT_EQ(TrRangeValue(r.type), r.range) << r.type;
    EXPECT_EQ(TrHalfRate(r.type), r.half) << r.type;
    EXPECT_EQ(TrDecimationCode(r.type), r.code) << r.type;
  }
  EXPECT_EQ(TrHalfRateAtK(1, 3), 15625000 / 8.0);
  // The pair brackets a switch at 30 MHz: the limit itself already takes the higher IF, and a
  // frequency just below it takes 1953125 Hz.
  EXPECT_EQ(TrIfFrequency(2, 3e7), 4394531.25);
  EXPECT_EQ(TrIfFrequency(2, 2.9999e7), 1953125);
  EXPECT_EQ(TrIfFrequency(5, 1e9), 4394531.25);
  EXPECT_EQ(TrIfFrequency(0, 1e6), 54.6875e6);
  EXPECT_EQ(TrIfGridOrigin(3, 3e7), 3906250);
  EXPECT_EQ(TrIfGridOrigin(3, 1e7), 1953125);
  EXPECT_EQ(TrIfGridOrigin(1, 1e9), 31.25e6);
}

TEST(TrRangeTypes, TypeOutsideTheRangesIsReportedAndAnswersForTypeZero) {
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(TrRangeValue(6), 110e6);
  EXPECT_EQ(TrSampleRate(-1), 80e6);
  // A lower bound, so a lookup may report more than once; what matters is that both calls reported
  // and still returned a usable value.
  EXPECT_GE(asserts.Count(), 2u);
  EXPECT_TRUE(asserts.Saw("TR range type outside the range table"));
}

TEST(WtrDivTable, RowsFollowTheirDivision) {
  CWtrDivTable table;
  // A row's limits are its division times 37.5 MHz and 12.5 MHz: 192 gives 7.2 GHz and 2.4 GHz, 32
  // gives 1.2 GHz and 400 MHz.
  const CWtrDivTable::Row& last = table.GetRow(15);
  EXPECT_EQ(last.upper, 7.2e9);
  EXPECT_EQ(last.lower, 2.4e9);
  EXPECT_EQ(last.bandFlag, 1);
  EXPECT_EQ(last.division, 192);
  const CWtrDivTable::Row& n32 = table.GetRow(4);
  EXPECT_EQ(n32.upper, 1.2e9);
  EXPECT_EQ(n32.lower, 400e6);
  EXPECT_EQ(n32.bandFlag, 0);
  EXPECT_EQ(table.GetRow(5).bandFlag, 0);   // N = 40
  EXPECT_EQ(table.GetRow(6).bandFlag, 1);   // N = 48
  // The limit is inclusive: 80 x 37.5 MHz is exactly 3 GHz, so that row stays as the last one.
  table.LimitToFrequency(3e9);
  EXPECT_EQ(table.GetRow(table.GetLastRow()).upper, 3e9);  // N = 80
}

// ---- transfer tables --------------------------------------------------------------------------

// Every fixed row: span = ratio x (points - 1) x 2^type x 4 ns, the extra
// count by the settling rule, spans growing, block lengths of the four.
TEST(TranTables, EveryFixedRowFollowsTheRule) {
  const int rowCounts[kFixedTranTables] = {19, 19, 19, 16, 13, 10, 7};
  for (int t = 0; t < kFixedTranTables; ++t) {
    auto table = CreateFixedTranTable(t);
    ASSERT_TRUE(table);
    const std::vector<AnaHw::TrTableRow>& rows = table->GetRows();
    EXPECT_EQ(static_cast<int>(rows.size()), rowCounts[t]) << t;
    const int type = table->GetType();
    const double base = std::ldexp(4e-9, type);
    // The settling time goes up in steps with the type: 10 us up to type 4, then 100 us, 1 ms, 8
    // ms and 64 ms.
    double settle = type <= 4 ? 1e-5 : type <= 7 ? 1e-4 : type <= 10 ? 1e-3 : type <= 13 ? 8e-3 : 64e-3;
    for (size_t i = 0; i < rows.size(); ++i) {
      const AnaHw::TrTableRow& r = rows[i];
      EXPECT_NEAR(r.span, static_cast<double>(r.ratio) * (r.points - 1) * base, r.span * 1e-12) << t << " " << i;
      // Settling time in decimated samples plus 15 % of the points, capped at 2000 points, rounded
      // up, plus one. Ratio 2 on 4 ns with 1251 points: 1250 + 187.65 = 1437.65, so 1438 + 1 =
      // 1439. The 1e-9 keeps rounding noise just above a whole number from adding a sample.
      const int extra = static_cast<int>(std::ceil(settle / (base * r.ratio) + 0.15 * std::min(r.points, 2000) - 1e-9)) + 1;
      EXPECT_EQ(r.extra, extra) << t << " " << i;
      EXPECT_EQ(r.extra2, r.extra);
      EXPECT_TRUE(r.blockLength == 32 || r.blockLength == 64 || r.blockLength == 128 || r.blockLength == 256);
      if (i > 0) {
        EXPECT_GT(r.span, rows[i - 1].span) << t << " " << i;
      }
    }
    // The tolerance is needed because a base interval of 4 ns x 2^type rarely divides 10 s evenly;
    // table 5, for one, ends at 10.00448 s.
    EXPECT_NEAR(rows.back().span, 10.0, 0.011) << t;
  }
}

TEST(TranTables, TellingRows) {
  struct Want {
    int table;
    size_t row;
    double span;
    int block, ratio, points, extra;
  };
  // An extra of 0 marks a row whose extra count is not compared here. The odd spans come from the
  // base interval: table 3 starts with 782 steps of 128 ns, which is 100.096 us.
  for (Want w : {Want{0, 0, 1e-5, 32, 1, 1251, 1439}, Want{0, 6, 1e-3, 256, 125, 1001, 162},
                 Want{0, 12, 0.1, 256, 15625, 801, 122}, Want{0, 18, 10, 256, 1562500, 801, 122},
                 Want{1, 0, 1e-5, 64, 2, 1251, 1439}, Want{1, 6, 1e-3, 256, 250, 1001, 162},
                 Want{1, 18, 10, 256, 3125000, 801, 122}, Want{3, 0, 100.096e-6, 32, 1, 783, 0},
                 Want{4, 0, 1.000448e-3, 32, 1, 978, 0}, Want{5, 0, 0.010002432, 32, 1, 1222, 0},
                 Want{5, 9, 10.00448, 256, 1250, 978, 0}, Want{6, 0, 0.100007936, 32, 1, 1527, 1207},
                 Want{6, 1, 0.200015872, 32, 2, 1527, 719}, Want{6, 2, 0.50003968, 64, 5, 1527, 426},
                 Want{6, 3, 1.00007936, 128, 10, 1527, 328}, Want{6, 4, 2.00015872, 256, 20, 1527, 279},
                 Want{6, 5, 5.0003968, 256, 50, 1527, 250}, Want{6, 6, 10.002432, 256, 125, 1222, 193}}) {
    auto table = CreateFixedTranTable(w.table);
    const AnaHw::TrTableRow& r = table->GetRows().at(w.row);
    EXPECT_DOUBLE_EQ(r.span, w.span) << w.table << " " << w.row;
    EXPECT_EQ(r.blockLength, w.block) << w.table << " " << w.row;
    EXPECT_EQ(r.ratio, w.ratio) << w.table << " " << w.row;
    EXPECT_EQ(r.points, w.points) << w.table << " " << w.row;
    if (w.extra) {
      EXPECT_EQ(r.extra, w.extra) << w.table << " " << w.row;
    }
  }
  EXPECT_EQ(CTranTableBase::ExtraCount(0, 2, 1251), 1439);
  EXPECT_EQ(CTranTableBase::ExtraCount(1, 12500, 1001), 152);
}

TEST(TranTables, SelectTakesTheNearestRowAndTheHigherOnATie) {
  auto wide = CreateFixedTranTable(0);
  struct Case {
    double span;
    int row;
  };
  // The requests sit on either side of the midpoints: rows 1 and 2 are 20 us and 50 us, so 34 us
  // stays on row 1 and 36 us moves to row 2. Requests outside the table end on its first or last
  // row.
  for (Case c : {Case{0, 0}, Case{1e-5, 0}, Case{1.4e-5, 0}, Case{1.6e-5, 1}, Case{3.4e-5, 1}, Case{3.6e-5, 2},
                 Case{0.14, 12}, Case{0.16, 13}, Case{7.6, 18}, Case{1e6, 18}}) {
    EXPECT_EQ(wide->Select(c.span), c.row) << c.span;
    EXPECT_EQ(wide->GetCurrentIndex(), c.row);
  }
  // A request exactly between two rows takes the higher one.
  const std::vector<AnaHw::TrTableRow>& rows = wide->GetRows();
  int ties = 0;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const double mid = (rows[i].span + rows[i + 1].span) / 2;
    // A midpoint computed in doubles may be off by a rounding step and so lie nearer to one row;
    // only pairs with truly equal distances can test the tie rule.
    if (rows[i + 1].span - mid != mid - rows[i].span) continue;
    ++ties;
    EXPECT_EQ(wide->Select(mid), static_cast<int>(i) + 1) << i;
  }
  // Guards against the loop passing without having checked a single tie.
  EXPECT_GT(ties, 0);
  wide->Select(1.6e-5);
  EXPECT_DOUBLE_EQ(wide->GetSpan(), 2e-5);
  EXPECT_EQ(wide->GetPoints(), 1251);
}

TEST(TranTables, UnknownTypeIsReported) {
  torva::test::ExpectAsserts asserts;
  EXPECT_FALSE(CreateFixedTranTable(7));
  EXPECT_FALSE(CreateFixedTranTable(-1));
  EXPECT_EQ(asserts.Count(), 2u);
}

TEST(FlexTranTable, StartsOnItsFirstRow) {
  CFlexTranTable flex;
  // The starting row agrees with itself: 12500 x 8 ns is 100 us, and 1000 such steps make 0.1 s.
  const AnaHw::TrTableRow& r = flex.GetCurrentRow();
  EXPECT_DOUBLE_EQ(r.span, 0.1);
  EXPECT_EQ(r.blockLength, 256);
  EXPECT_EQ(r.ratio, 12500);
  EXPECT_EQ(r.points, 1001);
  EXPECT_EQ(r.extra, 152);
  EXPECT_EQ(flex.GetType(), 1);
  EXPECT_TRUE(flex.GetFixedPoints());
}

TEST(FlexTranTable, FixedPointsFollowTheSpanAtTheResolution) {
  CFlexTranTable flex;
  flex.SetResolution(1e-6);  // 125 x 8 ns
  EXPECT_DOUBLE_EQ(flex.GetResolution(), 1e-6);
  EXPECT_EQ(flex.GetCurrentRow().ratio, 125);
  // At 1 us, 5 ms needs 5000 steps and one closing point.
  flex.Select(5e-3);
  EXPECT_EQ(flex.GetPoints(), 5001);
  EXPECT_DOUBLE_EQ(flex.GetSpan(), 5e-3);
  flex.Select(1.0);  // beyond 10000 points: the longest the resolution gives
  EXPECT_EQ(flex.GetPoints(), 10001);
  EXPECT_DOUBLE_EQ(flex.GetSpan(), 1e-2);
  // The lower end is 1001 points, so a request of a single step still gives 1000 steps.
  flex.Select(1e-6);
  EXPECT_EQ(flex.GetPoints(), 1001);
  // A request below the base interval gives the base interval.
  flex.SetResolution(1e-12);
  EXPECT_DOUBLE_EQ(flex.GetResolution(), 8e-9);
  EXPECT_DOUBLE_EQ(flex.GetResolutionLimit(), 8e-9);
  flex.SetType(0);
  EXPECT_DOUBLE_EQ(flex.GetResolutionLimit(), 8e-9);  // doubled for type 0
  // Type 0 has a 4 ns base, so the 8 ns limit corresponds to ratio 2 rather than 1.
  EXPECT_EQ(flex.GetCurrentRow().ratio, 2);
  // A type past the top is clamped to 14 instead of being refused.
  flex.SetType(20);
  EXPECT_EQ(flex.GetType(), 14);
}

TEST(FlexTranTable, WithoutFixedPointsTheRecordKeepsTheDecimatedRate) {
  CFlexTranTable flex;
  flex.SetType(5);                // 128 ns
  flex.SetResolution(1.2e-6);     // 9.375 base intervals: ratio 9
  flex.SetFixedPoints(false);
  // The requested resolution is still reported, although the hardware ratio of 9 really gives
  // 1.152 us.
  EXPECT_DOUBLE_EQ(flex.GetResolution(), 1.2e-6);
  EXPECT_EQ(flex.GetCurrentRow().ratio, 9);
  flex.Select(1.2e-3);
  EXPECT_EQ(flex.GetPoints(), 1001);
  const AnaHw::TrTableRow& r = flex.GetCurrentRow();
  // The displayed points and the record's points differ here: 1.2 ms is 1000 steps of 1.2 us, but
  // 1041.67 steps of 1.152 us, so the record takes 1042 steps and 1043 points. Rounding up keeps
  // the record from ending before the requested span.
  EXPECT_EQ(r.points, static_cast<int>(std::ceil(1.2e-3 / (9 * 128e-9))) + 1);
  EXPECT_NEAR(r.span, 9 * 128e-9 * (r.points - 1), 1e-15);
}

TEST(FlexTranTable, BlockLengthSteps) {
  CFlexTranTable flex;
  // The switch points 48, 96 and 192 lie halfway between neighbouring block lengths, and the
  // halfway value takes the longer block.
  for (auto [n, want] : std::vector<std::pair<int, int>>{{1, 32}, {47, 32}, {48, 64}, {95, 64}, {96, 128}, {191, 128},
                                                          {192, 256}, {5000, 256}}) {
    flex.SetBlockLength(n);
    EXPECT_EQ(flex.GetBlockLength(), want) << n;
  }
}

// ---- wide parameters ----------------------------------------------------------------------------

TEST(WtrParam, PresetSelectsDivision32) {
  MeasTRCtrl::CWTRParam p;
  // Moves the object off its defaults first, so the checks below show that Preset restores width
  // and row.
  p.SetVideoWidth(1);
  p.SelectMaxFrequency(7e9);
  p.Preset();
  int flag = -1, n = 0;
  double lower = 0, upper = 0;
  p.GetSegment(flag, n, lower, upper);
  EXPECT_EQ(n, 32);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(lower, 400e6);
  EXPECT_EQ(upper, 1.2e9);
  EXPECT_EQ(p.GetVideoCenter(), 800e6);
  EXPECT_EQ(p.GetVideoWidth(), 880e6);
  EXPECT_EQ(p.GetDecimation(), 0);
  // The requested 800 MHz is not on the 500 MHz grid; the nearest grid point is 1 GHz. The request
  // and the centre in effect are therefore kept apart, and so are their IF values, 0 and 200 MHz.
  EXPECT_EQ(p.GetVideoCenterInEffect(), 1e9);
  EXPECT_EQ(p.GetVideoCenterStep(), 5e8);
  EXPECT_EQ(p.GetVideoCenterIf(), 800e6 - 32 * 25e6);
  EXPECT_EQ(p.GetVideoCenterInEffectIf(), 1e9 - 32 * 25e6);
}

TEST(WtrParam, DecimationExponentBounds) {
  MeasTRCtrl::CWTRParam p;  // N = 32
  struct Case {
    double width;
    int k;
  };
  // The full width 880 MHz is halved k times, with k held to 0 to 6. Dividing by 2.9 asks for
  // about 303 MHz, which is nearer to 220 MHz (k = 2) than to 440 MHz.
  for (Case c : {Case{27.5e6 * 32, 0}, Case{1e12, 0}, Case{27.5e6 * 32 / 64, 6}, Case{1, 6}, Case{27.5e6 * 32 / 4, 2},
                 Case{27.5e6 * 32 / 2.9, 2}}) {
    p.SetVideoWidth(c.width);
    EXPECT_EQ(p.GetDecimation(), c.k) << c.width;
    EXPECT_EQ(p.GetVideoWidth(), std::ldexp(27.5e6 * 32, -c.k));
  }
  p.SetDecimationLimits(3, 5);
  p.SetVideoWidth(1e12);
  EXPECT_EQ(p.GetDecimation(), 3);
}

TEST(WtrParam, RowSelectionAndNeighbours) {
  MeasTRCtrl::CWTRParam p;
  p.SelectMaxFrequency(1.3e9);  // N = 40 reaches 1.5e9
  EXPECT_EQ(p.GetMaxFrequency(), 1.5e9);
  p.SelectMaxFrequency(1e11);
  EXPECT_EQ(p.GetMaxFrequency(), 7.2e9);
  // At the end of the table the neighbour is the row itself, so stepping further changes nothing.
  EXPECT_EQ(p.NeighbourMax(true), 7.2e9);
  EXPECT_EQ(p.NeighbourMax(false), 176 * 37.5e6);
  p.SelectMinFrequency(1e9);  // the highest row starting at or below 1 GHz: N = 80
  EXPECT_EQ(p.GetMinFrequency(), 1e9);
  p.SelectMinFrequency(1);
  EXPECT_EQ(p.GetMinFrequency(), 50e6);
  EXPECT_EQ(p.NeighbourMin(false), 50e6);
  // The centre stays inside the row and on the grid.
  p.SetVideoCenter(0);
  EXPECT_GE(p.GetVideoCenterInEffect(), p.GetMinFrequency());
}

TEST(WtrParamOffset, TranslatesThroughTheConverter) {
  MeasTRCtrl::CWTRParamOffset p(7e9);
  p.Preset();
  EXPECT_EQ(p.ToInner(5e9, true), 5e9);  // disabled: unchanged
  // The preset maximum of 1.2 GHz is carried into this change as a displayed value, which is why
  // the row moves although no frequency was selected.
  p.SetUdcOffset(3e9, true, false);
  EXPECT_EQ(p.ToInner(4e9, false), 1e9);
  EXPECT_EQ(p.FromInner(1e9), 4e9);
  // 1.2 GHz lies below the offset: the lowest row is the nearest.
  EXPECT_EQ(p.GetMaxFrequency(), 150e6 + 3e9);
  p.SelectMaxFrequency(4.2e9);
  EXPECT_EQ(p.GetMaxFrequency(), 4.2e9);
  EXPECT_EQ(p.GetMinFrequency(), 3.4e9);
  // A new offset keeps the displayed maximum as far as the rows allow.
  p.SetUdcOffset(3.5e9, true, false);
  // 4.2 GHz displayed is now 700 MHz inside, and the row that covers it ends at 900 MHz (N = 24),
  // so the maximum shown rises to 4.4 GHz.
  EXPECT_EQ(p.GetMaxFrequency(), 900e6 + 3.5e9);
  // Inverted: the displayed maximum is the inner minimum.
  p.SetUdcOffset(10e9, true, true);
  EXPECT_EQ(p.ToInner(9e9, false), 1e9);
  // Inside, 4.4 GHz displayed becomes a minimum of 5.6 GHz; the highest row starting at or below
  // that is N = 192, from 2.4 to 7.2 GHz.
  EXPECT_EQ(p.GetMaxFrequency(), 10e9 - 2.4e9);
  EXPECT_EQ(p.GetMinFrequency(), 10e9 - 7.2e9);
  // Upwards in displayed frequency is downwards in the rows.
  EXPECT_EQ(p.NeighbourMax(true), 10e9 - 176 * 12.5e6);
  EXPECT_EQ(p.NeighbourMax(false), 10e9 - 2.4e9);
  p.SetUdcOffset(0, false, false);
  EXPECT_EQ(p.ToInner(1e9, false), 1e9);
}

TEST(WtrParamDConv, BandPlan) {
  MeasTRCtrl::CWTRParamDConv p;
  double lo = 0, harmonic = 0;
  bool inverted = false;
  EXPECT_EQ(p.GetMaxFrequency(), 3.5e9);
  p.GetMixing(lo, harmonic, inverted);
  EXPECT_TRUE(inverted);
  EXPECT_EQ(harmonic, 1);
  EXPECT_EQ(p.GetVideoWidth(), 32 * 27.5e6 / 16);

  p.SelectMaxFrequency(3.85e9);
  p.GetMixing(lo, harmonic, inverted);
  EXPECT_FALSE(inverted);
  p.SelectMaxFrequency(3.84e9);  // rounded up to 3.85e9
  EXPECT_EQ(p.GetMaxFrequency(), 3.85e9);
  p.SelectMaxFrequency(1.1e10);  // 5e7 + a multiple of 1.5e8
  EXPECT_EQ(p.GetMaxFrequency(), 1.1e10);
  p.GetMixing(lo, harmonic, inverted);
  EXPECT_EQ(harmonic, 3);
  // The third harmonic of 3.375 GHz is 10.125 GHz, which puts the 10.5 to 11 GHz band at 375 to
  // 875 MHz.
  EXPECT_EQ(lo, 3.375e9);
  // The band is mixed to 375 .. 875 MHz.
  EXPECT_EQ(p.ToInner(1.1e10, false), 875e6);
  EXPECT_EQ(p.ToInner(1.05e10, false), 375e6);
  EXPECT_EQ(p.FromInner(375e6), 1.05e10);

  p.SelectMaxFrequency(1.085e10);
  // 10.85 GHz is a seam between two step sizes, 150 MHz above it and 50 MHz below it, so the two
  // neighbours are not equally far away.
  EXPECT_EQ(p.NeighbourMax(true), 1.085e10 + 1.5e8);
  EXPECT_EQ(p.NeighbourMax(false), 1.085e10 - 5e7);
}

// ---- narrow parameters ------------------------------------------------------------------------------

TEST(NtrParam, StartsOnTheOneAndAHalfMegahertzRange) {
  CNtrParam p(false);
  EXPECT_EQ(p.GetRangeType(), 2);
  EXPECT_EQ(p.GetTarget(), 1e9);
  EXPECT_EQ(p.GetVideoWidth(), 1718750);
  EXPECT_EQ(p.GetBandLimit(), 7.5e8);
  EXPECT_EQ(p.GetStopOffset(), 0);
  // The centre lies on the grid of the IF origin.
  EXPECT_EQ(p.GetGridOrigin(), 1e9 + 4394531.25 - 3906250);
  EXPECT_EQ(p.GetGridStep(), 976562.5);
  const double cells = (p.GetVideoCenterInEffect() - p.GetGridOrigin()) / p.GetGridStep();
  EXPECT_EQ(cells, std::round(cells));
  // The bound is reached exactly: the origin is 488281.25 Hz above the target, half a step, so the
  // target lies midway between two grid points and a strict comparison would fail.
  EXPECT_LE(std::fabs(p.GetVideoCenterInEffect() - 1e9), p.GetGridStep() / 2);
  EXPECT_EQ(p.GetStartOffset(), p.GetVideoCenterInEffect() - 1e9);
}

TEST(NtrParam, RangeTypeCorrections) {
  struct Case {
    bool flag;
    double target;
    int type, want;
  };
  // Without the flag, 150 MHz is too low for types 0 and 1 and falls back to type 2, while 500 MHz
  // only rules out type 0. With the flag, type 0 is accepted at 500 MHz but still not at 150 MHz.
  for (Case c : {Case{false, 1.5e8, 0, 2}, Case{false, 1.5e8, 1, 2}, Case{false, 1.5e8, 3, 3}, Case{false, 5e8, 0, 1},
                 Case{false, 8e8, 0, 0}, Case{true, 5e8, 0, 0}, Case{true, 1.5e8, 0, 2}}) {
    CNtrParam p(c.flag);
    p.SetTarget(c.target);
    p.SetRangeType(c.type);
    EXPECT_EQ(p.GetRangeType(), c.want) << c.target << " " << c.type;
  }
}

TEST(NtrParam, TargetAndReferenceLimits) {
  CNtrParam p(false);
  p.SetTarget(1e6);
  EXPECT_EQ(p.GetTarget(), 1e7);
  p.SetTarget(9e9);
  EXPECT_EQ(p.GetTarget(), 7e9);
  // Lowering the limit also pulls down a target already set, so it has to be raised again before 6
  // GHz is entered.
  p.SetMaxTarget(3e9);
  EXPECT_EQ(p.GetTarget(), 3e9);
  // Above 5 GHz the IF is inverted: the origin lies below the target.
  p.SetMaxTarget(7e9);
  p.SetTarget(6e9);
  EXPECT_EQ(p.GetGridOrigin(), 6e9 - (4394531.25 - 3906250));
  // The reference stays inside the range's window.
  p.SetDisplayReference(1e12);
  EXPECT_EQ(p.GetDisplayReference(), 6e9 + 0.8e6);
  p.SetVideoCenter(0);
  EXPECT_EQ(p.GetVideoCenter(), 6e9 - 0.8e6);
  // Rounding to the grid must not leave the window: of the grid points near the lower edge, the
  // one 488281.25 Hz below the target is inside, the next one down is outside.
  EXPECT_GE(p.GetVideoCenterInEffect(), 6e9 - 0.8e6);
}

}  // namespace
