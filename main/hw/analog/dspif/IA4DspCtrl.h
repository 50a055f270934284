#pragma once
// IA4DspCtrl: the executing side of the A4 commands for one channel of the
// A4 board (CA4DspCtrl). The operations of the commands come from
// a4_dsp_commands.tsv (the dispatcher picks the channel's object by the
// commands' first word); the measurement handlers call the others directly
// (frequency changes, lock checks, the board temperature, the status).
// Every operation returns 0 or an HRESULT-style failure; results go to the
// out arguments. The host execution (a21dsp/DspHostParts.h) owns the two
// objects.
//
// Commands' meanings: the bandwidth setters store the setting and, with
// apply, write the board; SetFrequency takes 9 MHz .. 8 GHz, or -1 (within
// 0.01) to park; SelectChannel takes 0 or 1, else E_FAIL and nothing
// written; SetPfdTable takes at most 64 rows and SetConfig exactly 14
// values, else E_FAIL and nothing taken; EEPROM addresses are modulo 1024;
// the ALC levels are ten; registers by index 0..27; the frequency-sequence
// selector must be 0.
//
// Thread: the thread that runs the command or the measurement handler;
// the callers serialise them (no lock here).
#include <cstdint>

#include "hw/analog/common/ana_status.h"

class IA4DspCtrl {
 public:
  virtual ~IA4DspCtrl() = default;

#include "hw/analog/dspif/IA4DspCtrl_ops.inc"

  // ---- called by the frequency programming and the measurement handlers --------------
  // The 64-bit counter, frozen while it is read.
  virtual AnaHw::Status ReadCounter(uint32_t* high, uint32_t* low) = 0;
  // 0x4310 (raised as an event too) when the local oscillator lost lock.
  virtual AnaHw::Status CheckLocalLock() = 0;
  virtual AnaHw::Status ClearLockLatch() = 0;
  virtual AnaHw::Status WriteReg3(uint16_t value) = 0;
  virtual AnaHw::Status ReadReg3(uint16_t* value) = 0;
  virtual AnaHw::Status WriteReg2(uint16_t value) = 0;
  virtual AnaHw::Status ReadReg2(uint16_t* value) = 0;
  // Board temperature class of the VCXO tuning word.
  virtual AnaHw::Status ClearTempClass() = 0;
  virtual AnaHw::Status SetTemperature(double celsius) = 0;
};
