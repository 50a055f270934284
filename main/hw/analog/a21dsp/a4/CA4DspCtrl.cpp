/*
 * Runs one channel of the A4 board: it holds the channel's settings and turns them into register
 * writes in its board slot. Initialize has to come first, as it sets the slot, reads the board
 * type and loads default settings; PresetRegisters then brings the hardware to a known state from
 * them. The register objects and both synthesizer parts call back into WriteReg, ReadReg and the
 * serial functions here. The ALC levels live in an EEPROM that is clocked by hand through bits of
 * the kMisc register, which the DC bus selection shares, so both change that register by way of
 * its shadow.
 */
#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "anapci/IanaAccess.h"
#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"

namespace R = AnaHw::A4Reg;
namespace B = AnaHw::A4Board;

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// For a serial row the constructor uses address alone, as the select pattern, and does not look at
// kind. The last four rows have the same pattern but become separate objects, each with its own
// shadow.
struct RegRow {
  bool serial;
  A4RegKind kind;
  int address;  // board address, or the select pattern of a serial device
};

// The register index table.
constexpr RegRow kRegTable[AnaHw::A4::kRegisterCount] = {
    {false, A4RegKind::kReadOnly, 0x00},  {false, A4RegKind::kReadWrite, 0x02},
    {false, A4RegKind::kReadWrite, 0x03}, {false, A4RegKind::kReadWrite, 0x08},
    {false, A4RegKind::kReadWrite, 0x10}, {false, A4RegKind::kReadWrite, 0x12},
    {false, A4RegKind::kLatched, 0x11},   {false, A4RegKind::kReadWrite, 0x20},
    {false, A4RegKind::kReadWrite, 0x21}, {false, A4RegKind::kWriteOnly, 0x30},
    {false, A4RegKind::kLatched, 0x31},   {false, A4RegKind::kWriteOnly, 0x60},
    {false, A4RegKind::kReadOnly, 0x70},  {false, A4RegKind::kReadWrite, 0x80},
    {false, A4RegKind::kReadWrite, 0x81}, {false, A4RegKind::kReadWrite, 0x82},
    {false, A4RegKind::kReadWrite, 0x83}, {false, A4RegKind::kReadWrite, 0x90},
    {false, A4RegKind::kReadWrite, 0x91}, {true, A4RegKind::kWriteOnly, 0x3FDF},
    {true, A4RegKind::kWriteOnly, 0x1FEF}, {true, A4RegKind::kWriteOnly, 0x0FF7},
    {true, A4RegKind::kWriteOnly, 0x07FB}, {true, A4RegKind::kWriteOnly, 0xFF7F},
    {true, A4RegKind::kWriteOnly, 0x7FBF}, {true, A4RegKind::kWriteOnly, 0x7FBF},
    {true, A4RegKind::kWriteOnly, 0x7FBF}, {true, A4RegKind::kWriteOnly, 0x7FBF},
};

// The levels in force until a valid EEPROM block or SetAlcCalData replaces them.
constexpr uint16_t kDefaultAlc[10] = {80, 80, 80, 80, 80, 140, 140, 140, 140, 80};
constexpr uint16_t kDefaultRefAdj = 1310;

// The DC bus codes and the two monitor nibbles they select.
struct DcBusRow {
  int code;
  uint16_t a;  // register 0x60 bits 0-3
  uint16_t b;  // register index 22 bits 0-3
};
// From 0x4006 on, a stays at 9 and b tells the codes apart; in the rows before that b is 0 and a
// alone decides.
constexpr DcBusRow kDcBus[] = {
    {0x4000, 0, 0}, {0x4001, 1, 0}, {0x4002, 3, 0}, {0x4003, 5, 0},  {0x4004, 7, 0},
    {0x4005, 11, 0}, {0x4006, 9, 1}, {0x4007, 9, 3}, {0x4008, 9, 5},  {0x4009, 9, 7},
    {0x400A, 9, 9}, {0x400B, 9, 11}, {0x400C, 9, 13}, {0x400D, 9, 15},
};

// F bus selections as register 0x60 bits 4-6.
constexpr uint16_t kFBus[4] = {0x00, 0x10, 0x30, 0x70};
constexpr uint16_t kFBusMask = 0x70;

