#include "hw/analog/a21dsp/a3/A3Dispatch.h"

#include <iterator>
#include <vector>

#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspGetters.h"
#include "hw/analog/a21dsp/DspWords.h"
#include "hw/analog/a21dsp/a3/IA3DspCtrl.h"

namespace {

using Buf = CDspParamBuf;
using Ctrl = IA3DspCtrl;

constexpr auto& I = DspWords::Int;
constexpr auto& B = DspWords::Bool;
constexpr auto& S = DspWords::Short;
constexpr auto& F = DspWords::Float;
void Out(Buf& b, int v) { DspWords::Put(b, int32_t{v}); }
void Out(Buf& b, double v) { DspWords::Put(b, v); }
void OutF(Buf& b, float v) { DspWords::Put(b, v); }

// One row per command of the group, by its offset from 0x1140000; a null
// row is a command the host does not serve.
using Row = int32_t (*)(Ctrl&, Buf&);

int32_t Open(Ctrl& c, Buf& b) { return c.Open(I(b)); }
int32_t Initialize1(Ctrl& c, Buf&) { return c.Initialize1(); }
int32_t Initialize2(Ctrl& c, Buf& b) {
  int count = 0;
  int32_t status[3] = {};
  const int32_t hr = c.Initialize2(&count, status);
  Out(b, count);
  b.PushInts(static_cast<uint32_t>(count), status);
  return hr;
}
int32_t Close(Ctrl& c, Buf&) { return c.Close(); }
int32_t SetConfigParams(Ctrl& c, Buf& b) {
  const int count = I(b);
  double* values = nullptr;
  if (count < 0 || !b.PopDoublesInPlace(static_cast<uint32_t>(count), &values)) return ANA_E_FAIL;
  return c.SetConfigParams(count, values);
}
int32_t SetDregister(Ctrl& c, Buf& b) {
  const int address = I(b);
  const int value = I(b);
  return c.SetDregister(address, value);
}
int32_t GetDregister(Ctrl& c, Buf& b) {
  int value = 0;
  const int32_t hr = c.GetDregister(I(b), &value);
  Out(b, value);
  return hr;
}
int32_t ReadFlashWord(Ctrl& c, Buf& b) {
  uint16_t value = 0;
  const int32_t hr = c.ReadFlashWord(I(b), &value);
  Out(b, static_cast<int>(value));
  return hr;
}
int32_t WriteFlashWord(Ctrl& c, Buf& b) {
  const int address = I(b);
  return c.WriteFlashWord(address, S(b));
}
int32_t ProgramFlashWord(Ctrl& c, Buf& b) {
  const int address = I(b);
  return c.ProgramFlashWord(address, S(b));
}
int32_t EraseFlashSector(Ctrl& c, Buf& b) { return c.EraseFlashSector(I(b)); }
int32_t WriteFlashBlock(Ctrl& c, Buf& b) {
  const int address = I(b);
  const int count = I(b);
  int16_t* words = nullptr;
  if (count < 0 || !b.PopShortsInPlace(static_cast<uint32_t>(count), &words)) return ANA_E_FAIL;
  const bool verify = B(b);
  bool ok = false;
  const int32_t hr = c.WriteFlashBlock(address, count, reinterpret_cast<const uint16_t*>(words), verify, &ok);
  Out(b, ok ? 1 : 0);
  return hr;
}
int32_t SetParam(Ctrl& c, Buf& b) {
  const int index = I(b);
  return c.SetParam(index, I(b));
}
int32_t Preset(Ctrl& c, Buf&) { return c.Preset(); }
int32_t SetRegister5Code(Ctrl& c, Buf& b) { return c.SetRegister5Code(I(b)); }
int32_t GetRegister5Code(Ctrl& c, Buf& b) {
  int code = 0;
  const int32_t hr = c.GetRegister5Code(&code);
  Out(b, code);
  return hr;
}
int32_t GetDcbusMeasureB(Ctrl& c, Buf& b) {
  double value = 0;
  const int32_t hr = c.GetDcbusMeasureB(I(b), &value);
  Out(b, value);
  return hr;
}
int32_t GetTemperatureMeasure(Ctrl& c, Buf& b) {
  double value = 0;
  const int32_t hr = c.GetTemperatureMeasure(I(b), &value);
  Out(b, value);
  return hr;
}
int32_t ReadIdEeprom(Ctrl& c, Buf& b) {
  int32_t bytes[256] = {};
  const int32_t hr = c.ReadIdEeprom(bytes);
  b.PushInts(256, bytes);
  return hr;
}
int32_t GetDcbusMeasureA(Ctrl& c, Buf& b) {
  double value = 0;
  const int32_t hr = c.GetDcbusMeasureA(I(b), &value);
  Out(b, value);
  return hr;
}
int32_t SetClockReset(Ctrl& c, Buf& b) { return c.SetClockReset(B(b)); }
int32_t SetClockOutput(Ctrl& c, Buf& b) { return c.SetClockOutput(B(b)); }
int32_t SetDetectorMode(Ctrl& c, Buf& b) {
  const int mode = I(b);
  return c.SetDetectorMode(mode, I(b));
}
int32_t GetDetectorMode(Ctrl& c, Buf& b) {
  int mode = 0;
  int bandPass = 0;
  const int32_t hr = c.GetDetectorMode(&mode, &bandPass);
  Out(b, mode);
  Out(b, bandPass);
  return hr;
}
int32_t SetDetectorLpf(Ctrl& c, Buf& b) { return c.SetDetectorLpf(I(b)); }
int32_t GetDetectorLpf(Ctrl& c, Buf& b) {
  int value = 0;
  const int32_t hr = c.GetDetectorLpf(&value);
  Out(b, value);
  return hr;
}
int32_t SetDetectorOscale(Ctrl& c, Buf& b) { return c.SetDetectorOscale(I(b)); }
int32_t GetDetectorOscale(Ctrl& c, Buf& b) {
  int value = 0;
  const int32_t hr = c.GetDetectorOscale(&value);
  Out(b, value);
  return hr;
}
int32_t SetDetectorHdataClear(Ctrl& c, Buf& b) { return c.SetDetectorHdataClear(I(b)); }
int32_t GetDetectorHdataData(Ctrl& c, Buf& b) {
  float first = 0;
  float second = 0;
  const int32_t hr = c.GetDetectorHdataData(I(b), &first, &second);
  OutF(b, first);
  OutF(b, second);
  return hr;
}
int32_t GetDetectorMean(Ctrl& c, Buf& b) {
  const int ch = I(b);
  const bool removeMean = B(b);
  int exponent = 0;
  float mean = 0;
  const int32_t hr = c.GetDetectorMean(ch, removeMean, &exponent, &mean);
  Out(b, exponent);
  OutF(b, mean);
  return hr;
}
int32_t SetDetectorAmofst(Ctrl& c, Buf& b) {
  const int ch = I(b);
  return c.SetDetectorAmofst(ch, F(b));
}
int32_t GetDetectorAmofst(Ctrl& c, Buf& b) {
  float value = 0;
  const int32_t hr = c.GetDetectorAmofst(I(b), &value);
  OutF(b, value);
  return hr;
}
int32_t SetDetectorFmofst(Ctrl& c, Buf& b) {
  const int ch = I(b);
  return c.SetDetectorFmofst(ch, F(b));
}
int32_t GetDetectorFmofst(Ctrl& c, Buf& b) {
  float value = 0;
  const int32_t hr = c.GetDetectorFmofst(I(b), &value);
  OutF(b, value);
  return hr;
}
int32_t SetSegtableAverageState(Ctrl& c, Buf& b) { return c.SetSegtableAverageState(B(b)); }
int32_t GetSegtableAverageState(Ctrl& c, Buf& b) {
  bool on = false;
  const int32_t hr = c.GetSegtableAverageState(&on);
  Out(b, on ? 1 : 0);
  return hr;
}
int32_t GetDebugFunctionExecute(Ctrl& c, Buf& b) {
  int result = 0;
  const int32_t hr = c.GetDebugFunctionExecute(I(b), &result);
  Out(b, result);
  return hr;
}
int32_t SetMemoryTreset(Ctrl& c, Buf&) { return c.SetMemoryTreset(); }
int32_t SetMemoryTestMode(Ctrl& c, Buf& b) {
  const int memory = I(b);
  return c.SetMemoryTestMode(memory, I(b));
}
int32_t GetMemoryTestMode(Ctrl& c, Buf& b) {
  int mode = 0;
  const int32_t hr = c.GetMemoryTestMode(I(b), &mode);
  Out(b, mode);
  return hr;
}
int32_t GetMemoryTestCount(Ctrl& c, Buf& b) {
  int first = 0;
  int second = 0;
  const int32_t hr = c.GetMemoryTestCount(I(b), &first, &second);
  Out(b, first);
  Out(b, second);
  return hr;
}
int32_t GetMemoryLength(Ctrl& c, Buf& b) {
  int length = 0;
  const int32_t hr = c.GetMemoryLength(I(b), &length);
  Out(b, length);
  return hr;
}
int32_t GetMemoryWsequencerStatus(Ctrl& c, Buf& b) {
  int words[4] = {};
  bool flag = false;
  const int32_t hr = c.GetMemoryWsequencerStatus(I(b), words, &flag);
  b.PushInts(4, words);
  Out(b, flag ? 1 : 0);
  return hr;
}
int32_t StartMemoryRsequencer(Ctrl& c, Buf& b) {
  const int memory = I(b);
  const int position = I(b);
  const int points = I(b);
  const bool fft = B(b);
  if (points <= 0 || points > IA3DspCtrl::kMaxRsequencerPoints) return ANA_E_FAIL;
  std::vector<int32_t> pairs(2 * static_cast<size_t>(points));
  const int32_t hr = c.StartMemoryRsequencer(memory, position, points, fft, pairs.data());
  b.PushInts(static_cast<uint32_t>(pairs.size()), pairs.data());
  return hr;
}
int32_t SetMemoryDdrreset(Ctrl& c, Buf&) { return c.SetMemoryDdrreset(); }
int32_t GetMemoryDdrdelay(Ctrl& c, Buf& b) {
  int value = 0;
  const int32_t hr = c.GetMemoryDdrdelay(I(b), &value);
  Out(b, value);
  return hr;
}
int32_t SetDdrOp1858(Ctrl& c, Buf& b) {
  const int a = I(b);
  const bool flag = B(b);
  return c.SetDdrOp1858(a, flag, I(b));
}

constexpr uint32_t kGroup = 0x1140000;
constexpr Row kRows[] = {
    Open,                  Initialize1,           Initialize2,          nullptr,
    Close,                 SetConfigParams,       SetDregister,         GetDregister,
    ReadFlashWord,         WriteFlashWord,        ProgramFlashWord,     EraseFlashSector,
    WriteFlashBlock,       SetParam,              nullptr,              Preset,
    SetRegister5Code,      GetRegister5Code,      GetDcbusMeasureB,     GetTemperatureMeasure,
    ReadIdEeprom,          GetDcbusMeasureA,      SetClockReset,        SetClockOutput,
    SetDetectorMode,       GetDetectorMode,       SetDetectorLpf,       GetDetectorLpf,
    SetDetectorOscale,     GetDetectorOscale,     SetDetectorHdataClear, GetDetectorHdataData,
    GetDetectorMean,       SetDetectorAmofst,     GetDetectorAmofst,    SetDetectorFmofst,
    GetDetectorFmofst,     SetSegtableAverageState, GetSegtableAverageState, GetDebugFunctionExecute,
    SetMemoryTreset,       SetMemoryTestMode,     GetMemoryTestMode,    GetMemoryTestCount,
    GetMemoryLength,       GetMemoryWsequencerStatus, StartMemoryRsequencer, SetMemoryDdrreset,
    GetMemoryDdrdelay,     SetDdrOp1858,
};
static_assert(std::size(kRows) == 0x32, "one row per command id 0x1140000 .. 0x1140031");

}  // namespace

int32_t ExecA3DspCommand(uint32_t id, CDspParamBuf& buffer) {
  const uint32_t offset = id - kGroup;
  if (id < kGroup || offset >= std::size(kRows) || !kRows[offset]) return ANA_E_FAIL;
  IA3DspCtrl* ctrl = nullptr;
  GetA3DspCtrl(&ctrl);
  return kRows[offset](*ctrl, buffer);
}
