#include "hw/analog/a6/CA6DspCmd.h"

#include "hw/analog/common/DspCmdCall.h"

namespace {
namespace a6_builder {

using AnaHw::RunDspCommand;

constexpr uint32_t Id(uint32_t n) { return A6Ctrl::kCmdBase + n; }

bool None(IDspCmdIf&) { return true; }

// (channel, value) commands and channel getters of one value.
HRESULT SetInt(IDspCmdIf* cmd, uint32_t n, int32_t ch, int32_t value) {
  return RunDspCommand(cmd, Id(n), [&](IDspCmdIf& c) { return c.PushInt(ch) && c.PushInt(value); });
}
template <class T>
HRESULT GetOne(IDspCmdIf* cmd, uint32_t n, int32_t ch, T* out) {
  return RunDspCommand(
      cmd, Id(n), [&](IDspCmdIf& c) { return c.PushInt(ch); },
      [&](IDspCmdIf& c) {
        if constexpr (sizeof(T) == 1)
          c.PopBool(*out);
        else
          c.Pop(sizeof(T), out);
      });
}
HRESULT Modify(IDspCmdIf* cmd, uint32_t n, int32_t ch, uint16_t mask, uint16_t value) {
  return RunDspCommand(cmd, Id(n),
                       [&](IDspCmdIf& c) { return c.PushInt(ch) && c.PushShort(mask) && c.PushShort(value); });
}

}  // namespace a6_builder
}  // namespace

HRESULT CA6DspCmd::Open(bool revision3, int32_t slot) {
  CreateDspCmdIf(&cmd_);
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x00), [&](IDspCmdIf& c) { return c.PushBool(revision3) && c.PushInt(slot); });
}

HRESULT CA6DspCmd::Preset() { return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x01)); }
HRESULT CA6DspCmd::Close() { return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x02)); }

HRESULT CA6DspCmd::LoadOffsetCancelTable(int32_t ch, const A6Ctrl::OffsetTable& t) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x1d), [&](IDspCmdIf& c) {
    return c.PushInt(ch) && c.PushIntArray(t.ndc) && c.PushDoubleArray(t.kdc) && c.PushIntArray(t.ref1) &&
           c.PushIntArray(t.ref2) && c.PushIntArray(t.ref3) && c.PushDoubleArray(t.vref);
  });
}

HRESULT CA6DspCmd::SetPathMode(int32_t ch, int32_t mode) { return a6_builder::SetInt(cmd_, 0x03, ch, mode); }
HRESULT CA6DspCmd::GetPathMode(int32_t ch, int32_t* mode) { return a6_builder::GetOne(cmd_, 0x04, ch, mode); }
HRESULT CA6DspCmd::SetRfBandSelect(int32_t ch, int32_t selection) { return a6_builder::SetInt(cmd_, 0x05, ch, selection); }
HRESULT CA6DspCmd::GetRfBandSelect(int32_t ch, int32_t* selection) { return a6_builder::GetOne(cmd_, 0x06, ch, selection); }

HRESULT CA6DspCmd::SetFrequency(int32_t ch, double hz) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x07), [&](IDspCmdIf& c) { return c.PushInt(ch) && c.PushDouble(hz); });
}

HRESULT CA6DspCmd::GetFrequency(int32_t ch, double* hz) { return a6_builder::GetOne(cmd_, 0x08, ch, hz); }
HRESULT CA6DspCmd::GetRfBand(int32_t ch, int32_t* band) { return a6_builder::GetOne(cmd_, 0x09, ch, band); }

HRESULT CA6DspCmd::SetIfLpf(int32_t ch, int32_t column, bool apply) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x0a),
                       [&](IDspCmdIf& c) { return c.PushInt(ch) && c.PushInt(column) && c.PushBool(apply); });
}

HRESULT CA6DspCmd::GetIfLpf(int32_t ch, int32_t* column) { return a6_builder::GetOne(cmd_, 0x0b, ch, column); }
HRESULT CA6DspCmd::SetIfHpf(int32_t ch, int32_t setting) { return a6_builder::SetInt(cmd_, 0x0c, ch, setting); }
HRESULT CA6DspCmd::GetIfHpf(int32_t ch, int32_t* setting) { return a6_builder::GetOne(cmd_, 0x0d, ch, setting); }
HRESULT CA6DspCmd::SetIfFamp(int32_t ch, int32_t setting) { return a6_builder::SetInt(cmd_, 0x0e, ch, setting); }
HRESULT CA6DspCmd::GetIfFamp(int32_t ch, int32_t* setting) { return a6_builder::GetOne(cmd_, 0x0f, ch, setting); }

HRESULT CA6DspCmd::SetIfAcGain(int32_t ch, double gain) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x10), [&](IDspCmdIf& c) { return c.PushInt(ch) && c.PushDouble(gain); });
}

HRESULT CA6DspCmd::GetIfAcGain(int32_t ch, double* gain) { return a6_builder::GetOne(cmd_, 0x11, ch, gain); }

HRESULT CA6DspCmd::SetRfDividerEnable(int32_t ch, bool enable) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x12), [&](IDspCmdIf& c) { return c.PushInt(ch) && c.PushBool(enable); });
}

HRESULT CA6DspCmd::GetRfDividerEnable(int32_t ch, bool* enable) { return a6_builder::GetOne(cmd_, 0x13, ch, enable); }

HRESULT CA6DspCmd::SetRfDivider(int32_t ch, int32_t range, int32_t ratio) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x14),
                       [&](IDspCmdIf& c) { return c.PushInt(ch) && c.PushInt(range) && c.PushInt(ratio); });
}

