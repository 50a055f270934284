// The trace processing and format settings of the real program (torva -s)
// over its raw socket: hold, math and offsets on USER traces fed through
// their raw data, the clipping and rounding of the apertures and
// references, refused choices, the FP and TR trace parameters, and the
// straight line written into a memory trace.
//
// USER traces never sweep, so what a test writes stays until it writes
// again; the tests that feed USER trace 1 put its settings back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/program_fixtures.h"


namespace {

using Reals = std::vector<double>;
using torva::test::Text;

class TraceSettingsTest : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }

  // Gives USER trace u five points with the raw data.
  void Feed(int u, const Reals& raw) {
    const std::string trace = "CALC:USER:TRAC" + std::to_string(u) + ":DATA:";
    ASSERT_EQ(ErrorOf(trace + "XDAT 1,2,3,4,5"), "+0");
    ASSERT_EQ(ErrorOf(trace + "RDAT " + Text(raw)), "+0");
  }
  Reals Formatted(int u) { return Values("CALC:USER:TRAC" + std::to_string(u) + ":DATA:FDAT?"); }
};

// The chain holds the larger (MAX) or smaller (MIN) value of each point
// over the data it was given, or the latest (OFF).
TEST_F(TraceSettingsTest, HoldKeepsTheMaximumOrMinimumOfEachPoint) {
  struct Row {
    const char* hold;
    const char* answer;
    Reals expected;
  };
  const Reals first = {1, 5, 2, 8, 3}, second = {4, 2, 6, 1, 3};
  const Row rows[] = {
      {"MAX", "MAX", {4, 5, 6, 8, 3}},
      {"MINimum", "MIN", {1, 2, 2, 1, 3}},
      {"OFF", "OFF", second},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(ErrorOf(std::string("CALC:USER:TRAC1:HOLD ") + row.hold), "+0");
    Feed(1, first);
    Feed(1, second);
    EXPECT_EQ(Formatted(1), row.expected) << row.hold;
    EXPECT_EQ(Ask("CALC:USER:TRAC1:HOLD?"), row.answer);
  }
}

TEST_F(TraceSettingsTest, MathCombinesDataAndMemoryPointByPoint) {
  const Reals memory = {2, 4, 0, -1, 8};
  const Reals data = {6, 2, 5, 3, 4};
  Feed(1, memory);
  ASSERT_EQ(ErrorOf("CALC:USER:TRAC1:MATH:MEM"), "+0");
  Feed(1, data);
  struct Row {
    const char* function;
    const char* answer;
    Reals expected;
  };
  const Row rows[] = {
      {"ADD", "ADD", {8, 6, 5, 2, 12}},
      {"SUBTract", "SUBT", {4, -2, 5, 4, -4}},
      {"MULT", "MULT", {12, 8, 0, -3, 32}},
      {"DIV", "DIV", {3, 0.5, 0, -3, 0.5}},  // 0 where the memory is 0
      {"NORM", "NORM", data},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(ErrorOf(std::string("CALC:USER:TRAC1:MATH:FUNC ") + row.function), "+0");
    EXPECT_EQ(Formatted(1), row.expected) << row.function;
    EXPECT_EQ(Ask("CALC:USER:TRAC1:MATH:FUNC?"), row.answer);
  }
  EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:FMEM?"), memory);  // the memory is left as it was
}

TEST_F(TraceSettingsTest, TheOffsetIsAddedToTheFormattedData) {
  Feed(1, {1, 2, 3, 4, 5});
  ASSERT_EQ(ErrorOf(":CALC:USER:TRAC1:MATH:OFFS 2.5"), "+0");
  EXPECT_EQ(Formatted(1), (Reals{3.5, 4.5, 5.5, 6.5, 7.5}));
  EXPECT_EQ(Values("CALC:USER:TRAC1:MATH:OFFS?"), (Reals{2.5}));
  ASSERT_EQ(ErrorOf(":CALC:USER:TRAC1:MATH:OFFS 0"), "+0");
  EXPECT_EQ(Formatted(1), (Reals{1, 2, 3, 4, 5}));
}

