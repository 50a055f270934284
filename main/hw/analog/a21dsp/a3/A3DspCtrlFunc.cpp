/*
 * Carries out one interface of board operations for two boards by reading and writing 16-bit
 * registers of a single slot. Both sets go through the same small register layer, which keeps no
 * copy of register contents, so each change of single bits starts with a fresh read. The A3 set
 * answers measurements with constants, while the A31 set obtains them from serial ADCs and a
 * two-wire bus. Those transfers are chains in which the first poll that runs out ends the
 * operation with ANA_E_FAIL.
 */
#include "hw/analog/a21dsp/a3/A3DspCtrlFunc.h"

#include "anapci/IanaAccess.h"
#include "hw/analog/a21dsp/a3/A3Deadline.h"
#include "hw/analog/common/ana_status.h"

// ---- registers ---------------------------------------------------------------------

uint16_t CA3BoardRegisters::Read(int reg) {
  // Starting at 0 makes a read without a usable slot or access answer 0, so a poll that wants
  // cleared bits is met and one that wants set bits runs to the deadline.
  uint32_t value = 0;
  if (slot_ >= 0 && access_) access_->ReadReg(slot_, reg, &value);
  return static_cast<uint16_t>(value);
}

void CA3BoardRegisters::Write(int reg, uint32_t value) {
  if (slot_ >= 0 && access_) access_->WriteReg(slot_, reg, value & 0xFFFF);
}

void CA3BoardRegisters::SetBits(int reg, uint16_t bits, bool on) {
  const uint16_t value = Read(reg);
  Write(reg, on ? value | bits : value & ~bits);
}

void CA3BoardRegisters::Wait(uint32_t microseconds) {
  if (access_) access_->AnaIfCall6(microseconds);
}

bool CA3BoardRegisters::PollBits(int reg, uint16_t mask, uint16_t want) {
  return waits_.PollUntil(AnaHw::kA3WaitMicroseconds, [&] { return (Read(reg) & mask) == want; });
}

// ---- the A3 board ------------------------------------------------------------------

AnaHw::Status CA3DspCtrlFunc::Init() {
  // Bit 15 is set in its own write before bit 7; the second read carries the first change along.
  Write(93, Read(93) | 0x8000);
  Write(93, Read(93) | 0x80);
  return ANA_S_OK;
}

