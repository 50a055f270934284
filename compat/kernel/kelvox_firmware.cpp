// The simulated downconverter firmware: registers, DACs, EEPROM, DC bus,
// FBUS counter, LO sequences and status flags.
#include "kernel/kelvox_firmware.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KelvoxSim {
namespace {

// Serves command packets against an in-memory model of registers, DACs, two memories and status
// flags. BulkOutLength works out from a packet how much bulk data goes with it, and Answer then
// records the command, screens it and hands it to Serve, which picks a handler by the command
// code. Handlers change the stored state, and Refresh afterwards rewrites the registers that
// mirror it, so the next command reads current values. Voltages, counts and flags are not stored
// but worked out from registers and injected faults when asked for. The public methods take
// mutex_, while the private ones expect it to be held and must not lock it again.
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kBadParameter = 0x84;
constexpr std::uint8_t kUnknown = 0x85;

// Register addresses of the model.
constexpr std::uint8_t kLogicState = 0x01;
constexpr std::uint8_t kA12Dcbus = 0x18;

// Board ids and the bits the host may not change.
struct ReadOnly {
  std::uint8_t address;
  std::uint8_t value;
};
constexpr ReadOnly kBoardIds[] = {{0x80, 0x41}, {0xA0, 0x41}, {0x90, 0x51}, {0xB0, 0x51}, {0xC4, 0x61}};

// Covers the status registers of both channels as well as the ids. Write consults this list, while
// Refresh bypasses it by storing into registers_ directly.
bool IsReadOnly(std::uint8_t address) {
  switch (address) {
    case kLogicState: case 0x80: case 0xA0: case 0x81: case 0xA1:
    case 0x90: case 0xB0: case 0x95: case 0xB5: case 0xC4: return true;
    default: return false;
  }
}

// The DC-bus codes each board's selection register takes, by source.
constexpr std::uint8_t kA4Codes[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x10, 0x11, 0x12, 0x13,
                                     0x14, 0x15, 0x16, 0x20, 0x21, 0x22, 0x24, 0x25, 0x27, 0x26};
constexpr std::uint8_t kA5Codes[] = {0x01, 0x05, 0x09, 0x02, 0x06, 0x0A, 0x0E, 0x16, 0x1A, 0x1E};
constexpr std::uint8_t kA6Codes[] = {0x08, 0x0A, 0x09, 0x0B, 0x0D, 0x0C, 0x0E, 0x0F};

// The position of a code in its table is the source number used by Divider and kPoints, so the
// tables must not be sorted: A4 code 0x27 is source 19 and 0x26 is source 20. The answer is -1 for
// an unknown code and for 0, the value a cleared selection field holds.
template <std::size_t N>
int SourceOf(const std::uint8_t (&codes)[N], std::uint8_t code) {
  if (code == 0) return -1;
  for (std::size_t i = 0; i < N; ++i)
    if (codes[i] == code) return static_cast<int>(i);
  return -1;
}

// Nominal readings of the test points, in volts on the bus.
struct Point {
  int board, source;
  double volts;
};
// Voltages are those before the divider. The table has no channel, so both channels of a board
// share a nominal value, and a source without an entry reads 0 V.
constexpr Point kPoints[] = {
    {4, 0, 13.5}, {4, 1, 13.5}, {4, 2, 7.7}, {4, 3, 5.0}, {4, 4, 5.0}, {4, 5, -13.5}, {4, 6, -5.0},
    {4, 17, 1.0}, {4, 19, 0.0},
    {5, 0, 5.0}, {5, 1, 13.0}, {5, 2, -13.0}, {5, 4, 0.3}, {5, 5, 0.4}, {5, 6, 0.5},
    {6, 7, 0.0}, {6, 0, 5.0}, {6, 1, 5.0}, {6, 2, -5.0},
    {12, 0, 12.0}, {12, 1, 5.0}, {12, 2, -12.0}, {12, 3, 3.3}, {12, 4, 15.0}, {12, 5, 9.0}, {12, 6, -15.0},
    {12, 7, 12.0}, {12, 9, -12.0}, {12, 10, 5.0}, {12, 12, 2.0}, {12, 13, 2.0}, {12, 24, 2.5}, {12, 25, 2.5},
    {12, 26, 2.5}, {12, 16, 12.0}, {12, 17, 5.0}, {12, 18, -12.0}, {12, 19, 3.3}, {12, 20, 15.0},
    {12, 21, 9.0}, {12, 22, -15.0}, {12, 23, 12.0},
};

// The divider between a source and the ADC.
double Divider(int board, int source) {
  // The result is the factor Nominal's voltage is divided by, with 1 for a source that is not
  // scaled. Board 12 source 0 gives 12.0 / 15.7, about 0.764 V at the ADC.
  switch (board) {
    case 12:
      if ((source >= 0 && source <= 7) || source == 9 || (source >= 16 && source <= 23)) return 15.7;
      if (source == 10 || source == 12 || source == 13) return 11;
      if (source == 24 || source == 25) return 3.15;
      if (source == 26) return 2;
      return 1;
    case 4:
      if (source >= 0 && source <= 6) return 11.22;
      if (source >= 7 && source <= 11) return 3.26;
      if (source >= 12 && source <= 15) return 11.46;
      if (source == 16 || source == 17) return 2.86;
      return 1;
    case 5:
      if ((source >= 0 && source <= 2) || (source >= 7 && source <= 9)) return 11;
      if (source == 3) return 100;
      return 1;
    // Board 6 lands here, the one other board BusVoltage asks about.
    default:
      if ((source >= 0 && source <= 2) || source == 5 || source == 6) return 11.22;
      return 1;
  }
}

// The scale is bipolar with 0 V in the middle: -2.5 V gives 0, 0 V gives 32768 and 1.25 V gives
// 49152. Full scale at +2.5 V would be 65536, so the clamp has to come before the cast to keep the
// value within 16 bits.
std::uint16_t AdcCode(double adcVolts) {
  const double code = std::round((adcVolts / 2.5 + 1.0) * 32768.0);
  return static_cast<std::uint16_t>(std::clamp(code, 0.0, 65535.0));
}

// Reads the high byte first, so 0x01 0x02 gives 258. The caller must have checked that both bytes
// exist.
std::uint16_t Word(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}

std::uint32_t Long(std::span<const std::uint8_t> p, std::size_t at) {
  // Widening to 32 unsigned bits before the shift keeps a top byte of 0x80 or more out of the sign
  // bit of an int.
  return static_cast<std::uint32_t>(p[at]) << 24 | static_cast<std::uint32_t>(p[at + 1]) << 16 |
         static_cast<std::uint32_t>(p[at + 2]) << 8 | p[at + 3];
}

CommandAnswer Status(std::uint8_t status) { return CommandAnswer{{status}, {}}; }

CommandAnswer WithWord(std::uint16_t value) {
  return CommandAnswer{{kOk, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}, {}};
}

// The DC-bus selection fields of every board, cleared by command 38.
constexpr std::pair<std::uint8_t, std::uint8_t> kBusSelections[] = {
    {0x18, 0xFF}, {0x84, 0x3F}, {0xA4, 0x3F}, {0x92, 0x1F}, {0xB2, 0x1F}, {0xC1, 0x0F}};

// Bounded record of the commands served.
constexpr std::size_t kCommandRecord = 4096;

// Parameter bytes each command needs at least (besides its code).
constexpr std::uint8_t kMinParams[39] = {0, 0, 0, 0, 0, 2, 1, 3, 2, 2, 2, 0, 0, 4, 4, 4, 4, 3, 1, 1,
                                         3, 2, 0, 1, 1, 1, 0, 0, 4, 4, 2, 26, 42, 4, 2, 1, 3, 1, 0};

}  // namespace

