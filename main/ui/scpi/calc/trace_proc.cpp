// How each trace's data is processed before it is shown, the same leaves
// under every mode's TRACe nodes: data hold, math against the memory trace
// with the offsets, smoothing of the data and of the memory trace, and the
// level format of the SP and BB traces.
//
// The effective settings live in the trace's processing chain. The hold,
// the math choice, the data smoothing and the formats answer what was last
// set; the offsets and the memory smoothing are read back from the chain.
// The memory trace's own settings are not part of the state: they travel
// with the data arrays of a state-and-data save, ahead of the arrays.
#include <memory>
#include <optional>
#include <string>

#include "ScpiMgr/ScpiStream.h"
#include "base/BrellModes.h"
#include "instr/InstrBase.h"
#include "instr/InstrOffset.h"
#include "instr/InstrSP.h"
#include "stx/string.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/calc/CalcCodes.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcEntries.h"
#include "ui/scpi/calc/CalcNodes.h"

namespace BrellCalc {
namespace {

using BrellScpiMeas::ActionLeaf;
using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::EnumLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RealLeaf;

// OFF, MAXimum, MINimum: the chain counts off, minimum, maximum.
constexpr int kHoldCodes[] = {0, 2, 1};
// NORMal, SUBTract, DIVide, ADD, MULTiply: the chain's math operators
// are off, data+mem, data-mem, data*mem, data/mem.
constexpr int kMathCodes[] = {0, 2, 4, 1, 3};

constexpr NumRange kOffsetRange{-5e11, 5e11, 0, 1e-18};
constexpr NumRange kApertureRange{0.05, 25, 1.5, 0.01, "%"};

// Runs fn on the leaf's instrument and trace index, when there is one.
template <class Fn>
void OnTrace(ScpiItem& leaf, inst_type type, Fn fn) {
  if (CInstrBase* instr = ModeInstrument(leaf, type)) fn(*instr, TraceIndex(leaf));
}
template <class T, class Fn>
std::optional<T> ReadTrace(ScpiItem& leaf, inst_type type, Fn fn) {
  if (CInstrBase* instr = ModeInstrument(leaf, type)) return fn(*instr, TraceIndex(leaf));
  return std::nullopt;
}

// The trace's memory-valid leaf, addressed through the tree as a client
// would.
std::string MemValidPath(const ScpiItem& leaf, inst_type type) {
  return stx::format("CALC:%s:TRAC%d:DATA:memvalid", InstrNameOf(leaf, type).c_str(), TraceIndex(leaf) + 1);
}

// A choice other than NORMal reaches the chain only while the memory is
// valid; the leaf keeps the choice either way.
void ApplyMath(ScpiItem& leaf, inst_type type, const ScpiEnum& choice) {
  CInstrBase* instr = ModeInstrument(leaf, type);
  if (!instr) return;
  const int op = CodeOf(kMathCodes, choice);
  if (op != 0) {
    bool valid = false;
    ScpiLeafOnly(MemValidPath(leaf, type)).Query() >> valid;
    if (!valid) return;
  }
  instr->SetTraceMath(TraceIndex(leaf), op);
}

void Memorize(ScpiItem& leaf, inst_type type) {
  CInstrBase* instr = ModeInstrument(leaf, type);
  if (!instr) return;
  instr->MemorizeTrace(TraceIndex(leaf));
  (ScpiLeafOnly(MemValidPath(leaf, type)) << true).Command();
}

// A leaf of the memory trace: not in the state, saved with the arrays.
void MemoryOnly(ScpiItem& leaf) {
  leaf.SetNoSave();
  leaf.SetDataArray(true);
}

// MATH:OFFSet reads in the trace's difference unit and is hidden like the
// trace's values.
std::optional<double> ReadOffset(ScpiItem& leaf, inst_type type) {
  CInstrBase* instr = ModeInstrument(leaf, type);
  if (!instr) return std::nullopt;
  const int t = TraceIndex(leaf);
  leaf.SetSecurityMask(instr->GetYUnitId(t));
  static_cast<ScpiVar_REAL&>(leaf).SetUnit(instr->GetTraceYDeltaUnit(t));
  return instr->GetTraceOffset(t);
}

void AddMath(ScpiNode& math, inst_type type) {
  math.Add<EnumLeaf>(
      "FUNCtion", LeafAttr{.description = "Select math operation type"}, "NORMal|SUBTract|DIVide|ADD|MULTiply",
      "NORMal", [type](ScpiItem& leaf, const ScpiEnum& v) { ApplyMath(leaf, type, v); }, nullptr,
      "Off|Data  -  Mem|Data  /  Mem|Data  +  Mem|Data  *  Mem");
  math.Add<ActionLeaf>("MEMorize", LeafAttr{.description = "Copy data to memory"},
                       [type](ScpiItem& leaf) { Memorize(leaf, type); });
  auto& offset = math.Add<RealLeaf>(
      "OFFSet", LeafAttr{.description = "Trace Offset"}, kOffsetRange,
      [type](ScpiItem& leaf, double v) { OnTrace(leaf, type, [v](CInstrBase& i, int t) { i.SetTraceOffset(t, v); }); },
      [type](ScpiItem& leaf) { return ReadOffset(leaf, type); });
  offset.SetNumEntry(std::make_unique<YUnitEntry>(InstrNameOf(math, type), TraceIndex(math), true));
  auto& memo = math.Add<RealLeaf>(
      "offsetmemo", LeafAttr{.description = "Trace Offset for memory"}, kOffsetRange,
      [type](ScpiItem& leaf, double v) { OnTrace(leaf, type, [v](CInstrBase& i, int t) { i.SetMemoryOffset(t, v); }); },
      [type](ScpiItem& leaf) {
        return ReadTrace<double>(leaf, type, [](CInstrBase& i, int t) { return i.GetMemoryOffset(t); });
      });
  MemoryOnly(memo);
}

void AddSmoothing(ScpiNode& smo, inst_type type) {
  smo.Add<BoolLeaf>("STATe", LeafAttr{.description = "Smoothing on/off"}, false, [type](ScpiItem& leaf, bool on) {
    OnTrace(leaf, type, [on](CInstrBase& i, int t) { i.SetSmoothingState(t, on); });
  }, nullptr);
  auto& aperture = smo.Add<RealLeaf>(
      "APERture", LeafAttr{.description = "Smoothing aperture", .label = "Smoothing Aperture"}, kApertureRange,
      [type](ScpiItem& leaf, double v) {
        OnTrace(leaf, type, [v](CInstrBase& i, int t) { i.SetSmoothingAperture(t, v); });
      },
      nullptr);
  aperture.SetNumEntry(std::make_unique<ApertureEntry>());
}

void AddMemorySmoothing(ScpiNode& smo, inst_type type) {
  auto& state = smo.Add<BoolLeaf>(
      "STATe", LeafAttr{.description = "Smoothing on/off for memory trace"}, false,
      [type](ScpiItem& leaf, bool on) {
        OnTrace(leaf, type, [on](CInstrBase& i, int t) { i.SetMemorySmoothingState(t, on); });
      },
      [type](ScpiItem& leaf) {
        return ReadTrace<bool>(leaf, type, [](CInstrBase& i, int t) { return i.GetMemorySmoothingState(t); });
      });
  MemoryOnly(state);
  auto& aperture = smo.Add<RealLeaf>(
      "APERture", LeafAttr{.description = "Smoothing aperture for memory trace"}, kApertureRange,
      [type](ScpiItem& leaf, double v) {
        OnTrace(leaf, type, [v](CInstrBase& i, int t) { i.SetMemorySmoothingAperture(t, v); });
      },
      [type](ScpiItem& leaf) {
        return ReadTrace<double>(leaf, type, [](CInstrBase& i, int t) { return i.GetMemorySmoothingAperture(t); });
      });
  MemoryOnly(aperture);
}

// The level formats of SP and BB traces: choice position -> chain code.
constexpr int kSpFormatCodes[] = {0, 1, 3, 4, 5, 6, 7, 8};  // no choice for dBuV (2)
constexpr int kBbFormatCodes[] = {0, 1};

void AddLevelFormat(ScpiNode& trace, inst_type type) {
  if (type == inst_SP) {
    trace.Add<EnumLeaf>(
        "FORMat", LeafAttr{.description = "SP format"}, "DBM|DBV|WATT|VOLT|DBMHz|DBVHz|WHZ|VHZ", "DBM",
        [](ScpiItem& leaf, const ScpiEnum& v) {
          if (auto* sp = dynamic_cast<CInstrSP*>(ModeInstrument(leaf, inst_SP)))
            sp->SetTraceFormat(TraceIndex(leaf), CodeOf(kSpFormatCodes, v));
        },
        nullptr, "dBm|dBV|Watt|Volt|dBm / Hz|dBV / Hz|Watt / Hz|Volt / Hz");
  } else if (type == inst_BB) {
    trace.Add<EnumLeaf>(
        "FORMat", LeafAttr{.description = "BB format"}, "DBVHz|DBMHz", "DBVHz",
        [](ScpiItem& leaf, const ScpiEnum& v) {
          if (auto* bb = dynamic_cast<CInstrBB*>(ModeInstrument(leaf, inst_BB)))
            bb->SetTraceFormat(TraceIndex(leaf), CodeOf(kBbFormatCodes, v));
        },
        nullptr, "dBV / Hz|dBm / Hz");
  }
}

}  // namespace

void AddTraceProcessing(ScpiNode& trace, inst_type type) {
  AddLevelFormat(trace, type);
  trace.Add<FnNode>("MATH", [type](ScpiNode& math) { AddMath(math, type); });
  trace.Add<FnNode>("SMOothing", [type](ScpiNode& smo) { AddSmoothing(smo, type); });
  trace.Add<FnNode>("smoomemo", [type](ScpiNode& smo) { AddMemorySmoothing(smo, type); });
  trace.Add<EnumLeaf>("HOLD", LeafAttr{.description = "Data hold"}, "OFF|MAXimum|MINimum", "OFF",
                      [type](ScpiItem& leaf, const ScpiEnum& v) {
                        OnTrace(leaf, type, [&v](CInstrBase& i, int t) { i.SetDataHold(t, CodeOf(kHoldCodes, v)); });
                      },
                      nullptr);
}

}  // namespace BrellCalc
