// The DISPlay commands of the real program over its raw socket: the window
// subtrees of every mode (divisions, Y and X scales, labels,
// graticule, annotation, table, fail sign, trace display), hiding and
// showing windows, the active window, and the root's commands. Every test
// starts from *RST and leaves the error queue empty.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "testing/program_fixtures.h"

namespace {

class DisplayE2e : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
  void SetUp() override {
    ProgramSuite::SetUp();
    ASSERT_EQ(Ask("*RST;*OPC?"), "+1");
  }
};

TEST_F(DisplayE2e, DivisionsStartPerModeAndClipToEvenCountsWithoutError) {
  Expect({
      {":DISP:PN1:Y:DIV?", "+16"},
      {":DISP:SP1:Y:DIV?", "+10"},
      {":DISP:FP1:Y:SCAL:DIV?", "+10"},
      {":DISP:TR1:Y:DIV?", "+10"},
      {":DISP:AM1:Y:DIV?", "+12"},
      {":DISP:PN1:Y:DIV 3"},
      {":DISP:PN1:Y:DIV?", "+4"},
      {":DISP:PN1:Y:DIV 31"},
      {":DISP:PN1:Y:DIV?", "+30"},
      // Rounded from the default in steps of two, halves away from it.
      {":DISP:PN1:Y:DIV 15"},
      {":DISP:PN1:Y:DIV?", "+14"},
      {":DISP:SP1:Y:SCAL:DIV 15"},
      {":DISP:SP1:Y:DIV?", "+16"},
      {":DISP:PN:Y:DIV?", "+14"},  // the bare mode name is instance 1
  });
}

TEST_F(DisplayE2e, TheReferencePositionIsBoundByTheDivisionsAndTheScaleClipsWithoutError) {
  Expect({
      {":DISP:PN1:Y:DIV 10;:DISP:PN1:TRAC1:Y:RPOS 16;RPOS?", "+10"},
      {":DISP:PN1:TRAC1:Y:PDIV 2e10;PDIV?", "+1.00000000000E+010"},
      {":DISP:PN1:TRAC1:Y:RLEV?", "-2.00000000000E+001"},
      {":DISP:PN1:TRAC1:Y:RPOS -3"},
      {":DISP:PN1:TRAC1:Y:SCAL:RPOS?", "+0"},
      // At a reference of 0 the scale reaches the leaf's smallest value.
      {":DISP:PN1:TRAC1:Y:RLEV 0;:DISP:PN1:TRAC1:Y:SCAL:PDIV 0"},
      {":DISP:PN1:TRAC1:Y:PDIV?", "+1.00000000000E-018"},
      {":DISP:PN1:TRAC1:Y:RLEV 6e10"},
      {":DISP:PN1:TRAC1:Y:RLEV?", "+5.00000000000E+010"},
      // More divisions let the position go further again.
      {":DISP:PN1:Y:DIV 20;:DISP:PN1:TRAC1:Y:RPOS 18;RPOS?", "+18"},
  });
}

