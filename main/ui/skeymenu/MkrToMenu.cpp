// The Marker To page of each mode: the active marker's position becomes a
// sweep setting. PN, AM and BB snap it onto their offset lists; SP sends
// it as it is; FP sets the swept DC voltage; TR sends the marker's
// frequency reading to the narrow band's target or phase reference; USER
// has no keys.
#include <cmath>
#include <string>
#include <vector>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "base/BrellConst.h"
#include "base/BrellEvent.h"
#include "ui/ActiveInstr.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

constexpr const char* kMarkerToLabels[] = {"Marker -> Start", "Marker -> Stop", "Marker -> Center"};
constexpr const char* kMarkerToEnds[] = {"STAR", "STOP", "CENT"};

// A relative allowance of about 15 significant digits around a.
double SnapTolerance(double a) { return std::pow(10.0, std::ceil(std::log10(a)) - 15); }

// The largest start offset not above x; x itself below the whole list.
double SnapToStart(const std::vector<double>& list, double x) {
  for (auto a = list.rbegin(); a != list.rend(); ++a)
    if (x >= *a - SnapTolerance(*a)) return *a;
  return x;
}

// The smallest stop offset not below x; x itself above the whole list.
double SnapToStop(const std::vector<double>& list, double x) {
  for (double a : list)
    if (a + SnapTolerance(a) >= x) return a;
  return x;
}

// The start, stop (and center) keys of the marker's X: disabled in the
// tester display and without an active marker.
class MarkerToPage : public TesterCheckedPage {
 public:
  MarkerToPage(std::string mode, int keys) : TesterCheckedPage("Marker To", std::move(mode)) {
    for (int k = 0; k < keys; ++k)
      AddScpiKey("SENS:" + mode_ + ":FREQ:" + kMarkerToEnds[k], kMarkerToLabels[k], kSetArgsKey);
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    ui.SetText(kMarkerToLabels[key]);
    if (UiUtil::GetActiveMarker() == -1) ui.Enable(false);
  }

 protected:
  double MarkerX() const { return QueryDouble(Calc(mode_, ":TRAC:MARK:x_abs")); }
};

// PN, AM and BB: the marker snapped onto the mode's offset lists.
class SnappingMarkerToMenu final : public MarkerToPage {
 public:
  SnappingMarkerToMenu(int mode, std::vector<double> starts, std::vector<double> stops)
      : MarkerToPage(ModeName(mode), 2), starts_(std::move(starts)), stops_(std::move(stops)) {}
  void GetChildSetArgs(int key, ScpiArgs& args) override {
    const double x = MarkerX();
    args << (key == 0 ? SnapToStart(starts_, x) : SnapToStop(stops_, x));
  }

 private:
  std::vector<double> starts_;
  std::vector<double> stops_;
};

// SP: start, stop and center take the marker's X unchanged.
class SpMarkerToMenu final : public MarkerToPage {
 public:
  SpMarkerToMenu() : MarkerToPage(ModeName(inst_SP), 3) {}
  void GetChildSetArgs(int, ScpiArgs& args) override { args << MarkerX(); }
};

// FP: the marker's X becomes the start, stop or center of the swept DC
// voltage (CONTrol or POWer); not while that span is 0.
class FpMarkerToMenu final : public TesterCheckedPage {
 public:
  FpMarkerToMenu() : TesterCheckedPage("Marker To", ModeName(inst_FP)) {
    for (const char* label : kMarkerToLabels) AddPlainKey(label);
  }
  void OnChildUpdateCmdUI(int, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    const double span = QueryDouble(Voltage(QueryMnemonic(Sweep()), "SPAN"));
    if (UiUtil::GetActiveMarker() == -1 || span == 0) ui.Enable(false);
  }
  // A refused voltage shows its message; nothing else follows.
  void OnChildCommand(int key) override {
    if (UiUtil::GetActiveMarker() == -1 || key < 0 || key > 2) return;
    const std::string parameter = QueryMnemonic(Sweep());
    const double x = QueryDouble(Calc(mode_, ":TRAC:MARK:x_abs"));
    try {
      CommandDouble(Voltage(parameter, kMarkerToEnds[key]), x);
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }

 private:
  std::string Sweep() const { return "SOUR:" + mode_ + ":SWE:PAR"; }
  std::string Voltage(const std::string& parameter, const char* end) const {
    return "SOUR:" + mode_ + ":VOLT:" + parameter + ":" + end;
  }
};

// TR: the marker's frequency reading to the narrow band's target or
// phase reference, on the frequency traces 1 and 2 only.
class TrMarkerToMenu final : public TesterCheckedPage {
 public:
  TrMarkerToMenu() : TesterCheckedPage("Marker To", ModeName(inst_TR)) {
    AddScpiKey("SENS:TR:NARR:FREQ:TARG", "Marker ->\nTarget Freq", kSetArgsKey);
    AddScpiKey("SENS:TR:NARR:FREQ:PREF", "Marker ->\nPhase Reference", kSetArgsKey);
  }
  void GetChildSetArgs(int, ScpiArgs& args) override { args << QueryDouble("CALC:TR:TRAC:MARK:y_abs"); }
  void OnChildUpdateCmdUI(int, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_) || UiUtil::GetActiveMarker() == -1) {
      ui.Enable(false);
      return;
    }
    const long trace = QueryLong("CALC:TR:ALLT:ACT");
    const long k = ((trace - 1) % 4 + 4) % 4;
    ui.Enable(k == 0 || k == 1);
  }
};

PagePtr MakePnListsPage(int mode) {
  return std::make_unique<SnappingMarkerToMenu>(mode, BrellConst::GetStartOffsetList(), BrellConst::GetStopOffsetList());
}
PagePtr MakeAmListsPage(int mode) {
  return std::make_unique<SnappingMarkerToMenu>(mode, BrellConst::GetAmStartOffsetList(),
                                                BrellConst::GetAmStopOffsetList());
}
PagePtr MakeSpPage(int) { return std::make_unique<SpMarkerToMenu>(); }
PagePtr MakeFpPage(int) { return std::make_unique<FpMarkerToMenu>(); }
PagePtr MakeTrPage(int) { return std::make_unique<TrMarkerToMenu>(); }
// USER: no keys.
PagePtr MakeKeylessPage(int mode) { return std::make_unique<TesterCheckedPage>("Marker To", ModeName(mode)); }

// The Marker To class of each mode.
struct MarkerToRow {
  int mode;
  PagePtr (*make)(int mode);
};
constexpr MarkerToRow kMarkerToRows[] = {
    {inst_PN, &MakePnListsPage}, {inst_SP, &MakeSpPage}, {inst_FP, &MakeFpPage},       {inst_TR, &MakeTrPage},
    {inst_AM, &MakeAmListsPage}, {inst_BB, &MakePnListsPage}, {inst_ZZ, &MakeKeylessPage},
};

}  // namespace

PagePtr CreateMkrToMenu(int mode) {
  for (const MarkerToRow& row : kMarkerToRows)
    if (row.mode == mode) return row.make(mode);
  return nullptr;
}

}  // namespace SkeyMenu
