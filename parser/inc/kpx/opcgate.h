#pragma once
// The operation-complete gate as the *OPC, *OPC? and *WAI handlers see it.
// The port manager keeps the gate (ScpiSessionNotify: 30001 closes it while
// the instrument is busy, 30002 opens it and delivers a pending *OPC, 30003
// opens it and drops a pending *OPC) and the session sync flag
// (:TRIGger:SOPC). With the flag set, and for a command that did not come
// from the STRING port, *OPC arms the gate instead of completing at once,
// and *OPC? and *WAI wait for the gate before they complete.
//
// Thread: the handlers run on their session's worker thread, under the
// command lock ("default" resource of "rlock").
#include "kpx/happening.h"

class Scpi_Parser;
using Scpi_Handle = Scpi_Parser;

// Waits until the gate is open. The command lock of the session whose
// parser is `handle` is given up while waiting (other sessions and the
// STRING port go on) and taken again before returning. Returns 0 when the
// operation is complete, hap_deviceClear when a device clear of that
// session ended the wait, hap_endOfFile when the session was closed; the
// handler returns that value, which queues no error and writes no response.
Kpx_Happening ScpiOpcWait(Scpi_Handle* handle);

// *OPC under session sync: with the gate open, operation complete (30004)
// goes to every session at once; otherwise it is delivered when 30002 opens
// the gate.
void ScpiOpcArm(Scpi_Handle* handle);

// The session sync flag (ScpiSetSessionSync, ScpiSessionSyncEnabled).
bool ScpiOpcSyncFlag();
