/*
 * Works out the up and down steps for entering a trace's scale per division and its reference
 * value. Step sizes follow the graph's present resolution or scale, with Floor() as the lower
 * bound.
 */
#include "ui/scpi/disp/DispEntries.h"

#include <algorithm>

#include "MathUtil/DblTraits.h"
#include "graphmgr/GraphMgr.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "ui/scpi/MeasNodes.h"

namespace BrellDisp {

// Looked up by name on each call, so no graph pointer is kept between steps.
GraphMgr::CGraphMgr* ScaleEntryBase::Graph() const {
  CMeas* meas = BrellScpiMeas::Meas();
  CInstrBase* instr = meas ? meas->FindInstr(instrName_) : nullptr;
  return instr ? instr->GetGraphMgr() : nullptr;
}

double ScaleDivEntry::StepValue(double x, bool up) {
  GraphMgr::CGraphMgr* graph = Graph();
  const double res = graph ? graph->GetScaleResolution(Trace(), false) : 0;
  // Written as a negation so that a NaN resolution also takes the base class's step, as does a
  // missing graph.
  if (!(res > Floor())) return YUnitEntry::StepValue(x, up);
  return MathUtil::Step125(x, up ? 1 : -1, MathUtil::CDblTraits(res, 13));
}

double ScaleDivEntry::StepValueEx(double x, bool up, unsigned char kind) {
  GraphMgr::CGraphMgr* graph = Graph();
  const double res = graph ? graph->GetScaleResolution(Trace(), false) : 0;
  if (!(res > Floor())) return YUnitEntry::StepValueEx(x, up, kind);
  const double percent = kind == 1 ? 0.1 : kind == 2 ? 0.5 : 1.0;
  return MathUtil::StepProp(x, up ? percent : -percent, MathUtil::CDblTraits(res, 5));
}

std::string ScaleDivEntry::GetUnit() { return YUnitEntry::GetUnit() + " /div"; }

// Asks the base class for the unit, because this class's own GetUnit appends " /div".
bool ScaleDivEntry::IsWideRange() { return BrellCalc::IsFrequencyLikeYUnit(YUnitEntry::GetUnit()); }

// The step is a fraction of the scale per division: scale 10 with fraction 0.005 gives 0.05.
// Without a graph it is Floor().
double ScaleRefEntry::Step(double x, bool up, double fraction) {
  GraphMgr::CGraphMgr* graph = Graph();
  const double scale = graph ? graph->GetScaleSetting(Trace()) * fraction : 0;
  const double step = std::max(scale, Floor());
  return MathUtil::StepSig(x, up ? 1 : -1, 12, MathUtil::CDblTraits(step, 13));
}

double ScaleRefEntry::StepValue(double x, bool up) { return Step(x, up, 1); }

double ScaleRefEntry::StepValueEx(double x, bool up, unsigned char kind) {
  return Step(x, up, kind == 1 ? 0.001 : kind == 2 ? 0.005 : 0.01);
}

}  // namespace BrellDisp
