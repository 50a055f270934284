#pragma once
// The configuration of a board FPGA from a text bit file (".rbt"): the
// reader that packs the file's bits into words and the load sequence that
// shifts them into the FPGA through six primitives the board implements
// (program pin, done pin, init pin, configuration mode, data byte, wait in
// microseconds).
//
// Bit file: header lines up to the first line that begins with '0' or '1';
// from there every '0' or '1' is a bit and everything else is ignored.
// Lines are read 1024 characters at a time. The first bit is bit 0 of word
// 0, the 33rd bit 0 of word 1; a last partial word keeps its bits low.
//
// Thread: the thread that initialises the board.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <vector>

namespace AnaHw {

// Calls take(bit) for each bit of the bit file's data, in file order, while
// it returns true. False when take stopped it.
bool ScanRbtBits(std::istream& in, const std::function<bool(int bit)>& take);

}  // namespace AnaHw

class CFpgaCfgBase {
 public:
  virtual ~CFpgaCfgBase() = default;

  // Reads the bit file into the word array. False, and the array
  // unchanged, when maxWords <= 0, the extension is not "rbt" (in any
  // case), the file cannot be read or is not a regular file (a FIFO is
  // refused without waiting), it holds no bit, or its bits reach maxWords
  // words.
  bool ReadRbt(const std::filesystem::path& path, int maxWords);
  void SetData(int count, const uint32_t* words);
  // Configures the FPGA: with clearFirst a program pulse and the wait for
  // init to be released (10 polls of 100 us), then the bytes (least
  // significant of each word first), then the init check and with waitDone
  // up to 20 polls of 100 us for done. False on init stuck, init asserted
  // after the data, or no done; the configuration mode stays on then.
  bool Load(bool clearFirst, bool waitDone);

  int WordCount() const { return static_cast<int>(words_.size()); }
  const std::vector<uint32_t>& Words() const { return words_; }

  // The board's primitives.
  virtual void SetProg(bool on) = 0;
  virtual bool IsDone() = 0;
  virtual bool IsInitAsserted() = 0;
  virtual void SetConfigMode(bool on) = 0;
  virtual void WriteByte(uint32_t word) = 0;
  virtual void WaitMicroseconds(uint32_t us) = 0;

 private:
  std::vector<uint32_t> words_;
};
