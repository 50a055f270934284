#include "ui/scpi/diag/ModeLeaves.h"

#include "hw/analog/IMeasCtrl.h"
#include "ui/scpi/diag/BoardLeaves.h"

namespace BrellDiag {
namespace {

constexpr std::array<ChoiceCode, 3> kCalDisp = {{{"OFF", 0}, {"ACTFreq", 1}, {"INTerpolation", 2}}};

}  // namespace

std::unique_ptr<ScpiItem> CalDispLeaf(CalDispSetter set, CalDispGetter get) {
  return CodeEnum({.attr = {.description = "Stimulus Cal for Fast Segment Table"},
                   .table = kCalDisp,
                   .initial = "ACTFreq",
                   .set = [set](ScpiItem& leaf, int code) { (Meas(leaf).*set)(code); },
                   .get =
                       [get](ScpiItem& leaf, int* code) {
                         (Meas(leaf).*get)(code);
                         if (!NameOf(kCalDisp, *code)) *code = 0;
                       }});
}

}  // namespace BrellDiag
