// The upper service pages in the program's own registry: the Service Menu
// of the System page, the access-code dialog driven through its controls,
// the Administrator pages that end the program, the error log viewers,
// the Service Functions page, the downconverter page and the PN pages; the
// shape of every page against its reference table, every bound path of
// the seven trees' service pages, and the read-out texts by value tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "MenuMgr/MenuMgr.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEvent.h"
#include "base/BrellModes.h"
#include "base/EventLog.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "skeymenu/menu_driver.h"
#include "testing/row_names.h"
#include "testing/torva_program.h"
#include "testing/ui_script.h"
#include "ui/skeymenu/SkeyMenus.h"
#include "ui/skeymenu/service/KelvoProductInfo.h"
#include "ui/skeymenu/service/PasswordDlg.h"
#include "ui/skeymenu/service/ModePageKit.h"
#include "ui/skeymenu/service/ServicePages.h"
#include "ui/skeymenu/service/SvcPnReadOuts.h"

namespace service_root_test {

namespace fs = std::filesystem;
using apptest::RegistryFixture;
using menutest::Ask;
using menutest::BoxRecorder;
using menutest::MenuDriver;
using torva::test::UiScript;
using SkeyMenu::Service::CPasswordDlg;

constexpr int kSystemKey = 71;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Labels(MenuDriver& menus) {
  std::vector<std::string> labels;
  for (const menutest::ShownKey& key : menus.Keys()) labels.push_back(key.label);
  return labels;
}

// What one prompt of the access-code dialog saw: whether it was shown,
// its edit's password character and the edit's text after each wrong try.
struct Prompt {
  bool shown = false;
  WPARAM passwordChar = 0;
  std::vector<std::string> editAfterWrong;
};

void TypeInto(HWND edit, const std::string& text) {
  for (char c : text) SendMessage(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
}
std::string EditText() {
  char text[64] = {};
  GetWindowText(GetDlgItem(UiScript::Dialog(), CPasswordDlg::kEdit), text, sizeof text);
  return text;
}

// Clicks the key and answers the dialog it opens: each try typed into the
// edit and OK clicked; all but the last must be wrong. With cancel, the
// last step clicks Cancel instead.
Prompt ClickAndAnswer(MenuDriver& menus, const std::string& key, const std::vector<std::string>& tries,
                      bool cancel) {
  Prompt prompt;
  std::vector<UiScript::Step> steps;
  for (size_t i = 0; i < tries.size(); ++i) {
    steps.push_back([&prompt, &tries, i] {
      HWND edit = GetDlgItem(UiScript::Dialog(), CPasswordDlg::kEdit);
      if (i == 0) {
        prompt.shown = true;
        prompt.passwordChar = static_cast<WPARAM>(SendMessage(edit, EM_GETPASSWORDCHAR, 0, 0));
      } else {
        prompt.editAfterWrong.push_back(EditText());
      }
      TypeInto(edit, tries[i]);
      UiScript::ClickItem(IDOK);
    });
  }
  if (cancel)
    steps.push_back([&prompt, &tries] {
      if (tries.empty()) {
        prompt.shown = true;
        prompt.passwordChar = static_cast<WPARAM>(
            SendMessage(GetDlgItem(UiScript::Dialog(), CPasswordDlg::kEdit), EM_GETPASSWORDCHAR, 0, 0));
      } else {
        prompt.editAfterWrong.push_back(EditText());
      }
      UiScript::ClickItem(IDCANCEL);
    });
  UiScript script(std::move(steps));
  menus.Click(key);
  EXPECT_TRUE(script.Done()) << key;
  return prompt;
}

// A key whose press must show no dialog: a dialog would be cancelled and
// reported.
bool ClickShowsDialog(MenuDriver& menus, const std::string& key) {
  bool shown = false;
  UiScript script({[&shown] {
    shown = true;
    UiScript::ClickItem(IDCANCEL);
  }});
  menus.Click(key);
  return shown;
}

class ServiceRootPages : public ::testing::Test {
 protected:
  void OpenServiceMenu() {
    menus.ShowMode(inst_PN);
    menus.Hardkey(kSystemKey);
    menus.Click("Service Menu");
    ASSERT_EQ(menus.Title(), "Service Menu");
  }
  // The Service Functions page, unlocked with the default code.
  void OpenServiceFunctions() {
    OpenServiceMenu();
    BoxRecorder boxes;
    ClickAndAnswer(menus, "Service Function", {"wob"}, false);
    menus.Click("Service Functions");
    ASSERT_EQ(menus.Title(), "Service Functions");
  }
  RegistryFixture f{true, 0, true, true};
  MenuDriver menus{f};
};

// ---- the Service Menu and the access code -----------------------------------------------

TEST_F(ServiceRootPages, TheSystemPageLeadsToTheFourServiceKeys) {
  OpenServiceMenu();
  EXPECT_EQ(Labels(menus),
            (std::vector<std::string>{"Test Menu", "Administrator Menu", "Service Function", "Error Log", "Return"}));
  for (const char* key : {"Test Menu", "Administrator Menu", "Service Function", "Error Log"})
    EXPECT_TRUE(menus.Key(key).groupEnd) << key;
  f.End();
}

// The tries typed into the dialog (all but the last wrong), the code the
// settings hold (empty: the default), and whether the last try unlocks.
struct CodeCase {
  const char* name;
  const char* setting;
  std::vector<std::string> tries;
  bool unlocks;
};

class AccessCode : public ServiceRootPages, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(AccessCode, OnlyTheExactCodeUnlocksAndOnlyForTheRestOfTheRun) {
  const CodeCase& c = GetParam();
  if (*c.setting) {
    // What the settings tool writes is what the store holds after it is
    // read again, as at the next start.
    ASSERT_TRUE(torva::test::WriteSettings(f.home.Path(), {std::string("service_code=") + c.setting}));
    brell_conf_close();
    ASSERT_EQ(brell_conf_open(), brell_conf_status::loaded);
  }
  OpenServiceMenu();
  Prompt prompt;
  std::vector<menutest::ShownBox> boxes;
  {
    BoxRecorder recorder;
    prompt = ClickAndAnswer(menus, "Service Function", c.tries, !c.unlocks);
    boxes = recorder.Shown();
  }
  ASSERT_TRUE(prompt.shown);
  EXPECT_EQ(prompt.passwordChar, static_cast<WPARAM>('*'));
  // Every wrong try showed the error box and emptied the edit.
  const size_t wrong = c.unlocks ? c.tries.size() - 1 : c.tries.size();
  ASSERT_EQ(boxes.size(), wrong);
  for (const menutest::ShownBox& box : boxes) {
    EXPECT_EQ(box.text, "The password you typed is incorrect.");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR));
  }
  EXPECT_EQ(prompt.editAfterWrong, std::vector<std::string>(wrong, ""));
  // The page shows either way; its one key follows the lock.
  EXPECT_EQ(menus.Title(), "Service Function");
  EXPECT_EQ(menus.Key("Service Functions").enabled, c.unlocks);
  menus.Click("Return");
  // Unlocked: no second prompt. Locked: the next entry asks again.
  if (c.unlocks) {
    EXPECT_FALSE(ClickShowsDialog(menus, "Service Function"));
    menus.Click("Service Functions");
    EXPECT_EQ(menus.Title(), "Service Functions");
  } else {
    EXPECT_TRUE(ClickShowsDialog(menus, "Service Function"));
    EXPECT_FALSE(menus.Key("Service Functions").enabled);
  }
  f.End();
}

