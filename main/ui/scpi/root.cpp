// The root of the whole SCPI tree. Every command run with its ancestors
// (remote ports, automation, menus, recalled state lines) ends in this
// node's Apply, which refreshes the screen once per command.
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEventHost.h"
#include "base/CommonHost.h"
#include "ui/scpi/CommonRoots.h"

namespace {

// DISPlay:ENABle switches display updating off.
bool DisplayEnabled() {
  bool enabled = true;
  Scpi("DISP:ENAB").Query() >> enabled;
  return enabled;
}

}  // namespace

class SCPI_SCPI : public ScpiNode {
 public:
  void Init() override {}
  // Repaints every visible view of the view tree now, and forgets the last
  // menu hard key.
  void Apply() override {
    if (DisplayEnabled()) {
      if (BrellEvent::IEventHost* host = BrellEvent::GetEventHost()) host->UpdateView("root");
    }
    BrellScpiHost::CommonHost().ResetLastHardkey();
  }
};

std::unique_ptr<ScpiNode> CreateScpiRoot_SCPI() { return ScpiMgr::MakeScpiRoot<SCPI_SCPI>("ui\\scpi\\root", "SCPI"); }
