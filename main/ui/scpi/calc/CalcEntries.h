#pragma once
// The numeric entries of the CALCulate trace settings.
//
// Thread: the UI thread (the entry window and the tree).
#include <string>
#include <string_view>
#include <utility>

#include "ScpiMgr/ScpiEntry.h"

namespace BrellCalc {

// True for a Y unit whose values are frequency-like (wide unit prefixes,
// hidden from the low security level on): everything but the level,
// power, voltage, current, percent, angle and time units.
bool IsFrequencyLikeYUnit(std::string_view unit);

// A value in the Y unit of one trace of an instrument, looked up by its
// name ("PN1") whenever the entry asks: the difference unit (logarithmic
// units become dB) or the unit itself.
class YUnitEntry : public ScpiMgr::ScpiNumEntry {
 public:
  YUnitEntry(std::string instrName, int trace, bool delta)
      : instrName_(std::move(instrName)), trace_(trace), delta_(delta) {}
  bool IsWideRange() override { return IsFrequencyLikeYUnit(GetUnit()); }
  std::string GetUnit() override;
  // Hidden when the trace's Y values are at the present security level.
  bool IsSecured() override;

 private:
  std::string instrName_;
  int trace_;
  bool delta_;
};

// A percentage written as a plain number, without exponent or prefix.
class ApertureEntry final : public ScpiMgr::ScpiNumEntry {
 public:
  std::string FormatValue(double x) override;
};

}  // namespace BrellCalc
