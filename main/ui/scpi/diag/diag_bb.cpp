// SERVice:BB: the baseband-noise measurement's detector, FFT window and
// spur definition (as PN's and AM's), the correlation (PN's, through a
// link), the stimulus calibration of the fast segment table and the
// cut-off of its DC block.
#include <array>

#include "hw/analog/IMeasCtrl.h"
#include "instr/InstrOffset.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/ModeLeaves.h"
#include "ui/scpi/diag/diag_pnfamily.h"

namespace BrellDiag {
namespace {
namespace bb {

// The DC block's cut-off types of the BB instrument.
constexpr std::array<ChoiceCode, 3> kCutoff = {{{"DC", 3}, {"LOW", 1}, {"HIGH", 2}}};

// Pauses the active measurement around the change and restarts it once;
// a type read back that is neither LOW nor DC reads HIGH.
std::unique_ptr<ScpiItem> CutoffFrequency() {
  return CodeEnum({.attr = {.description = "DC Block cut off frequency for Diag", .restart = true},
                   .table = kCutoff,
                   .initial = "LOW",
                   .set =
                       [](ScpiItem& leaf, int type) {
                         BrellScpiMeas::WithRestart(leaf, nullptr, [type] {
                           ForEachInstr<CInstrBB>([type](CInstrBB& i) { i.SetCutoffFrequency(type); });
                         });
                       },
                   .get =
                       [](ScpiItem&, int* type) {
                         if (CInstrBB* first = FirstInstr<CInstrBB>()) {
                           const int read = first->GetCutoffFrequency();
                           *type = read == 1 || read == 3 ? read : 2;
                         }
                       }});
}

}  // namespace bb
}  // namespace

void BuildBb(ScpiNode& node) {
  using namespace bb;
  AddRows(node, Rows(Leaf("DETector", DetectorLeaf(kBbFamily)), Leaf("WINDow", WindowLeaf(kBbFamily)),
                     Leaf("SPURs", Node(SpurRows(kBbFamily))), Leaf("CORRelation", PnLink("DIAG:SERV:PN:CORR")),
                     Leaf("CALDisp", CalDispLeaf(&IMeasCtrl::SetBbCalDisp, &IMeasCtrl::GetBbCalDisp)),
                     Leaf("COFRequency", CutoffFrequency())));
}

}  // namespace BrellDiag
