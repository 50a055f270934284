#include "hw/analog/a4/CA4DspCmd.h"

#include "hw/analog/common/DspCmdIf.h"

namespace A4 = AnaHw::A4;

namespace {

// Unlocks the transport when the command ends, however it ends.
class UnlockGuard {
 public:
  explicit UnlockGuard(IDspCmdIf& cmd) : cmd_(cmd) {}
  ~UnlockGuard() { cmd_.Unlock(); }
  UnlockGuard(const UnlockGuard&) = delete;
  UnlockGuard& operator=(const UnlockGuard&) = delete;

 private:
  IDspCmdIf& cmd_;
};

void NoWords(IDspCmdIf&) {}

}  // namespace

template <class Push, class Pop>
HRESULT CA4DspCmd::Run(A4::Cmd command, Push push, Pop pop) {
  if (!cmd_) return ANA_E_FAIL;
  cmd_->Lock();
  UnlockGuard guard(*cmd_);
  cmd_->PushInt(channel_);
  push(*cmd_);
  const HRESULT hr = cmd_->Execute(A4::Id(command), true, 0, 0);
  pop(*cmd_);
  return hr;
}

HRESULT CA4DspCmd::Send(A4::Cmd command) { return Run(command, NoWords, NoWords); }

HRESULT CA4DspCmd::SendInt(A4::Cmd command, int value) {
  return Run(command, [value](IDspCmdIf& c) { c.PushInt(value); }, NoWords);
}

HRESULT CA4DspCmd::SendBool(A4::Cmd command, bool value) {
  return Run(command, [value](IDspCmdIf& c) { c.PushBool(value); }, NoWords);
}

HRESULT CA4DspCmd::ReadInt(A4::Cmd command, int* value) {
  return Run(command, NoWords, [value](IDspCmdIf& c) {
    int32_t v = 0;
    c.PopInt(v);
    *value = v;
  });
}

HRESULT CA4DspCmd::ReadBool(A4::Cmd command, bool* value) {
  return Run(command, NoWords, [value](IDspCmdIf& c) { c.PopBool(*value); });
}

HRESULT CA4DspCmd::ReadBoolInOut(A4::Cmd command, bool* value) {
  const bool in = *value;
  return Run(command, [in](IDspCmdIf& c) { c.PushBool(in); }, [value](IDspCmdIf& c) { c.PopBool(*value); });
}

HRESULT CA4DspCmd::ReadDouble(A4::Cmd command, double* value) {
  return Run(command, NoWords, [value](IDspCmdIf& c) { c.PopDouble(*value); });
}

HRESULT CA4DspCmd::Initialize(int slot) {
  IDspCmdIf* cmd = nullptr;
  CreateDspCmdIf(&cmd);
  cmd_ = cmd;
  slot_ = slot;
  return SendInt(A4::kInitialize, slot);
}

HRESULT CA4DspCmd::PresetRegisters() { return Send(A4::kPresetRegisters); }
HRESULT CA4DspCmd::Close() { return Send(A4::kClose); }

HRESULT CA4DspCmd::SetFrcnBw(int value, bool apply) {
  return Run(A4::kSetFrcnBw, [=](IDspCmdIf& c) { c.PushInt(value); c.PushBool(apply); }, NoWords);
}
HRESULT CA4DspCmd::GetFrcnBw(int* value) { return ReadInt(A4::kGetFrcnBw, value); }
HRESULT CA4DspCmd::SetSamplerBw(int value, bool apply) {
  return Run(A4::kSetSamplerBw, [=](IDspCmdIf& c) { c.PushInt(value); c.PushBool(apply); }, NoWords);
}
HRESULT CA4DspCmd::GetSamplerBw(int* value) { return ReadInt(A4::kGetSamplerBw, value); }

