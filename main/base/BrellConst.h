#pragma once
// Per-mode constants of the measurement types: numbers, names, instrument
// and trace counts, point limits, the x-axis range records of the offset
// modes (PN, AM, BB) and their selectable start and stop offsets. Everything
// else sizes its arrays, limits and presets from these functions, which read
// the mode rows of app/BrellModes.h. Any thread.
#include <vector>

enum inst_type {
  inst_FP = 0,  // frequency and power
  inst_PN = 1,  // phase noise
  inst_SP = 2,  // spectrum
  inst_TR = 3,  // transient
  inst_AM = 4,  // AM noise
  inst_BB = 5,  // baseband noise
  inst_ZZ = 6,  // user trace data, named "USER"
  inst_type_max = 7
};

namespace BrellConst {

// Preset, minimum, maximum and resolution (0 = none) of a setting, in Hz
// for the offset records.
struct RangeRec {
  double preset;
  double minimum;
  double maximum;
  double resolution;
};

// The SCPI mnemonic of the mode ("FP" ... "USER"); null for a bad type.
const char* InstTypeStr(int type);
// Per-type counts; a type outside 0..6 is a broken invariant and gives 0.
int GetMaxNumOfChan(int type);
int TraceCount(int type);
int MaxPoints(int type);
int DefaultPoints(int type);
// The largest trace count over all types (8).
int MaxTraceCount();
// Top frequency of the spectrum mode: 125 MHz on revision-B hardware.
double MaxSpFrequency();

// x-axis records: left edge (start), right edge (stop) and band (stop minus
// start). Each copies the record into rec and returns it.
RangeRec& GetPnLeftLimits(RangeRec& rec);
RangeRec& GetPnRightLimits(RangeRec& rec);
RangeRec& GetPnBandLimits(RangeRec& rec);
RangeRec& GetAmLeftLimits(RangeRec& rec);
RangeRec& GetAmRightLimits(RangeRec& rec);
RangeRec& GetAmBandLimits(RangeRec& rec);
RangeRec& GetBbLeftLimits(RangeRec& rec);
RangeRec& GetBbRightLimits(RangeRec& rec);
RangeRec& GetBbBandLimits(RangeRec& rec);

// Selectable sweep start and stop offsets (Hz, ascending).
std::vector<double> GetStartOffsetList();
std::vector<double> GetStartOffsetList10();
std::vector<double> GetStopOffsetList();
std::vector<double> GetAmStartOffsetList();
std::vector<double> GetAmStartOffsetList10();
std::vector<double> GetAmStopOffsetList();

}  // namespace BrellConst
