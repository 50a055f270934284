// The soft-key menus in the program's own registry: the page table and
// its registration, the seven mode roots, the menu hard keys through the
// panel's key sink, and the one catch for what a page lets through.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "MenuMgr/MenuMgr.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEvent.h"
#include "base/BrellModes.h"
#include "base/ProgramContext.h"
#include "skeymenu/menu_driver.h"
#include "ui/skeymenu/SkeyMenuPage.h"
#include "ui/skeymenu/SkeyMenus.h"

namespace {

using apptest::RegistryFixture;
using menutest::Ask;
using menutest::MenuDriver;
using menutest::Send;
using menutest::WindowOf;

const SkeyMenu::PageRow* RowOf(int id) {
  for (const SkeyMenu::PageRow& row : SkeyMenu::PageTable())
    if (row.id == id) return &row;
  return nullptr;
}

// Each id once; the program's build made one page of each, cached under
// its id with the table's title; the root pages hold the seven mode roots.
TEST(SoftkeyMenus, EveryTableIdIsRegisteredOnceAndBuiltWithItsTitle) {
  RegistryFixture f(true, 0, true, true);
  std::set<int> ids;
  MenuMgr::PageFactory& pages = SkeyMenu::Pages(f.Registry().Context());
  for (const SkeyMenu::PageRow& row : SkeyMenu::PageTable()) {
    SCOPED_TRACE(row.id);
    EXPECT_TRUE(ids.insert(row.id).second);
    const MenuMgr::MenuPage* page = pages.GetPage(row.id);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetLabel(), row.title);
  }
  // Placeholders are exactly the rows without a class.
  for (int id : SkeyMenu::MissingPages()) EXPECT_EQ(RowOf(id)->creator, nullptr) << id;
  const MenuMgr::MenuPage* root = pages.GetPage(SkeyMenu::kRootMenuPage);
  ASSERT_NE(root, nullptr);
  for (int i = 0; i < root->GetChildCount(); ++i)
    EXPECT_EQ(root->GetChild(i), pages.GetPage(BrellModes::kModes[BrellModes::kMenuOrder[static_cast<size_t>(i)]].softkeyPage));
  f.End();
}

TEST(SoftkeyMenusDeath, ADuplicatePageIdIsFatal) {
  const SkeyMenu::PageRow rows[] = {
      {300, SkeyMenu::kAllModes, "A", [] { return std::make_unique<MenuMgr::MenuPage>("A"); }},
      {300, SkeyMenu::kAllModes, "B", [] { return std::make_unique<MenuMgr::MenuPage>("B"); }},
  };
  MenuMgr::PageFactory factory;
  EXPECT_DEATH(SkeyMenu::RegisterPages(factory, rows), "Fatal: Register factory failed\\.");
}

// Every mode's root: the 22 pages of the hard keys in order, groups
// closed after the attenuator, trigger and marker function keys.
TEST(SoftkeyMenus, EveryModeRootHoldsTheHardkeyPagesInFourGroups) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  for (inst_type mode : BrellModes::kMenuOrder) {
    SCOPED_TRACE(BrellModes::kModes[mode].name);
    menus.ShowMode(mode);
    BrellParts::IMenuTree* tree = f.Registry().GetSoftkeyTree();
    ASSERT_EQ(tree->RootPage(), BrellModes::kModes[mode].softkeyPage);
    tree->Update();
    tree->GoRoot();
    EXPECT_EQ(menus.Title(), std::string(BrellModes::kModes[mode].name) + " Menu");
    const std::vector<menutest::ShownKey> keys = menus.Keys();
    ASSERT_EQ(keys.size(), SkeyMenu::HardkeyTable().size()) << "a root has no return key";
    for (size_t i = 0; i < keys.size(); ++i) {
      const SkeyMenu::HardkeyRow& row = SkeyMenu::HardkeyTable()[i];
      EXPECT_EQ(keys[i].label, RowOf(row.pages[mode])->title) << i;
      EXPECT_EQ(keys[i].groupEnd, i == 7 || i == 13 || i == 17) << i;
      EXPECT_EQ(tree->RootKeyOfHardkey(row.keyId), static_cast<int>(i));
    }
  }
  f.End();
}