DownconverterFirmware::DownconverterFirmware(std::vector<std::uint8_t> eeprom, bool programmed)
    : eeprom_(std::move(eeprom)), programmed_(programmed) {
  // A shorter image is padded with 0xFF and a longer one is cut, so the EEPROM has its full size
  // from here on and Memory can index it after a single range check.
  eeprom_.resize(kEepromSize, 0xFF);
  a4Dac_ = {};
  // Makes the ids and status registers readable before the first command.
  Refresh();
}

// Read-only registers follow the model's state.
void DownconverterFirmware::Refresh() {
  for (const ReadOnly& id : kBoardIds) registers_[id.address] = id.value;
  registers_[kLogicState] = programmed_ ? 1 : 0;
  for (int c = 0; c < 2; ++c) {
    // Channel 1's registers lie 0x20 above channel 0's, so 0x81 pairs with 0xA1 and 0x95 with
    // 0xB5.
    const int offset = c ? 0x20 : 0;
    // The two status registers have opposite senses: this one reads 1 while unlocked, the next
    // reads 1 while locked.
    registers_[0x81 + offset] = loLocked_[c] ? 0 : 1;
    registers_[0x95 + offset] = pllUnlock_[c] ? 0 : 1;
  }
}

std::size_t DownconverterFirmware::BulkOutLength(std::span<const std::uint8_t> p) {
  std::scoped_lock lock(mutex_);
  // The order of the tests matters: the code must exist before it is read, and be in range before
  // it indexes kMinParams. A packet refused here announces no bulk data, and Answer then reports
  // the error.
  if (p.empty() || p[0] >= std::size(kMinParams) || p.size() < 1u + kMinParams[p[0]]) return 0;
  switch (p[0]) {
    // The count is in entries, not bytes: 3 address and value pairs take 6 bytes. Command 10 adds
    // a mask to each entry, so 3 of those take 9.
    case 8: return 2u * Word(p, 1);
    case 9: return Word(p, 1);
    case 10: return 3u * Word(p, 1);
    case 13:
    case 15: return Word(p, 3);
    // The program length is 32 bits wide, unlike the 16-bit lengths of the other commands.
    case 28: return Long(p, 1);
    default: return 0;
  }
}

