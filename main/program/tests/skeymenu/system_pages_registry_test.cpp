// The Save/Recall, Preset, System and set-up pages in the program's own
// registry, driven as a user does (hard keys, clicks, boxes and file
// dialogs answered through their hooks) and checked over SCPI and on the
// files they write. The program runs in a network namespace of its own.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MenuMgr/MenuMgr.h"
#include "base/BrellConst.h"
#include "base/BrellModes.h"
#include "base/brell_ver.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "gdi/image.h"
#include "skeymenu/menu_driver.h"
#include "testing/fresh_process.h"
#include "testing/png_reference.h"
#include "testing/row_names.h"
#include "ui/UiUtil.h"
#include "ui/skeymenu/SkeyMenus.h"
#include "win/commdlg.h"

namespace system_pages_test {

namespace fs = std::filesystem;
using apptest::RegistryFixture;
using menutest::Ask;
using menutest::MenuDriver;
using menutest::Send;

// The hard keys of the four pages (front-panel key ids).
constexpr int kSaveRecallKey = 70;
constexpr int kSystemKey = 71;
constexpr int kPresetKey = 72;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Answers every file dialog with one name and filter index (or cancels)
// and records what each dialog proposed.
class DialogAnswer {
 public:
  struct Seen {
    bool save;
    std::wstring folder, proposed, ext;
    DWORD filterIndex;
  };
  explicit DialogAnswer(std::optional<std::wstring> name, DWORD filterIndex = 1) {
    previous_ = compat_win::SetFileDialogHook([this, name, filterIndex](bool save, const OPENFILENAMEW& ofn) {
      seen.push_back({save, ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L"", ofn.lpstrFile,
                      ofn.lpstrDefExt ? ofn.lpstrDefExt : L"", ofn.nFilterIndex});
      std::optional<compat_win::FileDialogAnswer> answer;
      if (name) answer = compat_win::FileDialogAnswer{*name, filterIndex};
      return answer;
    });
  }
  ~DialogAnswer() { compat_win::SetFileDialogHook(previous_); }
  DialogAnswer(const DialogAnswer&) = delete;
  DialogAnswer& operator=(const DialogAnswer&) = delete;
  std::vector<Seen> seen;

 private:
  compat_win::FileDialogFn previous_;
};

// Answers message boxes from a queue (IDCANCEL when it is empty) and
// records each box. The hook is a plain function, so the queue is the
// test's own.
struct Box {
  std::string text, caption;
  UINT type;
};
class BoxAnswers {
 public:
  explicit BoxAnswers(std::deque<int> answers) {
    Queue() = std::move(answers);
    Shown().clear();
    previous_ = compat_win::SetMessageBoxHook(&Answer);
  }
  ~BoxAnswers() { compat_win::SetMessageBoxHook(previous_); }
  BoxAnswers(const BoxAnswers&) = delete;
  BoxAnswers& operator=(const BoxAnswers&) = delete;
  static std::vector<Box>& Shown() {
    static std::vector<Box> shown;
    return shown;
  }

