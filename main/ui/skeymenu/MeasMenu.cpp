// The Measurement View page of each mode: one key per measurement window
// that shows it and makes it active, after which the menu follows the
// window's mode; and the Show Window page, where the last visible window
// cannot be hidden.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiArgs.h"
#include "base/BrellConst.h"
#include "base/BrellMessages.h"
#include "base/BrellModes.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "instr/InstrBase.h"
#include "ui/ActiveInstr.h"
#include "win/win.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// The "Meas/View" hard key's scan code.
constexpr WPARAM kMeasViewScanCode = 1;

// The key pressed on one Measurement View page, to select on the page the
// replayed hard key opens (-1: none). One for all the pages of a context.
struct PendingSelection {
  int key = -1;
};
int& Pending() { return BrellContext::Current().Part<PendingSelection>().key; }

std::string StatePath(const std::string& window) { return "DISP:" + window + ":STAT"; }

// Adds a key per window (add: window name, label), the types in menu
// order and their channels in passes, a group per pass; returns the
// window names in key order.
std::vector<std::string> AddWindowKeys(const std::function<void(const std::string&, const std::string&)>& add,
                                       const std::function<void()>& endGroup) {
  std::vector<std::string> names;
  std::array<int, inst_type_max> used{};
  for (bool first = true;; first = false) {
    bool any = false;
    for (inst_type type : BrellModes::kMenuOrder)
      any = any || used[static_cast<size_t>(type)] < BrellConst::GetMaxNumOfChan(type);
    if (!any) break;
    if (!first) endGroup();
    for (inst_type type : BrellModes::kMenuOrder) {
      const int count = BrellConst::GetMaxNumOfChan(type);
      int& n = used[static_cast<size_t>(type)];
      if (n >= count) continue;
      ++n;
      const std::string label = BrellModes::kModes[type].keyLabel;
      names.push_back(ModeName(type) + std::to_string(n));
      add(names.back(), count == 1 ? label : label + " " + std::to_string(n));
    }
  }
  return names;
}

class EnabWindMenu final : public brell_ScpiMenuPage {
 public:
  EnabWindMenu() : brell_ScpiMenuPage("Show Window") {
    names_ = AddWindowKeys(
        [this](const std::string& name, const std::string& label) { AddScpiKey(StatePath(name), label); },
        [this] { EndGroup(); });
  }
  // The only visible window cannot be hidden.
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    for (size_t i = 0; i < names_.size(); ++i)
      if (static_cast<int>(i) != key && QueryBool(StatePath(names_[i]))) return;
    ui.Enable(false);
  }

 private:
  std::vector<std::string> names_;
};

class MeasMenu final : public brell_ScpiMenuPage {
 public:
  MeasMenu() : brell_ScpiMenuPage("Measurement View") {
    AddPage<EnabWindMenu>();
    EndGroup();
    names_ = AddWindowKeys(
        [this](const std::string&, const std::string& label) { AddScpiKey("DISP:WIND:ACT", label, kSetArgsKey); },
        [this] { EndGroup(); });
  }
  void GetChildSetArgs(int key, ScpiArgs& args) override {
    if (key >= 1 && key <= static_cast<int>(names_.size())) args << ScpiEnum(Name(key));
  }
  // The Meas/View hard key is replayed after this press: the page of the
  // tree that follows the new active window opens with this key selected.
  void OnChildCommand(int key) override {
    if (key < 1) return;
    Pending() = GetSelected();
    Ibrell_instances* registry = BrellContext::Registry();
    BrellParts::IChildWindow* keys = registry ? registry->GetFKeyWnd() : nullptr;
    if (HWND hwnd = keys ? keys->GetHwnd() : nullptr)
      PostMessage(hwnd, BrellMessages().frontKeyFromMenu, kMeasViewScanCode, 0);
  }
  void OnEnter() override {
    int& pending = Pending();
    if (pending < 0) return;
    SetSelected(pending);
    pending = -1;
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key < 1 || key > static_cast<int>(names_.size())) return;
    if (!QueryBool(StatePath(Name(key)))) {
      ui.Enable(false);
      return;
    }
    CInstrBase* active = UiUtil::GetActiveInstr();
    if (active && active->GetInstrName() == Name(key)) ui.SetRadio(true);
  }

 private:
  const std::string& Name(int key) const { return names_[static_cast<size_t>(key - 1)]; }
  std::vector<std::string> names_;
};

}  // namespace

PagePtr CreateMeasMenu(int) { return std::make_unique<MeasMenu>(); }

}  // namespace SkeyMenu