// EEPROM lines on register index 22 and its data out on 0x70.
constexpr uint16_t kEepromClock = 0x10;
constexpr uint16_t kChipSelect = 0x20;
constexpr uint16_t kDataIn = 0x40;
constexpr uint16_t kDataOut = 0x08;
constexpr int kReadyPolls = 200;
constexpr uint32_t kReadyPollDelay = 100;
// Command frames are 13 bits long and leave with the highest bit first. The read and write
// commands have bits 0-9 clear for the word address, so reading word 5 sends 0x1805.
constexpr uint32_t kCmdEnable = 0x1300;
constexpr uint32_t kCmdWrite = 0x1400;
constexpr uint32_t kCmdRead = 0x1800;
constexpr uint32_t kCmdDisable = 0x1000;
constexpr int kCmdBits = 13;
constexpr int kAlcBlockWords = 32;
// Negative as an HRESULT, which is what makes PresetRegisters raise it as an event.
constexpr HRESULT kAlcChecksumError = static_cast<HRESULT>(0x80004010u);

// Rounds half up (add 0.5, truncate toward zero) into the int range; not
// a number gives 0.
int RoundHalfUp(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::trunc(value + 0.5);
  // The clamp comes before the cast because converting a double outside the int range is
  // undefined; 1e12 becomes the largest int.
  return static_cast<int>(std::clamp(r, double{std::numeric_limits<int>::min()},
                                     double{std::numeric_limits<int>::max()}));
}

uint16_t AlcChecksum(const uint16_t* words) {
  // Starting at 1 keeps a uniform block from passing: all zeros would need a checksum of 1, all
  // 0xFFFF one of 0xFFE2. The sum covers words 0-30 and keeps its low 16 bits; a block with the
  // default levels gives 1 + 1 + 1040 = 1042.
  unsigned sum = 1;
  for (int i = 0; i < kAlcBlockWords - 1; ++i) sum += words[i];
  return static_cast<uint16_t>(sum);
}

}  // namespace

CA4DspCtrl::CA4DspCtrl(int channel, IInstrDspEvent* events, A4Channels& pair)
    : channel_(channel),
      selected_(channel),
      parallel_(std::make_unique<CParenParIf>(*this)),
      serial_(std::make_unique<CParenSerIf>(*this)),
      sink_(events),
      pair_(pair) {
  // Row i of kRegTable becomes regs_[i], so the indices in A4Reg and those of the by-index
  // commands depend on the order of the rows.
  for (size_t i = 0; i < regs_.size(); ++i) {
    const RegRow& row = kRegTable[i];
    if (row.serial)
      regs_[i] = std::make_unique<CA41Reg>(*this, static_cast<uint16_t>(row.address));
    else
      regs_[i] = std::make_unique<CA42Reg>(*this, row.kind, row.address);
  }
  ResetState();
}

CA4DspCtrl::~CA4DspCtrl() = default;

// ---- the board side ------------------------------------------------------------

void CA4DspCtrl::WriteReg(int address, uint16_t value) {
  // Without a board access object the write is dropped silently.
  if (IanaAccess* access = GetAnaAccess()) access->WriteReg(slot_, address, value);
}

uint16_t CA4DspCtrl::ReadReg(int address) {
  // Stays 0 when there is no access object, so callers then see a register that reads 0.
  uint32_t value = 0;
  if (IanaAccess* access = GetAnaAccess()) access->ReadReg(slot_, address, &value);
  return static_cast<uint16_t>(value);
}

void CA4DspCtrl::Delay(uint32_t count) {
  if (IanaAccess* access = GetAnaAccess()) access->AnaIfCall6(count);
}

// Sends the low bits of frame, highest first. On the port register bit 0 is the data and bit 2 the
// clock: each data bit is put out with the clock low and repeated with it high. The closing 2 and
// 0 pulse bit 1 to end the frame.
void CA4DspCtrl::ClockOut(int port, uint32_t frame, int bits) {
  WriteReg(port, 0);
  for (int i = bits - 1; i >= 0; --i) {
    const auto bit = static_cast<uint16_t>((frame >> i) & 1);
    WriteReg(port, bit);
    WriteReg(port, bit | 4);
  }
  WriteReg(port, 2);
  WriteReg(port, 0);
}

void CA4DspCtrl::SerialWrite(int port, int partReg, uint16_t value) {
  // The value fills the top 16 bits, followed by the 6-bit register number and two zero bits:
  // writing 0x8000 to part register 16 sends 0x800040.
  ClockOut(port, uint32_t{value} << 8 | static_cast<uint32_t>(partReg & 63) << 2, 24);
}

