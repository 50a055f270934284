// The analog self test over the controllers of a published set: the
// measurement controller and the A3 controller answer from scripts, the A4
// controllers are the real ones on the simulated board, the others the
// dummies. Limits come from a selftest.xml in the test's home.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anapci/sim/a4_model.h"
#include "base/DebugOut.h"
#include "board_sim.h"
#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"
#include "hw/analog/a3/CDummyA3Ctrl.h"
#include "hw/analog/a4/CA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/selftest/CAnlgTest.h"
#include "recording_events.h"
#include "testing/row_names.h"

namespace {

using torva::test::BoardSim;
using torva::test::RecordingEvents;
namespace fs = std::filesystem;

// DC and F bus readings by (code, A4 board); anything else answers
// `otherwise`, or nothing when it is empty.
class ScriptedMeas final : public CDummyMeasCtrl {
 public:
  AnaHw::Status MeasureDcBus(int code, int, double* value, int a4Board) override {
    calls.emplace_back(code, a4Board);
    Answer(dcbus, code, a4Board, value);
    return ANA_S_OK;
  }
  AnaHw::Status MeasureFbus(int select, double, double* value, int a4Board) override {
    calls.emplace_back(select, a4Board);
    Answer(fbus, select, a4Board, value);
    return ANA_S_OK;
  }

  std::map<std::pair<int, int>, double> dcbus;
  std::map<std::pair<int, int>, double> fbus;
  std::optional<double> otherwise = 0.0;
  std::vector<std::pair<int, int>> calls;

 private:
  void Answer(const std::map<std::pair<int, int>, double>& table, int code, int board, double* value) {
    if (auto it = table.find({code, board}); it != table.end())
      *value = it->second;
    else if (otherwise)
      *value = *otherwise;
  }
};

class FakeClock final : public AnaHw::ISelfTestClock {
 public:
  void SleepMs(int ms) override {
    now += static_cast<uint32_t>(ms);
    slept += static_cast<uint32_t>(ms);
    if (backAt && now >= *backAt) {
      now -= 3000;
      backAt.reset();
    }
  }
  uint32_t TickMs() override { return now; }
  uint32_t now = 100000;
  uint32_t slept = 0;
  std::optional<uint32_t> backAt;  // the tick jumps back 3 s once it passes this
};

// A3 readings by (operation, argument); the DDR test answers per attempt.
class ScriptedA3 final : public CDummyA3Ctrl {
 public:
  AnaHw::Status GetDcbusMeasureA(int channel, double* value) override { return Read('A', channel, value); }
  AnaHw::Status GetDcbusMeasureB(int channel, double* value) override { return Read('B', channel, value); }
  AnaHw::Status GetTemperatureMeasure(int sensor, double* value) override { return Read('T', sensor, value); }
  // An attempt ends when the running test (mode 2) is stopped.
  AnaHw::Status SetMemoryTestMode(int, int mode) override {
    if (mode == 0 && testMode == 2) ++attempt;
    testMode = mode;
    return ANA_S_OK;
  }
  // Loops and fails of the attempt under way: attempts listed as loops 0
  // never finish.
  AnaHw::Status GetMemoryTestCount(int, int* loops, int* fails) override {
    const size_t at = static_cast<size_t>(attempt);
    *loops = at < ddrLoops.size() ? ddrLoops[at] : 1;
    *fails = at < ddrFails.size() ? ddrFails[at] : 0;
    return ANA_S_OK;
  }
  AnaHw::Status SetMemoryDdrreset() override {
    resetsAt.push_back(clock ? clock->now : 0);
    return ANA_S_OK;
  }

  std::map<std::pair<char, int>, double> readings;
  std::vector<int> ddrLoops;
  std::vector<int> ddrFails;
  std::vector<uint32_t> resetsAt;
  FakeClock* clock = nullptr;
  int attempt = 0;
  int testMode = 0;

 private:
  HRESULT Read(char which, int argument, double* value) {
    auto it = readings.find({which, argument});
    *value = it == readings.end() ? 0.0 : it->second;
    return ANA_S_OK;
  }
};

class Factory final : public AnaHw::IHwControllerFactory {
 public:
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return std::make_unique<ScriptedMeas>(); }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return nullptr; }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return nullptr; }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return std::make_unique<ScriptedA3>(); }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) override { return std::make_unique<CA4Ctrl>(channel); }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return nullptr; }
};

