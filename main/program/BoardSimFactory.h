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
// see the input mixed with its channel-1 LO, converted as the accessory's
// own calibration describes its IF path for the IF gain set (so that the
// analyzer, correcting with that calibration, reads the input's level).
// converter is told the LO (0 Hz: the input goes through unconverted) and
// that conversion whenever the LO, the port, the IF gain or the
// calibration changes.
//
// Thread: the UI thread (the registry's construction); converter is called
// on the threads that drive the downconverter.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "anapci/sim/anapci_sim.h"
#include "hw/analog/HwGetters.h"

namespace BrellParts {

// Whether the simulated downconverter fails this call of one of the
// operations it can fail (named as below); asked at every call of each,
// also the controller's own calls (a reset inside a re-initialisation), on
// the thread that makes it. Empty: none fails.
using DownconverterFaults = std::function<bool(std::string_view operation)>;

std::unique_ptr<AnaHw::IHwControllerFactory> MakeSimulatedDownconverterFactory(
    std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale,
    std::function<void(AnapciSim::SimConverter)> converter, DownconverterFaults faults);

// failingRead: one of the downconverter's operations that the simulated
// downconverter fails (the correction reads GetCorrValueA .. GetCorrValueD,
// the signal search's GetTestpassfail, GetChannelIfgain, SetIfGainBoth and
// GetChannelIflevel, SetReferenceMode, SetLoFrequencies, the reset
// SetReset), as a fault the
// simulation's setting board_sim_fail_cmd names: every call of it, or with
// "@N" (GetCorrValueA@5) only its Nth call; empty: none.
std::unique_ptr<AnaHw::IHwControllerFactory> MakeSimulatedDownconverterFactory(
    std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale,
    std::function<void(AnapciSim::SimConverter)> converter, const std::string& failingRead = "");

// The faults of such a fault text (none for a text that names no
// operation).
DownconverterFaults DownconverterFaultsOf(const std::string& failingRead);

// Whether a fault text names one of the operations the simulated
// downconverter can fail (with "@N" for its Nth call).
bool IsSimulatedDownconverterRead(std::string_view name);

}  // namespace BrellParts
