#pragma once
// The board function objects of the A3 board's DSP driver: what differs
// between the A3 board (CA3DspDrvFunc) and the A31 board (CA31DspDrvFunc)
// in reaching the board's DSP through the host FPGA: reset, hold and boot
// flag, the four 32-bit mailboxes (mailbox 0 carries the op code in and
// the DSP's status out: 2 done, 5 a block follows, 3 started), the FIFO,
// the DSP's memory (the DSP's own memory below 0x800000 through ops 320
// and 321, everything else through the direct address and data
// registers) and the op-done flag. Registers are 16 bits; a negative slot
// makes every register access do nothing and fail.
//
// Every poll of the board ends at the 6 s deadline of the function timer
// (A3Deadline.h) with failure: the command completion (false), the result
// status (0), the A31 command register and FIFO (false).
//
// Thread: the thread that runs the A3 commands, one command at a time.
#include <cstdint>

class IanaAccess;

namespace AnaHw {
class CDeadlineTimer;
}

class IA3DspDrvFunc {
 public:
  virtual ~IA3DspDrvFunc() = default;
  virtual void SetDspReset(bool assert) = 0;
  virtual void SetBootFlag(bool clear) = 0;
  virtual void SetDspHold(bool hold) = 0;
  virtual bool ReadDspMemory(uint32_t address, uint32_t* value) = 0;
  virtual bool WriteDspMemory(uint32_t address, uint32_t value) = 0;
  virtual bool Initialize(int slot) = 0;
  // mailbox 1-3 for writes, 0-3 for reads; another is a broken invariant
  // (nothing written, 0 read).
  virtual void WriteMailbox(int mailbox, uint16_t low, uint16_t high) = 0;
  virtual void WriteMailbox32(int mailbox, uint32_t value) = 0;
  virtual uint32_t ReadMailbox(int mailbox) = 0;
  // count words (high half * 65536 + low half), then the completion wait
  // when wait is set.
  virtual bool ReadFifo(uint32_t count, uint32_t* dst, bool wait) = 0;
  virtual bool SendCommand(uint32_t code, bool wait) = 0;
  virtual bool WaitCommandDone() = 0;
  // The status that ended the op (2 or 5), 0 at the deadline.
  virtual int WaitCommandResult() = 0;
  virtual void WriteFifo(uint32_t count, const uint32_t* words) = 0;
  virtual bool IsOpDone() = 0;
};

// Registers of one variant: each pair is (low half, high half).
struct A3DrvRegisters {
  int resetReg;
  int holdReg;
  uint16_t holdBit;
  bool holdBitSetWhileHolding;
  int mailboxRead[4][2];
  int mailboxWrite[4][2];
  int fifoRead[2];
  int fifoWrite[2];
  int doneReg;
  uint16_t doneBit;
};

// What both variants share; the variant's registers are data.
class CA3DspDrvFuncBase : public IA3DspDrvFunc {
 public:
  // access and waits (the timer of the polls): borrowed, outlive the
  // object.
  CA3DspDrvFuncBase(IanaAccess* access, const A3DrvRegisters& regs, AnaHw::CDeadlineTimer& waits)
      : access_(access), waits_(waits), regs_(regs) {}
  void SetDspReset(bool assert) override;
  void SetDspHold(bool hold) override;
  bool ReadDspMemory(uint32_t address, uint32_t* value) override;
  bool WriteDspMemory(uint32_t address, uint32_t value) override;
  void WriteMailbox(int mailbox, uint16_t low, uint16_t high) override;
  void WriteMailbox32(int mailbox, uint32_t value) override;
  uint32_t ReadMailbox(int mailbox) override;
  bool ReadFifo(uint32_t count, uint32_t* dst, bool wait) override;
  bool WaitCommandDone() override;
  int WaitCommandResult() override;
  void WriteFifo(uint32_t count, const uint32_t* words) override;
  bool IsOpDone() override;

  int Slot() const { return slot_; }

 protected:
  uint16_t Read(int reg);
  void Write(int reg, uint32_t value);
  void SetBits(int reg, uint16_t bits, bool on);
  void Wait(uint32_t microseconds);
  // The direct memory path of the variant.
  virtual uint32_t ReadDirect(uint32_t address) = 0;
  virtual void WriteDirect(uint32_t address, uint32_t value) = 0;
  // Before each FIFO word (the A31 waits for its data); false at the deadline.
  virtual bool FifoWordReady() { return true; }

  IanaAccess* access_;
  int slot_ = 0;
  AnaHw::CDeadlineTimer& waits_;

 private:
  bool ErrorFlag();
  const A3DrvRegisters& regs_;
};

class CA3DspDrvFunc final : public CA3DspDrvFuncBase {
 public:
  CA3DspDrvFunc(IanaAccess* access, AnaHw::CDeadlineTimer& waits);
  void SetBootFlag(bool clear) override;
  bool Initialize(int slot) override;
  bool SendCommand(uint32_t code, bool wait) override;

 protected:
  uint32_t ReadDirect(uint32_t address) override;
  void WriteDirect(uint32_t address, uint32_t value) override;

 private:
  void SetAddress(uint32_t address);
  bool CheckReset();
  bool CheckRegisters();
};

class CA31DspDrvFunc final : public CA3DspDrvFuncBase {
 public:
  CA31DspDrvFunc(IanaAccess* access, AnaHw::CDeadlineTimer& waits);
  void SetBootFlag(bool) override {}
  bool Initialize(int slot) override;
  bool SendCommand(uint32_t code, bool wait) override;

 protected:
  uint32_t ReadDirect(uint32_t address) override;
  void WriteDirect(uint32_t address, uint32_t value) override;
  bool FifoWordReady() override;
};
