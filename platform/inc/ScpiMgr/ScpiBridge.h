#pragma once
// The bridges from the remote-control ports to the SCPI tree, and the small
// glue the parser side needs from the application.
//
// Port threads never touch the tree: SendScpiCmd and SendScpiQry hand the
// text and the caller's ScpiArgs to the SCPI executor window on the UI
// thread with a blocking SendMessage and return its status (0, or the code
// of the ScpiException, see ScpiMgr/ScpiExecute.h; the low 16 bits are the
// parser handler's status). Called on the UI thread itself they run
// directly. Commands from different ports are run one at a time in the
// order the UI thread takes them; the caller's list is used only while the
// caller waits.
//
// Before the instance registry has published the executor window
// (BrellScpi::PublishExecutor, ScpiMgr/ScpiWnd.h) the bridges wait for it up
// to the instance wait limit (10 minutes unless set otherwise); when the
// wait runs out, or the executor has been withdrawn at shutdown, they
// return 30200 (execution error) with the caller's list emptied and send
// nothing.
//
// Thread: every function here may be called from any thread.
#include <chrono>

class ScpiArgs;
class ScpiSession;

int SendScpiCmd(const char* command, ScpiArgs* args);
int SendScpiQry(const char* header, ScpiArgs* args);
// The same for what must run even while code on the UI thread holds it
// without taking its messages (a macro that never yields: what ends the
// run and the run-state query): sent as urgent
// (compat_win::SendUrgentMessage), so it runs where that code lets urgent
// sends through, ahead of the commands waiting for it to yield.
int SendUrgentScpiCmd(const char* command, ScpiArgs* args);
int SendUrgentScpiQry(const char* header, ScpiArgs* args);

// Shows a parser error (a 16-bit happening; only the low 16 bits count, 0 is
// ignored) on the front panel: posts it to the executor window, whose UI
// thread hands it to the window's parser error display (ScpiMgr/ScpiWnd.h).
// Never waits, never runs the
// display in the caller, so the port manager may call it while it holds its
// error-queue lock, on any thread. Errors reported before the executor
// exists are kept (up to 64) and posted when it is published; after the
// executor is withdrawn they are dropped. An error of the code that the
// calling thread's last bridged call failed with, reported before the
// thread's next call, is that call's report and reaches the display with
// the call's number (BrellScpi::RunningBridgedCall, ScpiMgr/ScpiWnd.h).
void PostParserError(int happening);

// Runs the device-clear item "IEEE4882:dcas" on the UI thread for the port
// thread that received a device clear, and waits for it; sent as urgent,
// so that it ends a macro that never yields. `session`, the session
// cleared, is the item's argument list's context (null for none). Does not
// wait for the executor: without one there is nothing to clear and 30200
// comes back.
int ExecDeviceClear(ScpiSession* session = nullptr);

// Waits until the executor window is published: 0 then, or 30200 when the
// limit runs out first or the executor has been withdrawn.
int WaitForInstances();
int WaitForInstances(std::chrono::milliseconds limit);

namespace BrellScpi {

// How long the bridges wait for the executor; 600 s unless set. Set at
// start-up (and by tests).
inline constexpr std::chrono::milliseconds kDefaultInstanceWait{600'000};
void SetInstanceWaitLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds GetInstanceWaitLimit();

// The status happenings that move the port manager's operation-complete
// gate of the parser sessions, posted to the sessions like every other
// status happening: the instrument is busy (the gate closes); it is done
// and a pending *OPC is delivered (operation complete, 30004, reaches every
// session); the gate opens and a pending *OPC is dropped.
inline constexpr int kGateClose = 30001;
inline constexpr int kGateOpenDeliver = 30002;
inline constexpr int kGateOpen = 30003;

}  // namespace BrellScpi
