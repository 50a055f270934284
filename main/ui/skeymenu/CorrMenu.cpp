// The Instrument Setup page's pages: the power correction with its table
// imports, the manual set-up of the external downconverter, the frequency
// offset of a user's downconverter and the PN external prescaler. Keys that
// do not apply to the downconverter's path code are disabled.
#include <memory>
#include <string>

#include "PageKit.h"
#include "SystemPages.h"
#include "ui/skeymenu/FileDialogState.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

constexpr char kLoadCorrection[] = "MMEM:LOAD:CORR:POW";

// The correction tables of the usercal folder of the data drive.
class LoadUserCorrMenu final : public FileListPage {
 public:
  LoadUserCorrMenu() : FileListPage("Import Power\nCorrection Table", "usercal", "csv") {}

 protected:
  void OnFile(const std::string& path) override { RunFileCommand(kLoadCorrection, path); }
};

class CorrMenu final : public brell_ScpiMenuPage {
 public:
  CorrMenu() : brell_ScpiMenuPage("Correction") {
    AddScpiKey("SENS:CORR:POW:STAT", "Power Correction");
    AddPage<LoadUserCorrMenu>();
    dialogKey_ = AddPlainKey("File Dialog ...");
  }
  void OnChildCommand(int key) override {
    if (key != dialogKey_) return;
    const std::string path =
        ChooseFile(dialog_, false, {L"untitled", L"csv", OneFilter(L"Power Correction Table Files (*.csv)", L"*.csv"), 1});
    if (!path.empty()) RunFileCommand(kLoadCorrection, path);
  }

 private:
  int dialogKey_ = -1;
  FileDialogState dialog_;
};

// A page of SCPI keys, each with its divider flag, enabled as the path
// code allows.
struct KeyRow {
  const char* label;
  const char* item;
  bool groupEnd;
};

class DconRulePage : public brell_ScpiMenuPage {
 public:
  template <size_t N>
  DconRulePage(std::string title, const KeyRow (&rows)[N], bool (*allowed)(long))
      : brell_ScpiMenuPage(std::move(title)), allowed_(allowed) {
    for (const KeyRow& row : rows) {
      AddScpiKey(row.item, row.label);
      if (row.groupEnd) EndGroup();
    }
  }
  void OnChildUpdateCmdUI(int, ICmdUI& ui) override { ui.Enable(allowed_(DconPathCode())); }

 private:
  bool (*allowed_)(long);
};

constexpr KeyRow kManualRows[] = {
    {"LO1 Frequency", "SENS:DCON:MAN:LO1:FREQ", false},
    {"LO2 Frequency", "SENS:DCON:MAN:LO2:FREQ", true},
    {"LO1 Level", "SENS:DCON:MAN:LO1:LEV", false},
    {"LO2 Level", "SENS:DCON:MAN:LO2:LEV", true},
    {"Mixer 1 Bias", "SENS:DCON:MAN:MEXT1:BIAS:STAT", false},
    {"Current", "SENS:DCON:MAN:MEXT1:BIAS:CURR", true},
    {"Mixer 2 Bias", "SENS:DCON:MAN:MEXT2:BIAS:STAT", false},
    {"Current", "SENS:DCON:MAN:MEXT2:BIAS:CURR", true},
    {"IF Gain 1", "SENS:DCON:MAN:IFG1", false},
    {"IF Gain 2", "SENS:DCON:MAN:IFG2", true},
    // 0xC4 is the capital delta of the instrument's fonts.
    {"\xC4IF = IF2 - IF1", "SENS:DCON:MAN:IFD", false},
};

constexpr KeyRow kUserRows[] = {
    {"Frequency Offset", "SENS:UDC:STAT", false},
    {"Conversion Mode", "SENS:UDC:MODE", false},
    {"LO Frequency", "SENS:UDC:LO", false},
    {"Harmonic #", "SENS:UDC:HARM", false},
};

class DConvSetupMenu final : public DconRulePage {
 public:
  DConvSetupMenu() : DconRulePage("Downconverter\nManual Setup", kManualRows, [](long code) { return code == 8; }) {}
};

class UserDConvMenu final : public DconRulePage {
 public:
  UserDConvMenu()
      : DconRulePage("Frequency Offset\n(User Downconv.)", kUserRows,
                     [](long code) { return code == 0 || code == 1 || code == 8; }) {}
};

class PrescalerMenu final : public brell_ScpiMenuPage {
 public:
  PrescalerMenu() : brell_ScpiMenuPage("PN Ext. Prescaler") {
    AddScpiKey("SENS:PN:EPR:DIV", "Division");
    AddScpiKey("SENS:PN:EPR:POW", "Output Power Level");
  }
};

}  // namespace

std::unique_ptr<MenuMgr::MenuPage> CreateCorrMenu() { return std::make_unique<CorrMenu>(); }

std::unique_ptr<MenuMgr::MenuPage> CreateDConvSetupMenu() { return std::make_unique<DConvSetupMenu>(); }
std::unique_ptr<MenuMgr::MenuPage> CreateUserDConvMenu() { return std::make_unique<UserDConvMenu>(); }

std::unique_ptr<MenuMgr::MenuPage> CreatePrescalerMenu() { return std::make_unique<PrescalerMenu>(); }

}  // namespace SkeyMenu
