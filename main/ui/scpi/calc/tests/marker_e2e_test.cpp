// The band markers, markers and marker searches of the real program
// (torva -s, a fresh home) over its raw socket. The suite runs one PN
// sweep, then makes SP the measuring mode, so the PN trace stays as the
// tests write it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "testing/program_fixtures.h"

namespace {

class TorvaMarkerTest : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(torva::test::kSocketOn, torva::test::kOnePnSweepThenHold); }
};

// ---- band markers ------------------------------------------------------------------------------

// Every mode, both axes: values beyond the fixed range clip without an
// error, and a start above the stop drags the stop along.
TEST_F(TorvaMarkerTest, BandMarkersClipAndKeepStartBelowStopInEveryMode) {
  const char* traces[] = {"PN:TRAC",   "SP:TRAC1", "FP:TRAC4",   "TR:TRAC3",
                          "AM:TRAC",   "BB:TRAC1", "USER:TRAC8", "USER:TRAC2"};
  for (const char* trace : traces)
    for (const char* axis : {"X", "Y"}) {
      const std::string band = std::string(":CALC:") + trace + ":BDM:" + axis + ":";
      SCOPED_TRACE(band);
      EXPECT_EQ(Ask(band + "STAR -3e12;STAR?"), "-1.00000000000E+012");
      EXPECT_EQ(Ask(band + "STOP 7e12;STOP?"), "+1.00000000000E+012");
      EXPECT_EQ(Ask(band + "SPAN -1;SPAN?"), "+0.00000000000E+000");
      EXPECT_EQ(Ask(band + "STAR 0;STOP 4;STAR 5;STOP?"), "+5.00000000000E+000");
      EXPECT_EQ(Ask(band + "STAR?"), "+5.00000000000E+000");
      EXPECT_EQ(Ask(band + "STAR 0;STOP 4;CENT 10;STAR?;STOP?;SPAN?"),
                "+8.00000000000E+000;+1.20000000000E+001;+4.00000000000E+000");
      EXPECT_EQ(Ask(band + "STAT ON;STAT?"), "1");
      EXPECT_EQ(Ask(band + "STAT OFF;STAT?"), "0");
    }
}

// The span answers the digits the two ends still carry: never more than 13,
// and 13 as well where the difference lies below the ends' last digit.
TEST_F(TorvaMarkerTest, TheBandSpanKeepsOnlyTheDigitsItsEndsCarry) {
  const std::string band = ":CALC:PN:TRAC:BDM:X:";
  // 1e9 .. 1e9 + 0.1: ten digits lost, five left.
  EXPECT_EQ(Ask(band + "STAR 1e9;STOP 1000000000.1;SPAN?"), "+1.00000000000E-001");
  // 1e11 .. 1e11 + 1e-4 (as a double): no digit of the difference is
  // certain, and it answers with 13 digits instead of 1.
  const double stop = std::stod("100000000000.0001");
  const double expected = stop - 1e11;
  ASSERT_GT(std::fabs(expected - 1e-4), 1e-6);  // one digit would answer 1e-4
  const double span = Number(band + "STAR 0;STOP 100000000000.0001;STAR 1e11;SPAN?");
  EXPECT_NEAR(span, expected, 1e-10 * expected);
  EXPECT_EQ(Ask(band + "STAR -1e12;STOP 1e12;SPAN?"), "+2.00000000000E+012");
}

// X bands follow ALLTrace's couple; Y bands stay per trace.
TEST_F(TorvaMarkerTest, CoupledXBandsAreSharedAndYBandsStayPerTrace) {
  for (const char* mode : {"TR", "FP", "USER"}) {
    const std::string calc = std::string(":CALC:") + mode;
    SCOPED_TRACE(calc);
    // STATe is no optional mnemonic: COUPle alone names no command.
    EXPECT_EQ(ErrorOf(calc + ":ALLT:BDM:X:COUP ON"), "-113");
    EXPECT_EQ(Ask(calc + ":ALLT:BDM:X:COUP:STAT?"), "0");
    EXPECT_EQ(ErrorOf(calc + ":ALLT:BDM:X:COUP:STAT ON"), "+0");
    EXPECT_EQ(Ask(calc + ":TRAC2:BDM:X:STAR -7;:CALC:" + mode + ":TRAC1:BDM:X:STAR?"), "-7.00000000000E+000");
    EXPECT_EQ(Ask(calc + ":TRAC2:BDM:Y:STAR -9;:CALC:" + mode + ":TRAC1:BDM:Y:STAR -3;:CALC:" + mode +
                  ":TRAC2:BDM:Y:STAR?"),
              "-9.00000000000E+000");
    EXPECT_EQ(ErrorOf(calc + ":ALLT:BDM:X:COUP:STAT OFF"), "+0");
    EXPECT_EQ(Ask(calc + ":TRAC2:BDM:X:STAR -2;:CALC:" + mode + ":TRAC1:BDM:X:STAR?"), "-7.00000000000E+000");
  }
}

