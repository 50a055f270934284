#pragma once
// The marker leaves' numeric entries.
//
// ActYUnitEntry, the entry of the marker search's excursion and target: it edits the setting
// of whatever the bare mnemonics select (the shown trace and its active
// marker), through the suffix-free path, so the panel always edits the
// active marker whichever leaf opened it. The unit is the trace's response
// unit (its difference unit for the excursion).
//
// Thread: the UI thread.
#include <string>

#include "ScpiMgr/ScpiEntry.h"
#include "ui/scpi/calc/CalcEntries.h"
#include "ui/MarkerInfo.h"

class ActYUnitEntry : public ScpiMgr::ScpiNumEntry {
 public:
  // path: the setting without suffixes ("CALCulate:PN:TRACe:MARKer:...");
  // instrument: "PN1"; trace: 0-based; delta: the difference unit.
  ActYUnitEntry(std::string path, std::string instrument, int trace, bool delta)
      : path_(std::move(path)), unit_(std::move(instrument), trace, delta) {}
  void SetValue(double x) override;
  double GetValue() override;
  // Unit, masking and range are those of the trace's Y values.
  std::string GetUnit() override { return unit_.GetUnit(); }
  bool IsSecured() override { return unit_.IsSecured(); }
  bool IsWideRange() override { return unit_.IsWideRange(); }

 private:
  std::string path_;
  BrellCalc::YUnitEntry unit_;
};

// The entry of MARKer:X: it places and reads the active marker of the shown
// trace, whichever marker's leaf carries it. Formatting and parsing are the
// leaf's.
class MarkerEntry : public ScpiMgr::ScpiNumEntry {
 public:
  void SetValue(double x) override { info_.SetValue(x); }
  double GetValue() override { return info_.GetValue(); }
  double StepValue(double x, bool up) override { return info_.StepValue(x, up); }
  double StepValueEx(double x, bool up, unsigned char kind) override { return info_.StepValueEx(x, up, kind); }
  bool IsWideRange() override { return info_.IsWideRange(); }
  std::string GetTitle() override { return info_.GetTitle(); }
  std::string GetUnit() override { return info_.GetUnit(); }
  bool IsSecured() override { return info_.IsMasked(); }
  std::string GetStepName() override { return "marker step"; }
  std::string GetStepNameEx() override { return "marker spin"; }

 private:
  UiUtil::CMarkerInfo info_;
};
