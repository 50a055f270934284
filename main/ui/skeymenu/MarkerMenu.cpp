// The Marker page of each mode with its More Markers, Clear Marker Menu
// and More Functions sub-pages: markers on and active, their positions,
// all off, the marker list, coupling, discrete and reference markers.
#include <algorithm>
#include <string>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiArgs.h"
#include "base/BrellConst.h"
#include "instr/BrellGraphMgr.h"
#include "ui/skeymenu/SkeyMenuPage.h"
#include "ui/skeymenu/SkeyMenus.h"
#include "ui/ActiveInstr.h"
#include "ui/UiUtil.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// Markers per trace (the CALCulate MARKer nodes and the graphs' marker
// sets), and how many the Marker page shows itself.
constexpr int kMarkers = CBrellGraphMgr::kMarkersPerTrace;
constexpr int kShown = std::min(6, kMarkers);

std::string MarkerLeaf(const std::string& mode, int n, const char* leaf) {
  return "CALC:" + mode + ":TRAC:MARK" + std::to_string(n) + ":" + leaf;
}
std::string MarkerLabel(int n) { return "Marker " + std::to_string(n); }

// "Marker n", with a second line on the reference marker while the
// reference-marker mode is on.
std::string MarkerKeyLabel(const std::string& mode, int n) {
  std::string label = MarkerLabel(n);
  if (!QueryBool(Calc(mode, ":ALLT:MARK:REF:STAT"))) return label;
  if (QueryLong(Calc(mode, ":ALLT:MARK:REF:NUMB")) == n) label += "\nRef Marker";
  return label;
}

// Marker n becomes the active marker of the active trace (on, when it was
// off) and its stimulus entry opens.
void ActivateMarker(const std::string& mode, int n) {
  CommandLong(Calc(mode, ":TRAC:ALLM:ACT"), n);
  OpenEntry(MarkerLeaf(mode, n, "X"));
}

void MarkerKeyState(const std::string& mode, int n, ICmdUI& ui) {
  ui.Enable(true);
  ui.SetText(MarkerKeyLabel(mode, n));
  ui.SetCheck(QueryBool(MarkerLeaf(mode, n, "STAT")));
}

// Markers first ... kMarkers, first given.
class MkrMoreMarkersMenu final : public TesterCheckedPage {
 public:
  MkrMoreMarkersMenu(std::string mode, int first) : TesterCheckedPage("More Markers", std::move(mode)), first_(first) {
    for (int n = first_; n <= kMarkers; ++n) AddPlainKey(MarkerLabel(n));
  }
  void OnChildCommand(int key) override { ActivateMarker(mode_, first_ + key); }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    MarkerKeyState(mode_, first_ + key, ui);
  }
  void OnEnter() override {
    if (IsPageInstrTester(mode_)) return;
    SetSelected(0);
    if (!UiUtil::HasActiveMarker()) return;
    const long n = QueryLong(Calc(mode_, ":TRAC:ALLM:ACT"));
    if (n < first_ || n > kMarkers) return;
    SetSelected(static_cast<int>(n) - first_);
    OnChildCommand(static_cast<int>(n) - first_);
    FocusSoftkeys();
  }

 private:
  int first_;
};

class MarkerOffMenu final : public TesterCheckedPage {
 public:
  explicit MarkerOffMenu(std::string mode) : TesterCheckedPage("Clear Marker\nMenu", std::move(mode)) {
    AddPlainKey("All OFF");
    EndGroup();
    for (int n = 1; n <= kMarkers; ++n) AddScpiKey(MarkerLeaf(mode_, n, "STAT"), MarkerLabel(n), kSetArgsKey);
  }
  // All OFF: one command per marker, in order.
  void OnChildCommand(int key) override {
    if (key != 0) return;
    for (int n = 1; n <= kMarkers; ++n) CommandBool(MarkerLeaf(mode_, n, "STAT"), false);
  }
  void GetChildSetArgs(int key, ScpiArgs& args) override {
    if (key >= 1 && key <= kMarkers) args << false;
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    if (key == 0) {
      bool anyOn = false;
      for (int n = 1; n <= kMarkers && !anyOn; ++n) anyOn = QueryBool(MarkerLeaf(mode_, n, "STAT"));
      ui.Enable(anyOn);
      return;
    }
    ui.SetText(MarkerKeyLabel(mode_, key));
    ui.Enable(QueryBool(MarkerLeaf(mode_, key, "STAT")));
  }
  void OnEnter() override { UiUtil::CloseEntry(); }
};

class MkrMoreFunctionsMenu final : public TesterCheckedPage {
 public:
  explicit MkrMoreFunctionsMenu(std::string mode) : TesterCheckedPage("More Functions", std::move(mode)) {
    AddScpiKey(Calc(mode_, ":ALLT:MARK:DISC:STAT"), "Discrete");
    AddScpiKey(Calc(mode_, ":ALLT:MARK:REF:STAT"), "Ref Marker Mode");
    AddScpiKey(Calc(mode_, ":ALLT:MARK:REF:NUMB"), "Ref Marker");
  }
};

class MarkerMenu final : public TesterCheckedPage {
 public:
  explicit MarkerMenu(int mode) : TesterCheckedPage("Marker", ModeName(mode)) {
    for (int n = 1; n <= kShown; ++n) last_ = AddPlainKey(MarkerLabel(n));
    if (kShown < kMarkers) AddPage<MkrMoreMarkersMenu>(mode_, kShown + 1);
    EndGroup();
    AddPage<MarkerOffMenu>(mode_);
    EndGroup();
    AddScpiKey("DISP:" + mode_ + ":TABL:STAT", "Marker List");
    if (BrellConst::TraceCount(mode) > 1) AddScpiKey(Calc(mode_, ":ALLT:MARK:COUP:STAT"), "Couple");
    AddPage<MkrMoreFunctionsMenu>(mode_);
  }
  void OnChildCommand(int key) override {
    if (IsMarkerKey(key)) ActivateMarker(mode_, key - first_ + 1);
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    if (IsMarkerKey(key)) MarkerKeyState(mode_, key - first_ + 1, ui);
  }
  // The active marker's key (marker 1 without one) is selected and run;
  // a marker of the More Markers page leaves the page as it is.
  void OnEnter() override {
    if (IsPageInstrTester(mode_)) return;
    const long n = UiUtil::HasActiveMarker() ? QueryLong(Calc(mode_, ":TRAC:ALLM:ACT")) : 1;
    if (n < 1 || n > kShown) return;
    const int key = first_ + static_cast<int>(n) - 1;
    SetSelected(key);
    OnChildCommand(key);
    FocusSoftkeys();
  }

 private:
  bool IsMarkerKey(int key) const { return key >= first_ && key <= last_; }

  int first_ = 0;
  int last_ = -1;
};

}  // namespace

PagePtr CreateMarkerMenu(int mode) { return std::make_unique<MarkerMenu>(mode); }

}  // namespace SkeyMenu
