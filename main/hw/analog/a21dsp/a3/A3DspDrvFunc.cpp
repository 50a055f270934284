/*
 * Brings up the DSP of either board and gives access to its memory, mailboxes and FIFO. The shared
 * base works from a register table, while each board supplies its own direct memory access,
 * command sending and start-up. Initialize stores the slot that later register accesses use, so it
 * comes first. Memory calls choose by address between a mailbox command answered by the DSP and
 * the board's direct registers, and the DSP reports a finished command as 2 in mailbox 0.
 */
#include "hw/analog/a21dsp/a3/A3DspDrvFunc.h"

#include "anapci/IanaAccess.h"
#include "hw/analog/a21dsp/a3/A3Deadline.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/BoardBox.h"
#include "stx/assert.h"
#include "win/win.h"

namespace {

// Each register pair lists the low half first. Mailboxes are read and written through the same
// registers here, and pair 0 is also where SendCommand puts its code.
constexpr A3DrvRegisters kA3Registers{
    2,  68, 0x08, false, {{24, 17}, {26, 19}, {28, 21}, {30, 23}}, {{24, 17}, {26, 19}, {28, 21}, {30, 23}},
    {168, 161}, {136, 129}, 73, 0x800};
// Mailbox writes have their own registers on this board. Write entry 0 is only a filler, since
// WriteMailbox accepts 1..3. The FIFO pairs name one register twice, so the order of access
// separates the halves.
constexpr A3DrvRegisters kA31Registers{
    129, 192, 0x01, true, {{153, 152}, {155, 154}, {157, 156}, {159, 158}}, {{0, 0}, {147, 146}, {149, 148}, {151, 150}},
    {240, 240}, {224, 224}, 130, 0x08};

// The DSP's own memory: answered by the DSP itself through ops 320/321.
bool IsDspInternal(uint32_t address) { return (address & 0x0C000000) == 0 && address < 0x800000; }

void ShowBox(const std::string& text, const char* caption) { AnaHw::ShowBoardBox(text, caption, MB_OK); }

}  // namespace

// ---- shared ----------------------------------------------------------------------

uint16_t CA3DspDrvFuncBase::Read(int reg) {
  uint32_t value = 0;
  if (slot_ >= 0 && access_) access_->ReadReg(slot_, reg, &value);
  return static_cast<uint16_t>(value);
}

void CA3DspDrvFuncBase::Write(int reg, uint32_t value) {
  if (slot_ >= 0 && access_) access_->WriteReg(slot_, reg, value & 0xFFFF);
}

void CA3DspDrvFuncBase::SetBits(int reg, uint16_t bits, bool on) {
  const uint16_t value = Read(reg);
  Write(reg, on ? value | bits : value & ~bits);
}

void CA3DspDrvFuncBase::Wait(uint32_t microseconds) {
  if (access_) access_->AnaIfCall6(microseconds);
}

// A missing access object or a failed query counts as an error, so the memory calls then return
// false.
bool CA3DspDrvFuncBase::ErrorFlag() {
  bool on = true;
  return !access_ || !access_->GetAnaIfFlag(&on) || on;
}

// The bit is active low: asserting reset clears it.
void CA3DspDrvFuncBase::SetDspReset(bool assert) { SetBits(regs_.resetReg, 0x01, !assert); }

void CA3DspDrvFuncBase::SetDspHold(bool hold) {
  // Comparing with the table's polarity lets one line serve both boards: holding clears the bit on
  // the A3 and sets it on the A31.
  SetBits(regs_.holdReg, regs_.holdBit, hold == regs_.holdBitSetWhileHolding);
}

bool CA3DspDrvFuncBase::ReadDspMemory(uint32_t address, uint32_t* value) {
  ErrorFlag();  // the first reading only clears the flag
  if (IsDspInternal(address)) {
    // The address must be in mailbox 1 before the command goes out; the DSP answers in the same
    // mailbox.
    WriteMailbox32(1, address);
    SendCommand(320, true);
    *value = ReadMailbox(1);
  } else {
    *value = ReadDirect(address);
  }
  return !ErrorFlag();
}

bool CA3DspDrvFuncBase::WriteDspMemory(uint32_t address, uint32_t value) {
  ErrorFlag();
  if (IsDspInternal(address)) {
    // Both operands have to be in place before command 321 is sent.
    WriteMailbox32(1, address);
    WriteMailbox32(2, value);
    SendCommand(321, true);
  } else {
    WriteDirect(address, value);
  }
  return !ErrorFlag();
}

void CA3DspDrvFuncBase::WriteMailbox(int mailbox, uint16_t low, uint16_t high) {
  if (!STX_VERIFY_MSG(mailbox >= 1 && mailbox <= 3, "A3 mailbox written outside 1..3")) return;
  Write(regs_.mailboxWrite[mailbox][0], low);
  Write(regs_.mailboxWrite[mailbox][1], high);
}

