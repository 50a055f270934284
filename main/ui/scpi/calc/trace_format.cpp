// What an FP or TR trace measures and how its values are expressed: the
// trace's fixed parameter, the frequency format with its reference, FP's
// sensitivity aperture, TR's phase format with its references, and the
// straight line Y = A*x + B written into the memory trace.
//
// The parameter of a trace follows from its number and cannot be set. A
// format leaf reaches the chain only while the trace measures what the
// leaf is about (it asks PARameter through the tree); otherwise it keeps
// the value and changes nothing, and the value is applied again when the
// parameter is.
#include <optional>
#include <string>

#include "ScpiMgr/ScpiStream.h"
#include "base/BrellModes.h"
#include "instr/InstrBase.h"
#include "instr/InstrFP.h"
#include "instr/InstrTR.h"
#include "stx/string.h"
#include "ui/scpi/MeasEntries.h"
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

// The trace node's path from the root ("CALC:TR1:TRAC2").
std::string TracePath(const ScpiItem& leaf, inst_type type) {
  const char* mode = BrellModes::kModes[type].name;
  return stx::format("CALC:%s%d:TRAC%d", mode, leaf.AncestorIndex(mode), TraceIndex(leaf) + 1);
}

// The trace's parameter mnemonic, read through the tree.
std::string ParameterOf(const ScpiItem& leaf, inst_type type) {
  ScpiEnum value;
  ScpiLeafOnly(TracePath(leaf, type) + ":PAR").Query() >> value;
  return value.str();
}

// Sets a leaf of the trace again to its own value, which applies it.
void Reapply(const ScpiItem& leaf, inst_type type, const std::string& relative) {
  const std::string path = TracePath(leaf, type) + ":" + relative;
  ScpiEnum value;
  ScpiLeafOnly(path).Query() >> value;
  (ScpiLeafOnly(path) << value).Command();
}

// The instrument of the mode as its own class, while the trace measures
// the parameter (empty: whatever it measures).
template <class Instr>
Instr* WhileMeasuring(ScpiItem& leaf, inst_type type, const char* parameter) {
  auto* instr = dynamic_cast<Instr*>(ModeInstrument(leaf, type));
  if (!instr || (parameter && ParameterOf(leaf, type) != parameter)) return nullptr;
  return instr;
}

constexpr NumRange kReferenceRange{-5e11, 5e11, 0, 1e-18, "Hz"};
constexpr NumRange kLineRange{-5e14, 5e14, 0, 1e-15};

// ---- FP ---------------------------------------------------------------------------------------

// HZ, HZV, DHZ, PCT, PPM.
constexpr int kFpFreqCodes[] = {0, 1, 8, 9, 10};
// Traces 1 and 4 measure frequency, 2 power, 3 current.
constexpr const char* kFpParameters[] = {"FREQuency", "POWer", "CURRent"};
constexpr int kFpPowerFormat = 2;    // dBm
constexpr int kFpCurrentFormat = 7;  // A

void ApplyFpParameter(ScpiItem& leaf, const ScpiEnum& v) {
  auto* fp = dynamic_cast<CInstrFP*>(ModeInstrument(leaf, inst_FP));
  if (!fp) return;
  const int t = TraceIndex(leaf);
  const int parameter = static_cast<int>(v.index);
  if (parameter < 0 || parameter > 2) return;
  fp->SetTraceParameter(t, parameter);
  if (parameter == 0)
    Reapply(leaf, inst_FP, "FORM:FREQ");
  else
    fp->SetTraceFormat(t, parameter == 1 ? kFpPowerFormat : kFpCurrentFormat);
}

// The frequency-only leaves of FP and TR: the reference frequency.
template <class Instr>
void AddReference(ScpiNode& trace, inst_type type) {
  trace.Add<FnNode>("REFerence", [type](ScpiNode& ref) {
    ref.Add<RealLeaf>(
        "FREQuency",
        LeafAttr{.description = "frequency reference for DHZ, PCT, PPM", .securityMask = 1,
                 .label = "Frequency Reference"},
        kReferenceRange,
        [type](ScpiItem& leaf, double hz) {
          if (Instr* instr = WhileMeasuring<Instr>(leaf, type, "FREQuency"))
            instr->SetReferenceFrequency(TraceIndex(leaf), hz);
        },
        nullptr);
  });
}

