// The file-name leaf base on its own (the test thread as the UI thread): a
// refused name never reaches the body, an accepted one reaches it in its
// normal form, and the wait cursor is up for the whole body and down again
// however the body ends.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "support/registry_fixture.h"
#include "testing/row_names.h"
#include "testing/temp_home.h"
#include "ui/scpi/mmem/MmemLeaves.h"
#include "win/win.h"

namespace {

struct LeafCase {
  const char* name;
  bool waitCursor;
  bool bodyFails;
  int error;               // the apply's error, 0 for none
  const char* bodySees;    // the name the body gets; null when it never runs
};

class FileLeafBase : public ::testing::TestWithParam<LeafCase> {};

TEST_P(FileLeafBase, PathRuleBeforeTheBodyAndTheCursorAroundIt) {
  const LeafCase& c = GetParam();
  torva::test::TempHome home;
  std::optional<std::string> seen;
  HCURSOR during = nullptr;
  MMEM::MmemFileLeaf leaf(
      "test leaf", {scpi_errors::kFileNameError, scpi_errors::kFailedToWriteFile},
      [&](ScpiItem& item, std::string& path) {
        seen = path;
        during = GetCursor();
        if (c.bodyFails) ThrowScpiError(scpi_errors::kFailedToWriteFile, &item);
      },
      c.waitCursor ? 0u : MMEM::MmemFileLeaf::kNoWaitCursor);
  leaf.Init();
  EXPECT_FALSE(leaf.HasFlag(ScpiItem::F_QUERY));
  EXPECT_FALSE(leaf.HasFlag(ScpiItem::F_PRESET));
  EXPECT_FALSE(leaf.HasFlag(ScpiItem::F_SAVE));
  ScpiArgs args;
  args << std::string(c.name);
  leaf.Set(args);
  const HCURSOR arrow = SetCursor(LoadCursor(nullptr, IDC_ARROW));
  int error = 0;
  try {
    leaf.Apply();
  } catch (const ScpiException& e) {
    error = ScpiErrorNumber(e.code);
  }
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
  if (c.bodySees) {
    EXPECT_EQ(seen, std::optional<std::string>(c.bodySees));
    EXPECT_EQ(leaf.GetValue(), c.bodySees);
    EXPECT_EQ(during, LoadCursor(nullptr, c.waitCursor ? IDC_WAIT : IDC_ARROW));
  } else {
    EXPECT_EQ(seen, std::nullopt);
  }
  SetCursor(arrow);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileLeafBase,
                         ::testing::Values(LeafCase{"F:\\a\\..\\b.sta", true, false, 0, "F:\\b.sta"},
                                           LeafCase{"\\dir/x.csv", false, false, 0, "F:\\dir\\x.csv"},
                                           LeafCase{"F:\\c.sta", true, true, 71, "F:\\c.sta"},
                                           LeafCase{"c.sta", true, false, -257, nullptr},
                                           LeafCase{"\\\\server\\share\\c.sta", true, false, -257, nullptr},
                                           LeafCase{"F:\\..\\c.sta", false, false, -257, nullptr}),
                         torva::test::RowName());

// Every leaf of the MMEMory tree that takes a name is of the one base:
// set-only, never preset or saved.
void CollectNameLeaves(ScpiItem& item, std::set<std::string>& found, std::set<std::string>& others) {
  auto it = item.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next()) {
    ScpiItem* child = it->CurrentItem();
    if (dynamic_cast<ScpiLink*>(child)) continue;
    if (child->GetType() == ScpiItem::T_STR) {
      const bool base = dynamic_cast<MMEM::MmemFileLeaf*>(child) && !child->HasFlag(ScpiItem::F_QUERY) &&
                        !child->HasFlag(ScpiItem::F_PRESET) && !child->HasFlag(ScpiItem::F_SAVE);
      (base ? found : others).insert(ScpiItem::Path(child));
    } else if (child->GetType() == ScpiItem::T_NODE) {
      CollectNameLeaves(*child, found, others);
    }
  }
}

TEST(FileLeafTree, EveryNameLeafOfTheTreeIsAFileLeaf) {
  apptest::RegistryFixture f{true, 0, true, true};
  ScpiItem* root = FindScpiNodeByPath("MMEMory");
  ASSERT_NE(root, nullptr);
  std::set<std::string> found, others;
  CollectNameLeaves(*root, found, others);
  EXPECT_EQ(others, std::set<std::string>{});
  for (const char* path : {"MMEMory:DELete", "MMEMory:MDIRectory", "MMEMory:LOAD:STATe", "MMEMory:STORe:STATe",
                           "MMEMory:LOAD:CORRection:POWer", "MMEMory:TR1:TRACe4:STORe:long_data",
                           "MMEMory:AM1:TRACe1:LOAD:SPURious:THReshold", "MMEMory:USER1:TRACe8:LOAD:LIMit:LOWer"})
    EXPECT_EQ(found.count(path), 1u) << path;
}

}  // namespace
