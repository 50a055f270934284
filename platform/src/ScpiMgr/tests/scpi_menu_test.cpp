// Soft keys bound to a small tree, driven through the menu manager as the
// soft-key window drives them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MenuMgr/MenuMgr.h"
#include "ScpiGen/ScpiTraverser.h"
#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiMenu.h"
#include "scpi_test_support.h"
#include "testing/asserts.h"

namespace {

using namespace scpitest;
using ScpiMgr::ScpiMenuPage;

// Page and FakeEntryCtrl write to this one log, so a test can check the order between page
// callbacks and entry-control calls. Tests compare the whole vector, so an extra record fails them
// just as a missing one does.
std::vector<std::string> g_events;

// Turns a leaf type into a secured one without touching its value. SECret holds 5e6 Hz, yet its
// key reads "****Hz": the digits are masked and the unit stays.
template <class Base>
class Secured : public Base {
 public:
  bool IsSecured() const override { return true; }
};

// A page that records what its keys report to it.
class Page : public ScpiMenuPage {
 public:
  Page() : ScpiMenuPage("Root") {}
  // GetLabel gives the bare label, without the value that the manager's GetKeyLabel adds: "command
  // Points" here, but "Points\n[201]" on the key.
  void OnChildCommand(int key) override { g_events.push_back("command " + GetChild(key)->GetLabel()); }
  void OnChildScpiError(int key, const ScpiException& e) override {
    g_events.push_back("error " + GetChild(key)->GetLabel() + " " + std::to_string(ScpiErrorNumber(e.code)));
  }
  // Logs the index rather than the label, which shows exactly which keys an Update asked the page
  // about.
  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI&) override { g_events.push_back("update " + std::to_string(key)); }
  // The value must lie inside AVERage's range of 1 to 100 for the set to succeed; Failing
  // overrides this with one that does not.
  void GetChildSetArgs(int, ScpiArgs& args) override { args << 42L; }
};

// Records which kind of entry was opened and leaves the info pointer alone, so pressing an entry
// key in these tests changes no value in the tree.
class FakeEntryCtrl : public ScpiMgr::IEntryCtrl {
 public:
  void OpenNumEntry(EntryMgr::INumEntryInfo*) override { g_events.push_back("open num entry"); }
  void OpenStrEntry(EntryMgr::IStrEntryInfo*) override { g_events.push_back("open str entry"); }
  void CloseEntry() override { g_events.push_back("close entry"); }
};

class ScpiKeys : public ::testing::Test {
 protected:
  // Builds one item for each way a key can behave. Start comes last because it initialises the
  // finished tree; a test that adds nodes later has to run InitTree again.
  void SetUp() override {
    g_events.clear();
    root_ = std::make_unique<Node>();
    ScpiMgr::SetRoot(root_.get());
    auto& points = root_->Add<IntLeaf>("POINts");
    // The second argument is the current choice, so the key starts as "Points\n[201]" and the
    // second radio key is the marked one.
    points.SetDiscrete({101, 201, 401, 801}, 201);
    auto& avg = root_->Add<IntLeaf>("AVERage");
    // A range without a discrete set makes this an entry key: asking for a select key on it is
    // refused, and a set of 1000 fails with -222.
    avg.min_ = 1;
    avg.max_ = 100;
    avg.res_ = 1;
    avg.value_ = 4;
    auto& freq = root_->Add<RealLeaf>("FREQuency");
    freq.min_ = 0;
    freq.max_ = 1e9;
    freq.value_ = 1e6;
    freq.SetUnit("Hz");
    auto& hidden = root_->Add<Secured<RealLeaf>>("SECret");
    hidden.max_ = 1e9;
    hidden.value_ = 5e6;
    hidden.SetUnit("Hz");
    root_->Add<BoolLeaf>("STATe").SetDiscrete(false);
    // No value labels are given, so the key texts come from the mnemonics: "LINear" is shown as
    // "Linear".
    root_->Add<EnumLeaf>("SPACing").SetEnumList(ScpiEnum("LIN"), "LINear|LOGarithmic");
    auto& format = root_->Add<EnumLeaf>("FORMat");
    format.SetEnumList(ScpiEnum("OFF"), "OFF|MEMory");
    format.SetValueLabels("Off|Memory");
    root_->Add<StrLeaf>("TITLe").SetValue("hello");
    root_->Add<IntLeaf>("COUNt").max_ = 100;
    root_->Add<Method>("CLEar");
    Start();
  }
  // The entry control is set through a static call and outlives the fixture object, so it is
  // removed here to keep one test's fake out of the next.
  void TearDown() override { ScpiEntry::SetEntryCtrl(nullptr); }
  void Start() {
    InitTree(*root_);
    // Set-only and query-only items after the tree's own flags.
    root_->GetChild("COUNt")->SetQueryOnly();
  }
  // A page with the keys of the paths (kind 0 unless given) and its manager.
  std::unique_ptr<MenuMgr::IMenuMgr> Menu(const std::vector<std::pair<std::string, int>>& keys) {
    // The raw pointer has to be taken before the move, because the page then belongs to the
    // manager. page_ is therefore valid only while the returned manager lives, and a second call
    // points it at the newer page.
    auto page = std::make_unique<Page>();
    // The position in the list is the key's index. The empty label lets the key take its text from
    // the path, as "POINts" becomes "Points".
    for (const auto& [path, kind] : keys) page->AddScpiKey(path, "", kind);
    page_ = page.get();
    auto mgr = MenuMgr::CreateMenuMgr(std::move(page));
    // The first Update logs an update event for the keys; clearing afterwards leaves the test with
    // only the events it causes itself.
    mgr->Update();
    g_events.clear();
    return mgr;
  }
  std::unique_ptr<Node> root_;
  Page* page_ = nullptr;
};

