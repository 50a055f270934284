// The spur handling of the noise traces (PN, AM, BB), under the trace
// node: SPURious for the data trace, spurmemo for the memory trace.
//
//   SPURious:OMISsion, :POWer       the data trace's spur mode: omission
//                                   and power display exclude each other
//                                   (one on turns the other off; turning
//                                   off a switch that is off changes
//                                   nothing)
//   SPURious:THReshold:TABLe        the threshold bounds per X range, rows
//                                   (X start, lower, upper), a counted
//                                   table (CountedTable.h); answered as
//                                   given, used sorted by X start
//   SPURious:THReshold:LEVel:MINimum the level a spur's power must exceed
//   spurmemo:OMISsion, :POWer       the memory trace's spur mode; not in
//                                   the state, saved with the data arrays
//
// The settings live in the spur nodes of the trace's chain and are read
// back at every query. What differs between the modes is a row of
// kSpurModes.
#include <optional>
#include <string>
#include <vector>

#include "base/BrellModes.h"
#include "instr/InstrOffset.h"
#include "instr/chain/ProcChain.h"
#include "stx/string.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcNodes.h"
#include "ui/scpi/calc/CountedTable.h"
#include "ui/scpi/calc/SpurLevelEntry.h"

namespace BrellCalc {
namespace {

using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RealLeaf;
using Values = std::vector<double>;

struct SpurModeRow {
  inst_type type;
  // The minimum level's fixed unit; null: the trace's level unit, renewed
  // at every query and shown by the level's own entry.
  const char* minimumUnit;
};

constexpr SpurModeRow kSpurModes[] = {{inst_PN, "dBc"}, {inst_AM, "dBc"}, {inst_BB, nullptr}};

const SpurModeRow* SpurRowOf(inst_type type) {
  for (const SpurModeRow& row : kSpurModes)
    if (row.type == type) return &row;
  return nullptr;
}

CProcChainNoise* ChainOf(const ScpiItem& leaf, inst_type type) {
  auto* instr = dynamic_cast<BrellInstr::COffsetInstr*>(ModeInstrument(leaf, type));
  return instr ? &instr->NoiseChain() : nullptr;
}

// ---- the switches -------------------------------------------------------------------------

struct SpurSwitchRow {
  const char* name;
  const char* help;
  bool memory;
  void (CProcChainNoise::*set)(int trace, bool on);
  bool (CProcChainNoise::*get)(int trace);
};

constexpr SpurSwitchRow kDataSwitches[] = {
    {"OMISsion", "Spurious display omission ON/OFF", false, &CProcChainNoise::SetSpurOmission,
     &CProcChainNoise::IsSpurOmission},
    {"POWer", "Spurious display merging ON/OFF", false, &CProcChainNoise::SetSpurPowerMode,
     &CProcChainNoise::IsSpurPowerMode},
};
constexpr SpurSwitchRow kMemorySwitches[] = {
    {"OMISsion", "Spurious display omission ON/OFF for memory trace", true, &CProcChainNoise::SetMemoSpurOmission,
     &CProcChainNoise::IsMemoSpurOmission},
    {"POWer", "Spurious display merging ON/OFF for memory trace", true, &CProcChainNoise::SetMemoSpurPowerMode,
     &CProcChainNoise::IsMemoSpurPowerMode},
};

template <size_t N>
void AddSwitches(ScpiNode& node, inst_type type, const SpurSwitchRow (&rows)[N]) {
  for (const SpurSwitchRow& row : rows) {
    auto& leaf = node.Add<BoolLeaf>(
        row.name, LeafAttr{.description = row.help, .save = !row.memory}, false,
        [type, &row](ScpiItem& item, bool on) {
          if (CProcChainNoise* chain = ChainOf(item, type)) (chain->*row.set)(TraceIndex(item), on);
        },
        [type, &row](ScpiItem& item) -> std::optional<bool> {
          if (CProcChainNoise* chain = ChainOf(item, type)) return (chain->*row.get)(TraceIndex(item));
          return std::nullopt;
        });
    // The memory trace's settings travel with the data arrays.
    if (row.memory) leaf.SetDataArray(true);
  }
}

// ---- the threshold table ----------------------------------------------------------------

Values ThresholdTable(CInstrBase& i, int t) {
  return dynamic_cast<BrellInstr::COffsetInstr&>(i).NoiseChain().GetSpurThresholdTable(t);
}
void SetThresholdTable(CInstrBase& i, int t, const Values& v) {
  dynamic_cast<BrellInstr::COffsetInstr&>(i).NoiseChain().SetSpurThresholdTable(t, v);
}

// A grown table's new rows start at X 1e9, above every offset, so they
// bound no point until they are written.
constexpr CountedTableRow kThresholdTable = {
    "# of threshold segments", "Set/Get threshold table", "Clear threshold table",
    CProcChainNoise::kThresholdEntryValues, CProcChainNoise::kMaxThresholdEntries,
    "SPUR_THR_TABL_COUN", "_x3", {0, 2, 30}, {1e9, 1e9, 1e9}, true, &ThresholdTable, &SetThresholdTable, nullptr};

// ---- the minimum level ----------------------------------------------------------------------

void AddMinimumLevel(ScpiNode& level, const SpurModeRow& mode) {
  const inst_type type = mode.type;
  const bool ownUnit = !mode.minimumUnit;
  auto& minimum = level.Add<RealLeaf>(
      "MINimum", LeafAttr{.description = "Spurious minimum level definition", .label = "Minimum Spurious Level"},
      NumRange{-500, 500, -500, 1e-15, mode.minimumUnit},
      [type](ScpiItem& leaf, double v) {
        if (CProcChainNoise* chain = ChainOf(leaf, type)) chain->SetSpurMinLevel(TraceIndex(leaf), v);
      },
      [type, ownUnit](ScpiItem& leaf) -> std::optional<double> {
        CProcChainNoise* chain = ChainOf(leaf, type);
        if (!chain) return std::nullopt;
        if (ownUnit)
          static_cast<ScpiVar_REAL&>(leaf).SetUnit(SpurLevelUnit(InstrNameOf(leaf, type), TraceIndex(leaf)));
        return chain->GetSpurMinLevel(TraceIndex(leaf));
      });
  if (ownUnit) minimum.SetNumEntry(std::make_unique<SpurLevelEntry>(InstrNameOf(level, type), TraceIndex(level)));
}

}  // namespace

std::string SpurLevelUnit(const std::string& instrName, int trace) {
  CInstrBase* instr = InstrumentNamed(instrName);
  if (!instr) return {};
  return instr->GetTraceYUnit(trace) == "dBV/Hz" ? "dBV" : "dBm";
}

void AddSpurious(ScpiNode& trace, inst_type type) {
  const SpurModeRow* mode = SpurRowOf(type);
  if (!mode) return;
  trace.Add<FnNode>("SPURious", [type, mode](ScpiNode& spurious) {
    AddSwitches(spurious, type, kDataSwitches);
    spurious.Add<FnNode>("THReshold", [type, mode](ScpiNode& threshold) {
      threshold.Add<FnNode>("TABLe", [type](ScpiNode& table) { AddCountedTable(table, type, kThresholdTable); });
      threshold.Add<FnNode>("LEVel", [mode](ScpiNode& level) { AddMinimumLevel(level, *mode); });
    });
  });
  trace.Add<FnNode>("spurmemo", [type](ScpiNode& memo) { AddSwitches(memo, type, kMemorySwitches); });
}

}  // namespace BrellCalc
