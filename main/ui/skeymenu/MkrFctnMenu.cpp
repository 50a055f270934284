// The Marker Function page of each mode and the band-marker pages it
// shares with the Marker Search page: the X and Y band markers, their
// coupling, the analysis ranges and the analysis type.
#include <string>

#include "PageKit.h"
#include "Pages.h"
#include "base/BrellConst.h"

namespace SkeyMenu {
namespace {

class BandMarkerMenu final : public TesterCheckedPage {
 public:
  BandMarkerMenu(const std::string& axis, std::string mode)
      : TesterCheckedPage("Band Marker " + axis, std::move(mode)), prefix_(Calc(mode_, ":TRAC:BDM:") + axis + ":") {
    AddScpiKey(prefix_ + "STAT", "Band Marker " + axis);
    for (const char* end : {"STAR", "STOP", "CENT", "SPAN"}) AddScpiKey(prefix_ + end);
  }
  // Start, stop, center and span only while the band marker is on.
  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    if (key >= 1 && key <= 4) ui.Enable(QueryBool(prefix_ + "STAT"));
  }

 private:
  std::string prefix_;  // "CALC:<mode>:TRAC:BDM:<axis>:"
};

class MkrFctnMenu final : public TesterCheckedPage {
 public:
  explicit MkrFctnMenu(int mode) : TesterCheckedPage("Marker Function", ModeName(mode)) {
    AddChild(CreateBandMarkerMenu("X", mode_));
    if (BrellConst::TraceCount(mode) > 1) AddScpiKey(Calc(mode_, ":ALLT:BDM:X:COUP:STAT"), "Couple");
    EndGroup();
    AddChild(CreateBandMarkerMenu("Y", mode_));
    EndGroup();
    AddScpiKey(Calc(mode_, ":TRAC:FUNC:DOM:X"), "Analysis Range (X)");
    AddScpiKey(Calc(mode_, ":TRAC:FUNC:DOM:Y"), "Analysis Range (Y)");
    AddScpiKey(Calc(mode_, ":TRAC:FUNC:TYPE"), "Analysis Type");
  }
};

}  // namespace

PagePtr CreateBandMarkerMenu(const std::string& axis, const std::string& mode) {
  return std::make_unique<BandMarkerMenu>(axis, mode);
}

PagePtr CreateMkrFctnMenu(int mode) { return std::make_unique<MkrFctnMenu>(mode); }

}  // namespace SkeyMenu
