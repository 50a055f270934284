/*
 * Turns register writes into the state of the board's parts and answers reads from that state,
 * passing what it does not compute to the FPGA model. The pretune port and the EEPROM are driven
 * line by line, so their code compares each written word with the one before and acts on rising
 * edges. The EEPROM's lines arrive as one of the serial devices. OutputFrequency works back from
 * the words gathered on these paths.
 */
#include "anapci/sim/a4_model.h"

#include <cmath>
#include <limits>

namespace AnapciSim {
namespace {

constexpr int kTypeReg = 0x00;
constexpr int kLatchReg = 0x03;
constexpr int kPretunePort = 0x05;
constexpr int kLatchData = 0x40;
constexpr int kSerialSelect = 0x50;
constexpr int kSerialData = 0x51;
constexpr int kStatusReg = 0x70;
constexpr int kCounterWord0 = 0xA0;
constexpr int kCounterRun = 0xA4;
constexpr int kLatchedRegs[] = {0x11, 0x31};
constexpr int kFrcnLoReg = 0x21;
constexpr int kFrcnRefReg = 0x83;
constexpr int kParallelPart = 0xC0;
constexpr int kRatioPart = 16;  // the first of a part's four ratio registers

constexpr uint16_t kNoDevice = 0xFF;
constexpr uint16_t kDacData = 0x7FBF;
constexpr uint16_t kDacControl = 0xFF7F;
constexpr uint16_t kEepromLines = 0x07FB;
constexpr uint16_t kPathDevice = 0x1FEF;

// The output's multiple of the VCO by path code (the codes of every board
// revision; the codes of one revision never mean another's path).
struct PathCode {
  uint16_t code;
  double factor;
};
constexpr PathCode kPathCodes[] = {
    {1, 1.0 / 2},  {2, 1.0 / 4},  {3, 1.0 / 8},  {4, 1.0 / 16},  {36, 1.0 / 32}, {52, 1.0 / 64}, {0, 1},
    {72, 2},       {136, 4},      {200, 8},      {9, 1.0 / 2},   {10, 1.0 / 4},  {11, 1.0 / 8},  {12, 1.0 / 16},
    {44, 1.0 / 32}, {60, 1.0 / 64}, {8, 1},      {64, 2},        {128, 4},       {192, 8},
};

// A 16.48 ratio word in four registers, least significant first (two's
// complement for a negative ratio).
double RatioOf(const std::array<uint16_t, 64>& regs) {
  // The loop runs from the fourth register down, so that one lands in the top 16 bits as the
  // integer part; the divisor is 2^48. Registers holding 0, 0, 0x8000, 2 give 2.5.
  uint64_t word = 0;
  for (int i = 3; i >= 0; --i) word = word << 16 | regs[static_cast<size_t>(kRatioPart + i)];
  return static_cast<double>(static_cast<int64_t>(word)) / 281474976710656.0;
}

// EEPROM lines of its device.
constexpr uint16_t kClock = 0x10;
constexpr uint16_t kChipSelect = 0x20;
constexpr uint16_t kDataIn = 0x40;

// Mirrors the low eight bits and drops the rest: 0x50 becomes 0x0A.
uint16_t Reversed(uint16_t value) {
  uint16_t out = 0;
  for (int i = 0; i < 8; ++i)
    if (value & (1u << i)) out = static_cast<uint16_t>(out | (0x80u >> i));
  return out;
}

bool IsLatched(int reg) {
  for (int r : kLatchedRegs)
    if (r == reg) return true;
  return false;
}

}  // namespace

uint16_t A4Model::OnRead(int reg, uint16_t stored) {
  if (reg == kTypeReg) return static_cast<uint16_t>((stored & 0xf0) | (typeCode_ & 0x0f));
  if (reg == kPretunePort) return static_cast<uint16_t>((stored & ~1u) | (readBit_ ? 1 : 0));
  if (reg == kStatusReg) return StatusWord();
  if (reg == kLatchReg) {
    uint16_t edges = 0;
    if (edges_) edges = static_cast<uint16_t>((status_.refPresent ? 0x04 : 0x08) | (status_.refLocked ? 0x20 : 0));
    return static_cast<uint16_t>(stored | edges | (status_.refLocked ? 0 : 1) | (status_.loLocked ? 0 : 2));
  }
  if (reg >= kCounterWord0 && reg < kCounterRun) {
    const uint64_t value = running_ ? counter_ : frozen_;
    return static_cast<uint16_t>(value >> (16 * (reg - kCounterWord0)));
  }
  return fpga_.OnRead(reg, stored);
}

void A4Model::OnWrite(int reg, uint16_t value) {
  fpga_.OnWrite(reg, value);
  if (reg == kLatchData) latchData_ = value;
  if (IsLatched(reg)) {
    // Needs a step from 0 to exactly 1, with the data written beforehand. The map gives 0 for a
    // register not yet written, so a first write of 1 also latches.
    if (value == 1 && lastLatchWrite_[reg] == 0) latched_[reg] = latchData_;
    lastLatchWrite_[reg] = value;
  }
  if (reg == kSerialData) serialData_ = value;
  // The select write does the loading, so the data register has to be written first.
  if (reg == kSerialSelect && value != kNoDevice) OnDevice(value, Reversed(serialData_));
  if (reg == kPretunePort) OnPretunePort(value);
  if (reg == kCounterRun) {
    running_ = value != 0;
    if (!running_) frozen_ = counter_;
  }
  if (reg == kFrcnLoReg) frcnLo_ = value;
  if (reg == kFrcnRefReg) frcnRef_ = value;
  if (reg >= kParallelPart && reg < kParallelPart + 64) parallel_[static_cast<size_t>(reg - kParallelPart)] = value;
}

// Gives NaN before a path code is loaded (Device answers -1, which no row holds), for an unknown
// code, and for a pretune ratio of zero or less.
double A4Model::OutputFrequency() const {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  const int path = Device(kPathDevice);
  const PathCode* row = nullptr;
  for (const PathCode& p : kPathCodes)
    if (p.code == path) row = &p;
  const double pretune = RatioOf(part_);
  if (!row || pretune <= 0) return kNone;
  const double reference = (frcnRef_ & 1) ? 10e6 : 6.25e6;
  const double l = (frcnLo_ & 1) ? 11.0 : 12.0;
  // With L 11, a 10 MHz reference and a ratio of 8.8, the sampler reference is 200 MHz less 1 MHz,
  // or 199 MHz. A pretune ratio of 400 then puts the VCO at 3.98 GHz, and path code 1 halves that
  // to 1.99 GHz.
  const double samplerRef = 200e6 - RatioOf(parallel_) * reference / (8.0 * l);
  return pretune * samplerRef * 0.05 * row->factor;
}

uint16_t A4Model::Latched(int reg) const {
  auto it = latched_.find(reg);
  return it == latched_.end() ? 0 : it->second;
}

int A4Model::Device(uint16_t select) const {
  auto it = devices_.find(select);
  return it == devices_.end() ? -1 : it->second;
}

uint16_t A4Model::StatusWord() const {
  return static_cast<uint16_t>((status_.refPresent ? 1 : 0) | (status_.vcxoLocked ? 0 : 2) |
                               (status_.samplerLocked ? 4 : 0) | (dataOut_ ? 8 : 0));
}

// The ALC DAC keeps an input per channel and loads them all while the
// control's load bit is low.
void A4Model::OnDevice(uint16_t select, uint16_t value) {
  devices_[select] = value;
  // The channel comes from the last control write, and the outputs move only on a control write
  // with bit 2 low. Setting one output therefore takes control, data, control.
  if (select == kDacData) dacIn_[dacControl_ & 3] = value;
  if (select == kDacControl) {
    dacControl_ = value;
    if (!(value & 4)) dacOut_ = dacIn_;
  }
  if (select == kEepromLines) OnEepromLines(value);
}

// ---- the pretune part's port -----------------------------------------------------

void A4Model::OnPretunePort(uint16_t value) {
  const bool clockRise = (value & 4) && !(portLast_ & 4);
  const bool latchRise = (value & 2) && !(portLast_ & 2);
  portLast_ = value;
  // During a read-out each clock puts out the next bit, highest first, and takes nothing in. All
  // 16 bits must be clocked out before the port accepts another frame.
  if (clockRise && readBitsLeft_ > 0) {
    readBit_ = (readWord_ >> (readBitsLeft_ - 1) & 1) != 0;
    --readBitsLeft_;
  } else if (clockRise) {
    frame_ = frame_ << 1 | (value & 1);
    ++frameBits_;
  }
  if (!latchRise) return;
  // A frame's last eight bits are the part register times four plus a command, 0 to write and 1 to
  // read: 0x123440 writes 0x1234 to part register 16, and 0x41 reads it back. A frame of another
  // length is dropped.
  const auto partReg = static_cast<size_t>(frame_ >> 2 & 63);
  if (frameBits_ == 24 && (frame_ & 3) == 0) part_[partReg] = static_cast<uint16_t>(frame_ >> 8);
  if (frameBits_ == 8 && (frame_ & 3) == 1) {
    readWord_ = part_[partReg];
    readBitsLeft_ = 16;
  }
  frame_ = 0;
  frameBits_ = 0;
}

// ---- the Microwire EEPROM -----------------------------------------------------------

void A4Model::OnEepromLines(uint16_t lines) {
  const bool select = (lines & kChipSelect) != 0;
  const bool wasSelected = (eepromLines_ & kChipSelect) != 0;
  const bool clockRise = (lines & kClock) && !(eepromLines_ & kClock);
  eepromLines_ = lines;
  if (!select) {
    // The word is stored when select drops, and only if all 16 data bits arrived. Ready is noted
    // even with writing disabled, though the word is then left alone.
    if (wasSelected && phase_ == Phase::kWriteData && shiftBits_ == 16) {
      pendingWrite_ = address_ != neverReady_;
      if (pendingWrite_ && writeEnabled_) eeprom_[static_cast<size_t>(address_)] = static_cast<uint16_t>(shift_);
    }
    phase_ = Phase::kIdle;
    dataOut_ = false;
    return;
  }
  if (!wasSelected) {  // a new selection: after a write it shows ready
    dataOut_ = pendingWrite_;
    pendingWrite_ = false;
    phase_ = Phase::kIdle;
  }
  if (clockRise) OnEepromClock((lines & kDataIn) != 0);
}

void A4Model::OnEepromClock(bool dataIn) {
  switch (phase_) {
    case Phase::kIdle:
      if (dataIn) {  // the start bit
        phase_ = Phase::kCommand;
        shift_ = 0;
        shiftBits_ = 0;
        dataOut_ = false;
      }
      break;
    case Phase::kCommand:
      shift_ = shift_ << 1 | (dataIn ? 1 : 0);
      if (++shiftBits_ == 12) OnEepromCommand();
      break;
    case Phase::kWriteData:
      if (shiftBits_ < 16) {
        shift_ = shift_ << 1 | (dataIn ? 1 : 0);
        ++shiftBits_;
      }
      break;
    case Phase::kReadOut:
      // The first clock after the command brings out bit 15. A selection reads one word and then
      // stays done until select drops.
      dataOut_ = (eeprom_[static_cast<size_t>(address_)] >> (15 - shiftBits_) & 1) != 0;
      if (++shiftBits_ == 16) phase_ = Phase::kDone;
      break;
    case Phase::kDone:
      break;
  }
}

// Two opcode bits and ten address bits after the start bit.
void A4Model::OnEepromCommand() {
  // READ 5 arrives as 0x805: opcode 2 above address 5.
  const int opcode = static_cast<int>(shift_ >> 10 & 3);
  address_ = static_cast<int>(shift_ & 0x3ff);
  shift_ = 0;
  shiftBits_ = 0;
  phase_ = Phase::kDone;
  switch (opcode) {
    case 2:
      eepromLog_.Add("READ " + std::to_string(address_));
      phase_ = Phase::kReadOut;
      break;
    case 1:
      eepromLog_.Add("WRITE " + std::to_string(address_));
      phase_ = Phase::kWriteData;
      break;
    case 3:
      eepromLog_.Add("ERASE " + std::to_string(address_));
      if (writeEnabled_) eeprom_[static_cast<size_t>(address_)] = 0xffff;
      break;
    default: {
      static const char* const kNames[4] = {"EWDS", "WRAL", "ERAL", "EWEN"};
      // Opcode 0 takes its command from the top two address bits: address 0x300 gives 3, EWEN,
      // without which a write or an erase changes no word.
      const int which = address_ >> 8;
      eepromLog_.Add(kNames[which]);
      if (which == 0 || which == 3) writeEnabled_ = which == 3;
      break;
    }
  }
}

}  // namespace AnapciSim