// ---- markers -----------------------------------------------------------------------------------

TEST_F(TorvaMarkerTest, MarkerXIsClippedToTheTraceAndReadsTheTraceWithoutAReference) {
  const std::vector<double> x = Values("CALC:PN:DATA:XDAT?");
  ASSERT_GT(x.size(), 10u);
  EXPECT_EQ(Number(":CALC:PN:TRAC:MARK2:X 1e12;X?"), x.back());
  EXPECT_EQ(Number(":CALC:PN:TRAC:MARK2:X -5;X?"), x.front());
  // On a point the marker reads the trace's value there.
  const std::vector<double> y = Values("CALC:PN:TRAC:DATA:FDAT?");
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK2:X " + std::to_string(x[5])), "+0");
  EXPECT_NEAR(Number(":CALC:PN:TRAC:MARK2:Y?"), y[5], 1e-9 * std::fabs(y[5]));
  // Y is a read-out.
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK2:Y 3"), "-113");
}

// Numbers take no unit suffix in this instrument's commands: a suffixed
// frequency is refused with -138 and changes nothing, whatever its unit or
// multiplier; the plain number in hertz is the way to say it.
TEST_F(TorvaMarkerTest, AFrequencyWithAUnitSuffixIsRefusedAndThePlainNumberTaken) {
  const std::vector<double> x = Values("CALC:PN:DATA:XDAT?");
  ASSERT_GT(x.size(), 10u);
  const std::string marker = ":CALC:PN:TRAC1:MARK1:";
  const std::string before = Ask(marker + "STAT ON;X " + std::to_string(x[3]) + ";X?");
  for (const char* suffixed : {"10kHz", "10 KHZ", "10000HZ", "0.01MHZ", "1E4Hz", ".00001GHZ"}) {
    SCOPED_TRACE(suffixed);
    EXPECT_EQ(ErrorOf(marker + "X " + suffixed), "-138");
    EXPECT_EQ(Ask(marker + "X?"), before) << "unchanged";
  }
  for (const char* other : {":SENS:PN:FREQ:STOP 1MHZ", ":SENS:SP:FREQ:CENT 1GHZ", ":DISP:PN1:TRAC1:Y:RLEV -20DB"})
    EXPECT_EQ(ErrorOf(other), "-138") << other;
  EXPECT_EQ(ErrorOf(marker + "X 10000"), "+0");
  EXPECT_NE(Ask(marker + "X?"), before);
}

TEST_F(TorvaMarkerTest, WithAReferenceMarkerXAndYAreDifferences) {
  const std::vector<double> x = Values("CALC:PN:DATA:XDAT?");
  const std::vector<double> y = Values("CALC:PN:TRAC:DATA:FDAT?");
  ASSERT_GT(x.size(), 40u);
  const std::string trace = ":CALC:PN:TRAC:";
  EXPECT_EQ(ErrorOf(trace + "MARK1:STAT ON;X " + std::to_string(x[10]) + ";:CALC:PN:TRAC:MARK3:STAT ON;X " +
                    std::to_string(x[30])),
            "+0");
  EXPECT_EQ(ErrorOf(":CALC:PN:ALLT:MARK:REF:NUMB 1;STAT ON"), "+0");
  EXPECT_NEAR(Number(trace + "MARK3:X?"), x[30] - x[10], 1e-9 * x[30]);
  EXPECT_NEAR(Number(trace + "MARK3:Y?"), y[30] - y[10], 1e-6);
  EXPECT_NEAR(Number(trace + "MARK1:X?"), x[10], 1e-9 * x[10]);  // the reference reads absolutely
  // X's range moves with the reference marker.
  EXPECT_NEAR(Number(trace + "MARK3:X 1e12;X?"), x.back() - x[10], 1e-9 * x.back());
  EXPECT_NEAR(Number(trace + "MARK3:X -1e12;X?"), x.front() - x[10], 1e-9 * x[10]);
  EXPECT_NEAR(Number(trace + "MARK1:X 1e12;X?"), x.back(), 1e-9 * x.back());
  EXPECT_EQ(ErrorOf(":CALC:PN:ALLT:MARK:REF:STAT OFF"), "+0");
  EXPECT_NEAR(Number(trace + "MARK3:X?"), x.front(), 1e-9 * x.front());
}

