// DISPlay:PROGress:STATe (every instrument's sweep progress display),
// DISPlay:SKEY:STATe (the soft-key area) and DISPlay:UPDate:IMMediate (one
// repaint of the measurement view, also while display updating is off).
#include <optional>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/CommonHost.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "ui/GraphWnd.h"
#include "ui/MeasWnd.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/disp/DispNodes.h"
#include "ui/scpi/disp/DispParts.h"
#include "ui/scpi/disp/DispRoot.h"

namespace BrellDisp {

void SetProgressDisplay(bool on) {
  if (CMeas* meas = BrellScpiMeas::Meas())
    for (CInstrBase* instr : meas->GetInstrList()) instr->SetProgressDisplay(on);
}

std::optional<bool> ProgressDisplay() {
  CMeas* meas = BrellScpiMeas::Meas();
  if (!meas || meas->GetInstrList().empty()) return std::nullopt;
  return meas->GetInstrList().front()->IsProgressDisplay();
}

namespace {

using BrellScpiMeas::ActionLeaf;
using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::LeafAttr;

constexpr const char* kEnablePath = "DISP:ENAB";

void Repaint(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd) || !IsWindowVisible(hwnd)) return;
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
}

// The view and each graph window it shows, erased and painted now.
void RepaintView(MeasWnd& view) {
  Repaint(view.GetHwnd());
  for (const auto& window : view.Windows()) Repaint(window->GetHwnd());
}

// Puts display updating back off when the command leaves, however it
// leaves (a failed repaint included), if it was off before.
class EnableRestore {
 public:
  explicit EnableRestore(bool wasOn) : wasOn_(wasOn) {}
  ~EnableRestore() {
    if (wasOn_) return;
    try {
      (ScpiLeafOnly(kEnablePath) << false).Command();
    } catch (const ScpiException&) {
      // The stream has logged it; a destructor has no one to tell.
    }
  }
  EnableRestore(const EnableRestore&) = delete;
  EnableRestore& operator=(const EnableRestore&) = delete;

 private:
  bool wasOn_;
};

void UpdateImmediately(ScpiItem&) {
  bool wasOn = true;
  ScpiLeafOnly(kEnablePath).Query() >> wasOn;
  const EnableRestore restore(wasOn);
  (ScpiLeafOnly(kEnablePath) << true).Command();
  if (MeasWnd* view = MeasView()) RepaintView(*view);
}

}  // namespace

void BuildUpdate(ScpiNode& node) { node.Add<ActionLeaf>("IMMediate", LeafAttr{}, &UpdateImmediately); }

void BuildProgress(ScpiNode& node) {
  node.Add<BoolLeaf>(
      "STATe", LeafAttr{.description = "progress display update"}, true,
      [](ScpiItem&, const bool& on) { SetProgressDisplay(on); }, [](ScpiItem&) { return ProgressDisplay(); });
}

void BuildSkey(ScpiNode& node) {
  node.Add<BoolLeaf>(
      "STATe", LeafAttr{.description = "Show/Hide soft key"}, true,
      [](ScpiItem&, const bool& on) {
        if (on)
          BrellScpiHost::CommonHost().ShowViewFocused("soft_key");
        else
          BrellScpiHost::CommonHost().ShowView("soft_key", false);
      },
      nullptr);
}

}  // namespace BrellDisp
