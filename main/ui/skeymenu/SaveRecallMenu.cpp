// The Save/Recall page of every mode with its three state pages: the
// seven state slots of the data drive, the state file dialog, the state
// files of the State folder, and the data exports of the active
// measurement.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "PageKit.h"
#include "Pages.h"
#include "SystemPages.h"
#include "base/BrellConst.h"
#include "base/ProgramContext.h"
#include "base/UiSecurity.h"
#include "fs/beneath.h"
#include "fs/home.h"
#include "ui/UiUtil.h"
#include "ui/skeymenu/FileDialogState.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// The seven state slots: State01 ... State06 and Autorec, files of the
// data drive.
class SaveStateNameSet {
 public:
  static constexpr int kSlots = 7;

  static std::string GetFolder() { return kDataFolder; }
  static std::string GetFileName(int slot, bool withPath) {
    char name[32];
    if (slot + 1 == kSlots)
      std::snprintf(name, sizeof name, "Autorec");
    else
      std::snprintf(name, sizeof name, "State%02d", slot + 1);
    return withPath ? GetFolder() + name + ".sta" : name;
  }
  static bool Exists(int slot) { return InstrumentFileExists(GetFileName(slot, true)); }
  // A missing file counts as read-only; asked only of existing ones.
  static bool IsReadOnly(int slot) {
    const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(GetFileName(slot, true));
    std::error_code error;
    const std::filesystem::file_status status = mapped ? std::filesystem::status(mapped.path, error)
                                                       : std::filesystem::file_status();
    if (!mapped || error) return true;
    return (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
  }
};

// The one remembered dialog of the state files, shared by saves and
// recalls of every mode.
struct StateFileDialog {
  FileDialogState state;
};
FileDialogState& StateDialog() { return BrellContext::Current().Part<StateFileDialog>().state; }

FileChoice StateChoice() { return {L"untitled", L"sta", OneFilter(L"State Files (*.sta)", L"*.sta"), 1}; }

// Keeps the slot's current file as backup.sta (replacing the older
// backup) before the slot is saved over; the slot itself stays until the
// save replaces it, so a failed save loses nothing.
void BackUpSlot(const std::string& slotPath) {
  const torva_fs::HomeName from = torva_fs::InstrumentRelative(slotPath);
  const torva_fs::HomeName to = torva_fs::InstrumentRelative(SaveStateNameSet::GetFolder() + "backup.sta");
  torva_fs::Root home;
  std::error_code error;
  if (from && to && home.Open(torva_fs::InstrumentHome(), error))
    home.CopyAtomic(from.relative, home, to.relative, true, error);
}

// Yes to "replace the existing slot file?" (No is the default button).
bool ConfirmReplace(const std::string& path) {
  const std::string text = path + " already exists.\nDo you want to replace it?";
  DialogUtil::UseDialogBox_ modal;
  return MessageBox(MainWindow(), text.c_str(), "Save State", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

class SaveStateMenu final : public brell_ScpiMenuPage {
 public:
  SaveStateMenu() : brell_ScpiMenuPage("Save State") {
    AddScpiKey("MMEM:STOR:STYP", "Save Type");
    for (int slot = 0; slot < SaveStateNameSet::kSlots; ++slot) {
      AddPlainKey(SlotLabel(slot));
      if (slot >= SaveStateNameSet::kSlots - 2) EndGroup();
    }
    dialogKey_ = AddPlainKey("File Dialog ...");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const int slot = key - 1;
    if (slot < 0 || slot >= SaveStateNameSet::kSlots) return;
    ui.SetText(SlotLabel(slot));
    ui.Enable(!(SaveStateNameSet::Exists(slot) && SaveStateNameSet::IsReadOnly(slot)));
  }
  void OnChildCommand(int key) override {
    std::string path;
    if (key == dialogKey_) {
      path = ChooseFile(StateDialog(), true, StateChoice());
    } else if (const int slot = key - 1; slot >= 0 && slot < SaveStateNameSet::kSlots) {
      path = SaveStateNameSet::GetFileName(slot, true);
      if (SaveStateNameSet::Exists(slot)) {
        if (!ConfirmReplace(path)) return;
        BackUpSlot(path);
      }
    }
    if (!path.empty()) RunFileCommand("MMEM:STOR:STAT", path);
  }

 private:
  static std::string SlotLabel(int slot) {
    return SaveStateNameSet::GetFileName(slot, false) + (SaveStateNameSet::Exists(slot) ? "*" : "");
  }
  int dialogKey_ = -1;
};

class RecallStateMenu final : public brell_ScpiMenuPage {
 public:
  RecallStateMenu() : brell_ScpiMenuPage("Recall State") {
    for (int slot = 0; slot < SaveStateNameSet::kSlots; ++slot) {
      AddPlainKey(SaveStateNameSet::GetFileName(slot, false));
      if (slot >= SaveStateNameSet::kSlots - 2) EndGroup();
    }
    dialogKey_ = AddPlainKey("File Dialog ...");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key >= 0 && key < SaveStateNameSet::kSlots) ui.Enable(SaveStateNameSet::Exists(key));
  }
  void OnChildCommand(int key) override {
    std::string path;
    if (key == dialogKey_)
      path = ChooseFile(StateDialog(), false, StateChoice());
    else if (key >= 0 && key < SaveStateNameSet::kSlots)
      path = SaveStateNameSet::GetFileName(key, true);
    if (!path.empty()) RunFileCommand("MMEM:LOAD:STAT", path);
  }

 private:
  int dialogKey_ = -1;
};

class RecallFileNameMenu final : public FileListPage {
 public:
  RecallFileNameMenu() : FileListPage("Recall by\nFile Name", "State", "sta") {}

 protected:
  void OnFile(const std::string& path) override { RunFileCommand("MMEM:LOAD:STAT", path); }
};

// One mode's Save/Recall page. Its three exports remember their own
// folder and name, apart from the other modes' pages.
class SaveRecallMenu final : public brell_ScpiMenuPage {
 public:
  explicit SaveRecallMenu(int mode) : brell_ScpiMenuPage("Save/Recall") {
    AddPage<SaveStateMenu>();
    AddPage<RecallStateMenu>();
    AddPage<RecallFileNameMenu>();
    EndGroup();
    dataKey_ = AddPlainKey("Save\nData Trace ...");
    memKey_ = AddPlainKey("Save\nMemory Trace ...");
    EndGroup();
    if (mode == inst_TR) {
      scrollKey_ = AddPlainKey("Save Scroll Data ...");
      EndGroup();
    }
    explorerKey_ = AddPlainKey("Explorer");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const bool exportKey = key == dataKey_ || key == memKey_ || key == scrollKey_;
    if (IsPageInstrTester("")) {
      ui.Enable(!exportKey);
      return;
    }
    if (key == dataKey_ || key == memKey_) {
      if (UiUtil::IsSecured(2)) ui.Enable(false);
    } else if (key == scrollKey_) {
      const std::string tr = ModeName(inst_TR);
      const bool valid = QueryBool("SENS:" + tr + ":NARR:TIME:reproc_valid");
      const long active = QueryLong("CALC:" + tr + ":ALLT:ACT");
      ui.Enable(valid && active != 1 && !UiUtil::IsSecured(2));
    }
  }
  void OnChildCommand(int key) override {
    const FileChoice data{L"tr_dat001", L"csv", OneFilter(L"Trace Data Files (*.csv)", L"*.csv"), 1};
    if (key == dataKey_) Export(data_, data, "MMEM:instr:TRAC:STOR:DATA");
    if (key == memKey_) Export(mem_, {L"tr_mem001", data.ext, data.filter, 1}, "MMEM:instr:TRAC:STOR:MEM");
    if (key == scrollKey_) Export(scroll_, data, "MMEM:" + ModeName(inst_TR) + ":TRAC:STOR:long_data");
    if (key == explorerKey_) UiUtil::OpenExplorer();
  }

 private:
  static void Export(FileDialogState& state, const FileChoice& choice, const std::string& command) {
    const std::string path = ChooseFile(state, true, choice);
    if (!path.empty()) RunFileCommand(command, path);
  }
  int dataKey_ = -1, memKey_ = -1, scrollKey_ = -1, explorerKey_ = -1;
  FileDialogState data_, mem_, scroll_;
};

}  // namespace

PagePtr CreateSaveRecallMenu(int mode) { return std::make_unique<SaveRecallMenu>(mode); }

}  // namespace SkeyMenu
