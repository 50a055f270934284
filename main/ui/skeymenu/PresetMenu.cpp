// The Preset page: the factory preset, and the user preset (a reset, then
// the recall of the Autorec state slot). Its back key reads "Cancel"; the
// page stays shown after either preset.
#include <string>

#include "Pages.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "SystemPages.h"
#include "base/BrellEvent.h"
#include "base/BrellMessages.h"
#include "win/win.h"

namespace SkeyMenu {
namespace {

class PresetMenu final : public brell_ScpiMenuPage {
 public:
  PresetMenu() : brell_ScpiMenuPage("Preset"), userPreset_(std::string(kDataFolder) + "Autorec.sta") {
    SetBackLabel("Cancel");
    factoryKey_ = AddPlainKey("Factory");
    userKey_ = AddPlainKey("User");
  }
  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) override {
    if (key == userKey_) ui.Enable(InstrumentFileExists(userPreset_));
  }
  // Both presets report a failure on the status line; a failed reset
  // skips the recall. The page stays shown.
  void OnChildCommand(int key) override {
    try {
      if (key == factoryKey_) {
        Command("SYST:PRES");
        KeepPageShown();
      } else if (key == userKey_) {
        Command("IEEE4882:RST");
        KeepPageShown();
        (Scpi("MMEM:LOAD:STAT") << userPreset_).Command();
      } else {
        return;
      }
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
      return;
    }
    BeepOnComplete();
  }

 private:
  // A reset posts the soft keys' return to their roots; this page stays
  // shown after either preset, so the request the preset's own reset made
  // is withdrawn before it is handled.
  static void KeepPageShown() {
    const UINT reset = BrellMessages().mainResetSoftkeys;
    MSG msg;
    while (PeekMessage(&msg, MainWindow(), reset, reset, PM_REMOVE)) {
    }
  }

  const std::string userPreset_;
  int factoryKey_ = -1, userKey_ = -1;
};

}  // namespace

PagePtr CreatePresetMenu() { return std::make_unique<PresetMenu>(); }

}  // namespace SkeyMenu
