#pragma once
// The application's state that the status area, the menus and the SCPI
// commands share (BrellAppEvents.h reads and changes it), the timer of the
// sweeps with its lap-time log and the log of the errors shown (BrellEvent.h).
// The program context holds one (base/ProgramContext.h).
//
// Thread: UI thread only.
#include "base/EventLog.h"

namespace BrellEvent {

struct AppState {
  // Automation events: enabled ("PROG:COM:EVEN"), one being delivered, and
  // whether the "soft_key" view repaints as an event starts and ends.
  bool eventEnable = false;
  bool firing = false;
  bool softkeyRefreshOnEvent = false;
  // External reference inputs: 0 off, 1 locked, 2 unlocked.
  int extRef2 = 0;
  int extRef1 = 0;
  bool serviceMode = false;
  // The status line's diagnostic position field and its two values.
  bool showPosition = false;
  double position[2] = {0, 0};
  bool programRunning = false;
  bool showSweepTimes = false;
  CLapTimer lapTimer;
  // The error messages shown, at most 100 lines.
  CEventLog errorLog{100};
};

}  // namespace BrellEvent
