// The board root and A1 to A3 pages, the bus measurement, test,
// miscellaneous, correction and AFC service pages in the program's own
// registry: their trees against the table of data/service_board_pages.txt,
// the texts of their read-out keys, and what their keys do when pressed,
// checked over SCPI, on the files they write and on the boxes they show.
// The pages are made by their makers and shown by a menu manager of their
// own; the Test Menu is reached from the System page as a user does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MenuMgr/MenuMgr.h"
#include "base/BrellAppEvents.h"
#include "base/EventLog.h"
#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/a1/CDummyA1Ctrl.h"
#include "hw/analog/a2/CDummyA2Ctrl.h"
#include "hw/analog/a3/CDummyA3Ctrl.h"
#include "hw/analog/a4/CDummyA4Ctrl.h"
#include "hw/analog/a6/CDummyA6Ctrl.h"
#include "skeymenu/menu_driver.h"
#include "skeymenu/recording_viewer.h"
#include "stx/assert.h"
#include "ui/skeymenu/service/BusReadOuts.h"
#include "ui/skeymenu/service/ServicePages.h"
#include "win/win.h"
#include "testing/row_names.h"

namespace service_board_pages_test {

namespace fs = std::filesystem;
namespace Svc = SkeyMenu::Service;
using apptest::RegistryFixture;
using menutest::Ask;
using menutest::KeyName;
using menutest::MenuDriver;
using menutest::RecordingViewer;
using menutest::Send;

constexpr int kSystemKey = 71;

// ---- fakes --------------------------------------------------------------------------------

// The broken invariants reported while it lives.
class AssertLog {
 public:
  AssertLog() { previous_ = stx::SetAssertHandler(&Record); Reports().clear(); }
  ~AssertLog() { stx::SetAssertHandler(previous_); }
  AssertLog(const AssertLog&) = delete;
  AssertLog& operator=(const AssertLog&) = delete;
  static std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
  }

 private:
  static void Record(const char* condition, const char*, int) { Reports().push_back(condition); }
  stx::AssertHandler previous_ = nullptr;
};


// The boards as far as the pages read them: FBUS signals 2 and 3 of A4
// channel c measure (signal + c/10) MHz; the A3 DC levels are 0.25 V and
// -1.5 V; the detector holds -0.3 ... 0.2 and -0.25 ... 0.5; the DC bus
// reads 1.234567 V; the self test fails A5 with the word 26; A1 keeps its
// two attenuators.
struct BoardState {
  int selfTests = 0;
  bool selfTestPasses = true;
  std::vector<int> holdClears;
};

class FakeMeas final : public CDummyMeasCtrl {
 public:
  explicit FakeMeas(BoardState& state) : state_(state) {}
  AnaHw::Status MeasureFbus(int select, double, double* value, int a4Channel) override {
    *value = (select + a4Channel / 10.0) * 1e6;
    return S_OK;
  }
  AnaHw::Status A3DcMeasRead(int channel, double* value) override {
    *value = channel == 0 ? 0.25 : -1.5;
    return S_OK;
  }
  AnaHw::Status ExecSelfTest(bool* passed) override {
    ++state_.selfTests;
    *passed = state_.selfTestPasses;
    return S_OK;
  }
  AnaHw::Status GetSelfTestState(int group, int* failBits) override {
    *failBits = state_.selfTests > 0 && group == 5 ? 26 : 0;
    return S_OK;
  }
  AnaHw::Status ShowSelfTest(int group, std::string* report) override {
    *report = "report of group " + std::to_string(group);
    return S_OK;
  }

 private:
  BoardState& state_;
};

class FakeA1 final : public CDummyA1Ctrl {
 public:
  AnaHw::Status SetChannelAttenuator(bool channel2, int dB) override {
    attenuator_[channel2] = dB;
    return S_OK;
  }
  AnaHw::Status GetChannelAttenuator(bool channel2, int* dB) override {
    *dB = attenuator_[channel2];
    return S_OK;
  }
  AnaHw::Status GetDcbusVoltage(double* volts) override {
    *volts = 1.234567;
    return S_OK;
  }

 private:
  std::map<bool, int> attenuator_{{false, 0}, {true, 0}};
};

