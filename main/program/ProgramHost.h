#pragma once
// What the common, status and system commands reach of the running program:
// the registry's main window, exit and restart, beeper, display and soft
// keys, the help file, the views of the main window, and the measurement
// object with its instruments and DC source outputs. The parts whose
// subsystems are not written yet (the data-entry area, the front-panel
// keys) are not there, and their operations do nothing.
//
// Thread: UI thread; installed when the registry is published and taken
// away when it shuts down.
#include <memory>

class Ibrell_instances;

namespace BrellContext {
struct ProgramContext;
}
namespace MyFrame {
class MainWnd;
}

namespace BrellProgramHost {

// The registry as the commands' host in its program context for as long as
// this lives: the registry makes one when it is published and lets it go
// when it shuts down. The main window (the registry's, outliving this;
// null: none) takes the help file and the display magnification.
class InstalledHost {
 public:
  InstalledHost(Ibrell_instances& registry, MyFrame::MainWnd* mainWnd);
  ~InstalledHost();
  InstalledHost(const InstalledHost&) = delete;
  InstalledHost& operator=(const InstalledHost&) = delete;

 private:
  class Host;
  BrellContext::ProgramContext& context_;
  std::unique_ptr<Host> host_;
};

}  // namespace BrellProgramHost
