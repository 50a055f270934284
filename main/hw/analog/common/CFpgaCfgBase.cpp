/*
 * Reads an FPGA bit file into words and shifts them into the chip through the board's primitives.
 * ReadRbt lets ScanRbtBits feed it bits, packs them and hands the finished words to SetData; Load
 * then sends what SetData stored last, so the words must be in place before it runs.
 */
#include "hw/analog/common/CFpgaCfgBase.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <string>
#include <system_error>

#include "fs/regular_file.h"

namespace {

constexpr size_t kLineLimit = 1023;  // characters of a 1024-character line buffer

bool IsRbtPath(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".rbt";
}

}  // namespace

bool AnaHw::ScanRbtBits(std::istream& in, const std::function<bool(int bit)>& take) {
  bool data = false;
  for (std::string line; std::getline(in, line);) {
    // A longer line is read as pieces of the line limit, each a line.
    for (size_t at = 0; at == 0 || at < line.size(); at += kLineLimit) {
      // A line of 1500 characters gives pieces of 1023 and 477. The at == 0 case lets an empty
      // line pass once as an empty piece.
      const std::string_view piece = std::string_view(line).substr(at, kLineLimit);
      if (!data) data = !piece.empty() && (piece[0] == '0' || piece[0] == '1');
      if (!data) continue;
      for (char c : piece)
        if ((c == '0' || c == '1') && !take(c - '0')) return false;
    }
  }
  return true;
}

bool CFpgaCfgBase::ReadRbt(const std::filesystem::path& path, int maxWords) {
  if (maxWords <= 0 || !IsRbtPath(path)) return false;
  torva_fs::RegularFileReader file;
  std::error_code error;
  if (!file.Open(path, error)) return false;
  std::istream in(&file);
  std::vector<uint32_t> words;
  uint64_t bits = 0;
  const bool whole = AnaHw::ScanRbtBits(in, [&](int bit) {
    if (bits % 32 == 0) {
      // The limit itself is refused: with maxWords 3, 64 bits fill two words and the 65th bit
      // stops the scan.
      if (words.size() + 1 >= static_cast<size_t>(maxWords)) return false;
      words.push_back(0);
    }
    if (bit) words.back() |= 1u << (bits % 32);
    ++bits;
    return true;
  });
  if (!whole || words.empty()) return false;
  // The member array is replaced only here, so a failed read leaves the earlier words loaded.
  SetData(static_cast<int>(words.size()), words.data());
  return true;
}

void CFpgaCfgBase::SetData(int count, const uint32_t* words) { words_.assign(words, words + std::max(count, 0)); }

bool CFpgaCfgBase::Load(bool clearFirst, bool waitDone) {
  if (clearFirst) {
    SetProg(true);
    WaitMicroseconds(1);
    SetProg(false);
    int polls = 0;
    for (; polls < 10 && IsInitAsserted(); ++polls) WaitMicroseconds(100);
    if (polls == 10) return false;
  }
  SetConfigMode(true);
  for (uint32_t word : words_)
    for (int shift = 0; shift < 32; shift += 8) WriteByte(word >> shift);
  if (IsInitAsserted()) {
    IsDone();  // read once, as the board expects; its answer does not matter
    return false;
  }
  if (waitDone) {
    int polls = 0;
    for (; polls < 20 && !IsDone(); ++polls) WaitMicroseconds(100);
    if (polls == 20) return false;
  }
  SetConfigMode(false);
  return true;
}