class FakeA3 final : public CDummyA3Ctrl {
 public:
  explicit FakeA3(BoardState& state) : state_(state) {}
  AnaHw::Status GetDetectorHdataData(int channel, double* first, double* second) override {
    *first = channel == 0 ? -0.3 : -0.25;
    *second = channel == 0 ? 0.2 : 0.5;
    return S_OK;
  }
  AnaHw::Status SetSegtableAverageState(bool on) override {
    segmentAverage_ = on;
    return S_OK;
  }
  AnaHw::Status GetSegtableAverageState(bool* on) override {
    *on = segmentAverage_;
    return S_OK;
  }
  AnaHw::Status SetDetectorHdataClear(int channel) override {
    state_.holdClears.push_back(channel);
    return S_OK;
  }

 private:
  BoardState& state_;
  bool segmentAverage_ = true;
};

class FakeBoards final : public AnaHw::IHwControllerFactory {
 public:
  explicit FakeBoards(BoardState& state) : state_(state) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return std::make_unique<FakeMeas>(state_); }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return std::make_unique<FakeA1>(); }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return std::make_unique<CDummyA2Ctrl>(); }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return std::make_unique<FakeA3>(state_); }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) override { return std::make_unique<CDummyA4Ctrl>(channel); }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return std::make_unique<CDummyA6Ctrl>(); }

 private:
  BoardState& state_;
};

// ---- a page tree of its own ---------------------------------------------------------------

// A menu manager over one maker's page, pressed by label.
class PageDriver {
 public:
  explicit PageDriver(Svc::PagePtr root) : mgr_(MenuMgr::CreateMenuMgr(std::move(root))) { mgr_->Update(); }

  void Press(const std::string& name) {
    const int key = IndexOf(name);
    ASSERT_GE(key, 0) << "no key " << name << " on " << Title();
    mgr_->PressKey(key);
    RegistryFixture::Pump();
    mgr_->Update();
  }
  // Presses each of the sub-page keys in turn.
  void Open(std::initializer_list<const char*> path) {
    for (const char* name : path) Press(name);
  }
  void Back() {
    mgr_->Back();
    mgr_->Update();
  }
  std::string Title() {
    mgr_->Update();
    return mgr_->GetTitle();
  }
  // The key's value line without its brackets; "-" when it has none.
  std::string Value(const std::string& name) {
    const int key = IndexOf(name);
    if (key < 0) {
      ADD_FAILURE() << "no key " << name << " on " << Title();
      return {};
    }
    const std::string label = mgr_->GetKeyLabel(key);
    const size_t at = label.find("\n[");
    if (at == std::string::npos || label.back() != ']') return "-";
    return label.substr(at + 2, label.size() - at - 3);
  }
  bool Enabled(const std::string& name) {
    const int key = IndexOf(name);
    EXPECT_GE(key, 0) << "no key " << name << " on " << Title();
    return key >= 0 && mgr_->IsKeyEnabled(key);
  }
  std::vector<std::string> Labels() {
    mgr_->Update();
    std::vector<std::string> labels;
    for (int i = 0; i < mgr_->GetKeyCount(); ++i) labels.push_back(KeyName(mgr_->GetKeyLabel(i)));
    return labels;
  }

 private:
  int IndexOf(const std::string& name) {
    mgr_->Update();
    for (int i = 0; i < mgr_->GetKeyCount(); ++i)
      if (KeyName(mgr_->GetKeyLabel(i)) == name) return i;
    return -1;
  }
  std::unique_ptr<MenuMgr::IMenuMgr> mgr_;
};

// The registry with the fake boards published and the soft keys drawn.
class ServicePages : public ::testing::Test {
 protected:
  RegistryFixture f{true, 0, true, true};
  MenuDriver menus{f};
  BoardState boards;
  FakeBoards factory{boards};
  AnaHw::HwControllersScope controllers{f.Registry().Context(), false, &factory};
};

// ---- the trees ----------------------------------------------------------------------------