template <class T, class I>
T& Published(AnaHw::Status (*get)(I**)) {
  I* made = nullptr;
  EXPECT_EQ(get(&made), S_OK);
  return dynamic_cast<T&>(*made);
}

class SelfTest : public ::testing::Test {
 protected:
  SelfTest()
      : hw_(false, false, &factory_, [](std::string_view) {}),
        scope_(AnaHw::PublishControllers(sim_.Context(), &hw_)),
        a4Models_{&sim_.Board().InstallModel<AnapciSim::A4Model>(2),
                  &sim_.Board().InstallModel<AnapciSim::A4Model>(3)} {
    sim_.Board().SetVirtualTime(true);
    Write("a4/pllctrl.rbt", "pll\n" + std::string(32, '1') + "\n");
    for (int channel : {0, 1}) {
      IA4Ctrl* a4 = nullptr;
      EXPECT_EQ(GetA4Ctrl(channel, &a4), S_OK);
      EXPECT_EQ(a4->SetFolders(L"", L"\\syscal", L""), S_OK);
      EXPECT_EQ(a4->Initialize(&sim_.Access(), 2 + channel), ANA_S_OK);
      EXPECT_EQ(a4->Preset(), S_OK);
    }
    auto clock = std::make_unique<FakeClock>();
    clock_ = clock.get();
    test_ = std::make_unique<CAnlgTest>(std::move(clock));
    test_->SetFolder(L"\\limit");
    A3().clock = clock_;
  }
  ~SelfTest() override { AnaHw::PublishControllers(sim_.Context(), scope_); }

  void Write(const std::string& name, const std::string& text) {
    const fs::path path = sim_.Home() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  // Every element enabled with limits that pass anything but a missing
  // value, except the entries given (an empty entry is left out); the DDR
  // element's entry is left out unless given.
  void WriteLimits(const std::map<std::string, std::vector<double>>& entries = {}) {
    std::string text = "<xml_db>";
    for (int list = 0; list < AnaHw::kAnlgTestLists; ++list)
      for (const auto& element : test_->List(list)) {
        const std::string& name = element->GetName();
        std::vector<double> values = element->GetType() == CAnlgTestElement_::kBoolType
                                         ? std::vector<double>{1}
                                         : std::vector<double>{1, -1e9, 1e9, 1, 0};
        if (name == "A31_MEM_DDR") values.clear();
        if (auto it = entries.find(name); it != entries.end()) values = it->second;
        if (values.empty()) continue;
        text += "<" + name + ">";
        for (double v : values) {
          char number[40];
          std::snprintf(number, sizeof number, "%.17g", v);
          text += std::string("<d>") + number + "</d>";
        }
        text += "</" + name + ">";
      }
    Write("limit/selftest.xml", text + "</xml_db>");
  }

  CAnlgTestElement_& Element(int list, const std::string& name) {
    for (const auto& element : test_->List(list))
      if (element->GetName() == name) return *element;
    ADD_FAILURE() << name;
    return *test_->List(list).front();
  }
  std::string ReportLine(int list, const std::string& name) {
    std::string report;
    test_->GetReport(list, &report);
    const size_t at = report.find(name + "_");
    return at == std::string::npos ? "" : report.substr(at, report.find('\n', at) - at);
  }
  ScriptedMeas& Meas() { return Published<ScriptedMeas, IMeasCtrl>(&GetMeasCtrl); }
  ScriptedA3& A3() { return Published<ScriptedA3, IA3Ctrl>(&GetA3Ctrl); }

  BoardSim sim_;
  Factory factory_;
  AnaHw::CHwControllers hw_;
  AnaHw::CHwControllers* scope_;
  RecordingEvents events_;
  AnapciSim::A4Model* a4Models_[2];
  FakeClock* clock_ = nullptr;
  std::unique_ptr<CAnlgTest> test_;
};

// ---- limits ------------------------------------------------------------------------

struct LimitCase {
  double measured;
  double scale;
  double offset;
  bool passes;
};

class SelfTestLimits : public SelfTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SelfTestLimits, AValueIsScaledAndComparedWithBothLimitsIncluded) {
  const LimitCase& c = GetParam();
  WriteLimits({{"A1_DCBUS_P5V", {1, 4.75, 5.25, c.scale, c.offset}}});
  Meas().dcbus[{0x1002, -1}] = c.measured;
  ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
  bool all = !c.passes;
  ASSERT_EQ(test_->ExecuteAll(&all), ANA_S_OK);
  EXPECT_EQ(all, c.passes);
  int32_t bits = -1;
  ASSERT_EQ(test_->GetFailBits(0, &bits), ANA_S_OK);
  EXPECT_EQ(bits, c.passes ? 0 : 0x8);
  EXPECT_DOUBLE_EQ(Element(0, "A1_DCBUS_P5V").GetValue(), c.measured * c.scale + c.offset);
}