INSTANTIATE_TEST_SUITE_P(
    Tries, AccessCode,
    ::testing::Values(CodeCase{"CapitalsThenCode", "", {"WOB", "wob"}, true},
                      CodeCase{"CodeAtOnce", "", {"wob"}, true},
                      CodeCase{"EmptyThenCancel", "", {""}, false},
                      CodeCase{"CancelAtOnce", "", {}, false},
                      CodeCase{"SettingReplacesTheDefault", "x9", {"wob", "X9", "x9"}, true},
                      CodeCase{"DefaultRefusedUnderASetting", "x9", {"wob"}, false}),
    [](const ::testing::TestParamInfo<CodeCase>& row) { return std::string(row.param.name); });

// ---- the Administrator pages ---------------------------------------------------------------

TEST_F(ServiceRootPages, TheAdministratorPageNeverAsksAndCancelOnlyGoesBack) {
  OpenServiceMenu();
  EXPECT_FALSE(ClickShowsDialog(menus, "Administrator Menu"));
  ASSERT_EQ(menus.Title(), "Administrator Menu");
  EXPECT_EQ(Labels(menus), (std::vector<std::string>{"Exit Torvax", "Restart Torvax", "Return"}));
  EXPECT_TRUE(menus.Key("Exit Torvax").enabled);
  EXPECT_TRUE(menus.Key("Restart Torvax").enabled);
  for (const char* page : {"Exit Torvax", "Restart Torvax"}) {
    menus.Click(page);
    EXPECT_EQ(Labels(menus), (std::vector<std::string>{"OK", "Cancel"})) << page;
    menus.Click("Cancel");
    EXPECT_EQ(menus.Title(), "Administrator Menu");
  }
  EXPECT_TRUE(IsWindow(f.Registry().GetMainHwnd()));
  f.End();
}

