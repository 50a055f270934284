#pragma once
// IA2DspCtrl: the A2 board's DSP control, one interface for both sides of
// the A2 commands (group 0x1120000). The host's builder (CA2DspCmd) sends
// slot k as its command; the handler (CA2DspCtrl, the host execution)
// carries slot k out on the board's registers with the same arguments and
// results. Channel 0 is the DC power output, channel 1 the DC control
// output (-15 V to 35 V). Every operation returns a status (0 success).
//
// Thread: the builder on the threads that send A2 commands; the handler on
// the thread that runs the command or on a measurement worker.
#include <cstdint>

#include "hw/analog/common/ana_status.h"

namespace A2Ctrl {
// The DC bus selections of the A2 board; 0x2000 selects nothing.
enum A2DCBus : int32_t {
  kDcbusIdle = 0x2000,
  kDcbusFirst = 0x2000,
  kDcbusLast = 0x200e,
};
// Words of the configuration record (LoadConfig).
inline constexpr int kConfigWords = 15;
// The command ids, 0x1120000 + n.
inline constexpr uint32_t kCmdBase = 0x1120000;
}  // namespace A2Ctrl

class IA2DspCtrl {
 public:
  virtual ~IA2DspCtrl() = default;                       // slot 0
  virtual HRESULT Initialize(int32_t slot) = 0;          // slot 1, 0x1120000
  virtual HRESULT Preset() = 0;                          // slot 2, 0x1120001
  virtual HRESULT Close() = 0;                           // slot 3, 0x1120002
  // The 15 words of the configuration record.
  virtual HRESULT LoadConfig(const float* words) = 0;    // slot 4, 0x1120003
  // apply mode: 1 applies channel 0 only, 2 channel 1 only, else both.
  virtual HRESULT SetOutput(int32_t channel, bool on, float level, int32_t applyMode) = 0;  // slot 5
  virtual HRESULT GetOutput(int32_t channel, bool* on, float* level) = 0;                  // slot 6
  virtual HRESULT ReapplyOutput(int32_t channel) = 0;                                      // slot 7
  virtual HRESULT ApplyLevel(int32_t channel, float level) = 0;                            // slot 8
  virtual HRESULT SetLnmode(bool on) = 0;                                                  // slot 9
  virtual HRESULT GetLnmode(bool* on) = 0;                                                 // slot 10
  virtual HRESULT SetCalMode(int32_t mode) = 0;                                            // slot 11
  virtual HRESULT SetOffsetCorr(float a, float b, float c, float d) = 0;                   // slot 12
  virtual HRESULT SetOffsetCorrUse(bool on) = 0;                                           // slot 13
  virtual HRESULT SetDcbusSelect(int32_t code) = 0;                                        // slot 14
  virtual HRESULT GetDcbusSelect(int32_t* code) = 0;                                       // slot 15
  virtual HRESULT ScaleDcbus(int32_t code, float reading, float* volts) = 0;               // slot 16
  // No command: the DSP-side measurement handlers call it directly.
  virtual HRESULT CalcSupplyCurrent(float a, float b, float* current) = 0;                 // slot 17
  virtual HRESULT MaskIrq(bool masked) = 0;                                                // slot 18
  virtual HRESULT GetStateBits(bool* bit0, bool* bit1, bool* bit2) = 0;                    // slot 19
  virtual HRESULT ClearState() = 0;                                                        // slot 20
  virtual HRESULT OutputOff(int32_t channel) = 0;                                          // slot 21
  virtual HRESULT GetRange(int32_t* range) = 0;                                            // slot 22
  virtual HRESULT SetDebugcurr(int32_t mode) = 0;                                          // slot 23
  // Register 7 = value OR (register 7 AND NOT mask).
  virtual HRESULT SetControlBits(uint16_t mask, uint16_t value) = 0;                       // slot 24
};
