// SERVice:FP: the channel the frequency-and-power measurement uses.
#include <array>

#include "instr/InstrFP.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/ModeLeaves.h"

namespace BrellDiag {
namespace {
namespace fp {

constexpr std::array<ChoiceCode, 2> kFpChannels = {{{"CHAN1", 0}, {"CHAN2", 1}}};

// Every FP instrument takes the channel; the first one's is read back. A
// channel outside the list keeps the leaf's value.
std::unique_ptr<ScpiItem> Channel() {
  return CodeEnum({.attr = {.description = "frequency/power meas channel"},
                   .table = kFpChannels,
                   .initial = "CHAN2",
                   .set = [](ScpiItem&, int code) { ForEachInstr<CInstrFP>([&](CInstrFP& i) { i.SetChannel(code); }); },
                   .get =
                       [](ScpiItem&, int* code) {
                         if (CInstrFP* first = FirstInstr<CInstrFP>()) *code = first->GetChannel();
                       },
                   .unknown = UnknownCode::kKeep});
}

}  // namespace fp
}  // namespace

void BuildFp(ScpiNode& node) { AddRows(node, Rows(Leaf("CHANnel", fp::Channel()))); }

}  // namespace BrellDiag