// Numbers outside the range are clipped, inside rounded to the resolution.
TEST_F(TraceSettingsTest, ApertureAndReferenceValuesAreClippedAndRounded) {
  struct Row {
    const char* leaf;
    const char* value;
    double stored;
  };
  const Row rows[] = {
      {"CALC:PN:TRAC:SMO:APER", "0.01", 0.05},
      {"CALC:PN:TRAC:SMO:APER", "30", 25},
      {"CALC:AM:TRAC1:SMO:APER", "1.234", 1.23},
      {"CALC:USER:TRAC5:SMO:APER", "99", 25},
      {"CALC:FP:TRAC1:SAP", "0.05", 0.1},
      {"CALC:FP:TRAC1:SAP", "25", 20},
      {"CALC:FP:TRAC1:SAP", "1.26", 1.3},
      {"CALC:TR:TRAC4:FORM:PHAS:XREF", "-30", -20},
      {"CALC:TR:TRAC4:FORM:PHAS:PREF:OFFS", "3e7", 25.6e6},
      {"CALC:FP:TRAC1:LINE:A", "1e15", 5e14},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(ErrorOf(std::string(row.leaf) + " " + row.value), "+0") << row.leaf;
    const Reals answer = Values(std::string(row.leaf) + "?");
    ASSERT_EQ(answer.size(), 1u) << row.leaf;
    EXPECT_NEAR(answer[0], row.stored, 1e-9 * std::max(1.0, std::abs(row.stored))) << row.leaf << " " << row.value;
  }
  ASSERT_EQ(ErrorOf("CALC:AM:TRAC:HOLD MIN;MATH:FUNC DIV;:CALC:FP:TRAC4:FORM:FREQ PPM"), "+0");
  ASSERT_EQ(ErrorOf("CALC:TR:TRAC4:FORM:PHAS:WRAP OFF;UNIT RAD"), "+0");
  // A preset brings every setting back but the fixed trace parameters.
  EXPECT_EQ(ErrorOf("*RST"), "+0");
  EXPECT_EQ(Values("CALC:TR:TRAC4:FORM:PHAS:XREF?"), (Reals{1001.07936}));
  EXPECT_EQ(Values("CALC:PN:TRAC:SMO:APER?"), (Reals{1.5}));
  EXPECT_EQ(Values("CALC:FP:TRAC1:SAP?"), (Reals{1}));
  const std::pair<const char*, const char*> preset[] = {
      {"CALC:AM:TRAC:HOLD?", "OFF"},          {"CALC:AM:TRAC:MATH:FUNC?", "NORM"},
      {"CALC:FP:TRAC4:FORM:FREQ?", "HZV"},    {"CALC:TR:TRAC4:FORM:PHAS:WRAP?", "1"},
      {"CALC:TR:TRAC4:FORM:PHAS:UNIT?", "DEG"}, {"CALC:TR:TRAC4:PAR?", "PHAS"},
      {"CALC:FP:TRAC3:PAR?", "CURR"},
  };
  for (const auto& [query, answer] : preset) EXPECT_EQ(Ask(query), answer) << query;
}

// A choice outside the list is refused and the stored one stays.
TEST_F(TraceSettingsTest, AWrongChoiceIsRefusedAndChangesNothing) {
  Expect({
      {"CALC:SP:TRAC:HOLD MAX;:CALC:SP:TRAC:MATH:FUNC ADD;:CALC:SP:TRAC:FORM VHZ"},
      {"CALC:SP:TRAC:HOLD AVER", nullptr, "-224"},
      {"CALC:SP:TRAC:HOLD?", "MAX"},
      {"CALC:SP:TRAC:MATH:FUNC POW", nullptr, "-224"},
      {"CALC:SP:TRAC:MATH:FUNC?", "ADD"},
      {"CALC:SP:TRAC:FORM DBUV", nullptr, "-224"},
      {"CALC:SP:TRAC:FORM?", "VHZ"},
      {"CALC:BB:TRAC:FORM WATT", nullptr, "-224"},
      {"CALC:BB:TRAC:FORM?", "DBVH"},
      {"CALC:TR:TRAC2:FORM:FREQ HZV", nullptr, "-224"},
      {"CALC:TR:TRAC2:FORM:FREQ?", "HZ"},
      {"CALC:SP:TRAC:HOLD OFF;:CALC:SP:TRAC:MATH:FUNC NORM;:CALC:SP:TRAC:FORM DBM"},
  });
}

