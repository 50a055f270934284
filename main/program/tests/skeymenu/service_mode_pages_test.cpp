// The measurement service pages (SP, FP, TR, AM, BB) and the A4 and A6
// board pages in the program's own registry: their trees against the
// checked-in description, the texts of their read-outs by value tables,
// and presses on a menu manager over each page where a key does more than
// its SCPI item (read-out boxes answered through the message-box hook).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MenuMgr/MenuMgr.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiStream.h"
#include "skeymenu/menu_driver.h"
#include "ui/UiUtil.h"
#include "ui/skeymenu/service/BusReadOuts.h"
#include "ui/skeymenu/service/ModePageKit.h"
#include "ui/skeymenu/service/ServicePages.h"
#include "win/win.h"
#include "testing/row_names.h"

namespace service_mode_pages_test {

namespace Service = SkeyMenu::Service;
using apptest::RegistryFixture;
using menutest::Ask;

// ---- the page trees ---------------------------------------------------------------

// The blocks of the description file by the title in their "[title]" line.
std::map<std::string, std::vector<std::string>> ReadDescription() {
  std::ifstream in(std::string(SERVICE_PAGES_DATA_DIR) + "/service_mode_pages.txt");
  EXPECT_TRUE(in) << "no description file";
  std::map<std::string, std::vector<std::string>> blocks;
  std::vector<std::string>* block = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      block = &blocks[line.substr(1, line.size() - 2)];
    } else if (block) {
      block->push_back(line);
    }
  }
  return blocks;
}

struct TreeRow {
  const char* title;
  Service::PageMaker make;
};

class ServicePageTree : public ::testing::TestWithParam<TreeRow> {};

// Every key in its place with its label, its path or sub-page and its
// divider: a path the tree lacks leaves its key out and shifts the rest.
TEST_P(ServicePageTree, MatchesTheDescription) {
  RegistryFixture f(true, 0, true, true);
  const std::vector<std::string> expected = ReadDescription()[GetParam().title];
  ASSERT_FALSE(expected.empty());
  const Service::PagePtr page = GetParam().make();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetLabel(), GetParam().title);
  EXPECT_EQ(menutest::DescribeTree(*page), expected);
  f.End();
}

INSTANTIATE_TEST_SUITE_P(ModeAndBoardPages, ServicePageTree,
                         ::testing::Values(TreeRow{"SP", &Service::MakeSvcSpMenu},
                                           TreeRow{"FP", &Service::MakeSvcFpMenu},
                                           TreeRow{"TR", &Service::MakeSvcTrMenu},
                                           TreeRow{"AM", &Service::MakeSvcAmMenu},
                                           TreeRow{"BB", &Service::MakeSvcBbMenu},
                                           TreeRow{"A4", &Service::MakeSvcBdA4Menu},
                                           TreeRow{"A6", &Service::MakeSvcBdA6Menu}),
                         [](const auto& row) { return std::string(row.param.title); });

// ---- the read-out texts -----------------------------------------------------------

struct EngRow {
  double value;
  const char* text;
};

class EngValueText : public ::testing::TestWithParam<EngRow> {};