// Clears bits 0 and 1, then requires the low three bits to read back as written. A register
// holding 0x7 is written as 0x4 and must answer 4 in those bits.
AnaHw::Status CA3DspCtrlFunc::Reset() {
  const uint16_t written = Read(2) & ~0x3;
  Write(2, written);
  if ((Read(2) & 0x7) != (written & 0x7)) return ANA_E_FAIL;
  Wait(1000);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrlFunc::GetStatusWord(uint16_t* status) {
  *status = Read(94);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrlFunc::WriteParam32(uint32_t value) {
  Write(136, value & 0xFFFF);
  Write(129, value >> 16);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrlFunc::SelectInput(bool a, bool b, bool c) {
  uint16_t bits = 0x1000;
  // The triple case must come before the pairs, or a && b would catch it. Without a, the pattern
  // stays 0x1000 whatever b and c are.
  if (a && b && c)
    bits = 0x1004;
  else if (a && b)
    bits = 0x1008;
  else if (a && c)
    bits = 0x1001;
  else if (a)
    bits = 0x1002;
  const auto value = static_cast<uint16_t>((Read(71) & ~0x131F) | bits);
  Write(71, value);
  // Bit 9 is in the cleared mask, so it goes low in the first write and high only in this one.
  // With a and b set and 0xFFFF in the register, the writes are 0xFCE8 and then 0xFEE8.
  if (b) Write(71, value | 0x200);
  return ANA_S_OK;
}

// Maps 0x3001..0x3005 to the odd values 1, 3, 5, 7, 9, so 0x3003 gives 5. Other codes write 0 and
// still return ANA_S_OK.
AnaHw::Status CA3DspCtrlFunc::SetRegister5Code(int code) {
  const bool known = code >= 0x3001 && code <= 0x3005;
  Write(5, known ? 2 * (code - 0x3001) + 1 : 0);
  return ANA_S_OK;
}

// Inverse of SetRegister5Code on the low four bits: 5 gives 0x3001 + 2 = 0x3003, while even values
// and those above 9 give 0x3000.
AnaHw::Status CA3DspCtrlFunc::GetRegister5Code(int* code) {
  const int value = Read(5) & 0xF;
  *code = value % 2 == 1 && value <= 9 ? 0x3001 + value / 2 : 0x3000;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrlFunc::GetDcbusMeasureA(int, double* value) {
  *value = 0.0;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrlFunc::GetDcbusMeasureB(int, double* value) {
  *value = 0.0;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrlFunc::GetTemperatureMeasure(int, double* value) {
  *value = -100.0;
  return ANA_S_OK;
}

// The caller's array needs room for 256 elements even here, where they are just zeroed.
AnaHw::Status CA3DspCtrlFunc::ReadIdEeprom(int32_t* bytes) {
  for (int i = 0; i < 256; ++i) bytes[i] = 0;
  return ANA_S_OK;
}

// ---- the A31 board -----------------------------------------------------------------

AnaHw::Status CA31DspCtrlFunc::Init() {
  // Bit 0 of 142 and 143 is what Reset leaves set, so Init has to follow a Reset to clear it
  // again.
  Write(142, Read(142) & ~1);
  Write(143, Read(143) & ~1);
  return AdcInit(0) && AdcInit(1) ? ANA_S_OK : ANA_E_FAIL;
}

AnaHw::Status CA31DspCtrlFunc::Reset() {
  Write(129, Read(129) & ~0x5);
  constexpr int kRegs[] = {128, 132, 133, 136, 139, 142, 143};
  constexpr uint16_t kValues[] = {1, 0, 0, 0, 0, 1, 1};
  // Writing 0 to 133 also drops the bits set by SetClockReset and SetClockOutput.
  for (int i = 0; i < 7; ++i) Write(kRegs[i], kValues[i]);
  Wait(1000);
  return ANA_S_OK;
}

// Bits 1 and 2 of register 142 move to bits 14 and 15, and bits 1 and 2 of register 143 to bits 6
// and 7. Readings of 6 and 2 give 0xC040.
AnaHw::Status CA31DspCtrlFunc::GetStatusWord(uint16_t* status) {
  const uint16_t r = Read(142);
  const uint16_t s = Read(143);
  *status = static_cast<uint16_t>(((r >> 1) & 3) * 0x4000 + (s & 4 ? 0x80 : 0) + (s & 2 ? 0x40 : 0));
  return ANA_S_OK;
}

AnaHw::Status CA31DspCtrlFunc::WriteParam32(uint32_t value) {
  // Both halves go to one register, so only the order, low half first, tells them apart.
  Write(224, value & 0xFFFF);
  Write(224, value >> 16);
  return ANA_S_OK;
}

AnaHw::Status CA31DspCtrlFunc::GetRegister5Code(int* code) {
  *code = 0x3000;
  return ANA_S_OK;
}

AnaHw::Status CA31DspCtrlFunc::GetDcbusMeasureA(int channel, double* value) {
  const int c = channel >= 1 && channel <= 6 ? channel : 0;
  double volts = 0;
  if (!AdcRead(1, c, &volts)) return ANA_E_FAIL;
  *value = volts * (c <= 3 ? 3.15 : 10.09);
  return ANA_S_OK;
}

AnaHw::Status CA31DspCtrlFunc::GetDcbusMeasureB(int channel, double* value) {
  constexpr double kScales[] = {2.0, 2.0, 1.26, 1.03, 2.0, 1.03};
  // The limit of 5 keeps c inside the six scales; channels out of range are measured as channel 0.
  const int c = channel >= 1 && channel <= 5 ? channel : 0;
  double volts = 0;
  if (!AdcRead(0, c, &volts)) return ANA_E_FAIL;
  *value = volts * kScales[c];
  return ANA_S_OK;
}

// The byte is signed: 0xF6 gives -10. Sensor numbers outside 1..3 read register 0x00.
AnaHw::Status CA31DspCtrlFunc::GetTemperatureMeasure(int sensor, double* value) {
  constexpr uint8_t kRegs[] = {0x00, 0x30, 0x31, 0x01};
  uint8_t byte = 0;
  if (!ReadSensor(kRegs[sensor >= 1 && sensor <= 3 ? sensor : 0], &byte)) return ANA_E_FAIL;
  *value = static_cast<int8_t>(byte);
  return ANA_S_OK;
}

AnaHw::Status CA31DspCtrlFunc::ReadIdEeprom(int32_t* bytes) {
  constexpr uint8_t kDevice = 0x50;
  // The first part sends offset 0 as a write; the repeated start then turns to reading without a
  // stop in between.
  bool ok = BusStart(false) && BusSend(kDevice << 1) && BusSend(0) && BusStart(true) && BusSend((kDevice << 1) | 1);
  for (int i = 0; ok && i < 256; ++i) {
    uint8_t byte = 0;
    ok = BusReceive(&byte);
    bytes[i] = byte;
  }
  return ok && BusStop() ? ANA_S_OK : ANA_E_FAIL;
}

AnaHw::Status CA31DspCtrlFunc::SetClockReset(bool on) {
  SetBits(133, 0x100, on);
  return ANA_S_OK;
}

AnaHw::Status CA31DspCtrlFunc::SetClockOutput(bool on) {
  SetBits(133, 0x400, on);
  return ANA_S_OK;
}

// ---- A31 ADCs ------------------------------------------------------------------------

void CA31DspCtrlFunc::AdcSelect(int adc) {
  // The select bits are pulsed high and left low, with the other bits of 133 kept: 0x0100 for ADC
  // 1 becomes 0x0300, then 0x0100.
  const uint16_t mask = adc == 1 ? 0x200 : 0x7;
  const uint16_t value = Read(133);
  Write(133, value | mask);
  Write(133, (value | mask) & ~mask);
}

bool CA31DspCtrlFunc::AdcTransfer(uint16_t word, uint16_t* received) {
  Write(160, word);
  if (!PollBits(138, 0x1, 0)) return false;
  if (received) *received = Read(160);
  return true;
}

bool CA31DspCtrlFunc::AdcInit(int adc) {
  AdcSelect(adc);
  if (!AdcTransfer(0, nullptr)) return false;
  AdcSelect(adc);
  if (!AdcTransfer(0x6000, nullptr)) return false;
  Wait(2);
  AdcSelect(adc);
  if (!AdcTransfer(0x2000, nullptr)) return false;
  Wait(200);
  return true;
}

// Takes two transfers: the first names the channel (5 is sent as 0x2500), the second brings back
// the result. The result sits in the top ten bits, so 0x8000 is 512 steps, about 1.251 V.
bool CA31DspCtrlFunc::AdcRead(int adc, int channel, double* volts) {
  AdcSelect(adc);
  if (!AdcTransfer(static_cast<uint16_t>(((channel & 7) | 0x20) << 8), nullptr)) return false;
  Wait(4);
  AdcSelect(adc);
  Wait(4);
  uint16_t r = 0;
  if (!AdcTransfer(0x2000, &r)) return false;
  *volts = (r >> 6) * 2.5 / 1023;
  return true;
}

// ---- A31 two-wire bus --------------------------------------------------------------

bool CA31DspCtrlFunc::BusStart(bool repeated) {
  Write(139, 1);
  // Bit 3 comes up after a start and bit 4 after a stop. A repeated start follows no stop, so it
  // waits for bit 3 to drop instead.
  if (!PollBits(139, repeated ? 0x08 : 0x10, 0)) return false;
  Write(139, 0);
  return PollBits(139, 0x08, 0x08);
}

bool CA31DspCtrlFunc::BusStop() {
  Write(139, 2);
  if (!PollBits(139, 0x08, 0)) return false;
  Write(139, 0);
  return PollBits(139, 0x10, 0x10);
}

bool CA31DspCtrlFunc::BusTransfer(uint16_t word, uint16_t* received) {
  Write(176, word);
  if (!PollBits(139, 0x04, 0)) return false;
  *received = Read(176);
  return true;
}

bool CA31DspCtrlFunc::BusSend(uint8_t byte) {
  uint16_t ignored = 0;
  // The byte travels in bits 8..1 above the acknowledge bit, which is sent as 1 to leave it to the
  // device: 0xA0 becomes 0x141.
  return BusTransfer(static_cast<uint16_t>((byte << 1) | 1), &ignored);
}

bool CA31DspCtrlFunc::BusReceive(uint8_t* byte) {
  uint16_t t = 0;
  // Ones in the data bits let the device drive them, and the 0 in bit 0 acknowledges. A reply of
  // 0x0AA yields 0x55; one with bit 0 set yields 0, still with true.
  if (!BusTransfer(0x1FE, &t)) return false;
  *byte = t & 1 ? 0 : static_cast<uint8_t>(t >> 1);
  return true;
}

bool CA31DspCtrlFunc::ReadSensor(uint8_t reg, uint8_t* byte) {
  constexpr uint8_t kDevice = 0x18;
  return BusStart(false) && BusSend(kDevice << 1) && BusSend(reg) && BusStop() && BusStart(false) &&
         BusSend((kDevice << 1) | 1) && BusReceive(byte) && BusStop();
}