uint16_t CA4DspCtrl::SerialRead(int port, int partReg) {
  // A read sends the register number with bit 0 set, so part register 16 gives 0x41. The 16 data
  // bits are then clocked in, each sampled after the clock has gone low again.
  ClockOut(port, static_cast<uint32_t>(partReg & 63) << 2 | 1, 8);
  uint16_t value = 0;
  for (int i = 15; i >= 0; --i) {
    WriteReg(port, 4);
    WriteReg(port, 0);
    if (ReadReg(port) & 1) value = static_cast<uint16_t>(value | 1u << i);
  }
  return value;
}

void CA4DspCtrl::Raise(int32_t code) {
  // Does nothing while events_ is null; the result of the event call is dropped on purpose.
  if (events_) IgnoreResult(events_->Raise(code), Unchecked::kAlwaysOk);
}

// ---- life cycle ------------------------------------------------------------------

void CA4DspCtrl::ResetState() {
  // Taken from the type flag held at this moment, so a preset that follows Initialize uses the
  // board type just read.
  extRef_ = !typeFlag_;
  // Channel 0 starts on the upper three REFADJ words, the other channel on the lower three.
  refShift_ = channel_ == 0;
  frcnBw_ = 1;
  samplerBw_ = 0;
  frequency_ = 1e9;
  mask_ = 31;
}

