/*
 * Turns a command id into a row of a table and runs that row on the A3 handler. A row pops its
 * parameter words in the order the command lays them out, calls one handler method, and pushes the
 * results in a fixed order. The handler's status is returned separately from the result words,
 * which are pushed even when the handler reports a failure. Only a command refused before its
 * handler runs leaves no results.
 */
#include "hw/analog/a21dsp/a3/A3Dispatch.h"

#include <iterator>
#include <vector>

#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/a3/CA3DspCtrl.h"
#include "hw/analog/a21dsp/DspShapes.h"
#include "hw/analog/a21dsp/DspWords.h"
#include "hw/analog/dspif/IA3DspCtrl.h"

namespace {

using Buf = CDspParamBuf;
using Ctrl = IA3DspCtrl;

// Each call of these readers takes the next word from the buffer, so the order of the calls is the
// order of the parameters.
constexpr auto& I = DspWords::Int;
constexpr auto& B = DspWords::Bool;
constexpr auto& S = DspWords::Short;
constexpr auto& F = DspWords::Float;
void Out(Buf& b, int v) { DspWords::Put(b, int32_t{v}); }
void OutF(Buf& b, float v) { DspWords::Put(b, v); }

// One row per command of the group, by its offset from 0x1140000; a null
// row is a command the host does not serve.
using Row = int32_t (*)(Ctrl&, Buf&);

// The count goes out ahead of the status words, so a reader knows how many follow it.
int32_t Initialize2(Ctrl& c, Buf& b) {
  int count = 0;
  int32_t status[3] = {};
  const int32_t hr = c.Initialize2(&count, status);
  Out(b, count);
  b.PushInts(static_cast<uint32_t>(count), status);
  return hr;
}
int32_t SetConfigParams(Ctrl& c, Buf& b) {
  const int count = I(b);
  double* values = nullptr;
  // The sign test must come before the cast, since a count of -1 would turn into 4294967295. A
  // failed pop also ends the command before the handler sees the pointer, which refers to the
  // buffer's own storage.
  if (count < 0 || !b.PopDoublesInPlace(static_cast<uint32_t>(count), &values)) return ANA_E_FAIL;
  return c.SetConfigParams(count, values);
}
int32_t ReadFlashWord(Ctrl& c, Buf& b) {
  uint16_t value = 0;
  const int32_t hr = c.ReadFlashWord(I(b), &value);
  // The unsigned 16-bit value widens without sign extension, so 0xFFFF goes back as 65535.
  Out(b, static_cast<int>(value));
  return hr;
}
int32_t WriteFlashWord(Ctrl& c, Buf& b) {
  // The address gets its own statement because C++ leaves the evaluation order of function
  // arguments open. With both pops inside the call, the address and the data word could change
  // places.
  const int address = I(b);
  return c.WriteFlashWord(address, S(b));
}
int32_t ProgramFlashWord(Ctrl& c, Buf& b) {
  const int address = I(b);
  return c.ProgramFlashWord(address, S(b));
}
int32_t WriteFlashBlock(Ctrl& c, Buf& b) {
  const int address = I(b);
  const int count = I(b);
  int16_t* words = nullptr;
  if (count < 0 || !b.PopShortsInPlace(static_cast<uint32_t>(count), &words)) return ANA_E_FAIL;
  // The verify word lies behind the array, so it can be read only after the array has been popped.
  const bool verify = B(b);
  // Starts false, so a handler that returns early without setting it sends 0.
  bool ok = false;
  // The buffer hands out signed shorts while the handler takes unsigned ones. The two types may
  // alias each other, so the cast changes no bits and needs no copy.
  const int32_t hr = c.WriteFlashBlock(address, count, reinterpret_cast<const uint16_t*>(words), verify, &ok);
  Out(b, ok ? 1 : 0);
  return hr;
}
int32_t ReadIdEeprom(Ctrl& c, Buf& b) {
  // All 256 words go back whatever the status is; entries the handler did not fill are 0.
  int32_t bytes[256] = {};
  const int32_t hr = c.ReadIdEeprom(bytes);
  b.PushInts(256, bytes);
  return hr;
}
int32_t GetDetectorMode(Ctrl& c, Buf& b) {
  int mode = 0;
  int bandPass = 0;
  const int32_t hr = c.GetDetectorMode(&mode, &bandPass);
  Out(b, mode);
  Out(b, bandPass);
  return hr;
}
int32_t GetDetectorHdataData(Ctrl& c, Buf& b) {
  float first = 0;
  float second = 0;
  // One pop inside the call is fine here, because the other arguments are plain addresses and do
  // not touch the buffer.
  const int32_t hr = c.GetDetectorHdataData(I(b), &first, &second);
  OutF(b, first);
  OutF(b, second);
  return hr;
}
int32_t GetDetectorMean(Ctrl& c, Buf& b) {
  // Channel and flag are popped one after the other before the call, which fixes their order.
  const int ch = I(b);
  const bool removeMean = B(b);
  int exponent = 0;
  float mean = 0;
  const int32_t hr = c.GetDetectorMean(ch, removeMean, &exponent, &mean);
  Out(b, exponent);
  OutF(b, mean);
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
int32_t GetMemoryWsequencerStatus(Ctrl& c, Buf& b) {
  // The reply has a fixed length of five words: these four, then the flag as 0 or 1.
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
  // Checked before the vector is sized, so a negative or huge count cannot turn into a huge
  // allocation. A refused command pushes no words at all.
  if (points <= 0 || points > IA3DspCtrl::kMaxRsequencerPoints) return ANA_E_FAIL;
  // Two words per point, zeroed: 4 points make a reply of 8 words, and a handler that fails early
  // sends zeros.
  std::vector<int32_t> pairs(2 * static_cast<size_t>(points));
  const int32_t hr = c.StartMemoryRsequencer(memory, position, points, fft, pairs.data());
  b.PushInts(static_cast<uint32_t>(pairs.size()), pairs.data());
  return hr;
}
int32_t SetDdrOp1858(Ctrl& c, Buf& b) {
  const int a = I(b);
  const bool flag = B(b);
  // The last word can be popped inside the call because a and flag have already been taken.
  return c.SetDdrOp1858(a, flag, I(b));
}

constexpr uint32_t kGroup = 0x1140000;
// The position in this table is the command's offset, so a row must not be moved, and an unserved
// command needs its nullptr to keep later rows in place. Id 0x114002D, for example, has offset
// 0x2D and runs GetMemoryWsequencerStatus.
constexpr Row kRows[] = {
    DspShapes::SetInt<&Ctrl::Open>,                                // 0x00
    DspShapes::Plain<&Ctrl::Initialize1>,                          // 0x01
    Initialize2,                                                   // 0x02
    nullptr,                                                       // 0x03
    DspShapes::Plain<&Ctrl::Close>,                                // 0x04
    SetConfigParams,                                               // 0x05
    DspShapes::SetIntPair<&Ctrl::SetDregister>,                    // 0x06
    DspShapes::ChannelGetInt<&Ctrl::GetDregister>,                 // 0x07
    ReadFlashWord,                                                 // 0x08
    WriteFlashWord,                                                // 0x09
    ProgramFlashWord,                                              // 0x0A
    DspShapes::SetInt<&Ctrl::EraseFlashSector>,                    // 0x0B
    WriteFlashBlock,                                               // 0x0C
    DspShapes::SetIntPair<&Ctrl::SetParam>,                        // 0x0D
    nullptr,                                                       // 0x0E
    DspShapes::Plain<&Ctrl::Preset>,                               // 0x0F
    DspShapes::SetInt<&Ctrl::SetRegister5Code>,                    // 0x10
    DspShapes::GetInt<&Ctrl::GetRegister5Code>,                    // 0x11
    DspShapes::ChannelGetDouble<&Ctrl::GetDcbusMeasureB>,          // 0x12
    DspShapes::ChannelGetDouble<&Ctrl::GetTemperatureMeasure>,     // 0x13
    ReadIdEeprom,                                                  // 0x14
    DspShapes::ChannelGetDouble<&Ctrl::GetDcbusMeasureA>,          // 0x15
    DspShapes::SetBool<&Ctrl::SetClockReset>,                      // 0x16
    DspShapes::SetBool<&Ctrl::SetClockOutput>,                     // 0x17
    DspShapes::SetIntPair<&Ctrl::SetDetectorMode>,                 // 0x18
    GetDetectorMode,                                               // 0x19
    DspShapes::SetInt<&Ctrl::SetDetectorLpf>,                      // 0x1A
    DspShapes::GetInt<&Ctrl::GetDetectorLpf>,                      // 0x1B
    DspShapes::SetInt<&Ctrl::SetDetectorOscale>,                   // 0x1C
    DspShapes::GetInt<&Ctrl::GetDetectorOscale>,                   // 0x1D
    DspShapes::SetInt<&Ctrl::SetDetectorHdataClear>,               // 0x1E
    GetDetectorHdataData,                                          // 0x1F
    GetDetectorMean,                                               // 0x20
    DspShapes::ChannelSetFloat<&Ctrl::SetDetectorAmofst>,          // 0x21
    DspShapes::ChannelGetFloat<&Ctrl::GetDetectorAmofst>,          // 0x22
    DspShapes::ChannelSetFloat<&Ctrl::SetDetectorFmofst>,          // 0x23
    DspShapes::ChannelGetFloat<&Ctrl::GetDetectorFmofst>,          // 0x24
    DspShapes::SetBool<&Ctrl::SetSegtableAverageState>,            // 0x25
    DspShapes::GetBool<&Ctrl::GetSegtableAverageState>,            // 0x26
    DspShapes::ChannelGetInt<&Ctrl::GetDebugFunctionExecute>,      // 0x27
    DspShapes::Plain<&Ctrl::SetMemoryTreset>,                      // 0x28
    DspShapes::SetIntPair<&Ctrl::SetMemoryTestMode>,               // 0x29
    DspShapes::ChannelGetInt<&Ctrl::GetMemoryTestMode>,            // 0x2A
    GetMemoryTestCount,                                            // 0x2B
    DspShapes::ChannelGetInt<&Ctrl::GetMemoryLength>,              // 0x2C
    GetMemoryWsequencerStatus,                                     // 0x2D
    StartMemoryRsequencer,                                         // 0x2E
    DspShapes::Plain<&Ctrl::SetMemoryDdrreset>,                    // 0x2F
    DspShapes::ChannelGetInt<&Ctrl::GetMemoryDdrdelay>,            // 0x30
    SetDdrOp1858,                                                  // 0x31
};
// Catches an added or dropped row at compile time; two rows that changed places still pass.
static_assert(std::size(kRows) == 0x32, "one row per command id 0x1140000 .. 0x1140031");

}  // namespace

int32_t ExecA3DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer) {
  const uint32_t offset = id - kGroup;
  // An id below the group wraps to a large offset in the subtraction, and one above it lands past
  // the table. Both are refused before kRows is indexed, and the null test comes last because it
  // needs a valid index.
  if (id < kGroup || offset >= std::size(kRows) || !kRows[offset]) return ANA_E_FAIL;
  return kRows[offset](parts.A3(), buffer);
}
