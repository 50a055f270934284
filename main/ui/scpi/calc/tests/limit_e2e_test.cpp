// The limit tests, limit lines, limit reports, spur switches and spur
// threshold tables of the real program over its raw socket. Every test
// starts from *RST, after one PN sweep that gave the PN trace its axis.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testing/program_fixtures.h"


namespace {

using torva::test::Text;

constexpr double kNone = 9.9e37;

class LimitE2E : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(torva::test::kSocketOn, torva::test::kOnePnSweepThenHold); }
  void SetUp() override {
    ProgramSuite::SetUp();
    ASSERT_EQ(Ask("*RST;*OPC?"), "+1");
  }
  // The points of a trace, as its data array counts them.
  size_t PointsOf(const std::string& trace) { return Values(trace + "DATA:FDAT?").size(); }
};

// ---- after a preset ---------------------------------------------------------------------------------

struct TraceCase {
  const char* trace;  // "CALC:PN1:TRAC1:"
  bool spurs;
};

// Every mode, TR's wide (1) and narrow traces, and USER's last trace.
const TraceCase kTraces[] = {
    {"CALC:PN1:TRAC1:", true},  {"CALC:SP1:TRAC1:", false}, {"CALC:FP1:TRAC4:", false},
    {"CALC:TR1:TRAC1:", false}, {"CALC:TR1:TRAC3:", false}, {"CALC:AM1:TRAC1:", true},
    {"CALC:BB1:TRAC1:", true},  {"CALC:USER1:TRAC8:", false},
};

TEST_F(LimitE2E, AResetLeavesNeutralTablesTestsOffAndEmptyReports) {
  for (const TraceCase& c : kTraces) {
    SCOPED_TRACE(c.trace);
    const std::string t = c.trace;
    for (const std::string& line : {t + "LIM ON", t + "LIM:UPP:SEGM:COUN 3", t + "LIM:UPP:SEGM:DATA " +
                                    Text(std::vector<double>(12, -5.0)), t + "LIM:LOW:SEGM:COUN 2"})
      ASSERT_EQ(ErrorOf(line), "+0") << line;
    if (!c.spurs) continue;
    for (const std::string& line : {t + "SPUR:THR:TABL:COUN 4", t + "SPUR:THR:LEV:MIN -20",
                                    t + "SPUR:OMIS ON"})
      ASSERT_EQ(ErrorOf(line), "+0") << line;
  }
  ASSERT_EQ(Ask("*RST;*OPC?"), "+1");
  for (const TraceCase& c : kTraces) {
    SCOPED_TRACE(c.trace);
    const std::string t = c.trace;
    const size_t points = PointsOf(t);
    ASSERT_GT(points, 1u);
    EXPECT_EQ(Ask(t + "LIM?"), "0");
    EXPECT_EQ(Ask(t + "LIM:FAIL?"), "0");
    EXPECT_EQ(Number(t + "LIM:UPP:SEGM:COUN?"), 1);
    EXPECT_EQ(Number(t + "LIM:LOW:SEGM:COUN?"), 1);
    EXPECT_EQ(Values(t + "LIM:UPP:SEGM:DATA?"), (std::vector<double>{0, kNone, 0, kNone}));
    EXPECT_EQ(Values(t + "LIM:LOW:SEGM:DATA?"), (std::vector<double>{0, -kNone, 0, -kNone}));
    EXPECT_EQ(Values(t + "LIM:UPP:LDAT?"), std::vector<double>(points, kNone));
    EXPECT_EQ(Values(t + "LIM:LOW:LDAT?"), std::vector<double>(points, -kNone));
    EXPECT_EQ(Values(t + "LIM:REP?"), std::vector<double>(points, 0.0));
    if (!c.spurs) continue;
    EXPECT_EQ(Number(t + "SPUR:THR:TABL:COUN?"), 1);
    EXPECT_EQ(Values(t + "SPUR:THR:TABL:DATA?"), (std::vector<double>{0, 2, 30}));
    EXPECT_EQ(Number(t + "SPUR:THR:LEV:MIN?"), -500);
    EXPECT_EQ(Ask(t + "SPUR:OMIS?") + Ask(t + "SPUR:POW?"), "00");
  }
}

