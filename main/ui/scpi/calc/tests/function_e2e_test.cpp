// The trace analysis of the real program (torva -s, a fresh home) over its
// raw socket: the statistics, the linear regression, the integrated noise
// and the Allan variance queries, the range they run over, the function
// choices of every mode and their preset. The suite runs one PN sweep, then
// makes SP the measuring mode, so the traces stay as the tests write them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "testing/program_fixtures.h"


namespace {

using torva::test::Text;

class TorvaFunctionTest : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(torva::test::kSocketOn, torva::test::kOnePnSweepThenHold); }
  // Every answer of a list is close to the expected one.
  static void ExpectClose(const std::vector<double>& got, const std::vector<double>& expected, double tolerance) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i]))) << "result " << i;
  }
};

// Mean, standard deviation (n - 1) and peak-to-peak of the values whose
// point lies in both windows.
std::vector<double> Statistics(const std::vector<double>& x, const std::vector<double>& y, double x0, double x1,
                               double y0, double y1) {
  std::vector<double> kept;
  for (size_t i = 0; i < y.size(); ++i)
    if (x[i] >= x0 && x[i] <= x1 && y[i] >= y0 && y[i] <= y1) kept.push_back(y[i]);
  if (kept.empty()) return {0, 0, 0};
  double mean = 0;
  for (double v : kept) mean += v;
  mean /= static_cast<double>(kept.size());
  double squares = 0;
  for (double v : kept) squares += (v - mean) * (v - mean);
  const double deviation = kept.size() > 1 ? std::sqrt(squares / static_cast<double>(kept.size() - 1)) : 0;
  const auto [lo, hi] = std::minmax_element(kept.begin(), kept.end());
  return {mean, deviation, *hi - *lo};
}

// A USER trace of ten points at X = 0..9; the statistics of the data and of
// the memory trace follow the two domains and the bands, and not the
// function shown.
TEST_F(TorvaFunctionTest, StatisticsRunOverTheRangeTheDomainsSelectWhateverTheType) {
  const std::string trace = ":CALC:USER:TRAC5:";
  const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<double> data = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  const std::vector<double> memory = {-2, 7, 1, 8, 2, 8, 1, 8, 2, 8};
  ASSERT_EQ(ErrorOf(trace + "DATA:XDAT " + Text(x)), "+0");
  ASSERT_EQ(ErrorOf(trace + "DATA:FDAT " + Text(data) + ";FMEM " + Text(memory)), "+0");
  ASSERT_EQ(ErrorOf(trace + "BDM:X:STAR 2.5;STOP 6;" + trace + "BDM:Y:STAR 2;STOP 7.5"), "+0");
  struct Case {
    const char* type;
    const char* x;
    const char* y;
    double x0, x1, y0, y1;
  };
  constexpr double kAll = 1e300;
  const Case cases[] = {
      {"OFF", "FRAN", "FRAN", -kAll, kAll, -kAll, kAll},
      {"STAT", "FRAN", "FRAN", -kAll, kAll, -kAll, kAll},
      {"OFF", "BDM", "FRAN", 2.5, 6, -kAll, kAll},
      {"STAT", "FRAN", "BDM", -kAll, kAll, 2, 7.5},
      {"STAT", "BDM", "BDM", 2.5, 6, 2, 7.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " X " + c.x + " Y " + c.y);
    ASSERT_EQ(ErrorOf(trace + "FUNC:TYPE " + c.type + ";DOM:X " + c.x + ";Y " + c.y), "+0");
    ExpectClose(Values(trace + "FUNC:STAT:DATA?"), Statistics(x, data, c.x0, c.x1, c.y0, c.y1), 1e-11);
    ExpectClose(Values(trace + "FUNC:STAT:MEM?"), Statistics(x, memory, c.x0, c.x1, c.y0, c.y1), 1e-11);
  }
  // Three points 1, 2, 3: mean 2, deviation 1 (of a sample), peak-to-peak 2.
  ASSERT_EQ(ErrorOf(trace + "DATA:XDAT 0,1,2;FDAT 1,2,3;" + trace + "FUNC:DOM:X FRAN;Y FRAN"), "+0");
  EXPECT_EQ(Ask(trace + "FUNC:STAT:DATA?"), "+2.00000000000E+000,+1.00000000000E+000,+2.00000000000E+000");
}

// The measured PN trace over its whole range, against the same statistics
// worked out here from the trace as read.
TEST_F(TorvaFunctionTest, StatisticsOfTheSweptTraceAgreeWithTheTraceAsRead) {
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:FUNC:DOM:X FRAN;Y FRAN"), "+0");
  const std::vector<double> x = Values(":CALC:PN:DATA:XDAT?");
  const std::vector<double> y = Values(":CALC:PN:TRAC:DATA:FDAT?");
  ASSERT_GT(y.size(), 100u);
  ExpectClose(Values(":CALC:PN:TRAC:FUNC:STAT:DATA?"), Statistics(x, y, -1e300, 1e300, -1e300, 1e300), 1e-9);
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:FUNC:DOM:X BDM;Y BDM"), "+0");
}

