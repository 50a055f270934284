#pragma once
// The instrument's start once its registry is up, driven through the SCPI
// tree as a client drives it: the reset, the power-on self test and the
// downconverter's, the preset (which starts every mode's continuous
// sweeping: the first measurement), the automatic recall and macro load.
// What the hardware refused in its opening, the start's resets and preset
// does not stop the start: it is reported once, as a System error on the
// status line and in the error log, and queued for the remote sessions
// connected while the start runs (a client that connects later starts with
// an empty error queue); a sweep that then fails reports its own. A
// power-on test that fails shows its error and leaves service mode on.
//
// Thread: the UI thread.
#include <functional>

class SplashWnd;

namespace BrellStartup {

struct StartupSwitches;

// The steps of the start that reach the hardware, in their order (the
// preset starts the first measurement).
enum class StartupStep { kReset, kPowerOnTest, kDownconverterTest, kPreset };
// Told as each step begins (a test tells the commands of the steps apart).
using StartupStepNotice = std::function<void(StartupStep)>;

// splash: the start's window, or null; the switches' simulation and front
// panel are used. openRefused: the hardware refused a step of its opening
// (reported with the resets' and preset's refusals).
void RunStartupScript(SplashWnd* splash, const StartupSwitches& switches, bool openRefused,
                      const StartupStepNotice& notice = {});

}  // namespace BrellStartup
