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

// One step rule: multiply or divide by the step (geometrical proportion), or
// add or subtract it (arithmetical proportion).
struct EntryStepRule {
  bool geometrical;
  double step;
};

// An entry whose step keys and knob each follow one rule; the knob's rule
// holds at every speed. Subclasses whose steps depend on the instrument
// override the two step queries.
class ProportionEntry : public ScpiMgr::ScpiNumEntry {
 public:
  ProportionEntry(EntryStepRule keys, EntryStepRule knob) : keys_(keys), knob_(knob) {}
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;
  std::string GetStepName() override;
  std::string GetStepNameEx() override;

 protected:
  // The step of the step keys.
  virtual double KeyStep() { return keys_.step; }
  // The knob's step at speed 1, 2 or 5.
  virtual double KnobStep(unsigned char /*speed*/) { return knob_.step; }

 private:
  EntryStepRule keys_;
  EntryStepRule knob_;
};

// Step keys multiply or divide by factor; the knob adds or subtracts addend.
class PlusAndMultiplyEntry : public ProportionEntry {
 public:
  PlusAndMultiplyEntry(double addend, double factor) : ProportionEntry({true, factor}, {false, addend}) {}
};

// Step keys and knob multiply or divide by factor.
class GeometricalEntry : public ProportionEntry {
 public:
  explicit GeometricalEntry(double factor) : ProportionEntry({true, factor}, {true, factor}) {}
};

// The knob (and the entry window's arrow keys) add or subtract knobStep,
// the step keys keyStep.
class ArithmeticalEntry : public ProportionEntry {
 public:
  ArithmeticalEntry(double knobStep, double keyStep) : ProportionEntry({false, keyStep}, {false, knobStep}) {}
  // The step keys' step and the knob's.
  double GetCoarseStep() { return KeyStep(); }
  double GetFineStep() { return KnobStep(1); }
};

// The tuning sensitivity: the default steps, except that they jump over the
// dead band between -100 and 100 (down from 100 gives -100, up from -100
// gives 100), which a set would only move back to its edge.
class AFCSensEntry : public ScpiMgr::ScpiNumEntry {
 public:
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;
};