// Results beyond +-9.8e37 answer the bound of +-9.9e37 instead of failing
// the query, the statistics as the integrated noise.
TEST_F(TorvaFunctionTest, HugeStatisticsAnswerTheBoundInsteadOfFailing) {
  const std::string trace = ":CALC:USER:TRAC6:";
  ASSERT_EQ(ErrorOf(trace + "DATA:XDAT 0,1,2;FDAT 9.8e37,-9.8e37,9.8e37"), "+0");
  ASSERT_EQ(ErrorOf(trace + "FUNC:DOM:X FRAN;Y FRAN"), "+0");
  const std::vector<double> values = Values(trace + "FUNC:STAT:DATA?");
  ASSERT_EQ(values.size(), 3u);
  EXPECT_NEAR(values[0], 9.8e37 / 3, 1e26);
  EXPECT_EQ(values[1], 9.9e37);  // 1.13e38
  EXPECT_EQ(values[2], 9.9e37);  // 1.96e38
  // No noise at all integrates to minus infinity decibels.
  const std::string original = Ask(":CALC:PN:TRAC:DATA:FDAT?");
  std::vector<double> silent(torva::test::Numbers(original).size(), -9e37);
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:FDAT " + Text(silent) + ";:CALC:PN:TRAC:FUNC:DOM:X FRAN;Y FRAN"), "+0");
  const std::string noise = Ask(":CALC:PN:TRAC:FUNC:INT:DATA?");
  EXPECT_EQ(noise.substr(0, noise.find(',')), "-9.9E37");
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:FDAT " + original + ";:CALC:PN:TRAC:FUNC:DOM:X BDM;Y BDM"), "+0");
}

