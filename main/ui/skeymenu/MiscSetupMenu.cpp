// The Misc Setup tree below the System page (beeper, GPIB, network,
// clock, key lock, display set-up with colours and magnification) and the
// Instrument Setup page with its downconverter rules.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "PageKit.h"
#include "Pages.h"
#include "SystemPages.h"
#include "base/BrellConst.h"
#include "base/BrellEventHost.h"
#include "base/ProgramContext.h"
#include "base/UiDispatch.h"
#include "base/brell_ver.h"
#include "fs/home.h"
#include "ui/UiUtil.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// The I/O libraries' connection tool, at its fixed place in the home.
constexpr char kConnectionTool[] = "C:\\Program Files\\Portelle\\IO Libraries Suite\\bin\\ConnectionExpert.exe";

// Builds two page trees in their constructors, where keys are bound to SCPI paths, to child pages
// or to plain actions. The index returned when a key is added is kept where the command and update
// handlers must recognise it, so the order of keys can change without touching those handlers;
// pages that compare with literal numbers depend on their order. Key states are queried again on
// update rather than stored in the pages. The network page alone works on a second thread, and
// shares a busy flag with it.
class MiscSetupMenu;

class BeeperMenu final : public brell_ScpiMenuPage {
 public:
  BeeperMenu() : brell_ScpiMenuPage("Beeper") {
    AddScpiKey("SYST:BEEP:COMP:STAT", "Beep Complete");
    AddScpiKey("SYST:BEEP:COMP:IMM", "Test\nBeep Complete");
    AddScpiKey("SYST:BEEP:WARN:STAT", "Beep Warning");
    AddScpiKey("SYST:BEEP:WARN:IMM", "Test\nBeep Warning");
  }
};

class GPIBMenu final : public brell_ScpiMenuPage {
 public:
  GPIBMenu() : brell_ScpiMenuPage("GPIB Setup") {
    AddScpiKey("SYST:COMM:GPIB:SELF:address", "Talker/Listener\nAddress");
    toolKey_ = AddPlainKey("System Controller\nConfiguration");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == toolKey_) ui.Enable(InstrumentFileExists(kConnectionTool));
  }
  void OnChildCommand(int key) override {
    // The file is looked for again on the press, because it may have gone since the key was last
    // enabled. The mapped path is checked as well before the program starts.
    if (key != toolKey_ || !InstrumentFileExists(kConnectionTool)) return;
    const torva_fs::MappedPath tool = torva_fs::MapInstrumentPath(kConnectionTool);
    if (tool) UiUtil::StartProgram({tool.path.string()});
  }

 private:
  int toolKey_ = -1;
};

