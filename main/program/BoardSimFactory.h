#pragma once
// The controllers' factory of a program whose downconverter is simulated
// beside the simulated boards: the program's own factory, but for the
// downconverter controller, whose waits take the board simulation's time
// scale (the fraction of each wait that is slept), as the simulated boards'
// waits do. A real downconverter never gets it: the registry uses it only
// when both simulations are on.
//
// The simulated downconverter sits in front of the simulated boards'
// input: while its port D routes the converted input (port 1), the boards
// see the input mixed with its channel-1 LO; converterLo is told that LO
// (0 Hz: the input goes through unconverted) whenever the LO or the port
// changes.
//
// Thread: the UI thread (the registry's construction).
#include <functional>
#include <memory>

#include "hw/analog/HwGetters.h"

namespace BrellParts {

std::unique_ptr<AnaHw::IHwControllerFactory> MakeSimulatedDownconverterFactory(
    std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale, std::function<void(double lo)> converterLo);

}  // namespace BrellParts
