#pragma once
// Numeric entries with their own step rules, attached to leaves of the
// measurement roots (ScpiItem::SetNumEntry). Each one only proposes the next
// value; the leaf's own clipping, list and resolution settle it when the
// entry sets it, so a count entry that doubles walks 16, 32, 64 ... and stops
// at the leaf's maximum. Value access, formatting, title and unit stay those
// of ScpiMgr::ScpiNumEntry.
//
// Thread: the UI thread.
#include <string>

#include "ScpiMgr/ScpiEntry.h"

// Step keys multiply or divide by factor; the knob adds or subtracts addend
// at any speed.
class PlusAndMultiplyEntry : public ScpiMgr::ScpiNumEntry {
 public:
  PlusAndMultiplyEntry(double addend, double factor) : addend_(addend), factor_(factor) {}
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;
  std::string GetStepName() override;
  std::string GetStepNameEx() override;

 private:
  double addend_;
  double factor_;
};

// Step keys and knob multiply or divide by factor.
class GeometricalEntry : public ScpiMgr::ScpiNumEntry {
 public:
  explicit GeometricalEntry(double factor) : factor_(factor) {}
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;
  std::string GetStepName() override;
  std::string GetStepNameEx() override;

 private:
  double factor_;
};

// Two constant steps: the knob (and the entry window's arrow keys) add or
// subtract knobStep at any speed, the step keys keyStep. Subclasses with
// steps that depend on the instrument override the two step queries.
class ArithmeticalEntry : public ScpiMgr::ScpiNumEntry {
 public:
  ArithmeticalEntry(double knobStep, double keyStep) : knobStep_(knobStep), keyStep_(keyStep) {}
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;
  std::string GetStepName() override;
  std::string GetStepNameEx() override;

 protected:
  // The step of the step keys.
  virtual double KeyStep() { return keyStep_; }
  // The knob's step at speed 1, 2 or 5.
  virtual double KnobStep(unsigned char /*speed*/) { return knobStep_; }

 private:
  double knobStep_;
  double keyStep_;
};

// The tuning sensitivity: the default steps, except that they jump over the
// dead band between -100 and 100 (down from 100 gives -100, up from -100
// gives 100), which a set would only move back to its edge.
class AFCSensEntry : public ScpiMgr::ScpiNumEntry {
 public:
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;

 private:
  static bool AcrossDeadBand(double x, bool up, double* to);
};
