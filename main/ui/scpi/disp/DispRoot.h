#pragma once
// The DISPlay root: the measurement windows (one node per instrument of
// every mode, DISP:PN and DISP:PN1 the same node, "instr" the active
// window's), the view's maximize, display updating, the next window, the
// status-line clock, the colour sets (IMAGe, COLor1 and COLor2), the
// window order (WINDow:ACTive, reorder), and the echo, message, progress
// and soft-key areas.
//
// Thread: the UI thread (the SCPI manager builds the tree there).
#include <memory>

class ScpiItem;

std::unique_ptr<ScpiItem> CreateScpiRoot_DISPlay();
