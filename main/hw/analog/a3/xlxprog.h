#pragma once
// The configuration of the A3 board's host FPGA, which the host loads
// through board registers before the board's DSP can run: the engine
// (xlxprog) with its load sequence in milliseconds, its two register
// bindings (xlxhost for the A3 board, xlxhostA31 for the A31 variant) and
// the file reader of the A3 loader. The data is a sequence of 32-bit
// words, each sent as four bytes, most significant first.
//
// A negative slot stands for no board: every register access does nothing
// and fails. Register failures are otherwise ignored; the engine reports
// only true or false.
//
// Thread: the thread that initialises the A3 board.
#include <cstdint>
#include <filesystem>

class IanaAccess;

class xlxprog {
 public:
  // access: borrowed.
  xlxprog(IanaAccess* access, int slot) : access_(access), slot_(slot) {}
  virtual ~xlxprog() = default;

  virtual void SetProg(bool assert) = 0;
  virtual bool IsDone() = 0;
  virtual bool IsInitAsserted() = 0;
  virtual void SetConfigMode(bool on) = 0;
  virtual void WriteByte(uint8_t byte) = 0;
  int GetSize() const { return size_; }
  // The words to load (borrowed) and their size in bytes.
  void SetData(const uint32_t* words, int sizeBytes) {
    data_ = words;
    size_ = sizeBytes;
  }
  const uint32_t* GetData() const { return data_; }

  // With reset: a program pulse, then init polled up to ten times with a
  // millisecond between; the bytes; false when init is asserted after them
  // (a data error) or done never comes within 20 polls when waited for.
  bool Load(bool reset, bool waitDone);

 protected:
  uint32_t Read(int reg);
  void Write(int reg, uint32_t value);
  void WaitMilliseconds(uint32_t ms);

 private:
  IanaAccess* access_;
  int slot_;
  int size_ = 0;
  const uint32_t* data_ = nullptr;
};

// The A3 board: program pin register 6 bit 2, done and init register 7
// bits 0 and 1, configuration mode register 6 bits 0, 1 and 3, the bytes
// in register 16 with their bits spread (0 to 15, 1 to 12, 2 to 11, 3 to
// 9, 4 to 7, 5 to 4, 6 to 3, 7 to 1).
class xlxhost final : public xlxprog {
 public:
  using xlxprog::xlxprog;
  void SetProg(bool assert) override;
  bool IsDone() override;
  bool IsInitAsserted() override;
  void SetConfigMode(bool on) override;
  void WriteByte(uint8_t byte) override;
};

// The A31 board: everything in register 0 (program 0x8000 released, done
// bit 11, init bit 10, the byte in bits 0-7 with bit 15 while released).
class xlxhostA31 final : public xlxprog {
 public:
  using xlxprog::xlxprog;
  void SetProg(bool assert) override;
  bool IsDone() override;
  bool IsInitAsserted() override;
  void SetConfigMode(bool) override {}
  void WriteByte(uint8_t byte) override;

 private:
  bool progAsserted_ = false;
};

// The A3 flash and FPGA loader; its file reader so far.
class CA3Loader {
 public:
  // Reads an FPGA file into buffer: a ".rbt" name (any case) as a bit file
  // whose bits fill words from bit 31 down, each byte's bit order reversed,
  // a last partial word padded with 1s; any other name as a list of
  // " 0x%x," words. Returns the bytes read (four per word), 0 for a bit
  // file without data, -1 when the file cannot be read, a value does not
  // match or the words reach maxWords.
  static int ReadFpgaFile(const std::filesystem::path& path, uint32_t* buffer, int maxWords);
};
