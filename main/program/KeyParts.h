#pragma once
// The registry's parts of local operation: the panel hardware (front-panel
// keys, external trigger and power button), the on-screen front panel and
// the soft-key window, with the key host that runs the keys' actions
// through the SCPI tree and the registry.
//
// Thread: the UI thread.
#include <memory>

#include "base/RegistryParts.h"

namespace BrellContext {
struct ProgramContext;
}

namespace BrellParts {

// Both reach the registry of the context (the registry's own, outliving
// them) while it is published.
std::unique_ptr<IPanelHardware> MakePanelHardware(BrellContext::ProgramContext& context);
// The panel's clicks go to the running registry's key sink.
std::unique_ptr<IChildWindow> MakeFrontKeyWindow(BrellContext::ProgramContext& context);
std::unique_ptr<ISkeyWnd> MakeSkeyWindow();

}  // namespace BrellParts
