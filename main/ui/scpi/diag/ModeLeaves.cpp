#include "ui/scpi/diag/ModeLeaves.h"

#include "hw/analog/IMeasCtrl.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"

namespace BrellDiag {
namespace {

constexpr std::array<ChoiceCode, 3> kCalDisp = {{{"OFF", 0}, {"ACTFreq", 1}, {"INTerpolation", 2}}};

}  // namespace

std::unique_ptr<ScpiItem> CalDispLeaf(CalDispSetter set, CalDispGetter get) {
  return CodeEnum(
      {.attr = {.description = "Stimulus Cal for Fast Segment Table"},
       .table = kCalDisp,
       .initial = "ACTFreq",
       .set = Sets(Meas, set),
       .get =
           [get](ScpiItem& leaf, int* code) {
             Call(leaf, Meas, get, code);
             if (!NameOf(kCalDisp, *code)) *code = 0;
           }});
}

}  // namespace BrellDiag
