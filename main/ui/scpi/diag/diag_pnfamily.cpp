// The service leaves the noise modes share: detector, window, spur
// definition over a row per mode, the sub-band tables over a row per
// table, and the links into the PN subtree.
#include "ui/scpi/diag/diag_pnfamily.h"

#include <array>
#include <string>
#include <utility>

#include "hw/analog/IMeasCtrl.h"
#include "instr/InstrOffset.h"
#include "instr/Meas.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/ModeLeaves.h"

namespace BrellDiag {
namespace {
namespace family {

// Supplies the leaves that several noise modes have in common, with a mode row saying which
// instruments are meant. A leaf's write goes through SetAll and ForEachInstrument to every
// instrument found for the mode, and its read through GetFirst to the first one. An InstrSetting
// carries the matching pair of accessors between them, so a new setting needs no new loop. The
// sub-band leaves bypass the instruments and address the controller by table and entry.
constexpr std::array<ChoiceCode, 4> kDetectors = {{{"AAVerage", 2}, {"POSitive", 0}, {"SAMPle", 1}, {"PPOWer", 3}}};

constexpr const char* kSpurDescription = "for spurious definition";
// Chain trace 0: the mode's first trace.
constexpr int kSpurTrace = 0;

BrellInstr::COffsetInstr* InstrumentAt(CMeas& meas, inst_type type, int index) {
  // Names count from 1 while the index counts from 0, so index 0 looks up the type's name followed
  // by "1".
  const std::string name = std::string(BrellConst::InstTypeStr(type)) + std::to_string(index + 1);
  // Null both when no instrument has the name and when the one found is not a COffsetInstr, so
  // callers need a single test.
  return dynamic_cast<BrellInstr::COffsetInstr*>(meas.FindInstr(name));
}

// A setting of the mode's instruments: set writes every one, get reads the
// first into *value (nothing without one: the leaf keeps its value).
template <class Value>
struct InstrSetting {
  // A plain function pointer, so lambdas given here cannot capture. In return a setting can be a
  // constant and is cheap to copy into the leaves.
  void (*set)(BrellInstr::COffsetInstr& instr, Value value);
  Value (*get)(BrellInstr::COffsetInstr& instr);
};

template <class Value>
void SetAll(const NoiseModeRow& mode, const InstrSetting<Value>& setting, Value value) {
  // The references are good because each instrument is written before this call returns.
  ForEachInstrument(mode, [&](BrellInstr::COffsetInstr& instr) { setting.set(instr, value); });
}

template <class Value, class Out>
void GetFirst(const NoiseModeRow& mode, const InstrSetting<Value>& setting, Out* out) {
  // With no instrument the output is not touched, which is what lets the leaf keep its value.
  if (BrellInstr::COffsetInstr* instr = FirstInstrument(mode)) *out = static_cast<Out>(setting.get(*instr));
}

std::unique_ptr<ScpiItem> CodeLeaf(const NoiseModeRow& mode, const char* description,
                                   std::span<const ChoiceCode> table, const char* initial,
                                   InstrSetting<int> setting) {
  // The callbacks copy the mode and the setting, because they run long after this function's
  // arguments are gone.
  return CodeEnum({.attr = {.description = description},
                   .table = table,
                   .initial = initial,
                   .set = [mode, setting](ScpiItem&, int code) { SetAll(mode, setting, code); },
                   .get = [mode, setting](ScpiItem&, int* code) { GetFirst(mode, setting, code); },
                   .unknown = UnknownCode::kKeep});
}

std::unique_ptr<ScpiItem> IntSetting(const NoiseModeRow& mode, const NumRange& range, InstrSetting<int> setting) {
  // The leaf holds a long and the instrument an int. The ranges passed in end at 1001 or below, so
  // a value within them fits both ways.
  return Int({.description = kSpurDescription}, range,
             [mode, setting](ScpiItem&, const long& v) { SetAll(mode, setting, static_cast<int>(v)); },
             ReadBack<long, int>([mode, setting](ScpiItem&, int* v) { GetFirst(mode, setting, v); }));
}

// A spur setting of the mode's first trace: the instrument's pair of
// members over a trace.
template <class Value, void (BrellInstr::COffsetInstr::*kSet)(int trace, Value value),
          Value (BrellInstr::COffsetInstr::*kGet)(int trace)>
constexpr InstrSetting<Value> kSpurSetting{[](BrellInstr::COffsetInstr& i, Value v) { (i.*kSet)(kSpurTrace, v); },
                                           [](BrellInstr::COffsetInstr& i) { return (i.*kGet)(kSpurTrace); }};

using Offset = BrellInstr::COffsetInstr;
constexpr auto kSmoothingSpan = kSpurSetting<int, &Offset::SetSpurSmoothingSpan, &Offset::GetSpurSmoothingSpan>;
constexpr auto kThresholdSpan = kSpurSetting<int, &Offset::SetSpurThresholdSpan, &Offset::GetSpurThresholdSpan>;
constexpr auto kThresholdRatio = kSpurSetting<double, &Offset::SetSpurThresholdRatio, &Offset::GetSpurThresholdRatio>;
constexpr auto kDetectMode = kSpurSetting<int, &Offset::SetSpurDetectMode, &Offset::GetSpurDetectMode>;

// ---- sub-band tables ----------------------------------------------------------

// One value of a sub-band entry: the controller's pair of operations.
struct SubbandValue {
  const char* name;
  const char* description;
  NumRange range;
  // Takes the table and entry before the value; SubbandLeaf binds those two when the leaf is
  // built.
  AnaHw::Status (IMeasCtrl::*set)(int table, int entry, double hz);
  AnaHw::Status (IMeasCtrl::*get)(int table, int entry, double* hz);
};

std::unique_ptr<ScpiItem> SubbandLeaf(const SubbandValue& value, int table, int entry) {
  return Real({.description = value.description}, value.range, Sets(Meas, value.set, table, entry, kValue),
              Gets(Meas, value.get, table, entry, kValue));
}

// BANDn: SUBBand1..3, entries first .. first + 2 of the table.
std::unique_ptr<ScpiItem> SubbandBand(const SubbandTableRow& table, int first, const char* ifDescription) {
  return Node(Family("SUBBand", 3, [table, first, ifDescription](int m) {
    // Sub-bands count from 1 and entries from 0: with first at 3, SUBBand1 is entry 3 and SUBBand3
    // entry 5.
    const int entry = first + m - 1;
    // Built inside the lambda because the description of IFFReq depends on the band; the other two
    // rows are the same for both bands.
    const std::array<SubbandValue, 3> values = {{
        {"IFFReq", ifDescription, {0, 2e9, 0, 0, "Hz"}, &IMeasCtrl::SetDconvSubbandIfFreq,
         &IMeasCtrl::GetDconvSubbandIfFreq},
        {"RFMax", "AM downconverter RF max frequency", {3e9, 26.5e9, 0, 0, "Hz"}, &IMeasCtrl::SetDconvSubbandRfMax,
         &IMeasCtrl::GetDconvSubbandRfMax},
        {"LOOFfset", "AM downconverter IF1/2 offset frequency", {0, 10e9, 0, 50e6, "Hz"},
         &IMeasCtrl::SetDconvSubbandLoOffset, &IMeasCtrl::GetDconvSubbandLoOffset},
    }};
    RowList rows;
    for (const SubbandValue& value : values) rows.push_back(Leaf(value.name, SubbandLeaf(value, table.table, entry)));
    return Node(std::move(rows));
  }));
}

}  // namespace family
}  // namespace

void ForEachInstrument(const NoiseModeRow& mode, const std::function<void(BrellInstr::COffsetInstr&)>& change) {
  CMeas* meas = BrellScpiMeas::Meas();
  // Before a measurement object exists the change is dropped without an error.
  if (!meas) return;
  // Goes through every possible channel and passes over the missing ones, so a gap in the
  // numbering does not hide later instruments.
  for (int i = 0; i < BrellConst::GetMaxNumOfChan(mode.type); ++i)
    if (BrellInstr::COffsetInstr* instr = family::InstrumentAt(*meas, mode.type, i)) change(*instr);
}

BrellInstr::COffsetInstr* FirstInstrument(const NoiseModeRow& mode) {
  CMeas* meas = BrellScpiMeas::Meas();
  // Looks at index 0 alone: when that instrument is missing the result is null even if a later one
  // exists.
  return meas ? family::InstrumentAt(*meas, mode.type, 0) : nullptr;
}

// The accessors are wrapped in lambdas to fit the function pointers of InstrSetting, which take
// the instrument as an argument.
std::unique_ptr<ScpiItem> DetectorLeaf(const NoiseModeRow& mode) {
  return family::CodeLeaf(mode, "phase noise detection mode", family::kDetectors, "AAVerage",
                          {[](BrellInstr::COffsetInstr& i, int code) { i.SetDetector(code); },
                           [](BrellInstr::COffsetInstr& i) { return i.GetDetector(); }});
}

std::unique_ptr<ScpiItem> WindowLeaf(const NoiseModeRow& mode) {
  return family::CodeLeaf(mode, "Set FFT Window Type", kWindowCodes, "DEFault",
                          {[](BrellInstr::COffsetInstr& i, int code) { i.SetWindow(code); },
                           [](BrellInstr::COffsetInstr& i) { return i.GetWindow(); }});
}

RowList SpurRows(const NoiseModeRow& mode) {
  using family::kThresholdRatio;
  // Written out here because the threshold ratio is a double, while IntSetting and CodeLeaf handle
  // int settings.
  auto ratio = Real({.description = family::kSpurDescription}, {0, 1e10, 3, 0},
                    [mode](ScpiItem&, const double& v) { family::SetAll(mode, kThresholdRatio, v); },
                    ReadBack<double, double>([mode](ScpiItem&, double* v) { family::GetFirst(mode, kThresholdRatio, v); }));
  return Rows(Leaf("SMOothing", Node(Leaf("SPAN", family::IntSetting(mode, {1, 251, 21, 2, " #points"},
                                                                   family::kSmoothingSpan)))),
              Leaf("THReshold", Node(Leaf("SPAN", family::IntSetting(mode, {1, 1001, 81, 2, " #points"},
                                                                   family::kThresholdSpan)),
                                     Leaf("RATio", std::move(ratio)))),
              Leaf("MODE", family::IntSetting(mode, {0, 10, 0, 1}, family::kDetectMode)));
}

RowList SubbandRows(const SubbandTableRow& table) {
  constexpr const char* kAmIf = "AM downconverter IF frequency";
  // The two bands split one table: BAND5 covers entries 0 to 2 and BAND6 entries 3 to 5. The table
  // row supplies the IF description for BAND5 only.
  return Rows(Leaf("BAND5", family::SubbandBand(table, 0, table.ifDescription5)),
              Leaf("BAND6", family::SubbandBand(table, 3, kAmIf)));
}

// Just stores the path in the link; nothing here checks that it leads to a leaf.
std::unique_ptr<ScpiItem> PnLink(const char* path) {
  auto link = std::make_unique<ScpiLink>();
  link->SetTargetPath(path);
  return link;
}

}  // namespace BrellDiag
