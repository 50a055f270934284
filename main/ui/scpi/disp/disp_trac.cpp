// The trace nodes of the measurement windows: DISPlay:<mode><n>:TRACe<t>
// with the display mode, persistence, label, Y scale, X scale, units and
// limit line of one trace, for every mode from its row (DispModes.h).
#include <memory>
#include <optional>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "graphmgr/GraphMgr.h"
#include "instr/InstrBase.h"
#include "instr/InstrZZ.h"
#include "instr/TraceLimit.h"
#include "stx/assert.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/calc/BandEntries.h"
#include "ui/scpi/disp/DispContext.h"
#include "ui/scpi/disp/DispEntries.h"
#include "ui/scpi/disp/DispLeaves.h"
#include "ui/scpi/disp/DispModes.h"
#include "ui/scpi/disp/DispNodes.h"

namespace BrellDisp {
namespace {

using BrellScpiMeas::ActionLeaf;
using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::EnumLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::IntLeaf;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RealLeaf;
using GraphMgr::CGraphMgr;

template <class Fn>
void OnTraceGraph(const ScpiItem& item, Fn&& fn) {
  if (CGraphMgr* graph = GraphOf(item)) fn(*graph, TraceOf(item));
}

NumRange RangeOf(const BrellConst::RangeRec& rec) {
  return {rec.minimum, rec.maximum, rec.preset, rec.resolution > 0 ? rec.resolution : 1e-15};
}

void AddMode(ScpiNode& trace) {
  trace.Add<EnumLeaf>(
      "MODE", LeafAttr{.description = "show data and/or memory trace"}, "OFF|DATA|MEMory|BOTH", "DATA",
      [](ScpiItem& leaf, const ScpiEnum& mode) {
        const bool data = mode.mnemonic == "BOTH" || mode.mnemonic == "DATA";
        const bool memory = mode.mnemonic == "BOTH" || mode.mnemonic == "MEMory";
        OnTraceGraph(leaf, [&](CGraphMgr& graph, int t) {
          graph.SetTraceVisible(t, data, true);
          graph.SetTraceVisible(t, memory, false);
        });
      },
      nullptr, "Off|Data|Mem|Data & Mem");
}

// The window node (DISPlay:<mode><n>) above a leaf.
ScpiItem* WindowNodeOf(const ScpiItem& item) {
  return const_cast<BrellScpiMeas::ModeNode*>(BrellScpiMeas::ModeNodeOf(item));
}

// Stored traces stay on screen while persistence is on; switching it off
// or clearing redraws the trace's view (all views while maximised). In the
// USER window the trace has no CLEar of its own: switching persistence
// off clears every trace of the window.
void BuildPersistence(ScpiNode& persistence, const WindowTraits& mode) {
  const bool wholeWindow = mode.userTraces;
  persistence.Add<BoolLeaf>(
      "STATe", LeafAttr{.description = "trace storage mode"}, false,
      [wholeWindow](ScpiItem& leaf, const bool& on) {
        OnTraceGraph(leaf, [&](CGraphMgr& graph, int t) { graph.SetTracePersistence(t, on); });
        if (on) return;
        if (wholeWindow)
          ScpiLeafOnly("ALLTrace:PERSistence:CLEar", WindowNodeOf(leaf)).Command();
        else
          ScpiLeafOnly("CLEar", leaf.Parent()).Command();
      },
      [](ScpiItem& leaf) -> std::optional<bool> {
        if (CGraphMgr* graph = GraphOf(leaf)) return graph->GetTracePersistence(TraceOf(leaf));
        return std::nullopt;
      });
  if (wholeWindow) return;
  persistence.Add<ActionLeaf>("CLEar", LeafAttr{.description = "clear stored traces"}, [](ScpiItem& leaf) {
    OnTraceGraph(leaf, [](CGraphMgr& graph, int t) { graph.InvalidateTrace(graph.IsMaximize() ? -1 : t); });
  });
}

void BuildTraceLabel(ScpiNode& label, const WindowTraits& mode, int t) {
  const std::string initial = mode.traceLabels[static_cast<size_t>(t - 1) % mode.traceLabels.size()];
  label.Add<StrLeaf>("DATA", LeafAttr{.description = "Trace Title Label", .label = "Trace Label"}, initial,
                     [](ScpiItem& leaf, const std::string& text) {
                       if (CInstrBase* instr = InstrumentOf(leaf)) instr->SetTraceLabel(TraceOf(leaf), text);
                     },
                     nullptr);
}

// The scale per division (perDiv) or the reference value of the trace's
// display set, the leaf taking the security class of the trace's Y values
// and their unit (per division, of their differences).
std::optional<double> ReadYScale(ScpiItem& leaf, bool perDiv) {
  CInstrBase* in = InstrumentOf(leaf);
  if (!in) return std::nullopt;
  const int i = TraceOf(leaf);
  leaf.SetSecurityMask(in->GetYUnitId(i));
  static_cast<RealLeaf&>(leaf).SetUnit(perDiv ? in->GetTraceYDeltaUnit(i) + " /div" : in->GetTraceYUnit(i));
  return perDiv ? in->GetGraphMgr()->GetScaleSetting(i) : in->GetGraphMgr()->GetRefLevel(i);
}

// The Y scale of the trace in its display set.
void BuildYScale(ScpiNode& scale, const WindowTraits& mode, int t) {
  const YScaleRow& row = mode.yScale[static_cast<size_t>(t - 1) % mode.yScale.size()];
  const std::string instr = InstrNameOf(scale);
  auto& perDiv = scale.Add<RealLeaf>(
      "PDIVision", LeafAttr{.description = "scale per division (*1)", .priority = 61, .label = "Scale / Div"},
      RangeOf(row.perDiv),
      [](ScpiItem& leaf, const double& value) {
        OnTraceGraph(leaf, [&](CGraphMgr& graph, int i) { graph.SetScalePerDiv(i, value); });
      },
      [](ScpiItem& leaf) { return ReadYScale(leaf, true); });
  perDiv.SetNumEntry(std::make_unique<ScaleDivEntry>(instr, t - 1, row.perDiv.resolution));
  auto& refPos = scale.Add<IntLeaf>(
      "RPOSition", LeafAttr{.description = "scale reference position", .priority = 63, .label = "Reference Position"},
      NumRange{0, 30, static_cast<double>(mode.refPosition), 1, "Div"},
      [](ScpiItem& leaf, const long& value) {
        OnTraceGraph(leaf, [&](CGraphMgr& graph, int i) {
          graph.SetRefPosition(i, static_cast<int>(value));
          STX_VERIFY_MSG(graph.GetRefPosition(i) == value, "graph did not take the reference position");
        });
      },
      [](ScpiItem& leaf) -> std::optional<long> {
        if (CGraphMgr* graph = GraphOf(leaf)) return graph->GetRefPosition(TraceOf(leaf));
        return std::nullopt;
      });
  // Bounded by the window's division count at every validation.
  refPos.SetMaxVar(DivisionsVarName(scale));
  auto& refLevel = scale.Add<RealLeaf>(
      "RLEVel", LeafAttr{.description = "scale reference level", .priority = 62, .label = "Reference Value"},
      RangeOf(row.refLevel),
      [](ScpiItem& leaf, const double& value) {
        OnTraceGraph(leaf, [&](CGraphMgr& graph, int i) { graph.SetRefLevel(i, value); });
      },
      [](ScpiItem& leaf) { return ReadYScale(leaf, false); });
  refLevel.SetNumEntry(std::make_unique<ScaleRefEntry>(instr, t - 1, row.refLevel.resolution));
  scale.Add<ActionLeaf>("AUTO", LeafAttr{.description = "auto scale"}, [](ScpiItem& leaf) {
    OnTraceGraph(leaf, [](CGraphMgr& graph, int i) { graph.SetScaleAuto(i, false); });
  });
}

// The unit texts of the trace, read back at every query and kept out of
// presets and saved states.
void AddUnit(ScpiNode& y, const char* name, const char* description, bool delta) {
  y.Add<StrLeaf>(name,
                 LeafAttr{.description = description, .save = false, .preset = false, .queryOnly = true,
                          .keepOnPreset = true},
                 "", nullptr, [delta](ScpiItem& leaf) -> std::optional<std::string> {
                   CInstrBase* in = InstrumentOf(leaf);
                   if (!in) return std::nullopt;
                   const int i = TraceOf(leaf);
                   return delta ? in->GetTraceYDeltaUnit(i) : in->GetTraceYUnit(i);
                 });
}

// One X edge: its record's range; a set moves the edge only while the
// trace's X scale is not automatic; a query answers the edge in force.
void AddXEdge(ScpiNode& scale, const WindowTraits& mode, int t, bool right) {
  auto& edge = scale.Add<RealLeaf>(
      right ? "RIGHt" : "LEFT", LeafAttr{.label = right ? "X Axis Right" : "X Axis Left"},
      RangeOf(XEdgeRecord(mode.type, t - 1, right)),
      [right](ScpiItem& leaf, const double& value) {
        bool automatic = true;
        ScpiLeafOnly("AUTO", leaf.Parent()).Query() >> automatic;
        CInstrBase* in = InstrumentOf(leaf);
        if (automatic || !in) return;
        CXScale& x = in->GetXScale(TraceOf(leaf));
        right ? x.SetRight(value) : x.SetLeft(value);
      },
      [right](ScpiItem& leaf) -> std::optional<double> {
        CInstrBase* in = InstrumentOf(leaf);
        if (!in) return std::nullopt;
        leaf.SetSecurityMask(in->GetXDeltaUnitId(-1));
        static_cast<RealLeaf&>(leaf).SetUnit(in->GetSpan(-1) != 0 ? in->GetTraceXUnit(-1) : std::string());
        const CXScale& x = in->GetXScale(TraceOf(leaf));
        return right ? x.GetRight() : x.GetLeft();
      });
  edge.SetNumEntry(std::make_unique<XUnitEntry>(InstrNameOf(scale)));
}

// X[:SCALe]: LEFT, RIGHt, AUTO. AUTO is recalled before the edges.
void BuildXScale(ScpiNode& scale, const WindowTraits& mode, int t) {
  AddXEdge(scale, mode, t, false);
  AddXEdge(scale, mode, t, true);
  scale.Add<BoolLeaf>(
      "AUTO", LeafAttr{.priority = 62}, true,
      [](ScpiItem& leaf, const bool& on) {
        if (CInstrBase* in = InstrumentOf(leaf)) in->SetXScaleAuto(TraceOf(leaf), on);
      },
      [](ScpiItem& leaf) -> std::optional<bool> {
        if (CInstrBase* in = InstrumentOf(leaf)) return in->GetXScaleAuto(TraceOf(leaf));
        return std::nullopt;
      });
}

void BuildLimit(ScpiNode& limit) {
  limit.Add<BoolLeaf>(
      "LINE", LeafAttr{.description = "show/hide limit line"}, true,
      [](ScpiItem& leaf, const bool& on) {
        CInstrBase* in = InstrumentOf(leaf);
        CLimitMgr* limits = in ? in->GetLimitMgr() : nullptr;
        if (in && STX_VERIFY_MSG(limits, "instrument without its limit manager"))
          limits->GetTrace(TraceOf(leaf)).SetShowLine(on);
      },
      [](ScpiItem& leaf) -> std::optional<bool> {
        CInstrBase* in = InstrumentOf(leaf);
        CLimitMgr* limits = in ? in->GetLimitMgr() : nullptr;
        if (!limits) return std::nullopt;
        return limits->GetTrace(TraceOf(leaf)).IsShowLine();
      });
}

// USER TRACe<t>:STATe: the trace's chain and graph on or off. Switching off
// the last trace that is on is refused and the trace stays on. Recalled
// and preset before the rest of the window, trace 1 first, so a preset
// always finds trace 1 on when it switches the others off.
class UserTraceState final : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  explicit UserTraceState(bool initial) : initial_(initial) {}
  void Init() override {
    SetDiscrete(initial_);
    SetDescription("enable trace. At least one trace must be turned on.");
    SetPriority(71);
    AddErrorNumber(scpi_errors::kFailedToHideTrace);
  }
  void Apply() override {
    CInstrBase* in = InstrumentOf(*this);
    const int t = TraceOf(*this);
    if (!value_ && !AnotherTraceOn(t)) {
      value_ = true;
      ThrowScpiError(scpi_errors::kFailedToHideTrace, this);
    }
    if (in) in->SetTraceDisplay(t, value_);
  }
  void Update() override {
    if (CInstrBase* in = InstrumentOf(*this)) value_ = in->IsTraceDisplayed(TraceOf(*this));
  }

