#pragma once
// The host's builder of the A6 commands (group 0x11a0000): one operation
// per command, each through the DSP command transport that Open takes from
// CreateDspCmdIf. Before Open every command answers E_FAIL and sends
// nothing. Pops keep the values the command delivered.
//
// Thread: the threads that drive the A6 board (the transport serialises).
#include <cstdint>

#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A6Fields.h"

class IDspCmdIf;

class CA6DspCmd {
 public:
  virtual ~CA6DspCmd() = default;
  virtual HRESULT Open(bool revision3, int32_t slot);
  virtual HRESULT Preset();
  virtual HRESULT Close();
  virtual HRESULT LoadOffsetCancelTable(int32_t ch, const A6Ctrl::OffsetTable& table);
  virtual HRESULT SetPathMode(int32_t ch, int32_t mode);
  virtual HRESULT GetPathMode(int32_t ch, int32_t* mode);
  virtual HRESULT SetRfBandSelect(int32_t ch, int32_t selection);
  virtual HRESULT GetRfBandSelect(int32_t ch, int32_t* selection);
  virtual HRESULT SetFrequency(int32_t ch, double hz);
  virtual HRESULT GetFrequency(int32_t ch, double* hz);
  virtual HRESULT GetRfBand(int32_t ch, int32_t* band);
  virtual HRESULT SetIfLpf(int32_t ch, int32_t column, bool apply);
  virtual HRESULT GetIfLpf(int32_t ch, int32_t* column);
  virtual HRESULT SetIfHpf(int32_t ch, int32_t setting);
  virtual HRESULT GetIfHpf(int32_t ch, int32_t* setting);
  virtual HRESULT SetIfFamp(int32_t ch, int32_t setting);
  virtual HRESULT GetIfFamp(int32_t ch, int32_t* setting);
  virtual HRESULT SetIfAcGain(int32_t ch, double gain);
  virtual HRESULT GetIfAcGain(int32_t ch, double* gain);
  virtual HRESULT SetDcBlock(int32_t mode);
  virtual HRESULT GetDcBlock(int32_t* mode);
  virtual HRESULT SetRfDividerEnable(int32_t ch, bool enable);
  virtual HRESULT GetRfDividerEnable(int32_t ch, bool* enable);
  virtual HRESULT SetRfDivider(int32_t ch, int32_t range, int32_t ratio);
  virtual HRESULT GetRfDivider(int32_t ch, int32_t* range, int32_t* ratio);
  virtual HRESULT SetIfGain(int32_t ch, double gain, int32_t type, bool apply);
  virtual HRESULT GetIfGain(int32_t ch, double* gain, int32_t* type);
  virtual HRESULT SetOffsetCancelMode(int32_t ch, int32_t mode);
  virtual HRESULT GetOffsetCancelMode(int32_t ch, int32_t* mode);
  virtual HRESULT SetOffsetCancelOffset(int32_t ch, int32_t steps);
  virtual HRESULT GetOffsetCancelOffset(int32_t ch, int32_t* steps);
  virtual HRESULT ComputeOffsetCancelSteps(int32_t ch, double volts, int32_t column, double gain, int32_t type,
                                           int32_t* steps);
  virtual HRESULT SelectDcbus(int32_t code);
  virtual HRESULT SetPathChangeEnable(bool enable);
  virtual HRESULT GetPathChangeEnable(bool* enable);
  virtual HRESULT LookupOffsetCancel(int32_t ch, int32_t column, double gain, int32_t type, int32_t offset,
                                     int32_t* dac, bool* r1, bool* r2, bool* r3, double* kdc);
  virtual HRESULT GetOffsetCancelVrefs(int32_t ch, double* v1, double* v2, double* v3);
  virtual HRESULT SetRfBand(int32_t ch, int32_t band);
  virtual HRESULT ModifyRfRegister(int32_t ch, uint16_t mask, uint16_t value);
  virtual HRESULT ModifyIfRegister(int32_t ch, uint16_t mask, uint16_t value);
  virtual HRESULT SetIfDac(int32_t ch, int32_t value, bool r1, bool r2, bool r3);
  virtual HRESULT GetIfDac(int32_t ch, int32_t* value, bool* r1, bool* r2, bool* r3);

 private:
  IDspCmdIf* cmd_ = nullptr;
};
