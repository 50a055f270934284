#pragma once
// The front-panel entries of a trace's Y scale. Both ask the instrument's
// graph for the trace's current scale at every step, and fall back to the
// plain entry's steps while the scale's resolution is not above the
// entry's floor.
//
// ScaleDivEntry (scale per division): the step keys go through 1-2-5
// values, the knob moves by 0.1, 0.5 or 1 % at its speeds 1, 2, 5.
// ScaleRefEntry (reference value): the step keys move by one division, the
// knob by 0.001, 0.005 or 0.01 division.
//
// Thread: the UI thread (the entry window and the tree).
#include <string>

#include "ui/scpi/calc/CalcEntries.h"

class CInstrBase;

namespace GraphMgr {
class CGraphMgr;
}

namespace BrellDisp {

class ScaleEntryBase : public BrellCalc::YUnitEntry {
 public:
  ScaleEntryBase(const std::string& instrName, int trace, bool delta, double floor)
      : YUnitEntry(instrName, trace, delta), instrName_(instrName), trace_(trace), floor_(floor) {}

 protected:
  GraphMgr::CGraphMgr* Graph() const;
  int Trace() const { return trace_; }
  double Floor() const { return floor_; }

 private:
  std::string instrName_;
  int trace_;
  double floor_;
};

class ScaleDivEntry final : public ScaleEntryBase {
 public:
  ScaleDivEntry(const std::string& instrName, int trace, double floor) : ScaleEntryBase(instrName, trace, true, floor) {}
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char kind) override;
  // The trace's difference unit per division.
  std::string GetUnit() override;
  bool IsWideRange() override;
  std::string GetStepNameEx() override { return "proportional step"; }
};

class ScaleRefEntry final : public ScaleEntryBase {
 public:
  ScaleRefEntry(const std::string& instrName, int trace, double floor)
      : ScaleEntryBase(instrName, trace, false, floor) {}
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char kind) override;
  std::string GetStepName() override { return "scale/dev dependent step"; }
  std::string GetStepNameEx() override { return "scale/dev dependent spin"; }

 private:
  double Step(double x, bool up, double fraction);
};

}  // namespace BrellDisp
