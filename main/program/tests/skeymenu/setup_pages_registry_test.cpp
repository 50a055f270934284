// What the set-up pages do in the program's own registry, driven as a user
// does and checked over SCPI: the display page's security and allocate
// keys, the limit import through the file dialog, the DC control
// calibration and the frequency control on the external mixer's path, the
// TR advanced and video-width pages, the spur display and list, and the
// Measurement View's replay of Meas/View.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/BrellConst.h"
#include "instr/InstrBase.h"
#include "skeymenu/menu_driver.h"
#include "skeymenu/recording_viewer.h"
#include "ui/skeymenu/SkeyMenus.h"
#include "win/commdlg.h"

namespace {

using apptest::RegistryFixture;
using menutest::Ask;
using menutest::MenuDriver;
using menutest::RecordingViewer;
using menutest::Send;

// Answers every file dialog with one name (or cancels) and records what
// the dialog proposed; the default answerer comes back at the end.
class DialogAnswer {
 public:
  explicit DialogAnswer(std::optional<std::wstring> name) {
    previous_ = compat_win::SetFileDialogHook([this, name](bool, const OPENFILENAMEW& ofn) {
      folder = ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L"";
      proposed = ofn.lpstrFile;
      std::optional<compat_win::FileDialogAnswer> answer;
      if (name) answer = compat_win::FileDialogAnswer{*name, 1};
      return answer;
    });
  }
  ~DialogAnswer() { compat_win::SetFileDialogHook(previous_); }
  std::wstring folder, proposed;

 private:
  compat_win::FileDialogFn previous_;
};

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(SetupPages, DisplaySecurityIsRaisedOnlyAndAllocateMarksTheSplit) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_FP);
  Send(":DISP:FP:SPL D12_34");
  menus.Hardkey(7);
  menus.Click("Allocate");
  EXPECT_TRUE(menus.Key("{D12_34\n}").radio);
  EXPECT_FALSE(menus.Key("{D11_23\n}").radio);
  menus.Click("{D11_23\n}");
  EXPECT_EQ(Ask(":DISP:FP:SPL?"), "D11_23");
  menus.Hardkey(7);
  Send(":SYST:SEC:LEV LOW");
  menus.Click("Security Level");
  EXPECT_FALSE(menus.Key("None").enabled);
  EXPECT_TRUE(menus.Key("Frequency Blank").enabled);
  EXPECT_TRUE(menus.Key("All Numeric Blank").enabled);
  Send(":SYST:SEC:LEV HIGH");
  menus.Hardkey(7);
  EXPECT_FALSE(menus.Key("Security Level").enabled);
  f.End();
}

TEST(SetupPages, LimitImportLoadsTheChosenFileAndRemembersIt) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  WriteFile(f.home / "F" / "lim" / "up1.csv", "1e3,-100,1e5,-140\n");
  WriteFile(f.home / "F" / "lim" / "bad.csv", "1e3,nan,1e5,-140\n");
  Send(":MMEM:PN:TRAC:LOAD:LIM:UPP \"F:\\lim\\up1.csv\"");
  const std::string expected = Ask(":CALC:PN:TRAC:LIM:UPP:SEGM:DATA?");
  Send(":CALC:PN:TRAC:LIM:UPP:SEGM:CLE");
  menus.ShowMode(inst_PN);
  menus.Hardkey(7);
  menus.Click("Limit Test");
  {
    DialogAnswer answer(L"F:\\lim\\up1.csv");
    menus.Click("Import\nUpper Limit Line ...");
    EXPECT_EQ(answer.folder, L"F:\\");
    EXPECT_EQ(answer.proposed, L"");
  }
  EXPECT_EQ(Ask(":CALC:PN:TRAC:LIM:UPP:SEGM:DATA?"), expected);
  // The next upper import, from another mode, opens where the last one chose.
  menus.ShowMode(inst_SP);
  menus.Hardkey(7);
  menus.Click("Limit Test");
  const std::string spBefore = Ask(":CALC:SP:TRAC:LIM:UPP:SEGM:DATA?");
  {
    DialogAnswer cancel(std::nullopt);
    menus.Click("Import\nUpper Limit Line ...");
    EXPECT_EQ(cancel.folder, L"F:\\lim\\");
    EXPECT_EQ(cancel.proposed, L"up1");
  }
  EXPECT_EQ(Ask(":CALC:SP:TRAC:LIM:UPP:SEGM:DATA?"), spBefore);
  {
    DialogAnswer broken(L"bad.csv");
    menus.Click("Import\nUpper Limit Line ...");
  }
  EXPECT_EQ(Ask(":CALC:SP:TRAC:LIM:UPP:SEGM:DATA?"), spBefore);
  EXPECT_FALSE(menus.StatusText().empty());
  // Without an answerer the dialog is declined at once.
  menus.Click("Import\nLower Limit Line ...");
  EXPECT_EQ(menus.Title(), "Limit Test");
  f.End();
}

