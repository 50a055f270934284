#pragma once
// The pieces of the SENSe mode nodes that several modes share, written
// once: averaging, the offset sweep's listed ends, the point count with
// its size variables, the band leaves (the analyzer's own bands or the
// downconverter's, by the input band code), the downconverter's nominal
// frequency and carrier search, and the mode builders of the SENSe root.
//
// Thread: the UI thread.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"

class CInstrBase;
class ScpiNode;
struct HICON__;

namespace BrellScpiMeas {

// An Update that reads the leaf's instrument, of type Instr, with get;
// nothing without one.
template <class Instr, class Get>
auto ReadInstr(Get get) {
  return [get](ScpiItem& leaf) -> std::optional<decltype(get(std::declval<Instr&>()))> {
    auto* instr = dynamic_cast<Instr*>(InstrumentOf(leaf));
    if (!instr) return std::nullopt;
    return get(*instr);
  };
}

// AVERage with CLEar, STATe, COUNt and curcount; more adds the mode's own
// averaging leaves after STATe.
void AddAverage(ScpiNode& node, const std::function<void(ScpiNode&)>& more = {});

// FREQuency with the listed offsets STARt (1 to 1000 Hz) and STOP and the
// ends annotation leaf.
void AddOffsetFrequency(ScpiNode& node, std::vector<double> stops, double stopDefault);

// The annotation leaf "ends" of a range node and the set of it by the
// range leaves: ON after a start or stop, OFF after a centre or span.
void AddRangeEnds(ScpiNode& range, bool initial);
void SetRangeEnds(ScpiItem& rangeLeaf, bool on);

// SWEep:POINts (query only) answering the instrument's points, registered
// under sizeName(n) for the trace arrays.
IntLeaf& AddSweepPoints(ModeNode& node, const NumRange& range, std::string (*sizeName)(int n));

// Whether the input band code (0 to 8) selects the analyzer's own input:
// codes 0, 1 and 8; every other code is the downconverter's input.
bool OwnInput();

// A band leaf: set gets the index of the chosen mnemonic and whether the
// analyzer's own input is in use; get answers the index of the mnemonic
// the instrument's band stands for, or -1 for a band it cannot hold.
struct BandRules {
  void (*set)(CInstrBase& instr, bool own, long index);
  long (*get)(CInstrBase& instr, bool own);
};
EnumLeaf& AddBandLeaf(ScpiNode& node, const char* name, const LeafAttr& attr, const char* choices,
                      const char* initial, const char* labels, BandRules rules);

// DCONverter with the nominal FREQuency and SSEarch:EXECute.
void AddDownconverter(ModeNode& node);


// The mode nodes' builders.
void BuildSenseSp(ModeNode& node);
void BuildSenseFp(ModeNode& node);
void BuildSenseTr(ModeNode& node);

// SENSe:DCONverter, the external downconverter's settings.
void AddSenseDownconverter(ScpiNode& sense);

}  // namespace BrellScpiMeas