// LINE:A, B and MEMory: the memory trace becomes A*x + B; the memory-valid
// flag is left alone.
void AddLine(ScpiNode& trace, inst_type type) {
  trace.Add<FnNode>("LINE", [type](ScpiNode& line) {
    line.Add<RealLeaf>("A", LeafAttr{.description = "Parameter 'A' as line (Y = AX + B)"}, kLineRange, nullptr,
                       nullptr);
    line.Add<RealLeaf>("B", LeafAttr{.description = "Parameter 'B' as line (Y = AX + B)"}, kLineRange, nullptr,
                       nullptr);
    line.Add<ActionLeaf>(
        "MEMory", LeafAttr{.description = "Set line (Y = AX + B) data to Memory trace"}, [type](ScpiItem& leaf) {
          CInstrBase* instr = ModeInstrument(leaf, type);
          if (!instr) return;
          double a = 0, b = 0;
          ScpiLeafOnly("A", leaf.Parent()).Query() >> a;
          ScpiLeafOnly("B", leaf.Parent()).Query() >> b;
          instr->FillMemoryLinear(TraceIndex(leaf), a, b);
        });
  });
}

void AddFpFormat(ScpiNode& trace, int t) {
  const int param = (t - 1) % 3;
  trace.Add<EnumLeaf>(
      "PARameter",
      LeafAttr{.description = "FP measurement type. Init value changes by tr #.", .save = false, .preset = false,
               .queryOnly = true},
      "FREQuency|POWer|CURRent", kFpParameters[param], &ApplyFpParameter, nullptr);
  trace.Add<FnNode>("FORMat", [t](ScpiNode& format) {
    format.Add<EnumLeaf>(
        "FREQuency", LeafAttr{.description = "FP-frequency format. Init value changes by tr #."},
        "HZ|HZV|DHZ|PCT|PPM", t == 4 ? "HZV" : "HZ",
        [](ScpiItem& leaf, const ScpiEnum& v) {
          if (auto* fp = WhileMeasuring<CInstrFP>(leaf, inst_FP, "FREQuency"))
            fp->SetTraceFormat(TraceIndex(leaf), CodeOf(kFpFreqCodes, v));
        },
        nullptr, "Hz|Hz / V|\xC4Hz|%|ppm");
  });
  auto& aperture = trace.Add<RealLeaf>(
      "SAPerture", LeafAttr{.description = "Sensitivity Aperture", .label = "Sensitivity Aperture"},
      NumRange{0.1, 20, 1, 0.1, "%"},
      [](ScpiItem& leaf, double v) {
        if (auto* fp = WhileMeasuring<CInstrFP>(leaf, inst_FP, "FREQuency")) fp->SetSAperture(TraceIndex(leaf), v);
      },
      nullptr);
  aperture.SetNumEntry(std::make_unique<ApertureEntry>());
  AddReference<CInstrFP>(trace, inst_FP);
  AddLine(trace, inst_FP);
}

// ---- TR ---------------------------------------------------------------------------------------

// HZ, DHZ, PCT, PPM on the wide chain (trace 1) and on the narrow one.
constexpr int kTrWideFreqCodes[] = {0, 1, 2, 3};
constexpr int kTrNarrowFreqCodes[] = {0, 1, 10, 11};
// DEG, RAD, GRAD.
constexpr int kTrPhaseCodes[] = {7, 8, 9};
constexpr int kTrNarrowPowerFormat = 2;
// Traces 1 and 2 measure frequency, 3 power, 4 phase.
constexpr const char* kTrParameters[] = {"FREQuency", "FREQuency", "POWer", "PHASe"};

// The chain's parameter and format follow the trace number, not the value.
void ApplyTrParameter(ScpiItem& leaf, const ScpiEnum& v) {
  auto* tr = dynamic_cast<CInstrTR*>(ModeInstrument(leaf, inst_TR));
  if (!tr) return;
  const int t = TraceIndex(leaf);
  const int u = t % 4;
  if (u > 0) tr->SetTraceParameter(t, u - 1);
  if (u == 0) tr->SetWideTraceFormat(t, 0);
  if (u == 1) tr->SetNarrowTraceFormat(t, 0);
  if (u == 2) tr->SetNarrowTraceFormat(t, kTrNarrowPowerFormat);
  if (u == 3) Reapply(leaf, inst_TR, stx::format("FORM:%s:UNIT", v.str().c_str()));
}

// A phase leaf's setting and, for the read-back ones, its reading.
using TrSet = void (CInstrTR::*)(int, double);
using TrGet = double (CInstrTR::*)(int);

void AddPhaseValue(ScpiNode& node, const char* name, const LeafAttr& attr, const NumRange& range, TrSet set,
                   TrGet get) {
  node.Add<RealLeaf>(
      name, attr, range,
      [set](ScpiItem& leaf, double v) {
        if (auto* tr = WhileMeasuring<CInstrTR>(leaf, inst_TR, "PHASe")) (tr->*set)(TraceIndex(leaf), v);
      },
      [get](ScpiItem& leaf) -> std::optional<double> {
        if (auto* tr = WhileMeasuring<CInstrTR>(leaf, inst_TR, "PHASe")) return (tr->*get)(TraceIndex(leaf));
        return std::nullopt;
      });
}

