#pragma once
// What the page families share: the texts of a mode's CALCulate and
// DISPlay items and a page whose keys are disabled while the page's
// instrument shows its tester display.
//
// Thread: the UI thread only.
#include <string>
#include <utility>

#include "ui/skeymenu/SkeyMenuPage.h"
#include "ui/skeymenu/SkeyMenus.h"

namespace SkeyMenu {

// "CALC:" + mode + suffix, "DISP:" + mode + suffix.
inline std::string Calc(const std::string& mode, const char* suffix) { return "CALC:" + mode + suffix; }
inline std::string Disp(const std::string& mode, const char* suffix) { return "DISP:" + mode + suffix; }

// The mode of the trigger system's instrument: TRIG:MODE without its
// instrument number ("SP1" gives "SP").
inline std::string GetTriggerModeName() {
  std::string name = QueryMnemonic("TRIG:MODE");
  while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.pop_back();
  return name;
}

// A page of one mode, every key and choice disabled in the tester display.
class TesterCheckedPage : public brell_ScpiMenuPage {
 public:
  TesterCheckedPage(std::string title, std::string mode)
      : brell_ScpiMenuPage(std::move(title)), mode_(std::move(mode)) {}
  void OnChildUpdateCmdUI(int, MenuMgr::ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) ui.Enable(false);
  }
  void OnChoiceUpdateCmdUI(int, int, MenuMgr::ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) ui.Enable(false);
  }

 protected:
  std::string mode_;
};

}  // namespace SkeyMenu