std::vector<std::string> Reference() {
  std::ifstream in(fs::path(SERVICE_PAGES_DIR) / "service_board_pages.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

void Append(std::vector<std::string>& out, const MenuMgr::MenuPage& page) {
  const std::vector<std::string> lines = menutest::DescribeTree(page);
  out.insert(out.end(), lines.begin(), lines.end());
}

// Every key of the pages, with its label, binding and divider, as the
// table gives it; building them reports no broken invariant (every bound
// path names an item of the live tree). The board root holds the five
// boards; A4 and A6 are described by their own table.
TEST_F(ServicePages, TreesMatchTheirTable) {
  AssertLog asserts;
  std::vector<std::string> described;
  const Svc::PagePtr board = Svc::MakeSvcBdMenu();
  std::vector<std::string> boardKeys;
  for (int i = 0; i < board->GetChildCount(); ++i) boardKeys.push_back(board->GetChild(i)->GetLabel());
  EXPECT_EQ(boardKeys, (std::vector<std::string>{"A1", "A2", "A3", "A4", "A6"}));
  for (int i = 0; i < 3; ++i) Append(described, *board->GetChild(i));
  for (Svc::PageMaker make : {&Svc::MakeTestMenu, &Svc::MakePOnTestMenu, &Svc::MakeMiscMenu, &Svc::MakeCorrectionMenu,
                              &Svc::MakeAfcMenu, &Svc::MakeKelvoTestMenu, &Svc::MakeKelvoCorrMenu})
    Append(described, *make());
  EXPECT_EQ(AssertLog::Reports(), std::vector<std::string>{});
  const std::vector<std::string> expected = Reference();
  ASSERT_FALSE(expected.empty());
  if (described != expected) {
    std::ofstream out(fs::path(MENU_OUTPUT_DIR) / "service_board_pages.txt");
    for (const std::string& line : described) out << line << "\n";
  }
  EXPECT_EQ(described, expected);
}

// ---- read-out texts -----------------------------------------------------------------------

struct EngRow {
  double value;
  int digits;
  const char* text;
};
class EngValues : public ::testing::TestWithParam<EngRow> {};
TEST_P(EngValues, AreEngineeringTextsWithABlankForThePlusSign) {
  EXPECT_EQ(Svc::EngValue(GetParam().value, GetParam().digits), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(ReadOuts, EngValues,
                         ::testing::Values(EngRow{0, 6, " 0.00000 "}, EngRow{1.234567, 6, " 1.23457 "},
                                           EngRow{-0.0123, 6, "-12.3000 m"}, EngRow{1.5e6, 0, " 1.5 M"},
                                           EngRow{2.5e-6, 0, " 2.5 \xEC"}, EngRow{0, 0, " 0 "}),
                         torva::test::RowName());

struct WordRow {
  long word;
  const char* text;
};
class StatusWords : public ::testing::TestWithParam<WordRow> {};
TEST_P(StatusWords, AreLowerCaseHexWithoutLeadingZeros) {
  EXPECT_EQ(Svc::StatusWord(GetParam().word), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(ReadOuts, StatusWords,
                         ::testing::Values(WordRow{0, "hex 0"}, WordRow{26, "hex 1a"}, WordRow{255, "hex ff"},
                                           WordRow{0x7fffffff, "hex 7fffffff"}, WordRow{-1, "hex ffffffff"}),
                         torva::test::RowName());

constexpr const char* kAfcHeader = "Count, DeltaFreq[Hz], MeasFreq[MHz], CtrlV[V], Sens[MHz/V]\n";

struct AfcRow {
  const char* name;
  Svc::AfcLogData log;
  std::string text;
};
class AfcLogTexts : public ::testing::TestWithParam<AfcRow> {};
TEST_P(AfcLogTexts, HaveTheHeaderAndOneFixedWidthLinePerEntry) {
  EXPECT_EQ(Svc::AfcLogText(GetParam().log), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(
    ReadOuts, AfcLogTexts,
    ::testing::Values(
        AfcRow{"Empty", {0, 1e7, {}, {}, {}}, kAfcHeader},
        AfcRow{"FiveHertzAbove", {1, 1e7, {10000005.0}, {1.25}, {2e6}},
               std::string(kAfcHeader) + "  +1,           +5,     +10.000005,  +1.2500,      +2.000000\n"},
        AfcRow{"ThreeIterations",
               {3, 1e9, {999990000.0, 1000000300.0, 1e9}, {-0.5, 0.00005, 12.34567}, {1e8, 9.5e7, 1.05e8}},
               std::string(kAfcHeader) + "  +1,       -10000,    +999.990000,  -0.5000,    +100.000000\n" +
                   "  +2,         +300,   +1000.000300,  +0.0001,     +95.000000\n" +
                   "  +3,           +0,   +1000.000000, +12.3457,    +105.000000\n"},
        AfcRow{"CountBelowTheLists", {1, 0, {1.0, 2.0}, {0, 0}, {0, 0}},
               std::string(kAfcHeader) + "  +1,           +1,      +0.000001,  +0.0000,      +0.000000\n"}),
    [](const ::testing::TestParamInfo<AfcRow>& row) { return std::string(row.param.name); });

// ---- board pages --------------------------------------------------------------------------

// The channel chosen on A1's channel page is the one "ATTenuator" sets and
// shows, and it is still chosen when the page is entered again.
TEST_F(ServicePages, A1AttenuatorActsOnTheChannelChosenThere) {
  PageDriver pages(Svc::MakeSvcBdMenu());
  pages.Open({"A1", "CHANnel"});
  ASSERT_EQ(pages.Title(), "CHANnel");
  pages.Press("CHANnel");
  menus.Type("2");
  pages.Press("ATTenuator");
  menus.Type("20");
  EXPECT_EQ(Ask(":DIAG:SERV:A1:CHAN2:ATT?"), "+20");
  EXPECT_EQ(Ask(":DIAG:SERV:A1:CHAN1:ATT?"), "+0");
  EXPECT_EQ(pages.Value("ATTenuator"), "20");
  pages.Back();
  pages.Press("CHANnel");
  EXPECT_EQ(pages.Value("CHANnel"), "2");
  // A remote choice of channel 1 is the page's too.
  apptest::Ask(":DIAG:SERV:A1:#CHAN 1");
  EXPECT_EQ(pages.Value("ATTenuator"), "0");
}

// The boolean switches of A2 open a choice page of their values; "Seg Avg"
// of A3, a boolean too, toggles in place.
struct ChoiceRow {
  const char* board;
  const char* key;
  bool opensChoice;
};
class BoardSwitches : public ServicePages, public ::testing::WithParamInterface<ChoiceRow> {};
TEST_P(BoardSwitches, OpenAChoicePageOrToggle) {
  PageDriver pages(Svc::MakeSvcBdMenu());
  pages.Press(GetParam().board);
  const std::string before = Ask(":DIAG:SERV:A3:SEGT:AVER:STAT?");
  pages.Press(GetParam().key);
  if (GetParam().opensChoice) {
    EXPECT_EQ(pages.Title(), GetParam().key);
    EXPECT_EQ(pages.Labels(), (std::vector<std::string>{"OFF", "ON", "Cancel"}));
  } else {
    EXPECT_EQ(pages.Title(), GetParam().board);
    EXPECT_NE(Ask(":DIAG:SERV:A3:SEGT:AVER:STAT?"), before);
  }
}
INSTANTIATE_TEST_SUITE_P(Boards, BoardSwitches,
                         ::testing::Values(ChoiceRow{"A2", "LNOise", true}, ChoiceRow{"A2", "OCANcel", true},
                                           ChoiceRow{"A2", "OSENse", true}, ChoiceRow{"A3", "Seg Avg", false}),
                         torva::test::RowName());

// ---- bus and A3 read-outs -----------------------------------------------------------------

// The FBUS values follow the "data" items, whoever wrote them; "Measure"
// measures all four signals.
TEST_F(ServicePages, FbusKeysShowTheLastMeasurementOfEachSignal) {
  PageDriver pages(Svc::MakeMiscMenu());
  pages.Press("FBUS");
  EXPECT_EQ(pages.Value("Measure"), "-");
  EXPECT_EQ(pages.Value("Ch2 FNVCO"), " 0 ");
  apptest::Ask(":DIAG:SERV:MEAS:FBUS:SEL3:data 1500");
  EXPECT_EQ(pages.Value("Ch2 FNVCO"), " 1.5 k");
  pages.Press("Measure");
  EXPECT_EQ(pages.Value("Ch1 FNVCO"), " 2.1 M");
  EXPECT_EQ(pages.Value("Ch1 SMPL_REF"), " 3.1 M");
  EXPECT_EQ(pages.Value("Ch2 FNVCO"), " 2.2 M");
  EXPECT_EQ(pages.Value("Ch2 SMPL_REF"), " 3.2 M");
}

// The stored measurements are 0 until their key is pressed and keep the
// value read across visits; a rebuild does not read again.
TEST_F(ServicePages, StoredMeasurementsChangeOnlyWithTheirKey) {
  PageDriver misc(Svc::MakeMiscMenu());
  misc.Press("DCBus");
  EXPECT_EQ(misc.Value("Measure"), " 0.00000 ");
  misc.Press("Measure");
  EXPECT_EQ(misc.Value("Measure"), " 1.23457 ");
  misc.Back();
  misc.Press("DCBus");
  EXPECT_EQ(misc.Value("Measure"), " 1.23457 ");

  PageDriver board(Svc::MakeSvcBdMenu());
  board.Open({"A3", "DC Meas"});
  EXPECT_EQ(board.Value("Meas Ch1"), " 0.00000 ");
  board.Press("Meas Ch2");
  EXPECT_EQ(board.Value("Meas Ch1"), " 0.00000 ");
  EXPECT_EQ(board.Value("Meas Ch2"), "-1.50000 ");
  board.Press("Meas Ch1");
  EXPECT_EQ(board.Value("Meas Ch1"), " 250.000 m");
}

// "Update" reads both hold registers in their answer's order; "Clear"
// clears both and leaves the shown values until the next "Update".
TEST_F(ServicePages, HoldDataShowsBothRegistersInTheirOrder) {
  PageDriver pages(Svc::MakeSvcBdMenu());
  pages.Open({"A3", "Detector", "Detector Hold Data"});
  ASSERT_EQ(pages.Title(), "Detector Hold Data");
  EXPECT_EQ(pages.Value("Mgn_pp2"), "0");
  EXPECT_EQ(pages.Value("Min1"), " 0.00000 ");
  pages.Press("Update");
  // Channel 1 holds -0.3 ... 0.2, channel 2 -0.25 ... 0.5; the answers are
  // min, max, offset, |max| margin, peak-to-peak margin.
  std::istringstream first(Ask(":DIAG:SERV:A3:DET:HDAT1:DATA?"));
  std::istringstream second(Ask(":DIAG:SERV:A3:DET:HDAT2:DATA?"));
  std::vector<std::string> one, two;
  for (std::string v; std::getline(first, v, ',');) one.push_back(v);
  for (std::string v; std::getline(second, v, ',');) two.push_back(v);
  ASSERT_EQ(one.size(), 5u);
  ASSERT_EQ(two.size(), 5u);
  EXPECT_EQ(pages.Value("Mgn_pp2"), std::to_string(std::stol(two[4])));
  EXPECT_EQ(pages.Value("Mgn_abs1"), std::to_string(std::stol(one[3])));
  EXPECT_EQ(pages.Value("Min1"), "-300.000 m");
  EXPECT_EQ(pages.Value("Max2"), " 500.000 m");
  EXPECT_EQ(pages.Value("Ofst2"), " 125.000 m");
  EXPECT_EQ(pages.Value("Min2"), "-250.000 m");
  boards.holdClears.clear();
  pages.Press("Clear");
  EXPECT_EQ(boards.holdClears, (std::vector<int>{0, 1}));
  EXPECT_EQ(pages.Value("Min1"), "-300.000 m");
  EXPECT_EQ(pages.Value("Mgn_pp2"), std::to_string(std::stol(two[4])));
}

// ---- test pages ---------------------------------------------------------------------------

// "Execute Test" runs the power-on test; each result key shows its board's
// status word and, pressed, that board's detailed result.
TEST_F(ServicePages, PowerOnTestShowsEachBoardsStatusWord) {
  menutest::BoxRecorder boxes;
  PageDriver pages(Svc::MakePOnTestMenu());
  EXPECT_EQ(pages.Value("A5 Result"), "hex 0");
  EXPECT_EQ(pages.Value("Execute Test"), "-");
  pages.Press("Execute Test");
  EXPECT_EQ(boards.selfTests, 1);
  for (int n = 1; n <= 6; ++n) {
    const std::string key = "A" + std::to_string(n) + " Result";
    EXPECT_EQ(pages.Value(key), n == 5 ? "hex 1a" : "hex 0") << key;
    pages.Press(key);
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().caption, "TEST RESULT");
    EXPECT_EQ(boxes.Shown().back().text, "report of group " + std::to_string(n));
  }
  EXPECT_EQ(pages.Title(), "Power On Test");
  // A failing test is reported on the status line; the page stays.
  boards.selfTestPasses = false;
  pages.Press("Execute Test");
  EXPECT_EQ(boards.selfTests, 2);
  EXPECT_NE(menus.StatusText().find("Internal test failed"), std::string::npos) << menus.StatusText();
  EXPECT_EQ(pages.Title(), "Power On Test");
  EXPECT_EQ(pages.Value("A5 Result"), "hex 1a");
}

// Without a downconverter the test page's keys still name their boards:
// key k's result is board k of A4, A14, A5, A15, A6, A12.
TEST_F(ServicePages, DownconverterTestKeysFollowTheBoardList) {
  menutest::BoxRecorder boxes;
  PageDriver pages(Svc::MakeKelvoTestMenu());
  pages.Press("Execute Test");
  for (const char* board : {"A4", "A14", "A5", "A15", "A6", "A12"}) {
    const std::string key = std::string(board) + " Result";
    EXPECT_EQ(Ask(std::string(":DIAG:SERV:KELVO:TEST:STAT:") + board + "?"), "+0");
    EXPECT_EQ(pages.Value(key), "hex 0") << key;
    const size_t before = boxes.Shown().size();
    pages.Press(key);
    ASSERT_EQ(boxes.Shown().size(), before + 1) << key;
    EXPECT_EQ(boxes.Shown().back().caption, "TEST RESULT " + std::string(board)) << boxes.Shown().back().text;
  }
}

// The Test Menu from the System page: the pass/fail keys are disabled and
// show the tests' results; the touch screen key is there only when its
// program is installed, and starts it.
TEST_F(ServicePages, TestMenuShowsResultsAndStartsTheTouchCalibration) {
  menus.Hardkey(kSystemKey);
  menus.Click("Service Menu");
  menus.Click("Test Menu");
  ASSERT_EQ(menus.Title(), "Test Menu");
  EXPECT_FALSE(menus.Key("Power On Test").enabled);
  EXPECT_EQ(menus.FullLabel("Power On Test"), "Power On Test\n[OK]");
  EXPECT_FALSE(menus.Key("Kelvox Test").enabled);
  EXPECT_EQ(menus.FullLabel("Kelvox Test"), "Kelvox Test\n[OK]");
  EXPECT_FALSE(menus.Key("Adjust\nTouch Screen").enabled);
  Send(":DIAG:SERV:TEST:EXEC");
  EXPECT_EQ(menus.FullLabel("Power On Test"), "Power On Test\n[Failed]");

  const fs::path folder = f.home.Path() / "C" / "program files" / "gunze" / "gunze tpdd";
  const fs::path started = f.home.Path() / "started";
  fs::create_directories(folder);
  std::ofstream(folder / "touchpanelcalibration.exe") << "#!/bin/sh\necho \"$#\" > \"" << started.string() << "\"\n";
  fs::permissions(folder / "touchpanelcalibration.exe", fs::perms::owner_all);
  EXPECT_TRUE(menus.Key("Adjust\nTouch Screen").enabled);
  menus.Click("Adjust\nTouch Screen");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string arguments;
  while (arguments.empty() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(started);
    std::getline(in, arguments);
    std::this_thread::yield();
  }
  EXPECT_EQ(arguments, "0");  // started without arguments
  EXPECT_EQ(menus.Title(), "Test Menu");
}

// ---- logs ---------------------------------------------------------------------------------

std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "View Log" writes the lap-time log to the home's laptime_log.txt and
// opens it; with an empty log both log keys are disabled; a file that
// cannot be written shows "Failed to write file" and opens nothing.
TEST_F(ServicePages, LapTimeLogIsWrittenAndOpened) {
  RecordingViewer viewer(f.home.Path() / "viewer");
  Send(":DIAG:DEB:LAPT:CLE");
  PageDriver pages(Svc::MakeMiscMenu());
  pages.Press("Laptime");
  EXPECT_FALSE(pages.Enabled("View Log"));
  EXPECT_FALSE(pages.Enabled("Clear Log"));
  Send(":DIAG:DEB:LAPT:STAT ON");
  menus.SweepOnce("FP");
  menus.SweepOnce("FP");
  const std::deque<std::string> log = BrellEvent::GetLapTimeLog().Lines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(pages.Enabled("View Log"));
  EXPECT_TRUE(pages.Enabled("Clear Log"));
  pages.Press("View Log");
  const fs::path file = f.home.Path() / "laptime_log.txt";
  EXPECT_EQ(Lines(file), std::vector<std::string>(log.begin(), log.end()));
  EXPECT_EQ(viewer.Opened(), file.string() + "|");

  fs::remove(file);
  fs::remove(viewer.opened);
  fs::create_directories(file / "held");
  pages.Press("View Log");
  EXPECT_NE(menus.StatusText().find("Failed to write file"), std::string::npos) << menus.StatusText();
  EXPECT_FALSE(fs::exists(viewer.opened));
  pages.Press("Clear Log");
  EXPECT_FALSE(pages.Enabled("View Log"));
}

std::vector<double> Reals(const std::string& answer) {
  std::vector<double> values;
  std::istringstream in(answer);
  for (std::string v; std::getline(in, v, ',');) values.push_back(std::stod(v));
  return values;
}

// With logging on, an AFC run fills the log; "View Log Data" writes it to
// the home's afc_log.txt (the simulation's data folder), one line per
// iteration against the target, and opens it.
TEST(ServicePagesSimulation, AfcLogIsWrittenAgainstTheTargetAndOpened) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  RecordingViewer viewer(f.home.Path() / "viewer");
  PageDriver pages(Svc::MakeAfcMenu());
  EXPECT_FALSE(pages.Enabled("View Log Data"));
  Send(":DIAG:SERV:AFC:LOG:STAT ON");
  Send(":SOUR:VOLT:CONT:LEV:STAT ON");
  // The simulation measures 100 MHz whatever the voltage: three steps
  // towards a target 500 kHz above, then "AFC failed"; what each step
  // measured is in the log all the same.
  Send(":SOUR:VOLT:CONT:AFC:TARG 100500000;ITER 3");
  Ask(":SOUR:VOLT:CONT:AFC:IMM;*CLS");
  const long count = std::stol(Ask(":DIAG:SERV:AFC:LOG:COUN?"));
  ASSERT_EQ(count, 3);
  EXPECT_TRUE(pages.Enabled("View Log Data"));
  pages.Press("View Log Data");
  const fs::path file = f.home.Path() / "afc_log.txt";
  const std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), static_cast<size_t>(count) + 1);
  EXPECT_EQ(lines[0] + "\n", kAfcHeader);
  const double target = std::stod(Ask(":SOUR:VOLT:CONT:AFC:TARG?"));
  EXPECT_EQ(target, 100500000.0);
  const std::vector<double> freq = Reals(Ask(":DIAG:SERV:AFC:LOG:MFD?"));
  const std::vector<double> volts = Reals(Ask(":DIAG:SERV:AFC:LOG:VCD?"));
  ASSERT_GE(freq.size(), static_cast<size_t>(count));
  ASSERT_GE(volts.size(), static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    SCOPED_TRACE(lines[static_cast<size_t>(i) + 1]);
    std::istringstream line(lines[static_cast<size_t>(i) + 1]);
    std::vector<std::string> fields;
    for (std::string v; std::getline(line, v, ',');) fields.push_back(v);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].size(), 4u);
    EXPECT_EQ(std::stol(fields[0]), i + 1);
    EXPECT_NEAR(std::stod(fields[1]), freq[static_cast<size_t>(i)] - target, 0.5);
    EXPECT_NEAR(std::stod(fields[2]), freq[static_cast<size_t>(i)] * 1e-6, 1e-6);
    EXPECT_NEAR(std::stod(fields[3]), volts[static_cast<size_t>(i)], 1e-4);
  }
  EXPECT_EQ(viewer.Opened(), file.string() + "|");

  // A read-only file in its place: nothing written, nothing opened.
  fs::remove(viewer.opened);
  fs::permissions(file, fs::perms::owner_read);
  pages.Press("View Log Data");
  EXPECT_NE(menus.StatusText().find("Failed to write file"), std::string::npos) << menus.StatusText();
  EXPECT_FALSE(fs::exists(viewer.opened));
}

}  // namespace service_board_pages_test
