#pragma once
// The status events the instrument posts to the STATus registers of every
// remote session (through the port manager, which hands each happening to
// every session's reporter). The sweep and reference-input events are in
// app/StatusEvents.h; these are the remaining instrument events and the
// user bits of OPERation:BIT12.
//
// Thread: any (the port manager serialises the broadcast). Nothing is
// posted before the port manager exists (no session could see it).

// QUEStionable:CURRent bit 0 (25076) and bit 1 (25077).
void PostDcControlOverloadEvent();
void PostDcPowerOverloadEvent();
// QUEStionable:PHASe bit 1, PLL frequency range over (25107).
void PostPllFreqRangeOverEvent();
// QUEStionable:REFerence bit 5, oven cold (25141).
void PostOvenColdEvent();
// QUEStionable:MISC bit 6, AFC out of loop (25127).
void PostAfcOutOfLoopEvent();
// QUEStionable:DCONverter bits 11, 12, 13 (25402, 25403, 25404).
void PostDcnvRefPllUnlockEvent();
void PostDcnvFanStopEvent();
void PostDcnvPowerFailEvent();
// OPERation:BIT12 condition bit n set (25031 + n) or cleared (25046 + n);
// nothing for n above 14.
void PostBit12Set(unsigned n);
void PostBit12Clear(unsigned n);
