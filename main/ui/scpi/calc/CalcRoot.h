#pragma once
// The CALCulate root: one node per measurement mode (PN, SP, FP, TR, AM,
// BB, USER; CALC:PN and CALC:PN1 are the same node), each with ALLTrace,
// TRACe1..<the mode's traces> and the mode's measurement data, and the
// alias "instr" for the mode of the active window.
//
// Thread: the UI thread (the SCPI manager builds the tree there).
#include <memory>

class ScpiItem;

std::unique_ptr<ScpiItem> CreateScpiRoot_CALCulate();