CommandAnswer DownconverterFirmware::Answer(std::span<const std::uint8_t> p, std::span<const std::uint8_t> bulkOut) {
  std::scoped_lock lock(mutex_);
  // The oldest entry makes room once the record is full, so Commands returns at most the latest
  // 4096 codes.
  if (commands_.size() == kCommandRecord) commands_.erase(commands_.begin());
  // Recorded ahead of the checks, so refused and deliberately failed commands appear in the record
  // too. The packet must hold at least its code.
  commands_.push_back(p[0]);
  // An injected failure wins over the checks below and returns before Serve, so the command
  // changes nothing in the model but the record.
  if (failing_[p[0]]) return Status(failing_[p[0]]);
  // Codes 11 and 12 have entries in kMinParams and are therefore refused by name. Codes 0 to 3
  // pass this line and get the same status from Serve's default case.
  if (p[0] >= std::size(kMinParams) || p[0] == 11 || p[0] == 12) return Status(kUnknown);
  // Only a minimum is enforced. It is what allows the handlers to index their parameters without
  // further checks; extra bytes are accepted.
  if (p.size() < 1u + kMinParams[p[0]]) return Status(kBadParameter);
  CommandAnswer answer = Serve(p, bulkOut);
  // Must follow Serve within the same lock, so that a lock gained by a sequence or a newly loaded
  // program shows in the registers before another command can read them.
  Refresh();
  return answer;
}

CommandAnswer DownconverterFirmware::Serve(std::span<const std::uint8_t> p, std::span<const std::uint8_t> bulkOut) {
  switch (p[0]) {
    case 4: return CommandAnswer{{kOk, 4}, {'1', '.', '0', '0'}};
    case 5: case 6: case 7: case 8: case 10: return Registers(p, bulkOut);
    // Echoes the bulk data back unchanged.
    case 9: return CommandAnswer{{kOk}, std::vector<std::uint8_t>(bulkOut.begin(), bulkOut.end())};
    case 13: case 14: case 15: case 16: return Memory(p, bulkOut);
    case 17: case 18: case 29: case 30: case 33: case 34: case 36: case 37: return Dacs(p);
    case 19: case 20: case 21: return Measure(p);
    case 22: return CommandAnswer{{kOk, Flags()}, {}};
    // Command 23 clears mask bits and so lets flags through again; command 24 sets them and hides
    // flags. Bits that are 0 in the parameter keep their state in both.
    case 23: statusMask_ &= static_cast<std::uint8_t>(~p[1]); return Status(kOk);
    case 24: statusMask_ |= p[1]; return Status(kOk);
    case 25: aux_ = p[1]; return Status(kOk);
    // Reports only whether the byte set by command 25 is nonzero, while command 27 returns the
    // byte itself.
    case 26: return CommandAnswer{{kOk, static_cast<std::uint8_t>(aux_ ? 1 : 0)}, {}};
    case 27: return CommandAnswer{{kOk, aux_, 0, 0}, {}};
    case 28:
      program_.assign(bulkOut.begin(), bulkOut.end());
      // Loading an empty program counts as unloading, so the logic state then reads 0.
      programmed_ = !program_.empty();
      return Status(kOk);
    case 31: case 32: return Sequence(p);
    case 35: return Status(kOk);
    case 38:
      // Each mask limits the clearing to the selection field. Clearing them all matters because
      // BusVoltage stops at the first board with a valid selection.
      for (const auto& [address, mask] : kBusSelections) Write(address, 0, mask);
      return Status(kOk);
    default: return Status(kUnknown);
  }
}

