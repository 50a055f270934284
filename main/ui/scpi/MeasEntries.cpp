#include "ui/scpi/MeasEntries.h"

#include <cmath>
#include <iterator>
#include <string>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiStream.h"
#include "instr/InstrTR.h"
#include "instr/Meas.h"
#include "ui/scpi/MeasNodes.h"

namespace {

// The TR instrument of 0-based index i; null without one.
CInstrTR* TransientAt(int i) {
  CMeas* meas = BrellScpiMeas::Meas();
  return meas ? dynamic_cast<CInstrTR*>(meas->FindInstr("TR" + std::to_string(i + 1))) : nullptr;
}

int Direction(bool up) { return up ? MathUtil::STEP_UP : MathUtil::STEP_DOWN; }

double QueryReal(const std::string& path) {
  double value = 0;
  Scpi(path).Query() >> value;
  return value;
}

void Run(const std::string& path) { Scpi(path).Command(); }

void SetReal(const std::string& path, double value) { (Scpi(path) << value).Command(); }

constexpr double kNopSteps[] = {1, 2, 3, 11, 26, 51, 101, 201, 401, 801, 1601};

}  // namespace

std::string TimeValEntry::FormatValue(double x) {
  return std::fabs(x) >= 1000 ? MathUtil::NumToPlain(x) : ScpiNumEntry::FormatValue(x);
}

double TRSpanEntry::StepValue(double x, bool up) {
  const MathUtil::CDblTraits traits(resolution_, 13);
  const double onSequence = MathUtil::Step125(x, MathUtil::STEP_NEAR, traits);
  return MathUtil::Step125(onSequence, Direction(up), traits);
}

double TRSpanEntry::StepValueEx(double x, bool up, unsigned char magnitude) {
  CInstrTR* tr = TransientAt(instr_);
  if (tr && tr->GetNarrowAutoMode()) return ScpiNumEntry::StepValueEx(x, up, magnitude);
  return StepValue(x, up);
}

double TRTimeResEntry::Unit() const {
  CInstrTR* tr = TransientAt(instr_);
  if (!tr) return 1.0;
  const double unit = wide_ ? tr->GetWideTimeResolutionLimit() : tr->GetNarrowTimeResolutionLimit();
  return unit > 0 ? unit : 1.0;
}

double TRTimeResEntry::StepValue(double x, bool up) {
  const double u = Unit();
  return u * MathUtil::Step125(x / u, Direction(up), MathUtil::CDblTraits(1.0, 13));
}

double TRTimeResEntry::StepValueEx(double x, bool up, unsigned char) {
  const double u = Unit();
  return u * MathUtil::StepSig(x / u, Direction(up), 3, MathUtil::CDblTraits(1.0, 13));
}

double TRDispPosEntry::Extent() const {
  CInstrTR* tr = TransientAt(instr_);
  if (!tr) return 1.0;
  const int selector = wide_ ? 0 : 1;
  return tr->GetLastX(selector) - tr->GetFirstX(selector);
}

double TRDispPosEntry::KeyStep() { return Extent(); }

double TRDispPosEntry::KnobStep(unsigned char speed) {
  const double extent = Extent();
  if (speed == 1) return extent * 0.125;
  if (speed == 2) return extent * 0.5;
  return extent;
}

CInstrTR* TRFreqEntry::Instrument() const { return TransientAt(instr_); }

double TRFreqEntry::Decade(int below) const {
  CInstrTR* tr = Instrument();
  const double width = !tr ? 0 : wide_ ? tr->GetTableFrequencyLimit() : tr->GetNarrowFrequencyRangeValue();
  if (!(width > 0)) return 1.0;
  return std::pow(10.0, std::floor(std::log10(width)) - below);
}

double TRFreqEntry::KeyStep() { return Decade(1); }
double TRFreqEntry::KnobStep(unsigned char speed) { return Decade(speed == 1 ? 3 : 2); }

double TRVideoFreqEntry::BandStep() const {
  CInstrTR* tr = Instrument();
  if (!tr) return 0;
  const int mode = Wide() ? tr->GetWideVideoMode() : tr->GetNarrowVideoMode();
  if (mode != 0 && mode != 1) return 0;
  return Wide() ? tr->GetTableVideoFrequencyLimit() : tr->GetVideoFrequencyLimit();
}

double TRVideoFreqEntry::KeyStep() {
  const double band = BandStep();
  return band > 0 ? band : TRFreqEntry::KeyStep();
}

double TRVideoFreqEntry::KnobStep(unsigned char speed) {
  const double band = BandStep();
  return band > 0 ? band : TRFreqEntry::KnobStep(speed);
}

NtrFTargetEntry::NtrFTargetEntry(int instrNumber) : name_("TR" + std::to_string(instrNumber)) {}

void NtrFTargetEntry::SetValue(double x) {
  const std::string sense = "SENS:" + name_;
  const double maxBefore = QueryReal(sense + ":WIDE:FREQ:MAX");
  ScpiNumEntry::SetValue(x);
  Run(sense + ":NARR:FREQ:scaleauto");
  if (QueryReal(sense + ":WIDE:FREQ:MAX") != maxBefore) Run(sense + ":WIDE:FREQ:scaleauto");
  const double target = GetValue();
  SetReal(sense + ":NARR:FREQ:PREF", target);
  SetReal("TRIG:" + name_ + ":NARR:VID:FREQ:CENT", target);
}

WtrFMaxEntry::WtrFMaxEntry(int instrNumber) : name_("TR" + std::to_string(instrNumber)) {}

double WtrFMaxEntry::Neighbour(double x, bool up) {
  const double next = QueryReal("SENS:" + name_ + (up ? ":WIDE:FREQ:max_up" : ":WIDE:FREQ:max_down"));
  return next != x ? next : x;
}

double WtrFMaxEntry::StepValue(double x, bool up) {
  const double next = Neighbour(x, up);
  return next != x ? next : ScpiNumEntry::StepValue(x, up);
}

double WtrFMaxEntry::StepValueEx(double x, bool up, unsigned char magnitude) {
  const double next = Neighbour(x, up);
  return next != x ? next : ScpiNumEntry::StepValueEx(x, up, magnitude);
}

void WtrFMaxEntry::SetValue(double x) {
  const std::string sense = "SENS:" + name_;
  const double targetBefore = QueryReal(sense + ":NARR:FREQ:TARG");
  ScpiNumEntry::SetValue(x);
  Run(sense + ":WIDE:FREQ:scaleauto");
  const double target = QueryReal(sense + ":NARR:FREQ:TARG");
  if (target == targetBefore) return;
  SetReal(sense + ":NARR:FREQ:PREF", target);
  SetReal("TRIG:" + name_ + ":NARR:VID:FREQ:CENT", target);
  Run(sense + ":NARR:FREQ:scaleauto");
}

double FPNopEntry::StepValue(double x, bool up) {
  const double n = std::floor(x + 0.5);
  if (up) {
    for (double step : kNopSteps)
      if (step > n) return step;
    return *std::prev(std::end(kNopSteps));
  }
  double below = kNopSteps[0];
  for (double step : kNopSteps)
    if (step < n) below = step;
  return below;
}
