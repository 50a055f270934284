// The DISPlay root and its root-level commands. Every child node of the
// root is made here; what each holds is the business of its Build
// function (DispNodes.h).
#include <optional>

#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellConst.h"
#include "ui/MeasWnd.h"
#include "ui/StatusWnd.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/disp/DispColorSets.h"
#include "ui/scpi/disp/DispNodes.h"
#include "ui/scpi/disp/DispParts.h"
#include "ui/scpi/disp/DispRoot.h"

namespace BrellDisp {
namespace {

using BrellScpiMeas::ActionLeaf;
using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::EnumLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::LeafAttr;

constexpr int kColorSetCommands = 2;  // COLor1 and COLor2: sets 0 and 1

// One window node per instrument, every mode's from its row.
BrellScpiMeas::ModeBuilders WindowBuilders() {
  BrellScpiMeas::ModeBuilders builders{};
  builders.fill(&BuildModeWindow);
  return builders;
}

void AddMaximize(ScpiNode& root) {
  root.Add<BoolLeaf>(
      "MAXimize", LeafAttr{.description = "maximize active instrument window"}, false,
      [](ScpiItem&, const bool& on) {
        if (MeasWnd* view = MeasView()) {
          view->GetDivider().SetMaximize(on);
          view->Relayout();
        }
      },
      [](ScpiItem&) -> std::optional<bool> {
        if (MeasWnd* view = MeasView()) return view->GetDivider().IsMaximize();
        return std::nullopt;
      });
}

void AddEnable(ScpiNode& root) {
  root.Add<BoolLeaf>("ENABle", LeafAttr{.description = "Enable/disable trace update"}, true,
                     [](ScpiItem&, const bool& on) {
                       CStatusWnd* status = StatusWindow();
                       if (status) status->ClearMessage();
                       if (MeasWnd* view = MeasView()) view->EnableDisplay(on);
                       if (status) status->SetUpdateState(on);
                     },
                     nullptr);
}

void AddClock(ScpiNode& root) {
  root.Add<BoolLeaf>(
      "CLOCk", LeafAttr{.description = "Show/Hide clock display"}, true,
      [](ScpiItem&, const bool& on) {
        if (CStatusWnd* status = StatusWindow()) status->EnableClock(on);
      },
      [](ScpiItem&) -> std::optional<bool> {
        if (CStatusWnd* status = StatusWindow()) return status->IsClockOn();
        return std::nullopt;
      });
}

void AddImage(ScpiNode& root) {
  root.Add<EnumLeaf>("IMAGe", LeafAttr{}, "NORMal|INVert", "NORMal",
                     [](ScpiItem&, const ScpiEnum& image) { DispColorSets::Store().Activate(image.index == 1 ? 1 : 0); },
                     nullptr);
}

// DISPlay:COLor<k>: TRACe<t> (DATA, MEMory), GRATicule<g>, LIMit<l>, BACK,
// RESet.
void BuildColorSet(ScpiNode& color) {
  const int traces = BrellConst::MaxTraceCount();
  for (int t = 1; t <= traces; ++t)
    color.AddIndexed<FnNode>("TRACe", t, traces, [](ScpiNode& trace) {
      trace.Add<FnNode>("DATA", [](ScpiNode& node) { BuildColorValue(node, ColorTarget::TraceData); });
      trace.Add<FnNode>("MEMory", [](ScpiNode& node) { BuildColorValue(node, ColorTarget::TraceMemory); });
    });
  for (int g = 1; g <= 2; ++g)
    color.AddIndexed<FnNode>("GRATicule", g, 2, [](ScpiNode& node) { BuildColorValue(node, ColorTarget::Graticule); });
  for (int l = 1; l <= 2; ++l)
    color.AddIndexed<FnNode>("LIMit", l, 2, [](ScpiNode& node) { BuildColorValue(node, ColorTarget::Limit); });
  color.Add<FnNode>("BACK", [](ScpiNode& node) { BuildColorValue(node, ColorTarget::Back); });
  // The set's defaults; they reach the screen only when the set is on it.
  color.Add<ActionLeaf>("RESet", LeafAttr{}, [](ScpiItem& reset) {
    const int set = reset.AncestorIndex("COLor") - 1;
    DispColorSets::Store().SetDefault(set);
    DispColorSets::Store().GetColSet(set).Apply();
  });
}

// DISPlay:instr: the window node of the measurement view's active window.
class ActiveWindowLink final : public ScpiLink {
 public:
  ScpiItem* LinkTarget() override {
    const std::string name = ActiveWindowName();
    return name.empty() || !Parent() ? nullptr : FindScpiNodeByPath(name, Parent());
  }
};

}  // namespace
}  // namespace BrellDisp

class SCPI_DISPlay : public ScpiNode {
 public:
  void Init() override {
    using namespace BrellDisp;
    using BrellScpiMeas::ActionLeaf;
    using BrellScpiMeas::FnNode;
    using BrellScpiMeas::LeafAttr;
    BrellScpiMeas::AddModeNodes(*this, WindowBuilders());
    Add<FnNode>("WINDow", &BuildWindow);
    AddMaximize(*this);
    AddEnable(*this);
    Add<FnNode>("UPDate", &BuildUpdate);
    Add<FnNode>("PROGress", &BuildProgress);
    Add<FnNode>("SKEY", &BuildSkey);
    AddClock(*this);
    Add<FnNode>("ECHO", &BuildEcho);
    Add<FnNode>("MESSage", &BuildMessage);
    AddImage(*this);
    for (int k = 1; k <= kColorSetCommands; ++k) AddIndexed<FnNode>("COLor", k, kColorSetCommands, &BuildColorSet);
    Add<ActionLeaf>("reorder", LeafAttr{}, &ReorderWindows, std::vector<int>{scpi_errors::kFailedToHideWindow});
    Add<ActionLeaf>("next", LeafAttr{}, [](ScpiItem&) {
      if (MeasWnd* view = MeasView()) view->NextWindow();
    });
    // A client's way to ask for a repaint: the tree root's Apply that
    // follows every command repaints while display updating is on.
    Add<ActionLeaf>("update", LeafAttr{.description = "root Apply() will do display update"}, nullptr);
    Add<ActiveWindowLink>("instr");
  }
};

std::unique_ptr<ScpiItem> CreateScpiRoot_DISPlay() {
  return ScpiMgr::MakeScpiRoot<SCPI_DISPlay>("ui\\scpi\\disp", "DISPlay");
}
