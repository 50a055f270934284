#pragma once
// IA6DspCtrl: the A6 board's DSP-side control (the handler of the A6
// group, 0x11a0000), in slot order: the RF input (band, frequency,
// divider), the IF stages (filters, gains through the IF gain table,
// amplifier, AC gain), the offset-cancel DAC with its reference switches
// and table, the DC block and the DC test bus. Channels are 0 and 1; every
// operation returns a status (0 success, E_FAIL for a refused value).
//
// Thread: the thread that runs the command or the measurement worker that
// calls it.
#include <cstdint>

#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A6Fields.h"

class IA6DspCtrl {
 public:
  virtual ~IA6DspCtrl() = default;                                                                    // 0
  virtual HRESULT Open(bool revision3, int32_t slot) = 0;                                             // 1
  virtual HRESULT Preset() = 0;                                                                       // 2
  virtual HRESULT Close() = 0;                                                                        // 3
  virtual HRESULT SetPathMode(int32_t ch, int32_t mode) = 0;                                          // 4
  virtual HRESULT GetPathMode(int32_t ch, int32_t* mode) = 0;                                         // 5
  virtual HRESULT SetRfBandSelect(int32_t ch, int32_t selection) = 0;                                 // 6
  virtual HRESULT GetRfBandSelect(int32_t ch, int32_t* selection) = 0;                                // 7
  virtual HRESULT SetFrequency(int32_t ch, double hz) = 0;                                            // 8
  virtual HRESULT GetFrequency(int32_t ch, double* hz) = 0;                                           // 9
  virtual HRESULT GetRfBand(int32_t ch, int32_t* band) = 0;                                           // 10
  virtual HRESULT SetRfBand(int32_t ch, int32_t band) = 0;                                            // 11
  virtual HRESULT SetIfLpf(int32_t ch, int32_t column, bool apply) = 0;                               // 12
  virtual HRESULT GetIfLpf(int32_t ch, int32_t* column) = 0;                                          // 13
  virtual HRESULT SetIfHpf(int32_t ch, int32_t setting) = 0;                                          // 14
  virtual HRESULT GetIfHpf(int32_t ch, int32_t* setting) = 0;                                         // 15
  virtual HRESULT ApplyG1hForPath(int32_t ch, bool low) = 0;                                          // 16
  virtual HRESULT SetIfFamp(int32_t ch, int32_t value) = 0;                                           // 17
  virtual HRESULT GetIfFamp(int32_t ch, int32_t* value) = 0;                                          // 18
  virtual HRESULT SetIfAcGain(int32_t ch, double gain) = 0;                                           // 19
  virtual HRESULT GetIfAcGain(int32_t ch, double* gain) = 0;                                          // 20
  virtual HRESULT SetDcBlock(int32_t mode) = 0;                                                       // 21
  virtual HRESULT GetDcBlock(int32_t* mode) = 0;                                                      // 22
  virtual HRESULT RestartDcBlock(int32_t waitUs) = 0;                                                 // 23
  virtual HRESULT SetRfDividerEnable(int32_t ch, bool enable) = 0;                                    // 24
  virtual HRESULT GetRfDividerEnable(int32_t ch, bool* enable) = 0;                                   // 25
  virtual HRESULT SetRfDivider(int32_t ch, int32_t range, int32_t ratio) = 0;                         // 26
  virtual HRESULT GetRfDivider(int32_t ch, int32_t* range, int32_t* ratio) = 0;                       // 27
  virtual HRESULT SetIfGain(int32_t ch, double gain, int32_t type, bool apply) = 0;                   // 28
  virtual HRESULT GetIfGain(int32_t ch, double* gain, int32_t* type) = 0;                             // 29
  virtual HRESULT SetOffsetCancelMode(int32_t ch, int32_t mode) = 0;                                  // 30
  virtual HRESULT GetOffsetCancelMode(int32_t ch, int32_t* mode) = 0;                                 // 31
  virtual HRESULT SetOffsetCancelOffset(int32_t ch, int32_t steps) = 0;                               // 32
  virtual HRESULT GetOffsetCancelOffset(int32_t ch, int32_t* steps) = 0;                              // 33
  virtual HRESULT ComputeOffsetCancelSteps(int32_t ch, double volts, int32_t column, double gain, int32_t type,
                                           int32_t* steps) = 0;                                       // 34
  virtual HRESULT SetPathChangeEnable(bool enable) = 0;                                               // 35
  virtual HRESULT GetPathChangeEnable(bool* enable) = 0;                                              // 36
  virtual HRESULT LookupOffsetCancel(int32_t ch, int32_t column, double gain, int32_t type, int32_t offset,
                                     int32_t* dac, bool* r1, bool* r2, bool* r3, double* kdc) = 0;    // 37
  virtual HRESULT GetOffsetCancelVrefs(int32_t ch, double* v1, double* v2, double* v3) = 0;           // 38
  virtual HRESULT LoadOffsetCancelTable(int32_t ch, const A6Ctrl::OffsetTable& table) = 0;            // 39
  virtual HRESULT SetIfDac(int32_t ch, int32_t value, bool r1, bool r2, bool r3) = 0;                 // 40
  virtual HRESULT GetIfDac(int32_t ch, int32_t* value, bool* r1, bool* r2, bool* r3) = 0;             // 41
  // A total in DAC steps split over the reference steps and the DAC.
  virtual HRESULT SetIfDacTotal(int32_t ch, double total) = 0;                                        // 42
  virtual HRESULT SelectDcbus(int32_t code) = 0;                                                      // 43
  virtual HRESULT ModifyRfRegister(int32_t ch, uint16_t mask, uint16_t value) = 0;                    // 44
  virtual HRESULT ModifyIfRegister(int32_t ch, uint16_t mask, uint16_t value) = 0;                    // 45
  virtual bool IsNotType6() = 0;                                                                      // 46
};