TEST(SetupPages, ControlVoltageCalibrationRunsAndToggles) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_PN);
  menus.Hardkey(16);
  menus.Click("Execute\nControl Voltage Cal");
  EXPECT_EQ(Ask(":SOUR:VOLT:CONT:CORR:STAT?"), "1");
  EXPECT_TRUE(menus.Key("Control Voltage Cal").enabled);
  menus.Click("Control Voltage Cal");
  EXPECT_EQ(Ask(":SOUR:VOLT:CONT:CORR:STAT?"), "0");
  f.End();
}

TEST(SetupPages, TransientAdvancedAndNarrowWidthsFollowTheRange) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_TR);
  Send(":SENS:TR:NARR:FREQ:RANG R1_6;:SENS:TR:NARR:FREQ:RES R3");
  menus.Hardkey(18);
  menus.Click("Advanced Setup");
  EXPECT_EQ(menus.FullLabel("Narrow Freq Reso."), "Narrow Freq Reso.\n[36Hz]");
  Send(":SENS:TR:NARR:FREQ:RANG R80;:TRIG:TR:NARR:VID:MODE IN");
  menus.Hardkey(18);
  menus.Click("Video Trigger");
  menus.Click("Narrow Width");
  std::vector<std::string> labels;
  for (const menutest::ShownKey& key : menus.Keys()) labels.push_back(key.label);
  EXPECT_EQ(labels, (std::vector<std::string>{" 1.72MHz", " 3.44MHz", " 6.88MHz", " 13.8MHz", " 27.5MHz", " 55MHz",
                                              " 85MHz", "Return"}));
  menus.Click(" 85MHz");
  EXPECT_EQ(Ask(":TRIG:TR:NARR:VID:FREQ:WIDT?"), "+8.50000000000E+007");
  EXPECT_TRUE(menus.Key(" 85MHz").radio);
  f.End();
}

// In every narrow range and for wide ranges of several divisions, each
// width key sets the width its label reads (the read-back, as the page
// formats it, is the label) and is the one key marked; a width set
// remotely between two keys marks the key of the width in effect, which
// the label of the Video Trigger page's key shows.
struct WidthCase {
  const char* name;
  const char* setup;  // the range the widths are fractions of
  bool narrow;
};
void PrintTo(const WidthCase& c, std::ostream* out) { *out << c.name; }

class VideoWidthKeys : public testing::TestWithParam<WidthCase> {};

// The number a width label reads (" 6.88MHz", " 859kHz", " 52.5Hz").
double LabelValue(const std::string& label) {
  const size_t hz = label.rfind("Hz");
  const char prefix = hz > 0 ? label[hz - 1] : ' ';
  const double unit = prefix == 'G' ? 1e9 : prefix == 'M' ? 1e6 : prefix == 'k' ? 1e3 : 1;
  return std::stod(label.substr(1, hz - 1 - (unit == 1 ? 0 : 1))) * unit;
}

