#pragma once
// The start-up defaults that depend on an instrument's mode, given once
// by the registry's initialisation after the instruments exist.
//
// Thread: the UI thread.
namespace BrellInstr {

class IInstrument;

// FP: parameter and format per trace (0 and 3 frequency in Hz, 1 power in
// dBm, 2 current in A); TR: the wide trace in Hz and the narrow traces
// frequency in Hz, power in dBm, phase in degrees; both shown in a 2 x 2
// grid of views. Other modes: nothing.
void ApplyModeStartupDefaults(IInstrument& instr);

}  // namespace BrellInstr