// The web keys follow the web server's state, which a worker asks the
// control script for (never the UI thread); the soft keys are drawn again
// when its answer is posted back.
class NetworkMenu final : public brell_ScpiMenuPage {
 public:
  NetworkMenu() : brell_ScpiMenuPage("Network Setup") {
    AddScpiKey("SYST:COMM:telnet:SELF:enable", "Telnet Server");
    AddScpiKey("SYST:COMM:socket:SELF:enable", "Socket Server");
    EndGroup();
    klioKey_ = AddScpiKey("SYST:COMM:vxi11:SELF:enable", "KLIO-LAN Server");
    klioAddressKey_ = AddScpiKey("SYST:COMM:vxi11:SELF:address", "KLIO-LAN Address");
    EndGroup();
    webKey_ = AddPlainKey("Web Server");
    vncKey_ = AddPlainKey("VNC Server\nConfiguration ...");
    EndGroup();
    identKey_ = AddPlainKey("Network\nIdentification ...");
    configKey_ = AddPlainKey("Network\nConfiguration ...");
  }
  // Waits for a running script and state query to end. Destroying a std::thread that is still
  // joinable would terminate the program.
  ~NetworkMenu() override {
    if (worker_.joinable()) worker_.join();
  }
  // The empty argument skips the script command, so entering the page only refreshes the server
  // state.
  void OnEnter() override { StartWorker({}); }
  void OnKeyPreCommand(int key) override {
    if (key != klioKey_ && key != klioAddressKey_) return;
    DialogUtil::UseDialogBox_ modal;
    MessageBox(MainWindow(), "New KLIO-LAN configuration will take effect after power cycle.", brell_ver_get_model(),
               MB_OK | MB_ICONWARNING);
  }
  void OnChildCommand(int key) override {
    UiUtil::WebServerCtrl& web = Web();
    // Without a known state there is no telling whether the web key means start or stop, so
    // neither script command is sent.
    const bool usable = web.IsQueried() && web.IsKnown();
    // The key toggles: a running server gets -stop, otherwise -start. A press while a worker is
    // busy is dropped in StartWorker.
    if (key == webKey_ && usable) StartWorker(web.IsRunning() ? "-stop" : "-start");
    if (key == vncKey_ && usable) StartWorker("-configvnc");
    if (key == identKey_) ShowNotAvailable("Network Identification", "control panel (sysdm.cpl ,1)");
    if (key == configKey_) ShowNotAvailable("Network Configuration", "control panel (ncpa.cpl)");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key != webKey_ && key != vncKey_) return;
    UiUtil::WebServerCtrl& web = Web();
    // The busy flag is tested first, so during a script both keys are disabled and the web key
    // shows [-] instead of a state about to change.
    const bool usable = !busy_->load() && web.IsQueried() && web.IsKnown();
    ui.Enable(usable);
    if (key == webKey_) ui.SetText("Web Server\n[" + (busy_->load() ? std::string("-") : web.StateLabel()) + "]");
  }

 private:
  static UiUtil::WebServerCtrl& Web() { return UiUtil::WebServerCtrl::Of(BrellContext::Current()); }

  // Runs the script with the argument (none: only the state query), then
  // the state query, on a worker; one at a time.
  void StartWorker(std::string argument) {
    UiUtil::WebServerCtrl& web = Web();
    if (busy_->load() || web.IsUnavailable()) return;
    // The flag is clear here, so an earlier worker has at most its redraw request left and the
    // join is short. It is still needed, as assigning to a joinable std::thread terminates the
    // program.
    if (worker_.joinable()) worker_.join();
    // Set before the thread exists, so a second press or a redraw straight after this call already
    // sees the page as busy.
    busy_->store(true);
    // The thread holds its own share of the flag and does not capture the page; web is held by
    // reference and must live until the worker ends.
    worker_ = std::thread([&web, argument = std::move(argument), busy = busy_] {
      if (!argument.empty()) web.RunScript(argument);
      web.QueryState();
      // Cleared before the redraw is posted. In the other order the redraw could still find the
      // page busy and leave the keys disabled with no further update to follow.
      busy->store(false);
      if (BrellEvent::CUiDispatcher* ui = BrellEvent::GetUiDispatcher())
        ui->Post([] {
          if (BrellEvent::IEventHost* host = BrellEvent::GetEventHost()) host->InvalidateView("soft_key");
        });
    });
  }

  int klioKey_ = -1, klioAddressKey_ = -1, webKey_ = -1, vncKey_ = -1, identKey_ = -1, configKey_ = -1;
  // Shared with the worker's lambda, which keeps the flag alive for its final store.
  std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
  std::thread worker_;
};

class ClockMenu final : public brell_ScpiMenuPage {
 public:
  ClockMenu() : brell_ScpiMenuPage("Clock Setup") {
    dateKey_ = AddPlainKey("Set\nDate and Time");
    AddScpiKey("DISP:CLOC", "Show Clock");
  }
  void OnChildCommand(int key) override {
    if (key == dateKey_) ShowNotAvailable("Set Date and Time", "control panel (timedate.cpl)");
  }

 private:
  int dateKey_ = -1;
};

