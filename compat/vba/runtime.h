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
// or EndRunningCode ends running code at its next statement.
//
// Thread: the UI thread, except where a function says otherwise.
#include "vba/apc.h"

namespace compat_vba {

// The runtime's version text.
inline constexpr char kRuntimeVersion[] = "Torva macro interpreter 1.0";

// A new runtime object; iid is one of its interfaces.
HRESULT CreateRuntime(REFIID iid, void** out);

// Makes the runtime and the storage object creatable by their class ids
// (CoCreateInstance) on a thread that called CoInitializeEx; cookies
// receives the two registrations for RevokeRuntimeClasses.
HRESULT RegisterRuntimeClasses(DWORD cookies[2]);
void RevokeRuntimeClasses(const DWORD cookies[2]);

}  // namespace compat_vba