// Replaces only the bits set in the mask: a register at 0xC5 written with value 0x0A and mask 0x0F
// becomes 0xCA.
void DownconverterFirmware::Write(std::uint8_t address, std::uint8_t value, std::uint8_t mask) {
  // Read-only addresses are skipped silently, and the command that asked still answers kOk.
  if (IsReadOnly(address)) return;
  registers_[address] = static_cast<std::uint8_t>((registers_[address] & ~mask) | (value & mask));
}

CommandAnswer DownconverterFirmware::Registers(std::span<const std::uint8_t> p, std::span<const std::uint8_t> bulk) {
  switch (p[0]) {
    case 5: Write(p[1], p[2], 0xFF); return Status(kOk);
    case 6: return CommandAnswer{{kOk, registers_[p[1]]}, {}};
    case 7: Write(p[1], p[2], p[3]); return Status(kOk);
    case 8:
      // Entries apply in order, so the last one for an address wins. The bound drops an incomplete
      // entry at the end.
      for (std::size_t i = 0; i + 1 < bulk.size(); i += 2) Write(bulk[i], bulk[i + 1], 0xFF);
      return Status(kOk);
    default:
      for (std::size_t i = 0; i + 2 < bulk.size(); i += 3) Write(bulk[i], bulk[i + 1], bulk[i + 2]);
      return Status(kOk);
  }
}

// Blocks and EEPROM: a range past the end of the memory is refused.
CommandAnswer DownconverterFirmware::Memory(std::span<const std::uint8_t> p, std::span<const std::uint8_t> bulkOut) {
  const std::size_t address = Word(p, 1), length = Word(p, 3);
  // The sum is formed in size_t and does not wrap at 16 bits: address 0xFFF0 with length 0x10 just
  // fits, and with 0x11 it is refused.
  if (address + length > kEepromSize) return Status(kBadParameter);
  // Commands 13 and 14 use the block memory, 15 and 16 the EEPROM. Both are 64 KiB, so the one
  // check above covers either.
  std::vector<std::uint8_t>& memory = (p[0] == 13 || p[0] == 14) ? block_ : eeprom_;
  if (p[0] == 13 || p[0] == 15) {
    std::copy(bulkOut.begin(), bulkOut.end(), memory.begin() + static_cast<long>(address));
    return CommandAnswer{{kOk, 0, 0}, {}};
  }
  return CommandAnswer{{kOk, 0, 0},
                       std::vector<std::uint8_t>(memory.begin() + static_cast<long>(address),
                                                 memory.begin() + static_cast<long>(address + length))};
}

CommandAnswer DownconverterFirmware::Dacs(std::span<const std::uint8_t> p) {
  // Any nonzero byte means channel 1. Commands 17 and 18 ignore this value, because their first
  // parameter is a DAC number instead.
  const int channel = p[1] ? 1 : 0;
  switch (p[0]) {
    case 17: a12Dac_[p[1] & 3] = Word(p, 2); return Status(kOk);
    case 18: return WithWord(a12Dac_[p[1] & 3]);
    // The mask wraps the DAC number to the array size, so number 9 addresses DAC 1 rather than
    // failing.
    case 29: a4Dac_[channel][p[2] & 7] = Word(p, 3); return Status(kOk);
    case 30: return WithWord(a4Dac_[channel][p[2] & 7]);
    case 33: a5Dac_[channel][p[2] & 3] = Word(p, 3); return Status(kOk);
    case 34: return WithWord(a5Dac_[channel][p[2] & 3]);
    case 36: a6Idac_[channel] = Word(p, 2); return Status(kOk);
    default: return WithWord(a6Idac_[channel]);
  }
}

