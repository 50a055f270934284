// The measurement windows of every mode below DISPlay: one family of
// leaves, the differences being the mode's row (DispModes.h).
#include <cctype>
#include <optional>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "base/BrellModes.h"
#include "graphmgr/GraphMgr.h"
#include "instr/InstrBase.h"
#include "stx/assert.h"
#include "ui/GraphWnd.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/disp/DispContext.h"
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
using GraphMgr::CGraphMgr;

// DISPlay:<mode><n>:STATe: whether the window takes part in the view's
// division. A set lays the shown windows out again; hiding the last shown
// window is refused and the window stays on.
class WindowState final : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  void Init() override {
    // The parent's key carries the window number, so trailing digits are cut to get the mode: a
    // key "AB12" gives "AB". Without a parent the name is empty. The cast matters because isdigit
    // is undefined for negative char values.
    std::string mode = Parent() ? Parent()->GetKey() : std::string();
    while (!mode.empty() && std::isdigit(static_cast<unsigned char>(mode.back()))) mode.pop_back();
    const BrellModes::ModeTraits* traits = BrellModes::FindMode(mode);
    STX_VERIFY_MSG(traits, "Unexpected instrument node name");
    // Windows start shown, except those of inst_ZZ. An unknown mode has null traits and also
    // starts shown; the null test must come first, as it guards the read of type.
    SetDiscrete(!traits || traits->type != inst_ZZ);
    SetDescription("measurement display on/off. At least one meas window must be turned on.");
    AddErrorNumber(scpi_errors::kFailedToHideWindow);
  }
  void Apply() override {
    try {
      // The layout is done by the root's reorder action, which looks at the windows together; this
      // leaf only triggers it. A refusal comes back as an exception.
      ScpiLeafOnly("DISP:reorder").Command();
    } catch (const ScpiException&) {
      // Must precede the throw, which leaves the method: otherwise the leaf would keep reporting
      // off for a window that is still shown.
      value_ = true;
      ThrowScpiError(scpi_errors::kFailedToHideWindow, this);
    }
  }
};

// Runs fn on the item's graph when there is one.
template <class Fn>
void WithGraph(const ScpiItem& item, Fn&& fn) {
  // Without a graph fn is skipped silently and the command still succeeds. fn runs before
  // WithGraph returns, so callers may capture locals by reference.
  if (CGraphMgr* graph = GraphOf(item)) fn(*graph);
}

int TraceCount(const ScpiItem& item) { return BrellConst::TraceCount(ModeOf(item)); }

// ALLTrace: every trace of the window at once.
void BuildAllTrace(ScpiNode& all, const WindowTraits& mode) {
  // A window with a single trace gets no ALLTrace:Y branch; PERSistence below is added in either
  // case.
  if (BrellConst::TraceCount(mode.type) > 1)
    all.Add<FnNode>("Y", [](ScpiNode& y) {
      y.Add<FnNode>("SCALe", [](ScpiNode& scale) {
        scale.Add<ActionLeaf>("AUTO", LeafAttr{.description = "auto scale all"}, [](ScpiItem& leaf) {
          WithGraph(leaf, [&](CGraphMgr& graph) {
            // Graph traces count from 0 while the TRACe nodes count from 1, so with three traces
            // this scales 0, 1 and 2, that is TRACe1 to TRACe3.
            for (int i = 0; i < TraceCount(leaf); ++i) graph.SetScaleAuto(i, false);
          });
        });
      });
    });
  all.Add<FnNode>("PERSistence", [](ScpiNode& persistence) {
    // In a USER window, switching a trace's persistence off sends its command to this leaf by
    // path, so renaming any part of ALLTrace:PERSistence:CLEar breaks that switch.
    persistence.Add<ActionLeaf>("CLEar", LeafAttr{.description = "clear all stored traces"}, [](ScpiItem& leaf) {
      WithGraph(leaf, [](CGraphMgr& graph) { graph.InvalidateTrace(-1); });
    });
  });
}

// Y[:SCALe]:DIVisions. Its variable bounds each trace's reference position;
// its priority recalls it before them.
void BuildDivisions(ScpiNode& scale, const WindowTraits& mode) {
  // Accepts 4 to 30 with a resolution of 2, starting from the mode's own count. Priority 64 beats
  // the 63 of RPOSition: when a state with 12 divisions and position 12 is recalled over 10
  // divisions, the position would otherwise be checked against the old 10.
  auto& divisions = scale.Add<IntLeaf>(
      "DIVisions", LeafAttr{.description = "# of Y division", .priority = 64, .label = "Number of Divisions"},
      BrellScpiMeas::NumRange{4, 30, static_cast<double>(mode.divisions), 2},
      [](ScpiItem& leaf, const long& value) {
        WithGraph(leaf, [&](CGraphMgr& graph) {
          graph.SetDivisions(static_cast<int>(value));
          // The highest reference position equals the division count, so reading it back shows
          // whether the graph accepted the value: 10 divisions allow positions 0 to 10.
          STX_VERIFY_MSG(graph.GetMaxRefPos() == value, "graph did not take the division count");
        });
      },
      [](ScpiItem& leaf) -> std::optional<long> {
        if (CGraphMgr* graph = GraphOf(leaf)) return graph->GetMaxRefPos();
        return std::nullopt;
      });
  // The trace leaves pass the same function's result to SetMaxVar, so both sides must keep taking
  // the name from there for the bound to hold.
  divisions.AddVarName(DivisionsVarName(scale));
}