// Each menu hard key opens its page in every mode's tree; other keys leave
// the page and the memory as they are.
TEST(SoftkeyMenus, EachMenuHardkeyOpensItsPageOnEveryMode) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  for (inst_type mode : BrellModes::kMenuOrder) {
    SCOPED_TRACE(BrellModes::kModes[mode].name);
    menus.ShowMode(mode);
    for (const SkeyMenu::HardkeyRow& row : SkeyMenu::HardkeyTable()) {
      menus.Hardkey(row.keyId);
      EXPECT_EQ(menus.Title(), RowOf(row.pages[mode])->title) << row.keyId;
    }
  }
  menus.ShowMode(inst_PN);
  menus.Hardkey(10);
  ASSERT_EQ(menus.Title(), "Scale");
  const int last = SkeyMenu::GetLastHardkey(f.Registry().Context());
  EXPECT_EQ(last, 10);
  for (int other : {36, 1}) {
    SkeyMenu::HardkeyToRootPage(f.Registry().Context(), other);
    EXPECT_EQ(menus.Title(), "Scale") << other;
    EXPECT_EQ(SkeyMenu::GetLastHardkey(f.Registry().Context()), last) << other;
  }
  f.End();
}

TEST(SoftkeyMenus, AHardkeyShowsTheHiddenPanelAndAnyCommandForgetsTheKey) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  Send(":DISP:SKEY:STAT OFF");
  menus.Hardkey(10);  // Scale, by its scan code 17
  EXPECT_EQ(Ask(":DISP:SKEY:STAT?"), "1");
  EXPECT_EQ(menus.Title(), "Scale");
  EXPECT_EQ(SkeyMenu::GetLastHardkey(f.Registry().Context()), 10);
  EXPECT_TRUE(SkeyMenu::ToggleOnRepeatHardkey(10, false));
  EXPECT_FALSE(SkeyMenu::ToggleOnRepeatHardkey(13, false));
  Ask(":DISP:SKEY:STAT?");
  EXPECT_EQ(SkeyMenu::GetLastHardkey(f.Registry().Context()), 10) << "a query is no command";
  Send(":DISP:SKEY:STAT ON");
  EXPECT_EQ(SkeyMenu::GetLastHardkey(f.Registry().Context()), -1);
  f.End();
}

// A page whose own handlers raise SCPI errors: its key shows what the
// framework built, the error's message reaches the status line once, and
// the other keys and pages go on working.
class FailingPage final : public SkeyMenu::brell_ScpiMenuPage {
 public:
  FailingPage() : brell_ScpiMenuPage("Failing") {
    AddPlainKey("Refused");
    AddPlainKey("Fine");
    AddPage<SkeyMenu::PlaceholderPage>("Below");
    GetChild(2)->AddChild(std::make_unique<MenuMgr::MenuPage>("Inner"));
  }
  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) override {
    if (key == 0 && failUpdate) throw ScpiException(-222);
    if (key == 1) ui.SetCheck(true);
  }
  void OnChildCommand(int key) override {
    if (key == 0) throw ScpiException(-222);  // as a refused command
    if (key == 1) (Scpi("SENS:PN:AVER:COUN") << 7L).Command();
  }
  bool failUpdate = false;
};

TEST(SoftkeyMenus, WhatAPageLetsThroughShowsItsMessageAndTheMenuStaysUsable) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  std::vector<int> reported;
  SkeyMenu::CPageGuard guard([&](int code) {
    reported.push_back(code);
    ShowErrorMessage(code);  // as the program's trees report
  });
  FailingPage page;
  auto mgr = MenuMgr::CreateBorrowingMenuMgr(page, [&](const std::function<void()>& call) { return guard.Run(call); });
  page.failUpdate = true;
  mgr->Update();
  ASSERT_EQ(mgr->GetKeyCount(), 3);
  EXPECT_EQ(mgr->GetKeyLabel(0), "Refused");
  EXPECT_TRUE(mgr->IsKeyEnabled(0));
  EXPECT_TRUE(mgr->IsKeyChecked(1)) << "the next key is built";
  EXPECT_EQ(reported, std::vector<int>{ScpiErrorCode(-222)});
  page.failUpdate = false;

  reported.clear();
  mgr->PressKey(0);  // its command is refused
  EXPECT_EQ(reported, std::vector<int>{ScpiErrorCode(-222)});
  EXPECT_EQ(menus.StatusText(), ScpiErrorMessage(ScpiErrorCode(-222)));
  mgr->PressKey(1);
  EXPECT_EQ(Ask(":SENS:PN:AVER:COUN?"), "+7");
  mgr->PressKey(2);
  mgr->Update();
  EXPECT_EQ(mgr->GetTitle(), "Below");
  f.End();
}

}  // namespace