// Locking the last free input asks first: nothing but a power cycle or a
// remote unlock frees it again.
class KeyLockMenu final : public brell_ScpiMenuPage {
 public:
  KeyLockMenu() : brell_ScpiMenuPage("Key Lock") {
    AddPlainKey("Front Panel &\nKeyboard Lock");
    AddPlainKey("Touch Screen &\nMouse Lock");
  }
  // A press toggles its own lock. With the mouse locked and the keyboard free, key 0 has other
  // true and mine false, so it asks first, and Cancel changes nothing. With both locked, key 0 has
  // mine true and unlocks the keyboard without asking.
  void OnChildCommand(int key) override {
    if (key != 0 && key != 1) return;
    const bool keyboard = QueryBool("SYST:KLOC:KBD");
    const bool mouse = QueryBool("SYST:KLOC:MOUS");
    const bool mine = key == 0 ? keyboard : mouse;
    const bool other = key == 0 ? mouse : keyboard;
    if (other && !mine && !ConfirmFullLock()) return;
    CommandBool(key == 0 ? "SYST:KLOC:KBD" : "SYST:KLOC:MOUS", !mine);
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == 0) ui.SetOnOff(QueryBool("SYST:KLOC:KBD"));
    if (key == 1) ui.SetOnOff(QueryBool("SYST:KLOC:MOUS"));
  }

 private:
  static bool ConfirmFullLock() {
    DialogUtil::UseDialogBox_ modal;
    return MessageBox(MainWindow(), "Input locked until power-off/remote unlock.\nAre you sure you want to continue?",
                      "Key Lock", MB_OKCANCEL) == IDOK;
  }
};

class RgbMenu final : public brell_ScpiMenuPage {
 public:
  RgbMenu(std::string label, const std::string& path) : brell_ScpiMenuPage(std::move(label)) {
    // For the path DISP:COL1:GRAT1 the first key is bound to DISP:COL1:GRAT1:red.
    for (const char* part : {":red", ":green", ":blue"}) AddScpiKey(path + part);
  }
};

class ResetColorMenu final : public brell_ScpiMenuPage {
 public:
  explicit ResetColorMenu(std::string path) : brell_ScpiMenuPage("Reset Color"), path_(std::move(path)) {
    // The reset is sent only by key 0; the back key is labelled as the way out without it.
    SetBackLabel("Cancel");
    AddPlainKey("OK");
  }
  void OnChildCommand(int key) override {
    if (key == 0) Command(path_ + ":RESet");
  }

 private:
  std::string path_;
};

class ColorSubMenu final : public brell_ScpiMenuPage {
 public:
  ColorSubMenu(std::string label, const std::string& path) : brell_ScpiMenuPage(std::move(label)) {
    for (const char* kind : {"Data", "Mem"}) {
      for (int n = 1; n <= BrellConst::MaxTraceCount(); ++n) {
        char name[32], item[64];
        std::snprintf(name, sizeof name, "%s Trace %d", kind, n);
        // The label and the path use different words for the same trace: Mem with n = 2 under
        // DISP:COL1 gives the label "Mem Trace 2" and the path DISP:COL1:TRAC2:MEM. snprintf cuts
        // text that does not fit, so a longer base path needs a larger buffer.
        std::snprintf(item, sizeof item, "%s:TRAC%d:%s", path.c_str(), n, kind[0] == 'D' ? "DATA" : "MEM");
        AddPage<RgbMenu>(name, item);
      }
      EndGroup();
    }
    AddPage<RgbMenu>("Graticule Main", path + ":GRAT1");
    AddPage<RgbMenu>("Graticule Sub", path + ":GRAT2");
    EndGroup();
    AddPage<RgbMenu>("Limit Fail", path + ":LIM1");
    AddPage<RgbMenu>("Limit Line", path + ":LIM2");
    EndGroup();
    AddPage<RgbMenu>("Background", path + ":BACK");
    EndGroup();
    AddPage<ResetColorMenu>(path);
  }
};

class ColorMenu final : public brell_ScpiMenuPage {
 public:
  ColorMenu() : brell_ScpiMenuPage("Color Setup") {
    AddPage<ColorSubMenu>("Normal Color", "DISP:COL1");
    AddPage<ColorSubMenu>("Invert Color", "DISP:COL2");
  }
};

