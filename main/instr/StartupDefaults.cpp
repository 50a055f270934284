/*
 * Gives FP and TR instruments their first trace parameters and formats, then a 2 x 2 view grid;
 * the concrete class found by dynamic_cast decides, and other instruments stay untouched.
 */
#include "instr/StartupDefaults.h"

#include "graphmgr/GraphMgr.h"
#include "instr/InstrFP.h"
#include "instr/InstrTR.h"

namespace BrellInstr {

namespace {

struct ParameterFormat {
  int parameter;
  int format;
};

// By trace index modulo the row count.
constexpr ParameterFormat kFpDefaults[] = {{0, 0}, {1, 2}, {2, 7}};
constexpr ParameterFormat kTrNarrowDefaults[] = {{0, 0}, {1, 2}, {2, 7}};

void UseFourViews(CInstrBase& instr) {
  GraphMgr::CGraphMgr& graph = *instr.GetGraphMgr();
  graph.SetMaximize(false);
  graph.SetViewGrid(2, 2);
  graph.UpdateViews();
}

}  // namespace

void ApplyModeStartupDefaults(IInstrument& instr) {
  if (auto* fp = dynamic_cast<CInstrFP*>(&instr)) {
    for (int t = 0; t < fp->GetTraceCount(); ++t) {
      const ParameterFormat& d = kFpDefaults[t % 3];
      fp->SetTraceParameter(t, d.parameter);
      fp->SetTraceFormat(t, d.format);
    }
    UseFourViews(*fp);
  } else if (auto* tr = dynamic_cast<CInstrTR*>(&instr)) {
    for (int t = 0; t < tr->GetTraceCount(); ++t) {
      if (t % 4 == 0) {
        tr->SetWideTraceFormat(t, 0);
        continue;
      }
      // Each group of four traces has its wide one at t % 4 == 0, so the remainders 1 to 3 map to
      // rows 0 to 2; trace 6 takes row 1.
      const ParameterFormat& d = kTrNarrowDefaults[t % 4 - 1];
      tr->SetTraceParameter(t, d.parameter);
      tr->SetNarrowTraceFormat(t, d.format);
    }
    UseFourViews(*tr);
  }
}

}  // namespace BrellInstr
