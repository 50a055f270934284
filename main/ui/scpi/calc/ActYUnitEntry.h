#pragma once
// Entry of the marker search's excursion and target: it edits the setting
// of whatever the bare mnemonics select (the shown trace and its active
// marker), through the suffix-free path, so the panel always edits the
// active marker whichever leaf opened it. The unit is the trace's response
// unit (its difference unit for the excursion).
//
// Thread: the UI thread.
#include <string>

#include "ScpiMgr/ScpiEntry.h"

class ActYUnitEntry : public ScpiMgr::ScpiNumEntry {
 public:
  // path: the setting without suffixes ("CALCulate:PN:TRACe:MARKer:...");
  // instrument: "PN1"; trace: 0-based; delta: the difference unit.
  ActYUnitEntry(std::string path, std::string instrument, int trace, bool delta)
      : path_(std::move(path)), instrument_(std::move(instrument)), trace_(trace), delta_(delta) {}
  void SetValue(double x) override;
  double GetValue() override;
  std::string GetUnit() override;
  bool IsSecured() override;
  bool IsWideRange() override;

 private:
  std::string path_;
  std::string instrument_;
  int trace_;
  bool delta_;
};