HRESULT CA6DspCmd::GetRfDivider(int32_t ch, int32_t* range, int32_t* ratio) {
  return AnaHw::RunDspCommand(
      cmd_, a6_builder::Id(0x15), [&](IDspCmdIf& c) { return c.PushInt(ch); },
      [&](IDspCmdIf& c) {
        c.PopInt(*range);
        c.PopInt(*ratio);
      });
}

HRESULT CA6DspCmd::SetIfGain(int32_t ch, double gain, int32_t type, bool apply) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x16), [&](IDspCmdIf& c) {
    return c.PushInt(ch) && c.PushDouble(gain) && c.PushInt(type) && c.PushBool(apply);
  });
}

HRESULT CA6DspCmd::GetIfGain(int32_t ch, double* gain, int32_t* type) {
  return AnaHw::RunDspCommand(
      cmd_, a6_builder::Id(0x17), [&](IDspCmdIf& c) { return c.PushInt(ch); },
      [&](IDspCmdIf& c) {
        c.PopDouble(*gain);
        c.PopInt(*type);
      });
}

HRESULT CA6DspCmd::SetOffsetCancelMode(int32_t ch, int32_t mode) { return a6_builder::SetInt(cmd_, 0x18, ch, mode); }
HRESULT CA6DspCmd::GetOffsetCancelMode(int32_t ch, int32_t* mode) { return a6_builder::GetOne(cmd_, 0x19, ch, mode); }
HRESULT CA6DspCmd::SetOffsetCancelOffset(int32_t ch, int32_t steps) { return a6_builder::SetInt(cmd_, 0x1a, ch, steps); }
HRESULT CA6DspCmd::GetOffsetCancelOffset(int32_t ch, int32_t* steps) { return a6_builder::GetOne(cmd_, 0x1b, ch, steps); }

HRESULT CA6DspCmd::ComputeOffsetCancelSteps(int32_t ch, double volts, int32_t column, double gain, int32_t type,
                                            int32_t* steps) {
  return AnaHw::RunDspCommand(
      cmd_, a6_builder::Id(0x1c),
      [&](IDspCmdIf& c) {
        return c.PushInt(ch) && c.PushDouble(volts) && c.PushInt(column) && c.PushDouble(gain) && c.PushInt(type);
      },
      [&](IDspCmdIf& c) { c.PopInt(*steps); });
}

HRESULT CA6DspCmd::SelectDcbus(int32_t code) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x1e), [&](IDspCmdIf& c) { return c.PushInt(code); });
}

HRESULT CA6DspCmd::SetDcBlock(int32_t mode) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x1f), [&](IDspCmdIf& c) { return c.PushInt(mode); });
}

HRESULT CA6DspCmd::GetDcBlock(int32_t* mode) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x20), &a6_builder::None, [&](IDspCmdIf& c) { c.PopInt(*mode); });
}

HRESULT CA6DspCmd::SetPathChangeEnable(bool enable) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x21), [&](IDspCmdIf& c) { return c.PushBool(enable); });
}

HRESULT CA6DspCmd::GetPathChangeEnable(bool* enable) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x22), &a6_builder::None, [&](IDspCmdIf& c) { c.PopBool(*enable); });
}

HRESULT CA6DspCmd::LookupOffsetCancel(int32_t ch, int32_t column, double gain, int32_t type, int32_t offset,
                                      int32_t* dac, bool* r1, bool* r2, bool* r3, double* kdc) {
  return AnaHw::RunDspCommand(
      cmd_, a6_builder::Id(0x23),
      [&](IDspCmdIf& c) {
        return c.PushInt(ch) && c.PushInt(column) && c.PushDouble(gain) && c.PushInt(type) && c.PushInt(offset);
      },
      [&](IDspCmdIf& c) {
        c.PopInt(*dac);
        c.PopBool(*r1);
        c.PopBool(*r2);
        c.PopBool(*r3);
        c.PopDouble(*kdc);
      });
}

HRESULT CA6DspCmd::GetOffsetCancelVrefs(int32_t ch, double* v1, double* v2, double* v3) {
  return AnaHw::RunDspCommand(
      cmd_, a6_builder::Id(0x24), [&](IDspCmdIf& c) { return c.PushInt(ch); },
      [&](IDspCmdIf& c) {
        c.PopDouble(*v1);
        c.PopDouble(*v2);
        c.PopDouble(*v3);
      });
}

HRESULT CA6DspCmd::SetRfBand(int32_t ch, int32_t band) { return a6_builder::SetInt(cmd_, 0x25, ch, band); }

HRESULT CA6DspCmd::ModifyRfRegister(int32_t ch, uint16_t mask, uint16_t value) {
  return a6_builder::Modify(cmd_, 0x26, ch, mask, value);
}

HRESULT CA6DspCmd::ModifyIfRegister(int32_t ch, uint16_t mask, uint16_t value) {
  return a6_builder::Modify(cmd_, 0x27, ch, mask, value);
}

HRESULT CA6DspCmd::SetIfDac(int32_t ch, int32_t value, bool r1, bool r2, bool r3) {
  return AnaHw::RunDspCommand(cmd_, a6_builder::Id(0x28), [&](IDspCmdIf& c) {
    return c.PushInt(ch) && c.PushInt(value) && c.PushBool(r1) && c.PushBool(r2) && c.PushBool(r3);
  });
}

HRESULT CA6DspCmd::GetIfDac(int32_t ch, int32_t* value, bool* r1, bool* r2, bool* r3) {
  return AnaHw::RunDspCommand(
      cmd_, a6_builder::Id(0x29), [&](IDspCmdIf& c) { return c.PushInt(ch); },
      [&](IDspCmdIf& c) {
        c.PopInt(*value);
        c.PopBool(*r1);
        c.PopBool(*r2);
        c.PopBool(*r3);
      });
}
