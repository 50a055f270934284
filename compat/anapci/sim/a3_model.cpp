#include "anapci/sim/a3_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "anapci/sim/a3_ops.h"

namespace AnapciSim {
namespace {

// Registers of mailboxes 0-3 (low half, high half).
struct Halves {
  int low;
  int high;
};
constexpr Halves kA3Mailboxes[4] = {{24, 17}, {26, 19}, {28, 21}, {30, 23}};
constexpr Halves kA31Reads[4] = {{153, 152}, {155, 154}, {157, 156}, {159, 158}};
constexpr Halves kA31Writes[4] = {{0, 0}, {147, 146}, {149, 148}, {151, 150}};

// A set op and the get op that answers its kept words: the first `keys`
// parameters address the value, the rest are kept and answered from
// mailbox `answer` on.
struct PairRow {
  uint16_t set;
  uint16_t get;
  uint8_t keys;
  uint8_t answer;
};
constexpr PairRow kPairs[] = {
    {1412, 1413, 2, 3}, {1414, 1415, 1, 2}, {1416, 1417, 1, 2}, {449, 448, 0, 1},   {453, 452, 0, 1},
    {405, 404, 2, 3},   {460, 459, 0, 1},   {462, 461, 0, 1},   {374, 373, 0, 1},   {1488, 1489, 0, 1},
    {464, 465, 0, 1},   {1458, 1459, 0, 1}, {1484, 1485, 0, 1}, {1496, 1497, 0, 1}, {451, 450, 0, 1},
    {1482, 1483, 0, 1}, {1492, 1493, 1, 1}, {1494, 1495, 1, 1}, {1808, 1809, 1, 1}, {1474, 1475, 1, 2},
};

constexpr uint32_t kOpStartSweep = 364;
constexpr uint32_t kOpPointsDone = 1443;

constexpr uint32_t kDataOps[] = {A3Code::kFetchDdf, 1430, A3Code::kIfAcquisition, 1442, 1842};
constexpr uint32_t kFlashWords = 0x1000000;

bool IsDataOp(uint32_t code) { return std::find(std::begin(kDataOps), std::end(kDataOps), code) != std::end(kDataOps); }

}  // namespace

// The A31 board's converters read its supplies at their nominal voltages
// (the channels' words over the dividers the board function set assumes)
// and the temperature sensor a warm board.
A3Model::A3Model(uint16_t identity) : identity_(identity), ops_(kOpLogLimit) {
  struct Supply {
    int adc, channel;
    double volts, divider;
  };
  constexpr Supply kSupplies[] = {
      {0, 0, 3.3, 2.0},  {0, 1, 2.5, 2.0},  {0, 2, 1.8, 1.26}, {0, 3, 1.2, 1.03},  {0, 4, 2.5, 2.0},   {0, 5, 1.2, 1.03},
      {1, 0, 1.8, 3.15}, {1, 1, 1.8, 3.15}, {1, 2, 3.3, 3.15}, {1, 3, 3.3, 3.15}, {1, 4, 6.0, 10.09}, {1, 5, 5.0, 10.09},
      {1, 6, 5.0, 10.09},
  };
  for (const Supply& s : kSupplies) {
    const auto code = static_cast<uint16_t>(std::lround(s.volts / s.divider / 2.5 * 1023));
    SetAdcWord(s.adc, s.channel, static_cast<uint16_t>(code << 6));
  }
  constexpr std::pair<uint8_t, uint8_t> kTemperatures[] = {{0x00, 35}, {0x30, 45}, {0x31, 42}, {0x01, 38}};
  for (const auto& [reg, celsius] : kTemperatures) sensor_[reg] = celsius;
}

void A3Model::SetIdentity(uint16_t reg0, uint16_t reg1) {
  identity_ = reg0;
  revision_ = reg1;
}

// ---- register reads ----------------------------------------------------------

uint16_t A3Model::OnRead(int reg, uint16_t stored) {
  if (auto it = overrides_.find(reg); it != overrides_.end()) return it->second;
  int mailbox = 0;
  bool high = false;
  if (Mapped(reg, true, mailbox, high))
    return static_cast<uint16_t>(high ? mailbox_[mailbox] >> 16 : mailbox_[mailbox]);
  const auto busy = static_cast<uint16_t>(opBusy_ ? 1 : 0);
  if (reg == 0) {
    if (!IsA31()) return identity_;
    const bool released = a31Cleared_ && !a31ProgAsserted_;
    return static_cast<uint16_t>(identity_ | (released ? 0x400 : 0) | (released && a31Bytes_ ? 0x800 : 0));
  }
  if (!IsA31()) {
    switch (reg) {
      case 1: return revision_;
      case 7: return a3Fpga_.OnRead(reg, stored);
      case 73: return static_cast<uint16_t>(((stored | 1) & ~0x800) | (busy << 11));
      case 40: dataLatch_ = ReadMemory(DirectAddress()); return static_cast<uint16_t>(dataLatch_);
      case 33: return static_cast<uint16_t>(dataLatch_ >> 16);
      case 168: return FifoRead(false);
      case 161: return FifoRead(true);
      default: return stored;
    }
  }
  switch (reg) {
    case 130: return static_cast<uint16_t>((stored & ~0x9) | (busy << 3));
    case 138: return static_cast<uint16_t>(stored & ~1);
    case 143: return static_cast<uint16_t>(stored & ~2);
    case 193: return static_cast<uint16_t>(stored & ~1);
    case 160: return adcAnswer_;
    case 139: return BusControl();
    case 176: return busAnswer_;
    case 199: dataLatch_ = ReadMemory(DirectAddress()); return static_cast<uint16_t>(dataLatch_);
    case 198: return static_cast<uint16_t>(dataLatch_ >> 16);
    case 240: {
      const bool highHalf = fifoHighNext_;
      fifoHighNext_ = !fifoHighNext_;
      return FifoRead(highHalf);
    }
    default: return stored;
  }
}

// Whether reg is a half of a mailbox for a read or a write.
bool A3Model::HoldsSetting(int reg) const {
  // The memory, FIFO and command ports, the two-wire bus and the
  // converters' answer; A3 first, then A31.
  constexpr int kA3Ports[] = {33, 40, 80, 81, 84, 129, 136, 161, 168};
  constexpr int kA31Ports[] = {139, 144, 145, 160, 176, 194, 195, 196, 197, 198, 199, 224, 240};
  const auto in = [reg](const auto& list) { return std::find(std::begin(list), std::end(list), reg) != std::end(list); };
  const auto mailbox = [reg](const Halves (&halves)[4]) {
    return std::any_of(std::begin(halves), std::end(halves), [reg](const Halves& h) { return h.low == reg || h.high == reg; });
  };
  if (!IsA31()) return !in(kA3Ports) && !mailbox(kA3Mailboxes);
  return !in(kA31Ports) && !mailbox(kA31Reads) && !mailbox(kA31Writes);
}

void A3Model::AddHeld(const std::string& slot, std::vector<HeldValue>& held) const {
  const auto add = [&](const std::string& what, uint32_t value) { held.push_back({slot + " " + what, value}); };
  for (const auto& [key, words] : kept_) {
    const std::string op = "op " + std::to_string(key[0]) + " (" + std::to_string(key[1]) + "," + std::to_string(key[2]) + ") word ";
    for (size_t i = 0; i < words.size(); ++i) add(op + std::to_string(i), words[i]);
  }
  for (const auto& [index, entry] : segments_)
    for (size_t i = 0; i < entry.size(); ++i) add("segment " + std::to_string(index) + " word " + std::to_string(i), entry[i]);
  add("measurement mode", measMode_);
  for (uint32_t ch = 0; ch < 2; ++ch) {
    const std::string channel = "channel " + std::to_string(ch) + " ";
    add(channel + "harmonics", harmonics_[ch]);
    add(channel + "ratio", ratio_[ch]);
    add(channel + "bins", bins_[ch]);
    add(channel + "samples", samples_[ch]);
    add(channel + "window first", window_[ch][0]);
    add(channel + "window count", window_[ch][1]);
  }
}

bool A3Model::Mapped(int reg, bool read, int& mailbox, bool& high) const {
  const Halves* table = IsA31() ? (read ? kA31Reads : kA31Writes) : kA3Mailboxes;
  for (int m = IsA31() && !read ? 1 : 0; m < 4; ++m) {
    if (table[m].low == reg || table[m].high == reg) {
      mailbox = m;
      high = table[m].high == reg;
      return true;
    }
  }
  return false;
}

// ---- register writes ---------------------------------------------------------

void A3Model::OnWrite(int reg, uint16_t value) {
  int mailbox = 0;
  bool high = false;
  if (Mapped(reg, false, mailbox, high)) {
    WriteHalf(mailbox, high, value);
    if (!IsA31() && mailbox == 0 && high) OnCommand(mailbox_[0]);
    return;
  }
  if (!IsA31()) {
    a3Fpga_.OnWrite(reg, value);
    switch (reg) {
      case 68: OnHold(reg, value); break;
      case 84: addr_[0] = value; break;
      case 80: addr_[1] = value; break;
      case 81: addr_[2] = value; break;
      case 40: dataLow_ = value; break;
      case 33: WriteMemory(DirectAddress(), dataLow_ | uint32_t{value} << 16); break;
      case 136: FifoWrite(false, value); break;
      case 129: FifoWrite(true, value); break;
      default: break;
    }
    return;
  }
  switch (reg) {
    case 0: OnA31Port(value); break;
    case 144: command_ = uint32_t{value} << 16; break;
    case 145:
      if (value) OnCommand(command_ | value);
      break;
    case 192: OnHold(reg, value); break;
    case 194: addr_[1] = value; break;
    case 195: addr_[2] = value; break;
    case 196: dataLow_ = value; break;
    case 197: WriteMemory(DirectAddress(), dataLow_ | uint32_t{value} << 16); break;
    case 224:
      FifoWrite(fifoInHighNext_, value);
      fifoInHighNext_ = !fifoInHighNext_;
      break;
    case 133:
    case 160: OnAdcPort(reg, value); break;
    case 139:
    case 176: OnBus(reg, value); break;
    default: break;
  }
}

void A3Model::WriteHalf(int mailbox, bool high, uint16_t value) {
  uint32_t& word = mailbox_[mailbox];
  word = high ? (word & 0xFFFF) | uint32_t{value} << 16 : (word & 0xFFFF0000u) | value;
}

void A3Model::OnHold(int reg, uint16_t value) {
  const bool hold = reg == 68 ? (value & 0x08) == 0 : (value & 0x01) != 0;
  if (hold) {
    held_ = true;
  } else if (held_) {
    held_ = false;
    if (!neverReady_) mailbox_[0] = 3;
  }
}

// ---- the DSP model -----------------------------------------------------------

void A3Model::OnCommand(uint32_t code) {
  mailbox_[0] = code;
  if (held_ || silent_) return;
  Execute(code, {mailbox_[1], mailbox_[2], mailbox_[3]});
}

void A3Model::Execute(uint32_t code, const std::array<uint32_t, 3>& params) {
  LogOp(code, params);
  if (IsDataOp(code)) {
    DeliverBlock(code, params);
    return;
  }
  if (code == A3Code::kMeasMode) {
    measMode_ = params[0];
    window_ = {};
  }
  if (code == A3Code::kHarmonics)
    for (uint32_t ch = 0; ch < 2; ++ch)
      if (params[0] == ch || params[0] == 2) harmonics_[ch] = params[1];
  if (code == A3Code::kRatio && params[0] < 2) ratio_[params[0]] = params[1];
  if (code == A3Code::kBins && params[0] < 2) bins_[params[0]] = params[1];
  if (code == A3Code::kSamples && params[0] < 2) samples_[params[0]] = params[2];
  if (code == A3Code::kReadWindow && params[0] < 2) window_[params[0]] = {params[1], params[2]};
  if (AnswerReading(code, params)) {
    mailbox_[0] = 2;
    return;
  }
  if (code == 320) {
    mailbox_[1] = ReadMemory(params[0]);
  } else if (code == 321) {
    WriteMemory(params[0], params[1]);
  } else if (code == 458) {
    segments_[params[0]] = fifoIn_;
  } else if (code == 454) {
    mailbox_[3] = SegmentEntry(params[0])[params[1] & 3];
  } else if (code == kOpStartSweep) {
    swept_ = true;
  } else if (code == kOpPointsDone) {
    mailbox_[2] = swept_ ? LastSegment() : 0;
  } else if (!RunPaired(code, params)) {
    if (auto it = answers_.find(code); it != answers_.end())
      std::copy(it->second.begin(), it->second.end(), mailbox_ + 1);
  }
  mailbox_[0] = 2;
}

uint32_t A3Model::LastSegment() const {
  const uint32_t count = Kept(A3Code::kSegmentCount)[0];
  return count > 0 ? count - 1 : 0;
}

bool A3Model::RunPaired(uint32_t code, const std::array<uint32_t, 3>& params) {
  for (const PairRow& row : kPairs) {
    if (code != row.set && code != row.get) continue;
    std::array<uint32_t, 3> key{row.set, 0, 0};
    for (int k = 0; k < row.keys; ++k) key[1 + k] = params[k];
    if (code == row.set) {
      std::array<uint32_t, 3> values{};
      std::copy(params.begin() + row.keys, params.end(), values.begin());
      kept_[key] = values;
      return true;
    }
    auto it = kept_.find(key);
    const std::array<uint32_t, 3> values = it == kept_.end() ? std::array<uint32_t, 3>{} : it->second;
    for (int m = row.answer, i = 0; m <= 3; ++m, ++i) mailbox_[m] = values[i];
    return true;
  }
  return false;
}

// A scripted block first; without one the receiver measures, or (without a
// bench, or while the bench's receiver does not measure) the op answers an
// empty block.
void A3Model::DeliverBlock(uint32_t code, const std::array<uint32_t, 3>& params) {
  auto it = blocks_.find(code);
  if (it != blocks_.end() && !it->second.empty()) {
    A3Block block = std::move(it->second.front());
    it->second.pop_front();
    Deliver(std::move(block));
    return;
  }
  Deliver(bench_ && bench_->ReceiverMeasures() ? SimulatedBlock(code, params) : A3Block{});
}

void A3Model::Deliver(A3Block block) {
  fifoNext_ = 0;
  fifoHighNext_ = false;
  std::copy(block.mailboxes.begin(), block.mailboxes.end(), mailbox_ + 1);
  fifoOut_ = std::move(block.words);
  mailbox_[0] = fifoOut_.empty() ? 2 : 5;
}

// A scripted answer takes the place of these.
bool A3Model::AnswerReading(uint32_t code, const std::array<uint32_t, 3>& params) {
  if (answers_.count(code)) return false;
  switch (code) {
    case A3Code::kOffset:  // the channel's DC offset, cancelled: 0 V
    case A3Code::kPllStatus:  // locked, no overflow
      mailbox_[2] = mailbox_[3] = 0;
      return true;
    case A3Code::kLevel:
      mailbox_[2] = std::bit_cast<uint32_t>(LevelWord());
      mailbox_[3] = 0;
      return true;
    case A3Code::kMemoryCount:  // a running test has looped once without a fault
      mailbox_[1] = Kept(A3Code::kMemoryMode, params[0])[0] == 2 ? 1 : 0;
      mailbox_[2] = 0;
      return true;
    default:
      return false;
  }
}

std::array<uint32_t, 3> A3Model::Kept(uint32_t set, uint32_t key1, uint32_t key2) const {
  auto it = kept_.find({set, key1, key2});
  return it == kept_.end() ? std::array<uint32_t, 3>{} : it->second;
}

std::array<uint32_t, 4> A3Model::SegmentEntry(uint32_t index) const {
  auto it = segments_.find(index);
  return it == segments_.end() ? std::array<uint32_t, 4>{} : it->second;
}

void A3Model::LogOp(uint32_t code, const std::array<uint32_t, 3>& params) {
  ops_[opCount_ % kOpLogLimit] = A3Op{code, params};
  ++opCount_;
}

std::vector<A3Op> A3Model::Ops() const {
  const size_t kept = std::min(opCount_, kOpLogLimit);
  std::vector<A3Op> ops;
  ops.reserve(kept);
  for (size_t i = opCount_ - kept; i < opCount_; ++i) ops.push_back(ops_[i % kOpLogLimit]);
  return ops;
}

// A low read takes the next word (0 once the block is out); the block's
// last word ends the op with status 2.
uint16_t A3Model::FifoRead(bool high) {
  if (high) return static_cast<uint16_t>(fifoLatch_ >> 16);
  fifoLatch_ = fifoNext_ < fifoOut_.size() ? fifoOut_[fifoNext_++] : 0;
  if (fifoNext_ >= fifoOut_.size() && mailbox_[0] == 5) mailbox_[0] = 2;
  return static_cast<uint16_t>(fifoLatch_);
}

void A3Model::FifoWrite(bool high, uint16_t value) {
  if (!high) {
    fifoInLow_ = value;
    return;
  }
  std::rotate(fifoIn_.begin(), fifoIn_.begin() + 1, fifoIn_.end());
  fifoIn_.back() = fifoInLow_ | uint32_t{value} << 16;
}

// ---- memory and flash --------------------------------------------------------

uint32_t A3Model::DirectAddress() const {
  if (IsA31()) return uint32_t{addr_[2]} << 16 | addr_[1];
  const uint32_t window = addr_[0] ? static_cast<uint32_t>(std::countr_zero(addr_[0])) & 3 : 0;
  return window << 26 | uint32_t{addr_[2] & 0x3FFu} << 16 | addr_[1];
}

uint32_t A3Model::ReadMemory(uint32_t address) const {
  if (address >= kFlashBase && address < 2 * kFlashBase) return FlashWord(address - kFlashBase);
  return DspWord(address);
}

uint32_t A3Model::DspWord(uint32_t address) const {
  auto it = memory_.find(address);
  return it == memory_.end() ? 0 : it->second;
}

void A3Model::WriteMemory(uint32_t address, uint32_t value) {
  if (address >= kFlashBase && address < 2 * kFlashBase)
    FlashCycle(address - kFlashBase, static_cast<uint16_t>(value));
  else
    memory_[address] = value;
}

uint16_t A3Model::FlashWord(uint32_t address) const {
  const uint32_t size = FlashSectorSize();
  auto it = flash_.find(address / size);
  return it == flash_.end() ? 0xFFFF : it->second[address % size];
}

void A3Model::SetFlash(uint32_t address, const std::vector<uint16_t>& words) {
  const uint32_t size = FlashSectorSize();
  for (uint32_t i = 0; i < words.size(); ++i) {
    std::vector<uint16_t>& sector = flash_[(address + i) / size];
    if (sector.empty()) sector.assign(size, 0xFFFF);
    sector[(address + i) % size] = words[i];
  }
}

// The unlock cycles of the flash: 0xAA at 0x555, 0x55 at 0x2AA, then 0xA0
// at 0x555 arms a program of the next write, or 0x80 followed by a second
// unlock and 0x30 at an address erases that address's sector. Any other
// write leaves the command state and changes nothing.
void A3Model::FlashCycle(uint32_t address, uint16_t value) {
  if (flashProgramNext_) {
    flashProgramNext_ = false;
    flashStep_ = 0;
    ProgramFlash(address, value);
    return;
  }
  struct Cycle {
    uint32_t address;
    uint16_t value;
  };
  constexpr Cycle kUnlock[] = {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}};
  if (flashStep_ == 2 && address == 0x555 && value == 0xA0) {
    flashProgramNext_ = true;
    flashStep_ = 0;
  } else if (flashStep_ == 5) {
    if (value == 0x30) EraseSector(address);
    flashStep_ = 0;
  } else if (address == kUnlock[flashStep_].address && value == kUnlock[flashStep_].value) {
    ++flashStep_;
  } else {
    flashStep_ = 0;
  }
}

