// The A4 handler's register work over the simulated A4 board: bit fields,
// status and lock, monitor buses, the preset, the counter and the ALC
// calibration in the board's EEPROM.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "a4_board.h"
#include "hw/analog/a21dsp/AnlgEventQueue.h"
#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "testing/row_names.h"

namespace {

using torva::test::A4Board;

constexpr int kRefReg = 0x10;
constexpr int kPllReg = 0x12;
constexpr HRESULT kChecksumError = static_cast<HRESULT>(0x80004010u);
const std::array<uint16_t, 10> kDefaultLevels = {80, 80, 80, 80, 80, 140, 140, 140, 140, 80};

std::array<uint16_t, 10> Levels(CA4DspCtrl& h) {
  std::array<uint16_t, 10> levels{};
  EXPECT_EQ(h.GetAlcCalData(10, levels.data()), ANA_S_OK);
  return levels;
}

std::vector<uint32_t> QueuedEvents(torva::test::A4Board& a4) {
  AnlgEventQueue* queue = &a4.Sim().Parts().EventQueue();
  std::vector<uint32_t> words;
  for (uint32_t w = 0; queue->Pop(w);) words.push_back(w);
  return words;
}

// ---- reference select and the VCXO PLL bits ------------------------------------------

struct RefSelectCase {
  int select;
  uint16_t bits;
  int readBack;
};

class A4RefSelectTest : public ::testing::TestWithParam<RefSelectCase> {};

TEST_P(A4RefSelectTest, WritesBitsTwoAndThreeOfRegister0x10AndReadsThemBack) {
  A4Board a4;
  const RefSelectCase& c = GetParam();
  a4.Board().SetRegister(a4.Slot(), kRefReg, 0x73);
  ASSERT_EQ(a4.Handler().SetRefSelect(c.select), ANA_S_OK);
  EXPECT_EQ(a4.Reg(kRefReg), (0x73 & ~0x0c) | c.bits) << "the other bits are kept";
  int back = -1;
  EXPECT_EQ(a4.Handler().GetRefSelect(&back), S_OK);
  EXPECT_EQ(back, c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Rows, A4RefSelectTest,
                         ::testing::Values(RefSelectCase{0, 0, 0}, RefSelectCase{1, 4, 1}, RefSelectCase{2, 8, 2},
                                           RefSelectCase{3, 12, 3}, RefSelectCase{7, 12, 3},
                                           RefSelectCase{-1, 12, 3}), torva::test::RowName());

struct PllBwCase {
  int value;
  uint16_t bit1;
  int readBack;
};

class A4PllBwTest : public ::testing::TestWithParam<PllBwCase> {};

TEST_P(A4PllBwTest, OneClearsBitOneAndAnythingElseSetsIt) {
  A4Board a4;
  const PllBwCase& c = GetParam();
  a4.Board().SetRegister(a4.Slot(), kPllReg, 0x05);
  ASSERT_EQ(a4.Handler().SetPllBw(c.value), ANA_S_OK);
  EXPECT_EQ(a4.Reg(kPllReg), 0x05 | c.bit1);
  int back = -1;
  EXPECT_EQ(a4.Handler().GetPllBw(&back), S_OK);
  EXPECT_EQ(back, c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Rows, A4PllBwTest,
                         ::testing::Values(PllBwCase{1, 0, 1}, PllBwCase{0, 2, 0}, PllBwCase{2, 2, 0}),
                         torva::test::RowName());

// A one-bit setting: its register, its bit, whether the bit holds the
// inverse, and the pair of handlers.
struct BitCase {
  const char* name;
  int reg;
  uint16_t bit;
  bool inverted;
  AnaHw::Status (CA4DspCtrl::*set)(bool);
  AnaHw::Status (CA4DspCtrl::*get)(bool*);
};

class A4BitTest : public ::testing::TestWithParam<BitCase> {};

TEST_P(A4BitTest, SetsItsBitAloneAndReadsItBackFromTheBoard) {
  A4Board a4;
  const BitCase& c = GetParam();
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    a4.Board().SetRegister(a4.Slot(), c.reg, on != c.inverted ? 0 : 0xff);
    ASSERT_EQ((a4.Handler().*c.set)(on), ANA_S_OK);
    const uint16_t expected = on != c.inverted ? c.bit : static_cast<uint16_t>(0xff & ~c.bit);
    EXPECT_EQ(a4.Reg(c.reg), expected);
    bool back = !on;
    EXPECT_EQ((a4.Handler().*c.get)(&back), S_OK);
    EXPECT_EQ(back, on);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A4BitTest,
    ::testing::Values(BitCase{"ExtRef", kRefReg, 0x01, false, &CA4DspCtrl::SetExtRef, &CA4DspCtrl::GetExtRef},
                      BitCase{"I2Ref", kRefReg, 0x02, false, &CA4DspCtrl::SetI2Ref, &CA4DspCtrl::GetI2Ref},
                      BitCase{"IntA1", kRefReg, 0x20, false, &CA4DspCtrl::SetIntA1, &CA4DspCtrl::GetIntA1},
                      BitCase{"IntOut", kRefReg, 0x40, false, &CA4DspCtrl::SetIntOut, &CA4DspCtrl::GetIntOut},
                      BitCase{"PllInteg", kPllReg, 0x01, true, &CA4DspCtrl::SetPllInteg, &CA4DspCtrl::GetPllInteg},
                      BitCase{"EfcShift", kPllReg, 0x04, false, &CA4DspCtrl::SetEfcShift, &CA4DspCtrl::GetEfcShift}),
    [](const ::testing::TestParamInfo<BitCase>& row) { return std::string(row.param.name); });

// ---- channel select, status and lock ------------------------------------------------------

TEST(A4Handler, SelectChannelWritesTheObjectsOwnRegisterAndRefusesAThirdChannel) {
  A4Board a4;
  ASSERT_EQ(a4.Handler().SelectChannel(1), ANA_S_OK);
  EXPECT_EQ(a4.Writes(0x08), std::vector<uint16_t>{1});
  int selected = -1;
  EXPECT_EQ(a4.Handler().GetSelectedChannel(&selected), S_OK);
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(a4.Board().WritesTo(3, 0x08).empty()) << "the other channel's board is not touched";

  a4.Board().ClearAccessLog();
  EXPECT_EQ(a4.Handler().SelectChannel(2), ANA_E_FAIL);
  EXPECT_EQ(a4.Handler().SelectChannel(-1), ANA_E_FAIL);
  EXPECT_TRUE(a4.Writes(0x08).empty());
  EXPECT_EQ(a4.Handler().GetSelectedChannel(&selected), S_OK);
  EXPECT_EQ(selected, 1);
}

TEST(A4Handler, TheStatusWordGathersBothLatchRegisters) {
  A4Board a4;
  a4.Board().SetRegister(a4.Slot(), 0x03, 0x6F);
  a4.Board().SetRegister(a4.Slot(), 0x91, 3);
  int status = 0;
  ASSERT_EQ(a4.Handler().GetStatus(&status), ANA_S_OK);
  EXPECT_EQ(status, 0xF0F);

  a4.Board().SetRegister(a4.Slot(), 0x03, 0x90);
  a4.Board().SetRegister(a4.Slot(), 0x91, 0);
  EXPECT_EQ(a4.Handler().GetStatus(&status), S_OK);
  EXPECT_EQ(status, 0) << "bits 4 and 7 of 0x03 are not part of it";
}

TEST(A4Handler, ClearStatusKeepsTheChannelsLatchBits) {
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    A4Board a4(channel);
    a4.Board().SetRegister(a4.Slot(), 0x03, 0xFF);
    ASSERT_EQ(a4.Handler().ClearStatus(), ANA_S_OK);
    EXPECT_EQ(a4.Writes(0x91), std::vector<uint16_t>{0});
    EXPECT_EQ(a4.Writes(0x03), std::vector<uint16_t>{static_cast<uint16_t>(channel == 0 ? 0x21 : 0x2D)});
  }
}

TEST(A4Handler, ALostLocalOscillatorIsReportedAndRaised) {
  A4Board a4;
  QueuedEvents(a4);
  EXPECT_EQ(a4.Handler().CheckLocalLock(), ANA_S_OK);
  EXPECT_TRUE(QueuedEvents(a4).empty());
  a4.Model().SetStatus({.loLocked = false});
  EXPECT_EQ(a4.Handler().CheckLocalLock(), AnaHw::kEventLocalUnlocked);
  EXPECT_EQ(QueuedEvents(a4), std::vector<uint32_t>{0x4310});
}

// ---- monitor buses ----------------------------------------------------------------------

struct DcBusCase {
  int code;
  uint16_t nibbleA;
  uint16_t nibbleB;
};

class A4DcBusTest : public ::testing::TestWithParam<DcBusCase> {};

TEST_P(A4DcBusTest, SelectsBothMultiplexersAndReadsTheCodeBack) {
  A4Board a4;
  const DcBusCase& c = GetParam();
  EXPECT_EQ(a4.Handler().SetFBus(3), S_OK);
  ASSERT_EQ(a4.Handler().SetDcBus(c.code), ANA_S_OK);
  EXPECT_EQ(a4.Reg(0x60), 0x70 | c.nibbleA) << "the F bus bits stay";
  EXPECT_EQ(a4.Model().Device(0x07FB) & 0x0f, c.nibbleB);
  int back = 0;
  EXPECT_EQ(a4.Handler().GetDcBus(&back), S_OK);
  EXPECT_EQ(back, c.code);
}

INSTANTIATE_TEST_SUITE_P(Rows, A4DcBusTest,
                         ::testing::Values(DcBusCase{0x4000, 0, 0}, DcBusCase{0x4001, 1, 0}, DcBusCase{0x4005, 11, 0},
                                           DcBusCase{0x4006, 9, 1}, DcBusCase{0x400A, 9, 9},
                                           DcBusCase{0x400D, 9, 15}), torva::test::RowName());

TEST(A4Handler, ValuesOutsideTheBusTablesFailAndWriteNothing) {
  A4Board a4;
  EXPECT_EQ(a4.Handler().SetDcBus(0x4003), S_OK);
  a4.Board().ClearAccessLog();
  for (int code : {0x3FFF, 0x400E, 0x2000, -1}) EXPECT_EQ(a4.Handler().SetDcBus(code), ANA_E_FAIL) << code;
  for (int select : {-1, 4, 7}) EXPECT_EQ(a4.Handler().SetFBus(select), ANA_E_FAIL) << select;
  EXPECT_TRUE(a4.WriteLog().empty());
  int code = 0;
  EXPECT_EQ(a4.Handler().GetDcBus(&code), S_OK);
  EXPECT_EQ(code, 0x4003);
}

TEST(A4Handler, TheFBusTakesBitsFourToSix) {
  A4Board a4;
  const uint16_t bits[4] = {0x00, 0x10, 0x30, 0x70};
  for (int select = 0; select < 4; ++select) {
    ASSERT_EQ(a4.Handler().SetFBus(select), ANA_S_OK);
    EXPECT_EQ(a4.Reg(0x60) & 0x70, bits[select]);
    int back = -1;
    EXPECT_EQ(a4.Handler().GetFBus(&back), S_OK);
    EXPECT_EQ(back, select);
  }
}

// ---- preset, registers by index, counter ---------------------------------------------------

struct PresetCase {
  int channel;
  uint16_t typeCode;
  uint16_t refReg;
};

class A4PresetTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(A4PresetTest, BringsTheBoardToItsPresetValues) {
  const PresetCase& c = GetParam();
  A4Board a4(c.channel);
  a4.Model().SetTypeCode(c.typeCode);
  EXPECT_EQ(a4.Handler().Initialize(a4.Slot()), S_OK);
  ASSERT_EQ(a4.Handler().PresetRegisters(), ANA_S_OK);
  EXPECT_EQ(a4.Reg(0x10), c.refReg);
  EXPECT_EQ(a4.Reg(0x08), c.channel);
  EXPECT_EQ(a4.Reg(0x83), 1);
  EXPECT_EQ(a4.Reg(0x30), 0x40);
  EXPECT_EQ(a4.Model().Latched(0x31), 2048);
  EXPECT_EQ(a4.Model().Latched(0x11), 1310) << "the normal REFADJ word";
  const uint16_t parallel[] = {3, 15, 0, 33128, 515};
  for (int reg = 0; reg < 5; ++reg) EXPECT_EQ(a4.Reg(0xC0 + reg), parallel[reg]) << reg;
  EXPECT_EQ(a4.Reg(0xC9), 7);
  EXPECT_EQ(a4.Reg(0xCD), 1);
  EXPECT_EQ(a4.Model().PretunePart(1), 1);
  EXPECT_EQ(a4.Model().PretunePart(3), 33128);
  EXPECT_EQ(a4.Model().PretunePart(10), 0x8000);
  EXPECT_EQ(a4.Model().Device(0x0FF7), 0xAA);
  EXPECT_EQ(a4.Reg(0xA4), 1) << "the counter runs";
}

INSTANTIATE_TEST_SUITE_P(Rows, A4PresetTest,
                         ::testing::Values(PresetCase{0, 8, 0}, PresetCase{1, 8, 0x60}, PresetCase{0, 4, 1}),
                         torva::test::RowName());

TEST(A4Handler, PresetReloadsTheAlcLevelsAndPostsAFailedLoad) {
  A4Board a4;
  QueuedEvents(a4);
  const std::array<uint16_t, 10> mine = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(a4.Handler().SetAlcCalData(10, mine.data()), S_OK);
  ASSERT_EQ(a4.Handler().PresetRegisters(), ANA_S_OK);
  EXPECT_EQ(Levels(a4.Handler()), kDefaultLevels) << "an empty EEPROM does not check out";
  EXPECT_EQ(QueuedEvents(a4), std::vector<uint32_t>{static_cast<uint32_t>(kChecksumError)});
}

TEST(A4Handler, RegistersByIndexFollowTheirKind) {
  A4Board a4;
  CA4DspCtrl& h = a4.Handler();
  EXPECT_EQ(h.WriteRegByIndex(28, 1), ANA_E_FAIL);
  EXPECT_EQ(h.WriteRegByIndex(-1, 1), ANA_E_FAIL);
  uint16_t value = 7;
  EXPECT_EQ(h.ReadRegByIndex(28, &value), ANA_E_FAIL);

  ASSERT_EQ(h.WriteRegByIndex(0, 0x55), ANA_S_OK);
  EXPECT_TRUE(a4.WriteLog().empty()) << "a read-only register keeps the write in its shadow";
  EXPECT_EQ(h.Reg(0).GetShadow(), 0x55);
  EXPECT_EQ(h.ReadRegByIndex(0, &value), S_OK);
  EXPECT_EQ(value, 8) << "and reads the board";

  ASSERT_EQ(h.WriteRegByIndex(10, 1234), ANA_S_OK);
  EXPECT_EQ(a4.WriteLog(), (std::vector<std::pair<int, uint16_t>>{{0x40, 1234}, {0x31, 0}, {0x31, 1}}));
  a4.Board().ClearAccessLog();
  EXPECT_EQ(h.ReadRegByIndex(10, &value), S_OK);
  EXPECT_EQ(value, 1234);
  EXPECT_TRUE(a4.Board().AccessLog().empty()) << "a latched register answers its shadow";
}

TEST(A4Handler, TheCounterIsFrozenWhileItsFourWordsAreRead) {
  A4Board a4;
  a4.Model().SetCounter(0x0123456789ABCDEFull);
  uint32_t high = 0;
  uint32_t low = 0;
  ASSERT_EQ(a4.Handler().ReadCounter(&high, &low), ANA_S_OK);
  EXPECT_EQ(high, 0x01234567u);
  EXPECT_EQ(low, 0x89ABCDEFu);
  EXPECT_EQ(a4.Writes(0xA4), (std::vector<uint16_t>{0, 1}));
}

TEST(A4Handler, TheTuningDacFollowsReferenceShiftAndTemperature) {
  A4Board a4;
  CA4DspCtrl& h = a4.Handler();
  const double config[14] = {10, 0, 0, 0, 0, 1, 100, 101, 102, 200, 201, 202, 2, 1};
  ASSERT_EQ(h.SetConfig(14, config), ANA_S_OK);
  struct Step {
    bool shift;
    double celsius;
    uint16_t word;
  };
  for (const Step& s : {Step{false, 25, 100}, Step{false, 10, 101}, Step{false, 40, 102}, Step{true, 40, 202},
                        Step{true, 15.9, 201}, Step{true, 36, 200}}) {
    EXPECT_EQ(h.SetRefMode(s.shift), S_OK);
    EXPECT_EQ(h.SetTemperature(s.celsius), S_OK);
    EXPECT_EQ(a4.Model().Latched(0x11), s.word) << s.shift << " " << s.celsius;
  }
  const double noCorrection[14] = {10, 0, 0, 0, 0, 1, 100, 101, 102, 200, 201, 202, 2, 0};
  EXPECT_EQ(h.SetConfig(14, noCorrection), S_OK);
  EXPECT_EQ(h.SetTemperature(10), S_OK);
  EXPECT_EQ(a4.Model().Latched(0x11), 200);
}

// ---- the ALC calibration in the EEPROM ----------------------------------------------------

TEST(A4Eeprom, StoredLevelsComeBackThroughTheBoardsEeprom) {
  A4Board a4;
  CA4DspCtrl& h = a4.Handler();
  const std::array<uint16_t, 10> mine = {11, 22, 33, 44, 55, 66, 77, 88, 99, 255};
  ASSERT_EQ(h.SetAlcCalData(10, mine.data()), ANA_S_OK);
  ASSERT_EQ(h.StoreAlcCalData(), ANA_S_OK);
  EXPECT_EQ(a4.Model().EepromWord(0), 1);
  EXPECT_EQ(a4.Model().EepromWord(4), 11);
  EXPECT_EQ(a4.Model().EepromWord(13), 255);
  EXPECT_EQ(a4.Model().EepromWord(31), (1 + 1 + 11 + 22 + 33 + 44 + 55 + 66 + 77 + 88 + 99 + 255) & 0xffff);

  const std::array<uint16_t, 10> other = {};
  EXPECT_EQ(h.SetAlcCalData(10, other.data()), S_OK);
  ASSERT_EQ(h.LoadAlcCalData(), ANA_S_OK);
  EXPECT_EQ(Levels(h), mine);
}

TEST(A4Eeprom, ABlockWithABadChecksumLeavesTheDefaults) {
  A4Board a4;
  unsigned sum = 1;
  for (int i = 0; i < 31; ++i) {
    const auto word = static_cast<uint16_t>(i < 14 ? 100 + i : 0);
    a4.Model().SetEepromWord(i, word);
    sum += word;
  }
  a4.Model().SetEepromWord(31, static_cast<uint16_t>(sum + 1));
  const std::array<uint16_t, 10> mine = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(a4.Handler().SetAlcCalData(10, mine.data()), S_OK);
  EXPECT_EQ(a4.Handler().LoadAlcCalData(), kChecksumError);
  EXPECT_EQ(Levels(a4.Handler()), kDefaultLevels);

  a4.Model().SetEepromWord(31, static_cast<uint16_t>(sum));
  EXPECT_EQ(a4.Handler().LoadAlcCalData(), ANA_S_OK);
  EXPECT_EQ(Levels(a4.Handler())[0], 104);
}

TEST(A4Eeprom, AWordThatNeverGetsReadyEndsTheWriteWhichStillDisablesWriting) {
  A4Board a4;
  a4.Model().SetEepromNeverReady(11);
  const uint16_t words[3] = {0x1111, 0x2222, 0x3333};
  EXPECT_EQ(a4.Handler().EepromWrite(10, 3, words), ANA_E_FAIL);
  EXPECT_EQ(a4.Model().EepromCommands(), (std::vector<std::string>{"EWEN", "WRITE 10", "WRITE 11", "EWDS"}));
  EXPECT_EQ(a4.Model().EepromWord(10), 0x1111);
  EXPECT_EQ(a4.Model().EepromWord(12), 0);

  uint16_t back[2] = {};
  ASSERT_EQ(a4.Handler().EepromRead(10, 2, back), ANA_S_OK);
  EXPECT_EQ(back[0], 0x1111);
  EXPECT_EQ(back[1], 0);
}

// A board read for days keeps a bounded record of its EEPROM commands:
// the newest ones.
TEST(A4Eeprom, TheModelKeepsOnlyTheNewestCommands) {
  A4Board a4;
  constexpr uint16_t kWords = 1000;
  std::vector<uint16_t> words(kWords);
  ASSERT_EQ(a4.Handler().EepromRead(0, kWords, words.data()), ANA_S_OK);
  const std::vector<std::string> commands = a4.Model().EepromCommands();
  ASSERT_EQ(commands.size(), AnapciSim::A4Model::kEepromLogLimit);
  EXPECT_EQ(commands.front(), "READ " + std::to_string(kWords - AnapciSim::A4Model::kEepromLogLimit));
  EXPECT_EQ(commands.back(), "READ " + std::to_string(kWords - 1));
}

TEST(A4Eeprom, AStoreThatCannotWriteFailsWithTheWritesStatus) {
  A4Board a4;
  a4.Model().SetEepromNeverReady(0);
  EXPECT_EQ(a4.Handler().StoreAlcCalData(), ANA_E_FAIL);
  EXPECT_EQ(a4.Model().EepromCommands().back(), "EWDS");
}

}  // namespace
