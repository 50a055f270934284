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
#include <optional>

class ScpiItem;

std::unique_ptr<ScpiItem> CreateScpiRoot_DISPlay();

namespace BrellDisp {

// Every instrument's sweep progress display (DISPlay:PROGress:STATe and
// the service switch DIAGnostic:MISC:UPRogress): set on each instrument in
// order; read from the first (nullopt without a measurement object).
void SetProgressDisplay(bool on);
std::optional<bool> ProgressDisplay();

}  // namespace BrellDisp