struct EndCase {
  const char* page;
  bool restart;
};
class EndProgram : public ServiceRootPages, public ::testing::WithParamInterface<EndCase> {};

// OK runs the shutdown command: the main window closes (and a restart is
// requested from the Restart page only).
TEST_P(EndProgram, OkEndsTheProgram) {
  OpenServiceMenu();
  menus.Click("Administrator Menu");
  menus.Click(GetParam().page);
  HWND main = f.Registry().GetMainHwnd();
  menus.Click("OK");
  RegistryFixture::Pump();
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(f.Registry().Context().restartRequested.load(), GetParam().restart);
}

INSTANTIATE_TEST_SUITE_P(Pages, EndProgram,
                         ::testing::Values(EndCase{"Exit Torvax", false}, EndCase{"Restart Torvax", true}),
                         torva::test::RowName());

// ---- the error log -----------------------------------------------------------------------------

// A desktop viewer on the PATH that records the file it was given.
class Viewer {
 public:
  explicit Viewer(const fs::path& home) : record_(home / "viewer" / "opened") {
    const fs::path bin = home / "viewer";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << record_.string() << "\"\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("DISPLAY", ":99", 1);
  }
  std::string Opened() const { return Read(record_); }

 private:
  fs::path record_;
};

std::string LogText() {
  std::string text;
  for (const std::string& line : BrellEvent::GetErrorLog().Lines()) text += line + "\n";
  return text;
}

// The Error Log page of the Service Menu and the Debug page of the
// Service Functions page: both write the home's err_log.txt under -s.
struct LogCase {
  const char* page;
  const char* viewKey;
};
class ErrorLogPages : public ServiceRootPages, public ::testing::WithParamInterface<LogCase> {
 protected:
  void OpenLogPage() {
    if (std::string(GetParam().page) == "Debug") {
      OpenServiceFunctions();
    } else {
      OpenServiceMenu();
    }
    menus.Click(GetParam().page);
    ASSERT_EQ(menus.Title(), GetParam().page);
  }
};