void BuildGraticule(ScpiNode& graticule) {
  graticule.Add<FnNode>("AXIS", [](ScpiNode& axis) {
    axis.Add<FnNode>("Y", [](ScpiNode& y) {
      y.Add<EnumLeaf>(
          "STATe", LeafAttr{.description = "Show/Hide Y graticule label"}, "OFF|SHORt|MIDDle|LONG", "SHORt",
          [](ScpiItem& leaf, const ScpiEnum& state) {
            WithGraph(leaf, [&](CGraphMgr& graph) {
              if (state.index == 0) {
                // Here -1 stands in the place of a trace index and addresses all of them. OFF
                // returns before the digit count is touched.
                graph.SetGratAxisState(false, -1);
                return;
              }
              if (!STX_VERIFY_MSG(state.index >= 1 && state.index <= 3, "graticule axis state outside 1..3")) return;
              // Choices 1, 2 and 3 give 4, 8 and 12 digits, matching the label list below. A
              // choice added to the list needs the range check and this formula revisited.
              graph.SetLabelDigits(4 * static_cast<int>(state.index));
              graph.SetGratAxisState(true, -1);
            });
          },
          nullptr, "OFF|4-digits|8-digits|12-digits");
      y.Add<BoolLeaf>("RELative",
                      LeafAttr{.description = "force graticule label notation relative.\nIf OFF,  absolute notation is "
                                              "used if possible. "},
                      false,
                      [](ScpiItem& leaf, const bool& on) {
                        WithGraph(leaf, [&](CGraphMgr& graph) { graph.SetGratAxisRelative(on, -1); });
                      },
                      nullptr);
    });
  });
}

void BuildWindowLabel(ScpiNode& label) {
  label.Add<BoolLeaf>("STATe", LeafAttr{.description = "Show/Hide Window Title Label"}, false,
                      [](ScpiItem& leaf, const bool& on) {
                        if (CInstrBase* instr = InstrumentOf(leaf)) instr->SetTitleDisplay(on);
                      },
                      nullptr);
  label.Add<StrLeaf>("DATA", LeafAttr{.description = " Window Title Label", .label = "Title Label"}, "",
                     [](ScpiItem& leaf, const std::string& text) {
                       if (CInstrBase* instr = InstrumentOf(leaf)) instr->SetGraphTitle(text);
                     },
                     nullptr);
}

// TABLe[:STATe].
void BuildTable(ScpiNode& table) {
  auto& state = table.Add<BoolLeaf>(
      "STATe", LeafAttr{.description = "show/hide text area"}, false,
      [](ScpiItem& leaf, const bool& on) {
        if (CGraphWnd* window = GraphWindowOf(leaf)) window->SetTableState(on);
      },
      [](ScpiItem& leaf) -> std::optional<bool> {
        if (CGraphWnd* window = GraphWindowOf(leaf)) return window->IsTableShown();
        return std::nullopt;
      });
  // Lets clients leave out the keyword, so TABLe ON and TABLe:STATe ON set the same leaf.
  state.SetOptional();
}

void BuildAnnotation(ScpiNode& annotation, const WindowTraits& mode) {
  annotation.Add<FnNode>("MEASurement", [](ScpiNode& measurement) {
    measurement.Add<BoolLeaf>("STATe", LeafAttr{.description = "Show/Hide measurement setting"}, true,
                              [](ScpiItem& leaf, const bool& on) {
                                if (CInstrBase* instr = InstrumentOf(leaf)) instr->SetMeasAnnotation(on);
                              },
                              nullptr);
  });
  // Points to a string literal, so the copy of the pointer captured below stays valid after this
  // function returns.
  const char* position = mode.markerRight ? "RIGHt" : "LEFT";
  annotation.Add<FnNode>("MARKer", [position](ScpiNode& marker) {
    marker.Add<EnumLeaf>("POSition", LeafAttr{.description = "Marker annotation position"}, "LEFT|RIGHt", position,
                         [](ScpiItem& leaf, const ScpiEnum& side) {
                           // Right: the right half of the graph; left: its whole width.
                           const int x = side.index == 1 ? 50 : 0;
                           WithGraph(leaf, [&](CGraphMgr& graph) {
                             for (int i = 0; i < TraceCount(leaf); ++i) graph.SetMkrAnnotPos(i, x, 0);
                           });
                         },
                         nullptr);
  });
}