TEST_F(TorvaMarkerTest, TheActiveMarkerIsClippedAndSwitchedOn) {
  Expect({
      {":CALC:SP:TRAC:ALLM:ACT 0;ACT?", "+1"},
      {":CALC:SP:TRAC:MARK1:STAT?", "1"},
      {":CALC:SP:TRAC:ALLM:ACT 12;ACT?", "+10"},
      {":CALC:SP:TRAC:MARK10:STAT?", "1"},
      // A remote MARKer without a suffix is MARKer1, whichever is active.
      {":CALC:SP:TRAC:MARK1:STAT ON;:CALC:SP:TRAC:ALLM:ACT 4;:CALC:SP:TRAC:MARK:STAT OFF"},
      {":CALC:SP:TRAC:MARK1:STAT?;:CALC:SP:TRAC:MARK4:STAT?", "0;1"},
  });
}

// *RST: marker 1 active, every marker off and at its mode's default
// position, bands over the whole range and off.
TEST_F(TorvaMarkerTest, ThePresetRestoresMarkersAndBands) {
  const char* setup[] = {":CALC:PN:TRAC:MARK4:STAT ON;X 5e6", ":CALC:PN:TRAC:ALLM:ACT 4",
                         ":CALC:AM:TRAC:MARK10:STAT ON;X 5e5", ":CALC:FP:TRAC2:BDM:Y:STAR 3;STAT ON",
                         ":CALC:PN:ALLT:MARK:REF:STAT ON"};
  for (const char* line : setup) ASSERT_EQ(ErrorOf(line), "+0") << line;
  EXPECT_EQ(Ask("*RST;*OPC?"), "+1");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:ALLM:ACT?"), "+1");
  EXPECT_EQ(Ask(":CALC:PN:ALLT:MARK:REF:STAT?"), "0");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:MARK4:STAT?;X?"), "0;+1.00000000000E+003");
  EXPECT_EQ(Ask(":CALC:AM:TRAC:MARK10:STAT?;X?"), "0;+1.00000000000E+003");
  EXPECT_EQ(Ask(":CALC:FP:TRAC2:BDM:Y:STAR?;STOP?;STAT?"), "-1.00000000000E+012;+1.00000000000E+012;0");
  // Each mode's own place: SP the start of its default sweep, TR just
  // before the trigger.
  const char* places[][2] = {{"SP:TRAC", "+9.92500000000E+008"}, {"TR:TRAC2", "-5.00000000000E-002"},
                             {"FP:TRAC3", "+0.00000000000E+000"}, {"BB:TRAC", "+1.00000000000E+003"},
                             {"USER:TRAC4", "+0.00000000000E+000"}};
  for (const auto& place : places)
    EXPECT_EQ(Ask(std::string(":CALC:") + place[0] + ":MARK7:X?"), place[1]) << place[0];
}

// USER markers keep their stimulus when the user's X axis changes; PN
// markers keep their point.
TEST_F(TorvaMarkerTest, UserMarkersKeepTheirStimulusWhenTheAxisChanges) {
  Expect({
      {":CALC:USER:TRAC3:DATA:XDAT 0,10,20,30,40"},
      {":CALC:USER:TRAC3:MARK2:STAT ON;X 20"},
      {":CALC:USER:TRAC3:DATA:XDAT 0,5,10,15,20"},
      {":CALC:USER:TRAC3:MARK2:X?", "+2.00000000000E+001"},
      {":CALC:USER:TRAC3:DATA:XDAT 100,200,300,400,500"},
      {":CALC:USER:TRAC3:MARK2:X?", "+1.00000000000E+002"},  // onto the new axis
  });
}

// ---- searches ----------------------------------------------------------------------------------

