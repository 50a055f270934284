// DIAGnostic:SERVice:KELVO: the downconverter's service commands. Every
// leaf is a thin layer over one operation of the downconverter controller,
// taken anew at each call: raw registers, the connection check, the DC
// bus and FBUS monitors, the corrections, the logic load, the reference
// mode, the channels' LO, mixer and IF, the power-on test and its limits,
// and the boards (diag_kelvo_boards.cpp).
//
// Without a downconverter the controller's writes fail silently and its
// reads leave the leaves' values; the controller's own records (DC-bus
// selections, LO settings) still answer.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/common/ana_status.h"
#include "stx/assert.h"
#include "stx/string.h"
#include "ui/UiUtil.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/KelvoRows.h"
#include "win/win.h"

namespace BrellDiag {
namespace {
namespace kelvo {

constexpr int kExecution = scpi_errors::kExecutionError;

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
             Reads(Kelvo, &IKelvoCtrl::GetFwrevision));
}

// ---- files --------------------------------------------------------------------

// An instrument file or folder name as the home's path rule normalises
// it; a name outside the home is -200.
std::string CheckedName(ScpiItem& leaf, const std::string& name) {
  std::string path = name;
  if (!MMEM::CheckMmemPath(path)) ThrowScpiError(kExecution, &leaf);
  return path;
}

// A folder the controller writes its files into: it exists and is not
// read-only, and neither is a file of that name already in it.
std::wstring WritableFolder(ScpiItem& leaf, const std::string& name, const std::vector<const char*>& files) {
  std::string folder = CheckedName(leaf, name);
  if (!MMEM::FolderExists(folder) || MMEM::IsReadOnly(folder)) ThrowScpiError(kExecution, &leaf);
  if (folder.ends_with('\\')) folder.pop_back();
  for (const char* file : files)
    if (MMEM::IsReadOnly(folder + "\\" + file)) ThrowScpiError(kExecution, &leaf);
  return stx::Utf8ToWide(folder);
}

std::wstring ReadableFolder(ScpiItem& leaf, const std::string& name) {
  std::string folder = CheckedName(leaf, name);
  if (folder.ends_with('\\')) folder.pop_back();
  return stx::Utf8ToWide(folder);
}

// Loads the accessory's logic from an instrument file; a name outside the
// home or a failed load is -200.
void LoadCpld(ScpiItem& leaf, const std::string& name) {
  const std::wstring wide = stx::Utf8ToWide(CheckedName(leaf, name));
  if (Kelvo(leaf).SetCpldload(wide.c_str()) != 0) ThrowScpiError(kExecution, &leaf);
}

using FolderOp = AnaHw::Status (IKelvoCtrl::*)(const wchar_t* folder);

// A set-only path leaf (254 characters) of the front panel's string
// entry; run receives the checked name and throws -200 on failure.
class FileLeaf final : public BrellScpiMeas::FnLeaf<ScpiVar_STR> {
 public:
  FileLeaf(const char* description, BrellDiag::ApplyFn<std::string> run)
      : FnLeaf({.description = description, .keepOnPreset = true}, std::move(run), nullptr) {}
  void Init() override {
    SetValueAndMaxLen({}, 254, false);
    InitAttr();
    SetSetOnly();
    AddErrorNumber(kExecution);
    SetStrEntry(std::make_unique<HandleErrStrEntry>());
  }
};

std::unique_ptr<ScpiItem> XmlLoad(const char* description, FolderOp load) {
  return std::make_unique<FileLeaf>(description, [load](ScpiItem& leaf, const std::string& name) {
    IKelvoCtrl& ctrl = Kelvo(leaf);
    if ((ctrl.*load)(ReadableFolder(leaf, name).c_str()) != 0) ThrowScpiError(kExecution, &leaf);
  });
}

std::unique_ptr<ScpiItem> XmlStore(const char* description, std::span<const char* const> files, FolderOp store) {
  std::vector<const char*> names(files.begin(), files.end());
  return std::make_unique<FileLeaf>(description, [names, store](ScpiItem& leaf, const std::string& name) {
    IKelvoCtrl& ctrl = Kelvo(leaf);
    if ((ctrl.*store)(WritableFolder(leaf, name, names).c_str()) != 0) ThrowScpiError(kExecution, &leaf);
  });
}

// An EEPROM load or store: one the downconverter refused is the System
// error; the validity leaves show what it holds.
std::unique_ptr<ScpiItem> EepromRun(const char* description, AnaHw::Status (IKelvoCtrl::*run)()) {
  return Action({.description = description}, Runs(Kelvo, run));
}

// ---- top level ----------------------------------------------------------------------

bool IsRegisterByte(long value) { return value >= 0 && value <= std::numeric_limits<std::uint8_t>::max(); }

// Address and data clip to 0..256, but a register and its value are bytes:
// the controller refuses a write of 256 (no wrap onto register 0), which
// is -222 here instead of a write that seems to pass. A write the
// downconverter refused is the System error.
void WriteAnalogRegister(ScpiItem& method) {
  const long address = ParamInt(method, "addr");
  const long data = ParamInt(method, "data");
  const AnaHw::Status written = Kelvo(method).SetAregister(static_cast<int>(address), static_cast<int>(data));
  if (FAILED(written) && !(IsRegisterByte(address) && IsRegisterByte(data)))
    ThrowScpiError(scpi_errors::kDataOutOfRange, &method);
  RaiseIfRefused(written, method);
}

std::unique_ptr<ScpiItem> AnalogRegister() {
  return std::make_unique<Method>(
      LeafAttr{.description = "Write/Read analog register"}, Rows(Leaf("addr", Int({}, {0, 256, 0, 1}))),
      Rows(Leaf("data", Int({}, {0, 256, 0, 1}))), &WriteAnalogRegister,
      [](ScpiItem& method) {
        std::uint8_t byte = 0;
        Call(method, Kelvo, &IKelvoCtrl::GetAregister, static_cast<int>(ParamInt(method, "addr")), byte);
        SetOutput(method, "data", static_cast<long>(byte));
      },
      std::vector<int>{scpi_errors::kDataOutOfRange});
}

// ONCE: off, on (which runs one check) and off again, all three whatever
// the check answered, so that it ends off; the check's first failure is
// the answer.
void SetConnectionCheck(ScpiItem& leaf, const ScpiEnum& value) {
  IKelvoCtrl& ctrl = Kelvo(leaf);
  const std::string name = value.str();
  if (strcasecmp(name.c_str(), "ONCE") == 0) {
    AnaHw::FirstFailure steps;
    steps << ctrl.SetAutoConnectionCheck(false) << ctrl.SetAutoConnectionCheck(true)
          << ctrl.SetAutoConnectionCheck(false);
    RaiseIfRefused(steps.Result(), leaf);
  } else {
    Call(leaf, ctrl, &IKelvoCtrl::SetAutoConnectionCheck, strcasecmp(name.c_str(), "ON") == 0);
  }
}

std::unique_ptr<ScpiItem> ConnectionCheck() {
  return Enum({.description = "Kelvox auto connection check"}, "OFF|ON|ONCE", "ON", &SetConnectionCheck,
              [](ScpiItem& leaf) -> std::optional<ScpiEnum> {
                return ScpiEnum(Kelvo(leaf).GetAutoConnectionCheck() ? "ON" : "OFF");
              });
}

constexpr std::array<ChoiceCode, 3> kReferenceModes = {{{"INTernal", 0}, {"EXTernal", 1}, {"FREErun", 2}}};

// The lock status of the change goes into the sibling STATe; a refused
// change measured none, and STATe keeps the last one measured.
std::unique_ptr<ScpiItem> Reference() {
  return Node(Leaf("MODE", CodeEnum({.attr = {.description = "VCXO lock mode"},
                                     .table = kReferenceModes,
                                     .initial = "INTernal",
                                     .set = [](ScpiItem& leaf, int mode) {
                                       int status = 0;
                                       if (CallRefused(leaf, Kelvo, &IKelvoCtrl::SetReferenceMode, mode, status))
                                         return;
                                       (ScpiLeafOnly("STAT", leaf.Parent()) << static_cast<long>(status)).Command();
                                     }})),
              Leaf("STATe", Int({.description = "VCXO lock status (bit0/1:Ch1/Ch2 Ref Input Level Low, bit2/3: "
                                                "Ch1/Ch2 Ref PLL Unlock, bit4/5 Ch1/Ch2 Oven cold)",
                                 .queryOnly = true},
                                kPlainInt)));
}

// ---- DC bus ---------------------------------------------------------------------------

// One-place selectors: selecting one board's node switches every other
// board's off (exclusive, the controller's last argument). The boards of a
// channel each (A4 and A14, A5 and A15) by their channel, then A6 and A12.
using K = IKelvoCtrl;
struct ChannelBoardBus {
  const char* name;
  const char* description;
  KelvoBus bus;
  int channel;
  AnaHw::Status (IKelvoCtrl::*set)(int channel, int code, bool exclusive);
  AnaHw::Status (IKelvoCtrl::*get)(int channel, int& code);
};
constexpr ChannelBoardBus kChannelBoardBuses[] = {
    {"A4", "select A4 B'd DC Bus Source", KelvoBus::kA4, 0, &K::SetDcbusSelectA4, &K::GetDcbusSelectA4},
    {"A14", "select A14 B'd DC Bus Source", KelvoBus::kA4, 1, &K::SetDcbusSelectA4, &K::GetDcbusSelectA4},
    {"A5", "select A5 B'd DC Bus Source", KelvoBus::kA5, 0, &K::SetDcbusSelectA5, &K::GetDcbusSelectA5},
    {"A15", "select A15 B'd DC Bus Source", KelvoBus::kA5, 1, &K::SetDcbusSelectA5, &K::GetDcbusSelectA5},
};

RowList DcBusSelectRows() {
  RowList rows;
  for (const ChannelBoardBus& b : kChannelBoardBuses)
    rows.push_back(Leaf(b.name, KelvoBusSelect(b.description, b.bus, Sets(Kelvo, b.set, b.channel, kValue, true),
                                               Gets(Kelvo, b.get, b.channel, kValue))));
  rows.push_back(Leaf("A6", KelvoBusSelect("select A6 B'd DC Bus Source", KelvoBus::kA6,
                                           Sets(Kelvo, &IKelvoCtrl::SetDcbusSelectA6, kValue, true),
                                           Gets(Kelvo, &IKelvoCtrl::GetA6DcbusSelect))));
  rows.push_back(Leaf("A12", KelvoBusSelect("select A12 B'd DC Bus Source", KelvoBus::kA12,
                                            Sets(Kelvo, &IKelvoCtrl::SetDcbusSelectA12, kValue, true),
                                            &GetA12BusSelect)));
  return rows;
}

std::unique_ptr<ScpiItem> DcBus() {
  return Node(
      Leaf("CLEar", Action({.description = "DC Bus all off"}, Runs(Kelvo, &IKelvoCtrl::SetDcbusClear))),
      Leaf("SELect", Node(DcBusSelectRows())),
      Leaf("MEASure", Real({.description = "Measure DC Bus - average 100, period 100usec", .queryOnly = true},
                           kMeasured, nullptr, Gets(Kelvo, &IKelvoCtrl::GetDcbusMeasure, 100, 100, kValue))));
}

// ---- corrections ------------------------------------------------------------------------

// A data set the downconverter keeps (its corrections, its test limits):
// loaded from the xml files of a folder or from its EEPROM, stored to
// either, and whether what it holds is valid. A store refuses a folder
// where one of files is read-only.
struct DataSetRow {
  const char* loadXml;
  FolderOp loadFromXml;
  const char* loadEeprom;
  AnaHw::Status (IKelvoCtrl::*loadFromEeprom)();
  const char* storeXml;
  std::span<const char* const> files;
  FolderOp storeToXml;
  const char* storeEeprom;
  AnaHw::Status (IKelvoCtrl::*storeToEeprom)();
  const char* valid;
  AnaHw::Status (IKelvoCtrl::*isValid)(bool& valid);
};

constexpr const char* kCorrectionFiles[] = {"a4_corr_ch1.xml", "a4_corr_ch2.xml", "a5_corr_ch1.xml", "a5_corr_ch2.xml",
                                            "a6_corr_ch1.xml", "a6_corr_ch2.xml", "a12_corr.xml"};
constexpr const char* kLimitFiles[] = {"test_limits.xml"};

constexpr DataSetRow kCorrections{"Load correction xml files from the specified path",
                                  &IKelvoCtrl::SetCorrectionLoadxml,
                                  "Load correction data from EEPROM",
                                  &IKelvoCtrl::SetCorrectionLoadeeprom,
                                  "Store correction xml files in the specified path",
                                  kCorrectionFiles,
                                  &IKelvoCtrl::SetCorrectionStoreXml,
                                  "Store correction data into EEPROM",
                                  &IKelvoCtrl::SetCorrectionStoreEeprom,
                                  "Correction data validity",
                                  &IKelvoCtrl::GetCorrectionDatavalid};
constexpr DataSetRow kLimits{"Load test limit xml files from the specified path",
                             &IKelvoCtrl::SetTestlimitLoadxml,
                             "Load test limit data from EEPROM",
                             &IKelvoCtrl::SetTestlimitLoadeeprom,
                             "Store test limit xml files in the specified path",
                             kLimitFiles,
                             &IKelvoCtrl::SetTestlimitStoreXml,
                             "Store test limit data into EEPROM",
                             &IKelvoCtrl::SetTestlimitStoreEeprom,
                             "Limit data validity",
                             &IKelvoCtrl::GetTestlimitDatavalid};

// LOAD and STORe of the data set, then what rows adds, then data_valid.
std::unique_ptr<ScpiItem> DataSet(const DataSetRow& set, RowList rows) {
  RowList all = Rows(Leaf("LOAD", Node(Leaf("XML", XmlLoad(set.loadXml, set.loadFromXml)),
                                       Leaf("EEPRom", EepromRun(set.loadEeprom, set.loadFromEeprom)))),
                     Leaf("STORe", Node(Leaf("XML", XmlStore(set.storeXml, set.files, set.storeToXml)),
                                        Leaf("EEPRom", EepromRun(set.storeEeprom, set.storeToEeprom)))));
  for (Row& row : rows) all.push_back(std::move(row));
  all.push_back(Leaf("data_valid", Bool({.description = set.valid, .queryOnly = true}, false, nullptr,
                                        Gets(Kelvo, set.isValid))));
  return Node(std::move(all));
}

using SwitchSet = AnaHw::Status (IKelvoCtrl::*)(bool on);
std::unique_ptr<ScpiItem> CorrectionSwitch(const char* description, SwitchSet set) {
  return Bool({.description = description}, true, Sets(Kelvo, set));
}

std::unique_ptr<ScpiItem> Correction() {
  return DataSet(kCorrections, Rows(
      Leaf("STATe",
           Node(Leaf("RF", CorrectionSwitch("Mixer RF correction switch", &IKelvoCtrl::SetCorrectionStateRf)),
                Leaf("IFMixer", CorrectionSwitch("Mixer IF correction switch", &IKelvoCtrl::SetCorrectionStateIfmixer)),
                Family("IFGain", 2,
                       [](int instance) {
                         return CorrectionSwitch("IF Gain1/2 correction switch",
                                                 instance == 1 ? &IKelvoCtrl::SetCorrectionStateIfgainA
                                                               : &IKelvoCtrl::SetCorrectionStateIfgainB);
                       }),
                Leaf("IFATt", CorrectionSwitch("IF ATT 5dB correction switch", &IKelvoCtrl::SetCorrectionStateIfatt)),
                Leaf("THRupath",
                     CorrectionSwitch("Thru path correction switch", &IKelvoCtrl::SetCorrectionStateThrupath)),
                Leaf("IFPath",
                     CorrectionSwitch("IF path correction switch", &IKelvoCtrl::SetCorrectionStateIfpath))))));
}

// ---- channels ----------------------------------------------------------------------------

constexpr std::array<ChoiceCode, 2> kLoBandwidth = {{{"WIDE", 0}, {"NARRow", 1}}};

using ChannelRealSet = AnaHw::Status (IKelvoCtrl::*)(int channel, double value);
using ChannelRealGet = AnaHw::Status (IKelvoCtrl::*)(int channel, double& value);
std::unique_ptr<ScpiItem> ChannelReal(const char* description, const NumRange& range, ChannelRealSet set,
                                      ChannelRealGet get) {
  return Real({.description = description}, range, Sets(Kelvo, set, kChannel, kValue),
              Gets(Kelvo, get, kChannel, kValue));
}

// The detector's power at the IF frequency; a failed reading is the
// System error.
void MeasureIfLevel(ScpiItem& method) {
  double dbm = 0;
  Call(method, Kelvo, &IKelvoCtrl::GetChannelIflevel, kChannel, ParamReal(method, "freq"), dbm);
  SetOutput(method, "power", dbm);
}

std::unique_ptr<ScpiItem> KelvoChannel() {
  return Node(
      Leaf("LO", Node(Leaf("FREQuency", ChannelReal("LO Frequency", {2.8e9, 10.2e9, 3e9, 0, "Hz"},
                                                    &IKelvoCtrl::SetChannelLofrequency,
                                                    &IKelvoCtrl::GetChannelLofrequency)),
                      Leaf("LEVel", ChannelReal("Local Output Level", {5, 18, 15, 0.1, "dBm"},
                                                &IKelvoCtrl::SetChannelLolevel, &IKelvoCtrl::GetChannelLolevel)),
                      Leaf("BW", CodeEnum({.attr = {.description = "Local BW"},
                                           .table = kLoBandwidth,
                                           .initial = "WIDE",
                                           .set = Sets(Kelvo, &IKelvoCtrl::SetChannelLobw, kChannel, kValue),
                                           .get = Gets(Kelvo, &IKelvoCtrl::GetChannelLobw, kChannel, kValue),
                                           .unknown = UnknownCode::kKeep})))),
      Leaf("MIXer", Node(Leaf("BIAS", ChannelReal("Bias Current Level", kMeasured, &IKelvoCtrl::SetChannelMixerBias,
                                                  &IKelvoCtrl::GetChannelMixerBias)))),
      Leaf("IFGain", Int({.description = "set IF Gain"}, {0, 40, 0, 1},
                         Sets(Kelvo, &IKelvoCtrl::SetChannelIfgain, kChannel, kValue),
                         Gets(Kelvo, &IKelvoCtrl::GetChannelIfgain, kChannel, kValue))),
      Leaf("IFLevel", std::make_unique<Method>(LeafAttr{.description = "Measure IF Level (dBm)"},
                                               Rows(Leaf("freq", Real({}, {2.5e8, 1.25e9, 0, 0}))),
                                               Rows(Leaf("power", Real({}, kMeasured))), nullptr, &MeasureIfLevel)));
}

// ---- power-on test ------------------------------------------------------------------------

constexpr std::array<const char*, 6> kTestBoards = {"A4", "A14", "A5", "A15", "A6", "A12"};

// The measurement pauses while the boards are tested; a failing board is
// error 50 and the measurement still resumes.
void ExecuteTest(ScpiItem& item) {
  if (!STX_VERIFY_MSG(item.GetUserAttr(), "GetUserAttr().bMeasRestart")) ThrowScpiError(kExecution, &item);
  MeasRestartGuard pause(nullptr);
  bool pass = true;
  Call(item, Kelvo, &IKelvoCtrl::SetTestexecute, pass);
  if (!pass) ThrowScpiError(scpi_errors::kInternalTestFailed, &item);
}

std::unique_ptr<ScpiItem> BoardResult(const std::string& board) {
  static const std::array<const char*, 6> kDescriptions = {
      "Get A4 Power On Test Result",  "Get A14 Power On Test Result", "Get A5 Power On Test Result",
      "Get A15 Power On Test Result", "Get A6 Power On Test Result",  "Get A12 Power On Test Result"};
  const auto at = static_cast<std::size_t>(std::find(kTestBoards.begin(), kTestBoards.end(), board) - kTestBoards.begin());
  const NumRange range = board == "A12" ? NumRange{0, 2147483647, 0, 1} : kPlainInt;
  return Int({.description = kDescriptions[at], .queryOnly = true}, range, nullptr,
             [board](ScpiItem& leaf) -> std::optional<long> {
               int bits = 0;
               Call(leaf, Kelvo, &IKelvoCtrl::GetBoardTestFailBits, board.c_str(), bits);
               return bits;
             });
}

// The board's result text in a message box over the main window; the
// command returns when it is closed.
std::unique_ptr<ScpiItem> ShowBoardResult(const std::string& board) {
  static const std::array<const char*, 6> kDescriptions = {
      "display A4 Power On Test Result",  "display A14 Power On Test Result", "display A5 Power On Test Result",
      "display A15 Power On Test Result", "display A6 Power On Test Result",  "display A12 Power On Test Result"};
  const auto at = static_cast<std::size_t>(std::find(kTestBoards.begin(), kTestBoards.end(), board) - kTestBoards.begin());
  return Action({.description = kDescriptions[at]}, [board](ScpiItem& item) {
    DialogUtil::UseDialogBox_ dialog;
    std::string text;
    Call(item, Kelvo, &IKelvoCtrl::SetTestdisplayA4, board.c_str(), text);
    Ibrell_instances* registry = BrellContext::Registry();
    const std::string caption = "TEST RESULT " + board;
    MessageBox(registry ? registry->GetMainHwnd() : nullptr, text.c_str(), caption.c_str(), MB_OK);
  });
}

RowList PerBoard(std::unique_ptr<ScpiItem> (*make)(const std::string& board)) {
  RowList rows;
  for (const char* board : kTestBoards) rows.push_back(Leaf(board, make(board)));
  return rows;
}

std::unique_ptr<ScpiItem> PowerOnTest() {
  return Node(Leaf("LIMit", DataSet(kLimits, {})),
              Leaf("EXECute", Action({.description = "Execute Power On Test", .restart = true}, &ExecuteTest,
                                     {kExecution, scpi_errors::kInternalTestFailed})),
              Leaf("STATe", Node(PerBoard(&BoardResult))),
              Leaf("passfail", Bool({.description = "Power On Test Result", .queryOnly = true}, false, nullptr,
                                    [](ScpiItem& leaf) -> std::optional<bool> {
                                      bool pass = true;
                                      Call(leaf, Kelvo, &IKelvoCtrl::GetTestpassfail, pass);
                                      return pass;
                                    })),
              Leaf("display", Node(PerBoard(&ShowBoardResult))));
}

// ---- boards ---------------------------------------------------------------------------------

std::unique_ptr<ScpiItem> Channels(RowList (*rows)()) {
  return Node(Family("CHANnel", 2, [rows](int) { return Node(rows()); }));
}

RowList KelvoRows() {
  return Rows(
      Leaf("FWRevision", FirmwareRevision()), Leaf("AREGister", AnalogRegister()),
      Leaf("CCHeck", Node(Leaf("AUTO", ConnectionCheck()))),
      Leaf("RESet", Action({.description = "Reset Kelvox"}, Runs(Kelvo, &IKelvoCtrl::SetReset))),
      Leaf("DCBus", DcBus()), Leaf("FBUS", KelvoFbusNode()), Leaf("CORRection", Correction()),
      Leaf("CPLD", Node(Leaf("LOAD", std::make_unique<FileLeaf>("Load CPLD xsvf file", &LoadCpld)))),
      Leaf("REFerence", Reference()), Family("CHANnel", 2, [](int) { return KelvoChannel(); }),
      Leaf("TEST", PowerOnTest()), Leaf("A12", Node(KelvoA12Rows())), Leaf("A4", Channels(&KelvoA4ChannelRows)),
      Leaf("A5", Channels(&KelvoA5ChannelRows)), Leaf("A6", Node(KelvoA6Rows())));
}

}  // namespace kelvo
}  // namespace

void BuildKelvo(ScpiNode& node) { AddRows(node, kelvo::KelvoRows()); }

}  // namespace BrellDiag