void CA3DspDrvFuncBase::WriteMailbox32(int mailbox, uint32_t value) {
  WriteMailbox(mailbox, static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16));
}

uint32_t CA3DspDrvFuncBase::ReadMailbox(int mailbox) {
  if (!STX_VERIFY_MSG(mailbox >= 0 && mailbox <= 3, "A3 mailbox read outside 0..3")) return 0;
  // The low half is read in its own statement because the operands of | have no fixed order of
  // evaluation.
  const uint32_t low = Read(regs_.mailboxRead[mailbox][0]);
  return uint32_t{Read(regs_.mailboxRead[mailbox][1])} << 16 | low;
}

// Returns false as soon as a word fails to become ready, leaving dst filled only up to that word.
// With wait set, the command must also finish.
bool CA3DspDrvFuncBase::ReadFifo(uint32_t count, uint32_t* dst, bool wait) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!FifoWordReady()) return false;
    const uint32_t low = Read(regs_.fifoRead[0]);
    dst[i] = uint32_t{Read(regs_.fifoRead[1])} << 16 | low;
  }
  return wait ? WaitCommandDone() : true;
}

bool CA3DspDrvFuncBase::WaitCommandDone() {
  return waits_.PollUntil(AnaHw::kA3WaitMicroseconds, [&] { return ReadMailbox(0) == 2; });
}

// Returns 2 or 5, whichever the DSP posts, and 0 at the deadline; the last status is tested again
// because it may be some other value, such as 3.
int CA3DspDrvFuncBase::WaitCommandResult() {
  uint32_t status = 0;
  waits_.PollUntil(AnaHw::kA3WaitMicroseconds, [&] {
    status = ReadMailbox(0);
    return status == 2 || status == 5;
  });
  return status == 2 || status == 5 ? static_cast<int>(status) : 0;
}

void CA3DspDrvFuncBase::WriteFifo(uint32_t count, const uint32_t* words) {
  for (uint32_t i = 0; i < count; ++i) {
    Write(regs_.fifoWrite[0], words[i] & 0xFFFF);
    Write(regs_.fifoWrite[1], words[i] >> 16);
  }
}

// Takes a single reading without waiting; the operation is done once the bit is clear.
bool CA3DspDrvFuncBase::IsOpDone() { return (Read(regs_.doneReg) & regs_.doneBit) == 0; }

// ---- the A3 board ----------------------------------------------------------------

CA3DspDrvFunc::CA3DspDrvFunc(IanaAccess* access, AnaHw::CDeadlineTimer& waits)
    : CA3DspDrvFuncBase(access, kA3Registers, waits) {}

void CA3DspDrvFunc::SetBootFlag(bool clear) {
  // This address has bit 26 set, so it is not DSP-internal and goes through ReadDirect and
  // WriteDirect, needing no command.
  constexpr uint32_t kBootFlag = 0x4800004;
  uint32_t value = 0;
  ReadDspMemory(kBootFlag, &value);
  WriteDspMemory(kBootFlag, clear ? value & ~1u : value | 1u);
}

// Address bits 26 and 27 become a one-hot select, and the low 26 bits are split over two
// registers. 0x4800004 writes 2 to 84, 4 to 80 and 0x80 to 81.
void CA3DspDrvFunc::SetAddress(uint32_t address) {
  Write(84, 1u << ((address >> 26) & 3));
  Write(80, address & 0xFFFF);
  Write(81, (address >> 16) & 0x3FF);
}

uint32_t CA3DspDrvFunc::ReadDirect(uint32_t address) {
  SetAddress(address);
  const uint32_t low = Read(40);
  return uint32_t{Read(33)} << 16 | low;
}

void CA3DspDrvFunc::WriteDirect(uint32_t address, uint32_t value) {
  SetAddress(address);
  Write(40, value & 0xFFFF);
  Write(33, value >> 16);
}

bool CA3DspDrvFunc::SendCommand(uint32_t code, bool wait) {
  Write(24, code & 0xFFFF);
  Write(17, code >> 16);
  return wait ? WaitCommandDone() : true;
}

// Sets bit 1, which CA3DspCtrlFunc::Reset clears, and compares just the low three bits, so
// differences higher up do not fail the check.
bool CA3DspDrvFunc::CheckReset() {
  const uint16_t written = Read(2) | 0x02;
  Write(2, written);
  const uint16_t read = Read(2);
  if ((read & 7) == (written & 7)) return true;
  ShowBox(StrFormat("verify register value failed; HOSTCTRL::RESET = 0x%x (expected 0x%x)\n", read, written),
          "CA3DspDrv.Initialize()");
  return false;
}

