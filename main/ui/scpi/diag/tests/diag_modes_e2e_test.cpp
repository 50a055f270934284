// The measurement-mode service subtrees of the real program (FP, TR, SP,
// AM, BB, MEAS) over its raw socket, on the simulated controller: the
// values a fresh instrument answers, settings read back from the
// instruments and kept over a reset, ranges and read-only leaves, the
// AM IF bands' shapes, and the wait-time lookup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "diag_suite.h"
#include "testing/program_fixtures.h"

namespace {

namespace fs = std::filesystem;

// A fresh instrument: nothing below SERVice has been set yet.
class DiagModesAtStart : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
};

TEST_F(DiagModesAtStart, EveryModeAnswersItsInstrumentsAndControllersStartValues) {
  Expect({
      {":DIAG:SERV:SP:CHAN?", "CHAN2"},
      {":DIAG:SERV:SP:BBCL?", "1"},
      {":DIAG:SERV:SP:WIND?", "DEF"},
      {":DIAG:SERV:SP:BAS?", "0"},
      {":DIAG:SERV:SP:ENBW?", "+1.00000000000E+000"},
      {":DIAG:SERV:FP:CHAN?", "CHAN2"},
      // The TR instrument starts with data on its sampling points.
      {":DIAG:SERV:TR:DOSP?;RAV?", "1;0"},
      {":DIAG:SERV:TR:WIDE:VID:JITC?;:DIAG:SERV:TR:NARR:VID:JITC?", "1;1"},
      {":DIAG:SERV:TR:WIDE:VID:SPAN:DISP:STAT?", "0"},
      // The simulated controller starts its calibration modes at 0.
      {":DIAG:SERV:BB:COFR?;CALD?", "LOW;OFF"},
      {":DIAG:SERV:AM:CALD?;CALC?;CFBP?;CFLP?;CFL?;CDET?", "OFF;1;1;1;1;1"},
      {":DIAG:SERV:AM:DOFS:STAT?", "0"},
      // The start value 0 lies below the range: it reads as its bottom.
      {":DIAG:SERV:AM:IF1:BAND1:FREQ?", "+1.00000000000E+006"},
      {":DIAG:SERV:MEAS:FBUS:SEL1:EXEC?", "+0.00000000000E+000"},
  });
}

class DiagModesE2e : public diagtest::ResetSuite {};

// The leaves are not preset, and what they read back keeps its value over
// a reset unless a preset command or the controller's reset sets it: the
// cut-off is SENSe:BB:COFRequency's too (preset LOW), the stimulus
// calibration the controller's (reset to OFF).
TEST_F(DiagModesE2e, InstrumentSettingsAreReadBackAndOutlastAReset) {
  Expect({
      {":DIAG:SERV:FP:CHAN CHAN1;CHAN?", "CHAN1"},
      {":DIAG:SERV:TR:DOSP OFF;DOSP?", "0"},
      {":DIAG:SERV:TR:RAV ON;RAV?", "1"},
      {":DIAG:SERV:TR:NARR:VID:JITC OFF;JITC?", "0"},
      {":DIAG:SERV:TR:WIDE:VID:SPAN:DISP:STAT ON;STAT?", "1"},
      {":DIAG:SERV:BB:COFR DC;COFR?", "DC"},
      {":DIAG:SERV:BB:CALD INT;CALD?", "INT"},
      {":DIAG:SERV:BB:DET PPOW;DET?", "PPOW"},
      {":DIAG:SERV:SP:CHAN CHAN1;BBCL OFF;WIND BLAC;BAS ON"},
      {":DIAG:SERV:SP:CHAN?;BBCL?;WIND?;BAS?", "CHAN1;0;BLAC;1"},
      {":DIAG:SERV:AM:CALD OFF;CFLP OFF;CALD?;CFLP?", "OFF;0"},
      {"*RST;*OPC?", "+1"},
      {":DIAG:SERV:FP:CHAN?;:DIAG:SERV:TR:DOSP?;RAV?", "CHAN1;0;1"},
      {":DIAG:SERV:TR:NARR:VID:JITC?;:DIAG:SERV:TR:WIDE:VID:SPAN:DISP:STAT?", "0;1"},
      {":DIAG:SERV:BB:DET?", "PPOW"},
      {":DIAG:SERV:BB:COFR?;CALD?;:SENS:BB:COFR?", "LOW;OFF;LOW"},
      {":DIAG:SERV:BB:COFR DC;COFR?;:SENS:BB:COFR?", "DC;HIGH"},
      {":DIAG:SERV:SP:CHAN?;BBCL?;WIND?;BAS?", "CHAN1;0;BLAC;1"},
      {":DIAG:SERV:AM:CFLP?", "0"},
      // Back to the start values for the other tests.
      {":DIAG:SERV:FP:CHAN CHAN2;:DIAG:SERV:TR:DOSP ON;RAV OFF;NARR:VID:JITC ON"},
      {":DIAG:SERV:TR:WIDE:VID:SPAN:DISP:STAT OFF;:DIAG:SERV:BB:COFR LOW;CALD ACTF;DET AAV"},
      {":DIAG:SERV:SP:CHAN CHAN2;BBCL ON;WIND DEF;BAS OFF;:DIAG:SERV:AM:CALD ACTF;CFLP ON"},
  });
}