HRESULT CA4DspCmd::SetFrequency(double hz) {
  return Run(A4::kSetFrequency, [hz](IDspCmdIf& c) { c.PushDouble(hz); }, NoWords);
}
HRESULT CA4DspCmd::GetFrequency(double* hz) {
  const double in = *hz;
  return Run(A4::kGetFrequency, [in](IDspCmdIf& c) { c.PushDouble(in); },
             [hz](IDspCmdIf& c) { c.PopDouble(*hz); });
}
HRESULT CA4DspCmd::SetFrequencyPair(double channel0Hz, double channel1Hz) {
  return Run(A4::kSetFrequencyPair, [=](IDspCmdIf& c) { c.PushDouble(channel0Hz); c.PushDouble(channel1Hz); },
             NoWords);
}

HRESULT CA4DspCmd::SetRefMode(bool on) { return SendBool(A4::kSetRefMode, on); }
HRESULT CA4DspCmd::GetRefMode(bool* on) { return ReadBool(A4::kGetRefMode, on); }
HRESULT CA4DspCmd::SetExtRef(bool on) { return SendBool(A4::kSetExtRef, on); }
HRESULT CA4DspCmd::GetExtRefSetting(bool* on) { return ReadBoolInOut(A4::kGetExtRefSetting, on); }
HRESULT CA4DspCmd::GetExtRef(bool* on) { return ReadBool(A4::kGetExtRef, on); }
HRESULT CA4DspCmd::SetI2Ref(bool on) { return SendBool(A4::kSetI2Ref, on); }
HRESULT CA4DspCmd::GetI2Ref(bool* on) { return ReadBoolInOut(A4::kGetI2Ref, on); }
HRESULT CA4DspCmd::SelectChannel(int channel) { return SendInt(A4::kSelectChannel, channel); }
HRESULT CA4DspCmd::GetSelectedChannel(int* channel) { return ReadInt(A4::kGetSelectedChannel, channel); }
HRESULT CA4DspCmd::SetReg81(bool on) { return SendBool(A4::kSetReg81, on); }
HRESULT CA4DspCmd::GetReg81(bool* on) { return ReadBoolInOut(A4::kGetReg81, on); }
HRESULT CA4DspCmd::GetFrcnRatio(double* ratio) { return ReadDouble(A4::kGetFrcnRatio, ratio); }
HRESULT CA4DspCmd::GetPretuneValue(double* value) { return ReadDouble(A4::kGetPretuneValue, value); }
HRESULT CA4DspCmd::SetRefSelect(int select) { return SendInt(A4::kSetRefSelect, select); }
HRESULT CA4DspCmd::GetRefSelect(int* select) { return ReadInt(A4::kGetRefSelect, select); }
HRESULT CA4DspCmd::SetIntRef(int value) { return SendInt(A4::kSetIntRef, value); }
HRESULT CA4DspCmd::GetIntRef(int* value) { return ReadInt(A4::kGetIntRef, value); }
HRESULT CA4DspCmd::SetIntA1(bool on) { return SendBool(A4::kSetIntA1, on); }
HRESULT CA4DspCmd::GetIntA1(bool* on) { return ReadBool(A4::kGetIntA1, on); }
HRESULT CA4DspCmd::SetIntOut(bool on) { return SendBool(A4::kSetIntOut, on); }
HRESULT CA4DspCmd::GetIntOut(bool* on) { return ReadBool(A4::kGetIntOut, on); }
HRESULT CA4DspCmd::SetPllInteg(bool on) { return SendBool(A4::kSetPllInteg, on); }
HRESULT CA4DspCmd::GetPllInteg(bool* on) { return ReadBool(A4::kGetPllInteg, on); }
HRESULT CA4DspCmd::SetPllBw(int value) { return SendInt(A4::kSetPllBw, value); }
HRESULT CA4DspCmd::GetPllBw(int* value) { return ReadInt(A4::kGetPllBw, value); }
HRESULT CA4DspCmd::SetEfcShift(bool on) { return SendBool(A4::kSetEfcShift, on); }
HRESULT CA4DspCmd::GetEfcShift(bool* on) { return ReadBool(A4::kGetEfcShift, on); }
HRESULT CA4DspCmd::GetStatus(int* status) { return ReadInt(A4::kGetStatus, status); }
HRESULT CA4DspCmd::ClearStatus() { return Send(A4::kClearStatus); }