// The measured parameter follows the trace number and cannot be set.
TEST_F(TraceSettingsTest, TheTraceParameterIsFixedByTheTraceNumber) {
  struct Row {
    const char* query;
    const char* answer;
  };
  const Row rows[] = {
      {"CALC:FP:TRAC1:PAR?", "FREQ"}, {"CALC:FP:TRAC2:PAR?", "POW"},  {"CALC:FP:TRAC3:PAR?", "CURR"},
      {"CALC:FP:TRAC4:PAR?", "FREQ"}, {"CALC:TR:TRAC1:PAR?", "FREQ"}, {"CALC:TR:TRAC2:PAR?", "FREQ"},
      {"CALC:TR:TRAC3:PAR?", "POW"},  {"CALC:TR:TRAC4:PAR?", "PHAS"}, {"CALC:FP:TRAC4:FORM:FREQ?", "HZV"},
      {"CALC:FP:TRAC1:FORM:FREQ?", "HZ"},
  };
  for (const Row& row : rows) EXPECT_EQ(Ask(row.query), row.answer) << row.query;
  EXPECT_EQ(ErrorOf(":CALC:FP:TRAC2:PAR FREQ"), "-113");
  EXPECT_EQ(ErrorOf(":CALC:TR:TRAC1:PAR FREQ"), "-113");
  EXPECT_EQ(Ask("CALC:FP:TRAC2:PAR?"), "POW");
}

// A phase setting on a frequency trace is stored but reaches no chain:
// its query answers the value set, not the chain's.
TEST_F(TraceSettingsTest, SettingsForAnotherParameterAreStoredOnly) {
  ASSERT_EQ(ErrorOf("CALC:TR:TRAC2:FORM:PHAS:PREF:OFFS 1234.5"), "+0");
  EXPECT_EQ(Values("CALC:TR:TRAC2:FORM:PHAS:PREF:OFFS?"), (Reals{1234.5}));
  ASSERT_EQ(ErrorOf("CALC:FP:TRAC2:FORM:FREQ DHZ"), "+0");
  EXPECT_EQ(Ask("CALC:FP:TRAC2:FORM:FREQ?"), "DHZ");
  EXPECT_EQ(ErrorOf("CALC:FP:TRAC2:FORM:FREQ HZ;:CALC:TR:TRAC2:FORM:PHAS:PREF:OFFS 0"), "+0");
}

// LINE:MEMory fills the memory trace with A*x + B over the trace's X values.
TEST_F(TraceSettingsTest, TheLineIsWrittenIntoTheMemoryTrace) {
  ASSERT_EQ(ErrorOf("CALC:FP:TRAC1:LINE:A 2;B 5;MEM"), "+0");
  const Reals x = Values("CALC:FP:DATA:XDAT?");
  const Reals memory = Values("CALC:FP:TRAC1:DATA:FMEM?");
  ASSERT_EQ(memory.size(), x.size());
  ASSERT_GT(x.size(), 1u);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(memory[i], 2 * x[i] + 5, 1e-9 * std::abs(2 * x[i] + 5)) << i;
  EXPECT_EQ(Values("CALC:FP:TRAC1:LINE:A?"), (Reals{2}));
  EXPECT_EQ(Values("CALC:FP:TRAC1:LINE:B?"), (Reals{5}));
}