// A PN trace written as a known shape: a tall peak at point 100, a smaller
// one at point 300, a minimum at point 200.
class TorvaSearchTest : public TorvaMarkerTest {
 protected:
  void SetUp() override {
    TorvaMarkerTest::SetUp();
    x_ = Values("CALC:PN:DATA:XDAT?");
    ASSERT_GT(x_.size(), 400u);
    std::vector<double> y(x_.size(), -100.0);
    y[100] = -20;
    y[99] = y[101] = -60;
    y[300] = -40;
    y[299] = y[301] = -70;
    y[200] = -150;
    std::ostringstream text;
    text.precision(12);
    for (size_t i = 0; i < y.size(); ++i) text << (i ? "," : "") << y[i];
    ASSERT_EQ(ErrorOf("CALC:PN:TRAC:DATA:FDAT " + text.str()), "+0");
    ASSERT_EQ(ErrorOf(":CALC:PN:ALLT:MARK:REF:STAT OFF;:CALC:PN:ALLT:MARK:DISC:STAT ON"), "+0");
    ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:ALLM:SEAR:DOM:X FRAN;Y FRAN"), "+0");
    ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:STAT ON;X " + std::to_string(x_[50])), "+0");
  }
  double MarkerX() { return Number(":CALC:PN:TRAC:MARK4:X?"); }
  // One PN sweep with marker 4 tracking the minimum: the marker ends on the
  // new trace's lowest point. Tracking is off and SP measures again after.
  void ExpectTrackingFindsTheMinimum() {
    EXPECT_EQ(Ask(":TRIG:MODE PN1;:INIT:PN:IMM;*OPC?"), "+1");
    const std::vector<double> y = Values("CALC:PN:TRAC:DATA:FDAT?");
    const size_t lowest = static_cast<size_t>(std::min_element(y.begin(), y.end()) - y.begin());
    EXPECT_NEAR(MarkerX(), x_[lowest], 1e-9 * x_[lowest]);
    ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:TRAC:TYPE OFF;:TRIG:MODE SP1"), "+0");
  }
  std::vector<double> x_;
};

TEST_F(TorvaSearchTest, EachSearchMovesTheMarkerToWhatItFinds) {
  struct Case {
    const char* command;
    int from;  // the marker's point before the search
    int point;
  };
  const Case cases[] = {
      {"EXEC:MAX", 50, 100}, {"EXEC:MIN", 50, 200}, {"EXEC:PEAK", 250, 100},
      {"EXEC:RPE", 150, 300}, {"EXEC:LPE", 350, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:X " + std::to_string(x_[c.from])), "+0");
    EXPECT_EQ(ErrorOf(std::string(":CALC:PN:TRAC:MARK4:SEAR:") + c.command), "+0");
    EXPECT_NEAR(MarkerX(), x_[c.point], 1e-9 * x_[c.point]);
  }
  // A target between -100 and -20 is crossed on both flanks of the peak.
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:TARG:Y -80;TRAN BOTH"), "+0");
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:X " + std::to_string(x_[120])), "+0");
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:EXEC:LTAR"), "+0");
  const double left = MarkerX();
  EXPECT_GT(left, x_[99]);
  EXPECT_LE(left, x_[102]);
  EXPECT_EQ(Ask(":CALC:PN:TRAC:MARK4:SEAR:TARG:Y?"), "-8.00000000000E+001");
}

// Target -80 is crossed rising at points 98.5 and 298.67 and falling at
// 101.5 and 301.33. TARGet takes the crossing nearest to the marker, LTARget
// and RTARget the next one on that side, each of the set transition; a
// discrete marker lands on a point next to the crossing.
TEST_F(TorvaSearchTest, TargetSearchesFindTheCrossingsOfTheirTransition) {
  struct Case {
    const char* transition;
    const char* command;
    int from;
    int crossing;  // the point just left of the crossing
  };
  const Case cases[] = {
      {"BOTH", "TARG", 50, 98},  {"BOTH", "TARG", 250, 298}, {"BOTH", "TARG", 200, 101}, {"POS", "TARG", 200, 298},
      {"NEG", "TARG", 50, 101},  {"BOTH", "RTAR", 120, 298}, {"BOTH", "RTAR", 100, 101}, {"NEG", "RTAR", 150, 301},
      {"POS", "RTAR", 10, 98},   {"NEG", "LTAR", 350, 301},  {"POS", "LTAR", 290, 98},
  };
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:TARG:Y -80"), "+0");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.transition) + " " + c.command + " from " + std::to_string(c.from));
    ASSERT_EQ(ErrorOf(std::string(":CALC:PN:TRAC:MARK4:SEAR:TARG:TRAN ") + c.transition), "+0");
    ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:X " + std::to_string(x_[static_cast<size_t>(c.from)])), "+0");
    EXPECT_EQ(ErrorOf(std::string(":CALC:PN:TRAC:MARK4:SEAR:EXEC:") + c.command), "+0");
    const double x = MarkerX();
    EXPECT_GE(x, x_[static_cast<size_t>(c.crossing)] * (1 - 1e-12));
    EXPECT_LE(x, x_[static_cast<size_t>(c.crossing) + 1] * (1 + 1e-12));
  }
  // In the reference mode the target is relative to the reference marker's
  // value (-100 at point 150), and X reads relative to its stimulus.
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK1:STAT ON;X " + std::to_string(x_[150]) +
                    ";:CALC:PN:ALLT:MARK:REF:NUMB 1;STAT ON"),
            "+0");
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:TARG:Y 20;TRAN NEG"), "+0");
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:X " + std::to_string(x_[250] - x_[150])), "+0");
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:EXEC:TARG"), "+0");
  const double relative = MarkerX();
  EXPECT_GE(relative + x_[150], x_[301] * (1 - 1e-12));
  EXPECT_LE(relative + x_[150], x_[302] * (1 + 1e-12));
  ASSERT_EQ(ErrorOf(":CALC:PN:ALLT:MARK:REF:STAT OFF;:CALC:PN:TRAC:MARK4:SEAR:TARG:Y -80"), "+0");
  // Right of the last rising crossing there is none.
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:TARG:TRAN POS;:CALC:PN:TRAC:MARK4:X " + std::to_string(x_[310])),
            "+0");
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:EXEC:RTAR"), "+20");
  EXPECT_NEAR(MarkerX(), x_[310], 1e-9 * x_[310]);
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:TARG:TRAN BOTH"), "+0");
}