TEST_F(DiagModesE2e, ReadOnlyLeavesRefuseASetAndChoicesOutsideTheListsAreIllegal) {
  Expect({
      {":DIAG:SERV:SP:ENBW 5", nullptr, "-113"},
      {":DIAG:SERV:MEAS:FBUS:SEL2:EXEC 5", nullptr, "-113"},
      {":DIAG:SERV:FP:CHAN CHAN3", nullptr, "-224"},
      {":DIAG:SERV:BB:COFR MID", nullptr, "-224"},
      {":DIAG:SERV:SP:WIND KAIS", nullptr, "-224"},
      {":DIAG:SERV:FP:CHAN?", "CHAN2"},
  });
}

// Band 1 has single leaves; bands 2, 3 and 4 four, six and two numbered
// ones. The simulated controller stores nothing: queries answer the
// value last set, held to the ranges.
TEST_F(DiagModesE2e, TheAmIfBandsHaveTheirEntriesAndClipToTheirRanges) {
  Expect({
      {":DIAG:SERV:AM:IF2:BAND3:FREQ6 30E6;FREQ6?", "+3.00000000000E+007"},
      {":DIAG:SERV:AM:IF1:BAND2:FREQ4 200E6;FREQ4?", "+1.00000000000E+008"},
      {":DIAG:SERV:AM:IF1:BAND1:FREQ 0.5E6;FREQ?", "+1.00000000000E+006"},
      {":DIAG:SERV:AM:IF2:BAND4:DELT2 -20E6;DELT2?", "-1.00000000000E+007"},
      {":DIAG:SERV:AM:IF1:BAND1:DELT 2.5E6;DELT?", "+2.50000000000E+006"},
      {":DIAG:SERV:AM:IF1:BAND2:DELT5?", nullptr, "-113"},
      {":DIAG:SERV:AM:IF1:BAND3:FREQ7?", nullptr, "-113"},
      {":DIAG:SERV:AM:IF1:BAND4:FREQ3 10E6", nullptr, "-113"},
      {":DIAG:SERV:AM:IF1:BAND1:FREQ2?", nullptr, "-113"},
      {":DIAG:SERV:AM:IF3:BAND1:FREQ?", nullptr, "-113"},
      {":DIAG:SERV:AM:IF1:BAND1:POL NEG;POL?", "NEG"},
      {":DIAG:SERV:AM:IF2:BAND2:POL POS;POL?", "POS"},
      // The detector offset is a service value, which the simulation
      // answers 0 whatever was set.
      {":DIAG:SERV:AM:DOFS:STAT ON;STAT?", "0"},
  });
}