TEST_P(ErrorLogPages, ViewWritesOneLinePerEntryAndOpensIt) {
  const std::string view = GetParam().viewKey;
  const fs::path file = f.home.Path() / "err_log.txt";
  Viewer viewer(f.home.Path());
  BrellEvent::ClearErrorLog();
  OpenLogPage();
  EXPECT_FALSE(menus.Key(view).enabled);
  EXPECT_FALSE(menus.Key("Clear Error Log").enabled);
  ShowErrorMessage(-113);
  ShowErrorMessage(-222);
  ASSERT_EQ(BrellEvent::GetErrorLog().Size(), 2u);
  EXPECT_TRUE(menus.Key(view).enabled);
  EXPECT_TRUE(menus.Key("Clear Error Log").enabled);
  menus.Click(view);
  const std::string written = Read(file);
  EXPECT_EQ(written, LogText());
  EXPECT_NE(written.find("Undefined header"), std::string::npos) << written;
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2);
  EXPECT_EQ(viewer.Opened(), file.string() + "\n");
  // A file that cannot be replaced: error 71, nothing opened, the old file kept.
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  menus.Click(view);
  EXPECT_EQ(menus.StatusText(), "Failed to write file");
  EXPECT_EQ(viewer.Opened(), file.string() + "\n");
  EXPECT_EQ(Read(file), written);
  // Clearing disables both keys again.
  menus.Click("Clear Error Log");
  EXPECT_EQ(BrellEvent::GetErrorLog().Size(), 0u);
  EXPECT_FALSE(menus.Key(view).enabled);
  EXPECT_FALSE(menus.Key("Clear Error Log").enabled);
  f.End();
}

INSTANTIATE_TEST_SUITE_P(Pages, ErrorLogPages,
                         ::testing::Values(LogCase{"Error Log", "View Error Log ..."}, LogCase{"Debug", "View Error Log"}),
                         torva::test::RowName());

// ---- Service Functions and the downconverter page ------------------------------------------

TEST_F(ServiceRootPages, ServiceFunctionsOpensTheGeneratorAndDummyNoiseWorksInSimulation) {
  OpenServiceFunctions();
  EXPECT_TRUE(menus.Key("Dummy Noise").enabled);
  const std::string before = Ask(":DIAG:DUMM:NOIS:STAT?");
  menus.Click("Dummy Noise");
  EXPECT_NE(Ask(":DIAG:DUMM:NOIS:STAT?"), before);
  menus.Click("Generator Menu");
  EXPECT_EQ(menus.Title(), "Generator Menu");
  EXPECT_EQ(Labels(menus), (std::vector<std::string>{"All Files", "Scpi Ers", "Diag Ers", "Softkey Tree", "Return"}));
  f.End();
}

// With the hardware the dummy noise does not exist: its key is disabled.
TEST(ServiceFunctionsWithHardware, DummyNoiseIsDisabled) {
  RegistryFixture f{false, 0, true, true};
  MenuDriver menus{f};
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  menus.Click("Service Menu");
  {
    BoxRecorder boxes;
    ClickAndAnswer(menus, "Service Function", {"wob"}, false);
  }
  menus.Click("Service Functions");
  ASSERT_EQ(menus.Title(), "Service Functions");
  EXPECT_FALSE(menus.Key("Dummy Noise").enabled);
  EXPECT_TRUE(menus.Key("PN").enabled);
  f.End();
}

TEST_F(ServiceRootPages, KelvoProductInformationWithoutADownconverterSaysNotConnected) {
  OpenServiceFunctions();
  menus.Click("Kelvo");
  ASSERT_EQ(menus.Title(), "Kelvo");
  BoxRecorder boxes;
  menus.Click("Product\nInformation");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "not connected");
  EXPECT_EQ(boxes.Shown()[0].caption, "Product Information");
  EXPECT_EQ(boxes.Shown()[0].type, static_cast<UINT>(MB_OK));
  // The generated tree mirrors the whole downconverter node.
  menus.Click("All\n(Internal User Only)");
  EXPECT_EQ(menus.Title(), "All\n(Internal User Only)");
  EXPECT_GT(menus.Keys().size(), 1u);
  f.End();
}