AnaHw::Status CA4DspCtrl::Initialize(int slot) {
  ResetState();
  // Must be set before the first register access below, as WriteReg and ReadReg address the board
  // through it.
  slot_ = slot;
  WriteReg(B::kReset, 0);
  initialized_ = true;
  // From here to the ALC copy these are defaults; SetConfig replaces the settle times, flags,
  // revision and REFADJ words later.
  refmodeSettle_ = 100000;
  pretuneSettle_ = 0;
  spllSettle_ = 2000;
  revision_ = 2;
  frcn10M_ = true;
  tempCorrection_ = true;
  slocalSettle_ = slocal2Settle_ = 5000;
  refAdj_.fill(kDefaultRefAdj);
  std::copy(std::begin(kDefaultAlc), std::end(kDefaultAlc), alc_.begin());
  // Reads the board, so it depends on slot_ and on the reset write above.
  typeFlag_ = (Reg(R::kType).Read() & 0x0f) != 4;
  events_ = sink_;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::PresetRegisters() {
  // Returns the settings to the values that the writes below put in the registers, so stored and
  // real state agree: frcnBw_ 1 goes with a 0 in kFrcnBw, samplerBw_ 0 with 0x40 in kSmplMode.
  ResetState();
  WriteReg(B::kReset, 0);
  WriteReg(B::kReset, 1);
  Reg(R::k80).Write(0);
  Reg(R::k80).Write(1);
  Reg(R::kChanSel).Write(channel_ != 0);
  if (typeFlag_) {
    Reg(R::kVcxoRef).Write(channel_ == 1 ? 0x60 : 0);
    Reg(R::kVcxoPll).Write(6);
  } else {
    Reg(R::kVcxoRef).Write(1);
  }
  Reg(R::kFrcnBw).Write(0);
  Reg(R::kFrcnLo).Write(1);
  Reg(R::kSmplMode).Write(0x40);
  Reg(R::kMonitor).Write(0);
  Reg(R::k81).Write(0);
  Reg(R::k82).Write(1);
  Reg(R::kFrcnRef).Write(frcn10M_);
  // A starting value; ApplyRefAdjDac at the end writes the word that fits refShift_ and the
  // temperature class, for channel 0 one of entries 3-5.
  Reg(R::kTuneDac).Write(refAdj_[0]);
  Reg(R::kPfdDac).Write(2048);
  // Has to run before LoadAlcCalData, because it gives kMisc, which carries the EEPROM lines, a
  // known value and shadow.
  PresetSerialAndAlc();
  PresetParts();
  WriteReg(B::kCounterRun, 1);
  Reg(R::k90).Write(3);
  Reg(R::k02).Write(0);
  Reg(R::kLatch2).Write(0);
  Reg(R::kLatch).Write(0);
  const HRESULT alc = LoadAlcCalData();
  // A bad calibration block is reported but does not stop the preset; the default levels stay in
  // use and the method returns the status of the last step.
  if (alc < 0) Raise(alc);
  return ApplyRefAdjDac(false);
}

void CA4DspCtrl::PresetSerialAndAlc() {
  WriteReg(B::kSerialSelect, 0xff);
  // From this 6 the writes to kDacCtl go 4, 5, 7, 6, 2, 6, so that successive values differ in a
  // single bit. Leaving out or swapping one would make two bits change together.
  Reg(R::kDacCtl).Write(6);
  Reg(R::kFilter).Write(32);
  Reg(R::kPath).Write(8);
  Reg(R::kAlcOut).Write(0xAA);
  Reg(R::kMisc).Write(0);
  WriteReg(B::kPresetZero, 0);
  Reg(R::kDac0).Write(128);
  Reg(R::kDacCtl).Write(4);
  Reg(R::kDacCtl).Write(5);
  // The value 128 is recorded without a board access; only kDac0 is sent, and the shadows of the
  // other three are brought into line with it.
  Reg(R::kDac0 + 1).SetShadow(128);
  Reg(R::kDacCtl).Write(7);
  Reg(R::kDac0 + 3).SetShadow(128);
  Reg(R::kDacCtl).Write(6);
  Reg(R::kDac0 + 2).SetShadow(128);
  Reg(R::kDacCtl).Write(2);
  Reg(R::kDacCtl).Write(6);
}

// The set-up registers of both synthesizer parts.
void CA4DspCtrl::PresetParts() {
  // SetConfig makes the same choice again when the flag changes. The serial part keeps the
  // reference from its constructor.
  parallel_->SetReference(frcn10M_ ? 10e6 : 6.25e6);
  struct Setup {
    int reg;
    uint16_t parallel;
    uint16_t serial;
  };
  // One row per part register with a value for each part; they differ at registers 1 and 9.
  static constexpr Setup kSetup[] = {{0, 3, 3}, {1, 15, 1}, {3, 33128, 33128}, {4, 515, 515},
                                     {9, 7, 0}, {10, 0x8000, 0x8000}};
  for (const Setup& s : kSetup) parallel_->ParenRegWrite(s.reg, s.parallel);
  parallel_->ParenRegWriteSwitch(12, 0);
  parallel_->ParenRegWriteSwitch(13, 1);
  for (const Setup& s : kSetup) serial_->ParenRegWrite(s.reg, s.serial);
  serial_->ParenRegWriteSwitch(12, 0);
  serial_->ParenRegWriteSwitch(13, 1);
}

AnaHw::Status CA4DspCtrl::Close() {
  // Clears the flag only; the registers and stored settings stay as they are.
  initialized_ = false;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::IsInitialized(bool* on) {
  *on = initialized_;
  return ANA_S_OK;
}

// ---- settings and bit fields -----------------------------------------------------

void CA4DspCtrl::SetField(int index, uint16_t mask, uint16_t bits) {
  CA4RegBase& reg = Reg(index);
  // Bits outside mask keep what Read returns, which is the board's value for a read/write register
  // and the shadow for write-only, latched and serial ones. With mask 0x0c and bits 8, 0x61
  // becomes 0x69.
  reg.Write(static_cast<uint16_t>((reg.Read() & ~mask) | (bits & mask)));
}

AnaHw::Status CA4DspCtrl::SetFrcnBw(int value, bool apply) {
  frcnBw_ = value;
  // The register has the opposite sense: a setting of 0 writes 1 and any other writes 0. Without
  // apply the setting is stored and the board is left alone.
  if (apply) Reg(R::kFrcnBw).Write(value == 0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetFrcnBw(int* value) {
  *value = frcnBw_;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetSamplerBw(int value, bool apply) {
  samplerBw_ = value;
  // Inverted like SetFrcnBw: 0 sets bit 6, any other value clears it.
  if (apply) SetField(R::kSmplMode, 0x40, value == 0 ? 0x40 : 0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetSamplerBw(int* value) {
  *value = samplerBw_;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetRefMode(bool on) {
  // Chooses the upper or lower half of refAdj_; the DAC write that follows makes it effective and
  // waits for it to settle.
  refShift_ = on;
  return ApplyRefAdjDac(true);
}

AnaHw::Status CA4DspCtrl::GetRefMode(bool* on) {
  *on = refShift_;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetExtRef(bool on) {
  // Kept besides the register bit: GetExtRefSetting answers this member, GetExtRef reads the
  // register.
  extRef_ = on;
  SetField(R::kVcxoRef, 0x01, on);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetExtRefSetting(bool* on) {
  *on = extRef_;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetExtRef(bool* on) {
  *on = Bit(R::kVcxoRef, 0x01);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetI2Ref(bool on) {
  SetField(R::kVcxoRef, 0x02, on ? 0x02 : 0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetI2Ref(bool* on) {
  *on = Bit(R::kVcxoRef, 0x02);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SelectChannel(int channel) {
  // A channel out of range changes neither the register nor selected_.
  if (channel < 0 || channel >= N_MAX_CHAN) return ANA_E_FAIL;
  Reg(R::kChanSel).Write(channel != 0);
  selected_ = channel;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetSelectedChannel(int* channel) {
  *channel = selected_;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetReg81(bool on) {
  Reg(R::k81).Write(on ? 1 : 0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetReg81(bool* on) {
  *on = Bit(R::k81, 0x01);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetRefSelect(int select) {
  // Values other than 0, 1 and 2 all select 12, which GetRefSelect reports as 3.
  const uint16_t bits = select == 0 ? 0 : select == 1 ? 4 : select == 2 ? 8 : 12;
  SetField(R::kVcxoRef, 0x0c, bits);
  // Changes the choice of REFADJ word but does not write the DAC; the next ApplyRefAdjDac picks it
  // up.
  if (typeFlag_ && channel_ == 0) refShift_ = select == 0;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetRefSelect(int* select) {
  *select = (Reg(R::kVcxoRef).Read() & 0x0c) >> 2;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetIntRef(int value) {
  SetField(R::kVcxoRef, 0x10, value != 0 ? 0x10 : 0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetIntRef(int* value) {
  *value = Bit(R::kVcxoRef, 0x10) ? 1 : 0;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetIntA1(bool on) {
  SetField(R::kVcxoRef, 0x20, on ? 0x20 : 0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetIntA1(bool* on) {
  *on = Bit(R::kVcxoRef, 0x20);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetIntOut(bool on) {
  SetField(R::kVcxoRef, 0x40, on ? 0x40 : 0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetIntOut(bool* on) {
  *on = Bit(R::kVcxoRef, 0x40);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetPllInteg(bool on) {
  // The bit is inverted: on clears it, and GetPllInteg turns it back.
  SetField(R::kVcxoPll, 0x01, on ? 0 : 0x01);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetPllInteg(bool* on) {
  *on = !Bit(R::kVcxoPll, 0x01);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetPllBw(int value) {
  // Only 1 clears the bit, so any other value reads back from GetPllBw as 0.
  SetField(R::kVcxoPll, 0x02, value != 1 ? 0x02 : 0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetPllBw(int* value) {
  *value = Bit(R::kVcxoPll, 0x02) ? 0 : 1;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetEfcShift(bool on) {
  SetField(R::kVcxoPll, 0x04, on ? 0x04 : 0);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetEfcShift(bool* on) {
  *on = Bit(R::kVcxoPll, 0x04);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::WriteReg3(uint16_t value) {
  Reg(R::kLatch).Write(value);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::ReadReg3(uint16_t* value) {
  *value = Reg(R::kLatch).Read();
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::WriteReg2(uint16_t value) {
  Reg(R::k02).Write(value);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::ReadReg2(uint16_t* value) {
  *value = Reg(R::k02).Read();
  return ANA_S_OK;
}

// ---- status and lock -----------------------------------------------------------

AnaHw::Status CA4DspCtrl::GetStatus(int* status) {
  // Packs two registers into one word: bits 0-3 of kLatch stay in place, kLatch2 bit 0 goes to bit
  // 8, kLatch bits 5 and 6 to 9 and 10, and kLatch2 bit 1 to 11. For example, 0x21 in kLatch with
  // 2 in kLatch2 gives 0xA01.
  const unsigned r = Reg(R::kLatch).Read();
  const unsigned s = Reg(R::kLatch2).Read();
  *status = static_cast<int>((r & 0x0f) | (s & 1) << 8 | (r >> 5 & 1) << 9 | (r >> 6 & 1) << 10 | (s >> 1 & 1) << 11);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::ClearStatus() {
  Reg(R::kLatch2).Write(0);
  CA4RegBase& latch = Reg(R::kLatch);
  // Bits outside the mask are written back as 0. Channel 0 keeps bits 0 and 5, the other channel
  // bits 2 and 3 as well, so 0x6F becomes 0x21 or 0x2D.
  latch.Write(static_cast<uint16_t>(latch.Read() & (channel_ == 0 ? 0x21 : 0x2D)));
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::CheckLocalLock() {
  // A set bit 1 means unlocked. The caller learns of it twice, by the event and by the returned
  // status, and the bit itself is not cleared here.
  if (!Bit(R::kLatch, 0x02)) return ANA_S_OK;
  Raise(AnaHw::kEventLocalUnlocked);
  return AnaHw::kEventLocalUnlocked;
}

AnaHw::Status CA4DspCtrl::ClearLockLatch() {
  // All ones except bits 1 and 6. Unlike ClearStatus this does not read the register first.
  Reg(R::kLatch).Write(0xFFBD);
  return ANA_S_OK;
}

// ---- VCXO tuning and configuration ------------------------------------------------

AnaHw::Status CA4DspCtrl::ApplyRefAdjDac(bool wait) {
  // refAdj_ holds two groups of three words, and which is the temperature class within a group.
  // With refShift_ set and class 2 entry 5 is used; with correction switched off the first word of
  // the group is.
  int which = 0;
  if (tempCorrection_ && (tempClass_ == 1 || tempClass_ == 2)) which = tempClass_;
  Reg(R::kTuneDac).Write(refAdj_[static_cast<size_t>((refShift_ ? 3 : 0) + which)]);
  if (wait) Delay(static_cast<uint32_t>(refmodeSettle_));
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetTemperature(double celsius) {
  // The limits themselves belong to the middle class: 16 and 36 give 0, 15.9 gives 1 and 36.1
  // gives 2.
  tempClass_ = celsius < 16 ? 1 : celsius > 36 ? 2 : 0;
  return ApplyRefAdjDac(true);
}

AnaHw::Status CA4DspCtrl::ClearTempClass() {
  tempClass_ = 0;
  return ApplyRefAdjDac(true);
}

AnaHw::Status CA4DspCtrl::SetPfdTable(int count, const float* hz, const int32_t* a, const int32_t* b) {
  if (count < 0 || count > kPfdRows) return ANA_E_FAIL;
  // Rows past count keep their old contents, so pfdCount_ is the limit for any use of the table.
  pfdCount_ = count;
  std::copy_n(hz, count, pfdHz_.begin());
  std::copy_n(a, count, pfdA_.begin());
  std::copy_n(b, count, pfdB_.begin());
  return ANA_S_OK;
}

// Values: five settle times, the FRCN 10 MHz flag, six REFADJ words, the
// board revision and the temperature correction flag.
AnaHw::Status CA4DspCtrl::SetConfig(int count, const double* values) {
  // Both v and the fixed positions below rely on exactly this many values.
  if (count != AnaHw::A4::kConfigValues) return ANA_E_FAIL;
  int v[AnaHw::A4::kConfigValues];
  for (int i = 0; i < count; ++i) v[i] = RoundHalfUp(values[i]);
  refmodeSettle_ = v[0];
  slocalSettle_ = v[1];
  slocal2Settle_ = v[2];
  pretuneSettle_ = v[3];
  spllSettle_ = v[4];
  frcn10M_ = v[5] != 0;
  // Takes v[6] to v[11] and keeps the low 16 bits of each.
  for (size_t i = 0; i < refAdj_.size(); ++i) refAdj_[i] = static_cast<uint16_t>(v[6 + i]);
  revision_ = v[12];
  tempCorrection_ = v[13] != 0;
  Reg(R::kFrcnRef).Write(frcn10M_);
  // The register above and the divisor for ratio words must follow the same flag. A ratio word
  // already in the part is not recalculated until the next frequency write.
  parallel_->SetReference(frcn10M_ ? 10e6 : 6.25e6);
  return ApplyRefAdjDac(false);
}

// ---- monitor buses -----------------------------------------------------------------

AnaHw::Status CA4DspCtrl::SetDcBus(int code) {
  const DcBusRow* row = std::find_if(std::begin(kDcBus), std::end(kDcBus), [code](const DcBusRow& r) {
    return r.code == code;
  });
  // An unknown code returns before either register is touched.
  if (row == std::end(kDcBus)) return ANA_E_FAIL;
  CA4RegBase& misc = Reg(R::kMisc);
  // Built on the shadow, as the serial device cannot be read back. Clearing just the low nibble
  // leaves the EEPROM lines in bits 4-6 alone.
  misc.Write(static_cast<uint16_t>((misc.GetShadow() & ~0x0f) | row->b));
  CA4RegBase& monitor = Reg(R::kMonitor);
  monitor.Write(static_cast<uint16_t>((monitor.GetShadow() & ~0x0f) | row->a));
  return ANA_S_OK;
}

// Nibble A 9 chooses by nibble B; other nibbles A stand alone; anything not
// in the table reads as 0x4000.
AnaHw::Status CA4DspCtrl::GetDcBus(int* code) {
  const uint16_t a = Reg(R::kMonitor).GetShadow() & 0x0f;
  const uint16_t b = Reg(R::kMisc).GetShadow() & 0x0f;
  *code = 0x4000;
  // With nibbles a 9 and b 5 the result is 0x4008; a 3 gives 0x4002 whatever b holds; a 9 with b 2
  // matches no row.
  for (const DcBusRow& row : kDcBus)
    if (row.code != 0x4000 && row.a == a && (a != 9 || row.b == b)) *code = row.code;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetFBus(int select) {
  if (select < 0 || select > 3) return ANA_E_FAIL;
  CA4RegBase& monitor = Reg(R::kMonitor);
  // Replaces bits 4-6 and keeps the DC bus nibble, which shares this register.
  monitor.Write(static_cast<uint16_t>((monitor.GetShadow() & ~kFBusMask) | kFBus[select]));
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetFBus(int* select) {
  const uint16_t bits = Reg(R::kMonitor).GetShadow() & kFBusMask;
  *select = 0;
  // A pattern that is not in kFBus, such as 0x20, leaves the answer at 0.
  for (int i = 1; i < 4; ++i)
    if (kFBus[i] == bits) *select = i;
  return ANA_S_OK;
}

// ---- ALC calibration and its EEPROM --------------------------------------------

AnaHw::Status CA4DspCtrl::SetAlcCalData(int count, const uint16_t* levels) {
  if (count != kAlcLevels) return ANA_E_FAIL;
  // Changes the copy in memory; StoreAlcCalData is what makes it permanent.
  std::copy_n(levels, kAlcLevels, alc_.begin());
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetAlcCalData(int count, uint16_t* levels) {
  if (count != kAlcLevels) return ANA_E_FAIL;
  std::copy(alc_.begin(), alc_.end(), levels);
  return ANA_S_OK;
}

// Block: word 0 = 1, words 4..13 the levels, word 31 the checksum.
AnaHw::Status CA4DspCtrl::StoreAlcCalData() {
  uint16_t block[kAlcBlockWords] = {};
  block[0] = 1;
  std::copy(alc_.begin(), alc_.end(), block + 4);
  // Comes last, since the sum covers every word before it.
  block[kAlcBlockWords - 1] = AlcChecksum(block);
  if (HRESULT hr = EepromWrite(0, kAlcBlockWords, block); hr != ANA_S_OK) return hr;
  uint16_t back[kAlcBlockWords] = {};
  if (HRESULT hr = EepromRead(0, kAlcBlockWords, back); hr != ANA_S_OK) return hr;
  // EepromRead returns success whatever it clocks in, so this comparison is what shows that the
  // block really arrived.
  return std::equal(std::begin(block), std::end(block), std::begin(back)) ? ANA_S_OK : ANA_E_FAIL;
}

AnaHw::Status CA4DspCtrl::LoadAlcCalData() {
  // Done before the read, so a failure leaves the defaults in place and not the levels held
  // before.
  std::copy(std::begin(kDefaultAlc), std::end(kDefaultAlc), alc_.begin());
  uint16_t block[kAlcBlockWords] = {};
  if (HRESULT hr = EepromRead(0, kAlcBlockWords, block); hr != ANA_S_OK) return hr;
  if (block[kAlcBlockWords - 1] != AlcChecksum(block)) return kAlcChecksumError;
  std::copy_n(block + 4, kAlcLevels, alc_.begin());
  return ANA_S_OK;
}

void CA4DspCtrl::Lines(uint16_t set, uint16_t clear) {
  CA4RegBase& misc = Reg(R::kMisc);
  // set is applied after clear, so a line named in both ends up high; ShiftOut uses this to place
  // a data bit and lower the clock in one write.
  misc.Write(static_cast<uint16_t>((misc.GetShadow() & ~clear) | set));
}

// Sends the low bits of value, highest first, changing the data line while the clock is low and
// then raising the clock. It ends with chip select still high, so a following ShiftOut or ShiftIn
// continues the same frame.
void CA4DspCtrl::ShiftOut(int bits, uint32_t value) {
  Lines(kChipSelect, kEepromClock);
  Delay(1);
  for (int i = bits - 1; i >= 0; --i) {
    Lines((value >> i & 1) ? kDataIn : 0, kDataIn | kEepromClock);
    Delay(1);
    Lines(kEepromClock, 0);
    Delay(1);
  }
  Lines(0, kEepromClock);
}

uint16_t CA4DspCtrl::ShiftIn(int bits) {
  Lines(kChipSelect, kEepromClock);
  uint16_t value = 0;
  for (int i = bits - 1; i >= 0; --i) {
    Delay(1);
    Lines(kEepromClock, 0);
    Delay(1);
    Lines(0, kEepromClock);
    // Sampled after the clock has fallen, first bit into the highest position.
    if (Reg(R::kStatus).Read() & kDataOut) value = static_cast<uint16_t>(value | 1u << i);
  }
  return value;
}

// One word: the write command and the data, then chip select low and high
// again and up to 200 polls for ready (data out high).
bool CA4DspCtrl::WriteEepromWord(uint16_t address, uint16_t word) {
  // Ten address bits are sent, so addresses wrap at 1024: 0x406 reaches word 6.
  ShiftOut(kCmdBits, kCmdWrite | (address & 0x3FF));
  ShiftOut(16, word);
  Delay(1);
  Lines(0, kChipSelect);
  Delay(1);
  Lines(kChipSelect, 0);
  bool ready = false;
  for (int poll = 0; poll < kReadyPolls && !ready; ++poll) {
    // The wait comes before each test, and the loop ends as soon as the device reports ready.
    Delay(kReadyPollDelay);
    ready = (Reg(R::kStatus).Read() & kDataOut) != 0;
  }
  Lines(0, kChipSelect);
  return ready;
}

AnaHw::Status CA4DspCtrl::EepromWrite(uint16_t start, uint16_t count, const uint16_t* words) {
  Lines(0, kChipSelect);
  Delay(1);
  ShiftOut(kCmdBits, kCmdEnable);
  Delay(1);
  Lines(0, kChipSelect);
  Delay(1);
  bool ok = true;
  // Stops at the first word that does not become ready; words written before it stay in the
  // EEPROM.
  for (uint16_t i = 0; i < count && ok; ++i) ok = WriteEepromWord(static_cast<uint16_t>(start + i), words[i]);
  // Sent after a failed word too, so writing does not stay enabled.
  ShiftOut(kCmdBits, kCmdDisable);
  Delay(1);
  Lines(0, kChipSelect);
  return ok ? ANA_S_OK : ANA_E_FAIL;
}

AnaHw::Status CA4DspCtrl::EepromRead(uint16_t start, uint16_t count, uint16_t* words) {
  Lines(0, kChipSelect);
  Delay(1);
  for (uint16_t i = 0; i < count; ++i) {
    // Each word gets a full command frame of its own, and dropping chip select afterwards ends it
    // before the next begins.
    ShiftOut(kCmdBits, kCmdRead | ((start + i) & 0x3FF));
    words[i] = ShiftIn(16);
    Delay(1);
    Lines(0, kChipSelect);
    Delay(1);
  }
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::ExecuteSynthLo(uint16_t a, uint16_t b, double hz) {
  IgnoreResult(SetReg81(false), Unchecked::kAlwaysOk);
  // Writes the register directly; frcnBw_, and with it GetFrcnBw, keeps the earlier setting.
  Reg(R::kFrcnBw).Write(b);
  // The ratio goes in first, then part registers 8 and 11 are zeroed, and kFrcnLo is written last.
  // At a 10 MHz reference, 15 MHz is the ratio 1.5.
  parallel_->WriteFreqWord(hz);
  parallel_->ResetRegs();
  Reg(R::kFrcnLo).Write(a);
  return ANA_S_OK;
}

// ---- registers by index, sequence mask, counter -------------------------------

AnaHw::Status CA4DspCtrl::WriteRegByIndex(int index, uint16_t value) {
  if (index < 0 || index >= AnaHw::A4::kRegisterCount) return ANA_E_FAIL;
  // Goes through the same register object as the named settings, so the shadow stays in step with
  // what was written.
  Reg(index).Write(value);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::ReadRegByIndex(int index, uint16_t* value) {
  if (index < 0 || index >= AnaHw::A4::kRegisterCount) return ANA_E_FAIL;
  *value = Reg(index).Read();
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::SetFreqSequence(int selector, double mask) {
  if (selector != 0) return ANA_E_FAIL;
  // Stored as an integer after rounding, so 30.6 reads back as 31.
  mask_ = RoundHalfUp(mask);
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::GetFreqSequence(int selector, double* mask) {
  if (selector != 0) return ANA_E_FAIL;
  *mask = mask_;
  return ANA_S_OK;
}

AnaHw::Status CA4DspCtrl::ReadCounter(uint32_t* high, uint32_t* low) {
  // The counter is stopped during the four 16-bit reads so that they belong to one count, then set
  // running again. Words 1, 2, 3, 4 give high 0x00040003 and low 0x00020001.
  WriteReg(B::kCounterRun, 0);
  uint32_t w[4];
  for (int i = 0; i < 4; ++i) w[i] = ReadReg(B::kCounterWord0 + i);
  WriteReg(B::kCounterRun, 1);
  *high = w[3] << 16 | w[2];
  *low = w[1] << 16 | w[0];
  return ANA_S_OK;
}