// AM and BB hold their own detector, window and spur definition (the
// instruments'), and reach the settings they share with PN through links
// to the PN subtree: the same leaves.
TEST_F(DiagModesE2e, AmAndBbHaveTheirOwnDetectionAndShareThePnSettings) {
  Expect({
      {":DIAG:SERV:PN:CORR OFF1;:DIAG:SERV:AM:CORR?;:DIAG:SERV:BB:CORR?", "OFF1;OFF1"},
      {":DIAG:SERV:BB:CORR ON;:DIAG:SERV:PN:CORR?", "ON"},
      {":DIAG:SERV:AM:WIND FLAT;:DIAG:SERV:AM:WIND?;:DIAG:SERV:PN:WIND?", "FLAT;DEF"},
      {":DIAG:SERV:BB:WIND?", "DEF"},
      {":DIAG:SERV:BB:DET PPOW;DET?;:DIAG:SERV:AM:DET?", "PPOW;AAV"},
      {":DIAG:SERV:PN:SPUR:THR:RAT 2e10;RAT?", "+1.00000000000E+010"},
      {":DIAG:SERV:AM:SPUR:THR:RAT 2e10;RAT?", "+1.00000000000E+010"},
      {":DIAG:SERV:BB:SPUR:THR:RAT 2e10;RAT?", "+1.00000000000E+010"},
      {":DIAG:SERV:AM:SPUR:THR:SPAN 90;SPAN?;:DIAG:SERV:PN:SPUR:THR:SPAN?", "+91;+81"},
      {":DIAG:SERV:BB:SPUR:SMO:SPAN 30;SPAN?", "+31"},
      {":DIAG:SERV:AM:SPUR:MODE 12;MODE?", "+10"},
      {":DIAG:SERV:AM:DCON:BAND6:SUBB3:IFFR 1.5E9;IFFR?", "+1.50000000000E+009"},
      {":DIAG:SERV:AM:DCON:BAND5:SUBB1:LOOF 120E6;LOOF?", "+1.00000000000E+008"},
      {":DIAG:SERV:AM:DCON:BAND5:SUBB4:LOOF?", nullptr, "-113"},
      // Through the links the simulated controller's values: the FLL, the
      // FM path's filters and IF gain, the IF carrier's results.
      {":DIAG:SERV:AM:FLL:BW?;:DIAG:SERV:PN:FLL:BW?", "+1.00000000000E+000;+1.00000000000E+000"},
      {":DIAG:SERV:AM:DBPF N4;DBPF?;:DIAG:SERV:PN:FM:DBPF?", "N2;N2"},
      {":DIAG:SERV:AM:IFG:FIX:LPF2 HIGH;LPF2?;:DIAG:SERV:PN:FM:IFG:FIX:LPF2?", "LOW;LOW"},
      {":DIAG:SERV:AM:XYZ?", nullptr, "-113"},
      // Back to the start values for the other tests.
      {":DIAG:SERV:PN:CORR ON;:DIAG:SERV:AM:WIND DEF;:DIAG:SERV:BB:DET AAV"},
  });
  EXPECT_EQ(Values(":DIAG:SERV:AM:IFC:RES2?").size(), 32u);
}

// The SP node's diagnostic measurement: its result has its room's count,
// and running it leaves continuous initiation off.
TEST_F(DiagModesE2e, TheSpDiagnosticMeasurementStopsTheSweepAndAnswersItsRoom) {
  Expect({{":INIT:PN:CONT ON;:DIAG:SERV:SP:MEAS:EXEC;:INIT:PN:CONT?", "0"}});
  EXPECT_EQ(Values(":DIAG:SERV:SP:MEAS:RES?").size(), 2048u);
}

TEST_F(DiagModesE2e, TheWaitTimeOfAKeyComesFromTheWaitTimeFile) {
  const fs::path file = Home() / "config" / "waittime.xml";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "<xml_db><K><d>0.25</d></K><SETTLE_B><d>12</d></SETTLE_B></xml_db>";
  Expect({
      {":DIAG:ANAL:REL"},
      {":DIAG:SERV:MEAS:WTIME? \"K\"", "+2.50000000000E-001"},
      {":DIAG:SERV:MEAS:WTIME? \"SETTLE_B\"", "+1.20000000000E+001"},
      {":DIAG:SERV:MEAS:WTIME? \"UNKNOWN\"", "+0.00000000000E+000"},
      {":DIAG:SERV:MEAS:WTIME \"K\"", nullptr, "-113"},
  });
}

}  // namespace
