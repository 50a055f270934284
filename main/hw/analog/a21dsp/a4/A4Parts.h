#pragma once
// What the A4 handler (CA4DspCtrl) stands on: its board-access side, the
// register objects that keep a shadow of each register it uses, and the
// two synthesizer parts with their 16.48 fixed-point ratio word.
//
// Register kinds: write-only and read/write registers are written to their
// address; a latched register takes its value through board register 0x40
// followed by 0 and 1 written to its own address; read-only and read/write
// registers read the board (and keep the value as the shadow), the others
// answer the shadow. A serially loaded device register writes its low 8
// bits, bit-reversed, to board register 0x51, then its select pattern and
// 0xFF to board register 0x50; it answers its shadow. Every write stores
// the shadow first.
//
// Thread: the handler's (see IA4DspCtrl.h).
#include <cstdint>

// The board access of one handler: registers of its board slot (16 bits)
// and the board's delay.
class IAnaBaseIf {
 public:
  virtual ~IAnaBaseIf() = default;
  virtual void WriteReg(int address, uint16_t value) = 0;
  virtual uint16_t ReadReg(int address) = 0;
  virtual void Delay(uint32_t count) = 0;
};

// The A4 handler's access adds the serial port of the pretune part: part
// register 0..63 behind a port register.
class IA4BoardIf : public IAnaBaseIf {
 public:
  virtual void SerialWrite(int port, int partReg, uint16_t value) = 0;
  virtual uint16_t SerialRead(int port, int partReg) = 0;
};

class CA4RegBase {
 public:
  explicit CA4RegBase(IAnaBaseIf& owner) : owner_(owner) {}
  virtual ~CA4RegBase() = default;
  CA4RegBase(const CA4RegBase&) = delete;
  CA4RegBase& operator=(const CA4RegBase&) = delete;
  virtual void Write(uint16_t value) = 0;
  virtual uint16_t Read() = 0;
  // The shadow alone, without a board access.
  void SetShadow(uint16_t value) { shadow_ = value; }
  uint16_t GetShadow() const { return shadow_; }

 protected:
  IAnaBaseIf& owner_;
  uint16_t shadow_ = 0;
};

enum class A4RegKind { kWriteOnly = 0, kReadOnly = 1, kReadWrite = 2, kLatched = 3 };

// A register at a board address.
class CA42Reg final : public CA4RegBase {
 public:
  CA42Reg(IAnaBaseIf& owner, A4RegKind kind, int address) : CA4RegBase(owner), kind_(kind), address_(address) {}
  void Write(uint16_t value) override;
  uint16_t Read() override;

 private:
  A4RegKind kind_;
  int address_;
};

// A register of a serially loaded device, chosen by its select pattern.
class CA41Reg final : public CA4RegBase {
 public:
  CA41Reg(IAnaBaseIf& owner, uint16_t select) : CA4RegBase(owner), select_(select) {}
  void Write(uint16_t value) override;
  uint16_t Read() override { return shadow_; }

 private:
  uint16_t select_;
};

// Board registers every handler uses without a register object.
namespace AnaHw::A4Board {
inline constexpr int kReset = 0x01;
inline constexpr int kPresetZero = 0x04;
inline constexpr int kLatchData = 0x40;
inline constexpr int kSerialSelect = 0x50;
inline constexpr int kSerialData = 0x51;
inline constexpr int kCounterWord0 = 0xA0;
inline constexpr int kCounterRun = 0xA4;
inline constexpr int kParallelPart = 0xC0;
inline constexpr int kPretunePort = 5;
}  // namespace AnaHw::A4Board

// One synthesizer part: 64 registers of 16 bits and its reference (Hz).
class CParenIfBase {
 public:
  explicit CParenIfBase(double reference) : reference_(reference) {}
  virtual ~CParenIfBase() = default;
  CParenIfBase(const CParenIfBase&) = delete;
  CParenIfBase& operator=(const CParenIfBase&) = delete;
  virtual uint16_t ReadReg(int partReg) = 0;
  virtual void WriteReg(int partReg, uint16_t value) = 0;

  void SetReference(double hz) { reference_ = hz; }
  double Reference() const { return reference_; }
  // The plain set-up registers (0, 1, 3, 4, 9, 10) take the value; the
  // switch registers (12, 13) take 1 for a value of 1, else 0.
  void ParenRegWrite(int partReg, uint16_t value) { WriteReg(partReg, value); }
  void ParenRegWriteSwitch(int partReg, uint16_t value) { WriteReg(partReg, value == 1 ? 1 : 0); }
  // Part registers 8 and 11 to 0.
  void ResetRegs();
  // hz / reference as a 16.48 fixed-point word (integer part and three
  // 16-bit fraction chunks, each truncated; a value at or below 0 is the
  // two's complement of its magnitude's word) into part registers first to
  // first + 3, least significant chunk first; force sets its bit 0.
  void WriteRatioWord(int first, double hz, bool force);
  // The ratio word at part register 16 with bit 0 forced.
  void WriteFreqWord(double hz) { WriteRatioWord(16, hz, true); }

 private:
  double reference_;
};

// The fractional-N part: part register n is board register 0xC0 + n.
class CParenParIf final : public CParenIfBase {
 public:
  explicit CParenParIf(IAnaBaseIf& owner) : CParenIfBase(6.25e6), owner_(owner) {}
  uint16_t ReadReg(int partReg) override;
  void WriteReg(int partReg, uint16_t value) override;

 private:
  IAnaBaseIf& owner_;
};

// The pretune part behind the serial port register 5.
class CParenSerIf final : public CParenIfBase {
 public:
  explicit CParenSerIf(IA4BoardIf& owner) : CParenIfBase(9.5e6), owner_(owner) {}
  uint16_t ReadReg(int partReg) override;
  void WriteReg(int partReg, uint16_t value) override;

 private:
  IA4BoardIf& owner_;
};