 private:
  // Whether a trace of the window other than t (0-based) is on, as each
  // trace's own switch reads it.
  bool AnotherTraceOn(int t) {
    for (int i = 1; i <= BrellConst::TraceCount(ModeOf(*this)); ++i) {
      if (i == t + 1) continue;
      bool on = false;
      ScpiLeafOnly("TRAC" + std::to_string(i) + ":STATe", WindowNodeOf(*this)).Query() >> on;
      if (on) return true;
    }
    return false;
  }
  bool initial_;
};

// The USER instrument of the leaf's window; null without one.
CInstrZZ* UserOf(const ScpiItem& item) { return dynamic_cast<CInstrZZ*>(InstrumentOf(item)); }

// A text of the USER trace: set through set, read back through get.
void AddUserText(ScpiNode& node, const char* name, const LeafAttr& attr, const char* initial,
                 void (CInstrZZ::*set)(int, const std::string&), std::string (CInstrZZ::*get)(int)) {
  node.Add<StrLeaf>(
      name, attr, initial,
      [set](ScpiItem& leaf, const std::string& text) {
        if (CInstrZZ* user = UserOf(leaf)) (user->*set)(TraceOf(leaf), text);
      },
      [get](ScpiItem& leaf) -> std::optional<std::string> {
        if (CInstrZZ* user = UserOf(leaf)) return (user->*get)(TraceOf(leaf));
        return std::nullopt;
      });
}

// X:UNIT and X:TYPE of a USER trace. The axis type comes before the edges
// in a recalled state: it resets the range they are clamped into.
void AddUserXAxis(ScpiNode& x) {
  AddUserText(x, "UNIT", LeafAttr{.description = "X axis unit", .label = "X Unit"}, "U", &CInstrZZ::SetTraceXUnit,
              &CInstrZZ::GetTraceXUnit);
  x.Add<EnumLeaf>(
      "TYPE", LeafAttr{.description = "x axis type", .priority = 63}, "LINear|LOGarithmic", "LINear",
      [](ScpiItem& leaf, const ScpiEnum& type) {
        if (CInstrZZ* user = UserOf(leaf)) user->SetTraceXLog(TraceOf(leaf), type.index == 1);
      },
      [](ScpiItem& leaf) -> std::optional<ScpiEnum> {
        CInstrZZ* user = UserOf(leaf);
        if (!user) return std::nullopt;
        return ScpiEnum(user->IsTraceXLog(TraceOf(leaf)) ? "LOGarithmic" : "LINear");
      });
}

}  // namespace

