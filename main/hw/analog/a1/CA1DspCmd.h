#pragma once
// The host's builder of the A1 commands (group 0x1100000): one operation
// per command in id order, each through the DSP command transport that
// Open takes from CreateDspCmdIf. Before Open every command answers E_FAIL
// and sends nothing.
//
// Thread: the threads that drive the A1 board (the transport serialises).
#include <cstdint>

#include "hw/analog/common/ana_status.h"

class IDspCmdIf;
class CA1PowCorrData;

class CA1DspCmd {
 public:
  virtual ~CA1DspCmd() = default;
  virtual HRESULT Open(int32_t slot);
  virtual HRESULT Preset();
  virtual HRESULT Close();
  // The tables in the command's word layout; a table set too large for
  // the parameter buffer is not sent (E_FAIL).
  virtual HRESULT SetPowerCorrection(const CA1PowCorrData& tables);
  virtual HRESULT SetMeasMode(int32_t mode);
  virtual HRESULT Measure();
  virtual HRESULT GetTemperature(double* degrees);
  virtual HRESULT SetDcbusSelect(int32_t source);
  virtual HRESULT GetDcbusSelect(int32_t* source);
  virtual HRESULT SetDcbusAverage(int32_t count);
  // The count is written only when the command succeeds.
  virtual HRESULT GetDcbusAverage(int32_t* count);
  virtual HRESULT GetDcbusVoltage(double* volts);
  virtual HRESULT SetDcbusWait(int32_t microseconds);

 private:
  IDspCmdIf* cmd_ = nullptr;
};
