#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MenuMgr/MenuMgr.h"
#include "testing/asserts.h"

namespace {

using MenuMgr::ICmdUI;
using MenuMgr::IMenuMgr;
using MenuMgr::MenuPage;

std::vector<std::string> g_log;

// A page that writes its own and its children's handler calls into the
// journal as "label:event" or "label:event(key)".
class Page : public MenuPage {
 public:
  explicit Page(std::string label) : MenuPage(std::move(label)) {}
  Page* Add(const std::string& label) {
    auto page = std::make_unique<Page>(label);
    Page* raw = page.get();
    AddChild(std::move(page));
    return raw;
  }
  void OnChildCommand(int key) override { g_log.push_back(GetLabel() + ":command(" + std::to_string(key) + ")"); }
  void OnChildPreCommand(int key) override { g_log.push_back(GetLabel() + ":pre(" + std::to_string(key) + ")"); }
  void OnChildFocus(int key) override { g_log.push_back(GetLabel() + ":focus(" + std::to_string(key) + ")"); }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == onOffKey) ui.SetOnOff(true);
    if (key == valueKey) {
      ui.SetOnOff(false);
      ui.SetValueText("1MHz");
    }
    if (key == disabledKey) ui.Enable(false);
  }
  void OnEnter() override { g_log.push_back(GetLabel() + ":enter"); }
  void OnLeave() override { g_log.push_back(GetLabel() + ":leave"); }

  int onOffKey = -1;
  int valueKey = -1;
  int disabledKey = -1;
};

// Root "Top" with keys A (sub-page of three keys: A1, A2 with sub-page
// A2x with a sub-page A2x1, A3) and B.
struct Tree {
  Tree() {
    auto top = std::make_unique<Page>("Top");
    root = top.get();
    a = root->Add("A");
    a->Add("A1");
    a2 = a->Add("A2");
    a2x = a2->Add("A2x");
    a2x->Add("A2x1")->Add("leaf");
    a->Add("A3");
    root->Add("B");
    mgr = MenuMgr::CreateMenuMgr(std::move(top));
    g_log.clear();
  }
  Page* root;
  Page* a;
  Page* a2;
  Page* a2x;
  std::unique_ptr<IMenuMgr> mgr;
};

std::vector<std::string> Labels(IMenuMgr& m) {
  std::vector<std::string> out;
  for (int i = 0; i < m.GetKeyCount(); ++i) out.push_back(m.GetKeyLabel(i));
  return out;
}

TEST(MenuManager, FreshManagerReportsNothingUntilTheFirstUpdateShowsTheRoot) {
  Tree t;
  EXPECT_EQ(t.mgr->GetKeyCount(), 0);
  EXPECT_EQ(t.mgr->GetTitle(), "");
  EXPECT_EQ(t.mgr->GetSelected(), 0);
  EXPECT_TRUE(t.mgr->GetPageFlag());
  EXPECT_TRUE(t.mgr->Update());
  EXPECT_FALSE(t.mgr->Update());
  EXPECT_EQ(t.mgr->GetTitle(), "Top");
  EXPECT_EQ(Labels(*t.mgr), (std::vector<std::string>{"A", "B"}));  // no return key on the root
  EXPECT_TRUE(t.mgr->HasSubPage(0));
  EXPECT_FALSE(t.mgr->HasSubPage(1));
}

TEST(MenuManager, SubPageShowsItsReturnKeySetApartFromTheKeysAbove) {
  Tree t;
  t.mgr->Update();
  t.mgr->PressKey(0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"Top:pre(0)", "Top:command(0)", "A:enter"}));
  EXPECT_EQ(t.mgr->GetTitle(), "Top") << "the page changes at the next Update";
  EXPECT_TRUE(t.mgr->Update());
  EXPECT_EQ(Labels(*t.mgr), (std::vector<std::string>{"A1", "A2", "A3", "Return"}));
  EXPECT_TRUE(t.mgr->IsKeyEnabled(3));
  EXPECT_FALSE(t.mgr->HasSubPage(3));
  const std::vector<int> kinds{t.mgr->GetKeyKind(0), t.mgr->GetKeyKind(1), t.mgr->GetKeyKind(2), t.mgr->GetKeyKind(3)};
  EXPECT_EQ(kinds, (std::vector<int>{0, 0, 1, 0}));
}

