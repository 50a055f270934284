// The Attenuator, Average and Input Port pages: the input attenuator, the
// averaging and correlation keys (and the SP resolution bandwidth), the
// input a mode measures and the downconverter's settings.
#include <string>

#include "PageKit.h"
#include "Pages.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

class AttenuatorMenu final : public brell_ScpiMenuPage {
 public:
  explicit AttenuatorMenu(int mode) : brell_ScpiMenuPage("Attenuator"), baseband_(mode == inst_BB) {
    AddScpiKey("SENS:ATT:LEV", "Input Attenuator");
  }
  // The attenuator sits in the RF path: only without the external mixer's
  // band codes, and never for the baseband input.
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key != 0) return;
    const long code = DconPathCode();
    ui.Enable(!baseband_ && (code == 0 || code == 1 || code == 8));
  }

 private:
  bool baseband_;
};

class AverageMenu final : public brell_ScpiMenuPage {
 public:
  explicit AverageMenu(int mode) : brell_ScpiMenuPage(mode == inst_SP ? "Average/BW" : "Average") {
    if (mode == inst_ZZ) return;
    const std::string sens = "SENS:" + ModeName(mode);
    AddScpiKey(sens + ":AVER:CLE", "Averaging\nRestart");
    AddScpiKey(sens + ":AVER:COUN", "Avg Factor");
    AddScpiKey(sens + ":AVER:STAT", "Averaging");
    if (mode == inst_SP) {
      AddScpiKey(sens + ":AVER:TYPE", "Averaging Type");
      EndGroup();
      AddScpiKey(sens + ":BAND:RES", "RBW");
    } else if (mode == inst_PN || mode == inst_AM || mode == inst_BB) {
      EndGroup();
      AddScpiKey(sens + ":CORR:COUN", "Correlation");
    }
  }
};

class DownConverterMenu final : public brell_ScpiMenuPage {
 public:
  DownConverterMenu() : brell_ScpiMenuPage("Downconverter") {
    AddScpiKey("SENS:DCON:STAT", "Downconverter");
    AddScpiKey("SENS:DCON:INP", "RF Input");
    AddScpiKey("SENS:DCON:MEXT", "External Mixer");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const bool on = QueryBool("SENS:DCON:STAT");
    if (key == 0) ui.Enable(on || QueryBool("SENS:DCON:connect"));
    if (key == 1) ui.Enable(on);
    if (key == 2) ui.Enable(on && IsMnemonic(QueryMnemonic("SENS:DCON:INP"), "DCONverter"));
  }
};

class InputMenu final : public brell_ScpiMenuPage {
 public:
  InputMenu() : brell_ScpiMenuPage("Input Port") {
    AddPlainKey("Input Port\n[RF IN]");
    EndGroup();
    AddPage<DownConverterMenu>();
  }
  // The first key only shows the input of the triggered instrument.
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == 0) {
      const bool baseband = GetTriggerModeName() == ModeName(inst_BB);
      ui.SetText(baseband ? "Input Port\n[BASEBAND IN]" : "Input Port\n[RF IN]");
      ui.Enable(false);
    }
    if (key == 1) ui.Enable(QueryBool("SENS:DCON:connect") || QueryBool("SENS:DCON:STAT"));
  }
};

}  // namespace

PagePtr CreateAttenuatorMenu(int mode) { return std::make_unique<AttenuatorMenu>(mode); }
PagePtr CreateAverageMenu(int mode) { return std::make_unique<AverageMenu>(mode); }
PagePtr CreateInputMenu() { return std::make_unique<InputMenu>(); }

}  // namespace SkeyMenu