void BuildTrace(ScpiNode& trace, const WindowTraits& mode, int t) {
  if (mode.userTraces) {
    trace.Add<UserTraceState>("STATe", t == 1);
    trace.Add<FnNode>("ANNotation", [](ScpiNode& annotation) {
      AddUserText(annotation, "DATA", LeafAttr{.description = "Trace Annotation", .label = "Trace Annotation"}, "",
                  &CInstrZZ::SetTraceAnnotation, &CInstrZZ::GetTraceAnnotation);
    });
  }
  AddMode(trace);
  trace.Add<FnNode>("PERSistence", [&mode](ScpiNode& persistence) { BuildPersistence(persistence, mode); });
  trace.Add<FnNode>("X", [&mode, t](ScpiNode& x) {
    x.Add<FnNode>("SCALe", [&mode, t](ScpiNode& scale) { BuildXScale(scale, mode, t); }, true);
    if (mode.userTraces) AddUserXAxis(x);
  });
  trace.Add<FnNode>("LABel", [&mode, t](ScpiNode& label) { BuildTraceLabel(label, mode, t); });
  trace.Add<FnNode>("Y", [&mode, t](ScpiNode& y) {
    y.Add<FnNode>("SCALe", [&mode, t](ScpiNode& scale) { BuildYScale(scale, mode, t); }, true);
    if (mode.userTraces)
      AddUserText(y, "UNIT", LeafAttr{.description = "Y axis unit", .label = "Y Unit"}, "U", &CInstrZZ::SetTraceYUnit,
                  &CInstrZZ::GetTraceYUnit);
    AddUnit(y, "unit_", "Y axis unit", false);
    AddUnit(y, "unitdelta", "Y axis delta unit", true);
  });
  trace.Add<FnNode>("LIMit", &BuildLimit);
}

}  // namespace BrellDisp
