#include "hw/analog/a1/CA1DspCmd.h"

#include "hw/analog/common/DspCmdCall.h"
#include "hw/analog/dspif/A1Defs.h"
#include "hw/analog/dspif/CA1PowCorrData.h"

namespace {

using AnaHw::RunDspCommand;

constexpr uint32_t A1bId(uint32_t n) { return A1Ctrl::kCmdBase + n; }

HRESULT A1bSendInt(IDspCmdIf* cmd, uint32_t n, int32_t value) {
  return RunDspCommand(cmd, A1bId(n), [&](IDspCmdIf& c) { return c.PushInt(value); });
}

template <class T>
HRESULT A1bQuery(IDspCmdIf* cmd, uint32_t n, T* out) {
  return RunDspCommand(
      cmd, A1bId(n), [](IDspCmdIf&) { return true; }, [&](IDspCmdIf& c) { c.Pop(sizeof(T), out); });
}

// A count word, then the values.
bool A1bPushCounted(IDspCmdIf& c, std::span<const int32_t> values) {
  return c.PushInt(static_cast<int32_t>(values.size())) && c.PushIntArray(values);
}

bool A1bPushTables(IDspCmdIf& c, const A1PowCorrWords& w) {
  return c.PushDouble(w.k) && c.PushInt(w.offset05) && c.PushInt(w.offset20) && A1bPushCounted(c, w.piref) &&
         c.PushDoubleArray(w.poref) && c.PushInt(static_cast<int32_t>(w.tempPwr.size())) &&
         c.PushInt(static_cast<int32_t>(w.tempTemp.size())) && c.PushIntArray(w.tempPwr) &&
         c.PushIntArray(w.tempTemp) && c.PushDoubleArray(w.tc) && A1bPushCounted(c, w.sizes) &&
         c.PushDoubleArray(w.freqs) && c.PushDoubleArray(w.corrs) && A1bPushCounted(c, w.keys) &&
         c.PushIntArray(w.values);
}

}  // namespace

HRESULT CA1DspCmd::Open(int32_t slot) {
  CreateDspCmdIf(&cmd_);
  return A1bSendInt(cmd_, 0x0, slot);
}

HRESULT CA1DspCmd::Preset() { return RunDspCommand(cmd_, A1bId(0x1)); }
HRESULT CA1DspCmd::Close() { return RunDspCommand(cmd_, A1bId(0x2)); }

HRESULT CA1DspCmd::SetPowerCorrection(const CA1PowCorrData& tables) {
  const A1PowCorrFlat flat(tables);
  const A1PowCorrWords words = flat.Words();
  return RunDspCommand(cmd_, A1bId(0x3), [&](IDspCmdIf& c) { return A1bPushTables(c, words); });
}

HRESULT CA1DspCmd::SetMeasMode(int32_t mode) { return A1bSendInt(cmd_, 0x4, mode); }
HRESULT CA1DspCmd::Measure() { return RunDspCommand(cmd_, A1bId(0x5)); }
HRESULT CA1DspCmd::GetTemperature(double* degrees) { return A1bQuery(cmd_, 0x6, degrees); }
HRESULT CA1DspCmd::SetDcbusSelect(int32_t source) { return A1bSendInt(cmd_, 0x7, source); }
HRESULT CA1DspCmd::GetDcbusSelect(int32_t* source) { return A1bQuery(cmd_, 0x8, source); }
HRESULT CA1DspCmd::SetDcbusAverage(int32_t count) { return A1bSendInt(cmd_, 0x9, count); }

HRESULT CA1DspCmd::GetDcbusAverage(int32_t* count) {
  int32_t value = 0;
  const HRESULT result = A1bQuery(cmd_, 0xa, &value);
  if (result == ANA_S_OK) *count = value;
  return result;
}

HRESULT CA1DspCmd::GetDcbusVoltage(double* volts) { return A1bQuery(cmd_, 0xb, volts); }
HRESULT CA1DspCmd::SetDcbusWait(int32_t microseconds) { return A1bSendInt(cmd_, 0xc, microseconds); }
