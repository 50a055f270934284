#pragma once
// The entries of the IEEE 488.2 common commands that are not plain leaves:
//
//   *IDN?, *OPT?  query ":IEEE4882:IDN" / ":IEEE4882:OPT" and store the text
//                 as counted text in the block fields (count without the
//                 NUL, the copy with it);
//   *TRG          answers -98 at once: the parser then runs "_TRG" instead;
//   _TRG          the group-execute-trigger entry: sends "IEEE4882:TRG";
//   *OPC          with session sync on (":TRIGger:SOPC") and a remote
//                 session, arms the operation-complete report and sends
//                 nothing; otherwise sends "IEEE4882:OPC";
//   *OPC?, *WAI   with session sync on and a remote session, first wait for
//                 operation complete, then query "IEEE4882:OPC" (1 when the
//                 tree answers nothing) or send "IEEE4882:WAI".
//
// The wait goes through the port manager's gate (kpx/opcgate.h). It never
// holds the command lock: the entry releases the lock list of its handler
// record before it waits and takes it again afterwards, so other ports go
// on working, including whatever completes the operation. A wait ended by a
// device clear or by the session closing returns that happening
// (hap_deviceClear, hap_endOfFile) and sends nothing; the parser queues no
// error for either and gives the unit no response.
//
// Thread: the calling port's worker thread.
#include "kpx/evaluator.h"

namespace autogen {

Kpx_Happening IdnEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept;
Kpx_Happening OptEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept;
Kpx_Happening TrgEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept;
Kpx_Happening GroupTriggerEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                                Kpx_Value* const* results) noexcept;
Kpx_Happening OpcEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept;
Kpx_Happening OpcQueryEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                            Kpx_Value* const* results) noexcept;
Kpx_Happening WaiEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                       Kpx_Value* const* results) noexcept;

}  // namespace autogen