// ---- the counted tables ----------------------------------------------------------------------------

struct TableCase {
  const char* table;  // ends with ":"
  size_t perRow;
  double maxRows;
  std::vector<double> defaultRow;
  std::vector<double> addedRow;
};

const TableCase kTables[] = {
    {"CALC:PN1:TRAC1:LIM:UPP:SEGM:", 4, 100, {0, kNone, 0, kNone}, {0, kNone, 0, kNone}},
    {"CALC:TR1:TRAC2:LIM:LOW:SEGM:", 4, 100, {0, -kNone, 0, -kNone}, {0, -kNone, 0, -kNone}},
    {"CALC:AM1:TRAC1:SPUR:THR:TABL:", 3, 20, {0, 2, 30}, {1e9, 1e9, 1e9}},
};

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(LimitE2E, ACountKeepsTheLeadingRowsAndAddsFreshOnes) {
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.table);
    const std::string t = c.table;
    std::vector<double> first, second;
    for (size_t i = 0; i < c.perRow; ++i) {
      first.push_back(10.0 + static_cast<double>(i));
      second.push_back(20.0 + static_cast<double>(i));
    }
    ASSERT_EQ(ErrorOf(t + "COUN 2"), "+0");
    ASSERT_EQ(ErrorOf(t + "DATA " + Text(Join(first, second))), "+0");
    EXPECT_EQ(Values(t + "DATA?"), Join(first, second));
    ASSERT_EQ(ErrorOf(t + "COUN 3"), "+0");
    EXPECT_EQ(Values(t + "DATA?"), Join(Join(first, second), c.addedRow));
    // Rows cut off are gone: growing again brings fresh rows.
    ASSERT_EQ(ErrorOf(t + "COUN 1"), "+0");
    EXPECT_EQ(Values(t + "DATA?"), first);
    ASSERT_EQ(ErrorOf(t + "COUN 3"), "+0");
    EXPECT_EQ(Values(t + "DATA?"), Join(Join(first, c.addedRow), c.addedRow));
    // Counts are clipped, not refused.
    ASSERT_EQ(ErrorOf(t + "COUN 0"), "+0");
    EXPECT_EQ(Number(t + "COUN?"), 1);
    ASSERT_EQ(ErrorOf(t + "COUN 150"), "+0");
    EXPECT_EQ(Number(t + "COUN?"), c.maxRows);
    EXPECT_EQ(Values(t + "DATA?").size(), c.perRow * static_cast<size_t>(c.maxRows));
    EXPECT_EQ(ErrorOf(t + "CLE"), "+0");
    EXPECT_EQ(Number(t + "COUN?"), 1);
    EXPECT_EQ(Values(t + "DATA?"), c.defaultRow);
  }
}

TEST_F(LimitE2E, ADataListOfTheWrongLengthChangesNothing) {
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.table);
    const std::string t = c.table;
    ASSERT_EQ(ErrorOf(t + "COUN 2"), "+0");
    const std::vector<double> kept = Values(t + "DATA?");
    ASSERT_EQ(kept.size(), 2 * c.perRow);
    EXPECT_EQ(ErrorOf(t + "DATA " + Text(std::vector<double>(2 * c.perRow - 1, 7.0))), "-109");
    EXPECT_EQ(ErrorOf(t + "DATA " + Text(std::vector<double>(2 * c.perRow + 1, 7.0))), "-108");
    EXPECT_EQ(Values(t + "DATA?"), kept);
    EXPECT_EQ(Number(t + "COUN?"), 2);
  }
}