CommandAnswer DownconverterFirmware::Measure(std::span<const std::uint8_t> p) {
  if (p[0] == 19) {
    const std::uint32_t count = FbusCount(p[1]);
    return CommandAnswer{{kOk, static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                          static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0},
                         {}};
  }
  if (p[0] == 20) {
    // The count is kept for later reads by command 21, and a request for 0 samples is raised to 1.
    dcbusPoints_ = std::clamp<int>(Word(p, 2), 1, 4096);
    return Status(kOk);
  }
  // The injected error is applied here, leaving the configured count intact. Unlike the setup,
  // this range allows 0, which gives an answer without bulk data.
  const int points = std::clamp(dcbusPoints_ + sampleDelta_, 0, 4096);
  const std::uint16_t code = AdcCode(BusVoltage());
  // The length field counts bytes, two per sample, so 3 samples report 6. At the limit of 4096
  // samples it is 8192, which fits the 16-bit field.
  CommandAnswer answer{{kOk, static_cast<std::uint8_t>((2 * points) >> 8), static_cast<std::uint8_t>(2 * points), 0, 0},
                       {}};
  // Every sample carries the same code, since the voltage was worked out once for the whole read.
  for (int i = 0; i < points; ++i) {
    answer.bulkIn.push_back(static_cast<std::uint8_t>(code >> 8));
    answer.bulkIn.push_back(static_cast<std::uint8_t>(code));
  }
  return answer;
}

// Fields after the channel byte: IF code, polarity, gain code, zero-freq
// bit, three attenuators, five DAC words, two waits.
CommandAnswer DownconverterFirmware::Sequence(std::span<const std::uint8_t> p) {
  // Keeps the whole parameter list, including the waits, which are recorded but cause no delay
  // here.
  lastSequence_ = LoSequenceRecord{p[0], std::vector<std::uint8_t>(p.begin() + 1, p.end())};
  const bool both = p[0] == 32;
  for (int c = 0; c < (both ? 2 : 1); ++c) {
    const int channel = both ? c : (p[1] ? 1 : 0);
    // Command 31 has a channel byte, so its fields start at 2. Command 32 has none and carries two
    // blocks of 17 bytes, starting at 1 and 18.
    const std::size_t at = both ? 1 + 17 * static_cast<std::size_t>(c) : 2;
    const int offset = channel ? 0x20 : 0;
    // The three fields are combined without shifting, so the host must send each already in its
    // bit position.
    Write(static_cast<std::uint8_t>(0x82 + offset), static_cast<std::uint8_t>(p[at] | p[at + 1] | p[at + 2]), 0xFF);
    // Only bit 0 is replaced; the other bits of this register survive a sequence.
    Write(static_cast<std::uint8_t>(0x83 + offset), p[at + 3], 0x01);
    Write(static_cast<std::uint8_t>(0x86 + offset), p[at + 5], 0x3F);
    Write(static_cast<std::uint8_t>(0x87 + offset), p[at + 6], 0x3F);
    // The five words do not go to consecutive DACs: their order in the packet is 0, 1, 6, 4, 5.
    a4Dac_[channel][0] = Word(p, at + 7);
    a4Dac_[channel][1] = Word(p, at + 9);
    a4Dac_[channel][6] = Word(p, at + 11);
    a4Dac_[channel][4] = Word(p, at + 13);
    a4Dac_[channel][5] = Word(p, at + 15);
    // Shows up as 0 in register 0x81 or 0xA1 once Answer calls Refresh.
    loLocked_[channel] = true;
  }
  return Status(kOk);
}

