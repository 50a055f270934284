// The soft-key menu documents written from a menu built in the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MenuMgr/MenuMgr.h"
#include "ScpiGen/ScpiGen.h"
#include "ScpiMgr/ScpiMenu.h"
#include "gen_test_support.h"
#include "testing/asserts.h"
#include "testing/temp_home.h"

namespace {

using MenuMgr::MenuPage;

// A page that shows only its first key (a file list with a spare key).
class FirstKeyOnly : public ScpiMgr::ScpiMenuPage {
 public:
  using ScpiMenuPage::ScpiMenuPage;
  // The documents go by this count, so a second child stays in the page but is not shown.
  int GetKeyCount() override { return 1; }
};

// Pairs a small command tree with a menu whose keys point into it. The tests extend the menu under
// root before they write the documents.
class MenuDoc : public ::testing::Test {
 protected:
  // The command tree is built and started first, because the menu keys below name their leaves by
  // path.
  void SetUp() override {
    auto& sense = tree.Root().Add<gentest::Node>("SENSe");
    auto& freq = sense.Add<gentest::RealLeaf>("FREQuency");
    freq.max_ = 1e9;
    sense.Add<gentest::EnumLeaf>("SPACing").SetEnumList(ScpiEnum("LIN"), "LINear|LOGarithmic");
    // With a list of discrete values the key opens one choice key per value, here 101 and 201. The
    // last argument is the value to start from.
    sense.Add<gentest::IntLeaf>("POINts").SetDiscrete({101, 201}, 101);
    sense.Add<gentest::IntLeaf>("AVERage").max_ = 100;
    sense.Add<gentest::RealLeaf>("BW").SetDiscrete({1e3, 1e6}, 1e3);
    sense.Add<gentest::StrLeaf>("TITLe").SetValue("x");
    tree.Start();
    root = std::make_unique<MenuPage>("Root");
    auto meas = std::make_unique<ScpiMgr::ScpiMenuPage>("Meas");
    // The line break in the label becomes a space in both documents.
    meas->AddScpiKey("SENSe:FREQuency", "Start\nFreq");
    // Without a label of its own the key takes the leaf's name, so SPACing is shown as Spacing.
    meas->AddScpiKey("SENSe:SPACing");
    // AddScpiKey returns the position that GetChild takes. The pointer does not own the page. It
    // stays valid when meas moves into root, since moving a unique_ptr leaves the object where it
    // is.
    points = meas->GetChild(meas->AddScpiKey("SENSe:POINts"));
    meas->AddScpiKey("SENSe:TITLe");
    root->AddChild(std::move(meas));
    root->AddChild(std::make_unique<MenuPage>("Plain"));
  }
  std::string Csv() { return gentest::ReadText(home / "MenuDoc.csv"); }
  std::string Diagram() { return gentest::ReadText(home / "MenuTree.txt"); }

