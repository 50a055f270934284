#pragma once
// The automatic frequency control's commands below
// SOURce:VOLTage:CONTrol: its settings in the global AFC record and a
// command that runs it once; and the FP node's voltage sweep.
//
// Thread: UI thread.
class ScpiNode;

namespace BrellScpiMeas {

void AddAutomaticFrequencyControl(ScpiNode& control);

class ModeNode;
// SOURce:FP<n>: the FP instrument's voltage sweep (sour_fp.cpp).
void BuildSourceFp(ModeNode& node);

}  // namespace BrellScpiMeas
