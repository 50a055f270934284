// Which windows the measurement view shows, in what arrangement, and which
// is active: DISPlay:WINDow:ACTive and DISPlay:reorder, which the window
// STATe leaves run after a window was shown or hidden.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellConst.h"
#include "base/BrellModes.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "stx/assert.h"
#include "ui/GraphWnd.h"
#include "ui/MeasWnd.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/disp/DispNodes.h"
#include "ui/scpi/disp/DispParts.h"

namespace BrellDisp {
namespace {


struct WindowName {
  std::string name;   // "PN1"
  std::string label;  // soft key
};

// Every instrument's window in rounds: the k-th instrument of PN, SP, FP,
// TR, AM, BB and USER, for k = 1 while any mode has a k-th.
std::vector<WindowName> WindowsInRounds() {
  std::vector<WindowName> windows;
  for (int k = 1;; ++k) {
    bool any = false;
    for (inst_type mode : BrellModes::kMenuOrder) {
      const int count = BrellConst::GetMaxNumOfChan(mode);
      if (k > count) continue;
      any = true;
      std::string label = BrellModes::kModes[mode].keyLabel;
      if (count > 1) label += " " + std::to_string(k);
      windows.push_back({BrellModes::kModes[mode].name + std::to_string(k), std::move(label)});
    }
    if (!any) return windows;
  }
}

// The view's division for n shown windows: columns, rows and the cells
// merged into one (none when all zero).
struct Layout {
  int columns, rows, x1, y1, x2, y2;
};
constexpr std::array<Layout, 10> kLayouts = {{
    {0, 0, 0, 0, 0, 0},  // none shown: refused before
    {1, 1, 0, 0, 0, 0},
    {1, 2, 0, 0, 0, 0},
    {2, 2, 0, 1, 1, 1},
    {2, 2, 0, 0, 0, 0},
    {2, 3, 0, 2, 1, 2},
    {2, 3, 0, 0, 0, 0},
    {2, 4, 0, 3, 1, 3},
    {2, 4, 0, 0, 0, 0},
    {3, 3, 0, 0, 0, 0},
}};

// Whether the window's STATe is ON; a window without that leaf is not
// shown.
bool WindowShown(const std::string& name) {
  const std::string path = "DISP:" + name + ":STAT";
  if (!FindScpiNodeByPath(path)) return false;
  bool on = false;
  Scpi(path).Query() >> on;
  return on;
}

std::string ChoiceList() {
  std::string list;
  for (const WindowName& w : WindowsInRounds()) list += (list.empty() ? "" : "|") + w.name;
  return list;
}

std::string LabelList() {
  std::string list;
  for (const WindowName& w : WindowsInRounds()) list += (list.empty() ? "" : "|") + w.label;
  return list;
}

}  // namespace

std::string ActiveWindowName() {
  if (MeasWnd* view = MeasView())
    if (CGraphWnd* active = view->GetActiveWindow()) return active->GetInstrName();
  CMeas* meas = BrellScpiMeas::Meas();
  BrellInstr::IInstrument* shown = meas ? meas->WindowInstrument() : nullptr;
  return shown ? shown->GetInstrName() : std::string();
}

void ReorderWindows(ScpiItem& reorder) {
  std::vector<std::string> shown;
  for (const WindowName& w : WindowsInRounds())
    if (WindowShown(w.name)) shown.push_back(w.name);
  if (shown.empty()) ThrowScpiError(scpi_errors::kFailedToHideWindow, &reorder);
  MeasWnd* view = MeasView();
  if (!view) return;
  const std::string active = ActiveWindowName();
  // The list comes from the view's own instruments.
  STX_VERIFY_MSG(view->Reorder(shown), "every shown window is in the view");
  const Layout& layout = kLayouts[std::min(shown.size(), kLayouts.size() - 1)];
  view->Relayout(layout.columns, layout.rows, layout.x1, layout.y1, layout.x2, layout.y2);
  if (!active.empty()) view->ActivateByName(active);
}

void BuildWindow(ScpiNode& node) {
  using BrellScpiMeas::EnumLeaf;
  using BrellScpiMeas::LeafAttr;
  const std::vector<WindowName> windows = WindowsInRounds();
  node.Add<EnumLeaf>(
      "ACTive",
      LeafAttr{.description = "set the specified window visible and active. See \"DISP:(instr):STAT\".",
               .priority = 95},
      ChoiceList(), windows.front().name,
      [](ScpiItem&, const ScpiEnum& window) {
        const std::string name = window.mnemonic;
        const std::string state = "DISP:" + name + ":STAT";
        if (FindScpiNodeByPath(state)) (ScpiLeafOnly(state) << true).Command();
        if (MeasWnd* view = MeasView()) view->ActivateByName(name);
      },
      [](ScpiItem&) -> std::optional<ScpiEnum> {
        const std::string name = ActiveWindowName();
        if (name.empty()) return std::nullopt;
        return ScpiEnum(name);
      },
      LabelList());
}

}  // namespace BrellDisp
