// SERVice:PN and SERVice:SP:MEAS of the real program over its raw socket,
// on the simulated controller: sets that the controller ignores answer its
// own values, clipped by the leaves; the settings held by the PN
// instrument, the PLL table, the IF frequency pair and the sub-band
// values answer what was set, stepped and clipped; the arrays have the
// counts the controller reports, within their room; the service
// measurements stop continuous initiation.
#include <gtest/gtest.h>

#include <string>

#include "diag_suite.h"

namespace {

class DiagPnE2e : public diagtest::ResetSuite {};

TEST_F(DiagPnE2e, ThePllSettingsAreSteppedClippedAndReadBack) {
  Expect({
      {":DIAG:SERV:PN:PLL:BAND?", "AUTO"},
      {":SENS:PN:PLLB NARR;:DIAG:SERV:PN:PLL:BAND?", "NARR"},
      {":SENS:PN:PLLB?", "NARR"},
      {":DIAG:SERV:PN:PLL:WID 50000;WID?", "+3.00000000000E+004"},
      {":DIAG:SERV:PN:PLL:UNAR 100;UNARrowband?", "+1.00000000000E+002"},
      // The simulated controller holds a fixed threshold of 0.3.
      {":DIAG:SERV:PN:PLL:THR 25;THR?", "+3.00000000000E+001"},
      {":DIAG:SERV:PN:PLL:UTHR 75;UTHR?", "+60"},
      {":DIAG:SERV:PN:PLL:STAT?", "+0"},
      {":DIAG:SERV:PN:LOCK:SEQS?", "+0"},
      {":DIAG:SERV:PN:LOCK:LOCK;CLE"},
  });
}

// Service value 0 for every number: the leaves clip it into their ranges
// and map an unknown code to their fallback choice.
TEST_F(DiagPnE2e, ServiceValuesAnswerTheControllersZeroWithinTheirRanges) {
  Expect({
      {":DIAG:SERV:PN:F0 1e9;F0?", "+9.76562500000E+006"},
      {":DIAG:SERV:PN:LOCK:MODE RFCHECK;MODE?", "ALL"},
      {":DIAG:SERV:PN:FLL:BW 5000;BW?", "+1.00000000000E+000"},
      {":DIAG:SERV:PN:FLL:LOCK?", "0"},
      {":DIAG:SERV:PN:CGA 7;CGA?", "+0"},
      {":DIAG:SERV:PN:DBFS -7;DBFS?", "+0.00000000000E+000"},
      {":DIAG:SERV:PN:FM:DBPF N4;DBPF?", "N2"},
      {":DIAG:SERV:PN:FM:IFG:FIX:LPF2 HIGH;LPF2?", "LOW"},
  });
}

TEST_F(DiagPnE2e, GainsSpansAndSubBandsAreSteppedAndClipped) {
  Expect({
      {":DIAG:SERV:PN:NGA 27;NGA?", "+25"},
      {":DIAG:SERV:PN:NGA 4;NGA?", "+0"},
      {":DIAG:SERV:PN:NGA 80;NGA?", "+50"},
      {":DIAG:SERV:PN:SPUR:THR:SPAN 90;SPAN?", "+91"},
      {":DIAG:SERV:PN:SPUR:THR:SPAN 80;SPAN?", "+79"},
      {":DIAG:SERV:PN:SPUR:SMO:SPAN 300;SPAN?", "+251"},
      {":DIAG:SERV:PN:SPUR:THR:RAT 2e10;RAT?", "+1.00000000000E+010"},
      {":DIAG:SERV:PN:DCON:PLL:BAND5:SUBB1:LOOF 120E6;LOOF?", "+1.00000000000E+008"},
      {":DIAG:SERV:PN:DCON:FLL:BAND6:SUBB3:RFM 30E9;RFM?", "+2.65000000000E+010"},
      {":DIAG:SERV:PN:IFC:MHAR 8;MHAR?", "+7"},
      {":DIAG:SERV:PN:IFC:MHAR 15;MHAR?", "+15"},
      {":DIAG:SERV:PN:IFC:MHAR 0;MHAR?", "+1"},
  });
}

TEST_F(DiagPnE2e, DetectionWindowAndCorrelationAnswerWhatWasSet) {
  Expect({
      {":DIAG:SERV:PN:DET?", "AAV"},
      {":DIAG:SERV:PN:DET SAMP;DET?", "SAMP"},
      {":DIAG:SERV:PN:WIND?", "DEF"},
      {":DIAG:SERV:PN:WIND FLAT;WIND?", "FLAT"},
      {":DIAG:SERV:PN:CORR OFF1;CORR?", "OFF1"},
      {":DIAG:SERV:PN:SPM:STAT ON;STAT?;CLE?", "1;1"},
      {":DIAG:SERV:PN:SPM:STAT OFF"},
      {":DIAG:SERV:PN:ENBW:STAT OFF;STAT?", "0"},
      {":DIAG:SERV:PN:CALD INT;CALD?", "INT"},
      {":DIAG:SERV:PN:CALP2 OFF;CALP2?;CALP1?", "0;1"},
      {":DIAG:SERV:PN:DET WRONG", nullptr, "-224"},
  });
}

// The IF frequency is clipped at 100 MHz and the offset absorbs it.
TEST_F(DiagPnE2e, TheFmIfCentreAndOffsetKeepTheClippedFrequency) {
  Expect({
      {":DIAG:SERV:PN:FM:IF1:BAND4:FREQ:CENT 99.9E6;OFFS 1E6;OFFS?;CENT?",
       "+1.00000000000E+005;+9.99000000000E+007"},
      {":DIAG:SERV:PN:FM:IF2:BAND4:FREQ:CENT 5E6;OFFS 1000;CENT?;OFFS?",
       "+5.00000000000E+006;+1.00000000000E+003"},
      // The frequency is an internal leaf.
      {":DIAG:SERV:PN:FM:IF1:BAND4:FREQ:iffreq_?", nullptr, "-113"},
      {":DIAG:SERV:PN:FM:IF2:BAND4:POL NEG;POL?", "NEG"},
  });
}

TEST_F(DiagPnE2e, ResultArraysHoldWhatTheControllerReportsWithinTheirRoom) {
  EXPECT_EQ(Values(":DIAG:SERV:PN:IFC:VOP1?").size(), 15u);
  EXPECT_EQ(Values(":DIAG:SERV:PN:FM:IFC:RES2?").size(), 32u);
  EXPECT_EQ(Values(":DIAG:SERV:SP:MEAS:RES?").size(), 2048u);
  Expect({
      {":DIAG:SERV:PN:NFM:NOP?", "+0"},
      {":DIAG:SERV:PN:NFL:WNOP?", "+0"},
  });
}

// The service measurements stop the sweep and leave continuous
// initiation off; the simulated setups are fixed.
TEST_F(DiagPnE2e, ServiceMeasurementsStopContinuousInitiation) {
  Expect({
      {":INIT:PN:CONT ON;:DIAG:SERV:SP:MEAS:EXEC;:INIT:PN:CONT?", "0"},
      {":INIT:PN:CONT ON;:DIAG:SERV:PN:NFM:MEAS;:INIT:PN:CONT?", "0"},
      {":DIAG:SERV:PN:NFM:MTIM 2;MTIM?", "+1.00000000000E-003"},
      // The dummy controller does not read its log set-up back, which a set
      // of the resolution reads first.
      {":DIAG:SERV:PN:NFL:RES 0.001", nullptr, "-310"},
      {":DIAG:SERV:PN:NFL:RES?", nullptr, "-310"},
  });
}

}  // namespace
