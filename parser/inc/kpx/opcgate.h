#pragma once
// The operation-complete gate as the handlers of *OPC, *OPC? and *WAI use
// it. A session's gate is carried by its evaluator (Semeval::SetOpcGate):
// the port that owns the session puts its own there, so a handler that
// knows only its session reaches the port manager that session belongs to.
// A session without a gate (a parser stack of a test, a generator) answers
// as if session sync were off, and the handlers run the three commands on
// the tree at once.
//
// What the handlers do with it: with session sync on and a command from a
// remote session, *OPC arms the report instead of running the tree's OPC,
// and *OPC? and *WAI wait before they run theirs. They call the wait after
// releasing the command lock (the evaluator's "default" lock), so other
// ports keep running while one waits.
//
// Thread: called on the port worker threads, several sessions at a time;
// every operation must be safe for that and must not throw.
#include "kpx/happening.h"

class Scpi_Parser;

class Scpi_OpcGate {
 public:
  // The session-sync flag that ":TRIGger:SOPC" sets and clears.
  virtual bool SessionSyncEnabled() const = 0;
  // True for the session of a remote-control port; false for the internal
  // string port (automation Parse and macros run on the UI thread, which
  // must never wait for an event only it can signal).
  virtual bool IsRemoteSession() const = 0;
  // Posts operation complete (30004) to every session at once when the
  // gate is open, else marks it pending for the next opening with a pending
  // delivery.
  virtual void ArmOperationComplete() = 0;
  // Blocks the session's worker thread until the operation-complete event
  // is signalled (0), the session receives a device clear (hap_deviceClear)
  // or the session closes (hap_endOfFile), whichever comes first. The
  // device clear and the close must wake the waiter from another thread:
  // the session's own parser is blocked here and reads nothing.
  virtual Kpx_Happening WaitOperationComplete() = 0;

 protected:
  ~Scpi_OpcGate() = default;
};

// The gate of the session (its evaluator's); null for none.
Scpi_OpcGate* ScpiGateOf(const Scpi_Parser* session);

// True when the gate holds the session's *OPC, *OPC? and *WAI: session
// sync on, and a remote session.
inline bool ScpiGateHolds(const Scpi_Parser* session) {
  const Scpi_OpcGate* gate = ScpiGateOf(session);
  return gate && gate->SessionSyncEnabled() && gate->IsRemoteSession();
}
inline void ScpiGateArm(const Scpi_Parser* session) {
  if (Scpi_OpcGate* gate = ScpiGateOf(session)) gate->ArmOperationComplete();
}
// Without a gate there is nothing to wait for: 0 at once.
inline Kpx_Happening ScpiGateWait(const Scpi_Parser* session) {
  Scpi_OpcGate* gate = ScpiGateOf(session);
  return gate ? gate->WaitOperationComplete() : hap_success;
}
