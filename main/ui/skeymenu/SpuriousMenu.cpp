// The Spurious page of the noise modes (PN, AM, BB): how spurs are shown,
// the list of detected spurs written to spurious.txt and opened, the
// threshold table's import and clearing, and the minimum spur level.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FileDialogState.h"
#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "base/UiSecurity.h"
#include "base/brell_instances.h"
#include "fs/home.h"
#include "instr/InstrBase.h"
#include "ui/UiUtil.h"
#include "ui/scpi/MmemFile.h"
#include "stx/assert.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// A value as the default stream writes a double; masked: "****".
std::string ValueText(bool masked, double value) {
  std::ostringstream text;
  text << value;
  return UiUtil::MaskText(masked, text.str(), 4, 4);
}

// The list of flagged points, one "X,Y" line each; false on a broken
// invariant (the vectors disagree).
bool SpurList(CInstrBase& instr, std::string& out) {
  const std::vector<std::uint8_t> spurs = instr.GetDataSpurVector(0);
  const std::vector<double> y = instr.GetFormattedData(0);
  const std::vector<double> x = instr.GetXValues(-1);
  if (!STX_VERIFY_MSG(x.size() == y.size() && spurs.size() == y.size(), "spur, X and Y sizes")) return false;
  const bool mx = instr.IsXDeltaMasked(0);
  const bool my = instr.IsYMasked(0);
  for (size_t i = 0; i < spurs.size(); ++i)
    if (spurs[i] != 0) out += ValueText(mx, x[i]) + "," + ValueText(my, y[i]) + "\n";
  return true;
}

class SpuriousMenu final : public brell_ScpiMenuPage {
 public:
  enum Key { kOmit = 0, kPower = 1, kNormalized = 2, kList = 3, kImport = 4, kClear = 5, kExplorer = 6 };
  explicit SpuriousMenu(std::string mode) : brell_ScpiMenuPage("Spurious"), mode_(std::move(mode)) {
    AddPlainKey("Omit");
    AddPlainKey("Power (dBc)");
    AddPlainKey("Normalized\n(dBc/Hz)");
    EndGroup();
    AddPlainKey("Spurious List");
    EndGroup();
    AddPlainKey("Import\nThreshold Table ...");
    AddPlainKey("Clear\nThreshold Table");
    EndGroup();
    AddPlainKey("Explorer");
    EndGroup();
    AddScpiKey(Calc(mode_, ":TRAC:SPUR:THR:LEV:MIN"), "Minimum Spur Level");
  }
  void OnChildCommand(int key) override {
    if (key == kOmit) CommandBool(Calc(mode_, ":TRAC:SPUR:OMIS"), true);
    if (key == kPower) CommandBool(Calc(mode_, ":TRAC:SPUR:POW"), true);
    if (key == kNormalized) {
      CommandBool(Calc(mode_, ":TRAC:SPUR:OMIS"), false);
      CommandBool(Calc(mode_, ":TRAC:SPUR:POW"), false);
    }
    if (key == kList) WriteAndOpenList();
    if (key == kImport) ImportThresholds();
    if (key == kClear) {
      Command(Calc(mode_, ":TRAC:SPUR:THR:TABL:CLE"));
      BeepOnComplete();
    }
    if (key == kExplorer) UiUtil::OpenExplorer();
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const int display = DisplayMode();
    ui.SetRadio(key == display);
    if (key == kPower) ui.SetText("Power (" + Unit() + ")");
    if (key == kNormalized) ui.SetText("Normalized\n(" + Unit() + "/Hz)");
    if (key == kList) {
      CInstrBase* instr = GetPageInstrument(mode_);
      const bool hidden = instr && instr->IsXDeltaMasked(0) && instr->IsYMasked(0);
      ui.Enable(display == kPower && instr && !hidden);
    }
  }

 private:
  int DisplayMode() const {
    if (QueryBool(Calc(mode_, ":TRAC:SPUR:OMIS"))) return kOmit;
    return QueryBool(Calc(mode_, ":TRAC:SPUR:POW")) ? kPower : kNormalized;
  }
  std::string Unit() const {
    if (mode_ != ModeName(inst_BB)) return "dBc";
    return IsMnemonic(QueryMnemonic(Calc(mode_, ":TRAC:FORM")), "DBVHz") ? "dBV" : "dBm";
  }
  // The data folder: the home in the simulation, else the F drive.
  static std::string ListPath() {
    Ibrell_instances* registry = BrellContext::Registry();
    return std::string(registry && registry->IsSimulation() ? ".\\" : "F:\\") + "spurious.txt";
  }
  // Any failed write shows "Failed to write file" and opens nothing.
  void WriteAndOpenList() {
    CInstrBase* instr = GetPageInstrument(mode_);
    std::string list;
    const std::string path = ListPath();
    if (!instr || !SpurList(*instr, list) || MMEM::ReplaceFile(path, list) != 0) {
      ShowErrorMessage(scpi_errors::kFailedToWriteFile);
      return;
    }
    UiUtil::OpenWithDesktop(torva_fs::MapInstrumentPath(path).path);
  }
  void ImportThresholds() {
    const std::string path = ChooseCsvFile(DialogStates().spurThreshold, L"Threshold Table Files (*.csv)");
    if (path.empty()) return;
    try {
      (Scpi("MMEM:" + mode_ + ":TRAC:LOAD:SPUR:THR") << path).Command();
      BeepOnComplete();
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }

  std::string mode_;
};

}  // namespace

PagePtr CreateSpuriousMenu(const std::string& mode) { return std::make_unique<SpuriousMenu>(mode); }

}  // namespace SkeyMenu