TEST_P(VideoWidthKeys, EachKeySetsTheWidthItReadsAndIsTheOneMarked) {
  const WidthCase& c = GetParam();
  const std::string part = c.narrow ? "NARR" : "WIDE";
  const std::string key = c.narrow ? "Narrow Width" : "Wide Width";
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_TR);
  Send(std::string(c.setup) + ";:TRIG:TR:" + part + ":VID:MODE IN");
  menus.Hardkey(18);
  menus.Click("Video Trigger");
  menus.Click(key);
  std::vector<std::string> labels;
  for (const menutest::ShownKey& shown : menus.Keys())
    if (shown.label != "Return") labels.push_back(shown.label);
  ASSERT_EQ(labels.size(), 7u);
  for (const std::string& label : labels) {
    menus.Click(label);
    EXPECT_DOUBLE_EQ(std::stod(Ask(":TRIG:TR:" + part + ":VID:FREQ:WIDT?")), LabelValue(label)) << label;
    for (const menutest::ShownKey& shown : menus.Keys()) {
      if (shown.label == "Return") continue;
      EXPECT_EQ(shown.radio, shown.label == label) << label << " " << shown.label;
    }
  }
  // Between the third and the fourth key, nearer the third, and nearer
  // the fourth: the marked key is that of the width in effect.
  for (double factor : {1.3, 1.45}) {
    Send(":TRIG:TR:" + part + ":VID:FREQ:WIDT " + std::to_string(LabelValue(labels[2]) * factor));
    const std::string width = Ask(":TRIG:TR:" + part + ":VID:FREQ:WIDT?");
    int marked = -1;
    const std::vector<menutest::ShownKey> keys = menus.Keys();
    for (int k = 0; k < 7; ++k)
      if (keys[static_cast<size_t>(k)].radio) marked = k;
    ASSERT_GE(marked, 0) << factor;
    EXPECT_DOUBLE_EQ(std::stod(width), LabelValue(labels[static_cast<size_t>(marked)])) << factor;
    menus.Click("Return");
    EXPECT_EQ(menus.FullLabel(key), key + "\n[" + labels[static_cast<size_t>(marked)] + "]") << factor;
    menus.Click(key);
  }
  f.End();
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, VideoWidthKeys,
    testing::Values(WidthCase{"R80", ":SENS:TR:NARR:FREQ:RANG R80", true},
                    WidthCase{"R25_6", ":SENS:TR:NARR:FREQ:RANG R25_6", true},
                    WidthCase{"R1_6", ":SENS:TR:NARR:FREQ:RANG R1_6", true},
                    WidthCase{"R0_2", ":SENS:TR:NARR:FREQ:RANG R0_2", true},
                    WidthCase{"R25K", ":SENS:TR:NARR:FREQ:RANG R25K", true},
                    WidthCase{"R3K", ":SENS:TR:NARR:FREQ:RANG R3K", true},
                    WidthCase{"Wide1200MHz", ":SENS:TR:WIDE:FREQ:MAX 1.2e9", false},
                    WidthCase{"Wide3GHz", ":SENS:TR:WIDE:FREQ:MAX 3e9", false},
                    WidthCase{"Wide7200MHz", ":SENS:TR:WIDE:FREQ:MAX 7.2e9", false}),
    [](const testing::TestParamInfo<WidthCase>& row) { return std::string(row.param.name); });

TEST(SetupPages, SpurDisplayKeysSetTheTwoItems) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_PN);
  menus.Hardkey(12);
  menus.Click("Spurious");
  menus.Click("Power (dBc)");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:SPUR:POW?"), "1");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:SPUR:OMIS?"), "0");
  EXPECT_TRUE(menus.Key("Power (dBc)").radio);
  menus.Click("Normalized\n(dBc/Hz)");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:SPUR:POW?"), "0");
  EXPECT_FALSE(menus.Key("Spurious List").enabled);
  f.End();
}

