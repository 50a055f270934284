#pragma once
// The start-up log: each step of the start-up as one plain line in the
// debug-output sink "init_log.txt" (the folder "log" of the instrument
// home), flushed at once so a start that hangs shows where. The main steps
// are also shown on the splash window's status line.
//
// Thread: the UI thread.
#include <string>

class SplashWnd;

namespace BrellStartup {

void LogStartupStep(const std::string& text);
// Logs the step and, with a splash window, makes it its status line.
void LogAndShowStartupStep(SplashWnd* splash, const std::string& text);

}  // namespace BrellStartup