TEST_F(TorvaSearchTest, ASearchThatFindsNothingFailsAndLeavesTheMarker) {
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:TARG:Y 10"), "+0");
  const double before = MarkerX();
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:EXEC:TARG"), "+20");
  EXPECT_EQ(MarkerX(), before);
  // Right of the last peak there is none.
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:X " + std::to_string(x_[350])), "+0");
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:EXEC:RPE"), "+20");
  EXPECT_NEAR(MarkerX(), x_[350], 1e-9 * x_[350]);
  // A failed search also leaves the search type that tracking repeats.
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:TRAC:TYPE MIN"), "+0");
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:EXEC:TARG"), "+20");
  ExpectTrackingFindsTheMinimum();
}

// The band-marker domain bounds every marker of the trace.
TEST_F(TorvaSearchTest, TheBandMarkerDomainBoundsAllTenMarkers) {
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:BDM:X:STAR " + std::to_string(x_[250]) + ";STOP " + std::to_string(x_[350])),
            "+0");
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:ALLM:SEAR:DOM:X BDM"), "+0");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:ALLM:SEAR:DOM:X?"), "BDM");
  for (int m : {1, 4, 10}) {
    const std::string marker = ":CALC:PN:TRAC:MARK" + std::to_string(m);
    SCOPED_TRACE(marker);
    ASSERT_EQ(ErrorOf(marker + ":STAT ON;X " + std::to_string(x_[260])), "+0");
    EXPECT_EQ(ErrorOf(marker + ":SEAR:EXEC:MAX"), "+0");
    EXPECT_NEAR(Number(marker + ":X?"), x_[300], 1e-9 * x_[300]);
  }
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:ALLM:SEAR:DOM:X FRAN;:CALC:PN:TRAC:BDM:X:STAR -1e12;STOP 1e12"), "+0");
}

// EXECute is one-shot: the marker keeps the search type that tracking
// repeats after a sweep.
TEST_F(TorvaSearchTest, AnExecutedSearchLeavesTheTrackingTypeAlone) {
  ASSERT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:TRAC:TYPE MIN"), "+0");
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:EXEC:MAX"), "+0");
  EXPECT_NEAR(MarkerX(), x_[100], 1e-9 * x_[100]);
  EXPECT_EQ(Ask(":CALC:PN:TRAC:MARK4:SEAR:TRAC:TYPE?"), "MIN");
  // A sweep brings a new trace; tracking puts the marker on its minimum.
  ExpectTrackingFindsTheMinimum();
}

TEST_F(TorvaSearchTest, SearchSettingsReadBackPerMarker) {
  EXPECT_EQ(Ask(":CALC:PN:TRAC:MARK4:SEAR:PEAK:EXC 3;POL NEG;EXC?;POL?"), "+3.00000000000E+000;NEG");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:MARK5:SEAR:PEAK:EXC?;POL?"), "+0.00000000000E+000;POS");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:MARK4:SEAR:PEAK:EXC -1;EXC?"), "+0.00000000000E+000");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:MARK4:SEAR:TARG:TRAN POS;TRAN?"), "POS");
  EXPECT_EQ(ErrorOf(":CALC:PN:TRAC:MARK4:SEAR:PEAK:POL POS;:CALC:PN:TRAC:MARK4:SEAR:TARG:TRAN BOTH"), "+0");
}

}  // namespace
