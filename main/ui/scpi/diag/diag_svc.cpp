// DIAGnostic:SERVice: the node with its service-mode rule and its board
// and mode children, the measurement corrections, the fixed IF gain, the
// power-on test, the device-side USB port's settings, register access and
// write protection.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "MathUtil/DblTraits.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "anapci/IanaAccess.h"
#include "base/BrellAppEvents.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "base/brell_instances.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/DspCmdIf.h"
#include "ui/UiUtil.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/DiagKit.h"
#include "ui/scpi/diag/DiagTree.h"
#include "win/win.h"

namespace BrellDiag {
namespace {

// The board and mode children of SERVice, filled by their own sources.
constexpr std::array<ServiceRow, 14> kServiceRows = {{
    {"A1", &BuildA1},
    {"A2", &BuildA2},
    {"A3", &BuildA3},
    {"A4", &BuildA4},
    {"A6", &BuildA6},
    {"PN", &BuildPn},
    {"SP", &BuildSpService},
    {"FP", &BuildFp},
    {"TR", &BuildTr},
    {"AM", &BuildAm},
    {"BB", &BuildBb},
    {"MEAS", &BuildMeasService},
    {"HANDler", &BuildHandler},
    {"KELVO", &BuildKelvo},
}};

// A correction switch of the measurement controller: ON at start, the
// query answers the value last set.
using CorrSetter = AnaHw::Status (IMeasCtrl::*)(bool);
std::unique_ptr<ScpiItem> Correction(const char* description, CorrSetter set) {
  return Bool({.description = description}, true, Sets(Meas, set));
}

// The relation of the local and the RF frequency; read back from the
// controller.
std::unique_ptr<ScpiItem> LocalFrequency() {
  return Enum(
      {.description = "set relation between local and RF frequency"}, "LOW|HIGH", "LOW",
      [](ScpiItem& leaf, const ScpiEnum& v) {
        Call(leaf, Meas, &IMeasCtrl::SetFLocalCorrState, v.str() == "HIGH");
      },
      [](ScpiItem& leaf) -> std::optional<ScpiEnum> {
        bool high = false;
        Call(leaf, Meas, &IMeasCtrl::GetFLocalCorrState, &high);
        return ScpiEnum(high ? "HIGH" : "LOW");
      });
}

RowList CorrectionRows() {
  return Rows(Leaf("IFCorr", Correction("IF frequency response correction on/off", &IMeasCtrl::SetIfCorrState)),
              Leaf("RFCorr",
                   Correction("RF frequency response ripple correction on/off", &IMeasCtrl::SetRfCorrState)),
              Leaf("FLOCal", LocalFrequency()),
              Leaf("DFCorr", Correction("Decimation Filter correction on/off", &IMeasCtrl::SetDfCorrState)),
              Leaf("ADCorr", Correction("ADC Scale Correction On/OFF", &IMeasCtrl::SetAdCorrState)));
}

// ---- fixed IF gain -------------------------------------------------------

// The gain goes to the controller in steps of 10 dB (0, 10, 20 or 30); the
// leaf keeps the step it sent.
class FixedGain final : public BrellScpiMeas::FnLeaf<ScpiVar_INT> {
 public:
  FixedGain() : FnLeaf({.description = "IF GAIN FIXED MODE GAIN", .hardware = true}, nullptr, nullptr) {}
  void Init() override {
    min_ = 0;
    max_ = 30;
    res_ = 1;
    clip_ = true;
    InitAttr();
  }
  void Apply() override {
    value_ = static_cast<long>(MathUtil::ClampRound(static_cast<double>(value_), 0, 30, 10));
    Call(*this, Meas, &IMeasCtrl::SetIfGainFixed, static_cast<double>(value_));
  }
};

std::unique_ptr<ScpiItem> IfGain() {
  return Node(Leaf("FIXed", Node(Leaf("STATe", Bool({.description = "IF GAIN FIXED MODE"}, false,
                                                    Sets(Meas, &IMeasCtrl::SetIfGainFixedState))),
                                 Leaf("GAIN", std::make_unique<FixedGain>()))));
}

// ---- power-on test --------------------------------------------------------

constexpr int kSelfTestGroups = 6;

void ExecuteSelfTest(ScpiItem& item) {
  if (!STX_VERIFY_MSG(item.GetUserAttr(), "GetUserAttr().bMeasRestart"))
    ThrowScpiError(scpi_errors::kExecutionError, &item);
  MeasRestartGuard pause(nullptr);
  bool passed = false;
  Call(item, Meas, &IMeasCtrl::ExecSelfTest, &passed);
  if (!passed) ThrowScpiError(scpi_errors::kInternalTestFailed, &item);
}

std::unique_ptr<ScpiItem> SelfTestState(int group) {
  return Int({.description = "Get Power On Test Result", .queryOnly = true, .keepOnPreset = true},
             {0, 2147483647, 0, 1}, nullptr, Reads(Meas, &IMeasCtrl::GetSelfTestState, group, kValue));
}

// ON while no group reports a failure; the groups are asked in order up
// to the first that does.
std::optional<bool> SelfTestPassed(ScpiItem& leaf) {
  IMeasCtrl& meas = Meas(leaf);
  for (int group = 1; group <= kSelfTestGroups; ++group) {
    int bits = 0;
    Call(leaf, meas, &IMeasCtrl::GetSelfTestState, group, &bits);
    if (bits != 0) return false;
  }
  return true;
}

// The result text of one group in a message box over the main window; the
// command returns when it is closed.
std::unique_ptr<ScpiItem> ShowSelfTestResult(int group) {
  return Action({.description = "display pon test Result"}, [group](ScpiItem& item) {
    DialogUtil::UseDialogBox_ dialog;
    std::string text;
    Call(item, Meas, &IMeasCtrl::ShowSelfTest, group, &text);
    Ibrell_instances* registry = BrellContext::Registry();
    MessageBox(registry ? registry->GetMainHwnd() : nullptr, text.c_str(), "TEST RESULT", MB_OK);
  });
}

std::unique_ptr<ScpiItem> PowerOnTest() {
  return Node(
      Leaf("EXECute", Action({.description = "Execute Power On Test", .restart = true}, &ExecuteSelfTest,
                             {scpi_errors::kExecutionError, scpi_errors::kInternalTestFailed})),
      Family("STATe", kSelfTestGroups, [](int group) { return SelfTestState(group); }),
      Leaf("passfail", Bool({.description = "Power On Test Result", .queryOnly = true, .keepOnPreset = true},
                            false, nullptr, &SelfTestPassed)),
      Family("display", kSelfTestGroups, [](int group) { return ShowSelfTestResult(group); }),
      Leaf("DISPlay", Node(Leaf("INTerval", Int({.description = "display color change test interval (msec)"},
                                                {100, 60000, 2000, 1})))));
}

// ---- device-side USB ------------------------------------------------------

std::unique_ptr<ScpiItem> DeviceUsb() {
  auto enabled = [](ScpiItem&) -> std::optional<bool> {
    bool on = false;
    ScpiLeafOnly(":SYST:COMM:dusb:SELF:enable").Query() >> on;
    return on;
  };
  return Node(
      Leaf("SELF", Node(Leaf("ENABle", Bool({.description = "Query enable status of the device-side USB port of the "
                                                            "instrument",
                                             .queryOnly = true, .keepOnPreset = true},
                                            false, nullptr, enabled)))),
      Leaf("DMYSerial",
           Node(OptionalLeaf("STATe", Bool({.description = "Set Device Side USB Dummy Serial Mode On/Off."}, false,
                                   [](ScpiItem&, const bool& on) { brell_conf_set_dusb_dmy_ser_stat(on); },
                                   [](ScpiItem&) -> std::optional<bool> { return brell_conf_get_dusb_dmy_ser_stat(); })),
                Leaf("NUMBer",
                     Int({.description = "Set Device Side USB Dummy Serial Number.", .keepOnPreset = true},
                         {1, 99, 0, 1},
                         [](ScpiItem&, const long& n) { brell_conf_set_dusb_dmy_ser_no(static_cast<int>(n)); },
                         [](ScpiItem&) -> std::optional<long> { return brell_conf_get_dusb_dmy_ser_no(); })))));
}

// ---- analog registers -----------------------------------------------------

void WriteRegister(ScpiItem& method) {
  const long slot = ParamInt(method, "slot"), addr = ParamInt(method, "addr"), data = ParamInt(method, "data");
  if (IanaAccess* access = GetAnaAccess())
    access->WriteReg(static_cast<int>(slot), static_cast<int>(addr), static_cast<uint32_t>(data));
}

// Without board access the register reads 0xFFFF; a failed read 0.
void ReadRegister(ScpiItem& method) {
  const long slot = ParamInt(method, "slot"), addr = ParamInt(method, "addr");
  long data = 0xFFFF;
  if (IanaAccess* access = GetAnaAccess()) {
    uint32_t value = 0;
    data = access->ReadReg(static_cast<int>(slot), static_cast<int>(addr), &value) ? (value & 0xFFFFu) : 0;
  }
  SetOutput(method, "data", data);
}

// Slots 1 to 7 (the board access has boards 1 to 6: slot 7 writes nothing
// and reads 0), addresses 0 to 255, 16-bit words. A value outside its range
// is -222 and nothing is written: clipped, it would reach another register
// or write another word.
std::unique_ptr<ScpiItem> RegisterAccess() {
  return std::make_unique<Method>(LeafAttr{.description = "Write/Read analog register"},
                                  Rows(Leaf("slot", StrictIntParam(1, 7)), Leaf("addr", StrictIntParam(0, 255))),
                                  Rows(Leaf("data", StrictIntParam(0, 65535))), &WriteRegister, &ReadRegister);
}

// ---- write protection -----------------------------------------------------

// ON lets files be written (clears read-only on the file or the folder and
// everything below it), OFF protects them.
void SetWritePermission(ScpiItem& method) {
  const bool writable = ParamBool(method, "flag");
  std::string name = ParamStr(method, "Name");
  for (char& c : name)
    if (c == '/') c = '\\';
  if (!MMEM::CheckMmemPath(name)) ThrowScpiError(scpi_errors::kFileNameError, &method);
  if (!MMEM::FileExists(name) && !MMEM::FolderExists(name)) ThrowScpiError(scpi_errors::kFileNameNotFound, &method);
  if (!MMEM::SetReadOnlyRecursive(name, !writable, true)) ThrowScpiError(scpi_errors::kExecutionError, &method);
}

std::unique_ptr<ScpiItem> WritePermission() {
  return std::make_unique<Method>(
      LeafAttr{.description = "Control Write permission recursively."},
      Rows(Leaf("flag", BoolParam()), Leaf("Name", StrParam())), RowList{}, &SetWritePermission, nullptr,
      std::vector<int>{scpi_errors::kFileNameError, scpi_errors::kFileNameNotFound, scpi_errors::kExecutionError});
}

RowList GeneralRows() {
  return Rows(Leaf("IFGain", IfGain()), Leaf("TEST", PowerOnTest()), Leaf("AFC", AfcNode()),
              Leaf("SYSTem", Node(Leaf("COMMunicate", Node(Leaf("DUSB", DeviceUsb()))))),
              Leaf("AREGister", RegisterAccess()),
              Leaf("MMEMory", Node(Leaf("SECurity", Node(Leaf("WRITe", WritePermission()))))));
}

// Every item below is left out of saved states and presets; a remote or
// automation set below it (a stream that applies the ancestors) switches
// the service mode on.
class SCPI_SERVice final : public ScpiNode {
 public:
  void Init() override {
    SetNoSave();
    SetNoPreset();
    for (const ServiceRow& row : kServiceRows) {
      auto node = std::make_unique<BrellScpiMeas::FnNode>(row.build ? std::function<void(ScpiNode&)>(row.build)
                                                                     : std::function<void(ScpiNode&)>());
      AddChild(std::move(node), row.name);
    }
    AddRows(*this, CorrectionRows());
    AddRows(*this, GeneralRows());
  }
  void Apply() override { BrellEvent::SetServiceMode(true); }
};

}  // namespace

std::unique_ptr<ScpiItem> MakeService() { return std::make_unique<SCPI_SERVice>(); }

}  // namespace BrellDiag
