// The checked-in automation data (main/autogen/data/automation.tsv and
// ScpiCom.uid) agree with the program's live tree: a change of the tree
// fails here until the data is written again.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fs/home.h"
#include "program/AutomationData.h"

namespace {

constexpr const char* kRefresh =
    "the automation data is stale; refresh it with: build/bin/scpi_automation --write main/autogen/data";

// The first line where the texts part, for the failure message.
std::string FirstDifference(const std::string& now, const std::string& checkedIn) {
  std::istringstream a(now), b(checkedIn);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, x)), moreB = static_cast<bool>(std::getline(b, y));
    if (!moreA && !moreB) return "none";
    if (x != y || moreA != moreB)
      return "line " + std::to_string(line) + ": tree \"" + (moreA ? x : "") + "\", file \"" + (moreB ? y : "") + "\"";
  }
}

TEST(AutomationData, IsTheLiveTrees) {
  BrellAutomation::RootNotes notes;
  ScpiItem* root = BrellAutomation::GrowProgramTree(notes);
  ASSERT_NE(root, nullptr);
  const auto model = BrellAutomation::BuildAutomationModel(*root, notes);
  std::string tsv, uid;
  ASSERT_TRUE(torva_fs::ReadWholeFile(AUTOGEN_DATA_DIR "/automation.tsv", tsv));
  ASSERT_TRUE(torva_fs::ReadWholeFile(AUTOGEN_DATA_DIR "/ScpiCom.uid", uid));
  const std::string now = BrellAutomation::AutomationText(model);
  EXPECT_TRUE(now == tsv) << kRefresh << "\nfirst difference: " << FirstDifference(now, tsv);
  std::vector<std::string> missing;
  const std::string ids = BrellAutomation::GuidText(model, BrellAutomation::ReadGuidText(uid), false, missing);
  EXPECT_TRUE(missing.empty()) << kRefresh << "\nno IID for " << (missing.empty() ? "" : missing.front());
  EXPECT_EQ(ids, uid) << kRefresh;
}

}  // namespace