// Phase reference times: up to 1 s past the longest transient record; the
// default lies beyond every trace.
constexpr double kTransientTimeLimit = 1000.07936;
constexpr double kXRefMax = kTransientTimeLimit + 1;
constexpr double kXRefMin = -0.8 * kTransientTimeLimit > -20 ? -0.8 * kTransientTimeLimit : -20;
constexpr NumRange kXRefRange{kXRefMin, kXRefMax, kXRefMax, 1e-15, "s"};
constexpr NumRange kPhaseOffsetRange{-25.6e6, 25.6e6, 0, 0.001, "Hz"};

void AddPhase(ScpiNode& phase) {
  phase.Add<EnumLeaf>("UNIT", LeafAttr{.description = "TR-phase format"}, "DEG|RAD|GRAD", "DEG",
                      [](ScpiItem& leaf, const ScpiEnum& v) {
                        if (auto* tr = WhileMeasuring<CInstrTR>(leaf, inst_TR, "PHASe"))
                          tr->SetNarrowTraceFormat(TraceIndex(leaf), CodeOf(kTrPhaseCodes, v));
                      },
                      nullptr);
  phase.Add<BoolLeaf>("WRAP", LeafAttr{.description = "phase wrap on/off"}, true, [](ScpiItem& leaf, bool on) {
    if (auto* tr = WhileMeasuring<CInstrTR>(leaf, inst_TR, "PHASe")) tr->SetPhaseWrap(TraceIndex(leaf), on);
  }, nullptr);
  phase.Add<FnNode>("PREFerence", [](ScpiNode& pref) {
    AddPhaseValue(pref, "OFFSet", LeafAttr{.description = "phase reference freq offset", .securityMask = 1},
                  kPhaseOffsetRange, &CInstrTR::SetPhaseRefOffset, &CInstrTR::GetPhaseRefOffset);
  });
  AddPhaseValue(phase, "XREFerence", LeafAttr{.description = "zero phase x reference", .label = "Phase X Reference"},
                kXRefRange, &CInstrTR::SetPhaseXReference, &CInstrTR::GetPhaseXReference);
  if (ScpiItem* xref = phase.GetChild("XREFerence")) xref->SetNumEntry(std::make_unique<TimeValEntry>());
  // The memory trace's references travel with the data arrays.
  phase.Add<FnNode>("prefmemo", [](ScpiNode& pref) {
    AddPhaseValue(pref, "OFFSet",
                  LeafAttr{.description = "phase reference freq offset for memory trace", .securityMask = 1,
                           .save = false},
                  kPhaseOffsetRange, &CInstrTR::SetMemoryPhaseRefOffset, &CInstrTR::GetMemoryPhaseRefOffset);
    pref.GetChild("OFFSet")->SetDataArray(true);
  });
  AddPhaseValue(phase, "xrefmemo", LeafAttr{.description = "zero phase x reference (memory trace)", .save = false},
                kXRefRange, &CInstrTR::SetMemoryPhaseXReference, &CInstrTR::GetMemoryPhaseXReference);
  phase.GetChild("xrefmemo")->SetDataArray(true);
}

void AddTrFormat(ScpiNode& trace, int t) {
  trace.Add<EnumLeaf>(
      "PARameter",
      LeafAttr{.description = "TR measurement type. Init value changes by tr #.", .save = false, .preset = false,
               .queryOnly = true},
      "FREQuency|POWer|PHASe", kTrParameters[(t - 1) % 4], &ApplyTrParameter, nullptr);
  trace.Add<FnNode>("FORMat", [](ScpiNode& format) {
    format.Add<EnumLeaf>(
        "FREQuency", LeafAttr{.description = "frequency format"}, "HZ|DHZ|PCT|PPM", "HZ",
        [](ScpiItem& leaf, const ScpiEnum& v) {
          auto* tr = WhileMeasuring<CInstrTR>(leaf, inst_TR, "FREQuency");
          if (!tr) return;
          const int index = TraceIndex(leaf);
          if (index == 0)
            tr->SetWideTraceFormat(0, CodeOf(kTrWideFreqCodes, v));
          else
            tr->SetNarrowTraceFormat(index, CodeOf(kTrNarrowFreqCodes, v));
        },
        nullptr, "Hz|\xC4Hz|%|ppm");
    format.Add<FnNode>("PHASe", [](ScpiNode& phase) { AddPhase(phase); });
  });
  AddReference<CInstrTR>(trace, inst_TR);
  AddLine(trace, inst_TR);
}

}  // namespace

void AddTraceFormat(ScpiNode& trace, inst_type type, int t) {
  if (type == inst_FP) AddFpFormat(trace, t);
  if (type == inst_TR) AddTrFormat(trace, t);
}

}  // namespace BrellCalc
