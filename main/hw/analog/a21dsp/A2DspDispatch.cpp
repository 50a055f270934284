// The A2 group's dispatcher: each command's parameters read in the order
// of its table, the handler's slot called, its results written as words
// (a bool 0 or 1, a float its bit pattern). An id of the group without a
// row answers 0.
#include <cstdint>

#include "hw/analog/a21dsp/CA2DspCtrl.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/DspWords.h"

namespace {
namespace a2_dispatch {

using Buf = CDspParamBuf;
using H = CA2DspCtrl;

using DspWords::Bool;
using DspWords::Float;
using DspWords::Int;
using DspWords::Put;
using DspWords::Short;

struct A2Row {
  uint32_t id;
  int32_t (*run)(H& h, Buf& b);
};

// Arguments are read into named locals first: their order is the table's.
constexpr A2Row kRows[] = {
    {0x1120000, [](H& h, Buf& b) { return h.Initialize(Int(b)); }},
    {0x1120001, [](H& h, Buf&) { return h.Preset(); }},
    {0x1120002, [](H& h, Buf&) { return h.Close(); }},
    {0x1120003,
     [](H& h, Buf& b) {
       float words[A2Ctrl::kConfigWords] = {};
       for (float& w : words) w = Float(b);
       return h.LoadConfig(words);
     }},
    {0x1120004,
     [](H& h, Buf& b) {
       const int32_t channel = Int(b);
       const bool on = Bool(b);
       const float level = Float(b);
       const int32_t mode = Int(b);
       return h.SetOutput(channel, on, level, mode);
     }},
    {0x1120005,
     [](H& h, Buf& b) {
       bool on = false;
       float level = 0.0f;
       const int32_t r = h.GetOutput(Int(b), &on, &level);
       Put(b, on);
       Put(b, level);
       return r;
     }},
    {0x1120006, [](H& h, Buf& b) { return h.ReapplyOutput(Int(b)); }},
    {0x1120007,
     [](H& h, Buf& b) {
       const int32_t channel = Int(b);
       const float level = Float(b);
       return h.ApplyLevel(channel, level);
     }},
    {0x1120008, [](H& h, Buf& b) { return h.SetLnmode(Bool(b)); }},
    {0x1120009,
     [](H& h, Buf& b) {
       bool on = false;
       const int32_t r = h.GetLnmode(&on);
       Put(b, on);
       return r;
     }},
    {0x112000a, [](H& h, Buf& b) { return h.SetCalMode(Int(b)); }},
    {0x112000b,
     [](H& h, Buf& b) {
       const float a = Float(b);
       const float c1 = Float(b);
       const float c2 = Float(b);
       const float d = Float(b);
       return h.SetOffsetCorr(a, c1, c2, d);
     }},
    {0x112000c, [](H& h, Buf& b) { return h.SetDcbusSelect(Int(b)); }},
    {0x112000d,
     [](H& h, Buf& b) {
       int32_t code = 0;
       const int32_t r = h.GetDcbusSelect(&code);
       Put(b, code);
       return r;
     }},
    {0x112000e,
     [](H& h, Buf& b) {
       const int32_t code = Int(b);
       const float reading = Float(b);
       float volts = 0.0f;
       const int32_t r = h.ScaleDcbus(code, reading, &volts);
       Put(b, volts);
       return r;
     }},
    {0x112000f, [](H& h, Buf& b) { return h.MaskIrq(Bool(b)); }},
    {0x1120010,
     [](H& h, Buf& b) {
       bool bits[3] = {};
       const int32_t r = h.GetStateBits(&bits[0], &bits[1], &bits[2]);
       for (bool bit : bits) Put(b, bit);
       return r;
     }},
    {0x1120011, [](H& h, Buf&) { return h.ClearState(); }},
    {0x1120012, [](H& h, Buf& b) { return h.OutputOff(Int(b)); }},
    {0x1120013, [](H& h, Buf& b) { return h.SetOffsetCorrUse(Bool(b)); }},
    {0x1120014, [](H& h, Buf& b) { return h.SetDebugcurr(Int(b)); }},
    {0x1120015,
     [](H& h, Buf& b) {
       const uint16_t mask = Short(b);
       const uint16_t value = Short(b);
       return h.SetControlBits(mask, value);
     }},
    {0x1120016,
     [](H& h, Buf& b) {
       int32_t range = 0;
       const int32_t r = h.GetRange(&range);
       Put(b, range);
       return r;
     }},
};

}  // namespace a2_dispatch
}  // namespace

int32_t ExecA2DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer) {
  for (const a2_dispatch::A2Row& row : a2_dispatch::kRows)
    if (row.id == id) return row.run(parts.A2(), buffer);
  return 0;
}
