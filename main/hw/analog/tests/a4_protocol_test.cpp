// The A4 handler's ways to its board: the serial port of the pretune part,
// the serially loaded device registers, latched registers and the 16.48
// ratio word of the synthesizer parts, as the simulated board decodes them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "a4_board.h"

namespace {

using torva::test::A4Board;
using Writes = std::vector<std::pair<int, uint16_t>>;

// The port writes of a frame, most significant bit first, then latch.
std::vector<uint16_t> FrameWrites(uint32_t frame, int bits) {
  std::vector<uint16_t> w{0};
  for (int i = bits - 1; i >= 0; --i) {
    const auto bit = static_cast<uint16_t>(frame >> i & 1);
    w.push_back(bit);
    w.push_back(bit | 4);
  }
  w.push_back(2);
  w.push_back(0);
  return w;
}

TEST(A4Serial, AWriteClocksValueRegisterAndTwoZeroBitsIntoThePretunePart) {
  A4Board a4;
  a4.Handler().SerialWrite(5, 16, 0x1234);
  EXPECT_EQ(a4.Writes(5), FrameWrites(0x123440, 24));
  EXPECT_EQ(a4.Model().PretunePart(16), 0x1234);
  a4.Handler().SerialWrite(5, 64 + 3, 0xBEEF);
  EXPECT_EQ(a4.Model().PretunePart(3), 0xBEEF) << "the part register is taken modulo 64";
}

TEST(A4Serial, AReadClocksItsCommandAndShiftsSixteenBitsIn) {
  A4Board a4;
  a4.Handler().SerialWrite(5, 40, 0xA5C3);
  a4.Board().ClearAccessLog();
  EXPECT_EQ(a4.Handler().SerialRead(5, 40), 0xA5C3);
  std::vector<uint16_t> expected = FrameWrites(40 << 2 | 1, 8);
  for (int i = 0; i < 16; ++i) {
    expected.push_back(4);
    expected.push_back(0);
  }
  EXPECT_EQ(a4.Writes(5), expected);
  EXPECT_EQ(a4.Handler().SerialPart().ReadReg(16), 0) << "through the part interface";
}

TEST(A4Serial, ADeviceRegisterSendsItsByteReversedThenItsSelectPattern) {
  A4Board a4;
  a4.Handler().Reg(AnaHw::A4Reg::kFilter).Write(0x01);
  EXPECT_EQ(a4.WriteLog(), (Writes{{0x51, 0x80}, {0x50, 0x3FDF}, {0x50, 0xFF}}));
  EXPECT_EQ(a4.Model().Device(0x3FDF), 0x01);
  a4.Board().ClearAccessLog();
  a4.Handler().Reg(AnaHw::A4Reg::kPath).Write(0x1C8);
  EXPECT_EQ(a4.WriteLog(), (Writes{{0x51, 0x13}, {0x50, 0x1FEF}, {0x50, 0xFF}})) << "the low byte only";
  EXPECT_EQ(a4.Handler().Reg(AnaHw::A4Reg::kPath).Read(), 0x1C8) << "the shadow keeps the value";
}

TEST(A4Serial, ALatchedRegisterGoesThroughRegister0x40) {
  A4Board a4;
  a4.Handler().Reg(AnaHw::A4Reg::kTuneDac).Write(3000);
  EXPECT_EQ(a4.WriteLog(), (Writes{{0x40, 3000}, {0x11, 0}, {0x11, 1}}));
  EXPECT_EQ(a4.Model().Latched(0x11), 3000);
}

TEST(A4Serial, TheAlcDacLoadsEveryOutputOnTheLoadPulse) {
  A4Board a4;
  CA4DspCtrl& h = a4.Handler();
  h.Reg(AnaHw::A4Reg::kDacCtl).Write(5);
  h.Reg(AnaHw::A4Reg::kDac0 + 1).Write(77);
  EXPECT_EQ(a4.Model().AlcDac(1), 0) << "not loaded yet";
  h.Reg(AnaHw::A4Reg::kDacCtl).Write(1);
  EXPECT_EQ(a4.Model().AlcDac(1), 77);
}

struct RatioCase {
  const char* name;
  double ratio;
  bool force;
  uint16_t regs[4];  // part registers 16..19
};

class A4RatioWordTest : public ::testing::TestWithParam<RatioCase> {};

TEST_P(A4RatioWordTest, TheFractionalNPartTakesTheWordLeastSignificantChunkFirst) {
  A4Board a4;
  const RatioCase& c = GetParam();
  CParenIfBase& part = a4.Handler().ParallelPart();
  part.SetReference(4.0);  // a power of two keeps the ratio exact
  part.WriteRatioWord(16, c.ratio * 4.0, c.force);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a4.Reg(0xD0 + i), c.regs[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A4RatioWordTest,
    ::testing::Values(RatioCase{"OneAndAHalfForced", 1.5, true, {0x0001, 0x0000, 0x8000, 0x0001}},
                      RatioCase{"OneAndAHalf", 1.5, false, {0x0000, 0x0000, 0x8000, 0x0001}},
                      RatioCase{"MinusOneAndAHalfForced", -1.5, true, {0x0001, 0x0000, 0x8000, 0xFFFE}},
                      RatioCase{"BorrowThroughZeroChunks", -(1 + std::ldexp(1.0, -48)), false,
                                {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE}},
                      RatioCase{"Zero", 0, false, {0, 0, 0, 0}},
                      RatioCase{"TruncatedChunks", 2.0 / 3, false, {0xAAAA, 0xAAAA, 0xAAAA, 0x0000}}),
    [](const ::testing::TestParamInfo<RatioCase>& row) { return std::string(row.param.name); });

TEST(A4Serial, ThePretunePartTakesItsRatioWordSerially) {
  A4Board a4;
  CParenIfBase& part = a4.Handler().SerialPart();
  EXPECT_EQ(part.Reference(), 9.5e6);
  part.WriteFreqWord(9.5e6 * 2.25);
  EXPECT_EQ(a4.Model().PretunePart(16), 1);
  EXPECT_EQ(a4.Model().PretunePart(18), 0x4000);
  EXPECT_EQ(a4.Model().PretunePart(19), 2);
  a4.Handler().SerialWrite(5, 8, 0x1111);
  a4.Handler().SerialWrite(5, 11, 0x2222);
  part.ResetRegs();
  EXPECT_EQ(a4.Model().PretunePart(8), 0);
  EXPECT_EQ(a4.Model().PretunePart(11), 0);
}

}  // namespace
