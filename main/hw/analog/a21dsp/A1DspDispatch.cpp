// The A1 group's dispatcher: each command's parameters read in the order
// of its table, the handler's slot called, its results written from word
// 0 whatever the slot answered (a double as two words). An id outside the
// group's thirteen answers E_FAIL.
#include <cstdint>
#include <vector>

#include "hw/analog/a21dsp/CA1DspCtrl.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/DspWords.h"
#include "hw/analog/dspif/A1Defs.h"
#include "hw/analog/dspif/CA1PowCorrData.h"

namespace {
namespace a1_dispatch {

using Buf = CDspParamBuf;
using H = CA1DspCtrl;

using DspWords::Int;

// A count word and that many values; false when the count is negative or
// the values do not fit the buffer.
bool Ints(Buf& b, std::vector<int32_t>& out) {
  const int32_t n = Int(b);
  if (n < 0 || static_cast<uint32_t>(n) > CDspParamBuf::kWords) return false;
  out.resize(static_cast<size_t>(n));
  return b.PopInts(static_cast<uint32_t>(n), out.data());
}
bool Ints(Buf& b, size_t n, std::vector<int32_t>& out) {
  if (n > CDspParamBuf::kWords) return false;
  out.resize(n);
  return b.PopInts(static_cast<uint32_t>(n), out.data());
}
bool Doubles(Buf& b, size_t n, std::vector<double>& out) {
  if (n > CDspParamBuf::kWords) return false;
  out.resize(n);
  return b.PopDoubles(static_cast<uint32_t>(n), out.data());
}

// The words of SetPowerCorrection, copied out of the buffer.
int32_t SetPowerCorrection(H& h, Buf& b) {
  A1PowCorrWords w;
  b.PopDouble(w.k);
  w.offset05 = Int(b);
  w.offset20 = Int(b);
  std::vector<int32_t> piref, pwr, temp, sizes, keys, values;
  std::vector<double> poref, tc, freqs, corrs;
  if (!Ints(b, piref) || !Doubles(b, piref.size(), poref)) return ANA_E_FAIL;
  const int32_t nPwr = Int(b);
  const int32_t nTemp = Int(b);
  if (nPwr < 0 || nTemp < 0) return ANA_E_FAIL;
  if (!Ints(b, static_cast<size_t>(nPwr), pwr) || !Ints(b, static_cast<size_t>(nTemp), temp) ||
      !Doubles(b, size_t{static_cast<uint32_t>(nPwr)} * static_cast<uint32_t>(nTemp), tc) || !Ints(b, sizes))
    return ANA_E_FAIL;
  size_t total = 0;
  for (int32_t size : sizes) {
    if (size < 0) return ANA_E_FAIL;
    total += static_cast<size_t>(size);
  }
  if (!Doubles(b, total, freqs) || !Doubles(b, total, corrs) || !Ints(b, keys) || !Ints(b, keys.size(), values))
    return ANA_E_FAIL;
  w.piref = piref;
  w.poref = poref;
  w.tempPwr = pwr;
  w.tempTemp = temp;
  w.tc = tc;
  w.sizes = sizes;
  w.freqs = freqs;
  w.corrs = corrs;
  w.keys = keys;
  w.values = values;
  return h.SetPowerCorrection(w);
}

struct A1Row {
  uint32_t id;
  int32_t (*run)(H& h, Buf& b);
};

constexpr A1Row kRows[] = {
    {0x1100000, [](H& h, Buf& b) { return h.Open(Int(b)); }},
    {0x1100001, [](H& h, Buf&) { return h.Preset(); }},
    {0x1100002, [](H& h, Buf&) { return h.Close(); }},
    {0x1100003, &SetPowerCorrection},
    {0x1100004, [](H& h, Buf& b) { return h.SetMeasMode(Int(b)); }},
    {0x1100005, [](H& h, Buf&) { return h.Measure(); }},
    {0x1100006,
     [](H& h, Buf& b) {
       double degrees = 0.0;
       const int32_t r = h.MeasureTemperature(&degrees);
       b.PushDoubles(1, &degrees);
       return r;
     }},
    {0x1100007, [](H& h, Buf& b) { return h.SetDcbusSelect(Int(b)); }},
    {0x1100008,
     [](H& h, Buf& b) {
       int32_t source = 0;
       const int32_t r = h.GetDcbusSelect(&source);
       b.PushInt(source);
       return r;
     }},
    {0x1100009, [](H& h, Buf& b) { return h.SetDcbusAverage(static_cast<uint32_t>(Int(b))); }},
    {0x110000a,
     [](H& h, Buf& b) {
       uint32_t count = 0;
       const int32_t r = h.GetDcbusAverage(&count);
       b.PushInt(static_cast<int32_t>(count));
       return r;
     }},
    {0x110000b,
     [](H& h, Buf& b) {
       double volts = 0.0;
       const int32_t r = h.GetDcbusVoltage(&volts);
       b.PushDoubles(1, &volts);
       return r;
     }},
    {0x110000c, [](H& h, Buf& b) { return h.SetDcbusWait(Int(b)); }},
};

}  // namespace a1_dispatch
}  // namespace

int32_t ExecA1DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer) {
  for (const a1_dispatch::A1Row& row : a1_dispatch::kRows)
    if (row.id == id) return row.run(parts.A1(), buffer);
  return ANA_E_FAIL;
}
