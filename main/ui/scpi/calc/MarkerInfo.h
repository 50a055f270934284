#pragma once
// The active marker of the active trace of the shown instrument, for the
// numeric entry, the knob and the arrow keys. It keeps nothing: every call
// looks the marker up again. Steps move the marker by a fraction of the
// trace's point range; positions read and place relative to the reference
// marker while the trace's reference mode is on.
//
// Thread: the UI thread.
#include <string>

class CInstrBase;

namespace UiUtil {

class CMarkerInfo {
 public:
  void SetValue(double x);
  double GetValue();
  // Keys: a tenth of the range; the value given is not used.
  double StepValue(double x, bool up);
  // Knob: kind 1 one point (a continuous marker) or 1/500 of the range
  // (a discrete one), kind 2 1/100, any other 1/50.
  double StepValueEx(double x, bool up, unsigned char kind);
  bool IsWideRange();
  // "Marker 3", "Reference Marker" or "Marker 3-Ref"; empty without one.
  std::string GetTitle();
  std::string GetUnit();
  bool IsMasked();

 private:
  double Step(double fraction, bool up);
};

}  // namespace UiUtil
