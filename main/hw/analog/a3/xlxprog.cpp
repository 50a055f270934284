/*
 * Loads a host FPGA by pulsing the program pin, sending the data bytes through board registers and
 * polling the init and done bits. ReadFpgaFile turns a file into words, which the caller passes to
 * SetData before Load. Load holds the sequence, and the two register bindings supply the pin and
 * byte access. With a negative slot or null access reads give 0, which both bindings take as init
 * asserted and not done, so Load returns false.
 */
#include "hw/analog/a3/xlxprog.h"

#include "hw/analog/a3/CA3Loader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <string>
#include <system_error>

#include "anapci/IanaAccess.h"
#include "fs/regular_file.h"
#include "hw/analog/common/CFpgaCfgBase.h"

namespace {

// Register bit of configuration byte bit i on the A3 board.
constexpr int kA3DataBits[8] = {15, 12, 11, 9, 7, 4, 3, 1};

// Mirrors each byte in place: bit 0 goes to bit 7 and bit 8 to bit 15, so 0x00000100 becomes
// 0x00008000.
uint32_t ReverseBitsInBytes(uint32_t word) {
  uint32_t out = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (word & (1u << bit)) out |= 1u << ((bit & ~7) | (7 - (bit & 7)));
  return out;
}

int ReadBitFile(std::istream& in, uint32_t* buffer, int maxWords) {
  int stored = 0;
  uint32_t word = 0;
  int filled = 0;
  const bool whole = AnaHw::ScanRbtBits(in, [&](int bit) {
    if (bit) word |= 1u << (31 - filled);
    if (++filled < 32) return true;
    buffer[stored++] = ReverseBitsInBytes(word);
    word = 0;
    filled = 0;
    return stored < maxWords;
  });
  if (!whole) return -1;
  if (filled > 0) {
    // Here filled is 1 to 31, so the shift stays below 32; with 8 bits read the mask is
    // 0x00ffffff.
    buffer[stored++] = ReverseBitsInBytes(word | ((1u << (32 - filled)) - 1));
    if (stored >= maxWords) return -1;
  }
  return stored * 4;
}

int ReadWordList(const std::filesystem::path& path, uint32_t* buffer, int maxWords) {
  std::error_code error;
  const torva_fs::RegularFile file = torva_fs::OpenRegularFile(path, error);
  if (!file) return -1;
  int stored = 0;
  for (;;) {
    unsigned value = 0;
    const int matched = std::fscanf(file.get(), " 0x%x,", &value);
    // EOF is tested before the count, so a clean end differs from text that does not match.
    if (matched == EOF) break;
    if (matched != 1 || stored >= maxWords) return -1;
    buffer[stored++] = value;
  }
  return stored * 4;
}

}  // namespace

uint32_t xlxprog::Read(int reg) {
  uint32_t value = 0;
  if (slot_ >= 0 && access_) access_->ReadReg(slot_, reg, &value);
  return value;
}

void xlxprog::Write(int reg, uint32_t value) {
  if (slot_ >= 0 && access_) access_->WriteReg(slot_, reg, value);
}

void xlxprog::WaitMilliseconds(uint32_t ms) {
  // The wait is passed in thousandths of a millisecond.
  if (access_) access_->AnaIfCall6(1000 * ms);
}

bool xlxprog::Load(bool reset, bool waitDone) {
  if (reset) {
    SetProg(true);
    WaitMilliseconds(1);
    SetProg(false);
    int tests = 0;
    for (; tests < 10 && IsInitAsserted(); ++tests) WaitMilliseconds(1);
    if (tests == 10) return false;
  }
  SetConfigMode(true);
  // Null data sends nothing, and bytes beyond the last whole word are left out.
  for (int i = 0; data_ && i < size_ / 4; ++i)
    for (int shift = 24; shift >= 0; shift -= 8) WriteByte(static_cast<uint8_t>(data_[i] >> shift));
  if (IsInitAsserted()) {
    IsDone();  // read once; a data error either way
    return false;
  }
  if (waitDone) {
    int tests = 0;
    for (; tests < 20 && !IsDone(); ++tests) WaitMilliseconds(1);
    if (tests == 20) return false;
  }
  SetConfigMode(false);
  return true;
}

void xlxhost::SetProg(bool assert) {
  // The pin is active low: asserting clears bit 2, and the other bits are written back as read.
  const uint32_t v = Read(6);
  Write(6, assert ? v & ~0x04u : v | 0x04u);
}

bool xlxhost::IsDone() { return (Read(7) & 0x01) != 0; }
bool xlxhost::IsInitAsserted() { return (Read(7) & 0x02) == 0; }

void xlxhost::SetConfigMode(bool on) {
  const uint32_t v = Read(6);
  if (on) {
    // Bits 0 and 1 fall before bit 3, and leaving the mode raises bit 3 first: 0x0f goes to 0x0c,
    // then 0x04.
    Write(6, v & ~0x03u);
    Write(6, v & ~0x0bu);
  } else {
    Write(6, v | 0x08u);
    Write(6, v | 0x0bu);
  }
}

void xlxhost::WriteByte(uint8_t byte) {
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i)
    if (byte & (1u << i)) value |= 1u << kA3DataBits[i];
  // Byte 0x81 sets bits 15 and 1, so 0x8002 is written.
  Write(16, value);
}

void xlxhostA31::SetProg(bool assert) {
  Write(0, assert ? 0 : 0x8000);
  progAsserted_ = assert;
}

bool xlxhostA31::IsDone() { return (Read(0) & (1u << 11)) != 0; }
bool xlxhostA31::IsInitAsserted() { return (Read(0) & (1u << 10)) == 0; }

// Bit 15 shares the register with the data, so it is repeated with each byte to keep the program
// pin released: 0x5a goes out as 0x805a.
void xlxhostA31::WriteByte(uint8_t byte) { Write(0, byte | (progAsserted_ ? 0u : 0x8000u)); }

int CA3Loader::ReadFpgaFile(const std::filesystem::path& path, uint32_t* buffer, int maxWords) {
  std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".rbt") return ReadWordList(path, buffer, maxWords);
  torva_fs::RegularFileReader file;
  std::error_code error;
  if (!file.Open(path, error)) return -1;
  std::istream in(&file);
  return ReadBitFile(in, buffer, maxWords);
}
