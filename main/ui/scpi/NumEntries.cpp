#include "ui/scpi/NumEntries.h"

namespace {

constexpr const char* kGeometrical = "geometrical proportion";
constexpr const char* kArithmetical = "arithmetical proportion";

double Scale(double x, bool up, double factor) { return up ? x * factor : x / factor; }
double Shift(double x, bool up, double step) { return up ? x + step : x - step; }

}  // namespace

double PlusAndMultiplyEntry::StepValue(double x, bool up) { return Scale(x, up, factor_); }
double PlusAndMultiplyEntry::StepValueEx(double x, bool up, unsigned char) { return Shift(x, up, addend_); }
std::string PlusAndMultiplyEntry::GetStepName() { return kGeometrical; }
std::string PlusAndMultiplyEntry::GetStepNameEx() { return kArithmetical; }

double GeometricalEntry::StepValue(double x, bool up) { return Scale(x, up, factor_); }
double GeometricalEntry::StepValueEx(double x, bool up, unsigned char) { return Scale(x, up, factor_); }
std::string GeometricalEntry::GetStepName() { return kGeometrical; }
std::string GeometricalEntry::GetStepNameEx() { return kGeometrical; }

double ArithmeticalEntry::StepValue(double x, bool up) { return Shift(x, up, KeyStep()); }
double ArithmeticalEntry::StepValueEx(double x, bool up, unsigned char magnitude) {
  return Shift(x, up, KnobStep(magnitude));
}
std::string ArithmeticalEntry::GetStepName() { return kArithmetical; }
std::string ArithmeticalEntry::GetStepNameEx() { return kArithmetical; }

bool AFCSensEntry::AcrossDeadBand(double x, bool up, double* to) {
  if (!up && x == 100) *to = -100;
  else if (up && x == -100) *to = 100;
  else return false;
  return true;
}

double AFCSensEntry::StepValue(double x, bool up) {
  double to = 0;
  return AcrossDeadBand(x, up, &to) ? to : ScpiNumEntry::StepValue(x, up);
}

double AFCSensEntry::StepValueEx(double x, bool up, unsigned char magnitude) {
  double to = 0;
  return AcrossDeadBand(x, up, &to) ? to : ScpiNumEntry::StepValueEx(x, up, magnitude);
}
