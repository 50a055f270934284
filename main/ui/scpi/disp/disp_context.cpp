/*
 * Resolves an item of the DISPlay tree to what it acts on: its instrument, graph, window, mode,
 * name and trace. The pointer lookups answer null when a link is absent, so callers must check
 * them.
 */
#include "ui/scpi/disp/DispContext.h"

#include "ScpiMgr/ScpiItem.h"
#include "instr/InstrBase.h"
#include "ui/GraphWnd.h"
#include "ui/MeasWnd.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/disp/DispParts.h"

namespace BrellDisp {

CInstrBase* InstrumentOf(const ScpiItem& item) { return BrellScpiMeas::InstrumentOf(item); }

GraphMgr::CGraphMgr* GraphOf(const ScpiItem& item) {
  CInstrBase* instr = InstrumentOf(item);
  return instr ? instr->GetGraphMgr() : nullptr;
}

CGraphWnd* GraphWindowOf(const ScpiItem& item) {
  CInstrBase* instr = InstrumentOf(item);
  MeasWnd* view = MeasView();
  if (!instr || !view) return nullptr;
  for (const auto& window : view->Windows())
    if (window->GetInstrument() == instr) return window.get();
  return nullptr;
}

// Falls back to inst_PN outside a mode node, where InstrNameOf gives an empty name instead.
inst_type ModeOf(const ScpiItem& item) {
  const BrellScpiMeas::ModeNode* node = BrellScpiMeas::ModeNodeOf(item);
  return node ? node->Mode() : inst_PN;
}

std::string InstrNameOf(const ScpiItem& item) {
  const BrellScpiMeas::ModeNode* node = BrellScpiMeas::ModeNodeOf(item);
  return node ? node->InstrName() : std::string();
}

// Zero-based: suffix 2 gives trace 1.
int TraceOf(const ScpiItem& item) { return item.AncestorIndex("TRACe") - 1; }

}  // namespace BrellDisp