TEST_F(ScpiKeys, KeyLabelsShowTheValuesAsTheScreenShowsThem) {
  auto m = Menu({{"POINts", 0}, {"AVERage", 0}, {"FREQuency", 0}, {"SECret", 0}, {"STATe", 0}, {"SPACing", 0},
                 {"FORMat", 0}, {"TITLe", 1}, {"COUNt", 0}, {"CLEar", 0}});
  m->Update();
  std::vector<std::string> labels;
  for (int i = 0; i < m->GetKeyCount(); ++i) labels.push_back(m->GetKeyLabel(i));
  // A value follows the name in brackets on a second line. 1e6 with the unit Hz reads "1MHz",
  // FORMat shows its value label "Off" where the boolean STATe shows "OFF", and the method CLEar
  // has no value and so no brackets.
  EXPECT_EQ(labels, (std::vector<std::string>{"Points\n[201]", "Average\n[4]", "Frequency\n[1MHz]", "Secret\n[****Hz]",
                                              "State\n[OFF]", "Spacing\n[Linear]", "Format\n[Off]", "Title\n[hello]",
                                              "Count\n[0]", "Clear"}));
  // Key 8 is COUNt, which Start makes query-only after the tree is initialised.
  EXPECT_FALSE(m->IsKeyEnabled(8)) << "a query-only item cannot be set";
  EXPECT_TRUE(m->IsKeyEnabled(0));
  // Discrete numbers and enumerations open a select page; the others do not.
  std::vector<bool> pages;
  for (int i = 0; i < m->GetKeyCount(); ++i) pages.push_back(m->HasSubPage(i));
  EXPECT_EQ(pages, (std::vector<bool>{true, false, false, false, false, true, true, false, false, false}));
}

TEST_F(ScpiKeys, SelectPageSetsTheChoiceInformsTheParentAndReturnsOnce) {
  auto m = Menu({{"POINts", 0}});
  m->PressKey(0);
  m->Update();
  ASSERT_EQ(m->GetTitle(), "Points");
  std::vector<std::string> labels;
  std::vector<bool> radio;
  for (int i = 0; i < m->GetKeyCount(); ++i) {
    labels.push_back(m->GetKeyLabel(i));
    radio.push_back(m->IsKeyRadio(i));
  }
  // The page has one key for each discrete value and Cancel after them, so with four values Cancel
  // is key 4.
  EXPECT_EQ(labels, (std::vector<std::string>{"101", "201", "401", "801", "Cancel"}));
  EXPECT_EQ(radio, (std::vector<bool>{false, true, false, false, false}));
  g_events.clear();
  // Key 3 is 801. The value and the parent's event are checked before the next Update, so both
  // must happen within the press; the return to the parent is checked after it.
  m->PressKey(3);
  EXPECT_EQ(static_cast<IntLeaf*>(root_->GetChild("POINts"))->GetValue(), 801);
  EXPECT_EQ(g_events, (std::vector<std::string>{"command Points"}));
  m->Update();
  EXPECT_EQ(m->GetTitle(), "Root") << "one choice returns to the parent";
  EXPECT_EQ(m->GetKeyLabel(0), "Points\n[801]");
  // Cancel returns without a set.
  m->PressKey(0);
  m->Update();
  m->PressKey(4);
  m->Update();
  EXPECT_EQ(m->GetTitle(), "Root");
  EXPECT_EQ(static_cast<IntLeaf*>(root_->GetChild("POINts"))->GetValue(), 801);
}

