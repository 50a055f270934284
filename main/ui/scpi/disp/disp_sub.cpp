// The measurement windows of PN, SP, FP, TR and AM below DISPlay.
#include <cctype>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "app/BrellModes.h"
#include "stx/assert.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/disp/DispNodes.h"

namespace BrellDisp {
namespace {

constexpr int kLastWindowRefused = 60;  // "Failed to hide window"

// DISPlay:<mode><n>:STATe: whether the window takes part in the view's
// division. A set lays the shown windows out again; hiding the last shown
// window is refused and the window stays on.
class WindowState final : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  void Init() override {
    std::string mode = Parent() ? Parent()->GetKey() : std::string();
    while (!mode.empty() && std::isdigit(static_cast<unsigned char>(mode.back()))) mode.pop_back();
    const BrellModes::ModeTraits* traits = BrellModes::FindMode(mode);
    STX_VERIFY_MSG(traits, "Unexpected instrument node name");
    SetDiscrete(!traits || traits->type != inst_ZZ);
    SetDescription("measurement display on/off. At least one meas window must be turned on.");
    AddErrorNumber(kLastWindowRefused);
  }
  void Apply() override {
    try {
      ScpiLeafOnly("DISP:reorder").Command();
    } catch (const ScpiException&) {
      value_ = true;
      ThrowScpiError(kLastWindowRefused, this);
    }
  }
};

}  // namespace

void AddWindowState(ScpiNode& window) { window.Add<WindowState>("STATe"); }

void BuildModeWindow(BrellScpiMeas::ModeNode& window) { AddWindowState(window); }

}  // namespace BrellDisp
