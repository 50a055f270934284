// The DIAGnostic root: its children in order, the simulator query, the
// configuration reload, the simulator noise switch, and the PLL status
// report of the PN service commands.
#include <array>
#include <utility>

#include "ScpiMgr/ScpiItem.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "hw/analog/DummyNoise.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/DiagKit.h"
#include "ui/scpi/diag/DiagRoot.h"
#include "ui/scpi/diag/DiagTree.h"

namespace BrellDiag {
namespace {

// The simulator's random term of the measured data: off at start, kept by
// a preset, not part of a saved state.
std::unique_ptr<ScpiItem> DummyNoise() {
  return Bool({.description = "simulator noise mode", .save = false, .preset = false, .keepOnPreset = true}, false,
              [](ScpiItem&, const bool& on) {
                if (AnaHw::CHwControllers* hw = AnaHw::PublishedControllers()) hw->Noise().SetState(on);
              },
              [](ScpiItem&) -> std::optional<bool> {
                if (AnaHw::CHwControllers* hw = AnaHw::PublishedControllers()) return hw->Noise().GetState();
                return std::nullopt;
              });
}

std::unique_ptr<ScpiItem> Simulator() {
  return Bool({.description = "simulator mode", .save = false, .preset = false, .queryOnly = true,
               .keepOnPreset = true},
              false, nullptr, [](ScpiItem&) -> std::optional<bool> {
                Ibrell_instances* registry = BrellContext::Registry();
                return registry ? registry->IsSimulation() : AnaHw::IsMeasSimulation();
              });
}

std::unique_ptr<ScpiItem> Reload() {
  return Action({.description = "Reload Analog Configuration Files"}, [](ScpiItem& item) {
    IMeasCtrl& meas = Meas(item);
    Call(item, meas, &IMeasCtrl::ReloadWaitTimes);
    Call(item, meas, &IMeasCtrl::ReloadConfig);
  });
}

class SCPI_DIAGnostic final : public ScpiNode {
 public:
  void Init() override {
    SetHidden();
    AddChild(MakeService(), "SERVice");
    AddRows(*this,
            Rows(Leaf("ANALog", Node(Leaf("RELoad", Reload()), Leaf("CONFig", BuiltNode(&BuildAnalogConfig)))),
                 Leaf("MISC", MiscNode()), Leaf("FPPointtest", FpPointTestNode()), Leaf("SIMulator", Simulator()),
                 Leaf("DUMMy", Node(Leaf("NOISe", Node(Leaf("STATe", DummyNoise()))))), Leaf("DEBug", DebugNode()),
                 Leaf("user_service", UserServiceNode()), Leaf("DISPlay", DisplayNode())));
  }
};

// The PLL conditions in the order they are reported; each is the lower bit
// of a pair of status bits.
struct PllCondition {
  unsigned bit;
  const char* text;
};
constexpr std::array<PllCondition, 5> kPllConditions = {{
    {0x0001, "PLL Loop Open"},
    {0x0100, "Unlock Local"},
    {0x1000, "PLL Frequency Range Over"},
    {0x0004, "PLL Input Over"},
    {0x0010, "PLL Filter Overflow"},
}};

}  // namespace

AnaHw::Status ReportPllStatus(unsigned* status) {
  *status = 0;
  IMeasCtrl* meas = nullptr;
  if (const AnaHw::Status found = GetMeasCtrl(&meas); FAILED(found) || !meas) return FAILED(found) ? found : ANA_E_FAIL;
  int word = 0;
  if (const AnaHw::Status read = meas->GetPllStatus(&word, true); FAILED(read)) return read;
  *status = static_cast<unsigned>(word);
  const unsigned folded = (*status | (*status >> 1)) & 0x1555u;
  for (const PllCondition& condition : kPllConditions) {
    if (folded & condition.bit) {
      ShowStatusMessage(condition.text, false, false, false);
      return ANA_S_OK;
    }
  }
  ClearStatusMessage();
  return ANA_S_OK;
}

}  // namespace BrellDiag

std::unique_ptr<ScpiItem> CreateScpiRoot_DIAGnostic() {
  return ScpiMgr::MakeScpiRoot<BrellDiag::SCPI_DIAGnostic>("ui\\scpi\\diag", "DIAGnostic");
}