// Rows come back as given; the detection takes, for each point, the row
// with the highest start not above the point's X. A spike at X 1e5 is a
// spur under the default bounds and none where a row starting below it
// asks for 200 dB, however the rows were ordered.
TEST_F(LimitE2E, ThresholdRowsAnswerAsGivenAndDetectSorted) {
  const std::string t = "CALC:PN1:TRAC1:";
  const std::vector<double> x = Values("CALC:PN1:DATA:XDAT?");
  ASSERT_GT(x.size(), 300u);
  size_t spike = 0;
  while (spike < x.size() && x[spike] < 1e5) ++spike;
  ASSERT_GT(spike, 10u);
  ASSERT_LT(spike + 10, x.size());
  std::vector<double> trace(x.size(), -100.0);
  trace[spike] = -40;
  ASSERT_EQ(ErrorOf(t + "DATA:UDAT " + Text(trace)), "+0");
  ASSERT_EQ(ErrorOf(t + "SPUR:POW ON"), "+0");
  auto spurs = [&] {
    std::vector<size_t> at;
    const std::vector<double> flags = Values(t + "DATA:SDAT?");
    for (size_t i = 0; i < flags.size(); ++i)
      if (flags[i] != 0) at.push_back(i);
    return at;
  };
  EXPECT_EQ(spurs(), std::vector<size_t>{spike});

  const std::vector<double> below = {x[spike - 5], 200, 300, 0, 2, 30};
  const std::vector<double> above = {x[spike + 5], 200, 300, 0, 2, 30};
  ASSERT_EQ(ErrorOf(t + "SPUR:THR:TABL:COUN 2"), "+0");
  for (const auto& [rows, found] : {std::pair{below, false}, std::pair{above, true}}) {
    ASSERT_EQ(ErrorOf(t + "SPUR:THR:TABL:DATA " + Text(rows)), "+0");
    EXPECT_EQ(Values(t + "SPUR:THR:TABL:DATA?"), rows);
    EXPECT_EQ(spurs().size(), found ? 1u : 0u) << Text(rows);
  }
}

// ---- the lines -----------------------------------------------------------------------------------------

// PN, AM and BB interpolate on log10 of their offset axis, USER traces on
// a linear one: the segment (1e3, -100) to (1e5, -140) gives -120 and
// about -103.64 at 1e4.
TEST_F(LimitE2E, SegmentsInterpolateOnTheTracesAxisType) {
  for (const char* mode : {"PN1", "AM1", "BB1"}) {
    SCOPED_TRACE(mode);
    const std::string t = std::string("CALC:") + mode + ":TRAC1:LIM:";
    ASSERT_EQ(ErrorOf(t + "UPP:SEGM:DATA 1e3,-100,1e5,-140"), "+0");
    const std::vector<double> x = Values(std::string("CALC:") + mode + ":DATA:XDAT?");
    const std::vector<double> line = Values(t + "UPP:LDAT?");
    ASSERT_EQ(line.size(), x.size());
    int inside = 0;
    int decades = 0;  // points at exactly 1e4
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i] < 1e3 || x[i] > 1e5) {
        EXPECT_EQ(line[i], kNone) << x[i];
        continue;
      }
      ++inside;
      EXPECT_NEAR(line[i], -100 - 20 * (std::log10(x[i]) - 3), 1e-6) << x[i];
      if (x[i] == 1e4) {
        ++decades;
        EXPECT_NEAR(line[i], -120, 1e-9);
      }
    }
    EXPECT_GT(inside, 10);
    if (std::string(mode) == "PN1") {
      EXPECT_EQ(decades, 1);  // its grid has the decades
    }
  }
  const std::string user = "CALC:USER1:TRAC5:";
  ASSERT_EQ(ErrorOf(user + "DATA:XDAT 1e3,1e4,1e5"), "+0");
  ASSERT_EQ(ErrorOf(user + "LIM:UPP:SEGM:DATA 1e3,-100,1e5,-140"), "+0");
  const std::vector<double> line = Values(user + "LIM:UPP:LDAT?");
  ASSERT_EQ(line.size(), 3u);
  EXPECT_NEAR(line[0], -100, 1e-9);
  EXPECT_NEAR(line[1], -100 - 40 * 9e3 / 99e3, 1e-9);
  EXPECT_NEAR(line[1], -103.64, 0.005);
  EXPECT_NEAR(line[2], -140, 1e-9);
}

