// The service pages of switches that belong to no single board or mode:
// "Misc" (with the bus measurement, lap-time and device-side USB pages),
// the analog corrections, the AFC log and the downconverter's corrections.
//
// The lap-time and AFC views write their log to a text file of the home
// (the AFC file on the data drive outside the simulation) and hand it to
// the desktop's viewer. A file that cannot be written shows "Failed to
// write file" and opens nothing; an empty log disables the view's key.
#include <algorithm>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiErrorTable.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/EventLog.h"
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "fs/home.h"
#include "instr/Afc.h"
#include "instr/InstrGlobalParam.h"
#include "instr/Meas.h"
#include "stx/string.h"
#include "ui/UiUtil.h"
#include "ui/scpi/MmemFile.h"
#include "ui/skeymenu/service/BusReadOuts.h"
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

std::string AfcLogText(const AfcLogData& log) {
  std::string text = "Count, DeltaFreq[Hz], MeasFreq[MHz], CtrlV[V], Sens[MHz/V]\n";
  const size_t count = std::min({static_cast<size_t>(std::max(log.count, 0)), log.frequency.size(),
                                 log.voltage.size(), log.sensitivity.size()});
  for (size_t i = 0; i < count; ++i) {
    text += stx::format("%+4d, %+12.0f, %+14.6f, %+8.4f, %+14.6f\n", static_cast<int>(i + 1),
                        log.frequency[i] - log.target, log.frequency[i] * 1e-6, log.voltage[i],
                        log.sensitivity[i] * 1e-6);
  }
  return text;
}

namespace misc_pages {
namespace {

using MenuMgr::ICmdUI;

// Writes text to the instrument file name (".\" the home, "F:\" its F
// folder) and opens it in the desktop's viewer; a failed write shows
// "Failed to write file" and opens nothing.
void WriteAndOpen(const std::string& name, const std::string& text) {
  if (MMEM::ReplaceFile(name, text) != 0) {
    ShowErrorMessage(scpi_errors::kFailedToWriteFile);
    return;
  }
  UiUtil::OpenWithDesktop(torva_fs::MapInstrumentPath(name).path);
}

// ---- lap times -----------------------------------------------------------------------------

// "View Log" writes the sweep lap-time log to the home's laptime_log.txt,
// one line per entry, and opens it.
class LaptimeMenu final : public RowPage {
 public:
  static constexpr int kViewLog = 1;
  static constexpr int kClearLog = 2;

  LaptimeMenu()
      : RowPage("Laptime", {Scpi("DIAG:DEB:LAPT:STAT", "State"), ReadOut("View Log"),
                            Scpi("DIAG:DEB:LAPT:CLE", "Clear Log")}) {}

  void OnChildCommand(int key) override {
    if (key != kViewLog) return;
    const BrellEvent::CEventLog& log = BrellEvent::GetLapTimeLog();
    if (log.Size() == 0) return;
    std::string text;
    for (const std::string& line : log.Lines()) text += line + "\n";
    WriteAndOpen(".\\laptime_log.txt", text);
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == kViewLog || key == kClearLog) ui.Enable(BrellEvent::GetLapTimeLog().Size() > 0);
  }
};

PagePtr MakeDusbMenu() {
  return std::make_unique<RowPage>("Device USB", std::initializer_list<Key>{
                                                     Scpi("DIAG:SERV:SYST:COMM:DUSB:DMYS:STAT", "Dummy Serial"),
                                                     Scpi("DIAG:SERV:SYST:COMM:DUSB:DMYS:NUMB", "Dummy Serial Number"),
                                                     Scpi("DIAG:SERV:SYST:COMM:DUSB:SELF:ENAB", "USB Server"),
                                                 });
}

// ---- AFC -----------------------------------------------------------------------------------

// The AFC of the measurement object; null without one.
const CAfc* Afc() {
  Ibrell_instances* registry = BrellContext::Registry();
  auto* meas = registry ? dynamic_cast<CMeas*>(registry->get_meas_instance()) : nullptr;
  return meas ? &meas->GlobalParam().Afc() : nullptr;
}

AfcLogData ReadAfcLog(const CAfc& afc) {
  return {afc.GetLogCount(), afc.GetLoggedTarget(), afc.GetFrequencyLog(), afc.GetVoltageLog(),
          afc.GetSensitivityLog()};
}

bool HasAfcLog() {
  const CAfc* afc = Afc();
  return afc && afc->GetLogCount() > 0;
}

// "View Log Data" writes the AFC log to afc_log.txt (the home in the
// simulation, else the data drive) and opens it.
class AfcMenu final : public RowPage {
 public:
  static constexpr int kViewLog = 1;

