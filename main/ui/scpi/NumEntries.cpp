/*
 * Computes the next value for step keys and knob. ProportionEntry feeds the matching rule and its
 * virtual step query into StepBy, while AFCSensEntry tries the dead-band jump before the inherited
 * step.
 */
#include "ui/scpi/NumEntries.h"

namespace {

double StepBy(const EntryStepRule& rule, double step, double x, bool up) {
  // With step 2, a geometrical rule takes 16 to 32 or 8, an arithmetical one to 18 or 14.
  if (rule.geometrical) return up ? x * step : x / step;
  return up ? x + step : x - step;
}

const char* RuleName(const EntryStepRule& rule) {
  return rule.geometrical ? "geometrical proportion" : "arithmetical proportion";
}

// The other edge of the sensitivity's dead band, when a step from x would
// land inside it; x itself otherwise.
double AcrossDeadBand(double x, bool up) {
  if (!up && x == 100) return -100;
  if (up && x == -100) return 100;
  return x;
}

}  // namespace

double ProportionEntry::StepValue(double x, bool up) { return StepBy(keys_, KeyStep(), x, up); }
double ProportionEntry::StepValueEx(double x, bool up, unsigned char magnitude) {
  return StepBy(knob_, KnobStep(magnitude), x, up);
}
std::string ProportionEntry::GetStepName() { return RuleName(keys_); }
std::string ProportionEntry::GetStepNameEx() { return RuleName(knob_); }

double AFCSensEntry::StepValue(double x, bool up) {
  const double across = AcrossDeadBand(x, up);
  // An unchanged value can signal "no jump" because a real jump always flips the sign.
  return across != x ? across : ScpiNumEntry::StepValue(x, up);
}

double AFCSensEntry::StepValueEx(double x, bool up, unsigned char magnitude) {
  const double across = AcrossDeadBand(x, up);
  return across != x ? across : ScpiNumEntry::StepValueEx(x, up, magnitude);
}
