/*
 * Supplies unit, masking and number format to the trace entries, finding the instrument by name at
 * each call so that a unit change shows at once.
 */
#include "ui/scpi/calc/CalcEntries.h"

#include <array>

#include "MathUtil/NumText.h"
#include "instr/InstrBase.h"
#include "ui/scpi/calc/CalcContext.h"

namespace BrellCalc {

bool IsFrequencyLikeYUnit(std::string_view unit) {
  static constexpr std::array<std::string_view, 18> kLevelUnits = {
      "s", "dB", "dBc", "dBm", "dBV", "dBuV", "dBc/Hz", "dBm/Hz", "dBV/Hz",
      "W", "W/Hz", "V", "V/Hz", "A", "%", "deg", "rad", "grad"};
  // The match is exact, so an empty unit, as GetUnit gives without an instrument, counts as
  // frequency-like.
  for (std::string_view u : kLevelUnits)
    if (u == unit) return false;
  return true;
}

std::string YUnitEntry::GetUnit() {
  CInstrBase* instr = InstrumentNamed(instrName_);
  if (!instr) return {};
  return delta_ ? instr->GetTraceYDeltaUnit(trace_) : instr->GetTraceYUnit(trace_);
}

bool YUnitEntry::IsSecured() {
  CInstrBase* instr = InstrumentNamed(instrName_);
  return instr && instr->IsYSecured(trace_);
}

std::string ApertureEntry::FormatValue(double x) { return MathUtil::NumToPlain(x); }

}  // namespace BrellCalc