// A window key of the Measurement View page activates that window; the
// replayed Meas/View key then opens the page of the window's mode with
// the pressed key selected. With one window shown, its Show Window key
// cannot hide it.
TEST(SetupPages, MeasurementViewReplaysMeasViewAndKeepsOneWindowShown) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_PN);
  menus.Hardkey(8);
  ASSERT_EQ(menus.Title(), "Measurement View");
  menus.Click("Transient");
  EXPECT_EQ(Ask(":DISP:WIND:ACT?"), "TR1");
  EXPECT_EQ(menus.Title(), "Measurement View");
  EXPECT_EQ(menus.Selected(), 4);
  EXPECT_EQ(menus.Keys()[4].label, "Transient");
  EXPECT_TRUE(menus.Key("Transient").radio);
  for (inst_type mode : {inst_PN, inst_SP, inst_FP, inst_AM, inst_BB, inst_ZZ})
    Send(":DISP:" + menutest::WindowOf(mode) + ":STAT OFF");
  menus.Click("Show Window");
  for (const menutest::ShownKey& key : menus.Keys())
    if (key.label != "Return") {
      EXPECT_EQ(key.enabled, key.label != "Transient") << key.label;
    }
  f.End();
}

// The external mixer's input path (code 8) leaves no automatic frequency
// control: its page key and every key of the AFC pages are disabled.
TEST(SetupPages, TheExternalMixerPathDisablesTheFrequencyControl) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_PN);
  menus.Hardkey(16);
  EXPECT_TRUE(menus.Key("Auto Freq Control").enabled);
  Send(":SENS:DCON:STAT ON;:SENS:DCON:INP DCON;:SENS:DCON:MEXT ON");
  ASSERT_EQ(apptest::Ask("SENS:DCON:config?"), "8");
  menus.Hardkey(16);
  EXPECT_FALSE(menus.Key("Auto Freq Control").enabled);
  Send(":SENS:DCON:STAT OFF");
  menus.Click("Auto Freq Control");
  Send(":SENS:DCON:STAT ON");
  for (const menutest::ShownKey& key : menus.Keys())
    if (key.label != "Return") {
      EXPECT_FALSE(key.enabled) << key.label;
    }
  menus.Click("AFC Status");
  for (const menutest::ShownKey& key : menus.Keys())
    if (key.label != "Return") {
      EXPECT_FALSE(key.enabled) << key.label;
    }
  f.End();
}

// "Spurious List" writes one "X,Y" line per flagged point of the PN data
// trace to the home's spurious.txt (the simulation's data folder) and
// opens it in the viewer; a write that fails shows "Failed to write file"
// and opens nothing.
TEST(SetupPages, SpuriousListWritesTheFlaggedPointsAndOpensThem) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  RecordingViewer viewer(f.home / "viewer");
  menus.ShowMode(inst_PN);
  // A zero threshold flags every point above the smoothed curve.
  Send(":CALC:PN:TRAC:SPUR:POW ON;:CALC:PN:TRAC:SPUR:THR:TABL:COUN 1;:CALC:PN:TRAC:SPUR:THR:TABL:DATA 0,0,0");
  menus.SweepOnce("PN");
  CInstrBase* instr = SkeyMenu::GetPageInstrument("PN");
  ASSERT_NE(instr, nullptr);
  const std::vector<std::uint8_t> spurs = instr->GetDataSpurVector(0);
  const std::vector<double> x = instr->GetXValues(-1);
  const std::vector<double> y = instr->GetFormattedData(0);
  std::string expected;
  for (size_t k = 0; k < spurs.size(); ++k)
    if (spurs[k]) {
      std::ostringstream line;
      line << x.at(k) << "," << y.at(k) << "\n";
      expected += line.str();
    }
  ASSERT_FALSE(expected.empty()) << "no spur flagged";
  menus.Hardkey(12);
  menus.Click("Spurious");
  menus.Click("Spurious List");
  std::ifstream written(f.home / "spurious.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), expected);
  EXPECT_EQ(viewer.Opened(), (f.home / "spurious.txt").string() + "|");
  // A folder in the file's place: nothing written, nothing opened.
  std::filesystem::remove(f.home / "spurious.txt");
  std::filesystem::remove(viewer.opened);
  std::filesystem::create_directories(f.home / "spurious.txt" / "held");
  menus.Click("Spurious List");
  EXPECT_NE(menus.StatusText().find("Failed to write file"), std::string::npos) << menus.StatusText();
  EXPECT_FALSE(std::filesystem::exists(viewer.opened));
  f.End();
}

}  // namespace
