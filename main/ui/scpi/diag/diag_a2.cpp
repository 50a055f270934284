// SERVice:A2: the DC source board's identifier and reset, its DAC
// strobes, switch, interrupt mask and status, low-noise and offset
// controls, DC-bus source, the overload test mode (an application flag)
// and the supply-current debug selector.
#include <array>
#include <cstddef>
#include <iterator>
#include <string>

#include "ScpiMgr/ScpiErrorTable.h"
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/dspif/A2DcBus.h"
#include "instr/InstrGlobalParam.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"

namespace BrellDiag {
namespace {
namespace a2 {

constexpr std::array<ChoiceCode, 6> kA2Switch = {{
    {"THPOs", 0},
    {"THNEg", 1},
    {"POS", 2},
    {"NEG", 3},
    {"OFPOs", 4},
    {"OFNEg", 5},
}};

// The DC-bus sources' choices and codes, from the A2 board's one table.
constexpr auto kA2DcBus = [] {
  std::array<ChoiceCode, std::size(AnaHw::kA2DcBus)> choices{};
  for (std::size_t i = 0; i < choices.size(); ++i) choices[i] = {AnaHw::kA2DcBus[i].choice, AnaHw::kA2DcBus[i].code};
  return choices;
}();

// Their soft-key labels "A|B|…".
std::string A2DcBusLabels() {
  std::string labels;
  for (const AnaHw::A2DcBusSource& source : AnaHw::kA2DcBus) {
    if (!labels.empty()) labels += '|';
    labels += source.label;
  }
  return labels;
}

constexpr std::array<ChoiceCode, 3> kA2DebugCurrent = {{{"NORMal", 0}, {"V0", 1}, {"VIPower", 2}}};

using IntSetter = AnaHw::Status (IA2Ctrl::*)(int);
using BoolSetter = AnaHw::Status (IA2Ctrl::*)(bool);

// A register written on set and never read: a status the board refuses
// with (an absent board) is not reported.
std::unique_ptr<ScpiItem> WriteOnly(const char* description, double max, IntSetter set) {
  return Int({.description = description, .keepOnPreset = true, .setOnly = true}, {0, max, 0, 1}, Sets(A2, set));
}

std::unique_ptr<ScpiItem> Switch(const char* description, BoolSetter set) {
  return Bool({.description = description, .keepOnPreset = true, .setOnly = true}, false, Sets(A2, set));
}

// While the test mode is on, input overloads go unreported; switching it
// off checks the overload flags once, reporting to the program's sink.
std::unique_ptr<ScpiItem> OverloadTestMode() {
  return Bool({.description = "OvldTestMode, Disable DC OVLD Interrupt Handler",
               .keepOnPreset = true,
               .optional = true},
              false,
              [](ScpiItem& leaf, const bool& on) {
                Ibrell_instances* registry = BrellContext::Registry();
                IInstrEvent* sink = registry ? registry->GetInstrEvent() : nullptr;
                HRESULT checked = S_OK;
                BrellScpiMeas::ChangeGlobalParams(
                    [&](CInstrGlobalParam& p) { checked = p.SetOverloadTestMode(on, sink); });
                RaiseIfRefused(checked, leaf);
              },
              [](ScpiItem&) {
                return BrellScpiMeas::ReadGlobalParams(
                    [](CInstrGlobalParam& p) { return p.GetOverloadTestMode(); });
              });
}

}  // namespace a2
}  // namespace

void BuildA2(ScpiNode& a2) {
  using namespace a2;
  AddRows(
      a2,
      Rows(Leaf("BDID", Int({.description = "A2BDID", .queryOnly = true, .keepOnPreset = true}, kPlainInt, nullptr,
                            Gets(A2, &IA2Ctrl::GetBdid))),
           Leaf("RESet", Switch("A2 Reset 1: Assert Reset, 0: Negate Reset", &IA2Ctrl::SetReset)),
           Leaf("PDAC", WriteOnly("Write PDAC", 65535, &IA2Ctrl::SetPdac)),
           Leaf("CDAC16", WriteOnly("Write CDAC16", 65535, &IA2Ctrl::SetCdac16)),
           Leaf("CDAC12", WriteOnly("Write CDAC12", 4095, &IA2Ctrl::SetCdac12)),
           Leaf("SWITch", CodeEnum({.attr = {.description = "Select A2 Switch", .setOnly = true},
                                    .table = kA2Switch,
                                    .initial = "THPOs",
                                    .set = Sets(A2, &IA2Ctrl::SetSwitch)})),
           Leaf("IRQMask", WriteOnly("Set Interrupt Mask, 1: MASK_ON, 0: MASK_OFF", 7, &IA2Ctrl::SetIrqmask)),
           Leaf("STATe", Int({.description = "IRQ Status, Write 0: clear Interrupt", .keepOnPreset = true}, kPlainInt,
                             Sets(A2, &IA2Ctrl::SetState), Gets(A2, &IA2Ctrl::GetState))),
           Leaf("LNOise", Switch("Set Low Noise Register", &IA2Ctrl::SetLnoise)),
           Leaf("LNMode", Bool({.description = "Set Low Noise Mode", .keepOnPreset = true}, false,
                              Sets(A2, &IA2Ctrl::SetLnmode), Gets(A2, &IA2Ctrl::GetLnmode))),
           Leaf("OSENse", Switch("Set Offset Sence Register", &IA2Ctrl::SetOsense)),
           Leaf("OCANcel", Switch("Set Offset Cancel Register", &IA2Ctrl::SetOcancel)),
           Leaf("DCBus", Node(Leaf("SELect", CodeEnum({.attr = {.description = "Select A2 DCBUS", .setOnly = true},
                                                       .table = kA2DcBus,
                                                       .initial = "OFF",
                                                       .set = Sets(A2, &IA2Ctrl::SetDcbusSelect),
                                                       .labels = A2DcBusLabels()})))),
           Leaf("OVLD", Node(Leaf("TEST", Node(Leaf("MODE", OverloadTestMode()))))),
           Leaf("debugcurr",
                CodeEnum({.table = kA2DebugCurrent, .initial = "NORMal", .set = Sets(A2, &IA2Ctrl::SetDebugcurr)}))));
}

}  // namespace BrellDiag
