#pragma once
// The board registers as the host execution's handlers see them: a copy of
// one 16-bit register of a board slot, written through the published board
// access (GetAnaAccess). A field write keeps the other bits of the copy:
// value = bits OR (value AND NOT mask). The results of the accesses are
// ignored, as the handlers' contract says; a read that fails leaves the
// copy as it was. Using a register before the board access is published is
// a broken invariant (reported; nothing is accessed).
//
// BoardWait waits through the same access (microseconds).
//
// Thread: the thread that runs the handler (a command's or a measurement
// worker's); a shadow belongs to one handler object.
#include <cstdint>

namespace AnaHw {

class RegShadow {
 public:
  explicit RegShadow(int reg, uint16_t value = 0) : reg_(reg), value_(value) {}

  void SetSlot(int slot) { slot_ = slot; }
  int Slot() const { return slot_; }
  int Reg() const { return reg_; }
  uint16_t Value() const { return value_; }

  // Stores and writes the whole register.
  void Write(uint16_t value);
  // Stores bits OR (value AND NOT mask) and writes it.
  void WriteMasked(uint16_t mask, uint16_t bits);
  // Reads the register into the copy; returns the copy.
  uint16_t Read();

 private:
  int slot_ = 0;
  int reg_;
  uint16_t value_;
};

// Register accesses without a copy, on a slot of the published access.
void WriteBoardReg(int slot, int reg, uint16_t value);
// The register's low 16 bits; 0 when the read fails.
uint16_t ReadBoardReg(int slot, int reg);
void BoardWait(uint32_t microseconds);

}  // namespace AnaHw