void A3Model::ProgramFlash(uint32_t address, uint16_t value) {
  if (address >= kFlashWords) return;
  const uint32_t size = FlashSectorSize();
  std::vector<uint16_t>& sector = flash_[address / size];
  if (sector.empty()) sector.assign(size, 0xFFFF);
  sector[address % size] &= value;
  ++flashPrograms_;
}

void A3Model::EraseSector(uint32_t address) {
  flash_.erase(address / FlashSectorSize());
  ++flashErases_;
}

// ---- host FPGAs ------------------------------------------------------------------

size_t A3Model::HostFpgaBytes() const { return IsA31() ? a31Bytes_ : a3Fpga_.Bytes().size(); }

// 0 asserts the program input; 0x8000 releases it (clearing the FPGA) or,
// while released, carries a byte in bits 0-7 with bits 8-14 clear.
void A3Model::OnA31Port(uint16_t value) {
  if (value == 0) {
    a31ProgAsserted_ = true;
  } else if (value == 0x8000 && a31ProgAsserted_) {
    a31ProgAsserted_ = false;
    a31Cleared_ = true;
    a31Bytes_ = 0;
  } else if ((value & 0xFF00) == 0x8000 && a31Cleared_ && !a31ProgAsserted_) {
    ++a31Bytes_;
  }
}