TEST_F(DisplayE2e, EveryTraceStartsWithTheScaleAndLabelOfItsKind) {
  // Per division, reference level, reference position and label.
  constexpr const char* kQueries[] = {":Y:PDIV?", ":Y:RLEV?", ":Y:RPOS?", ":LAB:DATA?"};
  const std::pair<const char*, std::array<const char*, 4>> rows[] = {
      {"PN1:TRAC1", {"+1.00000000000E+001", "-2.00000000000E+001", "+16", "\"Phase Noise\""}},
      {"SP1:TRAC1", {"+1.00000000000E+001", "+1.00000000000E+001", "+10", "\"Spectrum\""}},
      {"AM1:TRAC1", {"+1.00000000000E+001", "-2.00000000000E+001", "+12", "\"AM Noise\""}},
      {"FP1:TRAC1", {"+1.00000000000E+008", "+1.50000000000E+009", "+5", "\"Freq\""}},
      {"FP1:TRAC2", {"+5.00000000000E+000", "+0.00000000000E+000", "+5", "\"Power\""}},
      {"FP1:TRAC3", {"+1.00000000000E-002", "+5.00000000000E-002", "+5", "\"Current\""}},
      {"FP1:TRAC4", {"+1.00000000000E+008", "+1.50000000000E+009", "+5", "\"Freq\""}},
      {"TR1:TRAC1", {"+8.00000000000E+007", "+8.00000000000E+008", "+5", "\"WB Freq\""}},
      {"TR1:TRAC2", {"+2.56000000000E+006", "+1.00000000000E+009", "+5", "\"NB Freq\""}},
      {"TR1:TRAC3", {"+5.00000000000E+000", "+0.00000000000E+000", "+5", "\"NB Pwr\""}},
      {"TR1:TRAC4", {"+9.00000000000E+001", "+0.00000000000E+000", "+5", "\"NB Ph\""}},
  };
  for (const auto& [trace, answers] : rows)
    for (size_t i = 0; i < answers.size(); ++i) {
      const std::string query = std::string(":DISP:") + trace + kQueries[i];
      EXPECT_EQ(Ask(query), answers[i]) << query;
    }
}

TEST_F(DisplayE2e, LabelsTakeAtMost254PrintableCharactersAndKeepTheirTextOnRefusal) {
  const std::string longest(254, 'x');
  EXPECT_EQ(ErrorOf(":DISP:PN1:TRAC1:LAB:DATA \"" + longest + "\""), "+0");
  EXPECT_EQ(Ask(":DISP:PN1:TRAC1:LAB:DATA?"), "\"" + longest + "\"");
  EXPECT_EQ(ErrorOf(":DISP:PN1:TRAC1:LAB:DATA \"" + longest + "y\""), "-223");
  EXPECT_EQ(Ask(":DISP:PN1:TRAC1:LAB:DATA?"), "\"" + longest + "\"");
  EXPECT_EQ(ErrorOf(":DISP:PN1:LAB:DATA \"tab\there\""), "-224");
  Expect({
      {":DISP:PN1:LAB:DATA?", "\"\""},
      {":DISP:PN1:LAB:STAT?", "0"},
      {":DISP:SP1:LAB:DATA \"Bench 3\";STAT ON"},
      {":DISP:SP1:LAB:DATA?", "\"Bench 3\""},
      {"*RST"},
      {":DISP:PN1:TRAC1:LAB:DATA?", "\"Phase Noise\""},
      {":DISP:SP1:LAB:DATA?", "\"\""},
  });
}

TEST_F(DisplayE2e, HidingTheLastShownWindowIsRefusedAndTheWindowStaysShown) {
  Expect({
      {":DISP:USER1:STAT?", "0"},
      {":DISP:SP1:STAT OFF"},
      {":DISP:FP1:STAT OFF"},
      {":DISP:TR1:STAT OFF"},
      {":DISP:AM1:STAT OFF"},
      {":DISP:BB1:STAT OFF"},
      {":DISP:PN1:STAT?", "1"},
      {":DISP:PN1:STAT OFF", nullptr, "+60"},
      {":DISP:PN1:STAT?", "1"},
      {":DISP:WIND:ACT?", "PN1"},
      // Making a hidden window active shows it.
      {":DISP:WIND:ACT SP1"},
      {":DISP:SP1:STAT?", "1"},
      {":DISP:WIND:ACT?", "SP1"},
      // With SP active, hiding PN leaves SP alone and active.
      {":DISP:PN1:STAT OFF"},
      {":DISP:WIND:ACT?", "SP1"},
      {":DISP:SP1:STAT OFF", nullptr, "+60"},
      {":DISP:SP1:STAT?", "1"},
  });
}

