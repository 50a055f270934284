// The DC Control Voltage and DC Power Voltage pages, the control-voltage
// calibration and the automatic frequency control's pages.
#include <string>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEvent.h"
#include "base/UiSecurity.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// The band code of the external mixer that leaves no AFC.
constexpr long kNoAfcCode = 8;
// The HIGH band as the downconverter's direct input narrows it.
constexpr const char* kNarrowedHigh = "250M - 3GHz";

class AFCStatMenu final : public brell_ScpiMenuPage {
 public:
  enum Key { kOn = 0, kOff = 1, kImmediate = 2 };
  AFCStatMenu() : brell_ScpiMenuPage("AFC Status") {
    AddPlainKey("ON");
    AddPlainKey("OFF");
    EndGroup();
    AddPlainKey("Immediate");
  }
  void OnChildCommand(int key) override {
    try {
      if (key == kOn || key == kOff) CommandBool("SOUR:VOLT:CONT:AFC:STAT", key == kOn);
      if (key == kImmediate) {
        Command("SOUR:VOLT:CONT:AFC:IMM");
        BeepOnComplete();
      }
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const bool usable = DconPathCode() != kNoAfcCode;
    if (key == kOn || key == kOff) {
      const bool on = QueryBool("SOUR:VOLT:CONT:AFC:STAT");
      ui.SetRadio(key == kOn ? on : !on);
      ui.Enable(usable && IsPageInstrAfcCapable(""));
    }
    if (key == kImmediate) ui.Enable(usable && QueryBool("SOUR:VOLT:CONT:LEV:STAT"));
  }
};

class AutoFreqCtrlMenu final : public brell_ScpiMenuPage {
 public:
  enum Key { kBand = 1, kMaxInput = 8 };
  AutoFreqCtrlMenu() : brell_ScpiMenuPage("Auto Freq Control") {
    AddPage<AFCStatMenu>();
    AddScpiKey("SOUR:VOLT:CONT:AFC:FBAN", "Frequency Band");
    AddScpiKey("SOUR:VOLT:CONT:AFC:TARG", "Target");
    AddScpiKey("SOUR:VOLT:CONT:AFC:TOL", "Tolerance");
    AddScpiKey("SOUR:VOLT:CONT:AFC:SENS", "Sensitivity");
    AddScpiKey("SOUR:VOLT:CONT:AFC:ITER", "Max Iteration");
    AddScpiKey("SOUR:VOLT:CONT:AFC:LIM:LOW", "Min Ctrl Voltage Limit");
    AddScpiKey("SOUR:VOLT:CONT:AFC:LIM:HIGH", "Max Ctrl Voltage Limit");
    AddScpiKey("SOUR:VOLT:CONT:AFC:INP:LEV:MAX", "Max Input Level");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const long code = DconPathCode();
    if (code == kNoAfcCode) {
      ui.Enable(false);
      return;
    }
    if (key == kBand) {
      if (code >= 1 && code <= 7 && IsMnemonic(QueryMnemonic("SOUR:VOLT:CONT:AFC:FBAN"), "HIGH"))
        ui.SetText(std::string("Frequency Band\n[") +
                   UiUtil::MaskText(IsSecuredItem("SOUR:VOLT:CONT:AFC:FBAN"), kNarrowedHigh, 4, 1) + "]");
      ui.Enable(code >= 0 && code <= 2);
    }
    if (key == kMaxInput) ui.Enable(code >= 2 && code <= 7);
  }
  void OnChoiceUpdateCmdUI(int key, int choice, ICmdUI& ui) override {
    if (key != kBand) return;
    const long code = DconPathCode();
    const bool direct = code == 0 || code == 1;
    ui.Enable(choice <= 1 ? direct : code == 2);
    if (choice == 1 && code >= 1 && code <= 7) ui.SetText(kNarrowedHigh);
  }
};

class DcCtrlMenu final : public brell_ScpiMenuPage {
 public:
  enum Key { kExecuteCal = 5, kCal = 6, kAfc = 7 };
  DcCtrlMenu() : brell_ScpiMenuPage("DC Control Voltage") {
    AddScpiKey("SOUR:VOLT:CONT:LEV:STAT", "DC Control Output");
    AddScpiKey("SOUR:VOLT:CONT:LEV:AMPL", "DC Control Voltage");
    EndGroup();
    AddScpiKey("SOUR:VOLT:CONT:LIM:LOW", "Min Ctrl Voltage Limit");
    AddScpiKey("SOUR:VOLT:CONT:LIM:HIGH", "Max Ctrl Voltage Limit");
    EndGroup();
    AddScpiKey("SOUR:VOLT:CONT:DEL", "DC Control Delay");
    EndGroup();
    AddPlainKey("Execute\nControl Voltage Cal");
    AddPlainKey("Control Voltage Cal");
    EndGroup();
    AddPage<AutoFreqCtrlMenu>();
  }
  void OnChildCommand(int key) override {
    try {
      if (key == kExecuteCal) {
        Command("SOUR:VOLT:CONT:CORR:COLL:ACQ");
        BeepOnComplete();
      }
      if (key == kCal) Scpi("SOUR:VOLT:CONT:CORR:STAT").Refresh();
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == kCal) {
      const bool on = QueryBool("SOUR:VOLT:CONT:CORR:STAT");
      ui.Enable(on || QueryBool("SOUR:VOLT:CONT:CORR:measured"));
      ui.SetOnOff(on);
    }
    if (key == kAfc) ui.Enable(DconPathCode() != kNoAfcCode);
  }
};

class DcPowerMenu final : public brell_ScpiMenuPage {
 public:
  DcPowerMenu() : brell_ScpiMenuPage("DC Power Voltage") {
    AddScpiKey("SOUR:VOLT:POW:LEV:STAT", "DC Power Output");
    AddScpiKey("SOUR:VOLT:POW:LEV:AMPL", "DC Power Voltage");
    EndGroup();
    AddScpiKey("SOUR:VOLT:POW:LIM:LOW", "Min Pwr Voltage Limit");
    AddScpiKey("SOUR:VOLT:POW:LIM:HIGH", "Max Pwr Voltage Limit");
    EndGroup();
    AddScpiKey("SOUR:VOLT:POW:DEL", "DC Power Delay");
  }
};

}  // namespace

PagePtr CreateDcCtrlMenu() { return std::make_unique<DcCtrlMenu>(); }
PagePtr CreateDcPowerMenu() { return std::make_unique<DcPowerMenu>(); }

}  // namespace SkeyMenu
