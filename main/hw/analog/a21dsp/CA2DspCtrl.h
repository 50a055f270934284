#pragma once
// The A2 handler of the host execution: carries the A2 commands out on the
// A2 board's registers and does all voltage arithmetic of the DC outputs
// (DAC codes, ranges, offsets, settling waits, DC bus scaling). The
// measurement handlers also call it directly. Its host execution
// (DspHostParts) owns the one handler.
//
// Register 7 (output control) is written only through its copy here: the
// range field (bits 2-4), low noise (bit 0, 0 = on), output sense (bit 6,
// 0 = on) and output cancel (bit 7, 1 = on). A DAC load is register 5 =
// code, register 6 = the DAC's strobe (0xfffe, 0xfffd, 0xfffb), register
// 6 = 0xffff. Waits of the record are milliseconds, waited in whole
// microseconds.
//
// Order of use: Initialize (gives the registers their slot), LoadConfig
// (the record is all 0.0 before), Preset. Channels other than 0 and 1 are
// refused (E_FAIL) and change nothing.
//
// Thread: the thread that runs the command or the measurement worker that
// calls it; no lock of its own (commands run under the analog lock).
#include <array>

#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA2DspCtrl.h"

class CA2DspCtrl final : public IA2DspCtrl {
 public:
  CA2DspCtrl();

#include "hw/analog/a21dsp/IA2DspCtrl_overrides.inc"

  AnaHw::Status CalcSupplyCurrent(float a, float b, float* current) override;

  // The configuration record as kept (tests).
  const std::array<float, A2Ctrl::kConfigWords>& Config() const { return config_; }

  // The DAC codes and range of a control-output level.
  struct ControlDacs {
    uint16_t coarse = 0;
    uint16_t fine = 0;
    int range = 0;
  };
  // False for a level outside -15 V to 35 V.
  bool CalcControlDacs(double level, bool useCorrections, ControlDacs& out) const;

 private:
  struct Output {
    float level = 0.0f;
    bool on = false;
  };
  enum Reg { kReset, kIrqMask, kState, kAux, kDacData, kDacStrobe, kControl, kDcbus, kRegCount };

  AnaHw::Status ApplyPowerOutput(bool on, float level);
  AnaHw::Status ApplyControlOutput(bool on, float level, bool useCorrections, bool lowNoise);
  void LoadControlDacs(const ControlDacs& dacs);
  void WriteRange(int index);
  void WriteLowNoise(bool on);
  void WriteOsense(bool on);
  void WriteOcancel(bool on);
  void WriteIrqMask(bool masked);
  void WriteDac(int dac, uint16_t code);
  void WaitMs(int word);
  Output* OutputOf(int32_t channel);
  AnaHw::RegShadow& R(Reg reg) { return regs_[reg]; }

  bool lowNoise_ = true;
  bool useOffsetCorr_ = false;
  int32_t dcbusCode_ = A2Ctrl::kDcbusIdle;
  int range_ = 0;
  std::array<float, A2Ctrl::kConfigWords> config_{};
  std::array<AnaHw::RegShadow, kRegCount> regs_;
  Output control_;
  Output power_;
  int32_t debugCurrent_ = 0;
};
