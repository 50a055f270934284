#include "ui/scpi/diag/ModeLeaves.h"

#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
#include "ui/scpi/diag/BoardLeaves.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace BrellDiag {
namespace {

constexpr std::array<ChoiceCode, 3> kCalDisp = {{{"OFF", 0}, {"ACTFreq", 1}, {"INTerpolation", 2}}};

}  // namespace

std::unique_ptr<ScpiItem> CalDispLeaf(CalDispSetter set, CalDispGetter get) {
  return CodeEnum(
      {.attr = {.description = "Stimulus Cal for Fast Segment Table"},
       .table = kCalDisp,
       .initial = "ACTFreq",
       .set = [set](ScpiItem& leaf, int code) { RaiseIfRefused((Meas(leaf).*set)(code), leaf); },
       .get =
           [get](ScpiItem& leaf, int* code) {
             RaiseIfRefused((Meas(leaf).*get)(code), leaf);
             if (!NameOf(kCalDisp, *code)) *code = 0;
           }});
}

}  // namespace BrellDiag
