#include "hw/analog/a2/CA2DspCmd.h"

#include "hw/analog/common/DspCmdCall.h"

namespace {

using AnaHw::PopFloat;
using AnaHw::PushFloat;
using AnaHw::RunDspCommand;

constexpr uint32_t A2bId(uint32_t n) { return A2Ctrl::kCmdBase + n; }

// Commands of one int or bool parameter and no result.
HRESULT A2bSendInt(IDspCmdIf* cmd, uint32_t n, int32_t value) {
  return RunDspCommand(cmd, A2bId(n), [&](IDspCmdIf& c) { return c.PushInt(value); });
}
HRESULT A2bSendBool(IDspCmdIf* cmd, uint32_t n, bool value) {
  return RunDspCommand(cmd, A2bId(n), [&](IDspCmdIf& c) { return c.PushBool(value); });
}

}  // namespace

HRESULT CA2DspCmd::Initialize(int32_t slot) {
  CreateDspCmdIf(&cmd_);
  return A2bSendInt(cmd_, 0x00, slot);
}

HRESULT CA2DspCmd::Preset() { return RunDspCommand(cmd_, A2bId(0x01)); }
HRESULT CA2DspCmd::Close() { return RunDspCommand(cmd_, A2bId(0x02)); }

HRESULT CA2DspCmd::LoadConfig(const float* words) {
  return RunDspCommand(cmd_, A2bId(0x03), [&](IDspCmdIf& c) {
    for (int i = 0; i < A2Ctrl::kConfigWords; ++i)
      if (!PushFloat(c, words[i])) return false;
    return true;
  });
}

HRESULT CA2DspCmd::SetOutput(int32_t channel, bool on, float level, int32_t applyMode) {
  return RunDspCommand(cmd_, A2bId(0x04), [&](IDspCmdIf& c) {
    return c.PushInt(channel) && c.PushBool(on) && PushFloat(c, level) && c.PushInt(applyMode);
  });
}

HRESULT CA2DspCmd::GetOutput(int32_t channel, bool* on, float* level) {
  return RunDspCommand(
      cmd_, A2bId(0x05), [&](IDspCmdIf& c) { return c.PushInt(channel); },
      [&](IDspCmdIf& c) {
        c.PopBool(*on);
        PopFloat(c, *level);
      });
}

HRESULT CA2DspCmd::ReapplyOutput(int32_t channel) { return A2bSendInt(cmd_, 0x06, channel); }

HRESULT CA2DspCmd::ApplyLevel(int32_t channel, float level) {
  return RunDspCommand(cmd_, A2bId(0x07), [&](IDspCmdIf& c) { return c.PushInt(channel) && PushFloat(c, level); });
}

HRESULT CA2DspCmd::SetLnmode(bool on) { return A2bSendBool(cmd_, 0x08, on); }

HRESULT CA2DspCmd::GetLnmode(bool* on) {
  return RunDspCommand(
      cmd_, A2bId(0x09), [](IDspCmdIf&) { return true; }, [&](IDspCmdIf& c) { c.PopBool(*on); });
}

HRESULT CA2DspCmd::SetCalMode(int32_t mode) { return A2bSendInt(cmd_, 0x0a, mode); }

HRESULT CA2DspCmd::SetOffsetCorr(float a, float b, float c, float d) {
  return RunDspCommand(cmd_, A2bId(0x0b), [&](IDspCmdIf& t) {
    return PushFloat(t, a) && PushFloat(t, b) && PushFloat(t, c) && PushFloat(t, d);
  });
}

HRESULT CA2DspCmd::SetOffsetCorrUse(bool on) { return A2bSendBool(cmd_, 0x13, on); }
HRESULT CA2DspCmd::SetDcbusSelect(int32_t code) { return A2bSendInt(cmd_, 0x0c, code); }

HRESULT CA2DspCmd::GetDcbusSelect(int32_t* code) {
  return RunDspCommand(
      cmd_, A2bId(0x0d), [](IDspCmdIf&) { return true; }, [&](IDspCmdIf& c) { c.PopInt(*code); });
}

HRESULT CA2DspCmd::ScaleDcbus(int32_t code, float reading, float* volts) {
  return RunDspCommand(
      cmd_, A2bId(0x0e), [&](IDspCmdIf& c) { return c.PushInt(code) && PushFloat(c, reading); },
      [&](IDspCmdIf& c) { PopFloat(c, *volts); });
}

HRESULT CA2DspCmd::CalcSupplyCurrent(float, float, float*) { return ANA_S_OK; }

HRESULT CA2DspCmd::MaskIrq(bool masked) { return A2bSendBool(cmd_, 0x0f, masked); }

HRESULT CA2DspCmd::GetStateBits(bool* bit0, bool* bit1, bool* bit2) {
  return RunDspCommand(
      cmd_, A2bId(0x10), [](IDspCmdIf&) { return true; },
      [&](IDspCmdIf& c) {
        c.PopBool(*bit0);
        c.PopBool(*bit1);
        c.PopBool(*bit2);
      });
}

HRESULT CA2DspCmd::ClearState() { return RunDspCommand(cmd_, A2bId(0x11)); }
HRESULT CA2DspCmd::OutputOff(int32_t channel) { return A2bSendInt(cmd_, 0x12, channel); }

HRESULT CA2DspCmd::GetRange(int32_t* range) {
  return RunDspCommand(
      cmd_, A2bId(0x16), [](IDspCmdIf&) { return true; }, [&](IDspCmdIf& c) { c.PopInt(*range); });
}

HRESULT CA2DspCmd::SetDebugcurr(int32_t mode) { return A2bSendInt(cmd_, 0x14, mode); }

HRESULT CA2DspCmd::SetControlBits(uint16_t mask, uint16_t value) {
  return RunDspCommand(cmd_, A2bId(0x15), [&](IDspCmdIf& c) { return c.PushShort(mask) && c.PushShort(value); });
}
