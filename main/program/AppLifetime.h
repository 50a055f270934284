#pragma once
// The program's life as a whole: Quorvel mode (the program may be closed
// like any desktop program), the restart request and the orderly exit that
// the SYSTem shutdown and restart commands and the termination signals ask
// for. The flags are the program context's (quorvel, restartRequested):
// the start-up sets Quorvel mode in the registry's context, the commands'
// host and RequestProgramExit set the restart request there, and the module
// hands it on to the process entry before the registry goes.
//
// Thread: the flags any thread; RequestProgramExit the UI thread.

namespace BrellEvent {

// The published context's Quorvel mode, set at start-up from the build
// letter and the "quorvel" switch.
bool IsQuorvelMode();

}  // namespace BrellEvent

namespace BrellStartup {

// Asks the running instrument to end: the registry's exit request (and the
// restart request), then a close message to the main window, whose closing
// ends the message loop. False (nothing done) without a registry.
bool RequestProgramExit(bool restart);

}  // namespace BrellStartup
