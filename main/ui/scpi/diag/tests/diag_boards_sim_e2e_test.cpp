// The board service subtrees of the real program on the simulated board
// server (no "-s"): the real controllers drive the simulated boards, so the
// refusals that come from a controller show (the A1 attenuator steps, the
// A6 dividers, the ALC calibration data) and what one command writes to a
// board another reads back.
#include <gtest/gtest.h>

#include <string>

#include "real_answers.h"
#include "testing/program_fixtures.h"
#include "testing/row_names.h"
#include "testing/torva_program.h"

namespace {

using torva::test::Boards;

using diagtest::Reals;

class DiagBoardsOnSimulatedBoards : public torva::test::ProgramSuite {
 protected:
  // The sweep the program starts at power-on programs the A4 LO, which
  // rewrites register 81 (the ALC latch) at every point now that the
  // simulated boards measure: the board tests run with no sweep.
  static void SetUpTestSuite() {
    StartProgram(torva::test::kSocketOn, {}, Boards::kSimulatedBoards);
    ASSERT_EQ(Session().Ask(":INIT:PN:CONT OFF;:ABOR;*OPC?"), "+1");
  }

  // The A4 board's ALC output states are one serially loaded latch, two
  // bits per loop (OPEN 2, CLOSE 0, HOLD 1); the board's serial data
  // register keeps the last byte shifted out, bit-reversed, so it shows
  // the latch right after the state of the 4F loop is set.
  int AlcLatch(const char* state) {
    const int shifted = static_cast<int>(
        Number(std::string(":DIAG:SERV:A4:CHAN1:ALC:ALC_4F:OUTS ") + state + ";:DIAG:SERV:AREG? 2,81"));
    int latch = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (shifted & (1 << bit)) latch |= 0x80 >> bit;
    return latch;
  }
};

TEST_F(DiagBoardsOnSimulatedBoards, TheA1AttenuatorTakesOnlyItsStepsAndClipsAtItsTop) {
  Expect({
      {":DIAG:SERV:A1:CHAN2:ATT 12", nullptr, "-224"},
      {":DIAG:SERV:A1:CHAN2:ATT 40;ATT?", "+35"},
  });
}

TEST_F(DiagBoardsOnSimulatedBoards, TheA6DividersRefuseWhatTheBoardCannotDivide) {
  Expect({
      {":DIAG:SERV:A6:CHAN1:RF:DIV:LOW 3"},
      {":DIAG:SERV:A6:CHAN1:RF:DIV:LOW 31", nullptr, "-224"},
      {":DIAG:SERV:A6:CHAN1:RF:DIV:LOW 200"},
      {":DIAG:SERV:A6:CHAN1:RF:DIV:HIGH 40", nullptr, "-224"},
      {":DIAG:SERV:A6:CHAN1:RF:DIV:HIGH 48"},
  });
}

// Each memory keeps the samples of its own read sequencer.
TEST_F(DiagBoardsOnSimulatedBoards, AZbtReadLeavesTheDdrArrays) {
  Expect({{":DIAG:SERV:A3:A31:MEM:DDR:RSEQ:STAR 0,8,OFF"}});
  const std::string ddr = Ask(":DIAG:SERV:A3:A31:MEM:DDR:RSEQ:RDAT?");
  ASSERT_FALSE(ddr.empty());
  Expect({
      // The simulated board refuses the ZBT read: the System error.
      {":DIAG:SERV:A3:A31:MEM:ZBT:RSEQ:STAR 0,16,OFF", nullptr, "-310"},
      {":DIAG:SERV:A3:A31:MEM:DDR:RSEQ:RDAT?", ddr.c_str()},
  });
}

// The A3 board's DSP runs once the board has started from its firmware
// set: a DSP register written through the service command reads back.
TEST_F(DiagBoardsOnSimulatedBoards, AnA3DspRegisterReadsBackWhatWasWritten) {
  Expect({
      {":DIAG:SERV:A3:DREG 16,255"},
      {":DIAG:SERV:A3:DREG? 16", "+255"},
      {":DIAG:SERV:A3:DREG 16,4660;DREG? 16", "+4660"},
  });
}

// A register write names slot 1 to 7, address 0 to 255 and a 16-bit word:
// anything else is -222 and writes nothing, not even to the nearest
// register (a clipped address or slot is another register). A fraction
// rounds to the nearest whole number.
TEST_F(DiagBoardsOnSimulatedBoards, ARegisterWriteOutsideTheBoardsRangesWritesNothing) {
  Expect({
      {":DIAG:SERV:AREG 1,255,4660;:DIAG:SERV:AREG 6,255,22136"},
      {":DIAG:SERV:AREG 6,256,11111", nullptr, "-222"},
      {":DIAG:SERV:AREG 6,-1,11111", nullptr, "-222"},
      {":DIAG:SERV:AREG 0,255,11111", nullptr, "-222"},
      {":DIAG:SERV:AREG 8,255,11111", nullptr, "-222"},
      {":DIAG:SERV:AREG 6,255,-1", nullptr, "-222"},
      {":DIAG:SERV:AREG 6,255,65536", nullptr, "-222"},
      {":DIAG:SERV:AREG 1,255,65535.6", nullptr, "-222"},
      {":DIAG:SERV:AREG? 6,256", nullptr, "-222"},
      {":DIAG:SERV:AREG? 0,255", nullptr, "-222"},
      {":DIAG:SERV:AREG? 1,255;:DIAG:SERV:AREG? 6,255", "+4660;+22136"},
      {":DIAG:SERV:AREG 6,254.6,65535;:DIAG:SERV:AREG? 6,255", "+65535"},
      {":DIAG:SERV:AREG 1,255,0.4;:DIAG:SERV:AREG? 1,255", "+0"},
      // Slot 7 is in range but has no board: nothing to write, a read is 0.
      {":DIAG:SERV:AREG 7,4,12;:DIAG:SERV:AREG? 7,4", "+0"},
  });
}

TEST_F(DiagBoardsOnSimulatedBoards, AnAlcOutputStateChangesOnlyTheBitsOfItsLoop) {
  const int open = AlcLatch("OPEN");
  EXPECT_EQ(open & 0x30, 0x20);
  EXPECT_EQ(AlcLatch("HOLD"), (open & ~0x30) | 0x10);
  EXPECT_EQ(AlcLatch("CLOSE"), open & ~0x30);
  EXPECT_EQ(AlcLatch("OPEN"), open);
}

// An A2 DC-bus source chosen by name reaches the A2 board (slot 6) as the
// value of its register 8 through the controller, the DSP command and its
// host execution.
struct A2DcBusCase {
  const char* choice;
  const char* register8;
};

class A2DcBusOnSimulatedBoards : public DiagBoardsOnSimulatedBoards,
                                 public ::testing::WithParamInterface<A2DcBusCase> {};

TEST_P(A2DcBusOnSimulatedBoards, TheChosenSourceSetsRegisterEight) {
  const A2DcBusCase& c = GetParam();
  const std::string select = std::string(":DIAG:SERV:A2:DCB:SEL ") + c.choice + ";:DIAG:SERV:AREG? 6,8";
  Expect({{select.c_str(), c.register8}});
}

INSTANTIATE_TEST_SUITE_P(Rows, A2DcBusOnSimulatedBoards,
                         ::testing::Values(A2DcBusCase{"ICON", "+1"}, A2DcBusCase{"VCOFfset", "+9"},
                                           A2DcBusCase{"AGND", "+11"}, A2DcBusCase{"F3P20", "+159"},
                                           A2DcBusCase{"P05V", "+255"}, A2DcBusCase{"OFF", "+0"}),
                         torva::test::RowName());

TEST_F(DiagBoardsOnSimulatedBoards, AnA2DcBusSourceOutsideTheTableIsRefusedAndChangesNothing) {
  Expect({
      {":DIAG:SERV:A2:DCB:SEL P10V;:DIAG:SERV:AREG? 6,8", "+191"},
      {":DIAG:SERV:A2:DCB:SEL P15V", nullptr, "-224"},
      {":DIAG:SERV:AREG? 6,8", "+191"},
  });
}

TEST_F(DiagBoardsOnSimulatedBoards, TheAlcAdjustDacIsClippedToEightBits) {
  Expect({{":DIAG:SERV:A4:CHAN1:ALC:ALC_F:ADJ 300;ADJ?", "+255"}});
}

// Values are truncated, then the board takes 0 … 255 only; a board whose
// EEPROM holds no valid record answers the defaults and reports 75.
TEST_F(DiagBoardsOnSimulatedBoards, TheAlcCalibrationDataAreStoredTruncatedAndRecalled) {
  const std::string kDefaults = Reals({80, 80, 80, 80, 80, 140, 140, 140, 140, 80});
  const std::string kStored = Reals({0, 1, 2, 3, 4, 5, 6, 7, 8, 255});
  Expect({
      {":DIAG:SERV:A4:CHAN2:ALC:CALD?", kDefaults.c_str(), "+75"},
      {":DIAG:SERV:A4:CHAN1:ALC:CALD 0.9,1,2,3,4,5,6,7,8,255.9;CALD?", kStored.c_str()},
      {":DIAG:SERV:A4:CHAN1:ALC:CALD 256,1,2,3,4,5,6,7,8,9", nullptr, "-224"},
      {":DIAG:SERV:A4:CHAN1:ALC:CALD?", kStored.c_str()},
  });
}

}  // namespace
