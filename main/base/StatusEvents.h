#pragma once
// The status happenings that the application posts to the STATus registers
// of every remote session (through the port manager's session hook,
// BrellEventHost.h). Any thread.

// OPERation MEASuring: set (25005) when a sweep starts, cleared (25020).
void PostMeasuringStatus(bool starting);
// QUEStionable REFerence: external reference input 2 (25137) or 1 (25138)
// unlocked; false posts nothing.
void PostRefUnlock2Event(bool unlocked);
void PostRefUnlock1Event(bool unlocked);
