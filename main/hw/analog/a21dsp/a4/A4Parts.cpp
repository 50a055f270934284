/*
 * Carries register values from the A4 handler to the board through the owner's access functions.
 * The register objects store the shadow and then choose the board writes by register kind, while
 * the two synthesizer parts differ only in how a part register is reached, so CParenIfBase can
 * build and write the ratio word for both.
 */
#include "hw/analog/a21dsp/a4/A4Parts.h"

#include <cmath>

namespace {

// Mirrors bit i to bit 7 - i: 0x06 becomes 0x60.
uint8_t Reversed(uint8_t value) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i)
    if (value & (1u << i)) out = static_cast<uint8_t>(out | (0x80u >> i));
  return out;
}

// The 16.48 word of a non-negative magnitude; the integer part keeps its
// low 16 bits.
uint64_t RatioWord(double magnitude) {
  // Infinity and NaN give 0, as converting them to an integer is undefined.
  if (!std::isfinite(magnitude)) return 0;
  double whole = std::trunc(magnitude);
  double rest = magnitude - whole;
  uint64_t word = static_cast<uint64_t>(std::fmod(whole, 65536.0));
  // Each pass moves the next 16 fraction bits above the point: 1.5 yields 1, 0x8000, 0, 0, which
  // is 0x0001800000000000.
  for (int chunk = 0; chunk < 3; ++chunk) {
    rest *= 65536.0;
    const double part = std::trunc(rest);
    rest -= part;
    word = word << 16 | static_cast<uint64_t>(part);
  }
  return word;
}

}  // namespace

void CA42Reg::Write(uint16_t value) {
  shadow_ = value;
  switch (kind_) {
    case A4RegKind::kWriteOnly:
    case A4RegKind::kReadWrite:
      owner_.WriteReg(address_, value);
      break;
    case A4RegKind::kLatched:
      owner_.WriteReg(AnaHw::A4Board::kLatchData, value);
      owner_.WriteReg(address_, 0);
      owner_.WriteReg(address_, 1);
      break;
    case A4RegKind::kReadOnly:
      break;
  }
}

uint16_t CA42Reg::Read() {
  if (kind_ == A4RegKind::kReadOnly || kind_ == A4RegKind::kReadWrite) shadow_ = owner_.ReadReg(address_);
  return shadow_;
}

void CA41Reg::Write(uint16_t value) {
  shadow_ = value;
  owner_.WriteReg(AnaHw::A4Board::kSerialData, Reversed(static_cast<uint8_t>(value & 0xff)));
  owner_.WriteReg(AnaHw::A4Board::kSerialSelect, select_);
  owner_.WriteReg(AnaHw::A4Board::kSerialSelect, 0xff);
}

void CParenIfBase::ResetRegs() {
  WriteReg(8, 0);
  WriteReg(11, 0);
}

void CParenIfBase::WriteRatioWord(int first, double hz, bool force) {
  const double x = hz / reference_;
  // Zero and NaN take the second branch and give 0; -1.5 gives 0xFFFE800000000000.
  uint64_t word = x > 0 ? RatioWord(x) : ~RatioWord(-x) + 1;
  if (force) word |= 1;
  for (int i = 0; i < 4; ++i) WriteReg(first + i, static_cast<uint16_t>(word >> (16 * i)));
}

uint16_t CParenParIf::ReadReg(int partReg) { return owner_.ReadReg(AnaHw::A4Board::kParallelPart + (partReg & 63)); }

void CParenParIf::WriteReg(int partReg, uint16_t value) {
  owner_.WriteReg(AnaHw::A4Board::kParallelPart + (partReg & 63), value);
}

uint16_t CParenSerIf::ReadReg(int partReg) { return owner_.SerialRead(AnaHw::A4Board::kPretunePort, partReg); }

void CParenSerIf::WriteReg(int partReg, uint16_t value) {
  owner_.SerialWrite(AnaHw::A4Board::kPretunePort, partReg, value);
}