// A straight line written to the TR and FP traces is found again, on the
// data and on the memory trace; a range of one point gives two zeros.
TEST_F(TorvaFunctionTest, TheLinearRegressionFindsTheLineOfTheTrace) {
  struct Case {
    const char* trace;
    const char* xdata;
    double slope;
    double intercept;
  };
  const Case cases[] = {{":CALC:TR:TRAC2:", ":CALC:TR:NARR:DATA:XDAT?", 400, 3},
                        {":CALC:FP:TRAC4:", ":CALC:FP:DATA:XDAT?", -2e6, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    const std::string trace = c.trace;
    const std::vector<double> x = Values(c.xdata);
    ASSERT_GT(x.size(), 10u);
    std::vector<double> data;
    std::vector<double> memory;
    for (double v : x) {
      data.push_back(c.slope * v + c.intercept);
      memory.push_back(-c.slope * v + 2 * c.intercept);
    }
    ASSERT_EQ(ErrorOf(trace + "DATA:FDAT " + Text(data) + ";FMEM " + Text(memory)), "+0");
    ASSERT_EQ(ErrorOf(trace + "FUNC:DOM:X FRAN;Y FRAN"), "+0");
    ExpectClose(Values(trace + "FUNC:LREG:DATA?"), {c.slope, c.intercept}, 1e-9);
    ExpectClose(Values(trace + "FUNC:LREG:MEM?"), {-c.slope, 2 * c.intercept}, 1e-9);
    // The band around a single point.
    const double mid = x[x.size() / 2];
    const double step = x[x.size() / 2 + 1] - mid;
    ASSERT_EQ(ErrorOf(trace + "BDM:X:STAR " + Text({mid - step / 4}) + ";STOP " + Text({mid + step / 4})), "+0");
    ASSERT_EQ(ErrorOf(trace + "FUNC:DOM:X BDM"), "+0");
    EXPECT_EQ(Values(trace + "FUNC:LREG:DATA?"), (std::vector<double>{0, 0}));
    ASSERT_EQ(ErrorOf(trace + "BDM:X:STAR -1e12;STOP 1e12"), "+0");
  }
}

// The Allan variance takes its averaging time and cut-off frequency from
// the query, clipped to 1e-9..1000 s and 0..1e9 Hz; the jitter is the
// variance times the averaging time.
TEST_F(TorvaFunctionTest, TheAllanVarianceClipsItsInputsAndNeedsBoth) {
  const std::string query = ":CALC:PN:TRAC:FUNC:AVAR:DATA? ";
  const std::vector<double> clipped = Values(query + "1E-12,2E9");
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_EQ(clipped, Values(query + "1E-9,1E9"));
  EXPECT_GT(clipped[0], 0);
  EXPECT_NEAR(clipped[1], clipped[0] * 1e-9, 1e-12 * clipped[1]);
  const std::vector<double> slower = Values(query + "1E-3,1E6");
  ASSERT_EQ(slower.size(), 2u);
  EXPECT_NE(slower[0], clipped[0]);
  EXPECT_NEAR(slower[1], slower[0] * 1e-3, 1e-12 * slower[1]);
  EXPECT_EQ(ErrorOf(query + "1E-3"), "-109");
  EXPECT_EQ(ErrorOf(query + "1E-3,1E6,5"), "-108");
  // The inputs are no settings of their own.
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:FUNC:AVAR:DATA 1E-3,1E6"), "-113");
}

// Once the trace is memorized, the memory queries answer what the data
// queries do; a new data trace leaves them.
TEST_F(TorvaFunctionTest, MemoryQueriesRunOnTheMemoryTrace) {
  const std::string function = ":CALC:PN:TRAC:FUNC:";
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MATH:MEM"), "+0");
  const std::string noise = Ask(function + "INT:DATA?");
  EXPECT_EQ(torva::test::Numbers(noise).size(), 6u);
  EXPECT_EQ(Ask(function + "INT:MEM?"), noise);
  EXPECT_EQ(Ask(function + "AVAR:MEM? 1E-3,1E6"), Ask(function + "AVAR:DATA? 1E-3,1E6"));
  const std::string statistics = Ask(function + "STAT:DATA?");
  EXPECT_EQ(Ask(function + "STAT:MEM?"), statistics);
  const std::string original = Ask(":CALC:PN:TRAC:DATA:FDAT?");
  std::vector<double> raised = torva::test::Numbers(original);
  for (double& v : raised) v += 10;
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:FDAT " + Text(raised)), "+0");
  EXPECT_NE(Ask(function + "STAT:DATA?"), statistics);
  EXPECT_EQ(Ask(function + "STAT:MEM?"), statistics);
  EXPECT_NE(Ask(function + "INT:DATA?"), noise);
  EXPECT_EQ(Ask(function + "INT:MEM?"), noise);
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:FDAT " + original), "+0");
}

// Each mode offers the functions it can compute: integrated noise and Allan
// variance in PN, the linear regression in FP and TR.
TEST_F(TorvaFunctionTest, EachModeOffersItsOwnFunctions) {
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {":CALC:PN:TRAC:FUNC:TYPE INT", "+0"},      {":CALC:SP:TRAC:FUNC:TYPE INT", "-224"},
      {":CALC:PN:TRAC:FUNC:TYPE LREG", "-224"},   {":CALC:FP:TRAC3:FUNC:TYPE LREG", "+0"},
      {":CALC:TR:TRAC4:FUNC:TYPE LREG", "+0"},    {":CALC:AM:TRAC:FUNC:TYPE LREG", "-224"},
      {":CALC:BB:TRAC:FUNC:TYPE STAT", "+0"},     {":CALC:USER:TRAC8:FUNC:TYPE INT", "-224"},
      {":CALC:SP:TRAC:FUNC:INT:DATA?", "-113"},   {":CALC:AM:TRAC:FUNC:AVAR:DATA? 1,1", "-113"},
      {":CALC:FP:TRAC:FUNC:INT:DATA?", "-113"},   {":CALC:PN:TRAC:FUNC:LREG:DATA?", "-113"},
      {":CALC:USER:TRAC:FUNC:LREG:MEM?", "-113"}, {":CALC:FP:TRAC:FUNC:DOM:X BAND", "-224"},
      {":CALC:PN:TRAC:FUNC:STAT:DATA 1", "-113"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.command), c.error) << c.command;
  EXPECT_EQ(Ask(":CALC:PN:TRAC:FUNC:TYPE?;:CALC:FP:TRAC3:FUNC:TYPE?;:CALC:TR:TRAC4:FUNC:TYPE?"), "INT;LREG;LREG");
}

// *RST: no function shown and both ranges on the band markers, on every
// trace of every mode.
TEST_F(TorvaFunctionTest, ThePresetShowsNoFunctionAndUsesTheBandMarkers) {
  const char* traces[] = {"PN:TRAC1", "SP:TRAC1", "FP:TRAC2", "TR:TRAC3", "AM:TRAC1", "BB:TRAC1", "USER:TRAC7"};
  for (const char* trace : traces)
    ASSERT_EQ(ErrorOf(std::string(":CALC:") + trace + ":FUNC:TYPE STAT;DOM:X FRAN;Y FRAN"), "+0") << trace;
  EXPECT_EQ(Ask("*RST;*OPC?"), "+1");
  const struct {
    const char* mode;
    int traces;
  } modes[] = {{"PN", 1}, {"SP", 1}, {"FP", 4}, {"TR", 4}, {"AM", 1}, {"BB", 1}, {"USER", 8}};
  for (const auto& m : modes)
    for (int t = 1; t <= m.traces; ++t) {
      const std::string function = std::string(":CALC:") + m.mode + ":TRAC" + std::to_string(t) + ":FUNC:";
      EXPECT_EQ(Ask(function + "TYPE?;DOM:X?;Y?"), "OFF;BDM;BDM") << function;
    }
}

}  // namespace