// COPY makes a USER trace of any trace: the source's X values and its
// formatted data; a destination outside 1 to 8 is refused.
TEST_F(TraceSettingsTest, ATraceIsCopiedIntoAUserTrace) {
  ASSERT_EQ(c_.Query(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?\n"), "+1\n");
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:COPY 1"), "+0");
  const Reals x = Values("CALC:PN:DATA:XDAT?");
  const Reals noise = Values("CALC:PN:TRAC:DATA:FDAT?");
  ASSERT_GT(x.size(), 100u);
  EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:XDAT?"), x);
  EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:POIN?"), (Reals{static_cast<double>(x.size())}));
  EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:RDAT?"), noise);
  EXPECT_EQ(Formatted(1), noise);

  for (const char* wrong : {"0", "9", "-1"}) {
    EXPECT_EQ(ErrorOf(std::string(":CALC:PN:TRAC:DATA:COPY ") + wrong), "-222") << wrong;
    EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:XDAT?"), x) << wrong;
  }
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:COPY?"), "-113");  // set only

  // A USER trace onto itself changes nothing; onto another it takes its axis.
  ASSERT_EQ(ErrorOf("CALC:USER:TRAC3:DATA:XDAT 1,2,4,8"), "+0");
  ASSERT_EQ(ErrorOf("CALC:USER:TRAC3:DATA:RDAT 5,6,7,8"), "+0");
  ASSERT_EQ(ErrorOf(":CALC:USER:TRAC3:DATA:COPY 3"), "+0");
  EXPECT_EQ(Values("CALC:USER:TRAC3:DATA:XDAT?"), (Reals{1, 2, 4, 8}));
  ASSERT_EQ(ErrorOf(":CALC:USER:TRAC3:DATA:COPY 1"), "+0");
  EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:XDAT?"), (Reals{1, 2, 4, 8}));
  EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:RDAT?"), Values("CALC:USER:TRAC3:DATA:FDAT?"));

  // A hidden destination is shown, so its chain takes the data.
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:COPY 7"), "+0");
  EXPECT_EQ(Values("CALC:USER:TRAC7:DATA:XDAT?"), x);
  EXPECT_EQ(Values("CALC:USER:TRAC7:DATA:FDAT?"), noise);
}

// The copy carries the source's Y scale into the USER window, which never
// loses divisions: the reference position moves by half the divisions the
// USER window has beyond the source's.
TEST_F(TraceSettingsTest, ACopyCarriesTheYScaleAndNeverLowersTheDivisions) {
  struct Row {
    const char* userDivisions;  // before the copy
    const char* divisions;      // after it
    const char* refPosition;
  };
  const Row rows[] = {{"12", "+12", "+6"}, {"10", "+10", "+5"}, {"8", "+10", "+5"}, {"16", "+16", "+8"}};
  ASSERT_EQ(Ask("*RST;:TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?"), "+1");
  ASSERT_EQ(ErrorOf(":DISP:PN1:Y:DIV 10;:DISP:PN1:TRAC1:Y:RPOS 5;PDIV 7;RLEV -33"), "+0");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.userDivisions);
    ASSERT_EQ(ErrorOf(std::string(":DISP:USER1:Y:DIV ") + r.userDivisions), "+0");
    ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:COPY 2"), "+0");
    EXPECT_EQ(Ask(":DISP:USER1:Y:DIV?"), r.divisions);
    EXPECT_EQ(Ask(":DISP:USER1:TRAC2:Y:RPOS?"), r.refPosition);
    EXPECT_EQ(Ask(":DISP:USER1:TRAC2:Y:PDIV?"), "+7.00000000000E+000");
    EXPECT_EQ(Ask(":DISP:USER1:TRAC2:Y:RLEV?"), "-3.30000000000E+001");
  }
}

// A PN copy shows the USER window and the destination trace, hidden as
// they were, and gives the trace the PN axis, data, units and annotation.
TEST_F(TraceSettingsTest, ACopyShowsTheUserWindowAndTraceWithTheSourcesAxisAndUnits) {
  Expect({
      {"*RST;:TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?", "+1"},
      {":DISP:USER1:STAT?;:DISP:USER1:TRAC2:STAT?", "0;0"},
      {":DISP:USER1:TRAC2:ANN:DATA \"kept\""},
      // SP carries no annotation.
      {":CALC:SP:TRAC:DATA:COPY 2"},
      {":DISP:USER1:TRAC2:ANN:DATA?", "\"kept\""},
      {":DISP:USER1:TRAC2:X:TYPE?", "LIN"},
      {"*RST;*OPC?", "+1"},
      {":CALC:PN:TRAC:DATA:COPY 2"},
      {":DISP:USER1:STAT?;:DISP:USER1:TRAC2:STAT?", "1;1"},
      {":DISP:USER1:TRAC2:X:TYPE?", "LOG"},
      {":DISP:USER1:TRAC2:X:UNIT?", "\"Hz\""},
      {":DISP:USER1:TRAC2:Y:UNIT?", "\"dBc/Hz\""},
  });
  EXPECT_EQ(Values("CALC:USER1:TRAC2:DATA:XDAT?"), Values("CALC:PN1:DATA:XDAT?"));
  EXPECT_EQ(Values("CALC:USER1:TRAC2:DATA:FDAT?"), Values("CALC:PN1:TRAC1:DATA:FDAT?"));
  EXPECT_NE(Ask(":DISP:USER1:TRAC2:ANN:DATA?"), "\"kept\"");
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:COPY 0"), "-222");
}

