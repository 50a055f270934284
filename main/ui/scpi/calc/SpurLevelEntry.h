#pragma once
// The entry of a BB trace's minimum spur level: the level unit follows the
// trace's format, looked up by the instrument's name ("BB1") whenever the
// entry asks.
//
// Thread: the UI thread (the entry window and the tree).
#include <string>
#include <utility>

#include "ScpiMgr/ScpiEntry.h"

namespace BrellCalc {

// "dBV" for a trace shown in dBV/Hz, else "dBm"; empty without that
// instrument.
std::string SpurLevelUnit(const std::string& instrName, int trace);

class SpurLevelEntry final : public ScpiMgr::ScpiNumEntry {
 public:
  SpurLevelEntry(std::string instrName, int trace) : instrName_(std::move(instrName)), trace_(trace) {}
  std::string GetUnit() override { return SpurLevelUnit(instrName_, trace_); }

 private:
  std::string instrName_;
  int trace_;
};

}  // namespace BrellCalc