// ---- A31 ADCs and two-wire bus -------------------------------------------------

// A chip-select pulse chooses the ADC; each transfer answers the selected
// channel's word, and a word with bit 13 set selects the channel of bits
// 8-10 for the next one.
void A3Model::OnAdcPort(int reg, uint16_t value) {
  if (reg == 133) {
    if (value & 0x200)
      adcSelected_ = 1;
    else if ((value & 0x7) == 0x7)
      adcSelected_ = 0;
    return;
  }
  Adc& adc = adc_[adcSelected_];
  adcAnswer_ = adc.words[adc.channel];
  if (value & 0x2000) adc.channel = (value >> 8) & 7;
}

// Bit 3: the bus is ours; bit 4: the bus is idle; both clear while a
// start or stop condition is pending; bit 2 (transfer busy) never set.
uint16_t A3Model::BusControl() const {
  if (busPending_ != BusPending::kNone) return 0;
  return busActive_ ? 0x08 : 0x10;
}

void A3Model::OnBus(int reg, uint16_t value) {
  if (reg == 176) {
    BusByte(value);
    return;
  }
  if (value == 1) {
    busPending_ = BusPending::kStart;
  } else if (value == 2) {
    busPending_ = BusPending::kStop;
  } else if (value == 0) {
    if (busPending_ == BusPending::kStart) {
      busActive_ = true;
      busAddressNext_ = true;
    } else if (busPending_ == BusPending::kStop) {
      busActive_ = false;
    }
    busPending_ = BusPending::kNone;
  }
}

// A word with bit 0 set sends the byte of bits 1-8 (the first after a start
// addresses a device, a later one sets its register pointer); a word with
// bit 0 clear receives a byte, answered in bits 1-8 with bit 0 clear (set:
// no device answered).
void A3Model::BusByte(uint16_t word) {
  const auto byte = static_cast<uint8_t>(word >> 1);
  if (word & 1) {
    if (busAddressNext_) {
      busDevice_ = byte >> 1;
      busAddressNext_ = false;
    } else {
      busPointer_ = byte;
    }
    busAnswer_ = static_cast<uint16_t>(byte << 1);
    return;
  }
  if (busDevice_ == 0x18) {
    auto it = sensor_.find(busPointer_);
    busAnswer_ = static_cast<uint16_t>((it == sensor_.end() ? 0 : it->second) << 1);
  } else if (busDevice_ == 0x50) {
    busAnswer_ = static_cast<uint16_t>(eeprom_[busPointer_++] << 1);
  } else {
    busAnswer_ = 0x1FF;
  }
}

}  // namespace AnapciSim
