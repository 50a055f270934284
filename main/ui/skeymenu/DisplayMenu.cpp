// The Display page of each mode with its Limit Test page (the limit test,
// the imports of limit lines through the file dialog) and, on FP, the
// Allocate page of the window split.
#include <string>

#include "FileDialogState.h"
#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEvent.h"
#include "ui/UiUtil.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// The first three keys are bound to SCPI items and have no branch here. The plain keys carry no
// item, so OnChildCommand turns each one into its command, dialog or explorer call. Both imports
// go through Import, which differs only in the remembered dialog state and the command suffix.
class LimitTestMenu final : public brell_ScpiMenuPage {
 public:
  // Positions in the order of the Add calls in the constructor, where EndGroup takes no number:
  // three SCPI keys fill 0 to 2, so the first import is 3. A key inserted above these shifts every
  // value below it.
  enum Key { kImportUpper = 3, kImportLower = 4, kDeleteUpper = 5, kDeleteLower = 6, kExplorer = 7 };
  // The parameter is moved from before the body runs, so the body must build its paths from mode_.
  explicit LimitTestMenu(std::string mode) : brell_ScpiMenuPage("Limit Test"), mode_(std::move(mode)) {
    AddScpiKey(Calc(mode_, ":TRAC:LIM:STAT"), "Limit Test");
    EndGroup();
    AddScpiKey(Disp(mode_, ":TRAC:LIM:LINE"), "Limit Line");
    AddScpiKey(Disp(mode_, ":LIM:FSIG"), "Fail Sign");
    EndGroup();
    AddPlainKey("Import\nUpper Limit Line ...");
    AddPlainKey("Import\nLower Limit Line ...");
    EndGroup();
    AddPlainKey("Delete\nUpper Limit Line");
    AddPlainKey("Delete\nLower Limit Line");
    EndGroup();
    AddPlainKey("Explorer");
  }
  void OnChildCommand(int key) override {
    if (key == kImportUpper) Import(DialogStates().upperLimit, ":TRAC:LOAD:LIM:UPP");
    if (key == kImportLower) Import(DialogStates().lowerLimit, ":TRAC:LOAD:LIM:LOW");
    if (key == kDeleteUpper || key == kDeleteLower) {
      Command(Calc(mode_, key == kDeleteUpper ? ":TRAC:LIM:UPP:SEGM:CLE" : ":TRAC:LIM:LOW:SEGM:CLE"));
      BeepOnComplete();
    }
    if (key == kExplorer) UiUtil::OpenExplorer();
  }

 private:
  // The dialog's loop serves remote commands: everything is read again
  // after it, and the MMEM item checks the whole file before it replaces
  // the line.
  void Import(FileDialogState& state, const char* suffix) {
    // An empty path means the dialog was cancelled, and no command is sent then.
    const std::string path = ChooseCsvFile(state, L"Limit Line Files (*.csv)");
    if (path.empty()) return;
    try {
      (Scpi("MMEM:" + mode_ + suffix) << path).Command();
      // Reached only when the load did not throw, so a refused file shows its error message
      // without the beep.
      BeepOnComplete();
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }

  std::string mode_;
};

// A two-way choice made of plain keys: key 0 stands for D11_23 and key 1 for D12_34, in the
// command as well as in the radio mark.
class AllocateMenu final : public brell_ScpiMenuPage {
 public:
  explicit AllocateMenu(std::string mode) : brell_ScpiMenuPage("Allocate"), mode_(std::move(mode)) {
    // The braces make the label name a layout picture, and the line end is part of the image key,
    // as in "D11_23\n".
    AddPlainKey("{D11_23\n}");
    AddPlainKey("{D12_34\n}");
  }
  void OnChildCommand(int key) override { CommandEnum(Disp(mode_, ":SPL"), key == 0 ? "D11_23" : "D12_34"); }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    // In tester mode both keys are greyed and the split is not queried at all.
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    const std::string split = QueryMnemonic(Disp(mode_, ":SPL"));
    ui.SetRadio(IsMnemonic(split, key == 0 ? "D11_23" : "D12_34"));
  }

 private:
  std::string mode_;
};

// Mixes keys of fixed position with keys whose position depends on the mode. The fixed ones are in
// Key; the later ones keep the index returned when they are added.
class DisplayMenu final : public brell_ScpiMenuPage {
 public:
  enum Key { kDigits = 3, kRelative = 4, kMeasCondition = 5, kMarkerInfo = 6 };
  explicit DisplayMenu(int mode) : brell_ScpiMenuPage("Display"), mode_(ModeName(mode)) {
    AddScpiKey("DISP:ENAB", "Update");
    EndGroup();
    AddScpiKey(Disp(mode_, ":LAB:DATA"), "Edit Title Label");
    AddScpiKey(Disp(mode_, ":LAB:STAT"), "Title Label");
    EndGroup();
    AddScpiKey(Disp(mode_, ":GRAT:AXIS:Y:STAT"), "Y # of Digits");
    AddScpiKey(Disp(mode_, ":GRAT:AXIS:Y:REL"), "Relative Y-Scale");
    AddScpiKey(Disp(mode_, ":ANN:MEAS:STAT"), "Meas Condition");
    AddScpiKey(Disp(mode_, ":ANN:MARK:POS"), "Marker Information");
    EndGroup();
    AddScpiKey("DISP:IMAG", "Color Type");
    EndGroup();
    AddPage<LimitTestMenu>(mode_);
    // Only FP gets this page, which moves what follows: the Limit Test page is key 8, so Security
    // Level is key 10 on FP and key 9 elsewhere. That is why security_ is stored and is not part
    // of Key.
    if (mode_ == ModeName(inst_FP)) {
      EndGroup();
      allocate_ = AddPage<AllocateMenu>(mode_);
    }
    EndGroup();
    security_ = AddScpiKey("SYST:SEC:LEV", "Security Level");
    EndGroup();
    AddScpiKey("DISP:PROG:STAT", "Progress Indicator");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    // Without an Allocate page allocate_ stays -1, which matches no key.
    if (IsPageInstrTester(mode_) && (key == kDigits || key == kRelative || key == kMarkerInfo || key == allocate_))
      ui.Enable(false);
    if (key == kMeasCondition && mode_ == ModeName(inst_ZZ)) ui.Enable(false);
    // At HIGH there is no higher level left to choose, so the whole key is greyed.
    if (key == security_) ui.Enable(!IsMnemonic(QueryMnemonic("SYST:SEC:LEV"), "HIGH"));
  }
  // The security level is raised from here, never lowered.
  void OnChoiceUpdateCmdUI(int key, int choice, ICmdUI& ui) override {
    // The choices of these keys are greyed along with the keys themselves.
    if (IsPageInstrTester(mode_) && (key == kDigits || key == kRelative || key == kMarkerInfo)) ui.Enable(false);
    if (key != security_) return;
    const std::string level = QueryMnemonic("SYST:SEC:LEV");
    // Choice 0 is open only while the level is NONE, and choice 1 until it is HIGH. At a level
    // between them, choice 0 is greyed and choice 1 stays open. Further choices are left as they
    // are.
    if (choice == 0) ui.Enable(IsMnemonic(level, "NONE"));
    if (choice == 1) ui.Enable(!IsMnemonic(level, "HIGH"));
  }

 private:
  std::string mode_;
  int allocate_ = -1;
  int security_ = -1;
};

}  // namespace

PagePtr CreateDisplayMenu(int mode) { return std::make_unique<DisplayMenu>(mode); }

}  // namespace SkeyMenu