// FP: one wide view over two (D11_23) or four views (D12_34).
void AddSplit(ScpiNode& window) {
  window.Add<EnumLeaf>("SPLit", LeafAttr{}, "D11_23|D12_34", "D11_23", [](ScpiItem& leaf, const ScpiEnum& split) {
    WithGraph(leaf, [&](CGraphMgr& graph) {
      // Both layouts start from a fresh 2 by 2 grid. D12_34 keeps its four views; D11_23 then
      // merges two, leaving three. The merge has to follow the grid, and UpdateViews comes last to
      // act on the finished layout.
      graph.SetViewGrid(2, 2);
      if (split.index == 0) graph.MergeViews(0, 0, 1, 0);
      graph.UpdateViews();
    });
  }, nullptr);
}

void AddViewsMaximize(ScpiNode& window) {
  window.Add<BoolLeaf>(
      "MAXimize", LeafAttr{.description = "maximize active trace"}, false,
      [](ScpiItem& leaf, const bool& on) { WithGraph(leaf, [&](CGraphMgr& graph) { graph.SetMaximize(on); }); },
      [](ScpiItem& leaf) -> std::optional<bool> {
        if (CGraphMgr* graph = GraphOf(leaf)) return graph->IsMaximize();
        return std::nullopt;
      });
}

// The enabled trace after the active one becomes active.
void AddNext(ScpiNode& window) {
  window.Add<ActionLeaf>("next", LeafAttr{}, [](ScpiItem& leaf) {
    if (TraceCount(leaf) < 2) return;
    WithGraph(leaf, [](CGraphMgr& graph) {
      const int active = graph.GetActiveTrace();
      // A negative index means no trace is active, so there is no starting point for the search.
      // Likewise a negative search result leaves the active trace unchanged.
      if (active < 0) return;
      const int next = graph.FindNextTrace(active, true);
      if (next >= 0) graph.SetActiveTrace(next);
    });
  });
}

void AddFailSign(ScpiNode& window) {
  // Read by the instrument's drawing after a failed limit test.
  window.Add<FnNode>("LIMit", [](ScpiNode& limit) {
    limit.Add<BoolLeaf>("FSIGn", LeafAttr{.description = "show/hide fail sign"}, true, nullptr, nullptr);
  });
}

}  // namespace

// Works from any item below a mode node, not just the window itself. An instrument name "AB1"
// gives "DISP_AB1_Y_SCAL_DIV"; the instrument name keeps the variables of different windows apart.
// Without a mode node the result is empty.
std::string DivisionsVarName(const ScpiItem& window) {
  const BrellScpiMeas::ModeNode* node = BrellScpiMeas::ModeNodeOf(window);
  return node ? "DISP_" + node->InstrName() + "_Y_SCAL_DIV" : std::string();
}

void AddWindowState(ScpiNode& window) { window.Add<WindowState>("STATe"); }

// Assembles one window's subtree from its mode's row. The lambdas below hold a reference to that
// row, not a copy, so it must outlive them. An unknown mode leaves the node without children.
void BuildModeWindow(BrellScpiMeas::ModeNode& window) {
  const WindowTraits* found = FindWindowTraits(window.Mode());
  if (!STX_VERIFY_MSG(found, "Unexpected instrument node name")) return;
  const WindowTraits& mode = *found;
  const int traces = BrellConst::TraceCount(mode.type);
  // t is captured by value and starts at 1; BuildTrace subtracts 1 where it needs an index.
  for (int t = 1; t <= traces; ++t)
    window.AddIndexed<FnNode>("TRACe", t, traces, [&mode, t](ScpiNode& trace) { BuildTrace(trace, mode, t); });
  if (mode.split) AddSplit(window);
  window.Add<FnNode>("ALLTrace", [&mode](ScpiNode& all) { BuildAllTrace(all, mode); });
  window.Add<FnNode>("Y", [&mode](ScpiNode& y) {
    // The final true makes SCALe optional, so Y:DIVisions and Y:SCALe:DIVisions reach the same
    // leaf.
    y.Add<FnNode>("SCALe", [&mode](ScpiNode& scale) { BuildDivisions(scale, mode); }, true);
  });
  AddViewsMaximize(window);
  AddNext(window);
  window.Add<FnNode>("GRATicule", &BuildGraticule);
  window.Add<FnNode>("LABel", &BuildWindowLabel);
  window.Add<FnNode>("TABLe", &BuildTable);
  window.Add<FnNode>("ANNotation", [&mode](ScpiNode& annotation) { BuildAnnotation(annotation, mode); });
  AddWindowState(window);
  AddFailSign(window);
}

}  // namespace BrellDisp
