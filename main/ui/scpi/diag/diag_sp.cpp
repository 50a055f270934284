// SERVice:SP: the spectrum measurement's monitor channel, its baseband
// form, the lock clearing before a baseband sweep, its FFT window and
// equivalent noise bandwidth, and the diagnostic measurement of the
// measurement controller (MEAS, diag_pnnf.cpp).
//
// The settings live in the SP instruments, which hand them to the
// controller before their next sweep; only the baseband switch acts at
// once, pausing and resuming the measurement around it.
#include <array>

#include "hw/analog/IMeasCtrl.h"
#include "instr/InstrSP.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/ModeLeaves.h"

namespace BrellDiag {
namespace {
namespace sp {

constexpr std::array<ChoiceCode, 2> kSpChannels = {{{"CHAN1", 0}, {"CHAN2", 1}}};

// An instrument setting read back from the first SP instrument; its
// codes are always listed ones, another is a broken invariant.
std::unique_ptr<ScpiItem> SpCode(const char* description, std::span<const ChoiceCode> table, const char* initial,
                                 void (CInstrSP::*set)(int), int (CInstrSP::*get)() const) {
  return CodeEnum({.attr = {.description = description},
                   .table = table,
                   .initial = initial,
                   .set = [set](ScpiItem&, int code) { ForEachInstr<CInstrSP>([&](CInstrSP& i) { (i.*set)(code); }); },
                   .get =
                       [get](ScpiItem&, int* code) {
                         if (CInstrSP* first = FirstInstr<CInstrSP>()) *code = (first->*get)();
                       },
                   .unknown = UnknownCode::kBroken});
}

// Pauses the measurement, switches every SP instrument's form, then lets
// the measurement run on as it did; the query answers the value last set.
// The SP stimulus pages read it.
std::unique_ptr<ScpiItem> Baseband() {
  return Bool({.description = "specturm monitor base band mode", .restart = true}, false,
              [](ScpiItem& leaf, const bool& on) {
                BrellScpiMeas::WithRestart(leaf, nullptr, [on] {
                  ForEachInstr<CInstrSP>([on](CInstrSP& i) { i.SetBaseband(on); });
                });
              });
}

std::unique_ptr<ScpiItem> Enbw() {
  return Real({.description = "Get ENBW", .queryOnly = true}, kMeasured, nullptr, Gets(Meas, &IMeasCtrl::GetEnbw));
}

}  // namespace sp
}  // namespace

void BuildSpService(ScpiNode& node) {
  using namespace sp;
  AddRows(node,
          Rows(Leaf("CHANnel", SpCode("spectrum monitor channel", kSpChannels, "CHAN2", &CInstrSP::SetChannel,
                                      &CInstrSP::GetChannel)),
               Leaf("BASeband", Baseband()),
               Leaf("BBCLearmode", InstrBool<CInstrSP>({.description = "clear pll lock in  base band mode"}, true,
                                                       &CInstrSP::SetBasebandClearLock,
                                                       &CInstrSP::GetBasebandClearLock)),
               Leaf("ENBW", Enbw()),
               Leaf("WINDow", SpCode("Set FFT Window Type", kWindowCodes, "DEFault", &CInstrSP::SetWindow,
                                     &CInstrSP::GetWindow)),
               Leaf("MEAS", SpMeasNode())));
}

}  // namespace BrellDiag