TEST_F(ScpiKeys, EnumerationChoicesUseTheirLabelsOrTheCapitalizedMnemonic) {
  auto m = Menu({{"FORMat", 0}, {"SPACing", 0}});
  m->PressKey(1);
  m->Update();
  EXPECT_EQ(m->GetKeyLabel(0), "Linear");
  EXPECT_EQ(m->GetKeyLabel(1), "Logarithmic");
  // The same index means different things by page: this press picks Logarithmic on the select
  // page, and key 1 read after the Update is SPACing on the root page again.
  m->PressKey(1);
  m->Update();
  EXPECT_EQ(m->GetKeyLabel(1), "Spacing\n[Logarithmic]");
  m->PressKey(0);
  m->Update();
  EXPECT_EQ(m->GetKeyLabel(1), "Memory");
}

TEST_F(ScpiKeys, CycleEntrySetArgsAndCommandKeysRunThroughTheTree) {
  auto ctrl = std::make_unique<FakeEntryCtrl>();
  ScpiEntry::SetEntryCtrl(std::move(ctrl));
  // AVERage is bound twice: key 1 opens the numeric entry, while key 3 takes its argument from the
  // page's GetChildSetArgs.
  auto m = Menu({{"STATe", 0}, {"AVERage", 0}, {"TITLe", 0}, {"AVERage", 4}, {"CLEar", 0}});
  m->PressKey(0);
  EXPECT_TRUE(static_cast<BoolLeaf*>(root_->GetChild("STATe"))->GetValue());
  m->PressKey(1);
  m->PressKey(2);
  m->PressKey(3);
  EXPECT_EQ(static_cast<IntLeaf*>(root_->GetChild("AVERage"))->GetValue(), 42);
  m->PressKey(4);
  EXPECT_EQ(static_cast<Method*>(root_->GetChild("CLEar"))->applies, 1);
  // Five presses give seven events. An entry key logs the opening first and then its command in
  // the same press, although no value has been entered yet.
  EXPECT_EQ(g_events, (std::vector<std::string>{"command State", "open num entry", "command Average", "open str entry",
                                                "command Title", "command Average", "command Clear"}));
}

TEST_F(ScpiKeys, AFailedActionGoesToTheParentInsteadOfItsCommand) {
  auto m = Menu({{"AVERage", 4}});
  class Failing : public Page {
   public:
    void GetChildSetArgs(int, ScpiArgs& args) override { args << 1000L; }  // above the maximum
  };
  auto page = std::make_unique<Failing>();
  // The label is given explicitly here, so the event names "Avg" and not the "Average" derived
  // from the path.
  page->AddScpiKey("AVERage", "Avg", ScpiMenuPage::kSetArgsKey);
  auto failing = MenuMgr::CreateMenuMgr(std::move(page));
  failing->Update();
  g_events.clear();
  CerrCapture quiet;
  failing->PressKey(0);
  // The log holds the error alone: a failed set must not also report "command Avg", or the page
  // would treat the value as set.
  EXPECT_EQ(g_events, (std::vector<std::string>{"error Avg -222"}));
}

TEST_F(ScpiKeys, AKeyWhoseItemIsGoneIsDisabledWithoutAskingItsPage) {
  auto m = Menu({{"AVERage", 0}, {"FREQuency", 0}});
  m->Update();
  EXPECT_EQ(g_events, (std::vector<std::string>{"update 0", "update 1"}));
  // The key stays on the page after its item has left the tree. It keeps its index and name but
  // loses the value part of the label, and key 1 is still updated as before.
  root_->RemoveChild("AVERage");
  g_events.clear();
  m->Update();
  EXPECT_FALSE(m->IsKeyEnabled(0));
  EXPECT_EQ(m->GetKeyLabel(0), "Average");
  EXPECT_EQ(g_events, (std::vector<std::string>{"update 1"}));
}

TEST_F(ScpiKeys, KindsATypeDoesNotAllowAreRefused) {
  torva::test::ExpectAsserts asserts;
  // The page is used without a manager; adding keys needs only the root that SetUp registered.
  Page page;
  EXPECT_EQ(page.AddScpiKey("STATe", "", ScpiMenuPage::kEntryKey), -1);
  EXPECT_EQ(page.AddScpiKey("AVERage", "", ScpiMenuPage::kSelectKey), -1) << "no discrete set";
  EXPECT_EQ(page.AddScpiKey("NOSuch"), -1);
  EXPECT_TRUE(asserts.Saw("no SCPI item at the key's path"));
  // A refused key leaves nothing behind, which is why the accepted one below gets index 0.
  EXPECT_EQ(page.GetChildCount(), 0);
  // A text leaf is an entry key whatever the kind.
  EXPECT_EQ(page.AddScpiKey("TITLe", "", ScpiMenuPage::kSelectKey), 0);
  EXPECT_FALSE(page.GetChild(0)->HasChildren());
}

