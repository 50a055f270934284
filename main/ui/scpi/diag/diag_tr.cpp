// SERVice:TR: the transient measurement's data-on-sampling-points mode,
// its always-valid reprocessing, and per sub-mode (wide, narrow) the
// video-trigger jitter correction of the measurement controller and the
// display of the video-trigger span.
#include <array>

#include "hw/analog/IMeasCtrl.h"
#include "instr/InstrTR.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/ModeLeaves.h"

namespace BrellDiag {
namespace {
namespace tr {

// What differs between the WIDE and the NARRow sub-mode.
struct SubMode {
  const char* name;
  AnaHw::Status (IMeasCtrl::*jitterCorrection)(bool);
  void (CInstrTR::*spanDisplay)(bool);
};

constexpr std::array<SubMode, 2> kSubModes = {{
    {"WIDE", &IMeasCtrl::SetWtrJitCorr, &CInstrTR::SetWideVideoSpanDisplay},
    {"NARRow", &IMeasCtrl::SetNtrJitCorr, &CInstrTR::SetNarrowVideoSpanDisplay},
}};

// The jitter correction and the span display answer the value last set.
std::unique_ptr<ScpiItem> Video(const SubMode& mode) {
  auto jitter = mode.jitterCorrection;
  auto span = mode.spanDisplay;
  return Node(
      Leaf("JITCorr", Bool({.description = "Video Trigger Jitter Correction"}, true, Sets(Meas, jitter))),
      Leaf("SPAN", Node(Leaf("DISPlay", Node(Leaf("STATe", Bool({.description = "Display Video Trigger Span"}, false,
                                                                [span](ScpiItem&, const bool& on) {
                                                                  ForEachInstr<CInstrTR>(
                                                                      [&](CInstrTR& i) { (i.*span)(on); });
                                                                })))))));
}

}  // namespace tr
}  // namespace

void BuildTr(ScpiNode& node) {
  using namespace tr;
  RowList rows;
  for (const SubMode& mode : kSubModes) rows.push_back(Leaf(mode.name, Node(Leaf("VIDeo", Video(mode)))));
  rows.push_back(Leaf("DOSP", InstrBool<CInstrTR>({.description = "Data on sampling points mode"}, false,
                                                  &CInstrTR::SetDosp, &CInstrTR::GetDosp)));
  rows.push_back(Leaf("RAValid", InstrBool<CInstrTR>({.description = "Advanced mode data reprocess always valid"},
                                                     false, &CInstrTR::SetRawValid, &CInstrTR::GetRawValid)));
  AddRows(node, std::move(rows));
}

}  // namespace BrellDiag
