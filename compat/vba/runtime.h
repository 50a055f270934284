#pragma once
// The macro runtime of our own, behind the interfaces of apc.h: one
// runtime object (IApcRuntime with its component manager and project
// collection) whose projects hold standard modules and run them with the
// interpreter, and the storage object (storage.h). There is no editor
// window and no class module or form.
//
// Macro code runs on the thread that calls IApcProject::Run, inside the
// call: a message box runs a loop that the host's site provides (or a
// plain one without a site), DoEvents dispatches what waits in the
// thread's queue. A Break (VK_CANCEL through keybd_event, from any thread)
// or EndRunningCode ends running code at its next statement. Code that
// does not yield for 20 ms still lets the messages other threads send to
// its thread run at a statement's start, and again every 20 ms (the SCPI
// executor's commands of the remote ports, their device clears), so the
// ports keep being answered and can stop it; code that yields more often
// serves them only where it yields.
//
// Thread: the UI thread, except where a function says otherwise.
#include <cstddef>

#include "vba/apc.h"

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

// A new runtime object; iid is one of its interfaces.
HRESULT CreateRuntime(REFIID iid, void** out);

// Makes the runtime and the storage object creatable by their class ids
// (CoCreateInstance) on a thread that called CoInitializeEx; cookies
// receives the two registrations for RevokeRuntimeClasses.
HRESULT RegisterRuntimeClasses(DWORD cookies[2]);
void RevokeRuntimeClasses(const DWORD cookies[2]);

}  // namespace compat_vba
