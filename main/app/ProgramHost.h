#pragma once
// What the common, status and system commands reach of the running program:
// the registry's main window, exit and restart, beeper, display and soft
// keys, the help file, the views of the main window, and the DC source
// outputs of its measurement object. The parts whose subsystems are not
// written yet (the instruments, the data-entry area, the front-panel keys)
// are not there, and their operations do nothing.
//
// Thread: UI thread; installed when the registry is published and taken
// away when it shuts down.
class Ibrell_instances;

namespace BrellProgramHost {

void Install(Ibrell_instances* registry);
void Remove();

}  // namespace BrellProgramHost