  torva::test::TempHome home;
  gentest::Tree tree;
  // Declared after the tree, so the pages are destroyed before the command items their keys refer
  // to.
  std::unique_ptr<MenuPage> root;
  MenuPage* points = nullptr;
};

TEST_F(MenuDoc, EveryKeyThatDoesSomethingHasALineAndEveryKeyAPlaceInTheDiagram) {
  ASSERT_TRUE(ScpiGen::OutputMenuDoc(home.Path(), root.get()).empty());
  // Keys that open a page, such as Meas and Spacing, get no line of their own but appear in the
  // path of those below. The root's label is left out of the path. Plain has no command but also
  // no children, so it is listed with empty cells.
  EXPECT_EQ(Csv(),
            "Menu Label,SCPI Command,Entry/Title,Entry/Step,Entry/Spin,\n"
            "\"Meas -> Start Freq\",\":SENSe:FREQuency\",\"Frequency\",\"1-2-5 step\",\"proportinal step\",\n"
            "\"Meas -> Spacing -> Linear\",\":SENSe:SPACing LINear\",\"\",\"\",\"\",\n"
            "\"Meas -> Spacing -> Logarithmic\",\":SENSe:SPACing LOGarithmic\",\"\",\"\",\"\",\n"
            "\"Meas -> Points -> 101\",\":SENSe:POINts 101\",\"\",\"\",\"\",\n"
            "\"Meas -> Points -> 201\",\":SENSe:POINts 201\",\"\",\"\",\"\",\n"
            "\"Meas -> Title\",\":SENSe:TITLe\",\"Title\",\"\",\"\",\n"
            "\"Plain\",\"\",\"\",\"\",\"\",\n");
  EXPECT_EQ(Diagram(),
            "Root\n"
            "|\n"
            "+----Meas\n"
            "|    |\n"
            "|    +----Start Freq\n"
            "|    |\n"
            "|    +----Spacing\n"
            "|    |    |\n"
            "|    |    +----Linear\n"
            "|    |    |\n"
            "|    |    +----Logarithmic\n"
            "|    |\n"
            "|    +----Points\n"
            "|    |    |\n"
            "|    |    +----101\n"
            "|    |    |\n"
            "|    |    +----201\n"
            "|    |\n"
            "|    +----Title\n"
            "|\n"
            "+----Plain\n");
}

TEST_F(MenuDoc, ARealChoiceShowsItsValueWithItsPrefixAndAnIntegerEntryItsLinearSteps) {
  auto page = std::make_unique<ScpiMgr::ScpiMenuPage>("More");
  page->AddScpiKey("SENSe:BW");
  page->AddScpiKey("SENSe:AVERage", "Count");
  // kEntryKey turns the discrete POINts into an entry key instead of a page of choices, so its
  // steps read "discrete step" and not "linear step" as for AVERage.
  page->AddScpiKey("SENSe:POINts", "Points", ScpiMgr::ScpiMenuPage::kEntryKey);
  root->AddChild(std::move(page));
  ASSERT_TRUE(ScpiGen::OutputMenuDoc(home.Path(), root.get()).empty());
  // The value 1e6 is written with its prefix as 1M.
  EXPECT_NE(Csv().find("\",\":SENSe:BW 1M\",\"\",\"\",\"\",\n"), std::string::npos) << Csv();
  EXPECT_NE(Csv().find("\"More -> Count\",\":SENSe:AVERage\",\"Average\",\"linear step\",\"linear step\",\n"),
            std::string::npos)
      << Csv();
  EXPECT_NE(Csv().find("\"More -> Points\",\":SENSe:POINts\",\"Points\",\"discrete step\",\"discrete step\",\n"),
            std::string::npos);
}

TEST_F(MenuDoc, AChoiceKeyWithoutAValueGetsAnEmptyCommandAndAReport) {
  // A third key on a page with two discrete values: nothing stands at its position in the list.
  points->AddChild(std::make_unique<MenuPage>("Extra"));
  // Must be alive during the call below, so that the assertion raised there is recorded for the
  // last check.
  torva::test::ExpectAsserts asserts;
  // The missing value is reported by an assertion and not as a generator failure, so the returned
  // list stays empty.
  ASSERT_TRUE(ScpiGen::OutputMenuDoc(home.Path(), root.get()).empty());
  // The Title line directly after it shows that the walk goes on past the bad key.
  EXPECT_NE(Csv().find("\"Meas -> Points -> Extra\",\"\",\"\",\"\",\"\",\n\"Meas -> Title\""), std::string::npos)
      << Csv();
  EXPECT_TRUE(asserts.Saw("choice key with a discrete value at its position"));
}

TEST_F(MenuDoc, KeysAPageDoesNotShowAreLeftOut) {
  auto page = std::make_unique<FirstKeyOnly>("Files");
  page->AddChild(std::make_unique<MenuPage>("a.sta"));
  page->AddChild(std::make_unique<MenuPage>("Spare"));
  root->AddChild(std::move(page));
  ASSERT_TRUE(ScpiGen::OutputMenuDoc(home.Path(), root.get()).empty());
  EXPECT_NE(Csv().find("\"Files -> a.sta\""), std::string::npos);
  EXPECT_EQ(Csv().find("Spare"), std::string::npos);
  // Checked apart from the list because both documents must follow the page's own key count.
  EXPECT_EQ(Diagram().find("Spare"), std::string::npos);
  // Files is now the last key, so its column ends and its child is indented with spaces.
  EXPECT_TRUE(Diagram().ends_with("+----Files\n     |\n     +----a.sta\n")) << Diagram();
}

TEST_F(MenuDoc, WithoutARootPageTheListHasItsTitlesAndTheDiagramNothing) {
  ASSERT_TRUE(ScpiGen::OutputMenuDoc(home.Path(), nullptr).empty());
  EXPECT_EQ(Csv(), "Menu Label,SCPI Command,Entry/Title,Entry/Step,Entry/Spin,\n");
  // Needed besides the next check, since ReadText returns an empty text for a missing file too.
  EXPECT_TRUE(std::filesystem::exists(home / "MenuTree.txt"));
  EXPECT_EQ(Diagram(), "");
}

}  // namespace
