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
#include <vector>

namespace BrellStartup {

struct ProgramOptions;

// The exit status of a command line the program refuses.
inline constexpr int kUsageStatus = 2;

// The process: the command line first ("--help" prints the usage on the
// standard output and ends with 0; a malformed or unknown option prints
// what is wrong and the usage on the standard error and ends with
// kUsageStatus), then TorvaMain. Returns the process exit status.
int RunProgram(int argc, char** argv);

// Returns the program's result: 0 after a normal run or a version mismatch;
// a failure whose exit status is 1 for a second instance of a home or a home
// that cannot be used; the registration's status for "RegServer" and
// "UnregServer"; -1 when the apartment could not be joined; E_FAIL when the
// start-up failed. commandLine: the arguments after the program name (kept
// for the restart); options: what SplitProgramOptions made of them.
int TorvaMain(const std::vector<std::string>& commandLine, const ProgramOptions& options);

// The process exit status for a result: 0 for success (0 or a positive
// status), otherwise its low byte, or 1 where that byte is 0, so no
// failure ends with the status of success.
int ExitStatusOf(int result);

// Starts program with the arguments as a new process with the default
// signal handling and does not wait for it. False when it could not start.
bool Relaunch(const std::filesystem::path& program, std::span<const std::string> args);

}  // namespace BrellStartup
