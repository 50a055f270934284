#pragma once
// The registry's parts of local operation: the panel hardware (front-panel
// keys, external trigger and power button), the on-screen front panel and
// the soft-key window, with the key host that runs the keys' actions
// through the SCPI tree and the registry.
//
// Thread: the UI thread.
#include <memory>

#include "base/RegistryParts.h"

namespace BrellParts {

std::unique_ptr<IPanelHardware> MakePanelHardware();
// The panel's clicks go to the running registry's key sink.
std::unique_ptr<IChildWindow> MakeFrontKeyWindow();
std::unique_ptr<ISkeyWnd> MakeSkeyWindow();

}  // namespace BrellParts
