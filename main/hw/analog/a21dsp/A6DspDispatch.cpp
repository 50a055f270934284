// The A6 group's dispatcher (ExecA6DspCommand): each command's parameters
// read in the order of its table, the handler's slot called, its results
// written from word 0 (a bool 0 or 1, a double two words). An id of the
// group without a row answers E_FAIL.
#include <cstdint>

#include "hw/analog/a21dsp/CA6DspCtrl.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/DspWords.h"

namespace {
namespace a6_dispatch {

using Buf = CDspParamBuf;
using H = CA6DspCtrl;

using DspWords::Bool;
using DspWords::Double;
using DspWords::Int;
using DspWords::Put;
using DspWords::Short;

// A getter of one value by channel.
template <class T, HRESULT (H::*get)(int32_t, T*)>
int32_t GetOne(H& h, Buf& b) {
  T value{};
  const int32_t r = (h.*get)(Int(b), &value);
  Put(b, value);
  return r;
}

// A setter of (channel, value).
template <class T, T (*read)(Buf&), HRESULT (H::*set)(int32_t, T)>
int32_t SetOne(H& h, Buf& b) {
  const int32_t ch = Int(b);
  const T value = read(b);
  return (h.*set)(ch, value);
}

int32_t LoadTable(H& h, Buf& b) {
  const int32_t ch = Int(b);
  A6Ctrl::OffsetTable t;
  bool ok = b.PopInts(A6Ctrl::kTableEntries, t.ndc.data()) && b.PopDoubles(A6Ctrl::kTableEntries, t.kdc.data());
  for (auto* refs : {&t.ref1, &t.ref2, &t.ref3}) ok = ok && b.PopInts(A6Ctrl::kTableEntries, refs->data());
  ok = ok && b.PopDoubles(3, t.vref.data());
  return ok ? h.LoadOffsetCancelTable(ch, t) : ANA_E_FAIL;
}

int32_t Lookup(H& h, Buf& b) {
  const int32_t ch = Int(b);
  const int32_t column = Int(b);
  const double gain = Double(b);
  const int32_t type = Int(b);
  const int32_t offset = Int(b);
  int32_t dac = 0;
  bool r[3] = {};
  double kdc = 0.0;
  const int32_t result = h.LookupOffsetCancel(ch, column, gain, type, offset, &dac, &r[0], &r[1], &r[2], &kdc);
  Put(b, dac);
  for (bool s : r) Put(b, s);
  Put(b, kdc);
  return result;
}

int32_t ComputeSteps(H& h, Buf& b) {
  const int32_t ch = Int(b);
  const double volts = Double(b);
  const int32_t column = Int(b);
  const double gain = Double(b);
  const int32_t type = Int(b);
  int32_t steps = 0;
  const int32_t result = h.ComputeOffsetCancelSteps(ch, volts, column, gain, type, &steps);
  Put(b, steps);
  return result;
}

struct A6Row {
  uint32_t id;
  int32_t (*run)(H& h, Buf& b);
};

constexpr A6Row kRows[] = {
    {0x11a0000,
     [](H& h, Buf& b) {
       const bool revision3 = Bool(b);
       return h.Open(revision3, Int(b));
     }},
    {0x11a0001, [](H& h, Buf&) { return h.Preset(); }},
    {0x11a0002, [](H& h, Buf&) { return h.Close(); }},
    {0x11a0003, &SetOne<int32_t, &Int, &H::SetPathMode>},
    {0x11a0004, &GetOne<int32_t, &H::GetPathMode>},
    {0x11a0005, &SetOne<int32_t, &Int, &H::SetRfBandSelect>},
    {0x11a0006, &GetOne<int32_t, &H::GetRfBandSelect>},
    {0x11a0007, &SetOne<double, &Double, &H::SetFrequency>},
    {0x11a0008, &GetOne<double, &H::GetFrequency>},
    {0x11a0009, &GetOne<int32_t, &H::GetRfBand>},
    {0x11a000a,
     [](H& h, Buf& b) {
       const int32_t ch = Int(b);
       const int32_t column = Int(b);
       return h.SetIfLpf(ch, column, Bool(b));
     }},
    {0x11a000b, &GetOne<int32_t, &H::GetIfLpf>},
    {0x11a000c, &SetOne<int32_t, &Int, &H::SetIfHpf>},
    {0x11a000d, &GetOne<int32_t, &H::GetIfHpf>},
    {0x11a000e, &SetOne<int32_t, &Int, &H::SetIfFamp>},
    {0x11a000f, &GetOne<int32_t, &H::GetIfFamp>},
    {0x11a0010, &SetOne<double, &Double, &H::SetIfAcGain>},
    {0x11a0011, &GetOne<double, &H::GetIfAcGain>},
    {0x11a0012, &SetOne<bool, &Bool, &H::SetRfDividerEnable>},
    {0x11a0013, &GetOne<bool, &H::GetRfDividerEnable>},
    {0x11a0014,
     [](H& h, Buf& b) {
       const int32_t ch = Int(b);
       const int32_t range = Int(b);
       return h.SetRfDivider(ch, range, Int(b));
     }},
    {0x11a0015,
     [](H& h, Buf& b) {
       int32_t range = 0, ratio = 0;
       const int32_t r = h.GetRfDivider(Int(b), &range, &ratio);
       Put(b, range);
       Put(b, ratio);
       return r;
     }},
    {0x11a0016,
     [](H& h, Buf& b) {
       const int32_t ch = Int(b);
       const double gain = Double(b);
       const int32_t type = Int(b);
       return h.SetIfGain(ch, gain, type, Bool(b));
     }},
    {0x11a0017,
     [](H& h, Buf& b) {
       double gain = 0.0;
       int32_t type = 0;
       const int32_t r = h.GetIfGain(Int(b), &gain, &type);
       Put(b, gain);
       Put(b, type);
       return r;
     }},
    {0x11a0018, &SetOne<int32_t, &Int, &H::SetOffsetCancelMode>},
    {0x11a0019, &GetOne<int32_t, &H::GetOffsetCancelMode>},
    {0x11a001a, &SetOne<int32_t, &Int, &H::SetOffsetCancelOffset>},
    {0x11a001b, &GetOne<int32_t, &H::GetOffsetCancelOffset>},
    {0x11a001c, &ComputeSteps},
    {0x11a001d, &LoadTable},
    {0x11a001e, [](H& h, Buf& b) { return h.SelectDcbus(Int(b)); }},
    {0x11a001f, [](H& h, Buf& b) { return h.SetDcBlock(Int(b)); }},
    {0x11a0020,
     [](H& h, Buf& b) {
       int32_t mode = 0;
       const int32_t r = h.GetDcBlock(&mode);
       Put(b, mode);
       return r;
     }},
    {0x11a0021, [](H& h, Buf& b) { return h.SetPathChangeEnable(Bool(b)); }},
    {0x11a0022,
     [](H& h, Buf& b) {
       bool on = false;
       const int32_t r = h.GetPathChangeEnable(&on);
       Put(b, on);
       return r;
     }},
    {0x11a0023, &Lookup},
    {0x11a0024,
     [](H& h, Buf& b) {
       double v[3] = {};
       const int32_t r = h.GetOffsetCancelVrefs(Int(b), &v[0], &v[1], &v[2]);
       for (double x : v) Put(b, x);
       return r;
     }},
    {0x11a0025, &SetOne<int32_t, &Int, &H::SetRfBand>},
    {0x11a0026,
     [](H& h, Buf& b) {
       const int32_t ch = Int(b);
       const uint16_t mask = Short(b);
       return h.ModifyRfRegister(ch, mask, Short(b));
     }},
    {0x11a0027,
     [](H& h, Buf& b) {
       const int32_t ch = Int(b);
       const uint16_t mask = Short(b);
       return h.ModifyIfRegister(ch, mask, Short(b));
     }},
    {0x11a0028,
     [](H& h, Buf& b) {
       const int32_t ch = Int(b);
       const int32_t value = Int(b);
       const bool r1 = Bool(b);
       const bool r2 = Bool(b);
       return h.SetIfDac(ch, value, r1, r2, Bool(b));
     }},
    {0x11a0029,
     [](H& h, Buf& b) {
       int32_t value = 0;
       bool r[3] = {};
       const int32_t result = h.GetIfDac(Int(b), &value, &r[0], &r[1], &r[2]);
       Put(b, value);
       for (bool s : r) Put(b, s);
       return result;
     }},
};

}  // namespace a6_dispatch
}  // namespace

int32_t ExecA6DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer) {
  for (const a6_dispatch::A6Row& row : a6_dispatch::kRows)
    if (row.id == id) return row.run(parts.A6(), buffer);
  return ANA_E_FAIL;
}
