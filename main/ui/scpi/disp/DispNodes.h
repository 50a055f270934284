#pragma once
// The parts of the DISPlay tree that the root adds (library internal).
// Each child node of the root is filled by one function here, so that a
// child's leaves are written in its own place.
//
// Thread: the UI thread (the tree).
#include <string>

#include "ScpiMgr/ScpiItem.h"

namespace BrellScpiMeas {
class ModeNode;
}

namespace BrellDisp {

// DISPlay:<mode><n> of every mode: the measurement window.
void BuildModeWindow(BrellScpiMeas::ModeNode& window);
// STATe of a window node (every mode's): shows or hides the window.
void AddWindowState(ScpiNode& window);

// DISPlay:WINDow (the active window).
void BuildWindow(ScpiNode& node);
// DISPlay:UPDate, PROGress, SKEY, ECHO, MESSage.
void BuildUpdate(ScpiNode& node);
void BuildProgress(ScpiNode& node);
void BuildSkey(ScpiNode& node);
void BuildEcho(ScpiNode& node);
void BuildMessage(ScpiNode& node);

// The colour that a node below DISPlay:COLor<k> stands for; the set is
// k - 1, the trace, graticule or limit the suffix of its own ancestor.
enum class ColorTarget { TraceData, TraceMemory, Graticule, Limit, Back };
// The value leaves of one colour node (DISPlay:COLor<k>:TRACe<t>:DATA ...).
void BuildColorValue(ScpiNode& node, ColorTarget target);

// The instrument name of the measurement view's active window ("PN1");
// without a view, the measurement object's; empty without either.
std::string ActiveWindowName();

// DISPlay:reorder: lays the shown windows out (in the order PN, SP, FP,
// TR, AM, BB, USER) and keeps the active one active; error 60 when no
// window is shown.
void ReorderWindows(ScpiItem& reorder);

}  // namespace BrellDisp
