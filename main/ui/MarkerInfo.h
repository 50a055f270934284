#pragma once
// The active marker of the active trace of the shown instrument as a
// numeric entry, for the entry window, the knob and the arrow keys. It
// keeps nothing: every call looks the marker up again, and without an
// active marker every call does nothing (values 0, texts empty). Steps move
// the marker by a fraction of the trace's point range; positions read and
// place relative to the reference marker while the trace's reference mode
// is on.
//
// Thread: the UI thread.
#include <string>

#include "ScpiMgr/ScpiEntry.h"

namespace UiUtil {

class CMarkerInfo : public EntryMgr::INumEntryInfo {
 public:
  // Places the marker at stimulus x and redraws ("DISP:update").
  void SetValue(double x) override;
  double GetValue() override;
  // Keys: a tenth of the range; the value given is not used.
  double StepValue(double x, bool up) override;
  // Knob: kind 1 one point (a continuous marker) or 1/500 of the range
  // (a discrete one), kind 2 1/100, any other 1/50. A trace of one point
  // leaves the marker where it is.
  double StepValueEx(double x, bool up, unsigned char kind) override;
  // 13 significant digits with the prefix letter; fixed 10 digits unless
  // the unit is Hz.
  std::string FormatValue(double x) override;
  double ParseValue(const std::string& text) override;
  // False for traces in V or s: their unit keys are n, u and m.
  bool IsWideRange() override;
  // "Marker 3", "Reference Marker" or "Marker 3-Ref".
  std::string GetTitle() override;
  std::string GetUnit() override;
  bool IsSecured() override { return IsMasked(); }
  bool IsMasked();

  // The keys of the main window and the knob: step and place at once.
  void StepAndSet(bool up);
  void StepAndSetEx(bool up, unsigned char kind);
  // Enter on the marker: off and on again (the next enabled marker may
  // become active), then placed where it shows.
  void Refresh();

 private:
  double Step(double fraction, bool up);
};

}  // namespace UiUtil
