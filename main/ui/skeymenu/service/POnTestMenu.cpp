// The service pages that run measurements and tests and show the results
// as their keys' value lines: the FBUS and DC bus pages, the A3 DC and
// detector hold pages, the Test Menu, the Power On Test page and the
// downconverter's test page.
//
// A stored result (DC bus, A3 DC, hold data) changes only when its own key
// is pressed; the FBUS values, the pass/fail words and the status words
// are read again on every rebuild of the key list, so they follow what
// remote commands did too. A failed query of a press shows its error's
// message and leaves the page as it was; a failed query of a rebuild only
// leaves that key without a value line.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEvent.h"
#include "fs/home.h"
#include "stx/string.h"
#include "ui/UiUtil.h"
#include "ui/skeymenu/service/BusReadOuts.h"
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

std::string EngValue(double value, int digits) { return MathUtil::NumToEng(value, digits, 1, true, true); }

// A 32-bit word: a negative long shows its two's complement in 8 digits.
std::string StatusWord(long word) { return stx::format("hex %x", static_cast<uint32_t>(word)); }

std::string PassFail(bool passed) { return passed ? "OK" : "Failed"; }

namespace test_pages {
namespace {

using MenuMgr::ICmdUI;

// The value line of a rebuild; none when the query fails.
template <class Read>
void ShowValue(ICmdUI& ui, Read read) {
  try {
    ui.SetValueText(read());
  } catch (const ScpiException&) {
  }
}

// ---- FBUS ----------------------------------------------------------------------------------

// "Measure" runs the four FBUS measurements; keys 1 to 4 show what the
// "data" item of each holds now, whoever measured it.
class FbusMenu final : public RowPage {
 public:
  static constexpr int kMeasure = 0;
  static constexpr int kSignals = 4;

  FbusMenu()
      : RowPage("FBUS", {ReadOut("Measure", true), ReadOut("Ch1 FNVCO"), ReadOut("Ch1 SMPL_REF"), ReadOut("Ch2 FNVCO"),
                         ReadOut("Ch2 SMPL_REF", true), Scpi("DIAG:SERV:A4:CHAN1:FBUS", "A4(CH1)"),
                         Scpi("DIAG:SERV:A4:CHAN2:FBUS", "A4(CH2)")}) {}

  void OnChildCommand(int key) override {
    if (key != kMeasure) return;
    try {
      for (int n = 1; n <= kSignals; ++n) QueryDouble(Signal(n) + ":EXECute");
    } catch (const ScpiException& e) {
      OnChildScpiError(key, e);
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key < 1 || key > kSignals) return;
    ShowValue(ui, [key] { return EngValue(QueryDouble(Signal(key) + ":data"), 0); });
  }

 private:
  static std::string Signal(int n) { return stx::format("DIAG:SERVice:MEAS:FBUS:SELect%d", n); }
};

// ---- DC bus --------------------------------------------------------------------------------

// "Measure" reads the DC bus once with what the selection keys put on it.
class DcBusMenu final : public RowPage {
 public:
  static constexpr int kMeasure = 0;

  DcBusMenu()
      : RowPage("DCBus", {ReadOut("Measure", true), Scpi("DIAG:SERV:A1:DCB:AVER", "Average"),
                          Scpi("DIAG:SERV:A1:DCB:WAIT", "Wait", true), Scpi("DIAG:SERV:A1:DCB:SEL", "A1"),
                          Scpi("DIAG:SERV:A2:DCB:SEL", "A2"), Scpi("DIAG:SERV:A3:DCB:SEL", "A3"),
                          Scpi("DIAG:SERV:A4:CHAN1:DCB", "A4(CH1)"), Scpi("DIAG:SERV:A4:CHAN2:DCB", "A5(CH2)"),
                          Scpi("DIAG:SERV:A6:DCB:SEL", "A6")}) {}

  void OnChildCommand(int key) override {
    if (key != kMeasure) return;
    try {
      volts_ = QueryDouble("DIAG:SERV:A1:DCB:MEAS");
    } catch (const ScpiException& e) {
      OnChildScpiError(key, e);
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == kMeasure) ui.SetValueText(EngValue(volts_, 6));
  }

 private:
  double volts_ = 0;
};

// ---- A3 DC measurement ---------------------------------------------------------------------

class A3DcMeasMenu final : public RowPage {
 public:
  A3DcMeasMenu() : RowPage("DC Meas", {ReadOut("Meas Ch1"), ReadOut("Meas Ch2")}) {}

