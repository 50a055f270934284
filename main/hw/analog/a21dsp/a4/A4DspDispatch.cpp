/*
 * Turns an A4 command, given as an id and a buffer of parameter words, into a call on one
 * channel's IA4DspCtrl. DispatchA4Command takes the channel word, then indexes kHandlers with the
 * id's offset in the group; the function in that row pops the remaining parameters, makes the call
 * and pushes any results. Operations of a regular shape use the DspShapes templates, while the
 * functions written out here cover arrays, mixed parameters and words that go unused. Pops have to
 * follow the command's word order, because a value is known only by its place in the buffer.
 */
#include "hw/analog/a21dsp/DspDispatch.h"

#include <array>
#include <bit>
#include <vector>

#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/DspShapes.h"
#include "hw/analog/a21dsp/DspWords.h"
#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"

namespace A4 = AnaHw::A4;

namespace {

constexpr auto& PopI = DspWords::Int;
constexpr auto& PopB = DspWords::Bool;
constexpr auto& PopU16 = DspWords::Short;
constexpr auto& PopD = DspWords::Double;
void PushD(CDspParamBuf& b, double v) { DspWords::Put(b, v); }

using Handler = HRESULT (*)(IA4DspCtrl&, CDspParamBuf&);

using DspShapes::GetBool;
using DspShapes::GetDouble;
using DspShapes::GetInt;
using DspShapes::Plain;
using DspShapes::SetBool;
using DspShapes::SetInt;
using DspShapes::SetIntBool;

// A getter whose command carries a word the handler does not use.
template <HRESULT (IA4DspCtrl::*Op)(bool*)>
HRESULT GetBoolAfterWord(IA4DspCtrl& h, CDspParamBuf& b) {
  // The word is popped and dropped so that the buffer has moved past it before GetBool runs.
  PopI(b);
  return GetBool<Op>(h, b);
}

HRESULT Initialize(IA4DspCtrl& h, CDspParamBuf& b) { return h.Initialize(PopI(b)); }
HRESULT SetFrequency(IA4DspCtrl& h, CDspParamBuf& b) { return h.SetFrequency(PopD(b)); }
HRESULT GetFrequency(IA4DspCtrl& h, CDspParamBuf& b) {
  // The command carries a double here that the getter does not need; it is still consumed, as in
  // GetBoolAfterWord.
  PopD(b);
  return GetDouble<&IA4DspCtrl::GetFrequency>(h, b);
}
HRESULT SetFrequencyPair(IA4DspCtrl& h, CDspParamBuf& b) {
  // The first value gets its own statement because C++ leaves the evaluation order of call
  // arguments open; with two pops inside one call the frequencies could change places.
  const double f0 = PopD(b);
  return h.SetFrequencyPair(f0, PopD(b));
}

HRESULT SetPfdTable(IA4DspCtrl& h, CDspParamBuf& b) {
  const int count = PopI(b);
  // The check has to precede the loop, which writes count entries into an array of kPfdRows. A
  // count of 0 is accepted and gives an empty table.
  if (count < 0 || count > A4::kPfdRows) return ANA_E_FAIL;
  std::array<float, A4::kPfdRows> hz{};
  // The frequencies arrive as float bit patterns in integer words, so bit_cast keeps the bits
  // where a conversion would change the value: 0x3F800000 becomes 1.0f.
  for (int i = 0; i < count; ++i) hz[static_cast<size_t>(i)] = std::bit_cast<float>(PopI(b));
  int32_t* a = nullptr;
  int32_t* bValues = nullptr;
  // The order is fixed by the command: all frequencies, then the whole first integer column, then
  // the second. CA4DspCtrl::SetPfdTable copies the three columns, so the pointers need not outlive
  // the call.
  if (!b.PopIntsInPlace(static_cast<uint32_t>(count), &a) || !b.PopIntsInPlace(static_cast<uint32_t>(count), &bValues))
    return ANA_E_FAIL;
  return h.SetPfdTable(count, hz.data(), a, bValues);
}

HRESULT SetConfig(IA4DspCtrl& h, CDspParamBuf& b) {
  const int count = PopI(b);
  double* values = nullptr;
  // The count must match exactly, because the controller reads its settings by fixed position in
  // this list.
  if (count != A4::kConfigValues || !b.PopDoublesInPlace(A4::kConfigValues, &values)) return ANA_E_FAIL;
  return h.SetConfig(count, values);
}

HRESULT EepromWrite(IA4DspCtrl& h, CDspParamBuf& b) {
  const uint16_t start = PopU16(b);
  const uint16_t count = PopU16(b);
  int16_t* words = nullptr;
  // count is unsigned, so the upper limit is the one bound to test; the pop then has to succeed
  // before words is used.
  if (count > A4::kEepromWords || !b.PopShortsInPlace(count, &words)) return ANA_E_FAIL;
  // Reading int16_t storage through a uint16_t pointer is allowed, as the two are the signed and
  // unsigned forms of one type.
  return h.EepromWrite(start, count, reinterpret_cast<const uint16_t*>(words));
}

HRESULT EepromRead(IA4DspCtrl& h, CDspParamBuf& b) {
  const uint16_t start = PopU16(b);
  const uint16_t count = PopU16(b);
  if (count > A4::kEepromWords) return ANA_E_FAIL;
  // The vector starts at zero, so a word the handler did not fill would be sent as 0.
  std::vector<uint16_t> words(count);
  const HRESULT hr = h.EepromRead(start, count, words.data());
  // Each 16-bit word goes back as a separate integer, zero-extended: 0xFFFF is pushed as 65535.
  // The words are pushed whatever hr says.
  for (uint16_t w : words) b.PushInt(w);
  return hr;
}

HRESULT WriteRegByIndex(IA4DspCtrl& h, CDspParamBuf& b) {
  const int index = PopI(b);
  // index is popped beforehand to keep it ahead of the value, whatever order the arguments are
  // evaluated in.
  return h.WriteRegByIndex(index, PopU16(b));
}

HRESULT ReadRegByIndex(IA4DspCtrl& h, CDspParamBuf& b) {
  uint16_t value = 0;
  const HRESULT hr = h.ReadRegByIndex(PopI(b), &value);
  // On a rejected index the call leaves value alone, so the reply still has its one word, a 0.
  b.PushInt(value);
  return hr;
}

HRESULT SetAlcCalData(IA4DspCtrl& h, CDspParamBuf& b) {
  const int count = PopI(b);
  int16_t* levels = nullptr;
  if (count != A4::kAlcLevels || !b.PopShortsInPlace(A4::kAlcLevels, &levels)) return ANA_E_FAIL;
  return h.SetAlcCalData(count, reinterpret_cast<const uint16_t*>(levels));
}

HRESULT GetAlcCalData(IA4DspCtrl& h, CDspParamBuf& b) {
  const int count = PopI(b);
  // Refused before the call, since levels has room for exactly kAlcLevels values; no result words
  // are pushed in that case.
  if (count != A4::kAlcLevels) return ANA_E_FAIL;
  uint16_t levels[A4::kAlcLevels] = {};
  const HRESULT hr = h.GetAlcCalData(count, levels);
  for (uint16_t level : levels) b.PushInt(level);
  return hr;
}

HRESULT ExecuteSynthLo(IA4DspCtrl& h, CDspParamBuf& b) {
  // Both 16-bit parameters are popped in statements of their own; the double is then the one pop
  // left in the call, so the order is certain.
  const uint16_t a = PopU16(b);
  const uint16_t bWord = PopU16(b);
  return h.ExecuteSynthLo(a, bWord, PopD(b));
}

HRESULT SetFreqSequence(IA4DspCtrl& h, CDspParamBuf& b) {
  const int selector = PopI(b);
  return h.SetFreqSequence(selector, PopD(b));
}

HRESULT GetFreqSequence(IA4DspCtrl& h, CDspParamBuf& b) {
  double mask = 0;
  const HRESULT hr = h.GetFreqSequence(PopI(b), &mask);
  PushD(b, mask);
  return hr;
}

using C = IA4DspCtrl;

// The handlers by command number (id - 0x1160000).
constexpr Handler kHandlers[A4::kCommandCount] = {
    &Initialize,                             // 0x00
    &Plain<&C::PresetRegisters>,             // 0x01
    &Plain<&C::Close>,                       // 0x02
    &GetBool<&C::IsInitialized>,             // 0x03
    &SetIntBool<&C::SetFrcnBw>,             // 0x04
    &GetInt<&C::GetFrcnBw>,                  // 0x05
    &SetIntBool<&C::SetSamplerBw>,          // 0x06
    &GetInt<&C::GetSamplerBw>,               // 0x07
    &SetFrequency,                           // 0x08
    &GetFrequency,                           // 0x09
    &SetFrequencyPair,                       // 0x0A
    &SetBool<&C::SetRefMode>,                // 0x0B
    &GetBool<&C::GetRefMode>,                // 0x0C
    &SetBool<&C::SetExtRef>,                 // 0x0D
    &GetBoolAfterWord<&C::GetExtRefSetting>, // 0x0E
    &GetBool<&C::GetExtRef>,                 // 0x0F
    &SetBool<&C::SetI2Ref>,                  // 0x10
    &GetBoolAfterWord<&C::GetI2Ref>,         // 0x11
    &SetInt<&C::SelectChannel>,              // 0x12
    &GetInt<&C::GetSelectedChannel>,         // 0x13
    &SetBool<&C::SetReg81>,                  // 0x14
    &GetBoolAfterWord<&C::GetReg81>,         // 0x15
    &GetDouble<&C::GetFrcnRatio>,            // 0x16
    &GetDouble<&C::GetPretuneValue>,         // 0x17
    &SetInt<&C::SetRefSelect>,               // 0x18
    &GetInt<&C::GetRefSelect>,               // 0x19
    &SetInt<&C::SetIntRef>,                  // 0x1A
    &GetInt<&C::GetIntRef>,                  // 0x1B
    &SetBool<&C::SetIntA1>,                  // 0x1C
    &GetBool<&C::GetIntA1>,                  // 0x1D
    &SetBool<&C::SetIntOut>,                 // 0x1E
    &GetBool<&C::GetIntOut>,                 // 0x1F
    &SetBool<&C::SetPllInteg>,               // 0x20
    &GetBool<&C::GetPllInteg>,               // 0x21
    &SetInt<&C::SetPllBw>,                   // 0x22
    &GetInt<&C::GetPllBw>,                   // 0x23
    &SetBool<&C::SetEfcShift>,               // 0x24
    &GetBool<&C::GetEfcShift>,               // 0x25
    &GetInt<&C::GetStatus>,                  // 0x26
    &Plain<&C::ClearStatus>,                 // 0x27
    &SetPfdTable,                            // 0x28
    &SetConfig,                              // 0x29
    &EepromWrite,                            // 0x2A
    &EepromRead,                             // 0x2B
    &WriteRegByIndex,                        // 0x2C
    &ReadRegByIndex,                         // 0x2D
    &SetInt<&C::SetDcBus>,                   // 0x2E
    &GetInt<&C::GetDcBus>,                   // 0x2F
    &SetInt<&C::SetFBus>,                    // 0x30
    &GetInt<&C::GetFBus>,                    // 0x31
    &SetAlcCalData,                          // 0x32
    &GetAlcCalData,                          // 0x33
    &Plain<&C::StoreAlcCalData>,             // 0x34
    &Plain<&C::LoadAlcCalData>,              // 0x35
    &ExecuteSynthLo,                         // 0x36
    &SetFreqSequence,                        // 0x37
    &GetFreqSequence,                        // 0x38
};

}  // namespace

int32_t DispatchA4Command(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer) {
  const int32_t channel = PopI(buffer);
  IA4DspCtrl& handler = parts.A4(channel);
  // The subtraction is unsigned, so an id below the group wraps to a huge number and fails the
  // same test as one above it. With the group at 0x1160000, id 0x1160008 gives 8, the SetFrequency
  // row, and 0x115FFFF gives 0xFFFFFFFF.
  const uint32_t command = id - A4::kGroup;
  if (command >= A4::kCommandCount) return ANA_E_FAIL;
  // A row's position is its command number, so inserting or moving a row of kHandlers renumbers
  // the commands after it.
  return kHandlers[command](handler, buffer);
}
