#pragma once
// The PLL FPGA of an A4 board: the FPGA configuration's reader and load
// sequence (CFpgaCfgBase) bound to the board's registers. The A4
// controller makes one on the stack, reads "\a4\pllctrl.rbt" into it,
// loads it with reset and wait for done, and drops it.
//
// Register 6 holds the program pin (bit 2, low = asserted) and the
// configuration mode bits (0, 1, 3); register 7 done (bit 0) and init
// (bit 1, low = asserted); register 143 takes the configuration bytes.
// A register access that fails throws AnaHw::BoardError (E_FAIL), which
// ends the sequence and reaches the A4 controller.
//
// Thread: the thread that initialises the board.
#include "hw/analog/common/CFpgaCfgBase.h"
#include "hw/analog/common/ana_status.h"

class IanaAccess;

namespace AnaHw {
// A board register access that failed where the caller cannot go on.
struct BoardError {
  HRESULT code;
};
}  // namespace AnaHw

// The A4 side's configuration base: the same reader and sequence.
class CFpgaCfgA4 : public CFpgaCfgBase {};

class CPllFpgaCfg final : public CFpgaCfgA4 {
 public:
  // access: borrowed; slot: the board's number.
  CPllFpgaCfg(IanaAccess* access, int slot) : access_(access), slot_(slot) {}

  void SetProg(bool on) override;
  bool IsDone() override;
  bool IsInitAsserted() override;
  void SetConfigMode(bool on) override;
  void WriteByte(uint32_t word) override;
  void WaitMicroseconds(uint32_t us) override;

 private:
  uint32_t Read(int reg);
  void Write(int reg, uint32_t value);

  IanaAccess* access_;
  int slot_;
};
