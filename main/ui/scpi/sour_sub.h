#pragma once
// The automatic frequency control's commands below
// SOURce:VOLTage:CONTrol: its settings in the global AFC record and a
// command that runs it once.
//
// Thread: UI thread.
class ScpiNode;

namespace BrellScpiMeas {

void AddAutomaticFrequencyControl(ScpiNode& control);

}  // namespace BrellScpiMeas