struct MagnificationStep {
  const char* label;
  long percent;
};
// The key index is the row index, so the handlers need no change when a row is added.
constexpr MagnificationStep kMagnifications[] = {{"Small", 100}, {"Normal", 125}, {"Large", 160}};

class DispMagMenu final : public brell_ScpiMenuPage {
 public:
  DispMagMenu() : brell_ScpiMenuPage("Magnification") {
    for (const MagnificationStep& step : kMagnifications) AddPlainKey(step.label);
  }
  void OnChildCommand(int key) override {
    if (key < 0 || key >= static_cast<int>(std::size(kMagnifications))) return;
    // Choosing a size leaves automatic magnification, during which no key is marked. Large, for
    // example, turns AUTO off and then sends 160.
    CommandBool("DIAG:DISP:MAGN:AUTO", false);
    CommandLong("DIAG:DISP:MAGN:DATA", kMagnifications[key].percent);
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key < 0 || key >= static_cast<int>(std::size(kMagnifications))) return;
    if (QueryBool("DIAG:DISP:MAGN:AUTO")) return;
    // The match is exact: a percentage outside the table, such as 140, leaves the three keys
    // unmarked.
    ui.SetRadio(QueryLong("DIAG:DISP:MAGN:DATA") == kMagnifications[key].percent);
  }
};

class DispSetupMenu final : public brell_ScpiMenuPage {
 public:
  DispSetupMenu() : brell_ScpiMenuPage("Display Setup") {
    AddPage<ColorMenu>();
    AddPage<DispMagMenu>();
  }
};

class MiscSetupMenu final : public brell_ScpiMenuPage {
 public:
  MiscSetupMenu() : brell_ScpiMenuPage("Misc Setup") {
    AddPage<BeeperMenu>();
    AddPage<GPIBMenu>();
    AddPage<NetworkMenu>();
    AddPage<ClockMenu>();
    AddPage<KeyLockMenu>();
    AddPage<DispSetupMenu>();
    EndGroup();
    panelKey_ = AddPlainKey("Control Panel ...");
  }
  void OnChildCommand(int key) override {
    if (key == panelKey_) ShowNotAvailable("Control Panel", "control panel");
  }

 private:
  int panelKey_ = -1;
};

// Which set-up pages the downconverter's path code allows (see
// DconPathCode); the prescaler belongs to the PN window.
class InstrSetupMenu final : public brell_ScpiMenuPage {
 public:
  InstrSetupMenu() : brell_ScpiMenuPage("Instrument Setup") {
    AddChild(CreateCorrMenu());
    manualKey_ = AddChild(CreateDConvSetupMenu());
    userKey_ = AddChild(CreateUserDConvMenu());
    EndGroup();
    prescalerKey_ = AddChild(CreatePrescalerMenu());
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    // Code 8 enables both the manual and the user page, codes 0 and 1 only the user page, and
    // other codes neither.
    if (key == manualKey_) ui.Enable(DconPathCode() == 8);
    if (key == userKey_) {
      const long code = DconPathCode();
      ui.Enable(code == 0 || code == 1 || code == 8);
    }
    if (key == prescalerKey_) {
      // Window names are a mode name followed by a channel number, so the trailing digits are
      // removed before comparing with the mode. The empty test must come first, since back() on an
      // empty string is undefined.
      std::string window = QueryMnemonic("DISP:WIND:ACT");
      while (!window.empty() && window.back() >= '0' && window.back() <= '9') window.pop_back();
      ui.Enable(window == ModeName(inst_PN));
    }
  }

 private:
  int manualKey_ = -1, userKey_ = -1, prescalerKey_ = -1;
};

}  // namespace

std::unique_ptr<MenuMgr::MenuPage> CreateMiscSetupMenu() { return std::make_unique<MiscSetupMenu>(); }
std::unique_ptr<MenuMgr::MenuPage> CreateInstrSetupMenu() { return std::make_unique<InstrSetupMenu>(); }

}  // namespace SkeyMenu