bool CA3DspDrvFunc::CheckRegisters() {
  constexpr uint16_t kPattern[] = {0xf0f1, 0x7375, 0x7777, 0xf1f1, 0xf1f1};
  // All five are written before the first is read, so a later write that disturbs an earlier
  // register with another pattern is noticed.
  for (int i = 0; i < 5; ++i) Write(88 + i, kPattern[i]);
  for (int i = 0; i < 5; ++i)
    if (Read(88 + i) != kPattern[i]) return false;
  return true;
}

bool CA3DspDrvFunc::Initialize(int slot) {
  slot_ = slot;
  if (!CheckReset()) return false;
  Write(3, 0xa5);
  Write(3, 0xa6);
  const uint16_t control = Read(68);
  Wait(10000);
  Write(68, control | 0x04);
  Wait(10000);
  // The bit is cleared here and must be found set again after the wait; if it stays clear, the
  // clock is taken as absent.
  SetBits(73, 0x01, false);
  Wait(1000);
  if ((Read(73) & 0x01) == 0) {
    ShowBox("no DSP clock", "CA3DspDrv.Initialize()");
    return false;
  }
  WriteMailbox32(1, 0x76543210);
  // A different value goes to mailbox 2 so that an echo of the last write cannot pass as the
  // contents of mailbox 1.
  WriteMailbox32(2, 0xfedcba98);
  if (const uint32_t echo = ReadMailbox(1); echo != 0x76543210) {
    ShowBox(StrFormat("host fpga register read back test failed; 0x%08x\n", echo), "CA3DspDrv.Init()");
    return false;
  }
  // Hold is requested before reset is released, so the DSP comes out of reset already held.
  SetDspHold(true);
  SetBits(68, 0x0800, true);
  SetDspReset(false);
  Wait(1000);
  if (Read(72) & 0x04) {
    ShowBox("DSP won't release bus", "CA3DspDrv.Init()");
    return false;
  }
  // These bits are set only once register 72 shows that the DSP has let go of the bus.
  SetBits(68, 0x1000, true);
  SetBits(69, 0x0300, true);
  SetBits(70, 0x0010, true);
  if (!CheckRegisters()) return false;
  Wait(1000);
  return true;
}

// ---- the A31 board ---------------------------------------------------------------

CA31DspDrvFunc::CA31DspDrvFunc(IanaAccess* access, AnaHw::CDeadlineTimer& waits)
    : CA3DspDrvFuncBase(access, kA31Registers, waits) {}

// The whole upper half of the address goes to 195, with no separate select as on the A3. Reads use
// 199 and 198, writes 196 and 197.
uint32_t CA31DspDrvFunc::ReadDirect(uint32_t address) {
  Write(194, address & 0xFFFF);
  Write(195, address >> 16);
  const uint32_t low = Read(199);
  return uint32_t{Read(198)} << 16 | low;
}

void CA31DspDrvFunc::WriteDirect(uint32_t address, uint32_t value) {
  Write(194, address & 0xFFFF);
  Write(195, address >> 16);
  Write(196, value & 0xFFFF);
  Write(197, value >> 16);
}

bool CA31DspDrvFunc::SendCommand(uint32_t code, bool wait) {
  Write(144, 0);
  Write(145, 0);
  Write(144, code >> 16);
  Write(145, code & 0xFFFF);
  // Bit 0 of 130 must drop before the command counts as taken, so this can return false even when
  // wait is false.
  const bool taken = waits_.PollUntil(AnaHw::kA3WaitMicroseconds, [&] { return (Read(130) & 0x01) == 0; });
  if (!taken) return false;
  return wait ? WaitCommandDone() : true;
}

bool CA31DspDrvFunc::FifoWordReady() {
  // A clear bit 1 means a word can be read; CA31DspCtrlFunc::GetStatusWord reports the same bit as
  // 0x40.
  return waits_.PollUntil(AnaHw::kA3WaitMicroseconds, [&] { return (Read(143) & 0x02) == 0; });
}

bool CA31DspDrvFunc::Initialize(int slot) {
  slot_ = slot;
  Write(0, 0x8100);
  SetBits(129, 0x04, true);
  Write(133, 0);
  Write(132, 0x0707);
  // Pulses bit 8, the one SetClockReset drives, from low to high and back while the rest of 133
  // stays 0.
  Write(133, 0x0100);
  Write(133, 0);
  SetDspHold(true);
  SetDspReset(false);
  Wait(1000);
  // Success means bit 0 of 193 is clear after the wait; a failure is reported only by the return
  // value, without a message box.
  return (Read(193) & 0x01) == 0;
}