  AfcMenu() : RowPage("AFC", {Scpi("DIAG:SERV:AFC:LOG:STAT", "Logging"), ReadOut("View Log Data")}) {}

  void OnChildCommand(int key) override {
    const CAfc* afc = Afc();
    if (key != kViewLog || !afc || afc->GetLogCount() <= 0) return;
    Ibrell_instances* registry = BrellContext::Registry();
    const std::string folder = registry && registry->IsSimulation() ? ".\\" : "F:\\";
    WriteAndOpen(folder + "afc_log.txt", AfcLogText(ReadAfcLog(*afc)));
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == kViewLog) ui.Enable(HasAfcLog());
  }
};

}  // namespace
}  // namespace misc_pages

PagePtr MakeMiscMenu() {
  return std::make_unique<RowPage>("Misc", std::initializer_list<Key>{
                                               Sub(&MakeFbusMenu),
                                               Sub(&MakeDcBusMenu),
                                               Sub(&Make<misc_pages::LaptimeMenu>),
                                               Sub(&misc_pages::MakeDusbMenu),
                                               Scpi("TRIG:SOPC", "Trigger Sync. OPC"),
                                               Scpi("DIAG:MISC:UPR", "Progress Update"),
                                           });
}

PagePtr MakeCorrectionMenu() {
  return std::make_unique<RowPage>("Correction", std::initializer_list<Key>{
                                                     Scpi("DIAG:SERV:RFC", "RFCorr"),
                                                     Scpi("DIAG:SERV:IFC", "IFCorr"),
                                                     Scpi("DIAG:SERV:ADC", "ADCorr", true),
                                                     Scpi("DIAG:SERV:IFG:FIX:STAT", "IfGain Fix Mode"),
                                                     Scpi("DIAG:SERV:IFG:FIX:GAIN", "IfGain Fix Gain", true),
                                                     Scpi("DIAG:SERV:DFC", "DFCorr", true),
                                                     Scpi("DIAG:SERV:TR:NARR:VID:JITC", "Narrow Video Jitter"),
                                                     Scpi("DIAG:SERV:TR:WIDE:VID:JITC", "Wide Video Jitter"),
                                                 });
}

PagePtr MakeAfcMenu() { return std::make_unique<misc_pages::AfcMenu>(); }

PagePtr MakeKelvoCorrMenu() {
  return std::make_unique<RowPage>("Correction", std::initializer_list<Key>{
                                                     Scpi("DIAG:SERV:KELVO:CORR:STAT:RF", "RF"),
                                                     Scpi("DIAG:SERV:KELVO:CORR:STAT:IFM", "Mixer IF"),
                                                     Scpi("DIAG:SERV:KELVO:CORR:STAT:IFG1", "IF Gain1"),
                                                     Scpi("DIAG:SERV:KELVO:CORR:STAT:IFG2", "IF Gain2"),
                                                     Scpi("DIAG:SERV:KELVO:CORR:STAT:IFAT", "IF ATT 5dB"),
                                                     Scpi("DIAG:SERV:KELVO:CORR:STAT:THR", "Thru Path"),
                                                     Scpi("DIAG:SERV:KELVO:CORR:STAT:IFP", "IF Path", true),
                                                     Scpi("DIAG:SERV:KELVO:CORR:data_valid", "Data Validity"),
                                                 });
}

}  // namespace SkeyMenu::Service
