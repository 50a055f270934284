// SERVice:AM: the AM-noise measurement's calibration switches, detector,
// FFT window and spur definition, the stimulus calibration of the fast
// segment table, the IF frequencies, delta frequencies and polarities per
// IF and IF band, the detector offset adjustment and the AM downconverter
// sub-band table. What AM shares with PN is not held twice: links reach
// the PN subtree's nodes.
#include <array>
#include <string>

#include "hw/analog/IMeasCtrl.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/ModeLeaves.h"
#include "ui/scpi/diag/diag_pnfamily.h"

namespace BrellDiag {
namespace {
namespace am {

// ---- calibration switches --------------------------------------------------

struct CalSwitch {
  const char* name;
  const char* description;
  AnaHw::Status (IMeasCtrl::*set)(bool);
  AnaHw::Status (IMeasCtrl::*get)(bool*);
};

constexpr CalSwitch kCalCn{"CALCn", "C/N Cal", &IMeasCtrl::SetAmCalCn, &IMeasCtrl::GetAmCalCn};
// In the order the node lists them, after DETector.
constexpr std::array<CalSwitch, 4> kCalFilters = {{
    {"CFBPf", "FIR BPF Filter Cal", &IMeasCtrl::SetAmCalBpf, &IMeasCtrl::GetAmCalBpf},
    {"CFLPf", "FIR LPF Filter Cal", &IMeasCtrl::SetAmCalLpf, &IMeasCtrl::GetAmCalLpf},
    {"CFLat", "IF Flatness Cal", &IMeasCtrl::SetAmCalFlat, &IMeasCtrl::GetAmCalFlat},
    {"CDET", "Digital detector gain Cal", &IMeasCtrl::SetAmCalDet, &IMeasCtrl::GetAmCalDet},
}};

Row CalSwitchRow(const CalSwitch& row) {
  return Leaf(row.name, Bool({.description = row.description}, true, Sets(Meas, row.set), Gets(Meas, row.get)));
}

// ---- IF bands ----------------------------------------------------------------

// An IF band and its number of frequency and delta entries; a band of one
// entry has single leaves (FREQ, DELTa), the others numbered ones.
struct IfBand {
  int band;
  int entries;
};
constexpr std::array<IfBand, 4> kIfBands = {{{1, 1}, {2, 4}, {3, 6}, {4, 2}}};
constexpr int kIfCount = 2;

constexpr NumRange kIfFrequency{1e6, 100e6, 0, 0, "Hz"};
constexpr NumRange kIfDelta{-10e6, 10e6, 0, 0, "Hz"};
constexpr std::array<ChoiceCode, 2> kPolarity = {{{"POSitive", 1}, {"NEGative", -1}}};

// Where an IF entry goes: IF index, band index and entry index, from 0.
struct IfEntry {
  int ifIndex;
  int bandIndex;
  int entry;
};

std::unique_ptr<ScpiItem> IfFrequency(IfEntry at) {
  return Real({.description = "IF frequency"}, kIfFrequency,
              Sets(Meas, &IMeasCtrl::SetAmIfFreq, at.ifIndex, at.bandIndex, at.entry, kValue),
              Gets(Meas, &IMeasCtrl::GetAmIfFreq, at.ifIndex, at.bandIndex, at.entry, kValue));
}

std::unique_ptr<ScpiItem> IfDelta(IfEntry at, const char* description) {
  return Real({.description = description}, kIfDelta,
              Sets(Meas, &IMeasCtrl::SetAmIfDelta, at.ifIndex, at.bandIndex, at.entry, kValue),
              Gets(Meas, &IMeasCtrl::GetAmIfDelta, at.ifIndex, at.bandIndex, at.entry, kValue));
}

// No choice at start; a polarity read back above 0 is POSitive, any other
// NEGative.
std::unique_ptr<ScpiItem> IfPolarity(IfEntry at) {
  return CodeEnum(
      {.attr = {.description = "IF polarity"},
       .table = kPolarity,
       .set = Sets(Meas, &IMeasCtrl::SetAmIfPolarity, at.ifIndex, at.bandIndex, kValue),
       .get =
           [at](ScpiItem& leaf, int* sign) {
             Call(leaf, Meas, &IMeasCtrl::GetAmIfPolarity, at.ifIndex, at.bandIndex, sign);
             *sign = *sign > 0 ? 1 : -1;
           }});
}

std::unique_ptr<ScpiItem> BandNode(int ifIndex, const IfBand& band) {
  const int b = band.band - 1;
  RowList rows;
  if (band.entries == 1) {
    rows.push_back(Leaf("FREQ", IfFrequency({ifIndex, b, 0})));
    rows.push_back(Leaf("DELTa", IfDelta({ifIndex, b, 0}, "IF delta frequency (1st and 2nd sweep)")));
  } else {
    rows.push_back(Family("FREQ", band.entries, [ifIndex, b](int k) { return IfFrequency({ifIndex, b, k - 1}); }));
    rows.push_back(Family("DELTa", band.entries, [ifIndex, b](int k) {
      return IfDelta({ifIndex, b, k - 1}, "IF delta frequency  (1st and 2nd sweep)");
    }));
  }
  rows.push_back(Leaf("POLarity", IfPolarity({ifIndex, b, 0})));
  return Node(std::move(rows));
}

std::unique_ptr<ScpiItem> IfNode(int ifIndex) {
  RowList rows;
  for (const IfBand& band : kIfBands) rows.push_back(Leaf("BAND" + std::to_string(band.band), BandNode(ifIndex, band)));
  return Node(std::move(rows));
}

// ---- detector offset -----------------------------------------------------------

// The PN service value that switches the detector offset adjustment.
constexpr int kDetectorOffsetValue = 15;

std::unique_ptr<ScpiItem> DetectorOffset() {
  return Node(Leaf("STATe", Bool({.description = "Detector Offset Adjust ON/OFF."}, false,
                                 Sets(Meas, &IMeasCtrl::SetPnServiceValue, kDetectorOffsetValue, kValue),
                                 Reads(Meas, &IMeasCtrl::GetPnServiceValue, kDetectorOffsetValue, kValue))));
}

// ---- links into PN -----------------------------------------------------------

// A child that is the PN service node of that path.
struct PnLinkRow {
  const char* name;
  const char* path;
};
constexpr PnLinkRow kCorrelation{"CORRelation", "DIAG:SERV:PN:CORR"};
// After the IF bands.
constexpr std::array<PnLinkRow, 4> kLoopLinks = {{
    {"FLL", "DIAG:SERV:PN:FLL"},
    {"DBFS", "DIAG:SERV:PN:DBFS"},
    {"MSCale", "DIAG:SERV:PN:MSC"},
    {"GOFS", "DIAG:SERV:PN:GOFS"},
}};
// After the detector offset.
constexpr std::array<PnLinkRow, 4> kFmLinks = {{
    {"IFGain", "DIAG:SERV:PN:FM:IFG"},
    {"IFCarrier", "DIAG:SERV:PN:FM:IFC"},
    {"DBPF", "DIAG:SERV:PN:FM:DBPF"},
    {"DLPF", "DIAG:SERV:PN:FM:DLPF"},
}};

Row LinkRow(const PnLinkRow& row) { return Leaf(row.name, PnLink(row.path)); }

}  // namespace am
}  // namespace

void BuildAm(ScpiNode& node) {
  using namespace am;
  RowList rows;
  rows.push_back(CalSwitchRow(kCalCn));
  rows.push_back(Leaf("DETector", DetectorLeaf(kAmFamily)));
  for (const CalSwitch& row : kCalFilters) rows.push_back(CalSwitchRow(row));
  rows.push_back(Leaf("WINDow", WindowLeaf(kAmFamily)));
  rows.push_back(Leaf("SPURs", Node(SpurRows(kAmFamily))));
  rows.push_back(LinkRow(kCorrelation));
  rows.push_back(Leaf("CALDisp", CalDispLeaf(&IMeasCtrl::SetAmCalDisp, &IMeasCtrl::GetAmCalDisp)));
  rows.push_back(Family("IF", kIfCount, [](int n) { return IfNode(n - 1); }));
  for (const PnLinkRow& row : kLoopLinks) rows.push_back(LinkRow(row));
  rows.push_back(Leaf("DOFSet", DetectorOffset()));
  for (const PnLinkRow& row : kFmLinks) rows.push_back(LinkRow(row));
  rows.push_back(Leaf("DCONverter", Node(SubbandRows(kAmSubbands))));
  AddRows(node, std::move(rows));
}

}  // namespace BrellDiag
