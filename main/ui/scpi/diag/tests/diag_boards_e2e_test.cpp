// The board service subtrees under DIAGnostic:SERVice (A1, A2, A3, A6) of the
// real program over its raw socket, on its simulated boards: identifiers
// and stored settings read back, choice tables in both directions, set-only
// and query-only leaves, clipping and list snapping, the first-channel-only
// leaves of A6, the IF DAC's read-modify-write and the offset-cancel gain
// that holds the sweep and gives its continuous mode back.
#include <gtest/gtest.h>

#include <string>

#include "diag_suite.h"
#include "real_answers.h"
#include "testing/program_fixtures.h"
#include "testing/row_names.h"
#include "testing/torva_program.h"

namespace {

// The class adds nothing to ResetSuite; it gives the board tests one suite name and serves as base
// for the two parameterised fixtures further down, so plain and parameterised tests share the same
// setup.
class DiagBoardsE2e : public diagtest::ResetSuite {};

// The counts are limited without an error: AVER 5000 reads back 1000, AVER -3 reads back 0, and
// WAIT 2 reads back 1. ATT and STAR do not echo what was sent, since 40 and 9 both come back as 0.
TEST_F(DiagBoardsE2e, TheA1BoardAnswersItsDummyAndClipsItsCounts) {
  // A row is a command, then the answer it must give, then the error code it must raise; nullptr
  // stands where no answer is due. Order matters: GND is read before the first DCB:SEL changes it.
  // The closing rows tell two refusals apart: -113 (undefined header) when a leaf lacks the query
  // or the set form, -224 (illegal parameter value) when the header exists but the choice, here
  // P7V, is not in its table.
  Expect({
      {":DIAG:SERV:A1:BDID?", "+1"},
      {":DIAG:SERV:A1:TEMP?", "-3.25000000000E+001"},
      {":DIAG:SERV:A1:DCB:SEL?", "GND"},
      {":DIAG:SERV:A1:DCB:SEL P5V;SEL?", "P5V"},
      {":DIAG:SERV:A1:DCB:SEL EXT;SEL?", "EXT"},
      {":DIAG:SERV:A1:DCB:AVER 5000;AVER?", "+1000"},
      {":DIAG:SERV:A1:DCB:AVER -3;AVER?", "+0"},
      {":DIAG:SERV:A1:DCB:WAIT 2;WAIT?", "+1.00000000000E+000"},
      {":DIAG:SERV:A1:DCB:MEAS?", "+0.00000000000E+000"},
      {":DIAG:SERV:A1:CHAN1:ATT 40;ATT?", "+0"},
      {":DIAG:SERV:A1:STAR 9;STAR?", "+0"},
      {":DIAG:SERV:A1:FLAG?", "+0"},
      {":DIAG:SERV:A1:FREQ:DATA?;CTRL?", "+0.00000000000E+000;+0"},
      {":DIAG:SERV:A1:POW:DATA?;CTRL?", "+0.00000000000E+000;+0"},
      {":DIAG:SERV:A1:FREQ:SEL FBUS;MTIM 2000"},
      {":DIAG:SERV:A1:ADCS TEMP"},
      {":DIAG:SERV:A1:FREQ:SEL?", nullptr, "-113"},
      {":DIAG:SERV:A1:FREQ:MTIM?", nullptr, "-113"},
      {":DIAG:SERV:A1:POW:MTIM?", nullptr, "-113"},
      {":DIAG:SERV:A1:ADCS?", nullptr, "-113"},
      {":DIAG:SERV:A1:BDID 3", nullptr, "-113"},
      {":DIAG:SERV:A1:DCB:SEL P7V", nullptr, "-224"},
  });
}

// OVLD:TEST and OVLD:TEST:MODE are two headers for one switch, so each is set once and read back
// through the other, in both states.
TEST_F(DiagBoardsE2e, TheA2BoardWritesItsRegistersAndSwitchesTheOverloadTest) {
  // After a semicolon, a header without a leading colon continues at the level of the one before
  // it, so all nine settings in the second row belong to A2. Out-of-range values are not treated
  // alike: the row with CDAC12 5000 names no error, whereas STAT 70000 must be refused with -222
  // (data out of range).
  Expect({
      {":DIAG:SERV:A2:BDID?", "+2"},
      {":DIAG:SERV:A2:CDAC12 5000;CDAC16 3;PDAC -1;IRQM 9;SWIT OFNE;RES ON;LNO ON;OSEN ON;OCAN ON"},
      {":DIAG:SERV:A2:DCB:SEL P05V"},
      {":DIAG:SERV:A2:DCB:SEL?", nullptr, "-113"},
      {":DIAG:SERV:A2:CDAC12?", nullptr, "-113"},
      {":DIAG:SERV:A2:LNM OFF;LNM?", "0"},
      // The dummy reads no interrupt pending.
      {":DIAG:SERV:A2:STAT 5;STAT?", "+0"},
      {":DIAG:SERV:A2:STAT 70000", nullptr, "-222"},
      {":DIAG:SERV:A2:OVLD:TEST ON;:DIAG:SERV:A2:OVLD:TEST:MODE?", "1"},
      {":DIAG:SERV:A2:OVLD:TEST:MODE OFF;:DIAG:SERV:A2:OVLD:TEST?", "0"},
  });
}

// Two kinds of numeric leaf meet here. FAMP and ATT adjust a value they cannot take: 12 becomes
// 15, 25 becomes 20 and 40 becomes 31. The gains G1L and G2 take listed values only, so 5 and 10
// are refused with -224 while 10 and 20 are accepted.
TEST_F(DiagBoardsE2e, TheA6BoardKeepsItsFirstChannelLeavesAndItsGainTables) {
  // A leaf that only the first channel has answers -224 on CHAN2, not -113. IF:LPF exists on both
  // channels but with different choices: DIVN is refused on CHAN2 and accepted on CHAN1. In the
  // long RF row, DIV:OFF moves the header path down to DIV, so LOW 8 and HIGH 48 mean DIV:LOW and
  // DIV:HIGH, and BAND needs its full header to get back out.
  Expect({
      {":DIAG:SERV:A6:BDID?", "+38"},
      {":DIAG:SERV:A6:CHAN2:RF:PFD ON", nullptr, "-224"},
      {":DIAG:SERV:A6:CHAN2:RF:DIV:OFF", nullptr, "-224"},
      {":DIAG:SERV:A6:CHAN2:RF:DIV:LOW 8", nullptr, "-224"},
      {":DIAG:SERV:A6:CHAN1:RF:PFD ON;DIV:OFF;LOW 8;HIGH 48;:DIAG:SERV:A6:CHAN1:RF:BAND HIGH"},
      {":DIAG:SERV:A6:CHAN1:IF:G2 10", nullptr, "-224"},
      {":DIAG:SERV:A6:CHAN1:IF:G1L 5", nullptr, "-224"},
      {":DIAG:SERV:A6:CHAN1:IF:G1H 20;G1L 10;G2 20;G3 10"},
      {":DIAG:SERV:A6:CHAN2:IF:LPF DIVN", nullptr, "-224"},
      {":DIAG:SERV:A6:CHAN1:IF:LPF DIVN"},
      {":DIAG:SERV:A6:CHAN2:IF:LPF F100M"},
      {":DIAG:SERV:A6:CHAN1:IF:FAMP 12;FAMP?", "+15"},
      {":DIAG:SERV:A6:CHAN1:IF:FAMP 25;FAMP?", "+20"},
      // The other channel keeps the dummy's own setting.
      {":DIAG:SERV:A6:CHAN2:IF:FAMP?", "+10"},
      {":DIAG:SERV:A6:CHAN1:IF:ACG 1;ACG?", "+2.50000000000E+000"},
      {":DIAG:SERV:A6:CHAN1:IF:HPF LOW;HPF?", "LOW"},
      {":DIAG:SERV:A6:CHAN1:IF:ATT 40;ATT?", "+31"},
      {":DIAG:SERV:A6:CHAN1:IF:EXT ON;:DIAG:SERV:A6:CHAN1:IF:EXT:STAT OFF"},
      {":DIAG:SERV:A6:CHAN1:FUNC:IFG A7_5;IFG?", "A7_5"},
      {":DIAG:SERV:A6:CHAN2:FUNC:IFG A30;IFG?", "A30"},
      {":DIAG:SERV:A6:CHAN1:FUNC:IFLP MED;IFLP?", "MED"},
      {":DIAG:SERV:A6:CHAN1:OFSC:TABL:PAR:GAIN N20;GAIN?", "N20"},
      {":DIAG:SERV:A6:CHAN1:OFSC:TABL:PAR:LPF F100M;LPF?", "F100M"},
      {":DIAG:SERV:A6:CHAN1:OFSC:TABL:VAL:VDAC?;GIFG?", "+0;+0.00000000000E+000"},
      {":DIAG:SERV:A6:DCBL?", "OFF"},
      {":DIAG:SERV:A6:DCBL DCC;DCBL?", "DCC"},
      {":DIAG:SERV:A6:DCB:SEL C1N13;:DIAG:SERV:A6:DACC;RES OFF"},
  });
}

// The value and the three bits must survive each other's writes in both directions: BIT1 ON leaves
// 1234 and BIT0 alone, and the later VAL 9000, limited to 4095, leaves BIT1 on. A write that
// started from zero and not from the present setting would fail one of these rows.
TEST_F(DiagBoardsE2e, TheA6DacBitsChangeOnlyTheirOwnPart) {
  Expect({
      {":DIAG:SERV:A6:CHAN1:IF:DAC:VAL 1234;BIT0 ON;BIT2 OFF"},
      {":DIAG:SERV:A6:CHAN1:IF:DAC:VAL?;BIT0?;BIT1?;BIT2?", "+1234;1;0;0"},
      {":DIAG:SERV:A6:CHAN1:IF:DAC:BIT1 ON"},
      {":DIAG:SERV:A6:CHAN1:IF:DAC:VAL?;BIT0?;BIT1?;BIT2?", "+1234;1;1;0"},
      {":DIAG:SERV:A6:CHAN1:IF:DAC:VAL 9000;VAL?;BIT1?", "+4095;1"},
      // The other channel's DAC is its own.
      {":DIAG:SERV:A6:CHAN2:IF:DAC:VAL?;BIT1?", "+0;0"},
  });
}

// REFM directly under A4:VCXO acts on both channels: after SHIF, EXTR reads 0 on channel 1 and I2R
// reads 0 on channel 2; after LOCK both read 1. This common form is set-only, while the REFM of a
// channel can be queried.
TEST_F(DiagBoardsE2e, TheA4BoardsClipTheirFrequencyAndSwitchTheReferenceTogether) {
  // The common switch leaves both channels at EXTR 1, so the later row sets them to opposite
  // values, 0 and 1, to show that they are separate. A set adds nothing to the answer, which is
  // why PLLB?;ADJ 5000;ADJ? gives two fields, not three. FREQ and FFN_VCO are raised to their
  // lower limit, as 5e8 becomes 6e8, and FREQ 8e9 is lowered to 7.5e9.
  Expect({
      {":DIAG:SERV:A4:CHAN1:FREQ 1e3;FREQ?", "+9.76562500000E+006"},
      {":DIAG:SERV:A4:CHAN1:FREQ 8e9;FREQ?", "+7.50000000000E+009"},
      {":DIAG:SERV:A4:VCXO:REFM SHIF"},
      {":DIAG:SERV:A4:CHAN1:VCXO:EXTR?;REFM?", "0;SHIF"},
      {":DIAG:SERV:A4:CHAN2:VCXO:I2R?", "0"},
      {":DIAG:SERV:A4:VCXO:REFM LOCK"},
      {":DIAG:SERV:A4:CHAN1:VCXO:EXTR?;REFM?", "1;LOCK"},
      {":DIAG:SERV:A4:CHAN2:VCXO:I2R?", "1"},
      {":DIAG:SERV:A4:VCXO:REFM?", nullptr, "-113"},
      // Each channel is its own board.
      {":DIAG:SERV:A4:CHAN1:VCXO:EXTR OFF;:DIAG:SERV:A4:CHAN2:VCXO:EXTR ON"},
      {":DIAG:SERV:A4:CHAN1:VCXO:EXTR?;:DIAG:SERV:A4:CHAN2:VCXO:EXTR?", "0;1"},
      {":DIAG:SERV:A4:CHAN1:VCXO:PLLB?;ADJ 5000;ADJ?", "NARR;+0"},
      {":DIAG:SERV:A4:CHAN1:STAT:EXTR?;VCXO?;SMPL?", "1;1;1"},
      {":DIAG:SERV:A4:CHAN2:BDID?", "+0"},
      {":DIAG:SERV:A4:CHAN1:SAMP:SYNT:FFN_VCO 5e8;FFN_VCO?", "+6.00000000000E+008"},
      {":DIAG:SERV:A4:CHAN1:SAMP:SYNT:LODIV D12;FN_BW WIDE;EXEC"},
      {":DIAG:SERV:A4:LOBW WIDE;LOBW?", "WIDE"},
      {":DIAG:SERV:A4:CHAN1:FSEQ:PRET OFF;PRET?", "0"},
      {":DIAG:SERV:A4:CHAN2:DCB ALC_8F_DET;FBUS SMPL_REF;FRCN:BW WIDE;:DIAG:SERV:A4:CHAN2:SAMP:BW WIDE"},
      {":DIAG:SERV:A4:CHAN2:DCB?", nullptr, "-113"},
      // The dummy board answers its preset as not done: the System error.
      {":DIAG:SERV:A4:CHAN1:FOFF;RES", nullptr, "-310"},
  });
}

// CALD needs exactly ten values: nine give -109 (missing parameter), eleven give -108 (parameter
// not allowed). Fractions such as 0.9 and 255.9 are accepted.
TEST_F(DiagBoardsE2e, TheA4AlcLoopsTakeTheirStatesAndTenCalibrationValues) {
  // The last query goes to CHAN2, which was sent no values, so its ten zeros also show that the
  // set on CHAN1 did not reach it.
  Expect({
      {":DIAG:SERV:A4:CHAN1:ALC:ALC_4F:OUTS HOLD;:DIAG:SERV:A4:CHAN2:ALC:ALC_8F:OUTS CLOSE"},
      {":DIAG:SERV:A4:CHAN1:ALC:ALC_4F:OUTS?", nullptr, "-113"},
      {":DIAG:SERV:A4:CHAN1:ALC:ALC_F:OUTS SHUT", nullptr, "-224"},
      {":DIAG:SERV:A4:CHAN1:ALC:ALC_2F:ADJ 300;ADJ?", "+0"},
      {":DIAG:SERV:A4:CHAN1:ALC:CALD 0.9,1,2,3,4,5,6,7,8,255.9"},
      {":DIAG:SERV:A4:CHAN1:ALC:CALD 1,2,3,4,5,6,7,8,9", nullptr, "-109"},
      {":DIAG:SERV:A4:CHAN1:ALC:CALD 1,2,3,4,5,6,7,8,9,10,11", nullptr, "-108"},
      {":DIAG:SERV:A4:CHAN2:ALC:CALD?",
       "+0.00000000000E+000,+0.00000000000E+000,+0.00000000000E+000,+0.00000000000E+000,+0.00000000000E+000,"
       "+0.00000000000E+000,+0.00000000000E+000,+0.00000000000E+000,+0.00000000000E+000,+0.00000000000E+000"},
  });
}

// The offset-cancel gain holds the sweep while it runs and gives the
// continuous mode back as it found it.
class OffsetCancelHold : public DiagBoardsE2e, public ::testing::WithParamInterface<const char*> {};

// The mode is read again after each measurement, and also after C15 is refused with -224, so a
// failed command may not leave the sweep held either.
TEST_P(OffsetCancelHold, LeavesTheContinuousModeAsItWas) {
  const std::string mode = GetParam();
  // The rows take plain char pointers, so the built command needs a named string that lives until
  // Expect returns.
  const std::string set = ":INIT:PN:CONT " + mode;
  // The mode is set by the words ON and OFF, but the query answers 1 or 0.
  const char* state = mode == "ON" ? "1" : "0";
  Expect({
      {set.c_str()},
      {":DIAG:SERV:A6:CHAN1:OFSC:IFG:TABL? C10", "+0,+0"},
      {":INIT:PN:CONT?", state},
      {":DIAG:SERV:A6:CHAN2:OFSC:IFG:LOOP? A2_5", "+0.00000000000E+000"},
      {":INIT:PN:CONT?", state},
      {":DIAG:SERV:A6:CHAN1:OFSC:IFG:TABL? C15", nullptr, "-224"},
      {":INIT:PN:CONT?", state},
  });
}

// Both modes are needed: with ON alone, code that always switched the continuous mode on
// afterwards would pass, and with OFF alone, code that always left it off would.
INSTANTIATE_TEST_SUITE_P(Modes, OffsetCancelHold, ::testing::Values("ON", "OFF"), torva::test::RowName());

using diagtest::Ramp;

// Many leaves here answer from the board and not from the last set: STAT OFF still reads 1, LPF N4
// reads N1, AMOF2 0.25 reads 0, and register 16 reads 0 after 255 was written to it.
TEST_F(DiagBoardsE2e, TheA3BoardAnswersItsDummyAndRefusesWhatItCannotTake) {
  // A query may carry a parameter: DCB:MEAS? takes the point to measure, and one missing from the
  // table, such as P7V, gives -224. A number out of range gives -222, whether it is set (OSC
  // 70000) or passed to a query (EXEC? 70000).
  Expect({
      {":DIAG:SERV:A3:BDID?", "+0"},
      {":DIAG:SERV:A3:BDID 3", nullptr, "-113"},
      {":DIAG:SERV:A3:DCB:SEL P3_3V;SEL P1_5V"},
      {":DIAG:SERV:A3:DCB:SEL?", nullptr, "-113"},
      {":DIAG:SERV:A3:DCB:SEL P7V", nullptr, "-224"},
      {":DIAG:SERV:A3:SEGT:AVER:STAT OFF;STAT?", "1"},
      {":DIAG:SERV:A3:DET:LPF N4;LPF?", "N1"},
      {":DIAG:SERV:A3:DET:OSC 70000", nullptr, "-222"},
      {":DIAG:SERV:A3:DET:AMOF2 0.25;AMOF2?", "+0.00000000000E+000"},
      {":DIAG:SERV:A3:DET:HDAT2:DATA?",
       "+0.00000000000E+000,+0.00000000000E+000,+0.00000000000E+000,+15,+15"},
      // The dummy board answers its preset as not done: the System error.
      {":DIAG:SERV:A3:DET:HDAT1:CLE;:DIAG:SERV:A3:RES", nullptr, "-310"},
      {":DIAG:SERV:A3:A32:CLOC:RES ON;RES?;:DIAG:SERV:A3:A32:CLOC:OUTP ON;OUTP?", "1;1"},
      {":DIAG:SERV:A3:A32:DCB:MEAS? P6V", "+0.00000000000E+000"},
      {":DIAG:SERV:A3:A32:DCB:MEAS? P7V", nullptr, "-224"},
      {":DIAG:SERV:A3:A31:DCB:MEAS? P2_5VH", "+0.00000000000E+000"},
      {":DIAG:SERV:A3:A31:TEMP:MEAS? CASE", "+0.00000000000E+000"},
      {":DIAG:SERV:A3:A31:DEB:FUNC:EXEC? 70000", nullptr, "-222"},
      {":DIAG:SERV:A3:A31:MEM:TRES;ZBT:TEST:MODE FILL;:DIAG:SERV:A3:A31:MEM:DDR:RES"},
      {":DIAG:SERV:A3:A31:MEM:ZBT:TEST:MODE?", "FILL"},
      {":DIAG:SERV:A3:A31:MEM:ZBT:TEST:COUN?", "+0,+0"},
      {":DIAG:SERV:A3:A31:MEM:DDR:WSEQ:STAT?", "+1024,+1,+0,+0,0"},
      {":DIAG:SERV:A3:A31:MEM:DDR:DEL? 3", "+0"},
      {":DIAG:SERV:A3:DREG 16,255"},
      {":DIAG:SERV:A3:DREG? 16", "+0"},
  });
}

// The decimation-table log is written to a file of the log folder only.
TEST_F(DiagBoardsE2e, TheA3DecimationLogTakesABareFileNameOnly) {
  // A path that climbs with ../, an absolute path and an empty name all end in -200 (execution
  // error), so the refusal comes from the command itself and not from the parameter's syntax.
  Expect({
      {":DIAG:SERV:A3:LOGD \"ddf_table.txt\""},
      {":DIAG:SERV:A3:LOGD \"../ddf_table.txt\"", nullptr, "-200"},
      {":DIAG:SERV:A3:LOGD \"/tmp/ddf_table.txt\"", nullptr, "-200"},
      {":DIAG:SERV:A3:LOGD \"\"", nullptr, "-200"},
      {":DIAG:SERV:A3:LOGD?", nullptr, "-113"},
  });
}

// A read of the memory answers as many samples as were asked, at most
// the 2048 the arrays hold; the start is set-only.
TEST_F(DiagBoardsE2e, TheA3ReadSequencerAnswersThePointsItRead) {
  // The ramp is kept in a local string because the rows hold only pointers into it.
  const std::string sixteen = Ramp(16);
  // The second start asks for 3000 samples, so the answer expected is the full 2048.
  const std::string full = Ramp(2048);
  // Each start must come before the reads that depend on it. Its second parameter is the number of
  // samples; the first, 0 or 5, does not alter the ramp expected back. RDAT and IDAT are
  // query-only, the reverse of STAR.
  Expect({
      {":DIAG:SERV:A3:A31:MEM:ZBT:RSEQ:STAR 0,16,OFF"},
      {":DIAG:SERV:A3:A31:MEM:ZBT:RSEQ:RDAT?", sixteen.c_str()},
      {":DIAG:SERV:A3:A31:MEM:ZBT:RSEQ:IDAT?", sixteen.c_str()},
      {":DIAG:SERV:A3:A31:MEM:DDR:RSEQ:STAR 5,3000,ON"},
      {":DIAG:SERV:A3:A31:MEM:DDR:RSEQ:RDAT?", full.c_str()},
      {":DIAG:SERV:A3:A31:MEM:DDR:RSEQ:STAR? 0,16,OFF", nullptr, "-113"},
      {":DIAG:SERV:A3:A31:MEM:ZBT:RSEQ:RDAT 1,2", nullptr, "-113"},
  });
}

// The service measurements of A3 hold the sweep in their own way: DC
// level and DC bus give the continuous mode back, the temperature only
// aborts, the debug function leaves it off.
class A3SweepHold : public DiagBoardsE2e, public ::testing::WithParamInterface<const char*> {};

// The debug function comes last because it leaves the continuous mode off; any row after it could
// no longer tell a restored mode from a lost one.
TEST_P(A3SweepHold, KeepsOrStopsTheContinuousModeAsEachMeasurementDoes) {
  const std::string mode = GetParam();
  const std::string set = ":INIT:PN:CONT " + mode;
  const char* state = mode == "ON" ? "1" : "0";
  // The final row expects a fixed 0, not the starting state, so only the ON run shows that the
  // debug function switches the mode off. The refused P9V must leave the mode as it was, like a
  // measurement that succeeds.
  Expect({
      {set.c_str()},
      {":DIAG:SERV:A3:A31:TEMP:MEAS? CASE", "+0.00000000000E+000"},
      {":INIT:PN:CONT?", state},
      {":DIAG:SERV:A3:DCM1?;DCM2?", "+0.00000000000E+000;+0.00000000000E+000"},
      {":INIT:PN:CONT?", state},
      {":DIAG:SERV:A3:A32:DCB:MEAS? P1_8V1", "+0.00000000000E+000"},
      {":INIT:PN:CONT?", state},
      {":DIAG:SERV:A3:A31:DCB:MEAS? P9V", nullptr, "-224"},
      {":INIT:PN:CONT?", state},
      {":DIAG:SERV:A3:A31:DEB:FUNC:EXEC? 3", "+0"},
      {":INIT:PN:CONT?", "0"},
  });
}

// Each mode runs as a test of its own, and the fixture's name keeps these runs apart from the
// OffsetCancelHold ones, which use the same prefix.
INSTANTIATE_TEST_SUITE_P(Modes, A3SweepHold, ::testing::Values("ON", "OFF"), torva::test::RowName());

}  // namespace