HRESULT CA4DspCmd::SetPfdTable(std::span<const double> hz, std::span<const int> a, std::span<const int> b) {
  if (hz.size() > A4::kPfdRows || a.size() != hz.size() || b.size() != hz.size()) return ANA_E_FAIL;
  return Run(
      A4::kSetPfdTable,
      [&](IDspCmdIf& c) {
        c.PushInt(static_cast<int32_t>(hz.size()));
        for (double f : hz) {
          const auto word = static_cast<float>(f);
          c.Push(4, &word);
        }
        for (int v : a) c.PushInt(v);
        for (int v : b) c.PushInt(v);
      },
      NoWords);
}

HRESULT CA4DspCmd::SetConfig(std::span<const double, A4::kConfigValues> values) {
  return Run(
      A4::kSetConfig,
      [&](IDspCmdIf& c) {
        c.PushInt(A4::kConfigValues);
        c.PushDoubleArray(values);
      },
      NoWords);
}

HRESULT CA4DspCmd::WriteRegByIndex(int index, int value) {
  return Run(
      A4::kWriteRegByIndex, [=](IDspCmdIf& c) { c.PushInt(index); c.PushShort(static_cast<uint16_t>(value)); },
      NoWords);
}

HRESULT CA4DspCmd::ReadRegByIndex(int index, int* value) {
  return Run(A4::kReadRegByIndex, [index](IDspCmdIf& c) { c.PushInt(index); },
             [value](IDspCmdIf& c) {
               int32_t word = 0;
               *value = c.PopInt(word) ? (word & 0xffff) : 0;
             });
}

HRESULT CA4DspCmd::SetDcBus(int code) { return SendInt(A4::kSetDcBus, code); }
HRESULT CA4DspCmd::GetDcBus(int* code) { return ReadInt(A4::kGetDcBus, code); }
HRESULT CA4DspCmd::SetFBus(int select) { return SendInt(A4::kSetFBus, select); }
HRESULT CA4DspCmd::GetFBus(int* select) { return ReadInt(A4::kGetFBus, select); }

HRESULT CA4DspCmd::SetAlcCalData(std::span<const int, A4::kAlcLevels> levels) {
  return Run(
      A4::kSetAlcCalData,
      [&](IDspCmdIf& c) {
        c.PushInt(A4::kAlcLevels);
        for (int level : levels) c.PushShort(static_cast<uint16_t>(level));
      },
      NoWords);
}

HRESULT CA4DspCmd::GetAlcCalData(std::span<int, A4::kAlcLevels> levels) {
  return Run(A4::kGetAlcCalData, [](IDspCmdIf& c) { c.PushInt(A4::kAlcLevels); },
             [&](IDspCmdIf& c) {
               for (int& level : levels) {
                 int32_t word = 0;
                 c.PopInt(word);
                 level = word & 0xffff;
               }
             });
}

HRESULT CA4DspCmd::StoreAlcCalData() { return Send(A4::kStoreAlcCalData); }
HRESULT CA4DspCmd::LoadAlcCalData() { return Send(A4::kLoadAlcCalData); }

HRESULT CA4DspCmd::ExecuteSynthLo(bool a, bool b, double hz) {
  return Run(
      A4::kExecuteSynthLo,
      [=](IDspCmdIf& c) { c.PushShort(a ? 1 : 0); c.PushShort(b ? 1 : 0); c.PushDouble(hz); }, NoWords);
}

HRESULT CA4DspCmd::SetFreqSequence(double mask) {
  return Run(A4::kSetFreqSequence, [mask](IDspCmdIf& c) { c.PushInt(0); c.PushDouble(mask); }, NoWords);
}
