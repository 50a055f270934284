// The Marker Search page of each mode with its Peak and Target pages: the
// searches of the active marker, their settings, the tracking type and the
// search ranges, with the band-marker pages.
#include <string>

#include "PageKit.h"
#include "Pages.h"
#include "base/BrellConst.h"
#include "ui/ActiveInstr.h"

namespace SkeyMenu {
namespace {

// The searches act on the active marker: without one, or in the tester
// display, every key is disabled, and so are the choices of the page's
// selection key of the marker (choiceKey).
class SearchPage : public TesterCheckedPage {
 public:
  SearchPage(std::string title, std::string mode, int choiceKey)
      : TesterCheckedPage(std::move(title), std::move(mode)), choiceKey_(choiceKey) {}
  void OnChildUpdateCmdUI(int, MenuMgr::ICmdUI& ui) override {
    if (IsPageInstrTester(mode_) || UiUtil::GetActiveMarker() == -1) ui.Enable(false);
  }
  void OnChoiceUpdateCmdUI(int key, int, MenuMgr::ICmdUI& ui) override {
    if (IsPageInstrTester(mode_) || (key == choiceKey_ && UiUtil::GetActiveMarker() == -1)) ui.Enable(false);
  }

 protected:
  std::string Search(const char* suffix) const { return Calc(mode_, suffix); }

 private:
  int choiceKey_;
};

class SearchPeakMenu final : public SearchPage {
 public:
  explicit SearchPeakMenu(std::string mode) : SearchPage("Peak", std::move(mode), 5) {
    AddScpiKey(Search(":TRAC:MARK:SEAR:EXEC:PEAK"), "Search Peak");
    AddScpiKey(Search(":TRAC:ALLM:SEAR:PEAK"), "Search Peak All");
    AddScpiKey(Search(":TRAC:MARK:SEAR:EXEC:LPE"), "Search Left");
    AddScpiKey(Search(":TRAC:MARK:SEAR:EXEC:RPE"), "Search Right");
    EndGroup();
    AddScpiKey(Search(":TRAC:MARK:SEAR:PEAK:EXC"), "Peak Excursion");
    AddScpiKey(Search(":TRAC:MARK:SEAR:PEAK:POL"), "Peak Polarity");
  }
};

class SearchTargetMenu final : public SearchPage {
 public:
  explicit SearchTargetMenu(std::string mode) : SearchPage("Target", std::move(mode), 4) {
    AddScpiKey(Search(":TRAC:MARK:SEAR:EXEC:TARG"), "Search Target");
    AddScpiKey(Search(":TRAC:MARK:SEAR:EXEC:LTAR"), "Search Left");
    AddScpiKey(Search(":TRAC:MARK:SEAR:EXEC:RTAR"), "Search Right");
    EndGroup();
    AddScpiKey(Search(":TRAC:MARK:SEAR:TARG:Y"), "Target Value");
    AddScpiKey(Search(":TRAC:MARK:SEAR:TARG:TRAN"), "Target Transition");
  }
};

class MkrSearchMenu final : public SearchPage {
 public:
  explicit MkrSearchMenu(int mode) : SearchPage("Marker Search", ModeName(mode), 4) {
    AddScpiKey(Search(":TRAC:MARK:SEAR:EXEC:MAX"), "Search Max");
    AddScpiKey(Search(":TRAC:MARK:SEAR:EXEC:MIN"), "Search Min");
    AddPage<SearchPeakMenu>(mode_);
    AddPage<SearchTargetMenu>(mode_);
    EndGroup();
    AddScpiKey(Search(":TRAC:MARK:SEAR:TRAC:TYPE"), "Tracking");
    EndGroup();
    AddChild(CreateBandMarkerMenu("X", mode_));
    if (BrellConst::TraceCount(mode) > 1) AddScpiKey(Search(":ALLT:BDM:X:COUP:STAT"), "Couple");
    EndGroup();
    AddChild(CreateBandMarkerMenu("Y", mode_));
    EndGroup();
    AddScpiKey(Search(":TRAC:ALLM:SEAR:DOM:X"), "Search Range (X)");
    AddScpiKey(Search(":TRAC:ALLM:SEAR:DOM:Y"), "Search Range (Y)");
  }
  // Marker 1 of the active trace becomes active when none is.
  void OnEnter() override {
    if (UiUtil::GetActiveMarker() < 0) CommandLong(Search(":TRAC:ALLM:ACT"), 1);
  }
};

}  // namespace

PagePtr CreateMkrSearchMenu(int mode) { return std::make_unique<MkrSearchMenu>(mode); }

}  // namespace SkeyMenu
