#pragma once
// The driver of the A3 board's own DSP: the board function object of the
// board's kind (A3DspDrvFunc.h), the DSP's start-up and the operations of
// the DSP by code. An op writes its parameters into mailboxes 1-3, sends
// its code (waiting for status 2 unless it delivers a block) and reads its
// result mailboxes; which mailboxes, whether it waits and whether a FIFO
// block follows are rows of one table, so every op goes through one send.
// Set ops answer the send's result (false when the DSP does not report
// status 2 in time); get ops answer the values read after the send,
// whatever its result.
//
// Thread: the thread that runs the A3 commands, one command at a time.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "hw/analog/a21dsp/a3/A3DspDrvFunc.h"

class IanaAccess;

namespace AnaHw {
struct A3Deadlines;
}

// Mailboxes 0-3 after an op (index = mailbox number).
using A3OpWords = std::array<uint32_t, 4>;

class CA3DspDrv {
 public:
  // Words a block read reads and drops beyond its room.
  static constexpr uint32_t kDrainWords = 0x10000;

  // kind: the low four bits of register 0 (3 the A3 board, else A31);
  // clocks: the handler's timers (borrowed, outlive the driver).
  CA3DspDrv(IanaAccess* access, uint16_t kind, AnaHw::A3Deadlines& clocks);
  virtual ~CA3DspDrv();
  CA3DspDrv(const CA3DspDrv&) = delete;
  CA3DspDrv& operator=(const CA3DspDrv&) = delete;

  bool Open(int slot);
  void StartDsp() { func_->SetDspHold(false); }
  // Up to 6 s for status 3 in mailbox 0; count becomes 3 and status the
  // mailboxes 0, 1 and 2 when it does not come (zeros when it does).
  bool WaitInitDone(int* count, uint32_t status[3]);
  void ReleaseBootFlag() { func_->SetBootFlag(false); }

  bool ReadDspMemory(uint32_t address, uint32_t* value) { return func_->ReadDspMemory(address, value); }
  bool WriteDspMemory(uint32_t address, uint32_t value) { return func_->WriteDspMemory(address, value); }
  void WriteMailbox32(int mailbox, uint32_t value) { func_->WriteMailbox32(mailbox, value); }
  uint32_t ReadMailbox(int mailbox) { return func_->ReadMailbox(mailbox); }
  bool ReadFifo(uint32_t count, uint32_t* dst, bool wait) { return func_->ReadFifo(count, dst, wait); }
  bool SendCommand(uint32_t code, bool wait) { return func_->SendCommand(code, wait); }
  int WaitCommandResult() { return func_->WaitCommandResult(); }
  bool IsOpDone() { return func_->IsOpDone(); }

  // The op of a code without a block; results (may be null) receives the
  // result mailboxes of its row. An unknown code is a broken invariant.
  bool Op(uint32_t code, std::initializer_list<uint32_t> params = {}, A3OpWords* results = nullptr);
  // An op that delivers a block: sent without waiting, the result status
  // (its value in results[0], 0 at the deadline), the result mailboxes,
  // then the block's words (mailbox 1's count; op 1842 twice mailbox 3's),
  // at most room of them into dst and the rest read and dropped, and the
  // completion wait. kept: the words stored. False when a wait ran out.
  bool Fetch(uint32_t code, std::initializer_list<uint32_t> params, A3OpWords& results, uint32_t* dst,
             uint32_t room, uint32_t& kept);
  // Op 456, then with completion up to 100 ms for the op-done flag.
  bool Op456(bool completion);
  // Op 458: entry index, 4 and the four words through the FIFO.
  bool Op458(uint32_t index, const uint32_t words[4]);

  uint16_t Kind() const { return kind_; }
  IA3DspDrvFunc& Func() { return *func_; }

 private:
  IanaAccess* access_;
  uint16_t kind_;
  AnaHw::A3Deadlines& clocks_;
  int slot_ = 0;
  std::unique_ptr<IA3DspDrvFunc> func_;
};