  void OnChildCommand(int key) override {
    if (key < 0 || key >= static_cast<int>(volts_.size())) return;
    try {
      volts_[static_cast<size_t>(key)] = QueryDouble(stx::format("DIAG:SERV:A3:DCM%d", key + 1));
    } catch (const ScpiException& e) {
      OnChildScpiError(key, e);
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key >= 0 && key < static_cast<int>(volts_.size()))
      ui.SetValueText(EngValue(volts_[static_cast<size_t>(key)], 6));
  }

 private:
  std::array<double, 2> volts_{};
};

// ---- A3 detector hold data -----------------------------------------------------------------

// What one detector's hold register answers, in the order it answers.
struct HoldData {
  double minimum = 0;
  double maximum = 0;
  double offset = 0;
  long marginAbs = 0;
  long marginPp = 0;
};

// "Clear" empties both hold registers, "Update" reads both; the keys
// below show the values read last: the four scale margins in decimal,
// then offsets, minima and maxima of channels 1 and 2.
class A3DetHoldDataMenu final : public RowPage {
 public:
  static constexpr int kClear = 0;
  static constexpr int kUpdate = 1;
  static constexpr int kFirstInteger = 2;
  static constexpr int kFirstReal = 6;

  A3DetHoldDataMenu()
      : RowPage("Detector Hold Data",
                {ReadOut("Clear"), ReadOut("Update", true), ReadOut("Mgn_abs1"), ReadOut("Mgn_abs2"),
                 ReadOut("Mgn_pp1"), ReadOut("Mgn_pp2"), ReadOut("Ofst1"), ReadOut("Ofst2"), ReadOut("Min1"),
                 ReadOut("Min2"), ReadOut("Max1"), ReadOut("Max2")}) {}

  void OnChildCommand(int key) override {
    try {
      if (key == kClear) {
        Command("DIAG:SERV:A3:DET:HDAT1:CLE");
        Command("DIAG:SERV:A3:DET:HDAT2:CLE");
      } else if (key == kUpdate) {
        std::array<HoldData, 2> read{Read(1), Read(2)};
        hold_ = read;
      }
    } catch (const ScpiException& e) {
      OnChildScpiError(key, e);
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key >= kFirstInteger && key < kFirstReal)
      ui.SetValueText(stx::format("%ld", IntegerValue(key - kFirstInteger)));
    if (key >= kFirstReal && key < kFirstReal + 6) ui.SetValueText(EngValue(RealValue(key - kFirstReal), 6));
  }

 private:
  static HoldData Read(int channel) {
    HoldData data;
    ::Scpi(stx::format("DIAG:SERV:A3:DET:HDAT%d:DATA", channel)).Query() >> data.minimum >> data.maximum >>
        data.offset >> data.marginAbs >> data.marginPp;
    return data;
  }
  // Mgn_abs1, Mgn_abs2, Mgn_pp1, Mgn_pp2.
  long IntegerValue(int n) const {
    const HoldData& data = hold_[static_cast<size_t>(n % 2)];
    return n < 2 ? data.marginAbs : data.marginPp;
  }
  // Ofst1, Ofst2, Min1, Min2, Max1, Max2.
  double RealValue(int n) const {
    const HoldData& data = hold_[static_cast<size_t>(n % 2)];
    if (n < 2) return data.offset;
    return n < 4 ? data.minimum : data.maximum;
  }