INSTANTIATE_TEST_SUITE_P(Rows, SelfTestLimits,
                         ::testing::Values(LimitCase{5.25, 1, 0, true}, LimitCase{5.2500001, 1, 0, false},
                                           LimitCase{4.75, 1, 0, true}, LimitCase{4.7499999, 1, 0, false},
                                           LimitCase{2.5, 2, 0.25, true}, LimitCase{2.6, 2, 0.25, false}),
                         torva::test::RowName());

TEST_F(SelfTest, ADisabledElementPassesWithValueZeroAndIsSkippedInTheReport) {
  WriteLimits({{"A1_DCBUS_P5V", {0, 4.75, 5.25, 1, 0}}});
  Meas().dcbus[{0x1002, -1}] = 100;
  ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
  bool all = false;
  test_->ExecuteAll(&all);
  EXPECT_TRUE(all);
  EXPECT_TRUE(Element(0, "A1_DCBUS_P5V").IsPassed());
  EXPECT_EQ(Element(0, "A1_DCBUS_P5V").GetValue(), 0);
  EXPECT_EQ(ReportLine(0, "A1_DCBUS_P5V"), "A1_DCBUS_P5V__________________\tskipped....");
}

TEST_F(SelfTest, WithoutItsEntryTheDdrTestRunsAndPassesOnlyWithoutFailures) {
  for (int fails : {0, 3}) {
    SCOPED_TRACE(fails);
    WriteLimits();
    CloseAnaConfigFile(L"\\limit\\selftest.xml");
    A3().attempt = 0;
    A3().ddrFails = {fails, fails, fails, fails};
    ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
    EXPECT_TRUE(Element(2, "A31_MEM_DDR").IsEnabled());
    bool all = false;
    test_->ExecuteAll(&all);
    int32_t bits = 0;
    test_->GetFailBits(2, &bits);
    EXPECT_EQ(bits, fails == 0 ? 0 : 0x400000);
    EXPECT_EQ(Element(2, "A31_MEM_DDR").GetValue(), fails);
  }
}

TEST_F(SelfTest, ABadEntryStopsTheLoadAndIsReportedByName) {
  struct Case {
    const char* name;
    std::vector<double> values;
  };
  for (const Case& c : {Case{"A4_VCXO_UNLK", {1, 1}}, Case{"A6_DCBUS_CH2_P5V", {1, 0, 1, 1}},
                        Case{"A2_VCTRL_OUT", {}}}) {
    SCOPED_TRACE(c.name);
    events_.powerOn.clear();
    WriteLimits({{c.name, c.values}});
    CloseAnaConfigFile(L"\\limit\\selftest.xml");
    EXPECT_EQ(test_->LoadLimits(), ANA_E_FAIL);
    EXPECT_EQ(events_.powerOn, std::vector<std::string>{c.name});
    EXPECT_FALSE(test_->IsLoaded());
    bool all = true;
    EXPECT_EQ(test_->ExecuteAll(&all), ANA_E_FAIL);
  }
  WriteLimits();
  CloseAnaConfigFile(L"\\limit\\selftest.xml");
  EXPECT_EQ(test_->LoadLimits(), ANA_S_OK) << "a later load starts again";
}

// ---- results -----------------------------------------------------------------------

TEST_F(SelfTest, OnlyTheFailedElementsBitIsInItsListsMask) {
  WriteLimits({{"A31_TEMP_DSP", {1, 0, 100, 1, 0}}});
  A3().readings[{'T', 2}] = 100.5;
  A3().readings[{'T', 1}] = 100;
  ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
  bool all = true;
  ASSERT_EQ(test_->ExecuteAll(&all), ANA_S_OK);
  EXPECT_FALSE(all);
  for (int list = 0; list < AnaHw::kAnlgTestLists; ++list) {
    int32_t bits = -1;
    ASSERT_EQ(test_->GetFailBits(list, &bits), ANA_S_OK);
    EXPECT_EQ(bits, list == 2 ? 0x40000 : 0) << list;
  }
}