TEST(MenuManager, ReturnKeyLeavesWithoutCommandsAndResetsItsSelection) {
  Tree t;
  t.mgr->Update();
  t.mgr->PressKey(0);
  t.mgr->Update();
  t.mgr->SetSelected(3);  // the return key: no focus call
  g_log.clear();
  t.mgr->PressKey(-1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"A:leave"}));
  EXPECT_EQ(t.a->GetSelected(), 0);
  EXPECT_TRUE(t.mgr->Update());
  EXPECT_EQ(t.mgr->GetTitle(), "Top");
}

TEST(MenuManager, GoRootLeavesEveryPageFromTheDeepestUpAndShowsTheRootAtUpdate) {
  Tree t;
  t.mgr->Update();
  for (int key : {0, 1, 0}) {  // A, A2, A2x
    t.mgr->PressKey(key);
    t.mgr->Update();
  }
  ASSERT_EQ(t.mgr->GetTitle(), "A2x");
  g_log.clear();
  t.mgr->GoRoot();
  EXPECT_EQ(g_log, (std::vector<std::string>{"A2x:leave", "A2:leave", "A:leave"}));
  EXPECT_EQ(t.mgr->GetTitle(), "A2x");
  EXPECT_TRUE(t.mgr->Update());
  EXPECT_EQ(t.mgr->GetTitle(), "Top");
  g_log.clear();
  t.mgr->GoRoot();  // on the root: nothing
  EXPECT_TRUE(g_log.empty());
}

TEST(MenuManager, OneShotPageReturnsAfterOneChoiceAndClearsItsFlag) {
  Tree t;
  t.mgr->Update();
  t.mgr->PressKey(0);
  t.mgr->Update();
  t.a->SetOneShot(true);
  g_log.clear();
  t.mgr->PressKey(1);  // A2 has children, but the one-shot return wins
  EXPECT_EQ(g_log, (std::vector<std::string>{"A:pre(1)", "A:command(1)", "A:leave"}));
  EXPECT_FALSE(t.a->IsOneShot());
  t.mgr->Update();
  EXPECT_EQ(t.mgr->GetTitle(), "Top");
}

TEST(MenuManager, FocusCallsSkipKeyZeroAndTheReturnKey) {
  Tree t;
  t.mgr->Update();
  t.mgr->PressKey(0);
  t.mgr->Update();
  g_log.clear();
  for (int key : {0, 2, 3}) t.mgr->SetSelected(key);
  EXPECT_EQ(g_log, (std::vector<std::string>{"A:focus(2)"}));
  EXPECT_EQ(t.mgr->GetSelected(), 3);
}

TEST(MenuManager, StateLinesAreAppendedToLabelsAndDisabledKeysReported) {
  Tree t;
  t.root->onOffKey = 0;
  t.root->valueKey = 1;
  t.mgr->Update();
  EXPECT_EQ(t.mgr->GetKeyLabel(0), "A\n[ON]");
  EXPECT_EQ(t.mgr->GetKeyLabel(1), "B\n[OFF]\n[1MHz]");
  t.root->disabledKey = 1;
  EXPECT_TRUE(t.mgr->IsKeyEnabled(1)) << "states change only at Update";
  t.mgr->Update();
  EXPECT_FALSE(t.mgr->IsKeyEnabled(1));
}

TEST(MenuManager, KeyIndexOutsideTheShownKeysIsABrokenInvariant) {
  Tree t;
  t.mgr->Update();
  torva::test::ExpectAsserts asserts;
  for (int bad : {-2, 2, 99}) {
    EXPECT_EQ(t.mgr->GetKeyLabel(bad), "");
    t.mgr->PressKey(bad);
  }
  EXPECT_EQ(asserts.Count(), 6u);
  EXPECT_TRUE(g_log.empty());
}

