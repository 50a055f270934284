/*
 * Gives handlers a remembered copy of one board register plus copy-free register and wait calls,
 * all through one lookup of the published access. Masked writes pass through Write, so the copy
 * equals the value last handed over.
 */
#include "hw/analog/a21dsp/RegShadow.h"

#include "anapci/IanaAccess.h"
#include "hw/analog/common/DspCmdIf.h"
#include "stx/assert.h"

namespace {

IanaAccess* ShadowAccess() {
  IanaAccess* access = GetAnaAccess();
  STX_VERIFY_MSG(access, "the board access is published before the first command");
  return access;
}

}  // namespace

namespace AnaHw {

void RegShadow::Write(uint16_t value) {
  value_ = value;
  WriteBoardReg(slot_, reg_, value_);
}

void RegShadow::WriteMasked(uint16_t mask, uint16_t bits) {
  // bits is not trimmed to mask, so a stray bit is stored too. Copy 0x00F0, mask 0x000F and bits
  // 0x0005 give 0x00F5.
  Write(static_cast<uint16_t>(bits | (value_ & ~mask)));
}

uint16_t RegShadow::Read() {
  uint32_t value = 0;
  // value_ changes only after a successful read, so a later WriteMasked still builds on the last
  // known bits.
  if (IanaAccess* access = ShadowAccess(); access && access->ReadReg(slot_, reg_, &value))
    value_ = static_cast<uint16_t>(value);
  return value_;
}

void WriteBoardReg(int slot, int reg, uint16_t value) {
  if (IanaAccess* access = ShadowAccess()) access->WriteReg(slot, reg, value);
}

uint16_t ReadBoardReg(int slot, int reg) {
  uint32_t value = 0;
  if (IanaAccess* access = ShadowAccess(); !access || !access->ReadReg(slot, reg, &value)) return 0;
  return static_cast<uint16_t>(value);
}

void BoardWait(uint32_t microseconds) {
  if (IanaAccess* access = ShadowAccess()) access->AnaIfCall6(microseconds);
}

}  // namespace AnaHw
