/*
 * Gives three simulated boards the behaviour behind their registers. In A1Model, writes keep the
 * control words and start a unit; reads of register 24 are its clock, so a measurement advances
 * only while the flags are polled. When a countdown ends, the result is computed from the control
 * words held at that moment and split over two latched registers. A2Model holds a data word until
 * a strobe copies it into DACs, and A6Model finds edges by comparing each port write with the
 * previous one.
 */
#include "anapci/sim/a1a2a6_models.h"

#include <algorithm>
#include <cmath>

namespace AnapciSim {
namespace {

constexpr int kA1DcbusReg = 6;
constexpr int kA1FreqHigh = 17;
constexpr int kA1FreqCtrl = 19;
constexpr int kA1PowerHigh = 20;
constexpr int kA1PowerCtrl = 22;
constexpr int kA1Start = 23;
constexpr int kA1Flags = 24;
constexpr uint16_t kAdcInputMask = 0x3c00;
constexpr int kAdcInputShift = 10;

// Power ADC inputs by their code in register 22 bits 10-13.
constexpr uint16_t kInG05 = 4, kInTemp = 6, kInDcbus = 5, kInG20 = 7, kInAutoLow = 12, kInAutoHigh = 15;

// One DC bus volt in counts per gate unit, and the zero of the scale.
constexpr double kDcbusVoltPerCount = 0.000077056884765625;
constexpr double kDcbusZero = 2.55;
constexpr uint32_t kMaxPowerCount = 0x0fffffff;
constexpr uint32_t kMaxFrequencyCount = 0x00ffffff;
constexpr int kA2ControlReg = 7;
constexpr uint16_t kA2RangeMask = 0x1c;
constexpr uint16_t kFbusInput = 0x0400;
// The gates count in units of 10 microseconds.
constexpr double kGateUnitSeconds = 1e-5;
// The detector's reading: 20 log10 of the counts per gate unit x 100 is
// the level in dBm + 100 dB.
constexpr double kPowerReadingOffsetDb = 100.0;
constexpr double kUnderRangeDbm = -50.0;
constexpr double kOverRangeDbm = 25.0;

uint8_t LowByte(uint16_t value) { return static_cast<uint8_t>(value & 0xff); }

uint16_t Gate(uint16_t ctrl) { return ctrl & 0x3ff; }

// The count of a temperature in degrees Celsius.
uint32_t TemperatureCount(double celsius) {
  // Adding 0.5 before the cast rounds to the nearest count: 25 degrees gives (14745.6 + 6553.6) /
  // 0.01 = 2129920.
  return static_cast<uint32_t>((celsius / 0.0016954210069444445 + 6553.6) / 0.01 + 0.5);
}

}  // namespace

FpgaPins A1FpgaPins() { return FpgaPins{4, 0x04, 5, 0x01, 0x02, 16, &LowByte}; }

// ---- A1 ----------------------------------------------------------------------------

A1Model::A1Model() : fpga_(A1FpgaPins()), temperatureCount_(TemperatureCount(25.0)) {
  // The negative rail reaches the bus through a 5:1 divider: the
  // converter reads down to -2.55 V only.
  rails_[kP12V] = 12.0;
  rails_[kN12V] = -12.0 / 5;
  rails_[kP5V] = 5.0;
  rails_[kP3V] = 3.3;
}

void A1Model::SetFrequencyCount(uint32_t count, bool overflow) {
  // Nothing resets this flag, so from here on the knob's count wins over an attached bench, even a
  // count of 0.
  frequencyKnob_ = true;
  frequencyCount_ = count & 0xffffff;
  frequencyOverflow_ = overflow;
}

void A1Model::SetPowerCount(uint32_t count, bool overRange, bool underRange) {
  powerKnob_ = true;
  powerCount_ = count & kMaxPowerCount;
  overRange_ = overRange;
  underRange_ = underRange;
}

void A1Model::SetStuck(bool power, bool frequency) {
  power_.stuck = power;
  frequency_.stuck = frequency;
}

uint16_t A1Model::OnRead(int reg, uint16_t stored) {
  switch (reg) {
    case kA1Flags:
      // Both units tick before the flags are built, so the read that ends a countdown already
      // shows ready. With a gate of 10 that is the 12th read after the start.
      Tick(power_, true);
      Tick(frequency_, false);
      return static_cast<uint16_t>((stored & ~3u) | (power_.ready ? 1 : 0) | (frequency_.ready ? 2 : 0));
    case kA1PowerCtrl: {
      const uint16_t input = (stored & kAdcInputMask) >> kAdcInputShift;
      // A fixed input reads back as written; only the two AUTO codes are replaced by the simulated
      // choice.
      if (input != kInAutoLow && input != kInAutoHigh) return stored;
      const uint16_t chosen = autoHigh_ ? kInAutoHigh : kInAutoLow;
      return static_cast<uint16_t>((stored & ~kAdcInputMask) | (chosen << kAdcInputShift));
    }
    case 17: case 18: case 20: case 21: {
      const int index = reg < kA1PowerHigh ? reg - kA1FreqHigh : reg - kA1PowerHigh + 2;
      return loaded_[index].value_or(stored);
    }
    default:
      return fpga_.OnRead(reg, stored);
  }
}

void A1Model::OnWrite(int reg, uint16_t value) {
  switch (reg) {
    case kA1Start:
      // Both start bits are compared with the previous write, so start_ changes only after the two
      // tests. Writing 3 twice starts each unit once; a 0 in between is needed to start again.
      if ((value & 1) && !(start_ & 1)) {
        ++powerStarts_;
        Start(power_, Gate(powerCtrl_));
      }
      if ((value & 2) && !(start_ & 2)) {
        ++frequencyStarts_;
        Start(frequency_, Gate(freqCtrl_));
      }
      start_ = value;
      break;
    case kA1PowerCtrl: powerCtrl_ = value; break;
    case kA1FreqCtrl: freqCtrl_ = value; break;
    case kA1DcbusReg: dcbus_ = value; break;
    default: fpga_.OnWrite(reg, value);
  }
}

void A1Model::Start(Unit& unit, int gate) {
  unit.ready = false;
  unit.left = gate + 2;
}

void A1Model::Tick(Unit& unit, bool power) {
  // A stuck unit keeps its remaining reads, so releasing it resumes the countdown. One that is
  // already ready stays ready until its next start.
  if (unit.ready || unit.stuck || --unit.left > 0) return;
  unit.ready = true;
  if (power)
    LoadPower();
  else
    LoadFrequency();
}

void A1Model::LoadFrequency() {
  bool overflow = frequencyOverflow_;
  const uint32_t count = frequencyKnob_ || !bench_ ? frequencyCount_ : InputFrequencyCount(&overflow);
  loaded_[0] = static_cast<uint16_t>(((count >> 16) & 0xff) | (overflow ? 0x8000 : 0));
  loaded_[1] = static_cast<uint16_t>(count & 0xffff);
}

uint32_t A1Model::InputFrequencyCount(bool* overflow) const {
  *overflow = false;
  const int ratio = bench_->DividerRatio();
  const SimCarrier carrier = bench_->Carrier();
  // The ratio is tested here because the next step divides by it.
  if ((freqCtrl_ & kFbusInput) || ratio <= 0 || !carrier.on) return 0;
  // Only whole cycles count: 1 GHz through ratio 32 with a gate of 1000 (10 ms) gives 312500.
  const double count = std::floor(carrier.hz / ratio * Gate(freqCtrl_) * kGateUnitSeconds);
  *overflow = count > kMaxFrequencyCount;
  return static_cast<uint32_t>(std::clamp(count, 0.0, double{kMaxFrequencyCount}));
}

uint32_t A1Model::InputPowerCount(bool* over, bool* under) const {
  const double watts = bench_->Carrier().Watts();
  // Zero power has no logarithm, so -200 dBm stands in and sets under range.
  const double dbm = watts > 0 ? 10.0 * std::log10(watts * 1e3) : -200.0;
  *over = dbm > kOverRangeDbm;
  *under = dbm < kUnderRangeDbm;
  const double reading = std::pow(10.0, (dbm + kPowerReadingOffsetDb) / 20.0);
  // At 0 dBm the reading is 100000, so a gate of 100 gives 100000 counts.
  return static_cast<uint32_t>(std::clamp(std::round(reading * Gate(powerCtrl_) / 100.0), 0.0, double{kMaxPowerCount}));
}

void A1Model::LoadPower() {
  const uint16_t input = (powerCtrl_ & kAdcInputMask) >> kAdcInputShift;
  uint32_t count = 0;
  bool over = false;
  bool under = false;
  if (input == kInG05 || input == kInG20 || input == kInAutoLow || input == kInAutoHigh) {
    count = powerCount_;
    over = overRange_;
    under = underRange_;
    if (!powerKnob_ && bench_) count = InputPowerCount(&over, &under);
  } else if (input == kInDcbus) {
    // Bit 3 of register 6 connects the selected rail; while it is clear the converter sees 0 V.
    const double volts = (dcbus_ & 8) ? rails_[dcbus_ & 7] : 0.0;
    // The offset keeps small negative voltages countable: 0 V over a gate of 100 gives 3309244,
    // and anything below -2.55 V is clamped to 0.
    const double c = (volts + kDcbusZero) / kDcbusVoltPerCount * Gate(powerCtrl_);
    count = static_cast<uint32_t>(std::clamp(std::round(c), 0.0, double{kMaxPowerCount}));
  } else if (input == kInTemp) {
    // Unlike the other inputs, this count is not scaled by the gate.
    count = temperatureCount_;
  }
  // Count bits 16-27 share register 20 with the range flags in bits 14 and 15, which is why counts
  // are limited to 28 bits. 3309244 loads as 0x0032 and 0x7EBC.
  loaded_[2] = static_cast<uint16_t>(((count >> 16) & 0xfff) | (under ? 0x4000 : 0) | (over ? 0x8000 : 0));
  loaded_[3] = static_cast<uint16_t>(count & 0xffff);
}

// ---- A2 ----------------------------------------------------------------------------

uint16_t A2Model::OnRead(int reg, uint16_t stored) {
  return reg == 3 ? static_cast<uint16_t>(stored | latched_) : stored;
}

void A2Model::OnWrite(int reg, uint16_t value) {
  if (reg == 3) latched_ = static_cast<uint16_t>(latched_ & value);
  if (reg == 5) data_ = value;
  if (reg != 6) return;
  for (int dac = 0; dac < 3; ++dac) {
    // The strobe is active low and needs no edge: each write loads every DAC whose bit is 0, so 4
    // loads DACs 0 and 1 with the same code.
    if (value & (1u << dac)) continue;
    dacs_[dac] = data_;
    loads_.Add({dac, data_});
  }
}

double A2Model::ControlVolts(const uint16_t* regs) const {
  double from = 0;
  switch (regs[kA2ControlReg] & kA2RangeMask) {
    case 28: from = 0; break;
    case 24: from = -15; break;
    case 20: from = 15; break;
    default: return 0;
  }
  // With range 24, code 45000 in DAC 1 and 2048 in DAC 2, this is -15 + 15 - 0 = 0 V.
  return from + dacs_[1] / 3000.0 - (dacs_[2] - 2048.0) / 186000.0;
}

// ---- A6 ----------------------------------------------------------------------------

// The divider codes: 0x50 off; from 0x70 the high range (ratio 256 down in
// steps of 16); from 0x40 ratios 128 down in steps of 8; below, 32 down in
// steps of 2.
int A6Model::DividerRatio(uint16_t rfRegister) {
  // For example 0x72 gives 224, 0x44 gives 96 and 0x04 gives 24. Codes between the ranges can give
  // zero or less (0x51 gives -8), so test the result before dividing by it.
  const int code = (rfRegister >> 8) & 0x7f;
  if (code == 0x50) return 0;
  if (code >= 0x70) return 256 - (code - 0x70) * 16;
  if (code >= 0x40) return 128 - (code - 0x40) * 8;
  return 32 - 2 * code;
}

uint16_t A6Model::OnRead(int reg, uint16_t stored) { return reg == 0 && id_ ? *id_ : stored; }

void A6Model::OnWrite(int reg, uint16_t value) {
  if (reg != 33) return;
  const bool selected = (value & 0x08) == 0;
  const bool fallingClock = (port_ & 0x01) && !(value & 0x01);
  // Bits beyond 16 push the oldest out. Shifting comes before the load test, so a write that drops
  // clock and load together latches the new bit too.
  if (selected && fallingClock) shift_ = static_cast<uint16_t>((shift_ << 1) | ((value >> 4) & 1));
  if (!(value & 0x04) && (port_ & 0x04)) word_ = shift_;
  // Tested after the load, so a clear in the same write wins. It zeroes the latched word but
  // leaves the shift register alone.
  if (!(value & 0x02) && (port_ & 0x02)) {
    word_ = 0;
    ++clears_;
  }
  // Stored last because the edge tests above need the previous levels.
  port_ = value;
}

}  // namespace AnapciSim