// The keys of the menu below root bound to item, from the index of all.
std::vector<const MenuMgr::MenuPage*> ScpiKeysOf(const MenuMgr::MenuPage& root, const ScpiItem* item) {
  // The index is built afresh on each call, so it reflects the keys the page has now. An item
  // without keys is absent from it and yields an empty list.
  const ScpiMgr::ScpiKeyIndex index = ScpiMgr::ScpiKeysByItem(root);
  const auto found = index.find(item);
  return found == index.end() ? std::vector<const MenuMgr::MenuPage*>{} : found->second;
}

TEST_F(ScpiKeys, LeavingAPageClosesTheEntryAndBoundKeysAreListed) {
  ScpiEntry::SetEntryCtrl(std::make_unique<FakeEntryCtrl>());
  auto m = Menu({{"POINts", 0}, {"POINts", 2}});
  EXPECT_EQ(ScpiKeysOf(*page_, root_->GetChild("POINts")), (std::vector<const MenuMgr::MenuPage*>{
                                                                        page_->GetChild(0), page_->GetChild(1)}));
  EXPECT_TRUE(ScpiKeysOf(*page_, root_->GetChild("AVERage")).empty());
  m->PressKey(0);
  m->Update();
  g_events.clear();
  // Pressing POINts opened a select page and no entry, yet going back still sends the close.
  m->Back();
  EXPECT_EQ(g_events, (std::vector<std::string>{"close entry"}));
  // Another menu lists its own keys only.
  auto other = Menu({{"POINts", 0}});
  EXPECT_EQ(ScpiKeysOf(*page_, root_->GetChild("POINts")).size(), 1u);
}

constexpr int kEveryItem = ScpiGen::kVisible | ScpiGen::kHidden | ScpiGen::kLower;

// The mirror below page, depth first, one line per key: its labels from
// the new sub-tree's root down, joined with "/", then " = " and the path a
// bound key was made with ("page" for a page).
void Describe(const MenuMgr::MenuPage& page, const std::string& above, std::vector<std::string>& out) {
  // The top page has nothing above it, so its line starts without a slash. Each line is written
  // before those of its children.
  const std::string here = above.empty() ? page.GetLabel() : above + "/" + page.GetLabel();
  const std::string bound = ScpiMgr::BoundPathOf(page);
  out.push_back(here + " = " + (bound.empty() ? "page" : bound));
  for (int i = 0; i < page.GetChildCount(); ++i) Describe(*page.GetChild(i), here, out);
}

TEST_F(ScpiKeys, TreeMirrorsANodeWithPagesAndKeys) {
  auto& sub = root_->Add<Node>("SERVice");
  sub.Add<BoolLeaf>("DEBug").SetDiscrete(true);
  sub.Add<Node>("lowlevel").Add<Method>("RESet");
  // SetUp initialised the tree before these nodes existed.
  InitTree(*root_);
  Page page;
  EXPECT_EQ(ScpiMgr::CreateScpiMenuTree(page, sub, "Service Menu", kEveryItem, false), 0);
  const MenuMgr::MenuPage* mirror = page.GetChild(0);
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->GetLabel(), "Service Menu");
  ASSERT_EQ(mirror->GetChildCount(), 2);
  EXPECT_EQ(mirror->GetChild(0)->GetLabel(), "Debug");
  // An all lower-case name is kept as it is, while "DEBug" becomes "Debug".
  EXPECT_EQ(mirror->GetChild(1)->GetLabel(), "lowlevel");
  EXPECT_EQ(mirror->GetChild(1)->GetChild(0)->GetLabel(), "Reset");
}

