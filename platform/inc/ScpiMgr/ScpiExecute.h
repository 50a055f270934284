#pragma once
// Running one SCPI command or query for a front end that holds its values
// in a ScpiArgs list, and turning the outcome into a status: 0, or the code
// of the ScpiException that ended it (30000 + n for SCPI error -n, else the
// instrument's own number). The stream has already logged the failure.
//
// Sequence: a stream on the header (an unknown header: 30113) takes the
// caller's values and session context, runs, and for a query hands the
// response and the context back; values left over fail it with 30108.
// After a failure the caller's list is empty (its context stays).
//
// Thread: UI thread only. Other threads use SendScpiCmd / SendScpiQry
// (ScpiMgr/ScpiBridge.h), which bring the call here through the executor
// window.
class ScpiArgs;

namespace ScpiMgr {

// Exceptions other than ScpiException pass through to the caller.
int RunScpiCommand(const char* command, ScpiArgs& args);
int RunScpiQuery(const char* header, ScpiArgs& args);

}  // namespace ScpiMgr

// The automation bodies' path: calls arrive on the UI thread already (the
// automation server runs in the UI thread's apartment), so the command runs
// directly. A null text or list is a programming error (reported; 30200).
namespace brell_com_entries {

int SendScpiCmd(const char* command, ScpiArgs* args);
int SendScpiQry(const char* header, ScpiArgs* args);

}  // namespace brell_com_entries