 private:
  static std::deque<int>& Queue() {
    static std::deque<int> queue;
    return queue;
  }
  static int Answer(HWND, const char* text, const char* caption, UINT type) {
    Shown().push_back({text ? text : "", caption ? caption : "", type});
    if (Queue().empty()) return IDCANCEL;
    const int answer = Queue().front();
    Queue().pop_front();
    return answer;
  }
  compat_win::MessageBoxFn previous_ = nullptr;
};

std::vector<std::string> Labels(MenuDriver& menus) {
  std::vector<std::string> labels;
  for (const menutest::ShownKey& key : menus.Keys()) labels.push_back(key.label);
  return labels;
}

// The instrument as the program holds it after its start-up preset (the
// registry alone leaves the limit tables of some modes empty, which a
// saved state cannot replay).
class SystemPages : public ::testing::Test {
 protected:
  SystemPages() { Send(":SYST:PRES"); }
  fs::path Data(const std::string& name) { return f.home.Path() / "F" / name; }
  // The Save State or Recall State page of the shown mode.
  void OpenStatePage(const std::string& page) {
    menus.Hardkey(kSaveRecallKey);
    menus.Click(page);
    ASSERT_EQ(menus.Title(), page);
  }
  RegistryFixture f{true, 0, true, true};
  MenuDriver menus{f};
};

// ---- save and recall ----------------------------------------------------------------

TEST_F(SystemPages, SlotKeysMarkSavedSlotsAndEnableTheirRecall) {
  menus.ShowMode(inst_PN);
  OpenStatePage("Save State");
  const std::vector<std::string> slots = {"State01", "State02", "State03", "State04", "State05", "State06", "Autorec"};
  std::vector<std::string> expected = {"Save Type"};
  expected.insert(expected.end(), slots.begin(), slots.end());
  expected.insert(expected.end(), {"File Dialog ...", "Return"});
  EXPECT_EQ(Labels(menus), expected);
  for (const menutest::ShownKey& key : menus.Keys()) EXPECT_TRUE(key.enabled) << key.label;
  EXPECT_TRUE(menus.Key("State06").groupEnd);
  EXPECT_TRUE(menus.Key("Autorec").groupEnd);
  OpenStatePage("Recall State");
  for (const std::string& slot : slots) EXPECT_FALSE(menus.Key(slot).enabled) << slot;
  EXPECT_TRUE(menus.Key("File Dialog ...").enabled);

  OpenStatePage("Save State");
  menus.Click("State03");
  EXPECT_TRUE(fs::is_regular_file(Data("State03.sta")));
  EXPECT_TRUE(menus.Key("State03*").enabled);
  EXPECT_EQ(menus.Keys()[2].label, "State02");
  OpenStatePage("Recall State");
  EXPECT_TRUE(menus.Key("State03").enabled);
  EXPECT_FALSE(menus.Key("State02").enabled);

  // A read-only slot file cannot be saved over but is recalled.
  fs::copy_file(Data("State03.sta"), Data("State02.sta"));
  fs::permissions(Data("State02.sta"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(menus.Key("State02").enabled);
  OpenStatePage("Save State");
  EXPECT_FALSE(menus.Key("State02*").enabled);
  f.End();
}

TEST_F(SystemPages, ReplacingASlotAsksAndKeepsTheOldFileAsBackup) {
  menus.ShowMode(inst_PN);
  Send(":SENS:PN:AVER:COUN 9");
  OpenStatePage("Save State");
  menus.Click("State01");
  const std::string first = Read(Data("State01.sta"));
  ASSERT_FALSE(first.empty());
  // No: neither the slot nor the backup changes.
  Send(":SENS:PN:AVER:COUN 5");
  {
    BoxAnswers no({IDNO});
    menus.Click("State01*");
    ASSERT_EQ(BoxAnswers::Shown().size(), 1u);
    const Box& box = BoxAnswers::Shown()[0];
    EXPECT_EQ(box.text, "F:\\State01.sta already exists.\nDo you want to replace it?");
    EXPECT_EQ(box.caption, "Save State");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
  }
  EXPECT_EQ(Read(Data("State01.sta")), first);
  EXPECT_FALSE(fs::exists(Data("backup.sta")));
  // Yes twice: the backup holds what the second replacement removed.
  Send(":SENS:PN:AVER:COUN 4");
  {
    BoxAnswers yes({IDYES});
    menus.Click("State01*");
  }
  EXPECT_EQ(Read(Data("backup.sta")), first);
  const std::string second = Read(Data("State01.sta"));
  EXPECT_NE(second, first);
  Send(":SENS:PN:AVER:COUN 3");
  {
    BoxAnswers yes({IDYES});
    menus.Click("State01*");
  }
  EXPECT_EQ(Read(Data("backup.sta")), second);
  // The slot recalls the last save.
  Send(":SENS:PN:AVER:COUN 7");
  OpenStatePage("Recall State");
  menus.Click("State01");
  EXPECT_EQ(Ask(":SENS:PN:AVER:COUN?"), "+3");
  f.End();
}

TEST_F(SystemPages, TheStateDialogAndTheFileListRecallWhatWasSaved) {
  menus.ShowMode(inst_SP);
  fs::create_directories(Data("State"));
  Send(":SENS:SP:AVER:COUN 6");
  OpenStatePage("Save State");
  {
    DialogAnswer answer(L"F:\\State\\my_setting_with_a_long_name.sta");
    menus.Click("File Dialog ...");
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_TRUE(answer.seen[0].save);
    EXPECT_EQ(answer.seen[0].folder, L"F:\\");
    EXPECT_EQ(answer.seen[0].proposed, L"untitled");
    EXPECT_EQ(answer.seen[0].ext, L"sta");
  }
  ASSERT_TRUE(fs::is_regular_file(Data("State/my_setting_with_a_long_name.sta")));
  fs::copy_file(Data("State/my_setting_with_a_long_name.sta"), Data("State/B.STA"));
  // The recall dialog, from another mode, opens where the save chose.
  Send(":SENS:SP:AVER:COUN 2");
  menus.ShowMode(inst_PN);
  OpenStatePage("Recall State");
  {
    DialogAnswer cancel(std::nullopt);
    menus.Click("File Dialog ...");
    ASSERT_EQ(cancel.seen.size(), 1u);
    EXPECT_FALSE(cancel.seen[0].save);
    EXPECT_EQ(cancel.seen[0].folder, L"F:\\State\\");
    EXPECT_EQ(cancel.seen[0].proposed, L"my_setting_with_a_long_name");
  }
  EXPECT_EQ(Ask(":SENS:SP:AVER:COUN?"), "+2");
  menus.Hardkey(kSaveRecallKey);
  menus.Click("Recall by\nFile Name");
  EXPECT_EQ(Labels(menus), (std::vector<std::string>{"B", "my_setting_w...", "Return"}));
  // A file saved while the page is shown appears on the next entry only.
  fs::copy_file(Data("State/B.STA"), Data("State/A.sta"));
  EXPECT_EQ(menus.Keys().size(), 3u);
  menus.Click("my_setting_w...");
  EXPECT_EQ(Ask(":SENS:SP:AVER:COUN?"), "+6");
  menus.Hardkey(kSaveRecallKey);
  menus.Click("Recall by\nFile Name");
  EXPECT_EQ(Labels(menus), (std::vector<std::string>{"A", "B", "my_setting_w...", "Return"}));
  f.End();
}

// ---- the Save/Recall page of each mode --------------------------------------------

TEST_F(SystemPages, ADataExportWritesWhatTheRemoteStoreWritesAndEachModeRemembersItsOwn) {
  menus.ShowMode(inst_SP);
  menus.Hardkey(kSaveRecallKey);
  {
    DialogAnswer answer(L"F:\\sp1.csv");
    menus.Click("Save\nData Trace ...");
  }
  EXPECT_TRUE(fs::is_regular_file(Data("sp1.csv")));
  menus.ShowMode(inst_PN);
  Send(":INIT:PN:CONT OFF");
  menus.SweepOnce("PN");
  menus.Hardkey(kSaveRecallKey);
  {
    DialogAnswer answer(L"F:\\d1.csv");
    menus.Click("Save\nData Trace ...");
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_TRUE(answer.seen[0].save);
    EXPECT_EQ(answer.seen[0].folder, L"F:\\");
    EXPECT_EQ(answer.seen[0].proposed, L"tr_dat001");
    EXPECT_EQ(answer.seen[0].ext, L"csv");
  }
  Send(":MMEM:PN:TRAC:STOR:DATA \"F:\\d2.csv\"");
  ASSERT_FALSE(Read(Data("d1.csv")).empty());
  EXPECT_EQ(Read(Data("d1.csv")), Read(Data("d2.csv")));
  // The memory trace has its own place; a cancel writes nothing.
  {
    DialogAnswer cancel(std::nullopt);
    menus.Click("Save\nMemory Trace ...");
    ASSERT_EQ(cancel.seen.size(), 1u);
    EXPECT_EQ(cancel.seen[0].proposed, L"tr_mem001");
  }
  {
    DialogAnswer again(std::nullopt);
    menus.Click("Save\nData Trace ...");
    ASSERT_EQ(again.seen.size(), 1u);
    EXPECT_EQ(again.seen[0].proposed, L"d1");
  }
  f.End();
}

TEST_F(SystemPages, TheScrollExportFollowsTheActiveTraceAndTheStoredRecord) {
  menus.ShowMode(inst_TR);
  menus.Hardkey(kSaveRecallKey);
  const bool valid = apptest::Ask("SENS:TR:NARR:TIME:reproc_valid?") == "1";
  const bool trace1 = std::stol(apptest::Ask("CALC:TR:ALLT:ACT?")) == 1;
  EXPECT_EQ(menus.Key("Save Scroll Data ...").enabled, valid && !trace1);
  // Trace 1 active: never.
  Send(":CALC:TR:ALLT:ACT 1");
  EXPECT_FALSE(menus.Key("Save Scroll Data ...").enabled);
  f.End();
}

// ---- preset --------------------------------------------------------------------------

TEST_F(SystemPages, UserPresetRecallsTheAutorecSlotAfterAReset) {
  menus.ShowMode(inst_PN);
  menus.Hardkey(kPresetKey);
  ASSERT_EQ(menus.Title(), "Preset");
  EXPECT_EQ(Labels(menus), (std::vector<std::string>{"Factory", "User", "Cancel"}));
  EXPECT_FALSE(menus.Key("User").enabled);
  Send(":SENS:PN:AVER:COUN 9");
  OpenStatePage("Save State");
  menus.Click("Autorec");
  ASSERT_TRUE(fs::is_regular_file(Data("Autorec.sta")));
  Send(":SENS:PN:AVER:COUN 2");
  menus.Hardkey(kPresetKey);
  ASSERT_TRUE(menus.Key("User").enabled);
  menus.Click("User");
  EXPECT_EQ(Ask(":SENS:PN:AVER:COUN?"), "+9");
  // Either preset leaves the page shown, with the key pressed selected.
  EXPECT_EQ(menus.Title(), "Preset");
  EXPECT_EQ(menus.Selected(), 1);
  menus.Click("Factory");
  EXPECT_EQ(menus.Title(), "Preset");
  EXPECT_EQ(menus.Selected(), 0);
  const std::string factory = Ask(":SENS:PN:AVER:COUN?");
  EXPECT_NE(factory, "+9");
  // A damaged user file leaves the reset state and reports the recall's
  // error on the status line.
  Send(":SENS:PN:AVER:COUN 4");
  std::ofstream(Data("Autorec.sta"), std::ios::trunc) << "not a state";
  menus.Hardkey(kPresetKey);
  menus.Click("User");
  EXPECT_EQ(Ask(":SENS:PN:AVER:COUN?"), factory);
  EXPECT_FALSE(menus.StatusText().empty());
  menus.Hardkey(kPresetKey);
  menus.Click("Cancel");
  EXPECT_EQ(menus.Title(), "PN Menu");
  f.End();
}

// ---- system ----------------------------------------------------------------------------

bool OnlyLoopback() {
  struct if_nameindex* all = if_nameindex();
  bool only = all != nullptr;
  for (struct if_nameindex* at = all; at && at->if_index != 0; ++at) only = only && std::string(at->if_name) == "lo";
  if (all) if_freenameindex(all);
  return only;
}

TEST_F(SystemPages, TheSystemPageAndItsProductBox) {
  menus.ShowMode(inst_FP);
  menus.Hardkey(kSystemKey);
  ASSERT_EQ(menus.Title(), "System");
  EXPECT_EQ(Labels(menus), (std::vector<std::string>{"Print", "Abort Printing", "Printer Setup ...", "Invert Image",
                                                     "Dump\nScreen Image ...", "Misc Setup", "Backlight",
                                                     "Instrument Setup", "Service Menu", "Product\nInformation",
                                                     "Help ...", "Return"}));
  BoxAnswers ok({IDOK});
  menus.Click("Product\nInformation");
  ASSERT_EQ(BoxAnswers::Shown().size(), 1u);
  const Box& box = BoxAnswers::Shown()[0];
  EXPECT_EQ(box.caption, "Product Information");
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(box.text.rfind("Torvax Signal Source Analyzer\n\nSerial No: ", 0), 0u) << box.text;
  EXPECT_NE(box.text.find("FW revision: A.03.04\n"), std::string::npos);
  char usb[32];
  std::snprintf(usb, sizeof usb, "USB ID: %04X::0E09::", brell_ver_get_usb_vendor_id());
  EXPECT_NE(box.text.find(usb), std::string::npos) << box.text;
  if (OnlyLoopback()) {
    EXPECT_NE(box.text.find("\nIP Address: 0.0.0.0\n"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("\nMAC Address: 00-00-00-00-00-00\n"), std::string::npos) << box.text;
  }
  // The Service page leads to the test pages, the protected pages and the
  // error log.
  menus.Click("Service Menu");
  EXPECT_EQ(menus.Title(), "Service Menu");
  EXPECT_EQ(Labels(menus),
            (std::vector<std::string>{"Test Menu", "Administrator Menu", "Service Function", "Error Log", "Return"}));
  f.End();
}

TEST_F(SystemPages, AScreenDumpWritesTheScreenOfTheSystemKeyAndRemembersTheFileType) {
  menus.ShowMode(inst_PN);
  // The status line's clock shows the minute, and the PN sweep running
  // since the start may end: either may change the screen between the two
  // dumps compared below.
  Send(":DISP:CLOC OFF");
  Send(":INIT:PN:CONT OFF");
  Send(":ABOR");
  Send(":MMEM:STOR:IMAG \"F:\\before.png\"");
  menus.Hardkey(kSystemKey);
  {
    DialogAnswer cancel(std::nullopt);
    menus.Click("Dump\nScreen Image ...");
    ASSERT_EQ(cancel.seen.size(), 1u);
    EXPECT_EQ(cancel.seen[0].filterIndex, 1u);
    EXPECT_EQ(cancel.seen[0].proposed, L"image001");
  }
  EXPECT_FALSE(fs::exists(f.home.Path() / "Torva.ini"));
  {
    DialogAnswer answer(L"F:\\s1.png", 2);
    menus.Click("Dump\nScreen Image ...");
  }
  torva_gdi::Image dumped, before;
  std::string error;
  ASSERT_TRUE(torva_gdi::ReadPng(Data("s1.png"), dumped, error)) << error;
  ASSERT_TRUE(torva_gdi::ReadPng(Data("before.png"), before, error)) << error;
  EXPECT_TRUE(dumped == before);
  EXPECT_NE(Read(f.home.Path() / "Torva.ini").find("[SaveImageFile]\nFilterIndex=2\n"), std::string::npos);
  // The next dump opens with the PNG filter.
  {
    DialogAnswer cancel(std::nullopt);
    menus.Click("Dump\nScreen Image ...");
    ASSERT_EQ(cancel.seen.size(), 1u);
    EXPECT_EQ(cancel.seen[0].filterIndex, 2u);
  }
  f.End();
}

// ---- set-up pages ----------------------------------------------------------------------

TEST_F(SystemPages, LockingTheLastFreeInputAsksFirst) {
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  menus.Click("Misc Setup");
  menus.Click("Key Lock");
  Send(":SYST:KLOC:KBD ON");
  {
    BoxAnswers cancel({IDCANCEL});
    menus.Click("Touch Screen &\nMouse Lock");
    ASSERT_EQ(BoxAnswers::Shown().size(), 1u);
    EXPECT_EQ(BoxAnswers::Shown()[0].caption, "Key Lock");
    EXPECT_EQ(BoxAnswers::Shown()[0].text, "Input locked until power-off/remote unlock.\nAre you sure you want to continue?");
  }
  EXPECT_EQ(Ask(":SYST:KLOC:MOUS?"), "0");
  EXPECT_EQ(Ask(":SYST:KLOC:KBD?"), "1");
  // Unlocked both ways: a press locks at once without a question.
  Send(":SYST:KLOC:KBD OFF");
  {
    BoxAnswers none({});
    menus.Click("Front Panel &\nKeyboard Lock");
    EXPECT_TRUE(BoxAnswers::Shown().empty());
  }
  EXPECT_EQ(Ask(":SYST:KLOC:KBD?"), "1");
  Send(":SYST:KLOC:KBD OFF");
  f.End();
}

TEST_F(SystemPages, ColourPagesHoldEveryTraceAndMagnificationMarksItsStep) {
  menus.ShowMode(inst_AM);
  menus.Hardkey(kSystemKey);
  menus.Click("Misc Setup");
  menus.Click("Display Setup");
  menus.Click("Color Setup");
  for (const char* page : {"Normal Color", "Invert Color"}) {
    menus.Click(page);
    std::vector<std::string> labels = Labels(menus);
    int traces = 0;
    for (const std::string& label : labels) traces += label.find(" Trace ") != std::string::npos;
    EXPECT_EQ(traces, 2 * BrellConst::MaxTraceCount()) << page;
    EXPECT_EQ(labels.front(), "Data Trace 1");
    EXPECT_EQ(labels.back(), "Return");
    menus.Click("Data Trace 2");
    EXPECT_EQ(menus.Keys().size(), 4u);  // red, green, blue and Return
    menus.Click("Return");
    menus.Click("Return");
  }
  menus.Click("Return");
  menus.Click("Magnification");
  Send(":DIAG:DISP:MAGN:AUTO ON");
  for (const char* step : {"Small", "Normal", "Large"}) EXPECT_FALSE(menus.Key(step).radio) << step;
  menus.Click("Large");
  EXPECT_EQ(Ask(":DIAG:DISP:MAGN:AUTO?"), "0");
  EXPECT_EQ(Ask(":DIAG:DISP:MAGN:DATA?"), "+160");
  EXPECT_TRUE(menus.Key("Large").radio);
  EXPECT_FALSE(menus.Key("Small").radio);
  f.End();
}

// The downconverter's path code decides which set-up pages apply: rows of
// the controller's use, input and mixer, the code they give and the keys
// of the Instrument Setup page, its manual page and its user page that
// may be enabled.
struct PathCase {
  bool inUse;
  int input;  // 0 direct
  int mixer;
  long code;
  bool manual, user;
};

class InstrumentSetup : public SystemPages, public ::testing::WithParamInterface<PathCase> {};

TEST_P(InstrumentSetup, FollowsThePathCodeAndTheActiveWindow) {
  const PathCase& c = GetParam();
  IMeasCtrl* ctrl = nullptr;
  ASSERT_EQ(GetMeasCtrl(&ctrl), S_OK);
  EXPECT_EQ(ctrl->SetDconvState(c.inUse), S_OK);
  EXPECT_EQ(ctrl->SetDconvInput(c.input), S_OK);
  EXPECT_EQ(ctrl->SetDconvMExternal(c.mixer), S_OK);
  ASSERT_EQ(apptest::Ask("SENS:DCON:config?"), std::to_string(c.code));
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  menus.Click("Instrument Setup");
  EXPECT_EQ(Labels(menus), (std::vector<std::string>{"Correction", "Downconverter\nManual Setup",
                                                     "Frequency Offset\n(User Downconv.)", "PN Ext. Prescaler",
                                                     "Return"}));
  EXPECT_TRUE(menus.Key("Correction").enabled);
  EXPECT_EQ(menus.Key("Downconverter\nManual Setup").enabled, c.manual);
  EXPECT_EQ(menus.Key("Frequency Offset\n(User Downconv.)").enabled, c.user);
  EXPECT_TRUE(menus.Key("PN Ext. Prescaler").enabled);
  // Every key of the two downconverter pages follows the same rule.
  for (const char* page : {"Downconverter\nManual Setup", "Frequency Offset\n(User Downconv.)"}) {
    SkeyMenu::HardkeyToRootPage(f.Registry().Context(), kSystemKey);
    menus.Click("Instrument Setup");
    MenuMgr::IMenuMgr& mgr = menus.Manager();
    int key = 0;
    while (key < mgr.GetKeyCount() && menutest::KeyName(mgr.GetKeyLabel(key)) != page) ++key;
    ASSERT_LT(key, mgr.GetKeyCount());
    mgr.Select(key);
    const bool allowed = std::string(page).rfind("Down", 0) == 0 ? c.manual : c.user;
    std::vector<menutest::ShownKey> keys = menus.Keys();
    ASSERT_GT(keys.size(), 1u);
    for (size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_EQ(keys[i].enabled, allowed) << page << " " << keys[i].label;
    // The IF difference key leads with the fonts' capital delta.
    if (std::string(page).rfind("Down", 0) == 0) {
      ASSERT_EQ(keys.size(), 12u);
      EXPECT_EQ(keys[10].label, "\xC4IF = IF2 - IF1");
    }
  }
  // The prescaler belongs to the PN window.
  Send(":DISP:WIND:ACT " + menutest::WindowOf(inst_SP));
  SkeyMenu::HardkeyToRootPage(f.Registry().Context(), kSystemKey);
  menus.Click("Instrument Setup");
  EXPECT_FALSE(menus.Key("PN Ext. Prescaler").enabled);
  EXPECT_EQ(ctrl->SetDconvState(false), S_OK);
  f.End();
}

INSTANTIATE_TEST_SUITE_P(Codes, InstrumentSetup,
                         ::testing::Values(PathCase{false, 0, 0, 0, false, true}, PathCase{true, 0, 0, 1, false, true},
                                           PathCase{true, 1, 1, 3, false, false},
                                           PathCase{true, 1, 3, 5, false, false},
                                           PathCase{true, 1, 6, 8, true, true}), torva::test::RowName());

TEST_F(SystemPages, ACorrectionTableFromTheListLoadsAsTheRemoteLoadDoes) {
  fs::create_directories(Data("usercal"));
  std::ofstream(Data("usercal/table1.csv")) << "1e6,0.5\n1e9,1.5\n3e9,2.0\n";
  Send(":MMEM:LOAD:CORR:POW \"F:\\usercal\\table1.csv\"");
  const std::string expected = Ask(":SENS:CORR:POW:DATA?");
  Send(":SENS:CORR:POW:DATA 1e6,0");
  ASSERT_NE(Ask(":SENS:CORR:POW:DATA?"), expected);
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  menus.Click("Instrument Setup");
  menus.Click("Correction");
  menus.Click("Import Power\nCorrection Table");
  EXPECT_EQ(Labels(menus), (std::vector<std::string>{"table1", "Return"}));
  menus.Click("table1");
  EXPECT_EQ(Ask(":SENS:CORR:POW:DATA?"), expected);
  // The file dialog loads the same; a bad table is reported and changes nothing.
  std::ofstream(Data("usercal/bad.csv")) << "nonsense\n";
  menus.Click("Return");
  {
    DialogAnswer bad(L"F:\\usercal\\bad.csv");
    menus.Click("File Dialog ...");
    ASSERT_EQ(bad.seen.size(), 1u);
    EXPECT_FALSE(bad.seen[0].save);
    EXPECT_EQ(bad.seen[0].proposed, L"untitled");
  }
  EXPECT_EQ(Ask(":SENS:CORR:POW:DATA?"), expected);
  EXPECT_FALSE(menus.StatusText().empty());
  f.End();
}

// Waits, serving the UI thread's queue, until the shown key reads label
// (a generous deadline for the worker that asks the web-server script).
bool WaitForLabel(MenuDriver& menus, const std::string& key, const std::string& label) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    RegistryFixture::Pump();
    if (menus.FullLabel(key) == label) return true;
    std::this_thread::yield();
  }
  return false;
}

void WriteScript(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

TEST_F(SystemPages, TheWebKeysFollowTheScriptsAnswerAndTheLanKeysWarn) {
  // A control script that keeps the server's state in a file beside it.
  const fs::path script = f.home.Path() / "bin" / "webctrl";
  WriteScript(script,
              "d=$(dirname \"$0\")\n"
              "case \"$1\" in\n"
              "  -start) echo start > \"$d/state\";;\n"
              "  -stop) echo stop > \"$d/state\";;\n"
              "  -configvnc) echo vnc >> \"$d/vnc\";;\n"
              "  *) cat \"$d/state\" > \"$1\";;\n"
              "esac\n");
  std::ofstream(f.home.Path() / "bin" / "state") << "stop\n";
  UiUtil::WebServerCtrl::Of(f.Registry().Context()).SetScript(script);
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  menus.Click("Misc Setup");
  menus.Click("Network Setup");
  ASSERT_TRUE(WaitForLabel(menus, "Web Server", "Web Server\n[OFF]")) << menus.FullLabel("Web Server");
  EXPECT_TRUE(menus.Key("Web Server").enabled);
  EXPECT_TRUE(menus.Key("VNC Server\nConfiguration ...").enabled);
  menus.Click("Web Server");
  ASSERT_TRUE(WaitForLabel(menus, "Web Server", "Web Server\n[ON]")) << menus.FullLabel("Web Server");
  menus.Click("VNC Server\nConfiguration ...");
  ASSERT_TRUE(WaitForLabel(menus, "Web Server", "Web Server\n[ON]"));
  EXPECT_EQ(Read(f.home.Path() / "bin" / "vnc"), "vnc\n");
  // The KLIO-LAN keys warn first, then do what they do.
  const std::string before = apptest::Ask("SYST:COMM:vxi11:SELF:enable?");
  {
    BoxAnswers ok({IDOK});
    menus.Click("KLIO-LAN Server");
    ASSERT_EQ(BoxAnswers::Shown().size(), 1u);
    EXPECT_EQ(BoxAnswers::Shown()[0].text, "New KLIO-LAN configuration will take effect after power cycle.");
    EXPECT_EQ(BoxAnswers::Shown()[0].caption, brell_ver_get_model());
  }
  EXPECT_NE(apptest::Ask("SYST:COMM:vxi11:SELF:enable?"), before);
  f.End();
}

TEST_F(SystemPages, WithoutTheWebScriptBothWebKeysStayDisabled) {
  UiUtil::WebServerCtrl::Of(f.Registry().Context()).SetScript(f.home.Path() / "missing" / "webctrl");
  menus.ShowMode(inst_BB);
  menus.Hardkey(kSystemKey);
  menus.Click("Misc Setup");
  menus.Click("Network Setup");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!UiUtil::WebServerCtrl::Of(f.Registry().Context()).IsUnavailable() &&
         std::chrono::steady_clock::now() < deadline)
    RegistryFixture::Pump();
  ASSERT_TRUE(UiUtil::WebServerCtrl::Of(f.Registry().Context()).IsUnavailable());
  EXPECT_TRUE(WaitForLabel(menus, "Web Server", "Web Server\n[-]"));
  EXPECT_FALSE(menus.Key("Web Server").enabled);
  EXPECT_FALSE(menus.Key("VNC Server\nConfiguration ...").enabled);
  f.End();
}

// The connection tool lies at its fixed place in the home; its key is
// usable only while the file is there, and starts it.
TEST_F(SystemPages, TheGpibToolKeyStartsTheToolWhenItExists) {
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  menus.Click("Misc Setup");
  menus.Click("GPIB Setup");
  EXPECT_FALSE(menus.Key("System Controller\nConfiguration").enabled);
  const fs::path tool = f.home.Path() / "C" / "Program Files" / "Portelle" / "IO Libraries Suite" / "bin" /
                        "ConnectionExpert.exe";
  WriteScript(tool, "echo started > \"$(dirname \"$0\")/started\"\n");
  EXPECT_TRUE(menus.Key("System Controller\nConfiguration").enabled);
  menus.Click("System Controller\nConfiguration");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(tool.parent_path() / "started") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(fs::exists(tool.parent_path() / "started"));
  f.End();
}

// ---- keys of the host's own settings programs -------------------------------------

// A key that would start a settings program of the host: the pages below
// the System key that lead to it, the key, and the function it names.
struct HostProgramCase {
  const char* name;
  std::vector<const char*> pages;
  const char* key;
  const char* function;
};
void PrintTo(const HostProgramCase& c, std::ostream* out) { *out << c.name; }

class HostProgramKeys : public SystemPages, public ::testing::WithParamInterface<HostProgramCase> {};

// The key says on the status line, as information (no beep, nothing in the
// error log), that the function is not available on this system.
TEST_P(HostProgramKeys, SayTheFunctionIsNotAvailable) {
  const HostProgramCase& c = GetParam();
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  for (const char* page : c.pages) menus.Click(page);
  Send(":DISP:MESS:CLE");
  const size_t logged = f.Registry().Context().app.errorLog.Size();
  menus.Click(c.key);
  EXPECT_EQ(menus.StatusText(), std::string(c.function) + " is not available on this system");
  EXPECT_EQ(f.Registry().Context().app.errorLog.Size(), logged);
  f.End();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HostProgramKeys,
    ::testing::Values(HostProgramCase{"PrinterSetup", {}, "Printer Setup ...", "Printer Setup"},
                      HostProgramCase{"ControlPanel", {"Misc Setup"}, "Control Panel ...", "Control Panel"},
                      HostProgramCase{"DateAndTime", {"Misc Setup", "Clock Setup"}, "Set\nDate and Time",
                                      "Set Date and Time"},
                      HostProgramCase{"NetworkIdentification", {"Misc Setup", "Network Setup"},
                                      "Network\nIdentification ...", "Network Identification"},
                      HostProgramCase{"NetworkConfiguration", {"Misc Setup", "Network Setup"},
                                      "Network\nConfiguration ...", "Network Configuration"}),
    [](const ::testing::TestParamInfo<HostProgramCase>& row) { return std::string(row.param.name); });

TEST(SystemPageTable, TheSystemPresetAndSaveRecallRowsHaveTheirPages) {
  const std::vector<int> missing = SkeyMenu::MissingPages();
  for (int id : {71, 72, 196, 197, 198, 199, 200, 201, 202})
    EXPECT_EQ(std::count(missing.begin(), missing.end(), id), 0) << id;
}

// The manual downconverter page as the soft-key window draws it on the
// external mixer's path: its values and the IF difference key with the
// capital delta.
TEST_F(SystemPages, TheManualDownconverterPageLooksAsItsReference) {
  IMeasCtrl* ctrl = nullptr;
  ASSERT_EQ(GetMeasCtrl(&ctrl), S_OK);
  EXPECT_EQ(ctrl->SetDconvState(true), S_OK);
  EXPECT_EQ(ctrl->SetDconvInput(1), S_OK);
  EXPECT_EQ(ctrl->SetDconvMExternal(6), S_OK);
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  menus.Click("Instrument Setup");
  menus.Click("Downconverter\nManual Setup");
  ASSERT_EQ(menus.Title(), "Downconverter\nManual Setup");
  EXPECT_EQ(torva::test::CompareWithReferencePng(torva_gdi::CaptureWindow(menus.Window()), MENU_REFERENCE_DIR,
                                                 MENU_OUTPUT_DIR, "dconv_manual_page"),
            "");
  EXPECT_EQ(ctrl->SetDconvState(false), S_OK);
  f.End();
}

// The raised security level stays for the rest of the process (only a new
// start of the program lowers it), and later cases would see their values
// hidden: the case runs in a fresh process of its own.
TEST_F(SystemPages, EveryModesPageOffersItsExportsAndSecurityHidesThem) {
  torva::test::ExpectInFreshProcess([this] {
    for (inst_type mode : BrellModes::kMenuOrder) {
      SCOPED_TRACE(BrellModes::kModes[mode].name);
      menus.ShowMode(mode);
      menus.Hardkey(kSaveRecallKey);
      ASSERT_EQ(menus.Title(), "Save/Recall");
      std::vector<std::string> expected = {"Save State", "Recall State", "Recall by\nFile Name", "Save\nData Trace ...",
                                           "Save\nMemory Trace ..."};
      if (mode == inst_TR) expected.push_back("Save Scroll Data ...");
      expected.insert(expected.end(), {"Explorer", "Return"});
      EXPECT_EQ(Labels(menus), expected);
      EXPECT_TRUE(menus.Key("Recall by\nFile Name").groupEnd);
      EXPECT_TRUE(menus.Key("Save\nMemory Trace ...").groupEnd);
      EXPECT_TRUE(menus.Key("Save\nData Trace ...").enabled);
      EXPECT_TRUE(menus.Key("Save\nMemory Trace ...").enabled);
    }
    // All values hidden (the level only rises): no trace export in any mode.
    Send(":SYST:SEC:LEV HIGH");
    for (inst_type mode : BrellModes::kMenuOrder) {
      SCOPED_TRACE(BrellModes::kModes[mode].name);
      menus.ShowMode(mode);
      menus.Hardkey(kSaveRecallKey);
      EXPECT_FALSE(menus.Key("Save\nData Trace ...").enabled);
      EXPECT_FALSE(menus.Key("Save\nMemory Trace ...").enabled);
      if (mode == inst_TR) {
        EXPECT_FALSE(menus.Key("Save Scroll Data ...").enabled);
      }
      EXPECT_TRUE(menus.Key("Save State").enabled);
      EXPECT_TRUE(menus.Key("Recall State").enabled);
    }
    f.End();
  });
}

}  // namespace system_pages_test
