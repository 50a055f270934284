// The Scale page of each mode and its X Axis page: auto scale, divisions,
// scale per division, reference position and value, the marker's or the
// video trigger's frequency as the reference, and the X axis by hand,
// automatic or from the band marker.
#include <string>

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

// The keys only some modes have: the video trigger frequency as the
// reference (TR) and the units and axis type of the user's data (USER).
struct ScaleKeys {
  int mode;
  bool triggerReference;
  bool userUnits;
};
constexpr ScaleKeys kScaleKeys[] = {
    {inst_FP, false, false}, {inst_PN, false, false}, {inst_SP, false, false}, {inst_TR, true, false},
    {inst_AM, false, false}, {inst_BB, false, false}, {inst_ZZ, false, true},
};

const ScaleKeys& ScaleKeysOf(int mode) {
  for (const ScaleKeys& keys : kScaleKeys)
    if (keys.mode == mode) return keys;
  return kScaleKeys[0];
}

class XAxisScaleMenu final : public brell_ScpiMenuPage {
 public:
  explicit XAxisScaleMenu(std::string mode) : brell_ScpiMenuPage("X Axis"), mode_(std::move(mode)) {
    autoKey_ = AddScpiKey(Axis("AUTO"), "Auto");
    EndGroup();
    AddScpiKey(Axis("LEFT"), "Left");
    AddScpiKey(Axis("RIGH"), "Right");
    EndGroup();
    bandKey_ = AddPlainKey("Band Marker ->\nXAxis");
  }
  // Left and right only while the X auto scale is off; the band key only
  // while the X band marker is on.
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key > autoKey_ && key < bandKey_) ui.Enable(!QueryBool(Axis("AUTO")));
    if (key == bandKey_) ui.Enable(QueryBool(Calc(mode_, ":TRAC:BDM:X:STAT")));
  }
  void OnChildCommand(int key) override {
    if (key == bandKey_) BandMarkerToXAxis();
  }

 private:
  std::string Axis(const char* leaf) const { return Disp(mode_, ":TRAC:X:SCAL:") + leaf; }
  // The axis becomes the band marker's range. The end that moves away
  // from the other goes first, so that left never passes right on the way
  // (a band right of the axis sets right first).
  void BandMarkerToXAxis() {
    const double start = QueryDouble(Calc(mode_, ":TRAC:BDM:X:STAR"));
    const double stop = QueryDouble(Calc(mode_, ":TRAC:BDM:X:STOP"));
    CommandBool(Axis("AUTO"), false);
    if (start >= QueryDouble(Axis("RIGH"))) {
      CommandDouble(Axis("RIGH"), stop);
      CommandDouble(Axis("LEFT"), start);
    } else {
      CommandDouble(Axis("LEFT"), start);
      CommandDouble(Axis("RIGH"), stop);
    }
  }

  std::string mode_;
  int autoKey_ = -1;
  int bandKey_ = -1;
};

class ScaleMenu final : public TesterCheckedPage {
 public:
  explicit ScaleMenu(int mode) : TesterCheckedPage("Scale", ModeName(mode)) {
    const ScaleKeys& keys = ScaleKeysOf(mode);
    AddScpiKey(Disp(mode_, ":TRAC:Y:SCAL:AUTO"), "Auto Scale");
    if (BrellConst::TraceCount(mode) >= 2) AddScpiKey(Disp(mode_, ":ALLTrace:Y:SCAL:AUTO"), "Auto Scale All");
    EndGroup();
    AddScpiKey(Disp(mode_, ":Y:SCAL:DIV"), "Divisions");
    perDivKey_ = AddScpiKey(Disp(mode_, ":TRAC:Y:SCAL:PDIV"), "Scale/Div");
    AddScpiKey(Disp(mode_, ":TRAC:Y:SCAL:RPOS"), "Reference Position");
    referenceKey_ = AddScpiKey(Disp(mode_, ":TRAC:Y:SCAL:RLEV"), "Reference Value");
    EndGroup();
    markerKey_ = AddScpiKey(Disp(mode_, ":TRAC:Y:SCAL:RLEV"), "Marker ->\nReference", kSetArgsKey);
    if (keys.triggerReference) triggerKey_ = AddPlainKey("Trigger Freq ->\nReference");
    EndGroup();
    AddPage<XAxisScaleMenu>(mode_);
    if (!keys.userUnits) return;
    EndGroup();
    AddScpiKey(Disp(mode_, ":TRAC:X:UNIT"), "X Unit");
    AddScpiKey(Disp(mode_, ":TRAC:Y:UNIT"), "Y Unit");
    AddScpiKey(Disp(mode_, ":TRAC:X:TYPE"), "X Axis Type");
  }
  // The page opens with the scale-per-division entry.
  void OnEnter() override {
    if (IsPageInstrTester(mode_)) return;
    SetSelected(perDivKey_);
    OpenEntry(Disp(mode_, ":TRAC:Y:SCAL:PDIV"));
    FocusSoftkeys();
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    if (key == markerKey_ && UiUtil::GetActiveMarker() == -1) ui.Enable(false);
    if (key == triggerKey_) TriggerKeyState(ui);
  }
  // The active marker's Y reading becomes the reference value.
  void GetChildSetArgs(int key, ScpiArgs& args) override {
    if (key != markerKey_) return;
    const int marker = UiUtil::GetActiveMarker() + 1;
    args << QueryDouble(Calc(mode_, ":TRAC:MARK") + std::to_string(marker) + ":y_trace");
  }
  void OnChildCommand(int key) override {
    if (key == triggerKey_) TriggerFrequencyToReference();
  }

 private:
  // The remainder of the active trace's number by 4: 0 on the wide band's
  // trace, 1 on the narrow band's frequency trace.
  static long ActiveTraceKind() {
    const long trace = QueryLong("CALC:TR:ALLT:ACT");
    return ((trace - 1) % 4 + 4) % 4;
  }
  void TriggerKeyState(ICmdUI& ui) const {
    const long kind = ActiveTraceKind();
    const std::string source = QueryMnemonic("TRIG:" + mode_ + ":SOUR");
    const bool usable = (kind == 0 && IsMnemonic(source, "WVIDeo")) || (kind == 1 && IsMnemonic(source, "NVIDeo"));
    if (!usable) ui.Enable(false);
    ui.SetText(IsPageInstrRelFreqFormat("") ? "Trigger Freq ->\nFrequency Reference" : "Trigger Freq ->\nReference");
  }
  // A trace of frequency deviation takes the trigger frequency as its
  // reference frequency and 0 as reference value; an absolute one takes
  // it as reference value. A refused set shows its message and ends it.
  void TriggerFrequencyToReference() {
    double frequency = QueryDouble(ActiveTraceKind() == 0 ? "TRIG:TR:WIDE:VID:FREQ:CENT" : "TRIG:TR:NARR:VID:FREQ:CENT");
    try {
      if (IsPageInstrRelFreqFormat("")) {
        CommandDouble("CALC:TR:TRAC:REF:FREQ", frequency);
        frequency = 0;
      }
      CommandDouble(Disp(mode_, ":TRAC:Y:SCAL:RLEV"), frequency);
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }

  int perDivKey_ = -1;
  int referenceKey_ = -1;
  int markerKey_ = -1;
  int triggerKey_ = -1;
};

}  // namespace

PagePtr CreateScaleMenu(int mode) { return std::make_unique<ScaleMenu>(mode); }

}  // namespace SkeyMenu