TEST_F(DisplayE2e, WindowSettingsStartAsTheModeWantsAndReadBack) {
  Expect({
      {":DISP:PN1:ANN:MARK:POS?", "RIGH"},
      {":DISP:AM1:ANN:MARK:POS?", "RIGH"},
      {":DISP:SP1:ANN:MARK:POS?", "LEFT"},
      {":DISP:FP1:ANN:MARK:POS?", "LEFT"},
      {":DISP:TR1:ANN:MARK:POS?", "LEFT"},
      {":DISP:PN1:GRAT:AXIS:Y:STAT?", "SHOR"},
      {":DISP:PN1:GRAT:AXIS:Y:STAT LONG;STAT?", "LONG"},
      {":DISP:PN1:GRAT:AXIS:Y:REL?", "0"},
      {":DISP:PN1:ANN:MEAS:STAT?", "1"},
      {":DISP:PN1:LIM:FSIG?", "1"},
      {":DISP:FP1:SPL?", "D11_23"},
      {":DISP:FP1:SPL D12_34;SPL?", "D12_34"},
      // TABLe ON is TABLe:STATe ON.
      {":DISP:PN1:TABL?", "0"},
      {":DISP:PN1:TABL ON"},
      {":DISP:PN1:TABL:STAT?", "1"},
      {":DISP:FP1:MAX?", "0"},
      {":DISP:FP1:MAX ON;MAX?", "1"},
      {":DISP:FP1:TRAC2:MODE?", "DATA"},
      {":DISP:FP1:TRAC2:MODE BOTH;MODE?", "BOTH"},
      {":DISP:FP1:TRAC2:PERS:STAT ON;STAT?", "1"},
      {":DISP:FP1:TRAC2:PERS:CLE"},
      {":DISP:FP1:TRAC2:PERS:STAT?", "1"},
      {":DISP:FP1:TRAC2:LIM:LINE?", "1"},
      {":DISP:FP1:TRAC2:LIM:LINE OFF;LINE?", "0"},
      {":DISP:FP1:ALLT:Y:SCAL:AUTO"},
      {":DISP:TR1:ALLT:PERS:CLE"},
      {":DISP:PN1:TRAC1:Y:AUTO"},
      {"*RST"},
      {":DISP:PN1:TABL?", "0"},
      {":DISP:FP1:TRAC2:MODE?", "DATA"},
      {":DISP:FP1:TRAC2:LIM:LINE?", "1"},
      {":DISP:PN1:GRAT:AXIS:Y:STAT?", "SHOR"},
  });
}

