#pragma once
// The program's entry, in the order the instrument starts: the internal
// version check, the single running instance per home, the stale temporary
// files, the server module with its command line, the run, the orderly end
// and the restart by relaunch. SIGTERM and SIGINT close the instrument as
// the SYSTem shutdown command does.
//
// Thread: the main thread, which becomes the UI thread.
#include <filesystem>
#include <span>
#include <string>

namespace BrellStartup {

// Returns the program's result: 0 after a normal run, a second instance or
// a version mismatch; the registration's status for "RegServer" and
// "UnregServer"; -1 when the apartment could not be joined; E_FAIL when the
// start-up failed.
int TorvaMain(int argc, char** argv);

// The process exit status for a result: 0 for success (0 or a positive
// status), otherwise its low byte, or 1 where that byte is 0, so no
// failure ends with the status of success.
int ExitStatusOf(int result);

// Starts program with the arguments as a new process with the default
// signal handling and does not wait for it. False when it could not start.
bool Relaunch(const std::filesystem::path& program, std::span<const std::string> args);

}  // namespace BrellStartup
