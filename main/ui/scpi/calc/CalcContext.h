#pragma once
// How a CALCulate leaf finds what it acts on. No leaf keeps a pointer: at
// every Apply and Update it takes the instance number of its mode node and
// the suffix of its TRACe ancestor and looks the instrument up again in the
// registry's measurement object, so a change made by another front end is
// always seen.
//
// Thread: the UI thread (the tree).
#include <cstddef>
#include <string>

#include "base/BrellConst.h"

class CInstrBase;
class ScpiItem;

namespace BrellCalc {

// Instrument n of the mode, n the instance number of the mode node above
// item. Null without a registry (tests of the tree alone) or without that
// instrument: the leaves then keep their own value and touch nothing.
CInstrBase* ModeInstrument(const ScpiItem& item, inst_type type);
// Instrument n (1-based) of the mode; null as above.
CInstrBase* InstrumentOf(inst_type type, int n);
// The instrument's name as the tree spells its mode node ("PN1").
std::string InstrNameOf(const ScpiItem& item, inst_type type);
// The instrument of that full name ("PN1"); null as above.
CInstrBase* InstrumentNamed(const std::string& name);
// The 0-based index of the TRACe ancestor.
int TraceIndex(const ScpiItem& item);
// A set brought count values where the instrument holds points: the size
// variable and the instrument disagree, and the command fails with -200
// instead of handing the instrument a list of the wrong length.
void RequireCount(size_t count, int points);

}  // namespace BrellCalc