  std::array<HoldData, 2> hold_{};
};

// ---- Test Menu -----------------------------------------------------------------------------

// The touch panel maker's calibration program, in the home's C folder.
std::filesystem::path TouchCalibrationProgram() {
  return torva_fs::MapInstrumentPath("c:\\program files\\gunze\\gunze tpdd\\touchpanelcalibration.exe").path;
}

bool IsProgramFile(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The pass/fail keys only show the last results; the touch screen key
// starts the calibration program, when it is installed, by its argument
// list and without waiting for it.
class TestMenu final : public RowPage {
 public:
  static constexpr int kPowerOnTest = 0;
  static constexpr int kTouchScreen = 3;
  static constexpr int kKelvoTest = 4;

  TestMenu()
      : RowPage("Test Menu", {ReadOut("Power On Test"), Scpi("DIAG:user_service:display", "Display Test"),
                              Scpi("DIAG:user_service:fpanel", "Front Panel", true),
                              ReadOut("Adjust\nTouch Screen", true), ReadOut("Kelvox Test")}) {}

  void OnChildCommand(int key) override {
    const std::filesystem::path program = TouchCalibrationProgram();
    if (key == kTouchScreen && IsProgramFile(program)) UiUtil::StartProgram({program.string()});
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == kPowerOnTest) ShowPassFail(ui, "DIAG:SERV:TEST:passfail");
    if (key == kKelvoTest) ShowPassFail(ui, "DIAG:SERV:KELVO:TEST:passfail");
    if (key == kTouchScreen) ui.Enable(IsProgramFile(TouchCalibrationProgram()));
  }

 private:
  static void ShowPassFail(ICmdUI& ui, const char* path) {
    ui.Enable(false);
    ShowValue(ui, [path] { return PassFail(QueryBool(path)); });
  }
};

// ---- test runs -----------------------------------------------------------------------------

// A result key: its label, the command that shows the detailed result and
// the status word's item.
struct ResultKey {
  std::string label;
  std::string display;
  std::string status;
};

// "Execute Test" runs the test and beeps when it is done; each result key
// shows its board's status word and, pressed, the board's detailed result.
// The test blocks the UI thread while it runs; remote clients wait.
class TestRunPage final : public RowPage {
 public:
  static constexpr int kExecute = 0;

  TestRunPage(std::string title, std::string execute, std::vector<ResultKey> results)
      : RowPage(std::move(title)), execute_(std::move(execute)), results_(std::move(results)) {
    AddPlainKey("Execute Test");
    for (const ResultKey& result : results_) AddPlainKey(result.label);
  }

  void OnChildCommand(int key) override {
    try {
      if (key == kExecute) {
        Command(execute_);
        BeepOnComplete();
      } else if (const ResultKey* result = ResultOf(key)) {
        Command(result->display);
      }
    } catch (const ScpiException& e) {
      OnChildScpiError(key, e);
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (const ResultKey* result = ResultOf(key))
      ShowValue(ui, [result] { return StatusWord(QueryLong(result->status)); });
  }

 private:
  const ResultKey* ResultOf(int key) const {
    if (key < 1 || key > static_cast<int>(results_.size())) return nullptr;
    return &results_[static_cast<size_t>(key - 1)];
  }

  std::string execute_;
  std::vector<ResultKey> results_;
};

// The downconverter's boards in the order of their keys.
constexpr std::array<const char*, 6> kKelvoBoards = {"A4", "A14", "A5", "A15", "A6", "A12"};
// The analyzer's boards A1 to A6 (A5 has a key too).
constexpr int kAnalyzerBoards = 6;

}  // namespace
}  // namespace test_pages

PagePtr MakeTestMenu() { return std::make_unique<test_pages::TestMenu>(); }

PagePtr MakePOnTestMenu() {
  std::vector<test_pages::ResultKey> results;
  for (int n = 1; n <= test_pages::kAnalyzerBoards; ++n)
    results.push_back({stx::format("A%d Result", n), stx::format("DIAG:SERV:TEST:display%d", n),
                       stx::format("DIAG:SERV:TEST:STAT%d", n)});
  return std::make_unique<test_pages::TestRunPage>("Power On Test", "DIAG:SERV:TEST:EXEC", std::move(results));
}

PagePtr MakeKelvoTestMenu() {
  std::vector<test_pages::ResultKey> results;
  for (const char* board : test_pages::kKelvoBoards)
    results.push_back({stx::format("%s Result", board), stx::format("DIAG:SERV:KELVO:TEST:display:%s", board),
                       stx::format("DIAG:SERV:KELVO:TEST:STAT:%s", board)});
  return std::make_unique<test_pages::TestRunPage>("Kelvo Test", "DIAG:SERV:KELVO:TEST:EXEC", std::move(results));
}

PagePtr MakeSvcBdA3DcMeasMenu() { return std::make_unique<test_pages::A3DcMeasMenu>(); }
PagePtr MakeSvcBdA3DetHoldDataMenu() { return std::make_unique<test_pages::A3DetHoldDataMenu>(); }
PagePtr MakeFbusMenu() { return std::make_unique<test_pages::FbusMenu>(); }
PagePtr MakeDcBusMenu() { return std::make_unique<test_pages::DcBusMenu>(); }

}  // namespace SkeyMenu::Service
