// The hand-made entries of the IEEE 488.2 common commands.
#include "autogen/common_commands.h"

#include "autogen/leaf_engine.h"
#include "autogen/parser_table.h"
#include "kpx/opcgate.h"
#include "kpx/rlock.h"
#include "stx/assert.h"

namespace autogen {
namespace {

Kpx_Happening QUER_SCPI_IEEE4882_IDN(Scpi_Handle* handle_scpi, const Se_SubopcodeInfo* subop, Kpx_Block* resp1data) {
  return Query(handle_scpi, subop, ":IEEE4882:IDN", {}, {CountedText(resp1data)});
}

Kpx_Happening QUER_SCPI_IEEE4882_OPT(Scpi_Handle* handle_scpi, const Se_SubopcodeInfo* subop, Kpx_Block* resp1data) {
  return Query(handle_scpi, subop, ":IEEE4882:OPT", {}, {CountedText(resp1data)});
}

// *TRG itself runs nothing: -98 makes the parser run "_TRG" in its place.
Kpx_Happening UnsupportedLeaf(Scpi_Handle*, const Se_SubopcodeInfo*) { return hap_runTrigger; }

Kpx_Happening COMM_SCPI_IEEE4882_TRG(Scpi_Handle* handle_scpi, const Se_SubopcodeInfo* subop) {
  return Command(handle_scpi, subop, "IEEE4882:TRG", {});
}

Kpx_Happening COMM_SCPI_IEEE4882_OPC(Scpi_Handle* handle_scpi, const Se_SubopcodeInfo* subop) {
  if (ScpiGateHolds(handle_scpi)) {
    ScpiGateArm(handle_scpi);
    return hap_success;
  }
  return Command(handle_scpi, subop, "IEEE4882:OPC", {});
}

Kpx_Happening QUER_SCPI_IEEE4882_OPC(Scpi_Handle* handle_scpi, const Se_SubopcodeInfo* subop, Kpx_Int32* resp1data) {
  return Query(handle_scpi, subop, "IEEE4882:OPC", {}, {Completion(resp1data)});
}

Kpx_Happening COMM_SCPI_IEEE4882_WAI(Scpi_Handle* handle_scpi, const Se_SubopcodeInfo* subop) {
  return Command(handle_scpi, subop, "IEEE4882:WAI", {});
}

// Waits for operation complete when the gate holds the session, without
// the command lock: the lock list of the call's handler record is released
// for the wait and taken again before the command goes on (the evaluator
// releases it after the handler as usual). 0 to go on, or the happening
// that ended the wait.
Kpx_Happening WaitWhenGated(Kpx_Module* const* ports, const Se_CallRecord* call) {
  Scpi_Handle* session = detail::SessionOf(ports);
  if (!session || !call || !call->opcode || !ScpiGateHolds(session)) return hap_success;
  auto* rlock = dynamic_cast<Rlock_Module*>(ports[kRlockPort]);
  const Se_HandlerRecord* record = call->query ? call->opcode->query : call->opcode->set;
  const Rlock_List* locks = record ? record->locks : nullptr;
  const bool held = rlock && locks && locks->count > 0;
  if (held) rlock->UnlockList(locks);
  const Kpx_Happening waited = ScpiGateWait(session);
  // The evaluator must not release a lock that could not be taken again.
  if (held && !STX_VERIFY(rlock->LockList(locks) == hap_success)) return hap_keepLock;
  return waited;
}

}  // namespace

Kpx_Happening IdnEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept {
  return LeafEntry<&QUER_SCPI_IEEE4882_IDN>(istate, ports, call, results);
}

Kpx_Happening OptEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept {
  return LeafEntry<&QUER_SCPI_IEEE4882_OPT>(istate, ports, call, results);
}

Kpx_Happening TrgEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept {
  return LeafEntry<&UnsupportedLeaf>(istate, ports, call, results);
}

Kpx_Happening GroupTriggerEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                                Kpx_Value* const* results) noexcept {
  return LeafEntry<&COMM_SCPI_IEEE4882_TRG>(istate, ports, call, results);
}

Kpx_Happening OpcEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept {
  return LeafEntry<&COMM_SCPI_IEEE4882_OPC>(istate, ports, call, results);
}

Kpx_Happening OpcQueryEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                            Kpx_Value* const* results) noexcept {
  if (const Kpx_Happening waited = WaitWhenGated(ports, call)) return waited;
  return LeafEntry<&QUER_SCPI_IEEE4882_OPC>(istate, ports, call, results);
}

Kpx_Happening WaiEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept {
  if (const Kpx_Happening waited = WaitWhenGated(ports, call)) return waited;
  return LeafEntry<&COMM_SCPI_IEEE4882_WAI>(istate, ports, call, results);
}

}  // namespace autogen
