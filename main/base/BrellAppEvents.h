#pragma once
// The application's state shared by the status area, the menus and the SCPI
// commands (the published program context's AppState, base/AppState.h),
// and the effects of the instruments' life-cycle notifications:
// a sweep start or end drives the MEASuring status bit, the parser's
// operation-complete gate, the sweep lap-time log, the status area and the
// automation event SweepEnd; the reference-input states drive the status
// area and the REFerence unlock events.
//
// Automation events ("UserLabel", "RQS", "SweepEnd") reach every connected
// client through the Application object (BrellEventHost.h) while events
// are enabled ("PROG:COM:EVEN"). Delivery is synchronous; while one event
// is being delivered no further event is raised (a client calling back
// from its handler finds IsFiringEvent set).
//
// Thread: UI thread only.
#include <string>

class ScpiSession;

namespace BrellEvent {

class CEventLog;

// ---- notifications of the instruments -------------------------------------

// A sweep of the mode starts: times it (a second start before the end is a
// broken invariant, "!m_sweeping", and is refused), sets MEASuring
// (25005), clears a latched status message and repaints the status area.
void SweepStarted(const std::string& mode);
// The last point of the sweep was processed: clears MEASuring (25020),
// records the lap line, asks the VBA window for a SweepEnd event while
// events are enabled and none is being fired, paints the "root" view and
// everything under it at once and repaints the status area.
void SweepEnded(const std::string& mode);
// A running sweep was stopped: clears MEASuring and records the lap line
// marked " (Aborted)"; no event.
void SweepEndedAborted(const std::string& mode);
// The trigger system of the mode went idle by an abort: repaints the
// "soft_key" view and the status area and opens the operation-complete
// gate (a pending *OPC is delivered).
void SweepAborted(const std::string& mode);
// The mode waits for a trigger. Coming from idle the gate closes (busy);
// otherwise, unless further averaging sweeps are due, it opens (delivering
// a pending *OPC) and closes again.
void TriggerStateChanged(const std::string& mode, bool idle, bool averagingPending);

// ---- state ----------------------------------------------------------------

// External reference inputs: 0 off, 1 locked, 2 unlocked. Entering 2 posts
// the input's REFerence unlock event (input 2: 25137, input 1: 25138).
void SetExtRef2State(int state);
void SetExtRef1State(int state);
int GetExtRef2State();
int GetExtRef1State();

void SetServiceMode(bool on);
bool IsServiceMode();
// The status line's diagnostic position field: when on, it shows the two
// position values in place of the clock.
void SetShowPosition(bool on);
bool IsShowPosition();
void SetPosition(double first, double second);
void GetPosition(double& first, double& second);
// Whether a VBA program runs: asks the VBA host when it exists and keeps
// its answer; otherwise the last value set.
void SetProgramRunning(bool running);
bool IsProgramRunning();
// Stops the running macro and drops the runs asked for and not started
// (run false), or has the VBA window start the module's procedure later on
// the UI thread, once no run is in progress and the units of the message
// of `session` (the remote session whose command asks, null for none)
// received with the command have been executed. Not while
// IsRunQueueFull(session).
void RunProgram(bool run, const std::string& module, const std::string& procedure,
                const ScpiSession* session = nullptr);
// A device clear of `session`: the running macro stops as with RunProgram
// false, whichever session asked for it, but of the runs that have not
// started only those of the client the session serves now are dropped;
// other sessions' runs, and those of a client that had the session before
// and has gone, stay and start in their turn.
void ClearSessionRuns(const ScpiSession* session);
// Whether a run was asked for and has not started yet.
bool IsRunQueued();
// Whether as many runs of `session` wait as its share of the bound lets
// wait: its RUN now is refused.
bool IsRunQueueFull(const ScpiSession* session);
// What the program state (PROG:SEL:STAT?) reads as RUN: a macro runs, or a
// run was asked for and has not started yet.
bool IsProgramRunOrQueued();

void SetEventEnable(bool on);
bool GetEventEnable();
bool IsFiringEvent();
// When on, the "soft_key" view repaints as an event starts and ends.
void SetSoftkeyRefreshOnEvent(bool on);

void SetShowSweepTimes(bool on);
bool IsShowSweepTimes();
// Seconds of the last recorded sweep and of its lap.
void GetLastSweepTimes(double& sweep, double& lap);
// "[<mode>] : sweep=<s>, lap=<s>" lines, at most 100.
const CEventLog& GetLapTimeLog();
void ClearLapTimeLog();

// ---- automation events ----------------------------------------------------

// Raise the event now (the VBA window's handlers call them).
void FireUserLabel(int n);
void FireRqs();
void FireSweepEnd(const std::string& mode);
// Queue the event through the VBA window. PostRqs drops the request while
// events are disabled or one is being fired.
void PostUserLabel(int n);
void PostRqs();

// ---- warning boxes --------------------------------------------------------

// "Invalid syscal data", then the file and the tag where given.
void ShowInvalidSyscalData(const wchar_t* file, const char* tag);
// "Invalid power on test data", then the detail where given.
void ShowInvalidPowerOnTestData(const char* detail);
void ShowWarningBox(const std::string& caption, const std::string& text);

// Back to the state at start: flags off, states 0, logs and timer empty
// (the error log too). For tests.
void ResetAppState();

}  // namespace BrellEvent
