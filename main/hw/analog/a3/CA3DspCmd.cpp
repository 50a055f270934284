#include "hw/analog/a3/CA3DspCmd.h"

#include <algorithm>
#include <span>

#include "hw/analog/common/DspCmdIf.h"

namespace {

using If = IDspCmdIf;

// Unlocks the transport on every way out of a command.
class LockGuard {
 public:
  explicit LockGuard(If& cmd) : cmd_(cmd) { cmd_.Lock(); }
  ~LockGuard() { cmd_.Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  If& cmd_;
};

void PopShort(If& c, uint16_t* value) {
  uint32_t word = 0;
  c.Pop(2, &word);
  *value = static_cast<uint16_t>(word);
}
void PopFloat(If& c, float* value) { c.Pop(4, value); }
void PushFloat(If& c, float value) { c.Push(4, &value); }
constexpr auto kNone = [](If&) {};

}  // namespace

template <class Push, class Pop>
HRESULT CA3DspCmd::Run(uint32_t offset, Push push, Pop pop) {
  if (!cmd_) return ANA_E_FAIL;
  LockGuard lock(*cmd_);
  push(*cmd_);
  const HRESULT hr = cmd_->Execute(kGroup + offset, true, 0, 0);
  pop(*cmd_);
  return hr;
}

template <class Push>
HRESULT CA3DspCmd::Send(uint32_t offset, Push push) {
  return Run(offset, push, kNone);
}

HRESULT CA3DspCmd::Open(int slot) {
  CreateDspCmdIf(&cmd_);
  return Send(0x00, [&](If& c) { c.PushInt(slot); });
}

HRESULT CA3DspCmd::Initialize1() { return Send(0x01, kNone); }

HRESULT CA3DspCmd::Initialize2(int* count, int32_t status[kStatusWords]) {
  *count = 0;
  return Run(0x02, kNone, [&](If& c) {
    int32_t n = 0;
    c.PopInt(n);
    *count = std::clamp(n, 0, kStatusWords);
    c.PopIntArray(std::span<int32_t>(status, static_cast<size_t>(*count)));
  });
}

HRESULT CA3DspCmd::Reinitialize() { return Send(0x03, kNone); }
HRESULT CA3DspCmd::Close() { return Send(0x04, kNone); }

HRESULT CA3DspCmd::SetConfigParams(int count, const double* values) {
  return Send(0x05, [&](If& c) {
    c.PushInt(count);
    c.PushDoubleArray(std::span<const double>(values, static_cast<size_t>(std::max(count, 0))));
  });
}

HRESULT CA3DspCmd::SetDregister(int address, int value) {
  return Send(0x06, [&](If& c) {
    c.PushInt(address);
    c.PushInt(value);
  });
}

HRESULT CA3DspCmd::GetDregister(int address, int* value) {
  return Run(0x07, [&](If& c) { c.PushInt(address); }, [&](If& c) { c.PopInt(*value); });
}

HRESULT CA3DspCmd::ReadFlashWord(int address, uint16_t* value) {
  return Run(0x08, [&](If& c) { c.PushInt(address); }, [&](If& c) { PopShort(c, value); });
}

HRESULT CA3DspCmd::WriteFlashWord(int address, uint16_t value) {
  return Send(0x09, [&](If& c) {
    c.PushInt(address);
    c.PushShort(value);
  });
}

HRESULT CA3DspCmd::ProgramFlashWord(int address, uint16_t value) {
  return Send(0x0a, [&](If& c) {
    c.PushInt(address);
    c.PushShort(value);
  });
}

HRESULT CA3DspCmd::EraseFlashSector(int address) { return Send(0x0b, [&](If& c) { c.PushInt(address); }); }

HRESULT CA3DspCmd::WriteFlashBlock(int address, int count, const uint16_t* words, bool verify, bool* ok) {
  *ok = false;
  return Run(
      0x0c,
      [&](If& c) {
        c.PushInt(address);
        c.PushInt(count);
        for (int i = 0; i < count; ++i) c.PushShort(words[i]);
        c.PushBool(verify);
      },
      [&](If& c) { c.PopBool(*ok); });
}

HRESULT CA3DspCmd::SetParam(int index, int value) {
  return Send(0x0d, [&](If& c) {
    c.PushInt(index);
    c.PushInt(value);
  });
}

HRESULT CA3DspCmd::Preset() { return Send(0x0f, kNone); }

HRESULT CA3DspCmd::SetRegister5Code(int code) { return Send(0x10, [&](If& c) { c.PushInt(code); }); }

HRESULT CA3DspCmd::GetRegister5Code(int* code) { return Run(0x11, kNone, [&](If& c) { c.PopInt(*code); }); }

HRESULT CA3DspCmd::GetDcbusMeasureB(int channel, double* value) {
  return Run(0x12, [&](If& c) { c.PushInt(channel); }, [&](If& c) { c.PopDouble(*value); });
}

HRESULT CA3DspCmd::GetTemperatureMeasure(int sensor, double* value) {
  return Run(0x13, [&](If& c) { c.PushInt(sensor); }, [&](If& c) { c.PopDouble(*value); });
}

HRESULT CA3DspCmd::ReadIdEeprom(int* bytes, int* count) {
  *count = 0;
  return Run(0x14, kNone, [&](If& c) {
    while (*count < 256 && c.PopInt(bytes[*count])) ++*count;
  });
}

HRESULT CA3DspCmd::GetDcbusMeasureA(int channel, double* value) {
  return Run(0x15, [&](If& c) { c.PushInt(channel); }, [&](If& c) { c.PopDouble(*value); });
}

HRESULT CA3DspCmd::SetClockReset(bool on) { return Send(0x16, [&](If& c) { c.PushBool(on); }); }
HRESULT CA3DspCmd::SetClockOutput(bool on) { return Send(0x17, [&](If& c) { c.PushBool(on); }); }

HRESULT CA3DspCmd::SetDetectorMode(int mode, int bandPass) {
  return Send(0x18, [&](If& c) {
    c.PushInt(mode);
    c.PushInt(bandPass);
  });
}

HRESULT CA3DspCmd::GetDetectorMode(int* mode, int* bandPass) {
  return Run(0x19, kNone, [&](If& c) {
    c.PopInt(*mode);
    c.PopInt(*bandPass);
  });
}

HRESULT CA3DspCmd::SetDetectorLpf(int value) { return Send(0x1a, [&](If& c) { c.PushInt(value); }); }
HRESULT CA3DspCmd::GetDetectorLpf(int* value) { return Run(0x1b, kNone, [&](If& c) { c.PopInt(*value); }); }
HRESULT CA3DspCmd::SetDetectorOscale(int value) { return Send(0x1c, [&](If& c) { c.PushInt(value); }); }
HRESULT CA3DspCmd::GetDetectorOscale(int* value) { return Run(0x1d, kNone, [&](If& c) { c.PopInt(*value); }); }
HRESULT CA3DspCmd::SetDetectorHdataClear(int channel) { return Send(0x1e, [&](If& c) { c.PushInt(channel); }); }

HRESULT CA3DspCmd::GetDetectorHdataData(int channel, float* first, float* second) {
  return Run(0x1f, [&](If& c) { c.PushInt(channel); },
             [&](If& c) {
               PopFloat(c, first);
               PopFloat(c, second);
             });
}

HRESULT CA3DspCmd::GetDetectorMean(int channel, bool removeMean, int* exponent, float* mean) {
  return Run(
      0x20,
      [&](If& c) {
        c.PushInt(channel);
        c.PushBool(removeMean);
      },
      [&](If& c) {
        c.PopInt(*exponent);
        PopFloat(c, mean);
      });
}

HRESULT CA3DspCmd::SetDetectorAmofst(int channel, float offset) {
  return Send(0x21, [&](If& c) {
    c.PushInt(channel);
    PushFloat(c, offset);
  });
}

HRESULT CA3DspCmd::GetDetectorAmofst(int channel, float* offset) {
  return Run(0x22, [&](If& c) { c.PushInt(channel); }, [&](If& c) { PopFloat(c, offset); });
}

HRESULT CA3DspCmd::SetDetectorFmofst(int channel, float offset) {
  return Send(0x23, [&](If& c) {
    c.PushInt(channel);
    PushFloat(c, offset);
  });
}

HRESULT CA3DspCmd::GetDetectorFmofst(int channel, float* offset) {
  return Run(0x24, [&](If& c) { c.PushInt(channel); }, [&](If& c) { PopFloat(c, offset); });
}

HRESULT CA3DspCmd::SetSegtableAverageState(bool on) { return Send(0x25, [&](If& c) { c.PushBool(on); }); }
HRESULT CA3DspCmd::GetSegtableAverageState(bool* on) { return Run(0x26, kNone, [&](If& c) { c.PopBool(*on); }); }

HRESULT CA3DspCmd::GetDebugFunctionExecute(int function, int* result) {
  return Run(0x27, [&](If& c) { c.PushInt(function); }, [&](If& c) { c.PopInt(*result); });
}

HRESULT CA3DspCmd::SetMemoryTreset() { return Send(0x28, kNone); }

HRESULT CA3DspCmd::SetMemoryTestMode(int memory, int mode) {
  return Send(0x29, [&](If& c) {
    c.PushInt(memory);
    c.PushInt(mode);
  });
}

HRESULT CA3DspCmd::GetMemoryTestMode(int memory, int* mode) {
  return Run(0x2a, [&](If& c) { c.PushInt(memory); }, [&](If& c) { c.PopInt(*mode); });
}

HRESULT CA3DspCmd::GetMemoryTestCount(int memory, int* first, int* second) {
  return Run(0x2b, [&](If& c) { c.PushInt(memory); },
             [&](If& c) {
               c.PopInt(*first);
               c.PopInt(*second);
             });
}

HRESULT CA3DspCmd::GetMemoryLength(int memory, int* length) {
  return Run(0x2c, [&](If& c) { c.PushInt(memory); }, [&](If& c) { c.PopInt(*length); });
}

HRESULT CA3DspCmd::GetMemoryWsequencerStatus(int memory, int words[4], bool* flag) {
  return Run(0x2d, [&](If& c) { c.PushInt(memory); },
             [&](If& c) {
               for (int i = 0; i < 4; ++i) c.PopInt(words[i]);
               c.PopBool(*flag);
             });
}

HRESULT CA3DspCmd::StartMemoryRsequencer(int memory, int position, int points, bool fft, int32_t* words) {
  if (points <= 0 || points > kMaxRsequencerPoints) return ANA_E_FAIL;
  return Run(
      0x2e,
      [&](If& c) {
        c.PushInt(memory);
        c.PushInt(position);
        c.PushInt(points);
        c.PushBool(fft);
      },
      [&](If& c) { c.PopIntArray(std::span<int32_t>(words, 2 * static_cast<size_t>(points))); });
}

HRESULT CA3DspCmd::SetMemoryDdrreset() { return Send(0x2f, kNone); }

HRESULT CA3DspCmd::GetMemoryDdrdelay(int which, int* value) {
  return Run(0x30, [&](If& c) { c.PushInt(which); }, [&](If& c) { c.PopInt(*value); });
}

HRESULT CA3DspCmd::SetDdrOp1858(int a, bool b, int c3) {
  return Send(0x31, [&](If& c) {
    c.PushInt(a);
    c.PushBool(b);
    c.PushInt(c3);
  });
}