TEST_F(DisplayE2e, AnAutomaticXScaleFollowsTheTraceAndIgnoresItsEdges) {
  // A PN sweep from a decade below the preset's start: the automatic scale
  // follows the trace.
  EXPECT_EQ(ErrorOf(":SENS:PN1:FREQ:STAR 100"), "+0");
  ASSERT_EQ(Ask(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?"), "+1");
  ASSERT_EQ(Ask(":TRIG:MODE SP1;*OPC?"), "+1");
  const std::vector<double> x = Values(":CALC:PN1:DATA:XDAT?");
  ASSERT_FALSE(x.empty());
  EXPECT_EQ(Ask(":DISP:PN1:TRAC1:X:AUTO?"), "1");
  EXPECT_DOUBLE_EQ(Number(":DISP:PN1:TRAC1:X:LEFT?"), x.front());
  EXPECT_EQ(ErrorOf(":DISP:PN1:TRAC1:X:LEFT 20000"), "+0");
  EXPECT_DOUBLE_EQ(Number(":DISP:PN1:TRAC1:X:LEFT?"), x.front());
  EXPECT_DOUBLE_EQ(Number(":DISP:PN1:TRAC1:X:SCAL:RIGH?"), x.back());
  // Switched off, the edges move; clipped to the trace kind's range.
  Expect({
      {":DISP:PN1:TRAC1:X:AUTO OFF"},
      {":DISP:PN1:TRAC1:X:LEFT 20000"},
      {":DISP:PN1:TRAC1:X:LEFT?", "+2.00000000000E+004"},
      {":DISP:PN1:TRAC1:X:LEFT 0.5"},
      {":DISP:PN1:TRAC1:X:LEFT?", "+1.00000000000E+000"},
      {":DISP:TR1:TRAC1:X:AUTO OFF;:DISP:TR1:TRAC1:X:RIGH 50"},
      {":DISP:TR1:TRAC1:X:RIGH?", "+1.10000000000E+001"},
      {":DISP:TR1:TRAC2:X:AUTO OFF;:DISP:TR1:TRAC2:X:RIGH 50"},
      {":DISP:TR1:TRAC2:X:RIGH?", "+5.00000000000E+001"},
  });
}

TEST_F(DisplayE2e, TheRootsCommandsAndItsAbsentNodes) {
  Expect({
      {":DISP:ENAB?", "1"},
      {":DISP:CLOC?", "1"},
      {":DISP:IMAG?", "NORM"},
      {":DISP:MAX?", "0"},
      {":DISP:MAX ON;MAX?", "1"},
      {":DISP:IMAG INV;IMAG?", "INV"},
      {":DISP:COL2:RES"},
      {":DISP:ENAB OFF;ENAB?", "0"},
      {":DISP:ENAB ON"},
      {":DISP:COL3:RES", nullptr, "-113"},
      {":DISP:COL1:TRAC9:DATA:VAL 1,2,3", nullptr, "-113"},
      {":DISP:PN1:ALLT:Y:SCAL:AUTO", nullptr, "-113"},  // one trace: no all-trace scale
      {"*RST"},
      {":DISP:MAX?", "0"},
      {":DISP:IMAG?", "NORM"},
  });
}

TEST_F(DisplayE2e, TheBasebandWindowTakesItsCommandsWithoutSuffixesOrOptionalNodes) {
  Expect({
      {":DISP:BB:TRAC:MODE BOTH"},
      {":DISP:BB1:TRAC1:MODE?", "BOTH"},
      {":DISP:BB1:TABL ON"},
      {":DISP:BB1:TABL:STAT?", "1"},
      {":DISP:BB1:TRAC1:Y:PDIV 5"},
      {":DISP:BB1:TRAC1:Y:SCAL:PDIV?", "+5.00000000000E+000"},
      // One trace: no all-trace scale.
      {":DISP:BB1:ALLT:Y:SCAL:AUTO", nullptr, "-113"},
      {":DISP:BB1:TRAC1:PERS:STAT ON;:DISP:BB1:TRAC1:PERS:CLE"},
      {":DISP:BB1:TRAC1:PERS:STAT OFF;STAT?", "0"},
      {":DISP:BB1:Y:DIV 40;DIV?", "+30"},
      {":DISP:BB1:Y:DIV 10;:DISP:BB1:TRAC1:Y:RPOS 12;RPOS?", "+10"},
  });
}

// The windows' own defaults after a reset, BB and USER beside each other.
TEST_F(DisplayE2e, TheBasebandAndUserWindowsStartWithTheirOwnDefaults) {
  struct Row {
    const char* query;
    const char* bb;
    const char* user;
  };
  const Row rows[] = {
      {"STAT?", "1", "0"},
      {"MAX?", "0", "0"},
      {"Y:DIV?", "+12", "+10"},
      {"TRAC1:Y:RPOS?", "+12", "+5"},
      {"TRAC1:Y:PDIV?", "+1.00000000000E+001", "+1.00000000000E+001"},
      {"TRAC1:Y:RLEV?", "-8.00000000000E+001", "-4.00000000000E+001"},
      {"TRAC1:X:AUTO?", "1", "1"},
      {"TRAC1:MODE?", "DATA", "DATA"},
      {"TRAC1:LAB:DATA?", "\"Baseband\"", "\"Tr1\""},
      {"GRAT:AXIS:Y:STAT?", "SHOR", "SHOR"},
      {"ANN:MARK:POS?", "RIGH", "LEFT"},
      {"LIM:FSIG?", "1", "1"},
      {"TRAC1:LIM:LINE?", "1", "1"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Ask(std::string(":DISP:BB1:") + r.query), r.bb) << r.query;
    EXPECT_EQ(Ask(std::string(":DISP:USER1:") + r.query), r.user) << r.query;
  }
  // Every USER trace: its own label, scale, units and axis; only trace 1 on.
  for (int t = 1; t <= 8; ++t) {
    const std::string trace = ":DISP:USER1:TRAC" + std::to_string(t) + ":";
    EXPECT_EQ(Ask(trace + "LAB:DATA?"), "\"Tr" + std::to_string(t) + "\"");
    EXPECT_EQ(Ask(trace + "STAT?"), t == 1 ? "1" : "0") << t;
    EXPECT_EQ(Ask(trace + "Y:RPOS?"), "+5") << t;
    EXPECT_EQ(Ask(trace + "X:UNIT?;:DISP:USER1:TRAC" + std::to_string(t) + ":Y:UNIT?"), "\"U\";\"U\"") << t;
    EXPECT_EQ(Ask(trace + "X:TYPE?"), "LIN") << t;
    EXPECT_EQ(Ask(trace + "ANN:DATA?"), "\"\"") << t;
  }
}

TEST_F(DisplayE2e, TheUserWindowKeepsOneTraceOnAndItsOwnNodes) {
  Expect({
      {":DISP:USER1:TRAC1:STAT OFF", nullptr, "+61"},
      {":DISP:USER1:TRAC1:STAT?", "1"},
      {":DISP:USER1:TRAC2:STAT ON"},
      {":DISP:USER1:TRAC1:STAT OFF"},
      {":DISP:USER1:TRAC1:STAT?", "0"},
      {":DISP:USER1:TRAC2:STAT OFF", nullptr, "+61"},
      {":DISP:USER1:TRAC2:STAT?", "1"},
      // In ALLTrace the SCALe node is required; a trace has no CLEar.
      {":DISP:USER1:ALLT:Y:AUTO", nullptr, "-113"},
      {":DISP:USER1:ALLT:Y:SCAL:AUTO"},
      {":DISP:USER1:ALLT:PERS:CLE"},
      {":DISP:USER1:TRAC2:PERS:CLE", nullptr, "-113"},
      {":DISP:USER1:TRAC4:PERS:STAT ON;STAT?", "1"},
      {":DISP:USER1:TRAC4:PERS:STAT OFF;STAT?", "0"},
      {":DISP:USER1:TRAC3:ANN:DATA \"run 7\";DATA?", "\"run 7\""},
      {":DISP:USER1:TRAC3:X:UNIT \"s\";UNIT?", "\"s\""},
      {":DISP:USER1:TRAC3:Y:UNIT \"V\";UNIT?", "\"V\""},
      {":DISP:USER1:TRAC3:X:TYPE LOG;TYPE?", "LOG"},
      {":DISP:USER1:TRAC3:X:TYPE SQU", nullptr, "-224"},
      {":DISP:USER1:TRAC3:X:TYPE?", "LOG"},
      {"*RST"},
      {":DISP:USER1:TRAC1:STAT?;:DISP:USER1:TRAC2:STAT?", "1;0"},
      {":DISP:USER1:TRAC3:ANN:DATA?", "\"\""},
      {":DISP:USER1:TRAC3:Y:UNIT?", "\"U\""},
      {":DISP:USER1:TRAC3:X:TYPE?", "LIN"},
  });
}

// A logarithmic USER axis starts at 0: an edge below it stops there, but
// only while the automatic scale is off.
TEST_F(DisplayE2e, ALogarithmicUserAxisKeepsItsLeftEdgeAtZeroOrAbove) {
  Expect({
      {":DISP:USER1:TRAC3:X:AUTO OFF;:DISP:USER1:TRAC3:X:TYPE LOG"},
      {":DISP:USER1:TRAC3:X:LEFT -5"},
      {":DISP:USER1:TRAC3:X:LEFT?", "+0.00000000000E+000"},
      {":DISP:USER1:TRAC3:X:TYPE LIN;:DISP:USER1:TRAC3:X:LEFT -5"},
      {":DISP:USER1:TRAC3:X:LEFT?", "-5.00000000000E+000"},
      // Automatic: the edges stay at the trace's first and last X values.
      {":DISP:USER1:TRAC3:X:AUTO ON;:DISP:USER1:TRAC3:X:LEFT 40;:DISP:USER1:TRAC3:X:RIGH 60"},
      {":DISP:USER1:TRAC3:X:LEFT?", "+0.00000000000E+000"},
      {":DISP:USER1:TRAC3:X:RIGH?", "+1.00000000000E+002"},
  });
}

// The X edges of every mode are one family: an edge set at or beyond the
// other pushes it just past, by the gap at that value, and never crosses.
TEST_F(DisplayE2e, AnEdgeSetBeyondTheOtherPushesItJustPastInEveryMode) {
  struct Row {
    const char* trace;
    const char* right;
    const char* left;
    const char* pushed;  // the right edge: left plus the larger of the minimum span and the value's gap
  };
  const Row rows[] = {
      {"PN1:TRAC1", "1e6", "2e6", "+2.00000010000E+006"},  {"AM1:TRAC1", "1e6", "2e6", "+2.00000010000E+006"},
      {"BB1:TRAC1", "1e6", "2e6", "+2.00000010000E+006"},  {"SP1:TRAC1", "1e5", "2e5", "+2.00000100000E+005"},
      {"FP1:TRAC1", "10", "20", "+2.00000010000E+001"},    {"TR1:TRAC2", "10", "20", "+2.00000000100E+001"},
      {"USER1:TRAC2", "50", "60", "+6.00000000001E+001"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.trace);
    const std::string x = std::string(":DISP:") + r.trace + ":X:";
    EXPECT_EQ(ErrorOf(x + "AUTO OFF;:DISP:" + r.trace + ":X:RIGH " + r.right), "+0");
    EXPECT_DOUBLE_EQ(Number(x + "RIGH?"), std::stod(r.right));
    EXPECT_EQ(ErrorOf(x + "LEFT " + r.left), "+0");
    EXPECT_DOUBLE_EQ(Number(x + "LEFT?"), std::stod(r.left));
    EXPECT_EQ(Ask(x + "RIGH?"), r.pushed);
  }
  // Near 1 the gap (1e-11) shows in twelve digits, both ways.
  Expect({
      {":DISP:USER1:TRAC1:X:AUTO OFF;:DISP:USER1:TRAC1:X:RIGH 0.5;:DISP:USER1:TRAC1:X:LEFT 1"},
      {":DISP:USER1:TRAC1:X:RIGH?", "+1.00000000001E+000"},
      {":DISP:USER1:TRAC1:X:RIGH 3;:DISP:USER1:TRAC1:X:LEFT 5;:DISP:USER1:TRAC1:X:RIGH 3"},
      {":DISP:USER1:TRAC1:X:LEFT?", "+2.99999999999E+000"},
  });
}

// Whatever order windows are shown in, the one made active stays active
// while it is shown; USER joins the windows that hide down to one.
TEST_F(DisplayE2e, TheActiveWindowStaysActiveWhileShown) {
  Expect({
      {":DISP:WIND:ACT USER1"},
      {":DISP:USER1:STAT?", "1"},
      {":DISP:WIND:ACT?", "USER1"},
      {":DISP:PN1:STAT OFF;:DISP:SP1:STAT OFF;:DISP:FP1:STAT OFF"},
      {":DISP:WIND:ACT?", "USER1"},
      {":DISP:FP1:STAT ON;:DISP:TR1:STAT OFF;:DISP:AM1:STAT OFF;:DISP:BB1:STAT OFF"},
      {":DISP:WIND:ACT?", "USER1"},
      {":DISP:FP1:STAT OFF"},
      {":DISP:USER1:STAT OFF", nullptr, "+60"},
      {":DISP:USER1:STAT?", "1"},
      {":DISP:WIND:ACT BB1"},
      {":DISP:WIND:ACT?", "BB1"},
      {":DISP:USER1:STAT OFF"},
      {":DISP:WIND:ACT?", "BB1"},
  });
}

}  // namespace
