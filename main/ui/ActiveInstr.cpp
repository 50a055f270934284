#include "ui/ActiveInstr.h"

#include "base/CommonHost.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "instr/InstrBase.h"
#include "base/MeasFace.h"

namespace UiUtil {

CInstrBase* GetActiveInstr() {
  if (!BrellScpiHost::HasCommonHost()) return nullptr;
  BrellInstr::IMeasurement* meas = BrellScpiHost::CommonHost().GetMeas();
  return meas ? dynamic_cast<CInstrBase*>(meas->WindowInstrument()) : nullptr;
}

int GetActiveMarker() {
  CInstrBase* instr = GetActiveInstr();
  GraphMgr::CGraphMgr* graph = instr ? instr->GetGraphMgr() : nullptr;
  if (!graph) return -1;
  const int trace = graph->GetActiveTrace();
  return trace < 0 ? -1 : graph->GetMkrMgr()->GetActiveMkr(trace);
}

bool HasActiveMarker() { return GetActiveMarker() >= 0; }

}  // namespace UiUtil
