// DIAGnostic:SERVice:KELVO: the downconverter's firmware revision, reset
// and logic load, and the start-up's data and test leaves until the
// downconverter service subtree is written.
#include <string>
#include <utility>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "base/BrellEvent.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/IMeasCtrl.h"
#include "stx/string.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/diag/DiagKit.h"
#include "ui/scpi/diag/DiagTree.h"

namespace BrellDiag {
namespace {

// The front-panel entry of a file leaf: a refused or failed load shows
// its message on the status line instead of reaching the entry window.
class HandleErrStrEntry final : public ScpiMgr::ScpiStrEntry {
 public:
  void SetValue(const std::string& text) override {
    try {
      ScpiStrEntry::SetValue(text);
    } catch (const ScpiException& e) {
      ShowErrorMessage(ScpiErrorNumber(e.code));
    }
  }
};

std::unique_ptr<ScpiItem> FirmwareRevision() {
  return Str({.description = "Kelvo USB firmware revision", .queryOnly = true, .keepOnPreset = true}, {}, nullptr,
             [](ScpiItem& leaf) -> std::optional<std::string> {
               std::string text;
               Kelvo(leaf).GetFwrevision(text);
               return text;
             });
}

// Loads the accessory's logic from an instrument file; a name outside the
// home or a failed load is -200.
void LoadCpld(ScpiItem& leaf, const std::string& name) {
  std::string path = name;
  if (!MMEM::CheckMmemPath(path)) ThrowScpiError(scpi_errors::kExecutionError, &leaf);
  const std::wstring wide = stx::Utf8ToWide(path);
  if (Kelvo(leaf).SetCpldload(wide.c_str()) != 0) ThrowScpiError(scpi_errors::kExecutionError, &leaf);
}

class CpldFile final : public BrellScpiMeas::FnLeaf<ScpiVar_STR> {
 public:
  CpldFile()
      : FnLeaf({.description = "Load CPLD xsvf file", .keepOnPreset = true}, &LoadCpld, nullptr) {}
  void Init() override {
    SetValueAndMaxLen({}, 254, false);
    InitAttr();
    SetSetOnly();
    AddErrorNumber(scpi_errors::kExecutionError);
    SetStrEntry(std::make_unique<HandleErrStrEntry>());
  }
};

// Until the downconverter's calibration data and test limits are read,
// none is valid.
std::unique_ptr<ScpiItem> NoDataYet() {
  return Bool({.save = false, .preset = false, .queryOnly = true}, false, nullptr,
              [](ScpiItem&) -> std::optional<bool> { return false; });
}

// The downconverter's power-on test as start-up runs it: it passes while
// the accessory answers.
std::unique_ptr<ScpiItem> DownconverterTest() {
  return Action({}, [](ScpiItem& item) {
    if (!Kelvo(item).IsConnected()) ThrowScpiError(scpi_errors::kInternalTestFailed, &item);
  }, {scpi_errors::kInternalTestFailed});
}

}  // namespace

void BuildKelvo(ScpiNode& kelvo) {
  AddRows(kelvo, Rows(Leaf("FWRevision", FirmwareRevision()),
                      Leaf("RESet", Action({.description = "Reset Kelvox"},
                                           [](ScpiItem& item) { Kelvo(item).SetReset(); })),
                      Leaf("CPLD", Node(Leaf("LOAD", std::make_unique<CpldFile>()))),
                      Leaf("CORRection", Node(Leaf("data_valid", NoDataYet()))),
                      Leaf("TEST", Node(Leaf("LIMit", Node(Leaf("data_valid", NoDataYet()))),
                                        Leaf("EXECute", DownconverterTest()))),
                      Leaf("A4", Node(Family("CHANnel", 2, [](int) { return Node(RowList{}); }))),
                      Leaf("A5", Node(Family("CHANnel", 2, [](int) { return Node(RowList{}); })))));
}

}  // namespace BrellDiag