// A line written point by point is tested as given and holds until a
// segment table or the X axis changes; the segments stay as they were.
TEST_F(LimitE2E, AWrittenLineHoldsUntilTheSegmentsOrTheAxisChange) {
  const std::string t = "CALC:USER1:TRAC2:";
  const size_t points = PointsOf(t);
  ASSERT_EQ(points, 11u);
  std::vector<double> line;
  for (size_t i = 0; i < points; ++i) line.push_back(static_cast<double>(i));
  const std::vector<double> neutral(points, kNone);
  for (const std::string& change : {t + "LIM:LOW:SEGM:COUN 1", t + "LIM:UPP:SEGM:CLE",
                                    t + "LIM:LOW:SEGM:DATA 0,-1e3,1,-1e3", t + "DATA:XDAT " + Text(line)}) {
    SCOPED_TRACE(change);
    ASSERT_EQ(ErrorOf(t + "LIM:UPP:LDAT " + Text(line)), "+0");
    EXPECT_EQ(Values(t + "LIM:UPP:LDAT?"), line);
    EXPECT_EQ(Values(t + "LIM:UPP:SEGM:DATA?"), (std::vector<double>{0, kNone, 0, kNone}));
    ASSERT_EQ(ErrorOf(change), "+0");
    EXPECT_EQ(Values(t + "LIM:UPP:LDAT?"), neutral);
  }
  // Another length is refused and leaves the line.
  ASSERT_EQ(ErrorOf(t + "LIM:LOW:LDAT " + Text(line)), "+0");
  EXPECT_EQ(ErrorOf(t + "LIM:LOW:LDAT " + Text(std::vector<double>(points - 1, 1.0))), "-109");
  EXPECT_EQ(ErrorOf(t + "LIM:LOW:LDAT " + Text(std::vector<double>(points + 1, 1.0))), "-108");
  EXPECT_EQ(Values(t + "LIM:LOW:LDAT?"), line);
  // The test runs against it: every point but the first lies below i.
  ASSERT_EQ(ErrorOf(t + "LIM ON"), "+0");
  ASSERT_EQ(ErrorOf(t + "DATA:FDAT " + Text(std::vector<double>(points, 0.5))), "+0");
  std::vector<double> marks(points, -1.0);
  marks[0] = 0;
  EXPECT_EQ(Values(t + "LIM:REP?"), marks);
}

// FP's tester tests one value per sweep: its lines and report hold one.
TEST_F(LimitE2E, TheTesterTakesOneLimitValue) {
  const std::string t = "CALC:FP1:TRAC1:LIM:";
  ASSERT_EQ(ErrorOf("TRIG:FP:MODE TEST"), "+0");
  EXPECT_EQ(ErrorOf(t + "UPP:LDAT 3.5"), "+0");
  EXPECT_EQ(Values(t + "UPP:LDAT?"), std::vector<double>{3.5});
  EXPECT_EQ(ErrorOf(t + "UPP:LDAT 3.5,4"), "-108");
  EXPECT_EQ(ErrorOf(t + "LOW:LDAT"), "-109");
  EXPECT_EQ(Values(t + "REP?"), std::vector<double>{0});
  ASSERT_EQ(ErrorOf("TRIG:FP:MODE ANAL"), "+0");
  EXPECT_EQ(ErrorOf(t + "UPP:LDAT 3.5"), "-109");
  EXPECT_EQ(Values(t + "REP?").size(), PointsOf("CALC:FP1:TRAC1:"));
}

// ---- the test and its verdicts -------------------------------------------------------------------------

