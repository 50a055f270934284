/*
 * Gives the band marker entries their units, masking and step sizes, and lets the active-marker
 * entry read and write its setting through SCPI queries and commands. The instrument is looked up
 * by name on each call, and a null on the way ends as no unit, not secured or the base resolution.
 * A step first derives its resolution from the band's other dimension, then moves the value with
 * it.
 */
#include "ui/scpi/calc/BandEntries.h"
#include "ui/scpi/calc/MarkerEntries.h"

#include <cmath>

#include "MathUtil/DblTraits.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/CommonHost.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"

namespace {

CInstrBase* InstrumentNamed(const std::string& name) {
  if (!BrellScpiHost::HasCommonHost()) return nullptr;
  auto* meas = dynamic_cast<CMeas*>(BrellScpiHost::CommonHost().GetMeas());
  return meas ? meas->FindInstr(name) : nullptr;
}

// The current trace's X unit; none while the span is 0 (point numbers).
std::string XUnitOf(CInstrBase* instr) {
  if (!instr || instr->GetSpan(-1) == 0) return {};
  return instr->GetTraceXUnit(-1);
}

}  // namespace

std::string XUnitEntry::GetUnit() { return XUnitOf(InstrumentNamed(instrument_)); }
bool XUnitEntry::IsSecured() {
  CInstrBase* instr = InstrumentNamed(instrument_);
  return instr && instr->IsXDeltaSecured(-1);
}

CInstrBase* VariableResEntry::Instrument() const { return InstrumentNamed(instrument_); }

// For a centre entry with a span of 1e6 the tenth significant digit is worth 0.001, so that is the
// resolution unless baseRes_ is coarser. A zero dimension has no leading digit to count from,
// hence the base resolution.
double VariableResEntry::GetVariableResolution() {
  const MathUtil::CDblTraits traits(baseRes_, 10);
  CInstrBase* instr = Instrument();
  GraphMgr::CGraphMgr* graph = instr ? instr->GetGraphMgr() : nullptr;
  GraphUtil::CRngMkrMgr* bands = graph ? graph->GetRngMkrMgr(OnX()) : nullptr;
  if (!bands) return baseRes_;
  const double other = IsSpan() ? bands->GetCenter(band_, trace_) : bands->GetSpan(band_, trace_);
  return other == 0 ? baseRes_ : traits.GetStep(other);
}

double VariableResEntry::Step(double x, bool up, bool proportional) {
  const double res = GetVariableResolution();
  const MathUtil::CDblTraits traits(res, 13);
  const int direction = up ? 1 : -1;
  auto once = [&](double from) {
    return proportional ? MathUtil::StepSig(from, direction, 3, traits) : MathUtil::Step125(from, direction, traits);
  };
  // With a resolution of 1, a first result within 0.01 of x counts as not having moved; the second
  // step then starts from that result, not from x.
  const double first = once(x);
  // A step too small to move the value is taken twice.
  return std::fabs(first - x) < 0.01 * res ? once(first) : first;
}

double VariableResEntry::StepValue(double x, bool up) { return Step(x, up, false); }
double VariableResEntry::StepValueEx(double x, bool up, unsigned char) { return Step(x, up, true); }

// The X unit and mask come from the current trace (-1), while the Y entries below ask for their
// own Trace().
std::string BandMarkerXCenterEntry::GetUnit() { return XUnitOf(Instrument()); }
bool BandMarkerXCenterEntry::IsSecured() {
  CInstrBase* instr = Instrument();
  return instr && instr->IsXDeltaSecured(-1);
}

std::string BandMarkerYCenterEntry::GetUnit() {
  CInstrBase* instr = Instrument();
  return instr ? instr->GetTraceYUnit(Trace()) : std::string();
}
bool BandMarkerYCenterEntry::IsSecured() {
  CInstrBase* instr = Instrument();
  return instr && instr->IsYSecured(Trace());
}

std::string BandMarkerYSpanEntry::GetUnit() {
  CInstrBase* instr = Instrument();
  return instr ? instr->GetTraceYDeltaUnit(Trace()) : std::string();
}

void ActYUnitEntry::SetValue(double x) { (Scpi(path_) << x).Command(); }

// value is preset so that a query that stores nothing reads as 0.
double ActYUnitEntry::GetValue() {
  double value = 0;
  Scpi(path_).Query() >> value;
  return value;
}