TEST_P(EngValueText, HasFiveDigitsABlankSignAndThePrefixOrItsBlank) {
  EXPECT_EQ(Service::EngValue(GetParam().value, 5), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, EngValueText,
                         ::testing::Values(EngRow{0.0, " 0.0000 "}, EngRow{1.0, " 1.0000 "},
                                           EngRow{1000.0, " 1.0000 k"},
                                           EngRow{-2.5e-6, "-2.5000 \xEC"}, EngRow{12345.678, " 12.346 k"},
                                           EngRow{0.0123, " 12.300 m"}, EngRow{-45.0, "-45.000 "},
                                           EngRow{2.45e9, " 2.4500 G"}), torva::test::RowName());

struct CarrierLineRow {
  double gain, attLevel, ifVolts;
  const char* line;
};

class IfCarrierResultLineText : public ::testing::TestWithParam<CarrierLineRow> {};

TEST_P(IfCarrierResultLineText, TruncatesTowardZeroAndShowsMillivolts) {
  const CarrierLineRow& row = GetParam();
  EXPECT_EQ(Service::IfCarrierResultLine(row.gain, row.attLevel, row.ifVolts), row.line);
}

INSTANTIATE_TEST_SUITE_P(
    Triples, IfCarrierResultLineText,
    ::testing::Values(CarrierLineRow{3.9, -2.7, 0.0005, "IfGain =  3, AttLvl = -2, IfLvl  =   0.500[mV]\n"},
                      CarrierLineRow{-0.9, 12.99, -0.0123, "IfGain =  0, AttLvl = 12, IfLvl  = -12.300[mV]\n"},
                      CarrierLineRow{30.0, 0.0, 1.23456, "IfGain = 30, AttLvl =  0, IfLvl  = 1234.560[mV]\n"},
                      CarrierLineRow{-15.5, 123.0, 0.0, "IfGain = -15, AttLvl = 123, IfLvl  =   0.000[mV]\n"}),
    torva::test::RowName());

struct CarrierTextRow {
  std::vector<double> ch1, ch2;
  const char* text;
};

class IfCarrierBoxText : public ::testing::TestWithParam<CarrierTextRow> {};

// Only complete triples are shown; each channel starts its own list.
TEST_P(IfCarrierBoxText, ListsTheCompleteTriplesOfEachChannel) {
  EXPECT_EQ(Service::IfCarrierResultText(GetParam().ch1, GetParam().ch2), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, IfCarrierBoxText,
    ::testing::Values(CarrierTextRow{{}, {}, "Ch1\n\nCh2\n"},
                      CarrierTextRow{{3.9, -2.7, 0.0005},
                                     {},
                                     "Ch1\nIfGain =  3, AttLvl = -2, IfLvl  =   0.500[mV]\n\nCh2\n"},
                      CarrierTextRow{{1, 2, 0.001, 4, 5},
                                     {7, 8, 0.002, 9, 10, 0.003},
                                     "Ch1\nIfGain =  1, AttLvl =  2, IfLvl  =   1.000[mV]\n"
                                     "\nCh2\nIfGain =  7, AttLvl =  8, IfLvl  =   2.000[mV]\n"
                                     "IfGain =  9, AttLvl = 10, IfLvl  =   3.000[mV]\n"},
                      CarrierTextRow{{1, 2}, {3}, "Ch1\n\nCh2\n"}), torva::test::RowName());

// ---- presses ----------------------------------------------------------------------


// A menu manager over one service page, pressed by label.
class PageMenu {
 public:
  explicit PageMenu(Service::PagePtr page) : menu_(MenuMgr::CreateMenuMgr(std::move(page))) { menu_->Update(); }

  // The shown key's full label (value line included); empty when no key
  // has that label.
  std::string Label(const std::string& name) {
    const int key = IndexOf(name);
    return key < 0 ? std::string() : menu_->GetKeyLabel(key);
  }
  bool Enabled(const std::string& name) { return menu_->IsKeyEnabled(IndexOf(name)); }
  void Press(const std::string& name) {
    const int key = IndexOf(name);
    ASSERT_GE(key, 0) << "no key " << name << " on " << menu_->GetTitle();
    menu_->PressKey(key);
    menu_->Update();
  }
  // Enters the sub-pages by their labels, from the page shown.
  void Enter(const std::vector<const char*>& path) {
    for (const char* name : path) {
      Press(name);
      ASSERT_EQ(menu_->GetTitle(), name);
    }
  }
  void Back() {
    menu_->Back();
    menu_->Update();
  }
  std::string Title() { return menu_->GetTitle(); }

 private:
  int IndexOf(const std::string& name) {
    menu_->Update();
    for (int i = 0; i < menu_->GetKeyCount(); ++i)
      if (menutest::KeyName(menu_->GetKeyLabel(i)) == name) return i;
    return -1;
  }
  std::unique_ptr<MenuMgr::IMenuMgr> menu_;
};

// The reals of a list answer ("+1.0,+2.0").
std::vector<double> Reals(const std::string& answer) {
  std::vector<double> values;
  size_t at = 0;
  while (at < answer.size()) {
    size_t end = answer.find(',', at);
    if (end == std::string::npos) end = answer.size();
    values.push_back(std::stod(answer.substr(at, end - at)));
    at = end + 1;
  }
  return values;
}

// The FP temperature is one value for the program: zero before the first
// read, then the A1 board's answer, on this page and on any other FP page.
TEST(ServiceModePresses, FpTemperatureIsReadOnPressAndSharedByEveryFpPage) {
  RegistryFixture f(true, 0, true, true);
  PageMenu fp(Service::MakeSvcFpMenu());
  EXPECT_EQ(fp.Label("TEMPerature"), "TEMPerature\n[ 0.0000 ]");
  fp.Press("TEMPerature");
  const double celsius = std::stod(Ask(":DIAG:SERV:A1:TEMP?"));
  const std::string shown = "TEMPerature\n[" + Service::EngValue(celsius, 5) + "]";
  EXPECT_EQ(fp.Label("TEMPerature"), shown);
  EXPECT_NE(shown, "TEMPerature\n[ 0.0000 ]") << "the simulated board reads a temperature";
  PageMenu other(Service::MakeSvcFpMenu());
  EXPECT_EQ(other.Label("TEMPerature"), shown);
  f.End();
}

// The value keys read the point results at every rebuild: before a
// measurement their units are empty; after "MEASure" they show the new
// values with their units. The fourth result has no key.
TEST(ServiceModePresses, PointMeasurementKeysShowTheFirstThreeResultsWithTheirUnits) {
  RegistryFixture f(true, 0, true, true);
  PageMenu fp(Service::MakeSvcFpMenu());
  fp.Enter({"Point Meas."});
  const char* const kResults[] = {"Frequency", "Power", "Current"};
  std::vector<std::string> before;
  for (int k = 1; k <= 3; ++k) {
    const std::string name = kResults[k - 1];
    const double value = std::stod(Ask(":DIAG:FPP:DATA" + std::to_string(k) + "?"));
    before.push_back(fp.Label(name));
    EXPECT_EQ(before.back(), name + "\n[" + Service::EngValue(value, 5) + " ]");
  }
  fp.Press("MEASure");
  for (int k = 1; k <= 3; ++k) {
    const std::string name = kResults[k - 1];
    const double value = std::stod(Ask(":DIAG:FPP:DATA" + std::to_string(k) + "?"));
    // The unit items answer only inside the tree.
    std::string unit;
    Scpi("DIAG:FPP:unit" + std::to_string(k)).Query() >> unit;
    EXPECT_FALSE(unit.empty()) << name;
    EXPECT_EQ(fp.Label(name), name + "\n[" + Service::EngValue(value, 5) + " " + unit + "]");
    EXPECT_NE(fp.Label(name), before[k - 1]);
  }
  f.End();
}

// "IF Carr Result" shows both channels' triples in one OK box, caption
// "IF Carr Result", while a modal dialog is marked open.
TEST(ServiceModePresses, AmIfCarrierResultShowsBothChannelsInABox) {
  RegistryFixture f(true, 0, true, true);
  PageMenu am(Service::MakeSvcAmMenu());
  menutest::BoxRecorder boxes;
  am.Press("IF Carr Result");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  const menutest::ShownBox& box = boxes.Shown()[0];
  EXPECT_EQ(box.caption, "IF Carr Result");
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
  EXPECT_GE(box.dialogs, 1);
  EXPECT_EQ(DialogUtil::UseDialogBox_::Count(), 0);
  EXPECT_EQ(box.text, Service::IfCarrierResultText(Reals(Ask(":DIAG:SERV:AM:IFC:RES1?")),
                                                   Reals(Ask(":DIAG:SERV:AM:IFC:RES2?"))));
  EXPECT_EQ(am.Title(), "AM");
  f.End();
}

// The channel page's "CHANnel" key selects the board's channel: the keys
// below act on the selected channel without any page being rebuilt, and
// each board keeps its own selection.
TEST(ServiceModePresses, ChannelKeysSelectEachBoardsChannelApart) {
  RegistryFixture f(true, 0, true, true);
  menutest::MenuDriver panel(f);
  PageMenu a4(Service::MakeSvcBdA4Menu());
  PageMenu a6(Service::MakeSvcBdA6Menu());
  const std::string a4Ch1 = Ask(":DIAG:SERV:A4:CHAN1:VCXO:EXTR?");
  const std::string a4Ch2 = Ask(":DIAG:SERV:A4:CHAN2:VCXO:EXTR?");
  a4.Enter({"CHANnel"});
  a4.Press("CHANnel");
  panel.Type("2");
  EXPECT_EQ(a4.Label("CHANnel"), "CHANnel\n[2]");
  a4.Enter({"VCXO"});
  a4.Press("EXTRef");
  EXPECT_NE(Ask(":DIAG:SERV:A4:CHAN2:VCXO:EXTR?"), a4Ch2);
  EXPECT_EQ(Ask(":DIAG:SERV:A4:CHAN1:VCXO:EXTR?"), a4Ch1);

  // A6 on channel 1, then 2: its keys follow its own selection.
  a6.Enter({"CHANnel"});
  a6.Press("CHANnel");
  panel.Type("1");
  a6.Enter({"IF"});
  a6.Press("Attenuator");
  panel.Type("21");
  a6.Back();
  a6.Press("CHANnel");
  panel.Type("2");
  a6.Enter({"IF"});
  a6.Press("Attenuator");
  panel.Type("22");
  EXPECT_EQ(Ask(":DIAG:SERV:A6:CHAN1:IF:ATT:LEV?"), "+21");
  EXPECT_EQ(Ask(":DIAG:SERV:A6:CHAN2:IF:ATT:LEV?"), "+22");
  EXPECT_EQ(a6.Label("Attenuator"), "Attenuator\n[22]");

  // A4 still acts on its channel 2, until its own key selects 1.
  a4.Press("EXTRef");
  EXPECT_EQ(Ask(":DIAG:SERV:A4:CHAN2:VCXO:EXTR?"), a4Ch2);
  EXPECT_EQ(Ask(":DIAG:SERV:A4:CHAN1:VCXO:EXTR?"), a4Ch1);
  a4.Back();
  a4.Press("CHANnel");
  panel.Type("1");
  a4.Enter({"VCXO"});
  a4.Press("EXTRef");
  EXPECT_NE(Ask(":DIAG:SERV:A4:CHAN1:VCXO:EXTR?"), a4Ch1);
  EXPECT_EQ(Ask(":DIAG:SERV:A4:CHAN2:VCXO:EXTR?"), a4Ch2);
  f.End();
}

struct ChoiceRow {
  Service::PageMaker make;
  std::vector<const char*> path;  // the sub-pages down to the key's page
  const char* key;
  bool opensChoicePage;
};

class ServiceKeyKind : public ::testing::TestWithParam<ChoiceRow> {};

// The keys marked for a choice page open one; a boolean key without the
// mark toggles its item in place.
TEST_P(ServiceKeyKind, OpensAChoicePageOnlyWhereMarked) {
  RegistryFixture f(true, 0, true, true);
  PageMenu menu(GetParam().make());
  menu.Enter(GetParam().path);
  const std::string page = menu.Title();
  menu.Press(GetParam().key);
  EXPECT_EQ(menu.Title(), GetParam().opensChoicePage ? GetParam().key : page);
  f.End();
}

INSTANTIATE_TEST_SUITE_P(
    BoardKeys, ServiceKeyKind,
    ::testing::Values(ChoiceRow{&Service::MakeSvcBdA6Menu, {"CHANnel", "IF", "DAC"}, "BIT0", true},
                      ChoiceRow{&Service::MakeSvcBdA6Menu, {"CHANnel", "IF", "DAC"}, "BIT1", true},
                      ChoiceRow{&Service::MakeSvcBdA6Menu, {"CHANnel", "IF", "DAC"}, "BIT2", true},
                      ChoiceRow{&Service::MakeSvcBdA6Menu, {"CHANnel", "IF", "EXTend"}, "STATus", true},
                      ChoiceRow{&Service::MakeSvcBdA6Menu, {"CHANnel", "RF"}, "PFD", true},
                      ChoiceRow{&Service::MakeSvcBdA6Menu, {"CHANnel", "IF"}, "Attenuator Path", false},
                      ChoiceRow{&Service::MakeSvcBdA4Menu, {"CHANnel", "VCXO"}, "EXTRef", false}),
    torva::test::RowName());

// "Attenuator Path" is an on/off toggle of the selected A6 channel (the
// selection outlives a page: it is the tree's).
TEST(ServiceModePresses, AttenuatorPathTogglesTheSelectedChannel) {
  RegistryFixture f(true, 0, true, true);
  menutest::MenuDriver panel(f);
  PageMenu a6(Service::MakeSvcBdA6Menu());
  a6.Enter({"CHANnel"});
  a6.Press("CHANnel");
  panel.Type("1");
  a6.Enter({"IF"});
  const std::string ch1 = Ask(":DIAG:SERV:A6:CHAN1:IF:ATT:STAT?");
  const std::string ch2 = Ask(":DIAG:SERV:A6:CHAN2:IF:ATT:STAT?");
  a6.Press("Attenuator Path");
  EXPECT_NE(Ask(":DIAG:SERV:A6:CHAN1:IF:ATT:STAT?"), ch1);
  EXPECT_EQ(Ask(":DIAG:SERV:A6:CHAN2:IF:ATT:STAT?"), ch2);
  a6.Press("Attenuator Path");
  EXPECT_EQ(Ask(":DIAG:SERV:A6:CHAN1:IF:ATT:STAT?"), ch1);
  f.End();
}

struct StateRow {
  Service::PageMaker make;
  std::vector<const char*> path;
  std::vector<const char*> queryOnly;  // disabled keys
  std::vector<const char*> setOnly;    // keys without a value line
};

class ItemAccessKeys : public ::testing::TestWithParam<StateRow> {};

// Query-only items make disabled keys; set-only items show no value.
TEST_P(ItemAccessKeys, DisableQueryOnlyAndShowNoValueForSetOnly) {
  RegistryFixture f(true, 0, true, true);
  PageMenu menu(GetParam().make());
  menu.Enter(GetParam().path);
  for (const char* key : GetParam().queryOnly) EXPECT_FALSE(menu.Enabled(key)) << key;
  for (const char* key : GetParam().setOnly) {
    EXPECT_TRUE(menu.Enabled(key)) << key;
    EXPECT_EQ(menu.Label(key), key);
  }
  f.End();
}

INSTANTIATE_TEST_SUITE_P(
    BoardPages, ItemAccessKeys,
    ::testing::Values(
        StateRow{&Service::MakeSvcBdA4Menu, {"CHANnel", "STATus"}, {"EXTRefin", "SMPLplllock", "VCXOlock"}, {}},
        StateRow{&Service::MakeSvcBdA4Menu, {"CHANnel", "FRCN"}, {}, {"BW"}},
        StateRow{&Service::MakeSvcBdA4Menu, {"CHANnel", "ALC", "ALC_8F"}, {}, {"OUTStat"}},
        StateRow{&Service::MakeSvcBdA6Menu, {"CHANnel", "OFSCancel"}, {"VREF1", "VREF2", "VREF3"}, {}},
        StateRow{&Service::MakeSvcBdA6Menu,
                 {"CHANnel", "OFSCancel", "TABLe", "VALue"},
                 {"GIFGa", "SWVRef1", "SWVRef2", "SWVRef3", "VDAC"},
                 {}},
        StateRow{&Service::MakeSvcBdA6Menu, {"CHANnel", "IF"}, {}, {"G1H", "G1L", "G2", "G3", "LPF"}},
        StateRow{&Service::MakeSvcBdA6Menu, {"CHANnel", "RF", "DIV"}, {}, {"HIGH", "LOW"}}), torva::test::RowName());

}  // namespace service_mode_pages_test
