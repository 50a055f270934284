#pragma once
// The controllers' factory of a program whose downconverter is simulated
// beside the simulated boards: the program's own factory, but for the
// downconverter controller, whose waits take the board simulation's time
// scale (the fraction of each wait that is slept), as the simulated boards'
// waits do. A real downconverter never gets it: the registry uses it only
// when both simulations are on.
//
// Thread: the UI thread (the registry's construction).
#include <memory>

#include "hw/analog/HwGetters.h"

namespace BrellParts {

std::unique_ptr<AnaHw::IHwControllerFactory> MakeSimulatedDownconverterFactory(
    std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale);

}  // namespace BrellParts
