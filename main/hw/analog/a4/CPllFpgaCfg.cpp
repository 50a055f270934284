#include "hw/analog/a4/CPllFpgaCfg.h"

#include "anapci/IanaAccess.h"

namespace {
constexpr int kControlReg = 6;
constexpr int kStatusReg = 7;
constexpr int kDataReg = 143;
}  // namespace

uint32_t CPllFpgaCfg::Read(int reg) {
  uint32_t value = 0;
  if (!access_ || !access_->ReadReg(slot_, reg, &value)) throw AnaHw::BoardError{ANA_E_FAIL};
  return value;
}

void CPllFpgaCfg::Write(int reg, uint32_t value) {
  if (!access_ || !access_->WriteReg(slot_, reg, value)) throw AnaHw::BoardError{ANA_E_FAIL};
}

void CPllFpgaCfg::SetProg(bool on) { Write(kControlReg, (Read(kControlReg) & 0x0b) | (on ? 0 : 4)); }

bool CPllFpgaCfg::IsDone() { return (Read(kStatusReg) & 0x01) != 0; }

bool CPllFpgaCfg::IsInitAsserted() { return (Read(kStatusReg) & 0x02) == 0; }

void CPllFpgaCfg::SetConfigMode(bool on) {
  const uint32_t v = Read(kControlReg);
  if (on) {
    Write(kControlReg, v & 0x0c);
    Write(kControlReg, v & 0x04);
  } else {
    Write(kControlReg, (v & 0x07) | 0x08);
    Write(kControlReg, (v & 0x04) | 0x0b);
  }
}

void CPllFpgaCfg::WriteByte(uint32_t word) { Write(kDataReg, word & 0xff); }

void CPllFpgaCfg::WaitMicroseconds(uint32_t us) {
  if (access_) access_->AnaIfCall6(us);
}