// The selected source's voltage as the ADC sees it (0 with none).
double DownconverterFirmware::BusVoltage() const {
  const std::uint8_t a12 = registers_[kA12Dcbus];
  // Bit 5 switches the bus on and the low five bits choose the source, so 0x20 selects source 0.
  if (!(a12 & 0x20)) return 0.0;
  const int source = a12 & 0x1F;
  // Source 15 hands the bus to the other boards. With 0x2F here and 0x0A in register 0x84, A4
  // source 2 is read: 7.7 / 11.22 is about 0.686 V, which AdcCode turns into 41763.
  if (source != 15) return Nominal(12, 0, source) / Divider(12, source);
  // The search order is A4, A5, then A6, with channel 0 before channel 1. A selection left on an
  // earlier board hides one made on a later board.
  for (int c = 0; c < 2; ++c) {
    const int s = SourceOf(kA4Codes, registers_[0x84 + (c ? 0x20 : 0)] & 0x3F);
    if (s >= 0) return Nominal(4, c, s) / Divider(4, s);
  }
  for (int c = 0; c < 2; ++c) {
    const int s = SourceOf(kA5Codes, registers_[0x92 + (c ? 0x20 : 0)] & 0x1F);
    if (s >= 0) return Nominal(5, c, s) / Divider(5, s);
  }
  const int s = SourceOf(kA6Codes, registers_[0xC1] & 0x0F);
  return s >= 0 ? Nominal(6, 0, s) / Divider(6, s) : 0.0;
}

double DownconverterFirmware::Nominal(int board, int channel, int source) const {
  // Overrides come before faults and nominal values. Boards 12 and 6 are always asked for with
  // channel 0, so an override for them takes effect only when set with channel 0.
  for (const Override& o : overrides_)
    if (o.board == board && o.channel == channel && o.source == source) return o.volts;
  // Sources 12 and 13 belong to channels 0 and 1. A cold oven reads 4.0 V in place of the nominal
  // 2.0 V.
  if (board == 12 && (source == 12 || source == 13) && ovenCold_[source - 12]) return 4.0;
  if (board == 5 && source == 6 && referenceLow_[channel]) return 0.05;
  // The IF detector: 0 dBm gives 2 V, proportional to the power.
  if (board == 6 && (source == 3 || source == 4)) return std::min(2.0 * std::pow(10.0, rfDbm_ / 10.0), 2.45);
  for (const Point& point : kPoints)
    if (point.board == board && point.source == source) return point.volts;
  return 0.0;
}

// Counts in kHz: the A4 reference 100 MHz, its sampler IF 25 MHz, the 24 MHz
// clock; others read nothing.
std::uint32_t DownconverterFirmware::FbusCount(std::uint8_t code) const {
  if (code == 0 || code == 2) {
    // Codes 0 and 2 stand for channels 0 and 1. The mask keeps bits 0, 1 and 6; the lower two also
    // belong to the DC-bus selection, so changing that selection can change the count.
    const std::uint8_t fbus = registers_[0x84 + (code ? 0x20 : 0)] & 0x43;
    return fbus == 0x01 ? 100000u : fbus == 0x00 ? 25000u : 0u;
  }
  return code == 6 ? 24000u : 0u;
}

// 0x05 local unlock, 0x0A reference PLL unlock (bit per channel), 0x40 and
// 0x20 from the status seam.
std::uint8_t DownconverterFirmware::Flags() const {
  std::uint8_t flags = statusBits_;
  for (int c = 0; c < 2; ++c)
    if (pllUnlock_[c]) flags |= static_cast<std::uint8_t>(c ? 0x08 : 0x02);
  // The mask is applied last and hides injected bits and fault bits alike. With channel 1's PLL
  // unlocked, 0x08 is raised, and a mask of 0x08 removes it again.
  return static_cast<std::uint8_t>(flags & ~statusMask_);
}

