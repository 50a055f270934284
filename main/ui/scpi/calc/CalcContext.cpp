/*
 * Finds instruments in the host's measurement object afresh at each call, by mode type and number
 * or by full name, and caches nothing. The numbers come from the suffixes of the item's ancestors
 * in the tree.
 */
#include "ui/scpi/calc/CalcContext.h"

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "base/BrellModes.h"
#include "base/CommonHost.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "stx/string.h"

namespace BrellCalc {

CInstrBase* ModeInstrument(const ScpiItem& item, inst_type type) {
  return InstrumentOf(type, item.AncestorIndex(BrellModes::kModes[type].name));
}

CInstrBase* InstrumentOf(inst_type type, int n) {
  if (!BrellScpiHost::HasCommonHost()) return nullptr;
  auto* meas = dynamic_cast<CMeas*>(BrellScpiHost::CommonHost().GetMeas());
  if (!meas) return nullptr;
  // Indices count from 0 and n from 1, so n = 2 matches the instrument with index 1.
  for (CInstrBase* instr : meas->GetInstrList())
    if (instr->GetInstType() == type && instr->GetIndex() + 1 == n) return instr;
  return nullptr;
}

std::string InstrNameOf(const ScpiItem& item, inst_type type) {
  const char* mode = BrellModes::kModes[type].name;
  return stx::format("%s%d", mode, item.AncestorIndex(mode));
}

CInstrBase* InstrumentNamed(const std::string& name) {
  if (!BrellScpiHost::HasCommonHost()) return nullptr;
  auto* meas = dynamic_cast<CMeas*>(BrellScpiHost::CommonHost().GetMeas());
  return meas ? meas->FindInstr(name) : nullptr;
}

int TraceIndex(const ScpiItem& item) { return item.AncestorIndex("TRACe") - 1; }

void RequireCount(size_t count, int points) {
  // The sign is tested first because -1 cast to size_t would become a huge count.
  if (points < 0 || count != static_cast<size_t>(points)) throw ScpiException(ScpiMgr::kScpiExecutionError);
}

}  // namespace BrellCalc
