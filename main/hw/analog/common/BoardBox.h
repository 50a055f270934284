#pragma once
// The message boxes of the analog hardware layer (a data fetch that
// failed, a table the board could not be given, a board that did not
// answer). They are shown as their callers ask, with one rule for the
// boxes that only tell (an OK button alone): while remote clients wait
// for the end of what runs (the session sync of TRIGger:SOPC holds their
// *OPC?, *OPC and *WAI), or when it is raised in the middle of a DSP
// command (whose modal loop would serve commands that wait for that one
// to end), such a box does not hold the operation that raised it. It is
// handed to the UI thread, which shows it once the operation has returned,
// and the operation goes on at once with the OK it would get; the sweep
// ends and the waiting clients are answered while the box waits for a
// person. A box like one handed on and not yet answered is not handed on
// again. Every other box (a question, or a box raised elsewhere while no
// remote client waits) is modal as the caller expects.
//
// Thread: any; a box handed on is shown on the UI thread.
#include <string>

#include "win/win.h"

namespace AnaHw {

int ShowBoardBox(const std::string& text, const char* caption, UINT type);

}  // namespace AnaHw