std::vector<std::string> ShownNames(MenuDriver& menus) {
  std::vector<std::string> names;
  for (const menutest::ShownKey& key : menus.Keys()) names.push_back(key.label);
  return names;
}

bool Shows(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The "All" tree shows each channel of a numbered family with its own
// page (the hidden selector among them) and never the index link, which
// would be one more "Channel" page acting on whichever channel is
// selected; the same one level down, on the A4 board's channels.
TEST_F(ServiceRootPages, KelvoAllShowsEachChannelAndNoIndexLink) {
  OpenServiceFunctions();
  menus.Click("Kelvo");
  menus.Click("All\n(Internal User Only)");
  ASSERT_EQ(menus.Title(), "All\n(Internal User Only)");
  for (const char* board : {"", "A4", "A5"}) {
    SCOPED_TRACE(board);
    if (*board) menus.Click(board);
    const std::vector<std::string> names = ShownNames(menus);
    EXPECT_TRUE(Shows(names, "Channel1"));
    EXPECT_TRUE(Shows(names, "Channel2"));
    EXPECT_TRUE(Shows(names, "#channel"));
    EXPECT_FALSE(Shows(names, "Channel"));
    if (*board) menus.Click("Return");
  }
  // A key below Channel2 shows that channel's setting, not channel 1's.
  // Without an accessory each set is the System error; the controller
  // keeps the settings.
  EXPECT_EQ(menutest::Ask(":DIAG:SERV:KELVO:CHAN1:IFG 3;:SYST:ERR?;:DIAG:SERV:KELVO:CHAN2:IFG 7;:SYST:ERR?"),
            "-310,\"System error\";-310,\"System error\"");
  menus.Click("Channel2");
  ASSERT_EQ(menus.Title(), "Channel2");
  EXPECT_EQ(menus.FullLabel("Ifgain"), "Ifgain\n[7]");
  f.End();
}

// ---- the PN page's read-outs -----------------------------------------------------------------

std::vector<double> QueryReals(const std::string& path) {
  ScpiArray values;
  Scpi(path).Query() >> values;
  return {values.begin(), values.end()};
}

TEST_F(ServiceRootPages, ThePnReadOutsShowWhatTheServiceTreeAnswers) {
  OpenServiceFunctions();
  menus.Click("PN");
  ASSERT_EQ(menus.Title(), "PN");
  EXPECT_EQ(menus.FullLabel("Update PLL Stat"), "Update PLL Stat\n[0x0]");
  menus.Click("Update PLL Stat");
  const long status = std::stol(Ask(":DIAG:SERV:PN:PLL:STAT?"));
  EXPECT_EQ(menus.FullLabel("Update PLL Stat"), "Update PLL Stat\n[" + SkeyMenu::Service::PllStatusText(status) + "]");
  {
    BoxRecorder boxes;
    menus.Click("FM IF Carr Result");
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "IF Carr Result");
    EXPECT_EQ(boxes.Shown()[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(boxes.Shown()[0].text, SkeyMenu::Service::IfCarrierResultText(QueryReals("DIAG:SERV:PN:FM:IFC:RES1"),
                                                                       QueryReals("DIAG:SERV:PN:FM:IFC:RES2")));
  }
  menus.Click("IF Carrier");
  {
    BoxRecorder boxes;
    menus.Click("Vop[k]");
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "Vop");
    EXPECT_EQ(boxes.Shown()[0].text, SkeyMenu::Service::VopText(QueryReals("DIAG:SERV:PN:IFC:VOP1"),
                                                                 QueryReals("DIAG:SERV:PN:IFC:VOP2")));
  }
  // The status word stays across visits.
  menus.Click("Return");
  EXPECT_EQ(menus.FullLabel("Update PLL Stat"), "Update PLL Stat\n[" + SkeyMenu::Service::PllStatusText(status) + "]");
  f.End();
}

// ---- the trees -----------------------------------------------------------------------------------

// Pages other sources build: listed by their key only.
bool BuiltElsewhere(const MenuMgr::MenuPage& page) {
  static const std::set<std::pair<std::string, std::string>> kForeign = {
      {"Service Menu", "Test Menu"},        {"Service Functions", "Generator Menu"}, {"Service Functions", "SP"},
      {"Service Functions", "FP"},         {"Service Functions", "TR"},             {"Service Functions", "AM"},
      {"Service Functions", "BB"},         {"Service Functions", "B'd"},            {"Service Functions", "Correction"},
      {"Service Functions", "Misc"},       {"Service Functions", "Power On Test"},  {"Service Functions", "AFC"},
      {"Kelvo", "All\n(Internal User Only)"}, {"Kelvo", "Kelvo Test"},              {"Kelvo", "Correction"},
  };
  const MenuMgr::MenuPage* parent = page.GetParent();
  return parent && kForeign.count({parent->GetLabel(), page.GetLabel()}) > 0;
}

std::vector<std::string> ReferenceLines() {
  std::ifstream in(std::string(MENU_REFERENCE_DIR) + "/service_root_pages.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST_F(ServiceRootPages, EveryPageMatchesItsTable) {
  const std::unique_ptr<MenuMgr::MenuPage> page = SkeyMenu::Service::MakeServiceMenu();
  const std::vector<std::string> expected = ReferenceLines();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(menutest::DescribeTree(*page, &BuiltElsewhere), expected);
  f.End();
}

// The Service Menu pages of the whole menu, found from the root page.
void FindServiceMenus(const MenuMgr::MenuPage& page, std::vector<const MenuMgr::MenuPage*>& found) {
  for (int i = 0; i < page.GetChildCount(); ++i) {
    const MenuMgr::MenuPage* key = page.GetChild(i);
    if (key->GetLabel() == "Service Menu") found.push_back(key);
    else FindServiceMenus(*key, found);
  }
}

// The trees were built at start-up without a broken-invariant report (the
// fixture fails on any); every key of every service page they hold is
// bound to an item that exists.
TEST_F(ServiceRootPages, EveryTreesServicePagesBindExistingItems) {
  MenuMgr::MenuPage* root = SkeyMenu::Pages(f.Registry().Context()).GetPage(SkeyMenu::kRootMenuPage);
  ASSERT_NE(root, nullptr);
  std::vector<const MenuMgr::MenuPage*> services;
  FindServiceMenus(*root, services);
  EXPECT_EQ(services.size(), static_cast<size_t>(inst_type_max));
  size_t bound = 0;
  for (const MenuMgr::MenuPage* service : services) {
    for (const std::string& line : menutest::DescribeTree(*service)) {
      std::vector<std::string> columns;
      std::stringstream split(line);
      for (std::string column; std::getline(split, column, '|');) columns.push_back(column);
      ASSERT_EQ(columns.size(), 4u) << line;
      std::string what = columns[3].substr(1);
      if (what.size() > 2 && what.compare(what.size() - 2, 2, " /") == 0) what.resize(what.size() - 2);
      if (what == "page" || what == "key") continue;
      ++bound;
      EXPECT_NE(FindScpiNodeByPath(what), nullptr) << line;
    }
  }
  EXPECT_GT(bound, 0u);
  f.End();
}

// ---- the read-out texts --------------------------------------------------------------------------

struct StatusCase {
  long status;
  const char* text;
};
class PllStatus : public ::testing::TestWithParam<StatusCase> {};
TEST_P(PllStatus, IsLowerCaseHexWithoutLeadingZeros) {
  EXPECT_EQ(SkeyMenu::Service::PllStatusText(GetParam().status), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Words, PllStatus,
                         ::testing::Values(StatusCase{0, "0x0"}, StatusCase{255, "0xff"}, StatusCase{26, "0x1a"},
                                           StatusCase{0x1000, "0x1000"}, StatusCase{-1, "0xffffffff"}),
                         torva::test::RowName());

struct ReadOutCase {
  std::vector<double> channel1, channel2;
  const char* vop;
  const char* carrier;
};
class ReadOutTexts : public ::testing::TestWithParam<ReadOutCase> {};
TEST_P(ReadOutTexts, VopAndIfCarrierLines) {
  const ReadOutCase& c = GetParam();
  EXPECT_EQ(SkeyMenu::Service::VopText(c.channel1, c.channel2), c.vop);
  EXPECT_EQ(SkeyMenu::Service::IfCarrierResultText(c.channel1, c.channel2), c.carrier);
}
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadOutTexts,
    ::testing::Values(
        ReadOutCase{{}, {}, "Ch1\n\nCh2\n", "Ch1\n\nCh2\n"},
        ReadOutCase{{0.0123}, {}, "Ch1\nVop[1] = 12.300000 mV\n\nCh2\n", "Ch1\n\nCh2\n"},
        ReadOutCase{{3.9, -2.7, 0.0005},
                    {0.001, 0.002},
                    "Ch1\nVop[1] = 3900.000000 mV\nVop[2] = -2700.000000 mV\nVop[3] = 0.500000 mV\n"
                    "\nCh2\nVop[1] = 1.000000 mV\nVop[2] = 2.000000 mV\n",
                    "Ch1\nIfGain =  3, AttLvl = -2, IfLvl  =   0.500[mV]\n\nCh2\n"},
        ReadOutCase{{},
                    {12, 31.6, -0.25, 1, 2, 3, 4},
                    "Ch1\n\nCh2\nVop[1] = 12000.000000 mV\nVop[2] = 31600.000000 mV\nVop[3] = -250.000000 mV\n"
                    "Vop[4] = 1000.000000 mV\nVop[5] = 2000.000000 mV\nVop[6] = 3000.000000 mV\n"
                    "Vop[7] = 4000.000000 mV\n",
                    "Ch1\n\nCh2\nIfGain = 12, AttLvl = 31, IfLvl  = -250.000[mV]\n"
                    "IfGain =  1, AttLvl =  2, IfLvl  = 3000.000[mV]\n"}), torva::test::RowName());

struct ProductCase {
  const char* name;
  SkeyMenu::Service::KelvoProduct product;
  const char* text;
};
class KelvoProductBox : public ::testing::TestWithParam<ProductCase> {};
TEST_P(KelvoProductBox, ShowsTheIdentityLines) {
  EXPECT_EQ(SkeyMenu::Service::KelvoProductText(GetParam().product), GetParam().text);
}
SkeyMenu::Service::KelvoProduct Product(bool pldRead) {
  SkeyMenu::Service::KelvoProduct p;
  p.connected = true;
  p.serial = "KX0042";
  p.firmware = "1.07";
  p.connection.year = 2026;
  p.connection.month = 3;
  p.connection.day = 9;
  p.connection.hour = 7;
  p.connection.minute = 5;
  p.connection.second = 2;
  p.pldRead = pldRead;
  p.pldRevision = 4;
  p.eepromFormat[0] = 2;
  p.eepromFormat[1] = 11;
  return p;
}
INSTANTIATE_TEST_SUITE_P(
    Products, KelvoProductBox,
    ::testing::Values(ProductCase{"Absent", SkeyMenu::Service::KelvoProduct{}, "not connected"},
                      ProductCase{"Connected", Product(true),
                                  "Kelvox\nSerial No: KX0042\nFW revision: 1.07\nPLD revision: 4\n"
                                  "EEPROM format: 2, 11\nConnection: 2026-03-09 07:05:02\n"},
                      ProductCase{"PldUnread", Product(false),
                                  "Kelvox\nSerial No: KX0042\nFW revision: 1.07\nPLD revision: -\n"
                                  "EEPROM format: -, -\nConnection: 2026-03-09 07:05:02\n"}),
    [](const ::testing::TestParamInfo<ProductCase>& row) { return std::string(row.param.name); });

}  // namespace service_root_test