// The destination's limit test is off while the trace is rewritten and on
// again after, when it was on; a USER trace onto itself changes nothing,
// not even the USER window's state.
TEST_F(TraceSettingsTest, ACopyKeepsTheDestinationsLimitTestAndACopyOntoItselfChangesNothing) {
  ASSERT_EQ(Ask("*RST;:TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?"), "+1");
  for (const char* state : {"1", "0"}) {
    SCOPED_TRACE(state);
    ASSERT_EQ(ErrorOf(std::string(":CALC:USER1:TRAC2:LIM:STAT ") + state), "+0");
    ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:DATA:COPY 2"), "+0");
    EXPECT_EQ(Ask(":CALC:USER1:TRAC2:LIM:STAT?"), state);
  }
  Expect({
      {"*RST;*OPC?", "+1"},
      {":CALC:USER1:TRAC3:LIM:STAT ON;:DISP:USER1:TRAC3:Y:RPOS 3"},
      {":CALC:USER1:TRAC3:DATA:COPY 3"},
      {":DISP:USER1:STAT?;:DISP:USER1:TRAC3:STAT?", "0;0"},
      {":CALC:USER1:TRAC3:LIM:STAT?", "1"},
      {":DISP:USER1:TRAC3:Y:RPOS?", "+3"},
  });
}

// One copy for every mode: the source trace's axis and formatted data, its
// axis type and its window's scale, with the reference position moved by
// half the divisions the USER window has beyond the source window's.
TEST_F(TraceSettingsTest, EveryModesTraceCopiesWithItsAxisTypeAndScale) {
  struct Row {
    std::string window;  // its trace: CALC:<window>:<trace>:DATA:COPY, and DISP:<window>:<trace>
    std::string trace;
    int userDivisions;  // before the copy
    const char* divisions;
    const char* refPosition;
    const char* type;
  };
  const Row rows[] = {
      {"PN1", "TRAC1", 10, "+16", "+16", "LOG"}, {"AM1", "TRAC1", 16, "+16", "+14", "LOG"},
      {"BB1", "TRAC1", 12, "+12", "+12", "LOG"}, {"SP1", "TRAC1", 14, "+14", "+12", "LIN"},
      {"FP1", "TRAC2", 10, "+10", "+5", "LIN"},
  };
  for (const Row& r : rows) {
    const std::string source = r.window + ":" + r.trace;
    SCOPED_TRACE(source);
    ASSERT_EQ(Ask("*RST;*OPC?"), "+1");
    ASSERT_EQ(ErrorOf(":DISP:USER1:Y:DIV " + std::to_string(r.userDivisions)), "+0");
    ASSERT_EQ(ErrorOf(":CALC:" + source + ":DATA:COPY 4"), "+0");
    EXPECT_EQ(Values("CALC:USER1:TRAC4:DATA:XDAT?"), Values("CALC:" + r.window + ":DATA:XDAT?"));
    EXPECT_EQ(Values("CALC:USER1:TRAC4:DATA:FDAT?"), Values("CALC:" + source + ":DATA:FDAT?"));
    EXPECT_EQ(Ask(":DISP:USER1:Y:DIV?"), r.divisions);
    EXPECT_EQ(Ask(":DISP:USER1:TRAC4:Y:RPOS?"), r.refPosition);
    EXPECT_EQ(Ask(":DISP:USER1:TRAC4:Y:RLEV?"), Ask(":DISP:" + source + ":Y:RLEV?"));
    EXPECT_EQ(Ask(":DISP:USER1:TRAC4:X:TYPE?"), r.type);
  }
}

}  // namespace
