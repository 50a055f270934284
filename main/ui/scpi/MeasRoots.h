#pragma once
// The creators of the SCPI roots that set up and run the measurements, as
// the program's registration hands them to the SCPI manager:
//
//   SENSe     per-mode measurement set-up, input attenuator, reference
//             oscillator, up/down converter, power correction
//   SOURce    the two DC source outputs and the automatic frequency
//             control
//   ABORt     stops the active measurement
//   INITiate  starts measurements once or continuously
//   TRIGger   the active measurement, trigger sources and software
//             triggers, *OPC synchronisation, averaging, the external
//             trigger input and the trigger output
//
// Thread: UI thread (the SCPI manager builds the tree there).
#include <memory>

class ScpiItem;

std::unique_ptr<ScpiItem> CreateScpiRoot_SENSe();
std::unique_ptr<ScpiItem> CreateScpiRoot_SOURce();
std::unique_ptr<ScpiItem> CreateScpiRoot_ABORt();
std::unique_ptr<ScpiItem> CreateScpiRoot_INITiate();
std::unique_ptr<ScpiItem> CreateScpiRoot_TRIGger();
