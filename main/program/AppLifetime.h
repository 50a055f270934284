#pragma once
// The program's life as a whole: Quorvel mode (the program may be closed
// like any desktop program), the restart request and the orderly exit that
// the SYSTem shutdown and restart commands and the termination signals ask
// for.
//
// Thread: the flags any thread; RequestProgramExit the UI thread.

namespace BrellEvent {

// Set at start-up from the build letter and the "quorvel" switch.
bool IsQuorvelMode();
void SetQuorvelMode(bool on);

// After the orderly end the program starts itself again with the same
// command line.
void RequestRestart();
bool IsRestartRequested();
// Back to no restart. For tests.
void ClearRestartRequest();

}  // namespace BrellEvent

namespace BrellStartup {

// Asks the running instrument to end: the registry's exit request (and the
// restart request), then a close message to the main window, whose closing
// ends the message loop. False (nothing done) without a registry.
bool RequestProgramExit(bool restart);

}  // namespace BrellStartup
