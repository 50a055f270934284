// The simulated A4 board at the register level: what the model decodes
// from plain register writes and answers to reads.
#include <gtest/gtest.h>

#include "anapci/sim/a4_model.h"

namespace {

using AnapciSim::A4Model;
using AnapciSim::SimBoard;

class A4ModelTest : public ::testing::Test {
 protected:
  uint16_t Read(int reg) {
    // The seed shows up in a failed comparison if a read leaves the value unset.
    uint32_t value = 0xdead;
    EXPECT_EQ(board_.ReadRegister(kSlot, reg, &value), S_OK);
    return static_cast<uint16_t>(value);
  }
  void Write(int reg, uint16_t value) { EXPECT_EQ(board_.WriteRegister(kSlot, reg, value), S_OK); }

  static constexpr int kSlot = 3;
  SimBoard board_;
  A4Model& model_ = board_.InstallModel<A4Model>(kSlot);
};

TEST_F(A4ModelTest, RegisterZeroAnswersTheTypeCodeOverTheSlotsId) {
  EXPECT_EQ(Read(0), 0x08);
  model_.SetTypeCode(4);
  EXPECT_EQ(Read(0), 0x04);
  board_.SetBoard(kSlot, 0x38);
  EXPECT_EQ(Read(0), 0x38) << "another board in the slot drops the model";
}

TEST_F(A4ModelTest, LatchedRegistersTakeRegister0x40OnTheirRisingWrite) {
  Write(0x40, 1234);
  Write(0x11, 0);
  EXPECT_EQ(model_.Latched(0x11), 0);
  // The write of 0 before it makes this 1 a rising edge, which copies 1234 from register 0x40.
  Write(0x11, 1);
  EXPECT_EQ(model_.Latched(0x11), 1234);
  Write(0x40, 77);
  Write(0x31, 0);
  Write(0x31, 1);
  EXPECT_EQ(model_.Latched(0x31), 77);
  Write(0x40, 99);
  Write(0x31, 1);
  EXPECT_EQ(model_.Latched(0x31), 77) << "1 after 1 is no edge";
  EXPECT_EQ(model_.Latched(0x11), 1234) << "each register latches alone";
}

TEST_F(A4ModelTest, ASelectPatternLoadsItsDeviceWithTheByteReversedBack) {
  // 0x51 holds the data until a select pattern in 0x50 loads it; 0x80 reversed is 0x01. The later
  // 0xFF with 0x13 waiting leaves that device alone.
  Write(0x51, 0x80);
  Write(0x50, 0x3FDF);
  Write(0x50, 0xFF);
  Write(0x51, 0x13);
  Write(0x50, 0xFF);
  EXPECT_EQ(model_.Device(0x3FDF), 0x01);
  EXPECT_EQ(model_.Device(0x1FEF), -1) << "0xFF selects nothing";
}

TEST_F(A4ModelTest, ThePretunePortTakesTwentyFourBitFramesAndAnswersReads) {
  // Shifts a frame in, highest bit first: bit 0 carries the data, bit 2 is the clock that rises
  // once the data stands, and a pulse on bit 1 ends the frame.
  auto clock = [this](uint32_t frame, int bits) {
    Write(5, 0);
    for (int i = bits - 1; i >= 0; --i) {
      const auto bit = static_cast<uint16_t>(frame >> i & 1);
      Write(5, bit);
      Write(5, bit | 4);
    }
    Write(5, 2);
    Write(5, 0);
  };
  // The frame is 0xBEEF24: sixteen data bits, then the part number 9 above two 0 bits.
  clock(0xBEEF << 8 | 9 << 2, 24);
  EXPECT_EQ(model_.PretunePart(9), 0xBEEF);
  // Low bits 01 ask for a read, so eight bits are enough; the sixteen data bits are then clocked
  // out of bit 0, highest first.
  clock(9 << 2 | 1, 8);
  uint16_t value = 0;
  for (int i = 15; i >= 0; --i) {
    Write(5, 4);
    Write(5, 0);
    value = static_cast<uint16_t>(value | (Read(5) & 1) << i);
  }
  EXPECT_EQ(value, 0xBEEF);
  clock(0x1234 << 8 | 9 << 2 | 2, 24);
  EXPECT_EQ(model_.PretunePart(9), 0xBEEF) << "a frame not ending in two 0 bits writes nothing";
}

TEST_F(A4ModelTest, StatusAndLatchBitsFollowTheKnobs) {
  EXPECT_EQ(Read(0x70), 0x05) << "reference present, VCXO locked, sampler locked";
  board_.SetRegister(kSlot, 0x03, 0x20);
  EXPECT_EQ(Read(0x03), 0x20);
  model_.SetStatus({.refPresent = false, .refLocked = false, .vcxoLocked = false, .loLocked = false,
                    .samplerLocked = false});
  EXPECT_EQ(Read(0x70), 0x02);
  // The cleared status adds bits 0 and 1 to the 0x20 stored in the register: 0x20 | 0x03.
  EXPECT_EQ(Read(0x03), 0x23);
}

TEST_F(A4ModelTest, TheCounterIsFrozenWhileRegister0xA4Is0) {
  model_.SetCounter(0x1111222233334444ull);
  Write(0xA4, 0);
  model_.SetCounter(0x5555666677778888ull);
  // The 64-bit count is read as 16-bit words, lowest at 0xA0 and highest at 0xA3. Both reads give
  // the first count although a second was set after the freeze.
  EXPECT_EQ(Read(0xA0), 0x4444);
  EXPECT_EQ(Read(0xA3), 0x1111);
  Write(0xA4, 1);
  EXPECT_EQ(Read(0xA0), 0x8888);
  EXPECT_EQ(Read(0xA2), 0x6666);
}

}  // namespace