TEST_F(SelfTest, BeforeALoadNothingRunsAndEverythingIsSkipped) {
  bool all = true;
  EXPECT_EQ(test_->ExecuteAll(&all), ANA_E_FAIL);
  EXPECT_FALSE(all);
  int32_t bits = 0;
  EXPECT_EQ(test_->GetFailBits(1, &bits), ANA_E_FAIL);
  EXPECT_EQ(bits, 0x7fff);
  std::string report;
  ASSERT_EQ(test_->GetReport(5, &report), ANA_S_OK);
  EXPECT_EQ(report.rfind("A6_DCBUS_CH1_P13V_____________\tskipped....\n", 0), 0u);
  EXPECT_EQ(report.find("true"), std::string::npos);
  EXPECT_TRUE(Meas().calls.empty());
}

TEST_F(SelfTest, ListsOutsideTheSixAreRefused) {
  WriteLimits();
  ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
  for (int list : {-1, 6, 100}) {
    int32_t bits = 0;
    EXPECT_EQ(test_->GetFailBits(list, &bits), ANA_E_FAIL);
    EXPECT_EQ(bits, 0x7fff);
    std::string report = "old";
    EXPECT_EQ(test_->GetReport(list, &report), ANA_E_FAIL);
    EXPECT_TRUE(report.empty());
  }
}

TEST_F(SelfTest, APassedValueReportsNamePassAndValueInItsFields) {
  WriteLimits();
  Meas().dcbus[{0x4004, 1}] = 1.5;
  Meas().dcbus[{0x4004, 2}] = 1234567.0;
  ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
  bool all = false;
  ASSERT_EQ(test_->ExecuteAll(&all), ANA_S_OK);
  EXPECT_TRUE(all);
  EXPECT_EQ(ReportLine(3, "A4_SMPL_VC"), "A4_SMPL_VC____________________\ttrue____\t1.5");
  EXPECT_EQ(ReportLine(4, "A4_SMPL_VC"), "A4_SMPL_VC____________________\ttrue____\t1.23457e+06");
}

TEST_F(SelfTest, AMeasurementThatDeliversNothingFails) {
  WriteLimits();
  Meas().otherwise.reset();
  Meas().dcbus[{0x1000, -1}] = 12;
  ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
  bool all = true;
  test_->ExecuteAll(&all);
  EXPECT_FALSE(all);
  EXPECT_TRUE(std::isnan(Element(0, "A1_DCBUS_GND").GetValue()));
  int32_t bits = 0;
  test_->GetFailBits(0, &bits);
  EXPECT_EQ(bits, 0x1f & ~0x2) << "all but the one answered";
}

// ---- the boards' own elements -------------------------------------------------------------

TEST_F(SelfTest, TheA4ElementsRunOnTheirChannelsBoard) {
  WriteLimits();
  a4Models_[0]->SetStatus({.vcxoLocked = false, .samplerLocked = false});
  ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
  bool all = true;
  ASSERT_EQ(test_->ExecuteAll(&all), ANA_S_OK);
  int32_t bits[2] = {};
  test_->GetFailBits(3, &bits[0]);
  test_->GetFailBits(4, &bits[1]);
  EXPECT_EQ(bits[0], 0x4 | 0x400 | 0x800);
  EXPECT_EQ(bits[1], 0);
  const auto& calls = Meas().calls;
  for (int board : {1, 2}) {
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::make_pair(0x400d, board)), calls.end()) << board;
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::make_pair(3, board)), calls.end()) << "F bus 3";
  }
  double mask = 0;
  EXPECT_EQ(sim_.Parts().A4(0).GetFreqSequence(0, &mask), S_OK);
  EXPECT_EQ(mask, 31) << "the pretune elements restore the sequence";
  double hz = 0;
  EXPECT_EQ(sim_.Parts().A4(1).GetFrequency(&hz), S_OK);
  EXPECT_EQ(hz, 875e6);
}

// The A2 list's DC-bus elements in their bits' order: each measures its
// source's DC-bus code and, failing, sets only its own bit.
struct A2DcBusElement {
  const char* name;
  int32_t bit;
  int code;
};

class A2DcBusElements : public SelfTest, public ::testing::WithParamInterface<A2DcBusElement> {};

