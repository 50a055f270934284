#pragma once
// The port manager's operation-complete gate as the handlers of *OPC, *OPC?
// and *WAI use it. The port manager fills the hooks once at start-up
// (ScpiSetOpcGate) and empties them before it goes; until then the
// functions below answer as if session sync were off, and the handlers run
// the three commands on the tree at once.
//
// What the handlers do with it: with session sync on and a command from a
// remote session, *OPC arms the report instead of running the tree's OPC,
// and *OPC? and *WAI wait before they run theirs. They call the wait after
// releasing the command lock (the evaluator's "default" lock), so other
// ports keep running while one waits.
//
// Thread: the hooks are called on port worker threads, several at a time;
// each must be safe for that and must not throw.
#include <atomic>

#include "kpx/happening.h"

class Scpi_Parser;

struct Scpi_OpcGate {
  // The session-sync flag that ":TRIGger:SOPC" sets and clears.
  bool (*sessionSyncEnabled)();
  // True for the session of a remote-control port; false for the internal
  // string port (automation Parse and macros run on the UI thread, which
  // must never wait for an event only it can signal).
  bool (*isRemoteSession)(const Scpi_Parser* session);
  // Under the manager's lock: posts operation complete (30004) to every
  // port at once when the gate is open, else marks it pending for the next
  // opening with a pending delivery.
  void (*armOperationComplete)();
  // Blocks the session's worker thread until the operation-complete event
  // is signalled (0), the session receives a device clear (hap_deviceClear)
  // or the session closes (hap_endOfFile), whichever comes first. The
  // device clear and the close must wake the waiter from another thread:
  // the session's own parser is blocked here and reads nothing.
  Kpx_Happening (*waitOperationComplete)(const Scpi_Parser* session);
};

inline std::atomic<const Scpi_OpcGate*>& ScpiOpcGateCell() {
  static std::atomic<const Scpi_OpcGate*> cell{nullptr};
  return cell;
}

// Installs the gate (null removes it). The gate must outlive every session.
inline void ScpiSetOpcGate(const Scpi_OpcGate* gate) { ScpiOpcGateCell().store(gate, std::memory_order_release); }

inline bool ScpiGateSyncEnabled() {
  const Scpi_OpcGate* g = ScpiOpcGateCell().load(std::memory_order_acquire);
  return g && g->sessionSyncEnabled && g->sessionSyncEnabled();
}
inline bool ScpiGateIsRemote(const Scpi_Parser* session) {
  const Scpi_OpcGate* g = ScpiOpcGateCell().load(std::memory_order_acquire);
  return g && g->isRemoteSession && g->isRemoteSession(session);
}
inline void ScpiGateArm() {
  const Scpi_OpcGate* g = ScpiOpcGateCell().load(std::memory_order_acquire);
  if (g && g->armOperationComplete) g->armOperationComplete();
}
// Without a gate there is nothing to wait for: 0 at once.
inline Kpx_Happening ScpiGateWait(const Scpi_Parser* session) {
  const Scpi_OpcGate* g = ScpiOpcGateCell().load(std::memory_order_acquire);
  return g && g->waitOperationComplete ? g->waitOperationComplete(session) : hap_success;
}