void DownconverterFirmware::SetOvenCold(int channel, bool cold) {
  std::scoped_lock lock(mutex_);
  // No Refresh is needed, because Nominal looks at this fault when a voltage is read.
  ovenCold_[channel ? 1 : 0] = cold;
}
void DownconverterFirmware::SetReferenceLow(int channel, bool low) {
  std::scoped_lock lock(mutex_);
  referenceLow_[channel ? 1 : 0] = low;
}
void DownconverterFirmware::SetPllUnlock(int channel, bool unlock) {
  std::scoped_lock lock(mutex_);
  pllUnlock_[channel ? 1 : 0] = unlock;
  // The PLL state is mirrored in a register, so it must be refreshed here to be visible before the
  // next command.
  Refresh();
}
void DownconverterFirmware::SetStatusBits(std::uint8_t bits) {
  std::scoped_lock lock(mutex_);
  statusBits_ = bits;
}
void DownconverterFirmware::SetProgrammed(bool programmed) {
  std::scoped_lock lock(mutex_);
  programmed_ = programmed;
  Refresh();
}
void DownconverterFirmware::FailCommand(std::uint8_t code, std::uint8_t status) {
  std::scoped_lock lock(mutex_);
  failing_[code] = status;
}
void DownconverterFirmware::SetSampleCountError(int delta) {
  std::scoped_lock lock(mutex_);
  // Stays in force for every later read until it is set again; 0 ends it.
  sampleDelta_ = delta;
}
void DownconverterFirmware::SetRfInput(double dbm) {
  std::scoped_lock lock(mutex_);
  rfDbm_ = dbm;
}
void DownconverterFirmware::SetSourceVoltage(int board, int channel, int source, double volts) {
  std::scoped_lock lock(mutex_);
  overrides_.push_back(Override{board, channel ? 1 : 0, source, volts});
}

std::vector<std::uint8_t> DownconverterFirmware::Eeprom(std::size_t address, std::size_t length) const {
  std::scoped_lock lock(mutex_);
  // The range is cut at the end of the memory instead of being refused: address 0xFFFE with length
  // 4 returns 2 bytes, and a start past the end returns none.
  const std::size_t end = std::min(address + length, kEepromSize);
  return std::vector<std::uint8_t>(eeprom_.begin() + static_cast<long>(std::min(address, end)),
                                   eeprom_.begin() + static_cast<long>(end));
}
void DownconverterFirmware::WriteEeprom(std::size_t address, std::span<const std::uint8_t> bytes) {
  std::scoped_lock lock(mutex_);
  // Bytes that would fall past the end are dropped, where the host's own write command is refused
  // as a whole.
  for (std::size_t i = 0; i < bytes.size() && address + i < kEepromSize; ++i) eeprom_[address + i] = bytes[i];
}
std::uint8_t DownconverterFirmware::Register(std::uint8_t address) const {
  std::scoped_lock lock(mutex_);
  return registers_[address];
}
std::uint16_t DownconverterFirmware::A4Dac(int channel, int code) const {
  std::scoped_lock lock(mutex_);
  return a4Dac_[channel ? 1 : 0][static_cast<std::size_t>(code & 7)];
}
std::uint16_t DownconverterFirmware::A12Dac(int dac) const {
  std::scoped_lock lock(mutex_);
  return a12Dac_[static_cast<std::size_t>(dac & 3)];
}
std::uint16_t DownconverterFirmware::A6Idac(int channel) const {
  std::scoped_lock lock(mutex_);
  return a6Idac_[channel ? 1 : 0];
}
std::vector<std::uint16_t> DownconverterFirmware::Settings() const {
  std::scoped_lock lock(mutex_);
  // Positions are fixed: A4 DACs start at 256, A5 at 272, A6 at 280, A12 at 282, and the mask is
  // at 286, for 287 entries in all.
  std::vector<std::uint16_t> settings(registers_.begin(), registers_.end());
  for (const auto& channel : a4Dac_) settings.insert(settings.end(), channel.begin(), channel.end());
  for (const auto& channel : a5Dac_) settings.insert(settings.end(), channel.begin(), channel.end());
  settings.insert(settings.end(), a6Idac_.begin(), a6Idac_.end());
  settings.insert(settings.end(), a12Dac_.begin(), a12Dac_.end());
  settings.push_back(statusMask_);
  return settings;
}
std::vector<std::uint8_t> DownconverterFirmware::LoadedProgram() const {
  std::scoped_lock lock(mutex_);
  return program_;
}
std::optional<LoSequenceRecord> DownconverterFirmware::LastLoSequence() const {
  std::scoped_lock lock(mutex_);
  // Empty until a first sequence has run. The copy is made under the lock, so later commands do
  // not alter what the caller holds.
  return lastSequence_;
}
std::vector<std::uint8_t> DownconverterFirmware::Commands() const {
  std::scoped_lock lock(mutex_);
  return commands_;
}
void DownconverterFirmware::ClearCommands() {
  std::scoped_lock lock(mutex_);
  commands_.clear();
}

}  // namespace KelvoxSim
