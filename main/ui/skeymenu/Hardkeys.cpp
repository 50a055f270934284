// The menu hard keys' dispatch and memory, and the instrument a page acts
// on.
#include <string>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellModes.h"
#include "base/CommonHost.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "graphmgr/GraphMgr.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "base/MeasFace.h"
#include "ui/skeymenu/SkeyMenuPage.h"
#include "ui/skeymenu/SkeyMenus.h"
#include "stx/assert.h"

namespace SkeyMenu {
namespace {

// The last menu hard key of a program context.
struct HardkeyMemory {
  int last = -1;
};

HardkeyMemory& Memory(BrellContext::ProgramContext& context) { return context.Part<HardkeyMemory>(); }

BrellParts::ISkeyWnd* SkeyWindow(BrellContext::ProgramContext& context) {
  return context.registry ? context.registry->GetSkeyWnd() : nullptr;
}

CMeas* Measurement() {
  if (!BrellScpiHost::HasCommonHost()) return nullptr;
  return dynamic_cast<CMeas*>(BrellScpiHost::CommonHost().GetMeas());
}

}  // namespace

void HardkeyToRootPage(BrellContext::ProgramContext& context, int keyId) {
  if (!FindHardkey(keyId)) return;
  BrellParts::ISkeyWnd* window = SkeyWindow(context);
  BrellParts::IMenuTree* tree = window ? window->BoundMenu() : nullptr;
  const int key = tree ? tree->RootKeyOfHardkey(keyId) : -1;
  if (tree && key < 0) return;  // the tree has no page for this key
  if (!QueryBool("DISP:SKEY:STAT")) CommandBool("DISP:SKEY:STAT", true);
  if (key >= 0) window->SelectRootKey(key);
  // Stored after the page was entered: the commands of the panel switch
  // and of the page's entry forget the last key.
  Memory(context).last = keyId;
}

int GetLastHardkey(BrellContext::ProgramContext& context) { return Memory(context).last; }

void ResetLastHardkey(BrellContext::ProgramContext& context) { Memory(context).last = -1; }

bool ToggleOnRepeatHardkey(int keyId, bool flag) {
  return Memory(BrellContext::Current()).last == keyId ? !flag : flag;
}

CInstrBase* GetPageInstrument(const std::string& mode) {
  CMeas* meas = Measurement();
  if (!meas) return nullptr;
  CInstrBase* instr = nullptr;
  if (mode.empty()) {
    instr = meas->FindInstr("");
  } else if (const ScpiItem* calc = FindScpiNodeByPath("CALC:" + mode)) {
    instr = meas->FindInstr(mode + std::to_string(calc->GetIndex()));
  }
  STX_VERIFY_MSG(instr, "no instrument for the page's mode");
  return instr;
}

bool IsPageInstrTester(const std::string& mode) {
  CInstrBase* instr = GetPageInstrument(mode);
  return instr && instr->IsTesterMode();
}

bool IsPageInstrAfcCapable(const std::string& mode) {
  CInstrBase* instr = GetPageInstrument(mode);
  return instr && instr->GetInstType() < inst_type_max && BrellModes::kModes[instr->GetInstType()].afcKeys;
}

bool IsPageInstrRelFreqFormat(const std::string& mode) {
  CInstrBase* instr = GetPageInstrument(mode);
  GraphMgr::CGraphMgr* graph = instr ? instr->GetGraphMgr() : nullptr;
  return graph && instr->IsRelativeYFormat(graph->GetActiveTrace());
}

}  // namespace SkeyMenu
