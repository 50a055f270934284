// What the set-up pages do in the program's own registry, driven as a user
// does and checked over SCPI: the display page's security and allocate
// keys, the limit import through the file dialog, the DC control
// calibration, the TR advanced and video-width pages and the spur display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/BrellConst.h"
#include "skeymenu/menu_driver.h"
#include "win/commdlg.h"

namespace {

using apptest::RegistryFixture;
using menutest::Ask;
using menutest::MenuDriver;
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

}  // namespace
