#pragma once
// The macro runtime of our own, behind the interfaces of apc.h: one
// runtime object (IApcRuntime with its component manager and project
// collection) whose projects hold standard modules and run them with the
// interpreter, its editor and macro dialog (editor.h), and the storage
// object (storage.h). There is no debugger and no class module or form.
//
// Macro code runs on the thread that calls IApcProject::Run, inside the
// call: a message box runs a loop that the host's site provides (or a
// plain one without a site), DoEvents dispatches what waits in the
// thread's queue. A Break (VK_CANCEL through keybd_event, from any thread)
// or EndRunningCode ends running code at its next statement. Code that
// does not yield for 20 ms lets the urgent messages other threads send to
// its thread (compat_win::SendUrgentMessage: what the remote ports send to
// end a run or to ask whether one is on) run at a statement's start, and
// again every 20 ms, so that the ports can stop it; every other message
// waits until the code yields or ends. The values of running macros are
// bounded by the budget the host gives (IApcRuntime::put_MemoryBudget,
// else kDefaultValueBudget of value_memory.h): a statement that would pass
// it fails with Out of memory, and a run that took much gives the heap's
// free pages back to the system when it ends.
//
// Thread: the UI thread, except where a function says otherwise.
#include <cstddef>

#include "vba/host/apc.h"

namespace compat_vba {

// The runtime's version text.
inline constexpr char kRuntimeVersion[] = "Torva macro interpreter 1.0";

// The text a project's modules may hold: an import of a module above
// kMaxModuleTextBytes, or one that would take the project's module texts
// together above kMaxProjectTextBytes, is refused (STG_E_DOCFILETOOLARGE),
// as is a project file that holds such modules, so that what a project
// costs to list, compile and run stays bounded.
inline constexpr size_t kMaxModuleTextBytes = size_t{1} << 20;
inline constexpr size_t kMaxProjectTextBytes = size_t{4} << 20;

// The editor's window: its caption is the host's name followed by this,
// its controls these (GetDlgItem); Close is IDCANCEL. Control+S in it
// saves as its Save button does.
inline constexpr char kEditorCaption[] = " Macro Editor";
inline constexpr int kEditorModules = 101;  // list box: project.module
inline constexpr int kEditorCode = 102;     // multi-line edit: the module's text
inline constexpr int kEditorSave = 103;     // button
inline constexpr int kEditorStatus = 104;   // label: the module shown, a save's outcome
// The macro dialog's list of project.module.procedure; Run is IDOK (also
// Return and a double click on an entry), Close IDCANCEL.
inline constexpr int kMacrosList = 111;

// A new runtime object; iid is one of its interfaces.
HRESULT CreateRuntime(REFIID iid, void** out);

// Makes the runtime and the storage object creatable by their class ids
// (CoCreateInstance) on a thread that called CoInitializeEx; cookies
// receives the two registrations for RevokeRuntimeClasses.
HRESULT RegisterRuntimeClasses(DWORD cookies[2]);
void RevokeRuntimeClasses(const DWORD cookies[2]);

}  // namespace compat_vba