// A node with two numbered families (CHANnel1 and CHANnel2 with their
// index link CHANnel and hidden selector #CHANnel), as the downconverter's
// service node has them.
class MenuTreeWalk : public ScpiKeys {
 protected:
  void SetUp() override {
    // The base has to run first, since it creates root_.
    ScpiKeys::SetUp();
    auto& kelvo = root_->Add<Node>("KELVO");
    kelvo.Add<Method>("RESet");
    for (int i = 1; i <= 2; ++i) kelvo.AddIndexed<Node>("CHANnel", i, 2).Add<RealLeaf>("FREQuency");
    auto& a4 = kelvo.Add<Node>("A4");
    for (int i = 1; i <= 2; ++i) a4.AddIndexed<Node>("CHANnel", i, 2).Add<IntLeaf>("ATT");
    InitTree(*root_);
    kelvo_ = &kelvo;
  }
  std::vector<std::string> Mirror(int flags, bool instances) {
    Page page;
    // This key takes index 0, so a mirror that is added must return 1, and a refused one can be
    // recognised by "Before" still being the only key.
    page.AddPlainKey("Before");
    const int index = ScpiMgr::CreateScpiMenuTree(page, *kelvo_, "All", flags, instances);
    std::vector<std::string> lines;
    if (index < 0) return {page.GetChild(0)->GetLabel(), std::to_string(page.GetChildCount())};
    EXPECT_EQ(index, 1);
    Describe(*page.GetChild(index), "", lines);
    return lines;
  }
  ScpiItem* kelvo_ = nullptr;
};

// Instance mode shows each instance with its own keys, never the index
// link (which would be a third page standing for whichever instance is
// selected); the lower-case selection adds the hidden selectors.
TEST_F(MenuTreeWalk, InstanceModeMirrorsEachInstanceAndNoIndexLink) {
  // RESet was added first but is listed last, so the expected order is not the order of creation.
  EXPECT_EQ(Mirror(kEveryItem, true), (std::vector<std::string>{
                                          "All = page",
                                          "All/#channel = :KELVO:#CHANnel",
                                          "All/A4 = page",
                                          "All/A4/#channel = :KELVO:A4:#CHANnel",
                                          "All/A4/Channel1 = page",
                                          "All/A4/Channel1/Att = :KELVO:A4:CHANnel1:ATT",
                                          "All/A4/Channel2 = page",
                                          "All/A4/Channel2/Att = :KELVO:A4:CHANnel2:ATT",
                                          "All/Channel1 = page",
                                          "All/Channel1/Frequency = :KELVO:CHANnel1:FREQuency",
                                          "All/Channel2 = page",
                                          "All/Channel2/Frequency = :KELVO:CHANnel2:FREQuency",
                                          "All/Reset = :KELVO:RESet",
                                      }));
}

// Without instance mode a family is one page, its index link's, whose
// keys act on the selected instance through the link; upper-case
// selection leaves the selectors out.
TEST_F(MenuTreeWalk, WithoutInstanceModeAFamilyIsItsIndexLink) {
  EXPECT_EQ(Mirror(ScpiGen::kVisible, false), (std::vector<std::string>{
                                                  "All = page",
                                                  "All/A4 = page",
                                                  "All/A4/Channel = page",
                                                  "All/A4/Channel/Att = :KELVO:A4:CHANnel:ATT",
                                                  "All/Channel = page",
                                                  "All/Channel/Frequency = :KELVO:CHANnel:FREQuency",
                                                  "All/Reset = :KELVO:RESet",
                                              }));
}

// A start node the selection leaves out adds nothing and relabels nothing;
// each item is selected by its own flags (the children here are not
// hidden).
TEST_F(MenuTreeWalk, AStartNodeOutsideTheSelectionAddsNothing) {
  kelvo_->SetHidden();
  EXPECT_EQ(Mirror(ScpiGen::kVisible, true), (std::vector<std::string>{"Before", "1"}));
  // KELVO alone carries the hidden flag, so its page is made but none of its children are
  // selected.
  EXPECT_EQ(Mirror(ScpiGen::kHidden, true), (std::vector<std::string>{"All = page"}));
}

// A key of the mirror acts on the item its path names.
TEST_F(MenuTreeWalk, AKeyOfTheMirrorSetsItsInstance) {
  auto page = std::make_unique<Page>();
  ASSERT_EQ(ScpiMgr::CreateScpiMenuTree(*page, *kelvo_, "All", kEveryItem, true), 0);
  // The children are #channel, A4, Channel1 and Channel2, which puts Channel2 at index 3. The
  // selector counts because kEveryItem includes the lower-case selection.
  const MenuMgr::MenuPage* channel2 = page->GetChild(0)->GetChild(3);
  ASSERT_NE(channel2, nullptr);
  ASSERT_EQ(channel2->GetLabel(), "Channel2");
  // Compares the item's address, so a key bound to the same leaf of CHANnel1 would fail.
  EXPECT_EQ(ScpiMgr::BoundItemOf(*channel2->GetChild(0)), kelvo_->GetChild("CHANnel2")->GetChild("FREQuency"));
}

}  // namespace
