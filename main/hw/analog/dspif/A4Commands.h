#pragma once
// What both sides of the A4 board's commands share beyond their words
// (a4_dsp_commands.tsv, which also gives the command numbers, A4DspIds.h):
// the sizes of the tables the commands carry.
//
// Thread: constants only.
#include "hw/analog/dspif/A4DspIds.h"

namespace AnaHw::A4 {

// Sizes the two sides agree on: rows of the PFD table, ALC calibration
// levels, configuration values, registers by index, EEPROM words.
inline constexpr int kPfdRows = 64;
inline constexpr int kAlcLevels = 10;
inline constexpr int kConfigValues = 14;
inline constexpr int kRegisterCount = 28;
inline constexpr int kEepromWords = 1024;

}  // namespace AnaHw::A4