class Cached : public MenuPage {
 public:
  Cached() : MenuPage("cached") { AddChild(std::make_unique<MenuPage>("k")); }
};

TEST(PageCache, KeepsTheFirstPageOfAnIdAndForgetsPagesThatDie) {
  MenuMgr::PageFactory factory;
  EXPECT_TRUE(factory.Register(76, [] { return std::unique_ptr<MenuPage>(std::make_unique<Cached>()); }));
  EXPECT_FALSE(factory.Register(76, [] { return std::make_unique<MenuPage>("other"); }));
  EXPECT_EQ(factory.CreatePage(77), nullptr);
  auto first = factory.CreatePage(76);
  auto second = factory.CreatePage(76);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(factory.GetPage(76), first.get());
  first.reset();
  EXPECT_EQ(factory.GetPage(76), nullptr);
  auto mgr = factory.CreateMenuMgr(76);
  ASSERT_TRUE(mgr);
  mgr->Update();
  EXPECT_EQ(mgr->GetTitle(), "cached");
  {
    torva::test::ExpectAsserts asserts;
    EXPECT_EQ(factory.CreateMenuMgr(77), nullptr);
    EXPECT_TRUE(asserts.Saw("no page of that id"));
  }
}

// A cached page that outlives its factory is forgotten by it, not left
// pointing at it.
TEST(PageCache, APageMayOutliveItsFactory) {
  std::unique_ptr<MenuPage> page;
  {
    MenuMgr::PageFactory factory;
    factory.Register(5, [] { return std::make_unique<MenuPage>("kept"); });
    page = factory.CreatePage(5);
    EXPECT_EQ(factory.GetPage(5), page.get());
  }
  EXPECT_EQ(page->GetLabel(), "kept");
}

// A page whose handlers throw for the keys it is told: the guard stops
// the throw, the rebuild goes on with the next key and a failed press
// neither enters the key's page nor returns to the parent.
class Throwing : public Page {
 public:
  using Page::Page;
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    ui.SetValueText("built");
    if (key == failingUpdate) throw std::runtime_error("update");
  }
  void OnChildCommand(int key) override {
    Page::OnChildCommand(key);
    if (key != failingCommand) return;
    SetOneShot(true);
    throw std::runtime_error("command");
  }
  int failingUpdate = -1;
  int failingCommand = -1;
};

TEST(MenuManager, AGuardStopsAFailingHandlerAndTheMenuStaysUsable) {
  auto owner = std::make_unique<Throwing>("Top");
  Throwing& top = *owner;
  top.Add("A")->Add("A1");
  top.Add("B");
  top.Add("C");
  std::vector<std::string> caught;
  auto guard = [&caught](const std::function<void()>& call) {
    try {
      call();
      return true;
    } catch (const std::runtime_error& e) {
      caught.push_back(e.what());
      return false;
    }
  };
  // Borrowed: the tree outlives the manager, which leaves it whole.
  auto mgr = MenuMgr::CreateBorrowingMenuMgr(top, guard);
  top.failingUpdate = 1;
  mgr->Update();
  EXPECT_EQ(Labels(*mgr), (std::vector<std::string>{"A\n[built]", "B\n[built]", "C\n[built]"}));
  EXPECT_EQ(caught, std::vector<std::string>{"update"});

  top.failingUpdate = -1;
  top.failingCommand = 0;
  mgr->PressKey(0);
  mgr->Update();
  EXPECT_EQ(mgr->GetTitle(), "Top") << "a failed press does not open the key's page";
  EXPECT_FALSE(top.IsOneShot());
  top.failingCommand = -1;
  mgr->PressKey(0);
  mgr->Update();
  EXPECT_EQ(mgr->GetTitle(), "A");
  EXPECT_EQ(caught, (std::vector<std::string>{"update", "command"}));
  mgr.reset();
  EXPECT_EQ(top.GetChildCount(), 3);
}

}  // namespace