// Lines at +-1e13, whose rounding step at 13 digits is 10: a point fails
// above the upper line by more than half a step, and below the lower line
// by half a step or more. The trace's verdict, the mode's and the report
// always agree, and switching the test off clears them.
TEST_F(LimitE2E, PointsFailBeyondHalfAStepAndEveryVerdictAgrees) {
  const std::string t = "CALC:USER1:TRAC1:";
  const size_t points = PointsOf(t);
  ASSERT_EQ(points, 11u);
  ASSERT_EQ(ErrorOf(t + "LIM:UPP:SEGM:DATA 0,1e13,100,1e13"), "+0");
  ASSERT_EQ(ErrorOf(t + "LIM:LOW:SEGM:DATA 0,-1e13,100,-1e13"), "+0");
  ASSERT_EQ(ErrorOf(t + "LIM:STAT ON"), "+0");
  EXPECT_EQ(Ask(t + "LIM?"), "1");
  // Written out: the helper's 12 digits would round them.
  const std::string data = "0,1e13,10000000000005,10000000000006,-1e13,-10000000000004,-10000000000005,0,0,0,0";
  const std::vector<double> marks = {0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0};
  const std::vector<double> none(points, 0.0);
  struct Step {
    std::string command;
    std::vector<double> report;
    const char* fail;
  };
  const Step steps[] = {
      {t + "DATA:FDAT " + data, marks, "1"},
      {t + "DATA:FDAT " + Text(none), none, "0"},
      {t + "DATA:FDAT " + data, marks, "1"},
      {t + "LIM OFF", none, "0"},
  };
  for (const Step& s : steps) {
    const std::string& command = s.command;
    SCOPED_TRACE(command);
    ASSERT_EQ(ErrorOf(command), "+0");
    EXPECT_EQ(Values(t + "LIM:REP?"), s.report);
    EXPECT_EQ(Values(t + "LIM:REP:DATA?"), s.report);
    EXPECT_EQ(Ask(t + "LIM:FAIL?"), s.fail);
    EXPECT_EQ(Ask("CALC:USER1:ALLT:LIM:FAIL?"), s.fail);
  }
}

// ---- the spur switches ---------------------------------------------------------------------------------

// Omission and power display of a trace never are on together; a switch
// turned off that is not on leaves the other as it is.
TEST_F(LimitE2E, SpurSwitchesFollowTheThreeModeTable) {
  struct Step {
    const char* set;
    const char* expected;  // OMISsion?, POWer?
  };
  const Step steps[] = {{"OMIS ON", "10"}, {"POW ON", "01"},  {"OMIS OFF", "01"},
                        {"OMIS ON", "10"}, {"POW OFF", "10"}, {"OMIS OFF", "00"}};
  for (const char* node : {"CALC:PN1:TRAC1:SPUR:", "CALC:AM1:TRAC1:SPUR:", "CALC:BB1:TRAC1:SPUR:"})
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(node) + s.set);
      ASSERT_EQ(ErrorOf(node + std::string(s.set)), "+0");
      EXPECT_EQ(Ask(node + std::string("OMIS?")) + Ask(node + std::string("POW?")), s.expected);
    }
}

TEST_F(LimitE2E, TheMinimumLevelIsClippedAndOnlyNoiseModesHaveSpurs) {
  const std::string level = "CALC:AM1:TRAC1:SPUR:THR:LEV:MIN";
  for (const auto& [set, stored] : {std::pair{-600.0, -500.0}, std::pair{600.0, 500.0}, std::pair{-42.5, -42.5}}) {
    ASSERT_EQ(ErrorOf(level + " " + Text({set})), "+0");
    EXPECT_EQ(Number(level + "?"), stored);
  }
  for (const char* trace : {"CALC:SP1:TRAC1:", "CALC:FP1:TRAC1:", "CALC:TR1:TRAC1:", "CALC:USER1:TRAC1:"}) {
    EXPECT_EQ(ErrorOf(std::string(trace) + "SPUR:OMIS ON"), "-113") << trace;
    EXPECT_EQ(ErrorOf(std::string(trace) + "SPUR:THR:TABL:CLE"), "-113") << trace;
  }
  // The verdict is read only.
  EXPECT_EQ(ErrorOf("CALC:PN1:TRAC1:LIM:FAIL 1"), "-113");
  EXPECT_EQ(ErrorOf("CALC:PN1:TRAC1:LIM:REP:DATA 0"), "-113");
}

}  // namespace