TEST_P(A2DcBusElements, EachMeasuresItsSourceAndFailsWithItsOwnBit) {
  const A2DcBusElement& c = GetParam();
  WriteLimits({{c.name, {1, 4.75, 5.25, 1, 0}}});
  Meas().dcbus[{c.code, -1}] = 6;
  ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
  bool all = true;
  ASSERT_EQ(test_->ExecuteAll(&all), ANA_S_OK);
  EXPECT_FALSE(all);
  int32_t bits = -1;
  ASSERT_EQ(test_->GetFailBits(1, &bits), ANA_S_OK);
  EXPECT_EQ(bits, c.bit);
  EXPECT_EQ(Element(1, c.name).GetValue(), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A2DcBusElements,
    ::testing::Values(A2DcBusElement{"A2_DCBUS_AGND", 0x1, 0x2006}, A2DcBusElement{"A2_DCBUS_F1P20", 0x2, 0x2007},
                      A2DcBusElement{"A2_DCBUS_F1N05", 0x4, 0x2008}, A2DcBusElement{"A2_DCBUS_F2P25", 0x8, 0x2009},
                      A2DcBusElement{"A2_DCBUS_F2N05", 0x10, 0x200a}, A2DcBusElement{"A2_DCBUS_P10V", 0x20, 0x200c},
                      A2DcBusElement{"A2_DCBUS_N10V", 0x40, 0x200d}, A2DcBusElement{"A2_DCBUS_P05V", 0x80, 0x200e}),
    torva::test::RowName());

// The F3P20 source is not among them.
TEST_F(SelfTest, TheA2ListHoldsItsDcBusSourcesThenTheControlOutput) {
  std::vector<std::string> names;
  for (const auto& element : test_->List(1)) names.push_back(element->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"A2_DCBUS_AGND", "A2_DCBUS_F1P20", "A2_DCBUS_F1N05", "A2_DCBUS_F2P25",
                                             "A2_DCBUS_F2N05", "A2_DCBUS_P10V", "A2_DCBUS_N10V", "A2_DCBUS_P05V",
                                             "A2_VCTRL_OUT"}));
}

TEST_F(SelfTest, TheA2ElementSwitchesTheControlOutputAndReadsItsDcBus) {
  WriteLimits({{"A2_VCTRL_OUT", {1, 4, 6, 1, 0}}});
  Meas().dcbus[{0x2002, -1}] = 5;
  ASSERT_EQ(test_->LoadLimits(), ANA_S_OK);
  bool all = false;
  test_->ExecuteAll(&all);
  EXPECT_TRUE(Element(1, "A2_VCTRL_OUT").IsPassed());
  EXPECT_EQ(Element(1, "A2_VCTRL_OUT").GetValue(), 5);
}

TEST_F(SelfTest, TheDdrTestRetriesAfterAResetOfItsInterface) {
  std::vector<std::string> debug;
  BrellDebug::SetDebugOutput([&debug](const std::string& text) { debug.push_back(text); });
  A3().ddrLoops = {0, 0, 1};
  A3().ddrFails = {0, 0, 0};
  clock_->backAt = clock_->now + 2000;
  CAnlgTestElement_& ddr = Element(2, "A31_MEM_DDR");
  ddr.SetEnable(true);
  ddr.SetLimits(0, 0, 1, 0);
  EXPECT_TRUE(ddr.Run());
  BrellDebug::SetDebugOutput({});
  EXPECT_EQ(ddr.GetValue(), 0);
  EXPECT_EQ(debug, (std::vector<std::string>{"A3 DDR Reset Retry. count=1\n", "A3 DDR Reset Retry. count=2\n"}));
  ASSERT_EQ(A3().resetsAt.size(), 2u);
  EXPECT_EQ(A3().resetsAt[0], 104000u) << "the tick went back 3 s at 102000: the 5 s wait started again";
  EXPECT_GE(A3().resetsAt[1] - A3().resetsAt[0], 5000u);

  A3().attempt = 0;
  A3().ddrLoops = {0, 0, 0, 0};
  A3().resetsAt.clear();
  EXPECT_FALSE(ddr.Run());
  EXPECT_EQ(ddr.GetValue(), -1) << "never looped";
  EXPECT_EQ(A3().resetsAt.size(), 3u);
}

TEST(SelfTestPart, TheProgramContextKeepsOneSelfTest) {
  BoardSim sim;
  IAnlgTest* first = nullptr;
  IAnlgTest* second = nullptr;
  EXPECT_EQ(GetAnlgTest(&first), ANA_S_OK);
  GetAnlgTest(&second);
  EXPECT_EQ(first, second);
  int32_t bits = 0;
  EXPECT_EQ(first->GetFailBits(0, &bits), ANA_E_FAIL);
}

}  // namespace
