// The Generator Menu over the program's own registry, shown by a menu
// manager of its own: each key writes its files from the live tree and
// menus, and the command-list keys hand their list to the opener.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MenuMgr/MenuMgr.h"
#include "support/registry_fixture.h"
#include "ui/filegen/FileGenMenu.h"

namespace {

using apptest::RegistryFixture;

std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shown key with that label; -1 when none.
int KeyOf(MenuMgr::IMenuMgr& menu, const std::string& label) {
  for (int i = 0; i < menu.GetKeyCount(); ++i)
    if (menu.GetKeyLabel(i) == label) return i;
  return -1;
}

const std::set<std::string> kScpiLists = {"ScpiCmd.csv", "ScpiCmdAux.csv", "ScpiCmdExp.csv"};
const std::set<std::string> kDiagLists = {"DiagCmd.csv", "DiagCmdAux.csv", "DiagCmdExp.csv"};
const std::set<std::string> kMenuDocs = {"MenuDoc.csv", "MenuTree.txt"};
const std::set<std::string> kAllFiles = {
    "ScpiCmd.csv",  "ScpiCmdAux.csv", "ScpiCmdExp.csv",  "DiagCmd.csv",     "DiagCmdAux.csv",
    "DiagCmdExp.csv", "ScpiErr.jeb",  "ScpiErr.h",       "ScpiErr.csv",     "ScpiCmd.jeb",
    "ScpiCom.cpp",  "ScpiCom.idl",    "ScpiCom.uid",     "ScpiCom.txt",     "ScpiQuorvel.txt",
    "MenuDoc.csv",  "MenuTree.txt",   "inst_rename.bat", "StatRep.txt",     "ScpiMeasAbortErs.csv",
    "ScpiMeasAbortErsExp.csv", "ScpiSaveRecallDataErs.csv", "ScpiSaveRecallDataErsExp.csv"};

// The page's title and keys, with a divider under "All Files" and "Diag
// Ers".
TEST(GeneratorMenu, ShowsItsFourKeysWithTheirDividers) {
  RegistryFixture f(true, 0, true, true);
  std::unique_ptr<MenuMgr::IMenuMgr> menu =
      MenuMgr::CreateMenuMgr(std::make_unique<BrellFileGen::FileGenMenu>(BrellFileGen::FileOpener{}));
  ASSERT_NE(menu, nullptr);
  menu->Update();
  EXPECT_EQ(menu->GetTitle(), "Generator Menu");
  struct Shown {
    std::string label;
    bool divider;
    bool operator==(const Shown&) const = default;
  };
  std::vector<Shown> keys;
  for (int i = 0; i < menu->GetKeyCount(); ++i) {
    keys.push_back({menu->GetKeyLabel(i), menu->GetKeyKind(i) == 1});
    EXPECT_TRUE(menu->IsKeyEnabled(i)) << i;
  }
  const std::vector<Shown> expected = {
      {"All Files", true}, {"Scpi Ers", false}, {"Diag Ers", true}, {"Softkey Tree", false}};
  EXPECT_EQ(keys, expected);
  f.End();
}

// Each key writes exactly its files into the page's folder; only the two
// command-list keys open a file, their list. The menu documents hold the
// mode trees of the program's root page.
TEST(GeneratorMenu, EachKeyWritesItsFilesAndOpensOnlyItsCommandList) {
  RegistryFixture f(true, 0, true, true);
  struct Row {
    const char* key;
    std::set<std::string> files;
    const char* opened;  // empty: nothing opened
  };
  const Row rows[] = {
      {"Scpi Ers", kScpiLists, "ScpiCmd.csv"},
      {"Diag Ers", kDiagLists, "DiagCmd.csv"},
      {"Softkey Tree", kMenuDocs, ""},
      {"All Files", kAllFiles, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const std::filesystem::path folder = f.home.Path() / "gen" / row.key;
    std::vector<std::filesystem::path> opened;
    auto record = [&opened](const std::filesystem::path& file) {
      opened.push_back(file);
      return true;
    };
    std::unique_ptr<MenuMgr::IMenuMgr> menu =
        MenuMgr::CreateMenuMgr(std::make_unique<BrellFileGen::FileGenMenu>(record, folder));
    ASSERT_NE(menu, nullptr);
    menu->Update();
    const int key = KeyOf(*menu, row.key);
    ASSERT_GE(key, 0);
    menu->PressKey(key);
    menu->Update();
    EXPECT_EQ(FilesIn(folder), row.files);
    const std::vector<std::filesystem::path> expected =
        *row.opened ? std::vector<std::filesystem::path>{folder / row.opened} : std::vector<std::filesystem::path>{};
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(menu->GetTitle(), "Generator Menu");  // the page stays
  }
  const std::filesystem::path docs = f.home.Path() / "gen" / "Softkey Tree";
  const std::string tree = ReadText(docs / "MenuTree.txt");
  for (const char* root : {"PN Menu", "SP Menu", "USER Menu"}) EXPECT_NE(tree.find(root), std::string::npos) << root;
  EXPECT_NE(ReadText(docs / "MenuDoc.csv").find("PN Menu -> "), std::string::npos);
  EXPECT_NE(ReadText(f.home.Path() / "gen" / "Scpi Ers" / "ScpiCmd.csv").find(":FORMat:DATA"), std::string::npos);
  f.End();
}

}  // namespace
